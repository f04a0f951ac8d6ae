// Power cut at every mutating operation of a scripted workload that links
// new blocks, writes in place, moves blocks and switches the map. After each
// cut the chip is powered again and mounted: every sector outside the write
// in flight reads its last content, the write in flight reads old or new
// page by page (anything, where the cut tore a page), the maps agree, strict
// mode saw no violation, and the disk takes further writes. A second cut at
// every operation of the repairing mount must leave the same. Some sweeps run
// on a chip whose first map block fails to erase when the map first moves
// away from it.

#include <gtest/gtest.h>

#include <string>

#include "zadud_support.h"

namespace zadud_test {
namespace {

struct Step {
  UINT32 sector;
  UINT32 count;
};

// In one logical block each, so a write in flight touches one block.
std::vector<Step> script(const Flash& flash) {
  const UINT32 s = static_cast<UINT32>(flash.sectors_per_page());
  const UINT32 b = flash.sectors_per_block();
  return {
      {0, 1},         {b + 2 * s, s}, {0, 1},          // link, link, move
      {s, 1},         {b + 2 * s, 1}, {2 * b, 2 * s},  // in place or move, move, link
      {2 * b + s, 1}, {b, 1},         {0, 1},          // moves; map switches
      {3 * b + 1, 1}, {2 * b, 1},     {b + 2 * s, s},
  };
}

struct SweepCase {
  const char* name;
  Geometry geometry;
  Cut how;
  bool old_map_erase_fails = false;
};

Geometry in_sequence() {
  Geometry g = geometry(1, 24, 16, 4096, 12, 1);
  g.write_page_in_seq = 1;
  return g;
}

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

std::string name_of(const testing::TestParamInfo<SweepCase>& info) {
  static const char* const cuts[] = {"before", "after", "torn"};
  return std::string(info.param.name) + "_" + cuts[static_cast<int>(info.param.how)];
}

// After a cut and a mount: the maps agree, strict mode saw nothing, every
// sector outside the write in flight holds its last content, and (unless the
// cut tore a page) each page of the write holds its old or its new sectors.
void expect_recovered(Flash& flash, const Model& model, const Step& w, const Bytes& fresh, Cut how) {
  ASSERT_TRUE(maps_consistent(flash.disk()));
  ASSERT_TRUE(no_violations(flash.chip()));
  for (const auto& [sector, content] : model.written()) {
    if (sector >= w.sector && sector < w.sector + w.count) continue;
    ASSERT_EQ(flash.read(sector, 1), content) << "sector " << sector;
  }
  if (how == Cut::torn) return;
  const int s = flash.sectors_per_page();
  for (int i = 0; i < int(w.count);) {
    const UINT32 sector = w.sector + i;
    const int in_page = std::min<int>(s - static_cast<int>(sector % s), int(w.count) - i);
    const Bytes got = flash.read(sector, in_page);
    Bytes old;
    for (int j = 0; j < in_page; ++j) old = old + model.sector(sector + j);
    const Bytes now(fresh.begin() + i * kSector, fresh.begin() + (i + in_page) * kSector);
    ASSERT_TRUE(got == old || got == now) << "sector " << sector;
    i += in_page;
  }
}

class ZadudPowerCut : public testing::TestWithParam<SweepCase> {};

TEST_P(ZadudPowerCut, EveryCutRecoversOldOrNewData) {
  const SweepCase& c = GetParam();
  // The formatted chip every run starts from, and the number of mutating
  // operations the whole workload takes.
  Flash blank(c.geometry);
  ASSERT_EQ(blank.mount(), 0);
  if (c.old_map_erase_fails) blank.chip().fail_next(Op::erase, blank.disk().p2ln_block);
  const Chip formatted = blank.chip();
  const std::vector<Step> steps = script(blank);
  std::uint64_t total = 0;
  {
    Flash flash(formatted);
    ASSERT_EQ(flash.mount(FALSE), 0);
    const std::uint64_t start = flash.chip().mutations();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      ASSERT_EQ(flash.write(steps[i].sector, pattern(steps[i].sector, int(steps[i].count), int(i) + 1)), 0);
    }
    total = flash.chip().mutations() - start;
    ASSERT_GT(flash.chip().erases(), 0u);
    if (c.old_map_erase_fails) {
      ASSERT_FALSE(flash.chip().is_good(blank.disk().p2ln_block));
    }
  }

  for (std::uint64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE("cut at operation " + std::to_string(k));
    Flash flash(formatted);
    ASSERT_EQ(flash.mount(FALSE), 0);
    flash.chip().cut_power_at(k, c.how);
    Model model;
    std::size_t in_flight = steps.size();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Bytes data = pattern(steps[i].sector, int(steps[i].count), int(i) + 1);
      const INT result = flash.write(steps[i].sector, data);
      if (!flash.chip().powered()) {
        in_flight = i;
        break;
      }
      ASSERT_EQ(result, 0);
      model.write(steps[i].sector, data);
    }
    ASSERT_LT(in_flight, steps.size());
    const Step& w = steps[in_flight];
    const Bytes fresh = pattern(w.sector, int(w.count), int(in_flight) + 1);
    flash.chip().power_on();
    const Chip after_cut = flash.chip();
    ASSERT_EQ(flash.mount(FALSE), 0);
    const std::uint64_t repairs = flash.chip().mutations() - after_cut.mutations();
    ASSERT_NO_FATAL_FAILURE(expect_recovered(flash, model, w, fresh, c.how));

    // Power lost again while the mount repairs: the next mount still does.
    for (std::uint64_t j = 1; j <= repairs; ++j) {
      SCOPED_TRACE("and at operation " + std::to_string(j) + " of the repair");
      Flash again(after_cut);
      again.chip().cut_power_at(j, c.how);
      again.mount(FALSE);
      again.chip().power_on();
      ASSERT_EQ(again.mount(FALSE), 0);
      ASSERT_NO_FATAL_FAILURE(expect_recovered(again, model, w, fresh, c.how));
    }
    flash.attach();

    // The disk goes on: a write, a remount, every sector as written.
    const Bytes more = pattern(w.sector, int(w.count), 99);
    ASSERT_EQ(flash.write(w.sector, more), 0);
    model.write(w.sector, more);
    ASSERT_EQ(flash.mount(FALSE), 0);
    ASSERT_TRUE(reads_as(flash, model));
    ASSERT_TRUE(no_violations(flash.chip()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, ZadudPowerCut,
    testing::Values(SweepCase{"p512_any_order", geometry(1, 24, 8, 512, 12, 1), Cut::before},
                    SweepCase{"p512_any_order", geometry(1, 24, 8, 512, 12, 1), Cut::after},
                    SweepCase{"p512_any_order", geometry(1, 24, 8, 512, 12, 1), Cut::torn},
                    SweepCase{"p2048_in_order", geometry(1, 24, 8, 2048, 12, 0), Cut::before},
                    SweepCase{"p2048_in_order", geometry(1, 24, 8, 2048, 12, 0), Cut::after},
                    SweepCase{"p2048_in_order", geometry(1, 24, 8, 2048, 12, 0), Cut::torn},
                    SweepCase{"p4096_in_sequence", in_sequence(), Cut::before},
                    SweepCase{"p4096_in_sequence", in_sequence(), Cut::after},
                    SweepCase{"p4096_in_sequence", in_sequence(), Cut::torn},
                    SweepCase{"p512_two_block_map", geometry(16, 64, 8, 512, 48, 1), Cut::after},
                    SweepCase{"p512_two_block_map", geometry(16, 64, 8, 512, 48, 1), Cut::torn},
                    SweepCase{"p512_old_map_erase_fails", geometry(1, 24, 8, 512, 12, 1), Cut::before, true},
                    SweepCase{"p512_old_map_erase_fails", geometry(1, 24, 8, 512, 12, 1), Cut::torn, true},
                    SweepCase{"p2048_old_map_erase_fails", geometry(1, 24, 8, 2048, 12, 0), Cut::after, true}),
    name_of);

}  // namespace
}  // namespace zadud_test
