// Power cut at every mutating operation of a workload that links new
// blocks, writes in place, moves blocks and switches the map. After each cut
// the chip is powered again and mounted: every sector outside the write in
// flight reads its last content, the write in flight reads old or new page
// by page (anything, where the cut tore a page), the maps agree, strict mode
// saw no violation, and the disk takes the rest of the workload and mounts
// again. A second cut at every operation of the repairing mount must leave
// the same. The chips: three page sizes and programming rules, a map of two
// blocks, an old map block that fails to erase, and reserved areas where
// the map can only move between two blocks (factory-bad blocks), with and
// without a spare data block for the map to go to.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zadud_support.h"

namespace zadud_test {
namespace {

struct Step {
  UINT32 sector;
  UINT32 count;
};

enum class Workload {
  script,        // the scripted mix below
  rewrite_first  // sector 0 written twelve times: each rewrite moves its block
};

// In one logical block each, so a write in flight touches one block.
std::vector<Step> steps_of(const Flash& flash, Workload workload) {
  if (workload == Workload::rewrite_first) return std::vector<Step>(12, Step{0, 1});
  const UINT32 s = static_cast<UINT32>(flash.sectors_per_page());
  const UINT32 b = flash.sectors_per_block();
  return {
      {0, 1},         {b + 2 * s, s}, {0, 1},          // link, link, move
      {s, 1},         {b + 2 * s, 1}, {2 * b, 2 * s},  // in place or move, move, link
      {2 * b + s, 1}, {b, 1},         {0, 1},          // moves; map switches
      {3 * b + 1, 1}, {2 * b, 1},     {b + 2 * s, s},
  };
}

struct ChipCase {
  const char* name;
  Geometry geometry;
  Workload workload = Workload::script;
  std::vector<int> factory_bad = {};
  bool old_map_erase_fails = false;  // the first map block, when the map first leaves it
};

Geometry in_sequence() {
  Geometry g = geometry(1, 24, 16, 4096, 12, 1);
  g.write_page_in_seq = 1;
  return g;
}

std::vector<int> blocks(int from, int to) {
  std::vector<int> list;
  for (int b = from; b <= to; ++b) list.push_back(b);
  return list;
}

std::vector<int> joined(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const ChipCase kChips[] = {
    {"p512_any_order", geometry(1, 24, 8, 512, 12, 1)},
    {"p2048_in_order", geometry(1, 24, 8, 2048, 12, 0)},
    {"p4096_in_sequence", in_sequence()},
    {"p512_two_block_map", geometry(16, 64, 8, 512, 48, 1)},
    {"p512_old_map_erase_fails", geometry(1, 24, 8, 512, 12, 1), Workload::script, {}, true},
    {"p2048_old_map_erase_fails", geometry(1, 24, 8, 2048, 12, 0), Workload::script, {}, true},
    // Only blocks 0 and 1 of the reserved ones are good.
    {"p512_map_in_two_blocks", geometry(1, 24, 8, 512, 12, 1), Workload::rewrite_first, blocks(2, 7)},
    // ... and no data block to spare for the map: it cycles between them.
    {"p512_map_in_two_blocks_full", geometry(1, 24, 8, 512, 12, 1), Workload::rewrite_first,
     joined(blocks(2, 7), blocks(22, 23))},
    // Two-block maps with one good pair besides the first.
    {"p512_two_block_map_in_two_pairs", geometry(16, 64, 8, 512, 48, 1), Workload::script, {5, 7}},
    {"p512_two_block_map_in_two_pairs_full", geometry(16, 64, 8, 512, 48, 1), Workload::script,
     joined({5, 7}, blocks(59, 63))},
};

// Every chip with every way a cut meets its operation.
struct SweepCase {
  ChipCase chip;
  Cut how;
};

std::vector<SweepCase> sweeps() {
  std::vector<SweepCase> all;
  for (const ChipCase& chip : kChips) {
    for (Cut how : {Cut::before, Cut::after, Cut::torn}) all.push_back({chip, how});
  }
  return all;
}

std::string name_of(const SweepCase& c) {
  static const char* const cuts[] = {"before", "after", "torn"};
  return std::string(c.chip.name) + "_" + cuts[static_cast<int>(c.how)];
}

void PrintTo(const SweepCase& c, std::ostream* os) { *os << name_of(c); }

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

// The workload from the formatted chip with power cut at its k-th mutating
// operation, the mounts after it, and the rest of the workload.
void cut_at(const Chip& formatted, const std::vector<Step>& steps, std::uint64_t k, Cut how) {
  SCOPED_TRACE("cut at operation " + std::to_string(k));
  Flash flash(formatted);
  ASSERT_EQ(flash.mount(FALSE), 0);
  flash.chip().cut_power_at(k, how);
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
  ASSERT_NO_FATAL_FAILURE(expect_recovered(flash, model, w, fresh, how));

  // Power lost again while the mount repairs: the next mount still does.
  for (std::uint64_t j = 1; j <= repairs; ++j) {
    SCOPED_TRACE("and at operation " + std::to_string(j) + " of the repair");
    Flash again(after_cut);
    again.chip().cut_power_at(j, how);
    again.mount(FALSE);
    again.chip().power_on();
    ASSERT_EQ(again.mount(FALSE), 0);
    ASSERT_NO_FATAL_FAILURE(expect_recovered(again, model, w, fresh, how));
  }
  flash.attach();

  // The disk goes on: the write in flight and the rest of the workload
  // again (more moves and map switches), a remount, every sector as written.
  for (std::size_t i = in_flight; i < steps.size(); ++i) {
    const Bytes data = pattern(steps[i].sector, int(steps[i].count), 100 + int(i));
    ASSERT_EQ(flash.write(steps[i].sector, data), 0) << "step " << i << " after the cut";
    model.write(steps[i].sector, data);
  }
  ASSERT_EQ(flash.mount(FALSE), 0);
  ASSERT_TRUE(maps_consistent(flash.disk()));
  ASSERT_TRUE(reads_as(flash, model));
  ASSERT_TRUE(no_violations(flash.chip()));
}

// The first failure that running 'body' reports, caught rather than
// reported: a sweep then says how many of its cut points fail.
template <typename Body>
std::optional<std::string> first_failure(Body&& body) {
  testing::TestPartResultArray results;
  {
    testing::ScopedFakeTestPartResultReporter catcher(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    body();
  }
  for (int i = 0; i < results.size(); ++i) {
    if (results.GetTestPartResult(i).failed()) return std::string(results.GetTestPartResult(i).message());
  }
  return std::nullopt;
}

class ZadudPowerCut : public testing::TestWithParam<SweepCase> {};

TEST_P(ZadudPowerCut, EveryCutRecoversOldOrNewData) {
  const ChipCase& c = GetParam().chip;
  const Cut how = GetParam().how;
  // The formatted chip every run starts from, and the number of mutating
  // operations the whole workload takes.
  Flash blank(c.geometry);
  for (int block : c.factory_bad) blank.chip().set_factory_bad(block);
  ASSERT_EQ(blank.mount(), 0);
  if (c.old_map_erase_fails) blank.chip().fail_next(Op::erase, blank.disk().p2ln_block);
  const Chip formatted = blank.chip();
  const std::vector<Step> steps = steps_of(blank, c.workload);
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

  std::vector<std::uint64_t> failed;
  std::string first;
  for (std::uint64_t k = 1; k <= total; ++k) {
    const std::optional<std::string> failure = first_failure([&] { cut_at(formatted, steps, k, how); });
    if (!failure) continue;
    if (failed.empty()) first = *failure;
    failed.push_back(k);
  }
  std::string at;
  for (std::uint64_t k : failed) at += " " + std::to_string(k);
  EXPECT_TRUE(failed.empty()) << failed.size() << " of " << total << " cut points fail, at operations" << at
                              << "; the first:\n"
                              << first;
}

INSTANTIATE_TEST_SUITE_P(Sweeps, ZadudPowerCut, testing::ValuesIn(sweeps()),
                         [](const testing::TestParamInfo<SweepCase>& info) { return name_of(info.param); });

}  // namespace
}  // namespace zadud_test
