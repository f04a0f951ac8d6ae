// Bring-up of a ZADUD chip: format, the info page and log records byte for
// byte, the map's validity rule, geometries, log replay and NAND ROMs.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "saved_chip.h"
#include "sim/console.h"
#include "zadud_support.h"

namespace zadud_test {
namespace {

Bytes page(Chip& chip, int block, int n) {
  const std::uint8_t* data = chip.page_data(block, n);
  if (!data) return Bytes(chip.geometry().page_size, 0xFF);
  return Bytes(data, data + chip.geometry().page_size);
}

void put16(Bytes& b, int at, int v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// An info page as the layout fixes it, the rest of the page 0xFF.
Bytes info_page(int page_size, const char* version, int op, int old_op, int old_map, int old_map1, int blocks) {
  Bytes b(page_size, 0xFF);
  std::memcpy(&b[0], "ZADUD", 6);
  std::memcpy(&b[8], version, 6);
  std::memcpy(&b[16], "20101125_0", 11);
  put16(b, 32, op);
  put16(b, 34, old_op);
  put16(b, 36, old_map);
  put16(b, 38, old_map1);
  put16(b, 40, blocks);
  put16(b, 42, blocks >> 16);
  return b;
}

// A log record page: the name, then 16-bit fields, zeros, the rest 0xFF.
Bytes record_page(int page_size, const char* name, std::initializer_list<int> fields) {
  Bytes b(page_size, 0xFF);
  std::memset(&b[0], 0, 32);
  std::memcpy(&b[0], name, std::strlen(name));
  int at = 8;
  for (int f : fields) {
    put16(b, at, f);
    at += 2;
  }
  return b;
}

TEST(ZadudMount, BlankChipIsRefusedOrFormattedAtTheFirstGoodReservedBlock) {
  Flash flash(small_chip());
  flash.chip().set_factory_bad(0);
  flash.chip().set_factory_bad(1);
  EXPECT_EQ(flash.mount(FALSE), ZADUD_ERR_NOT_FORMATTED);
  EXPECT_EQ(flash.chip().mutations(), 0u);

  sim::console::clear();
  ASSERT_EQ(flash.mount(TRUE), 0);
  const std::string console = sim::console::take();
  EXPECT_NE(console.find("[ZADUD] ZADUD Library Version: V1.02.5\n"), std::string::npos);
  EXPECT_NE(console.find("[ZADUD] NAND flash chip detected, chip ID is 0xec-0xda !\n"), std::string::npos);
  const ndisk_t& d = flash.disk();
  EXPECT_EQ(d.p2ln_block, 2);
  EXPECT_EQ(d.need2P2LN, 0);
  EXPECT_GE(d.op_block, 8);
  EXPECT_EQ(d.op_offset, 0);
  for (int lba = 0; lba < 12; ++lba) EXPECT_EQ(d.l2pm[lba].pba, 0xFFFF);
  EXPECT_EQ(page(flash.chip(), 2, 0), info_page(512, "V1.01", d.op_block, d.op_block, 2, 0x00FF, 24));
  EXPECT_TRUE(maps_consistent(d));
  EXPECT_EQ(flash.read(0, 16), Bytes(16 * kSector, 0xFF));

  // Formatted: the next mount finds it without erasing anything.
  const UINT16 log = d.op_block;
  const auto erases = flash.chip().erases();
  ASSERT_EQ(flash.mount(FALSE), 0);
  EXPECT_EQ(flash.disk().p2ln_block, 2);
  EXPECT_EQ(flash.disk().op_block, log);
  EXPECT_EQ(flash.chip().erases(), erases);
  EXPECT_TRUE(no_violations(flash.chip()));
}

TEST(ZadudMount, InfoPageVersionAndBlockCountDecideWhetherTheChipIsFormatted) {
  struct Case {
    const char* version;
    int blocks;
    bool mounts;
  };
  const Case cases[] = {{"V1.01", 24, true}, {"V1.00", 24, true}, {"V1.02", 24, false}, {"V1.01", 25, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + std::to_string(c.blocks));
    Flash flash(small_chip());
    ASSERT_EQ(flash.mount(), 0);
    const int log = flash.disk().op_block;
    ASSERT_EQ(flash.chip().erase_block(0), 0);
    const Bytes info = info_page(512, c.version, log, log, 0, 0x00FF, c.blocks);
    ASSERT_EQ(flash.chip().program_page(0, 0, info.data()), 0);
    sim::console::clear();
    EXPECT_EQ(flash.mount(FALSE), c.mounts ? 0 : ZADUD_ERR_NOT_FORMATTED);
    const bool version_message =
        sim::console::take().find("[ZADUD] Incompatibility ZADUD format version on NAND chip: V1.02\n") !=
        std::string::npos;
    EXPECT_EQ(version_message, std::string(c.version) == "V1.02");
  }
}

TEST(ZadudMount, LogRecordsAndTheMapSwitchFollowTheLayoutByteForByte) {
  Flash flash(small_chip());
  ASSERT_EQ(flash.mount(), 0);
  const int map = flash.disk().p2ln_block;
  const int log = flash.disk().op_block;
  ASSERT_EQ(flash.write(8, pattern(8, 1, 1)), 0);  // lba 1, page 0: LINK
  const int first = flash.disk().l2pm[1].pba;
  ASSERT_EQ(flash.write(8, pattern(8, 1, 2)), 0);  // page 0 again: a move
  const int second = flash.disk().l2pm[1].pba;
  EXPECT_NE(first, second);
  EXPECT_EQ(page(flash.chip(), log, 0), record_page(512, "LINK", {1, first}));
  EXPECT_EQ(page(flash.chip(), log, 1), record_page(512, "RELINK", {1, first, second, 0, 1, 0x55AA}));
  EXPECT_EQ(page(flash.chip(), log, 2), record_page(512, "RELINK", {1, first, second, 0, 1, 0xF0F0}));
  EXPECT_EQ(page(flash.chip(), log, 3), Bytes(512, 0xFF));

  // Two more moves fill the log to 7 pages; the map moves to block 1 and the
  // log starts again in a new block.
  ASSERT_EQ(flash.write(8, pattern(8, 1, 3)), 0);
  EXPECT_EQ(flash.disk().op_offset, 5);
  ASSERT_EQ(flash.write(8, pattern(8, 1, 4)), 0);
  const ndisk_t& d = flash.disk();
  EXPECT_EQ(d.op_offset, 0);
  EXPECT_EQ(d.p2ln_block, map + 1);
  EXPECT_NE(d.op_block, log);
  EXPECT_EQ(page(flash.chip(), log, 7), record_page(512, "P2LN", {map, log, map + 1, d.op_block, 0, 0}));
  EXPECT_EQ(page(flash.chip(), map, 0), Bytes(512, 0xFF));  // the old map is erased
  EXPECT_EQ(page(flash.chip(), map + 1, 0), info_page(512, "V1.01", d.op_block, log, map, 0x00FF, 24));
  // The map page: one 4-byte entry a block, the tail 0xFF.
  const Bytes map_page = page(flash.chip(), map + 1, 1);
  const int lbpba = d.l2pm[1].pba;
  EXPECT_EQ(map_page[lbpba * 4], 1);
  EXPECT_EQ(map_page[lbpba * 4 + 1], 0);
  EXPECT_EQ(map_page[(map + 1) * 4], 0x55);
  EXPECT_EQ(map_page[d.op_block * 4 + 1], 0xFF);
  EXPECT_EQ(map_page[d.op_block * 4], 0xAA);
  EXPECT_EQ(Bytes(map_page.begin() + 24 * 4, map_page.end()), Bytes(512 - 24 * 4, 0xFF));

  ASSERT_EQ(flash.mount(FALSE), 0);
  EXPECT_EQ(flash.disk().l2pm[1].pba, lbpba);
  EXPECT_EQ(flash.read(8, 1), pattern(8, 1, 4));
  EXPECT_TRUE(maps_consistent(flash.disk()));
  EXPECT_TRUE(no_violations(flash.chip()));
}

TEST(ZadudMount, SwitchCutBeforeTheOldMapIsErasedIsRedoneFromTheOldMap) {
  Flash flash(small_chip());
  ASSERT_EQ(flash.mount(), 0);
  for (int version = 1; version <= 3; ++version) ASSERT_EQ(flash.write(8, pattern(8, 1, version)), 0);
  const int map = flash.disk().p2ln_block;
  // The fourth write ends with a map switch whose last operation erases the
  // old map block: count the write's operations on a copy, cut before that.
  std::uint64_t ops = 0;
  {
    Flash probe(flash.chip());
    ASSERT_EQ(probe.mount(FALSE), 0);
    const std::uint64_t start = probe.chip().mutations();
    ASSERT_EQ(probe.write(8, pattern(8, 1, 4)), 0);
    ops = probe.chip().mutations() - start;
  }
  ASSERT_EQ(flash.mount(FALSE), 0);
  flash.chip().cut_power_at(ops, Cut::before);
  flash.write(8, pattern(8, 1, 4));
  ASSERT_FALSE(flash.chip().powered());
  flash.chip().power_on();
  ASSERT_NE(flash.chip().page_data(map, 0), nullptr);
  ASSERT_NE(flash.chip().page_data(map + 1, 0), nullptr);
  EXPECT_EQ(ZADUD_IsValidP2LN(&flash.disk(), static_cast<UINT16>(map + 1), nullptr), -1);
  EXPECT_EQ(ZADUD_IsValidP2LN(&flash.disk(), static_cast<UINT16>(map), nullptr), 0);

  ASSERT_EQ(flash.mount(FALSE), 0);
  EXPECT_EQ(flash.disk().p2ln_block, map + 1);
  EXPECT_EQ(flash.disk().op_offset, 0);
  EXPECT_EQ(flash.chip().page_data(map, 0), nullptr);
  EXPECT_EQ(flash.read(8, 1), pattern(8, 1, 4));
  EXPECT_TRUE(maps_consistent(flash.disk()));
  ASSERT_EQ(flash.mount(FALSE), 0);
  EXPECT_EQ(flash.disk().p2ln_block, map + 1);
  EXPECT_TRUE(no_violations(flash.chip()));
}

// A chip whose map can only move between reserved blocks 0 and 1 (2..7
// factory-bad), with 'spare' good data blocks beyond what its 12 logical
// blocks, a log and a free block for moves need.
Chip map_in_two_blocks(int spare) {
  Chip chip(small_chip());
  for (int block = 2; block < 8; ++block) chip.set_factory_bad(block);
  for (int block = 8 + 14 + spare; block < 24; ++block) chip.set_factory_bad(block);
  return chip;
}

bool names(Chip& chip, int block, int other) {
  const std::uint8_t* info = chip.page_data(block, 0);
  return info && std::memcmp(info, "ZADUD", 6) == 0 && (info[36] | info[37] << 8) == other;
}

TEST(ZadudMount, MapBlocksThatNameEachOtherMountTheOneTheUnfinishedSwitchLeft) {
  struct Case {
    const char* name;
    bool log_bad;  // the switch is made because the log went bad: it has no record
  };
  for (const Case& c : {Case{"switch record in the log", false}, Case{"log block gone bad", true}}) {
    SCOPED_TRACE(c.name);
    Flash flash(map_in_two_blocks(0));
    ASSERT_EQ(flash.mount(), 0);
    Model model;  // all but sector 0, which the cut write rewrites
    for (UINT32 sector : {8u, 16u}) {
      model.write(sector, pattern(sector, 1, 1));
      ASSERT_EQ(flash.write(sector, pattern(sector, 1, 1)), 0);
    }
    int version = 1;
    while (flash.disk().p2ln_block != 1) ASSERT_EQ(flash.write(0, pattern(0, 1, version++)), 0);
    if (c.log_bad) flash.chip().grow_bad(flash.disk().op_block);
    // Rewrites until the map moves back into block 0, cut before the erase
    // of block 1 that ends that switch.
    std::optional<Chip> cut;
    int in_flight = 0;
    for (std::uint64_t k = 1; !cut; ++k) {
      Flash probe(flash.chip());
      ASSERT_EQ(probe.mount(FALSE), 0);
      probe.chip().cut_power_at(k, Cut::before);
      for (in_flight = version; probe.chip().powered() && in_flight < version + 8; ++in_flight) {
        probe.write(0, pattern(0, 1, in_flight));
      }
      ASSERT_FALSE(probe.chip().powered()) << "no cut leaves both map blocks";
      probe.chip().power_on();
      if (!names(probe.chip(), 0, 1) || !names(probe.chip(), 1, 0)) continue;
      cut = probe.chip();
      EXPECT_EQ(ZADUD_IsValidP2LN(&probe.disk(), 0, nullptr), -1);
      EXPECT_EQ(ZADUD_IsValidP2LN(&probe.disk(), 1, nullptr), 0);
    }
    --in_flight;
    Flash after(*cut);
    ASSERT_EQ(after.mount(FALSE), 0);
    // The switch is redone: at the mount from its record, else at the first
    // write, which finds the log bad.
    EXPECT_EQ(after.disk().p2ln_block, c.log_bad ? 1 : 0);
    EXPECT_TRUE(maps_consistent(after.disk()));
    EXPECT_TRUE(reads_as(after, model));
    const Bytes first = after.read(0, 1);
    EXPECT_TRUE(first == pattern(0, 1, in_flight - 1) || first == pattern(0, 1, in_flight));
    model.write(0, pattern(0, 1, 100));
    ASSERT_EQ(after.write(0, pattern(0, 1, 100)), 0);
    EXPECT_EQ(after.disk().p2ln_block, 0);
    EXPECT_EQ(after.chip().page_data(1, 0), nullptr);
    ASSERT_EQ(after.mount(FALSE), 0);
    EXPECT_EQ(after.disk().p2ln_block, 0);
    EXPECT_TRUE(maps_consistent(after.disk()));
    EXPECT_TRUE(reads_as(after, model));
    EXPECT_TRUE(no_violations(after.chip()));
  }
}

TEST(ZadudMount, MapPassesOverTheBlockItLeftWhileTheZoneCanSpareADataBlock) {
  struct Case {
    int spare;
    bool leaves_reserved;
  };
  for (const Case& c : {Case{2, true}, Case{1, true}, Case{0, false}}) {
    SCOPED_TRACE("spare data blocks: " + std::to_string(c.spare));
    Flash flash(map_in_two_blocks(c.spare));
    ASSERT_EQ(flash.mount(), 0);
    Model model;
    // Every logical block written, then rewrites that switch the map often.
    std::vector<int> maps = {flash.disk().p2ln_block};
    for (int i = 0; i < 12 + 40; ++i) {
      const UINT32 sector = static_cast<UINT32>(i < 12 ? i * 8 : (i % 3) * 8);
      model.write(sector, pattern(sector, 1, i));
      ASSERT_EQ(flash.write(sector, pattern(sector, 1, i)), 0) << "write " << i;
      if (flash.disk().p2ln_block != maps.back()) maps.push_back(flash.disk().p2ln_block);
    }
    ASSERT_GE(maps.size(), 6u);
    bool left = false;
    for (std::size_t i = 0; i < maps.size(); ++i) {
      left = left || maps[i] >= 8;
      if (!c.leaves_reserved) {
        EXPECT_LT(maps[i], 2) << "switch " << i;
      } else if (i >= 2) {
        EXPECT_NE(maps[i], maps[i - 2]) << "switch " << i;
      }
    }
    EXPECT_EQ(left, c.leaves_reserved);
    ASSERT_EQ(flash.mount(FALSE), 0);
    EXPECT_TRUE(maps_consistent(flash.disk()));
    EXPECT_TRUE(reads_as(flash, model));
    EXPECT_TRUE(no_violations(flash.chip()));
  }
}

// On a worn chip (blocks 2..7 bad) writes sector 0 with 'first', then
// rewrites sectors 8, 16, 24, 32 and 40 in turn until the map has moved into
// a data block above the one that holds sector 0. Returns what every sector
// holds.
Model write_until_map_above_sector_0(Flash& flash, const Bytes& first) {
  Model model;
  EXPECT_EQ(flash.write(0, first), 0);
  model.write(0, first);
  const ndisk_t& d = flash.disk();
  for (int i = 0; i < 100 && (d.p2ln_block < 8 || d.p2ln_block < d.l2pm[0].pba); ++i) {
    const UINT32 sector = static_cast<UINT32>(8 * (1 + i % 5));
    EXPECT_EQ(flash.write(sector, pattern(sector, 1, i)), 0);
    model.write(sector, pattern(sector, 1, i));
  }
  EXPECT_GT(d.p2ln_block, d.l2pm[0].pba);
  return model;
}

// Remounts and checks that the map found is the one in use before and that
// every sector reads what was last written; 'warning', when not empty, is
// expected on the console.
void expect_real_map_found(Flash& flash, const Model& model, const std::string& warning) {
  const int map = flash.disk().p2ln_block;
  sim::console::clear();
  ASSERT_EQ(flash.mount(FALSE), 0);
  const std::string console = sim::console::take();
  if (!warning.empty()) {
    EXPECT_NE(console.find(warning), std::string::npos) << console;
  }
  EXPECT_EQ(flash.disk().p2ln_block, map);
  EXPECT_TRUE(maps_consistent(flash.disk()));
  EXPECT_TRUE(reads_as(flash, model));
}

TEST(ZadudMount, MapInTheDataBlocksIsFoundAboveInfoPagesThatAreNotIt) {
  // On the worn chip sector 0 goes to block 9 (the format's log takes block
  // 8). Either sector 0 holds a page shaped like an info page, or block 0,
  // once the map has left it, gets one that cannot serve.
  struct Case {
    const char* name;
    int block;  // 9 or 0
    Bytes info;
    const char* fault;  // why it cannot serve, or nullptr
  };
  const Case cases[] = {
      {"user data naming a bad block as its old map", 9, info_page(512, "V1.01", 8, 8, 3, 0x00FF, 24), nullptr},
      {"user data naming itself, as a format does", 9, info_page(512, "V1.01", 8, 8, 9, 0x00FF, 24), nullptr},
      {"user data naming another block count", 9, info_page(512, "V1.01", 8, 8, 3, 0x00FF, 48), "another block count"},
      {"block count 0xFFFFFF10", 0, info_page(512, "V1.01", 8, 8, 0, 0x00FF, static_cast<int>(0xFFFFFF10u)),
       "another block count"},
      {"its own log", 0, info_page(512, "V1.01", 0, 0, 0, 0x00FF, 24), "its log is its own block"},
      {"log beyond the chip", 0, info_page(512, "V1.01", 30, 30, 0, 0x00FF, 24),
       "its log is not a data block of zone 0"},
      {"log in a reserved block", 0, info_page(512, "V1.01", 1, 1, 0, 0x00FF, 24),
       "its log is not a data block of zone 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flash flash(map_in_two_blocks(2));
    ASSERT_EQ(flash.mount(), 0);
    Model model = write_until_map_above_sector_0(flash, c.block == 9 ? c.info : pattern(0, 1, 1));
    ASSERT_EQ(flash.disk().l2pm[0].pba, 9);
    if (c.block == 0) {
      ASSERT_EQ(flash.chip().program_page(0, 0, c.info.data()), 0);
    }
    const std::string warning = c.fault
                                    ? "[ZADUD] WARNING: block " + std::to_string(c.block) +
                                          " holds an info page but cannot be the map (" + c.fault + "): passed over\n"
                                    : "";
    expect_real_map_found(flash, model, warning);
    // The disk goes on through the right map, also across a map switch.
    for (int version = 200; version < 208; ++version) {
      const UINT32 sector = version % 2 ? 8u : 16u;
      ASSERT_EQ(flash.write(sector, pattern(sector, 1, version)), 0);
      model.write(sector, pattern(sector, 1, version));
    }
    expect_real_map_found(flash, model, "");
    EXPECT_TRUE(no_violations(flash.chip()));
  }
}

TEST(ZadudMount, UserDataInTheDataBlockTheMapLeftDoesNotHideTheMap) {
  // Every logical block starts with a sector shaped like an info page; then
  // rewrites move the map on until the data block it last left holds one of
  // them, while the live map names that block as the one it replaced.
  Flash flash(map_in_two_blocks(2));
  ASSERT_EQ(flash.mount(), 0);
  Model model;
  const Bytes shaped = info_page(512, "V1.01", 8, 8, 3, 0x00FF, 24);
  for (UINT32 sector = 0; sector < 96; sector += 8) {
    ASSERT_EQ(flash.write(sector, shaped), 0);
    model.write(sector, shaped);
  }
  const auto left_block_holds_data = [&flash] {
    const std::uint8_t* info = flash.chip().page_data(flash.disk().p2ln_block, 0);
    const int left = info[36] | info[37] << 8;
    return left >= 8 && flash.chip().page_data(left, 0) != nullptr;
  };
  for (int i = 0; i < 100 && !left_block_holds_data(); ++i) {
    const UINT32 sector = static_cast<UINT32>(8 * (i % 5) + 1);
    ASSERT_EQ(flash.write(sector, pattern(sector, 1, i)), 0);
    model.write(sector, pattern(sector, 1, i));
  }
  ASSERT_TRUE(left_block_holds_data());
  expect_real_map_found(flash, model, "");
  EXPECT_TRUE(no_violations(flash.chip()));
}

TEST(ZadudMount, MapTakesOneBlockUpToPagesPerBlockLessOneAndTwoBlocksBeyond) {
  struct Case {
    int zones;
    int blocks;
    INT result;
    int two_blocks;
  };
  // 512-byte pages hold 128 entries; 8 pages a block leave 7 map pages.
  const Case cases[] = {
      {1, 896, 0, 0},                     // 7 map pages
      {1, 897, 0, 1},                     // 8
      {16, 112, 0, 1},                    // 14: the most two blocks hold
      {16, 113, ZADUD_ERR_ZONE_SIZE, 0},  // 15
      {17, 16, ZADUD_ERR_ZONE_SIZE, 0},   // more than 16 zones
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.zones) + " x " + std::to_string(c.blocks));
    Flash flash(geometry(c.zones, c.blocks, 8, 512, c.blocks - 12));
    ASSERT_EQ(flash.mount(), c.result);
    if (c.result != 0) {
      EXPECT_EQ(flash.chip().mutations(), 0u);
      continue;
    }
    EXPECT_EQ(flash.disk().need2P2LN, c.two_blocks);
    // Enough moves for two map switches, then a remount.
    for (int version = 1; version <= 8; ++version) ASSERT_EQ(flash.write(8, pattern(8, 2, version)), 0);
    ASSERT_EQ(flash.mount(FALSE), 0);
    EXPECT_EQ(flash.read(8, 2), pattern(8, 2, 8));
    EXPECT_TRUE(maps_consistent(flash.disk()));
    EXPECT_TRUE(no_violations(flash.chip()));
  }
}

TEST(ZadudMount, ChipSavedByAnEarlierBuildMountsWithItsData) {
  std::optional<Chip> saved = Chip::load(ZADUD_SAVED_CHIP);
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->geometry().total_blocks(), saved_chip_geometry().total_blocks());
  Flash flash(*saved);
  ASSERT_EQ(flash.mount(FALSE), 0);
  Model model;
  for (const SavedWrite& w : kSavedWrites) model.write(w.sector, pattern(w.sector, w.count, w.version));
  EXPECT_TRUE(reads_as(flash, model));
  EXPECT_TRUE(maps_consistent(flash.disk()));
  EXPECT_NE(flash.disk().p2ln_block, 0);  // the map has moved once
  EXPECT_GT(flash.disk().op_offset, 0);
  ASSERT_EQ(flash.write(41, pattern(41, 1, 2)), 0);
  EXPECT_TRUE(no_violations(flash.chip()));
}

TEST(ZadudMount, FailingDriverInitLeavesTheCallersRecordAlone) {
  Geometry g = small_chip();
  Chip chip(g);
  ndisk_t disk{};  // on the stack: freeing it would be fatal
  ndrv_t* drv = sim::nand::attach(&chip);
  sim::nand::fail_next_init(-21);
  sim::console::clear();
  EXPECT_EQ(ZADUD_PrepNAND(drv, &disk, TRUE), -21);
  EXPECT_NE(sim::console::take().find("[ZADUD] NAND driver initial fail, return 0xffffffeb !\n"), std::string::npos);
  ASSERT_EQ(ZADUD_PrepNAND(drv, &disk, TRUE), 0);
  ZADUD_UnMountNandDisk(&disk);
  sim::nand::attach(nullptr);
}

TEST(ZadudMount, UnreadableLogPageIsSkippedAndCountedSoLaterRecordsReplay) {
  Flash flash(small_chip());
  ASSERT_EQ(flash.mount(), 0);
  for (UINT32 lba = 0; lba < 3; ++lba) ASSERT_EQ(flash.write(lba * 8, pattern(lba * 8, 1, 1)), 0);
  const int log = flash.disk().op_block;
  const int third = flash.disk().l2pm[2].pba;
  flash.chip().fail_next(Op::read, log, 1, 1000);
  sim::console::clear();
  ASSERT_EQ(flash.mount(FALSE), 0);
  EXPECT_NE(sim::console::take().find("[ZADUD] read OP table error ! status = [0xffffffff]\n"), std::string::npos);
  EXPECT_EQ(flash.disk().op_offset, 3);
  EXPECT_EQ(flash.disk().l2pm[1].pba, 0xFFFF);  // its record is lost
  EXPECT_EQ(flash.disk().l2pm[2].pba, third);
  EXPECT_EQ(flash.read(16, 1), pattern(16, 1, 1));
  ASSERT_EQ(flash.write(24, pattern(24, 1, 1)), 0);  // goes to page 3
  EXPECT_TRUE(no_violations(flash.chip()));
  flash.chip().clear_failures();
}

// A chip of two zones with data in two logical blocks of zone 0, right after
// a map switch: the map block on flash holds every entry and the log is
// empty.
struct Switched {
  Model model;
  UINT16 lba1_block = 0;
  UINT16 free_block = 0;  // free, erased, beyond lba 1's block
};

Switched switch_with_data(Flash& flash) {
  Switched s;
  EXPECT_EQ(flash.mount(), 0);
  for (const auto& [sector, version] : {std::pair{16u, 1}, {8u, 1}, {8u, 2}, {8u, 3}}) {
    EXPECT_EQ(flash.write(sector, pattern(sector, 1, version)), 0);
    s.model.write(sector, pattern(sector, 1, version));
  }
  const ndisk_t& d = flash.disk();
  EXPECT_EQ(d.op_offset, 0);
  s.lba1_block = d.l2pm[1].pba;
  for (int pba = 23; pba > s.lba1_block && s.free_block == 0; --pba) {
    if (d.p2lm[pba].lba == 0xFFFF) s.free_block = static_cast<UINT16>(pba);
  }
  EXPECT_NE(s.free_block, 0);
  return s;
}

// Rewrites bytes of a page on flash, whatever the programming rules.
void patch(Chip& chip, int block, int n, int at, const Bytes& bytes) {
  Bytes b = page(chip, block, n);
  std::copy(bytes.begin(), bytes.end(), b.begin() + at);
  chip.load_page(block, n, b.data());
}

TEST(ZadudMount, MapBlockThatGivesBlocksWronglyIsTrustedNoFurtherAndErasesNothing) {
  struct Case {
    const char* name;
    // Damages the live map (block 'map') of the switched chip and returns the
    // block whose entry now names logical block 3 (or another), if any.
    std::function<void(Chip&, const ndisk_t&, const Switched&)> damage;
    const char* reported;
  };
  // Map entry of block pba, on the first map page: 4 bytes, lba then age.
  const auto entry = [](Chip& chip, const ndisk_t& d, int pba, int lba) {
    patch(chip, d.p2ln_block, 1, pba * 4, {static_cast<std::uint8_t>(lba), static_cast<std::uint8_t>(lba >> 8)});
  };
  const Case cases[] = {
      {"log block", [&](Chip& c, const ndisk_t& d, const Switched&) { entry(c, d, d.op_block, 3); },
       "the log block: taken as unmapped"},
      {"live map block", [&](Chip& c, const ndisk_t& d, const Switched&) { entry(c, d, d.p2ln_block, 3); },
       "the map block: taken as unmapped"},
      {"reserved block", [&](Chip& c, const ndisk_t& d, const Switched&) { entry(c, d, 5, 3); },
       "a reserved block: taken as unmapped"},
      {"second claim", [&](Chip& c, const ndisk_t& d, const Switched& s) { entry(c, d, s.free_block, 1); },
       "already held by another block: taken as unmapped"},
      {"other zone", [&](Chip& c, const ndisk_t& d, const Switched&) { entry(c, d, 30, 3); },
       "outside its zone: taken as unmapped"},
      {"beyond the disk", [&](Chip& c, const ndisk_t& d, const Switched& s) { entry(c, d, s.free_block, 24); },
       "beyond the logical blocks: taken as unmapped"},
      {"bad block",
       [&](Chip& c, const ndisk_t& d, const Switched& s) {
         entry(c, d, s.free_block, 3);
         c.grow_bad(s.free_block);
       },
       "a bad block: taken as unmapped"},
      {"log links a bad block",
       [&](Chip& c, const ndisk_t& d, const Switched& s) {
         c.load_page(d.op_block, 0, record_page(512, "LINK", {3, s.free_block}).data());
         c.grow_bad(s.free_block);
       },
       "log record at page 0 names blocks logical block 3 cannot have: skipped"},
      {"info page names a data block as the old map",
       [&](Chip& c, const ndisk_t& d, const Switched& s) {
         patch(c, d.p2ln_block, 0, 36, {static_cast<std::uint8_t>(s.lba1_block), 0});
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flash flash(geometry(2, 24, 8, 512, 12));
    Switched s = switch_with_data(flash);
    c.damage(flash.chip(), flash.disk(), s);
    const int data_blocks[] = {flash.disk().l2pm[1].pba, flash.disk().l2pm[2].pba};
    std::vector<std::uint32_t> erases;
    for (int pba : data_blocks) erases.push_back(flash.chip().erase_count(pba));
    sim::console::clear();
    ASSERT_EQ(flash.mount(FALSE), 0);
    const std::string console = sim::console::take();
    if (c.reported) {
      EXPECT_NE(console.find(c.reported), std::string::npos) << console;
    }
    for (int i = 0; i < 2; ++i) EXPECT_EQ(flash.chip().erase_count(data_blocks[i]), erases[i]);
    EXPECT_TRUE(maps_consistent(flash.disk()));
    EXPECT_TRUE(reads_as(flash, s.model));
    EXPECT_EQ(flash.read(24, 1), Bytes(kSector, 0xFF));  // lba 3
    // The disk goes on: lba 3 and lba 1 written until the map moves again.
    for (int version = 1; version <= 4; ++version) {
      for (UINT32 sector : {24u, 8u}) {
        ASSERT_EQ(flash.write(sector, pattern(sector, 1, 10 + version)), 0);
        s.model.write(sector, pattern(sector, 1, 10 + version));
      }
    }
    ASSERT_EQ(flash.mount(FALSE), 0);
    EXPECT_TRUE(maps_consistent(flash.disk()));
    EXPECT_TRUE(reads_as(flash, s.model));
    EXPECT_TRUE(no_violations(flash.chip()));
  }
}

TEST(ZadudMount, RecordsBeyondAnErasedLogPageReplayAndTheNextRecordGoesAfterThem) {
  Flash flash(small_chip());
  ASSERT_EQ(flash.mount(), 0);
  Model model;
  for (UINT32 sector : {8u, 16u}) {  // LINK records at log pages 0 and 1
    ASSERT_EQ(flash.write(sector, pattern(sector, 1, 1)), 0);
    model.write(sector, pattern(sector, 1, 1));
  }
  // Page 2 stays erased; page 3 links lba 3 to an erased block with data.
  const ndisk_t& d = flash.disk();
  const int log = d.op_block;
  int block = -1;
  for (int pba = 23; pba >= 8 && block < 0; --pba) {
    if (d.p2lm[pba].lba == 0xFFFF && !flash.chip().is_programmed(pba, 0)) block = pba;
  }
  ASSERT_GE(block, 0);
  const Bytes data = pattern(24, 1, 7);
  ASSERT_EQ(flash.chip().program_page(block, 0, data.data()), 0);
  ASSERT_EQ(flash.chip().program_page(log, 3, record_page(512, "LINK", {3, block}).data()), 0);
  model.write(24, data);

  ASSERT_EQ(flash.mount(FALSE), 0);
  EXPECT_EQ(flash.disk().op_offset, 4);
  EXPECT_TRUE(reads_as(flash, model));
  ASSERT_EQ(flash.write(32, pattern(32, 1, 1)), 0);  // its LINK goes to page 4
  model.write(32, pattern(32, 1, 1));
  EXPECT_FALSE(flash.chip().is_programmed(log, 2));
  EXPECT_EQ(page(flash.chip(), log, 4), record_page(512, "LINK", {4, flash.disk().l2pm[4].pba}));
  ASSERT_EQ(flash.mount(FALSE), 0);
  EXPECT_TRUE(reads_as(flash, model));
  EXPECT_TRUE(maps_consistent(flash.disk()));
  EXPECT_TRUE(no_violations(flash.chip()));
}

TEST(ZadudMount, DriverGeometryTheLayoutCannotHoldIsRefusedBeforeAnyUse) {
  struct Case {
    const char* name;
    bool rom;
    int lbs;
    INT result;
  };
  const Case cases[] = {
      {"ROM without logical blocks", true, 0, ZADUD_ERR_ZONE_SIZE},
      {"ROM with a huge logical block count", true, 0x7FFFFFFF, ZADUD_ERR_ZONE_SIZE},
      {"ROM with more logical blocks than blocks", true, 17, ZADUD_ERR_ZONE_SIZE},
      {"ROM", true, 16, 0},
      {"chip without logical blocks", false, 0, ZADUD_ERR_ZONE_SIZE},
      {"chip with a huge logical block count", false, 0x7FFFFFFF, ZADUD_ERR_ZONE_SIZE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Geometry g = geometry(1, 16, 8, 2048, c.lbs);
    if (c.rom) g.maker_id = 0xC2;
    Flash flash(g);
    EXPECT_EQ(flash.mount(), c.result);
    EXPECT_EQ(flash.chip().mutations(), 0u);
  }
}

TEST(ZadudMount, ConsoleDumpsListTheLogAndTheMap) {
  Flash flash(small_chip());
  ASSERT_EQ(flash.mount(), 0);
  ASSERT_EQ(flash.write(8, pattern(8, 1, 1)), 0);
  const int first = flash.disk().l2pm[1].pba;
  ASSERT_EQ(flash.write(8, pattern(8, 1, 2)), 0);
  const int second = flash.disk().l2pm[1].pba;
  const ndisk_t& d = flash.disk();
  const auto two = [](int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return std::string(text);
  };
  sim::console::clear();
  EXPECT_EQ(ZADUD_show_op(&flash.disk()), 0);
  EXPECT_EQ(sim::console::take(), "--- ZADUD_show_op(), OP at physical block " + std::to_string(d.op_block) +
                                      ", offset 3, age " + std::to_string(d.p2lm[d.op_block].age) + " -----------\n" +
                                      "LINK: lba 1, pba " + std::to_string(first) + "\n" + "ReLINK: lba 01, OLD pba " +
                                      two(first) + ", NEW pba " + two(second) + ", check_mark=0x55aa\n" +
                                      "ReLINK: lba 01, OLD pba " + two(first) + ", NEW pba " + two(second) +
                                      ", check_mark=0xf0f0\n" + "--- end of ZADUD_show_op() -----------\n\n");
  EXPECT_EQ(ZADUD_show_l2pm(&flash.disk()), 0);
  EXPECT_EQ(sim::console::take(), "--- ZADUD_show_l2pm(), P2LN at physical block 0, age = " +
                                      std::to_string(d.p2lm[0].age) + " -----------\n" + "lba[1]->pba[" +
                                      std::to_string(second) + "], pba age = " + std::to_string(d.p2lm[second].age) +
                                      "\n" + "--- end of ZADUD_show_l2pm() -----------\n\n");
}

TEST(ZadudMount, NandRomMountsReadOnlyWithTheIdentityMap) {
  Geometry g = geometry(1, 16, 8, 2048, 12);
  g.maker_id = 0xC2;
  g.device_id = 0x71;
  Flash flash(g);
  const Bytes content = pattern(0, 4, 9);
  flash.chip().load_page(3, 1, content.data());
  sim::console::clear();
  ASSERT_EQ(flash.mount(FALSE), 0);
  EXPECT_NE(sim::console::take().find("[ZADUD] NAND ROM chip detected, chip ID is 0xc2-0x71 !\n"), std::string::npos);
  const ndisk_t& d = flash.disk();
  EXPECT_EQ(d.dp_tbl, nullptr);
  for (int n = 0; n < 12; ++n) EXPECT_EQ(d.l2pm[n].pba, n);
  for (int n = 0; n < 16; ++n) EXPECT_EQ(d.p2lm[n].lba, n);
  // Logical block 3, page 1 is sector (3 * 8 + 1) * 4.
  EXPECT_EQ(flash.read(100, 4), content);
  EXPECT_EQ(flash.write(100, pattern(100, 1, 1)), ZADUD_ERR_READ_ONLY);
  EXPECT_EQ(flash.chip().mutations(), 0u);
}

}  // namespace
}  // namespace zadud_test
