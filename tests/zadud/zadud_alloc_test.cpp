// The block allocator: zones, the reserved blocks of zone 0, bad blocks,
// age against the zone's average, one erase per use, and wear spread by a
// long workload.

#include <gtest/gtest.h>

#include <algorithm>

#include "zadud_support.h"

namespace zadud_test {
namespace {

TEST(ZadudAlloc, BlocksComeFromTheZoneGoodFreeAndYoungEnough) {
  Flash flash(geometry(2, 16, 8, 512, 10));
  flash.chip().set_factory_bad(17);
  ASSERT_EQ(flash.mount(), 0);
  ndisk_t& d = flash.disk();
  UINT16 pba = 0;

  ASSERT_EQ(ZADUD_get_new_data_block(&d, 0xFFAA, &pba), 0);  // a log block: zone 0, past the reserved eight
  EXPECT_GE(pba, 8);
  EXPECT_LT(pba, 16);

  // Zone 1 (lbas 10..19): block 16 first, 17 is bad and marked so.
  ASSERT_EQ(ZADUD_get_new_data_block(&d, 12, &pba), 0);
  EXPECT_EQ(pba, 16);
  d.p2lm[16].lba = 12;
  ASSERT_EQ(ZADUD_get_new_data_block(&d, 12, &pba), 0);
  EXPECT_EQ(pba, 18);
  EXPECT_EQ(d.p2lm[17].lba, 0xFFF0);
  d.p2lm[18].lba = 13;

  // Blocks older than the zone's average wait while a younger one is free.
  for (int b = 19; b < 32; ++b) d.p2lm[b].age = 40;
  d.p2lm[27].age = 0;
  ASSERT_EQ(ZADUD_get_new_data_block(&d, 14, &pba), 0);
  EXPECT_EQ(pba, 27);
  d.p2lm[27].lba = 14;
  // All free blocks older: the second pass takes them anyway.
  ASSERT_EQ(ZADUD_get_new_data_block(&d, 15, &pba), 0);
  EXPECT_GE(pba, 19);

  // No free block left in the zone.
  for (int b = 16; b < 32; ++b) {
    if (d.p2lm[b].lba == 0xFFFF) d.p2lm[b].lba = 19;
  }
  EXPECT_EQ(ZADUD_get_new_data_block(&d, 15, &pba), ZADUD_ERR_NO_FREE_BLOCK);
}

TEST(ZadudAlloc, RewritingOneSectorSpreadsErasesOverTheFreeBlocks) {
  Flash flash(geometry(2, 16, 8, 512, 8));
  ASSERT_EQ(flash.mount(), 0);
  // Static data in three logical blocks of zone 1, then one sector rewritten.
  for (UINT32 lba = 8; lba < 11; ++lba) ASSERT_EQ(flash.write(lba * 8, pattern(lba * 8, 8, 1)), 0);
  const UINT32 hot = 11 * 8 + 3;
  for (int version = 1; version <= 200; ++version) {
    ASSERT_EQ(flash.write(hot, pattern(hot, 1, version)), 0);
    if (version == 100) {
      ASSERT_EQ(flash.mount(FALSE), 0);
    }
  }
  std::vector<std::uint32_t> erases;
  for (int b = 16; b < 32; ++b) {
    const int lba = flash.disk().p2lm[b].lba;
    if (lba >= 8 && lba < 11) continue;  // holds static data
    erases.push_back(flash.chip().erase_count(b));
  }
  const auto [least, most] = std::minmax_element(erases.begin(), erases.end());
  EXPECT_GE(*least, 10u);
  EXPECT_LE(*most - *least, 2u);
  EXPECT_EQ(flash.read(hot, 1), pattern(hot, 1, 200));
  EXPECT_TRUE(no_violations(flash.chip()));
}

TEST(ZadudAlloc, EveryBlockIsErasedOnceBeforeUseAndNeverWhenAlreadyErased) {
  for (const Geometry& g : {geometry(1, 24, 8, 512, 12), geometry(1, 32, 16, 2048, 20, 0)}) {
    SCOPED_TRACE(g.page_size);
    Flash flash(g);
    ASSERT_EQ(flash.mount(), 0);
    const auto blank = flash.chip().blank_erases();
    const UINT32 per_block = flash.sectors_per_block();
    Model model;
    for (int version = 1; version <= 40; ++version) {
      const UINT32 sector = static_cast<UINT32>(version % 3) * per_block + static_cast<UINT32>(version % 5);
      ASSERT_EQ(flash.write(sector, pattern(sector, 1, version)), 0);
      model.write(sector, pattern(sector, 1, version));
      if (version == 20) {
        ASSERT_EQ(flash.mount(FALSE), 0);
      }
    }
    EXPECT_EQ(flash.chip().blank_erases(), blank);
    EXPECT_TRUE(reads_as(flash, model));
    EXPECT_TRUE(no_violations(flash.chip()));

    // A move asked for by hand gets a block erased once, here one a move
    // gave up with its pages still programmed (young enough to be taken,
    // with room in the log for the move).
    ndisk_t& d = flash.disk();
    for (int version = 41; d.op_offset != 0; ++version) ASSERT_EQ(flash.write(0, pattern(0, 1, version)), 0);
    const UINT16 current = d.l2pm[1].pba;
    int stale = -1;
    for (int pba = 8; pba < g.blocks_per_zone && stale < 0; ++pba) {
      if (d.p2lm[pba].lba == 0xFFFF && flash.chip().is_programmed(pba, 0)) stale = pba;
    }
    ASSERT_GE(stale, 0);
    d.db_idx[0] = static_cast<UINT16>(stale);
    d.p2lm[stale].age = 0;
    const auto erased_before = flash.chip().erase_count(stale);
    UINT16 fresh = 0;
    ASSERT_EQ(ZADUD_OP_ReLink(&d, 1, &fresh, 0, 1, TRUE), 0);
    EXPECT_EQ(fresh, stale);
    EXPECT_NE(fresh, current);
    EXPECT_EQ(flash.chip().erase_count(stale), erased_before + 1);
    for (int page = 0; page < g.pages_per_block; ++page) EXPECT_FALSE(flash.chip().is_programmed(fresh, page));
  }
}

}  // namespace
}  // namespace zadud_test
