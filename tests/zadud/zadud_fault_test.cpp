// Driver failures in the middle of a move or a map switch, and map blocks
// that must come from beyond the first eight blocks.

#include <gtest/gtest.h>

#include "zadud_support.h"

namespace zadud_test {
namespace {

Geometry small_chip() { return geometry(1, 24, 8, 512, 12); }

TEST(ZadudFault, RepeatedMoveAfterAFailedCopyKeepsEveryPageAndOwnsItsBlock) {
  Flash flash(small_chip());
  ASSERT_EQ(flash.mount(), 0);
  Model model;
  const Bytes full = pattern(8, 8, 1);  // every page of lba 1
  ASSERT_EQ(flash.write(8, full), 0);
  model.write(8, full);
  const int old_pba = flash.disk().l2pm[1].pba;
  // The copy of the last page into the new block fails once.
  flash.chip().fail_next(Op::program, -1, 7, 1);
  ASSERT_EQ(flash.write(8, pattern(8, 1, 2)), 0);
  model.write(8, pattern(8, 1, 2));
  EXPECT_TRUE(reads_as(flash, model));
  // The old block went back to lba 1 when the copy failed; it is not handed
  // out again while lba 1 might still be replayed onto it.
  for (UINT32 lba = 2; lba < 12; ++lba) {
    ASSERT_EQ(flash.write(lba * 8, pattern(lba * 8, 1, 3)), 0);
    model.write(lba * 8, pattern(lba * 8, 1, 3));
  }
  ASSERT_EQ(flash.mount(FALSE), 0);
  EXPECT_TRUE(maps_consistent(flash.disk()));
  EXPECT_TRUE(reads_as(flash, model));
  EXPECT_NE(flash.disk().l2pm[1].pba, old_pba);
  EXPECT_TRUE(no_violations(flash.chip()));
}

TEST(ZadudFault, LogRecordReportedFailedButReadableCountsAsWritten) {
  Flash flash(small_chip());
  ASSERT_EQ(flash.mount(), 0);
  Model model;
  ASSERT_EQ(flash.write(8, pattern(8, 1, 1)), 0);  // LINK at log page 0
  const int old_pba = flash.disk().l2pm[1].pba;
  // The finishing record of the next move (log page 2) is written but the
  // chip reports failure: the replay will act on it, so the maps must too.
  flash.chip().fail_next(Op::program_status, flash.disk().op_block, 2, 1);
  ASSERT_EQ(flash.write(8, pattern(8, 1, 2)), 0);
  model.write(8, pattern(8, 1, 2));
  EXPECT_NE(flash.disk().l2pm[1].pba, old_pba);
  ASSERT_EQ(flash.mount(FALSE), 0);  // before a map switch: the log replays
  EXPECT_TRUE(maps_consistent(flash.disk()));
  EXPECT_TRUE(reads_as(flash, model));
  EXPECT_TRUE(no_violations(flash.chip()));
}

TEST(ZadudFault, FailedMapSwitchNeverRunsTheLogPastItsBlock) {
  Flash flash(small_chip());
  ASSERT_EQ(flash.mount(), 0);
  Model model;
  for (int version = 1; version <= 3; ++version) {
    ASSERT_EQ(flash.write(8, pattern(8, 1, version)), 0);
  }
  ASSERT_EQ(flash.disk().op_offset, 5);
  // The next move fills the log to its last page; the switch's info page
  // then fails to program.
  const int next_map = flash.disk().p2ln_block + 1;
  flash.chip().fail_next(Op::program, next_map, 0, 1);
  for (int version = 4; version <= 12; ++version) {
    ASSERT_EQ(flash.write(8, pattern(8, 1, version)), 0) << version;
    ASSERT_LE(flash.disk().op_offset, 8);
    ASSERT_EQ(flash.read(8, 1), pattern(8, 1, version));
  }
  model.write(8, pattern(8, 1, 12));
  ASSERT_EQ(flash.mount(FALSE), 0);
  EXPECT_TRUE(maps_consistent(flash.disk()));
  EXPECT_TRUE(reads_as(flash, model));
  EXPECT_TRUE(no_violations(flash.chip()));
}

TEST(ZadudFault, MapBlockFromBeyondTheFirstEightIsErasedBeforeUse) {
  Flash flash(small_chip());
  ASSERT_EQ(flash.mount(), 0);
  Model model;
  // Moves leave blocks beyond the first eight free but programmed.
  for (int version = 1; version <= 2; ++version) {
    for (UINT32 lba = 0; lba < 4; ++lba) {
      ASSERT_EQ(flash.write(lba * 8 + 1, pattern(lba * 8 + 1, 2, version)), 0);
      model.write(lba * 8 + 1, pattern(lba * 8 + 1, 2, version));
    }
  }
  // Every other reserved block goes bad: the next map must go beyond them.
  for (int block = 0; block < 8; ++block) {
    if (block != flash.disk().p2ln_block) flash.chip().grow_bad(block);
  }
  int stale = -1;
  for (int pba = 8; pba < 24 && stale < 0; ++pba) {
    if (flash.disk().p2lm[pba].lba == 0xFFFF) stale = pba;
  }
  ASSERT_GE(stale, 0);
  ASSERT_TRUE(flash.chip().is_programmed(stale, 1));
  bool moved_out = false;
  for (int version = 3; version <= 12; ++version) {
    ASSERT_EQ(flash.write(1, pattern(1, 2, version)), 0) << version;
    model.write(1, pattern(1, 2, version));
    moved_out = moved_out || flash.disk().p2ln_block >= 8;
  }
  EXPECT_TRUE(moved_out);
  ASSERT_EQ(flash.mount(FALSE), 0);
  EXPECT_TRUE(maps_consistent(flash.disk()));
  EXPECT_TRUE(reads_as(flash, model));
  EXPECT_TRUE(no_violations(flash.chip()));
}

}  // namespace
}  // namespace zadud_test
