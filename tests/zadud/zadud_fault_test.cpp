// Driver failures in the middle of a move or a map switch, blocks that fail
// to erase, map blocks that must come from beyond the first eight blocks,
// and two chips whose unfinished switches stay apart.

#include <gtest/gtest.h>

#include <string>

#include "zadud_support.h"

namespace zadud_test {
namespace {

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

// Rewrites lbas 0..3 at shifting sectors, so that blocks move, old blocks
// are reused and the map switches several times.
testing::AssertionResult churn(Flash& flash, Model& model, int writes, int first_version = 1) {
  for (int i = 0; i < writes; ++i) {
    const UINT32 sector = static_cast<UINT32>((i % 4) * 8 + (i / 4) % 3);
    const Bytes data = pattern(sector, 2, first_version + i);
    const INT result = flash.write(sector, data);
    if (result != 0) return testing::AssertionFailure() << "write " << i << ": " << result;
    model.write(sector, data);
  }
  return testing::AssertionSuccess();
}

int bad_marks(const ndisk_t& d) {
  int count = 0;
  for (int pba = 0; pba < d.nZone * d.nBlockPerZone; ++pba) count += d.p2lm[pba].lba == 0xFFF0;
  return count;
}

TEST(ZadudFault, BlockThatFailsToEraseIsMarkedBadAndTheDiskTakesWritesOn) {
  struct Case {
    const char* name;
    bool old_map;  // the first map block, at the end of the first switch
    int count;     // else the next 'count' erases, whichever blocks
  };
  const Case cases[] = {{"old map block", true, 1}, {"any three blocks", false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flash flash(small_chip());
    ASSERT_EQ(flash.mount(), 0);
    Model model;
    ASSERT_TRUE(churn(flash, model, 8));
    const int map = flash.disk().p2ln_block;
    flash.chip().fail_next(Op::erase, c.old_map ? map : -1, -1, c.count);
    ASSERT_TRUE(churn(flash, model, 60, 100));
    EXPECT_GE(bad_marks(flash.disk()), 1);
    if (c.old_map) {
      EXPECT_EQ(flash.disk().p2lm[map].lba, 0xFFF0);
    }
    ASSERT_EQ(flash.mount(FALSE), 0);
    EXPECT_NE(flash.disk().p2ln_block, map);
    EXPECT_TRUE(maps_consistent(flash.disk()));
    EXPECT_TRUE(reads_as(flash, model));
    ASSERT_TRUE(churn(flash, model, 20, 200));
    EXPECT_TRUE(reads_as(flash, model));
    EXPECT_TRUE(no_violations(flash.chip()));
  }
}

TEST(ZadudFault, LogBlockTheDriverHoldsBadTakesNoMoreRecords) {
  Flash flash(small_chip());
  ASSERT_EQ(flash.mount(), 0);
  Model model;
  ASSERT_TRUE(churn(flash, model, 3));
  const int log = flash.disk().op_block;
  ASSERT_GT(flash.disk().op_offset, 0);
  flash.chip().grow_bad(log);
  ASSERT_EQ(flash.mount(FALSE), 0);
  EXPECT_TRUE(reads_as(flash, model));
  ASSERT_TRUE(churn(flash, model, 30, 100));
  EXPECT_NE(flash.disk().op_block, log);
  ASSERT_EQ(flash.mount(FALSE), 0);
  EXPECT_TRUE(maps_consistent(flash.disk()));
  EXPECT_TRUE(reads_as(flash, model));
  EXPECT_TRUE(no_violations(flash.chip()));
}

// The log record at the first page of the log block that holds a map switch.
Bytes switch_record(Chip& chip, const ndisk_t& d) {
  for (int page = 0; page < d.nPagePerBlock; ++page) {
    const std::uint8_t* data = chip.page_data(d.op_block, page);
    if (data && std::string(reinterpret_cast<const char*>(data)) == "P2LN") return Bytes(data, data + 32);
  }
  return {};
}

TEST(ZadudFault, SwitchLeftUndoneOnOneChipIsRedoneOnThatChipOnly) {
  // Chip A: six linked blocks; its switch fails after the record.
  Flash a(small_chip());
  ASSERT_EQ(a.mount(), 0);
  Model model;
  for (UINT32 lba = 1; lba <= 5; ++lba) {
    ASSERT_EQ(a.write(lba * 8, pattern(lba * 8, 1, 1)), 0);
    model.write(lba * 8, pattern(lba * 8, 1, 1));
  }
  a.chip().fail_next(Op::program, a.disk().p2ln_block + 1, 0, 1000);
  EXPECT_NE(a.write(48, pattern(48, 1, 1)), 0);
  a.chip().clear_failures();

  // Chip B, formatted alike: a move, then its own switch fails, naming for
  // its new log a block where chip A holds data.
  Flash b(small_chip());
  ASSERT_EQ(b.mount(), 0);
  for (int version = 1; version <= 3; ++version) ASSERT_EQ(b.write(8, pattern(8, 1, version)), 0);
  b.chip().fail_next(Op::program, b.disk().p2ln_block + 1, 0, 1000);
  EXPECT_NE(b.write(16, pattern(16, 1, 1)), 0);
  b.chip().clear_failures();
  const Bytes b_switch = switch_record(b.chip(), b.disk());
  ASSERT_EQ(b_switch.size(), 32u);
  const int b_new_log = b_switch[14] | b_switch[15] << 8;
  ASSERT_LT(a.disk().p2lm[b_new_log].lba, 12);

  // Back on chip A, the next write needs its switch done: A's own.
  a.attach();
  ASSERT_EQ(a.write(56, pattern(56, 1, 1)), 0);
  model.write(56, pattern(56, 1, 1));
  EXPECT_TRUE(reads_as(a, model));
  ASSERT_EQ(a.mount(FALSE), 0);
  EXPECT_TRUE(maps_consistent(a.disk()));
  EXPECT_TRUE(reads_as(a, model));
  EXPECT_TRUE(no_violations(a.chip()));
}

TEST(ZadudFault, PreparingASecondChipLeavesTheFirstChipsUndoneSwitchToIt) {
  Flash a(small_chip());
  ASSERT_EQ(a.mount(), 0);
  for (int version = 1; version <= 3; ++version) ASSERT_EQ(a.write(8, pattern(8, 1, version)), 0);
  // The fourth move fills the log to its last page with the switch record;
  // the switch then fails, and so does the write.
  a.chip().fail_next(Op::program, a.disk().p2ln_block + 1, 0, 1000);
  EXPECT_NE(a.write(8, pattern(8, 1, 4)), 0);
  EXPECT_EQ(a.disk().op_offset, 8);
  a.chip().clear_failures();

  Flash b(small_chip());
  ASSERT_EQ(b.mount(), 0);
  a.attach();
  Model model;
  for (int version = 5; version <= 9; ++version) {
    ASSERT_EQ(a.write(8, pattern(8, 1, version)), 0) << version;
    model.write(8, pattern(8, 1, version));
  }
  ASSERT_EQ(a.mount(FALSE), 0);
  EXPECT_TRUE(reads_as(a, model));
  EXPECT_TRUE(maps_consistent(a.disk()));
  EXPECT_TRUE(no_violations(a.chip()));
}

}  // namespace
}  // namespace zadud_test
