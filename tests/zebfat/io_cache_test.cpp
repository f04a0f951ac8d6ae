// The write-back I/O cache and the sector-buffer pool, judged by the driver
// call log of a test disk.
#include <vector>

#include "fat_test_util.h"
#include "sim/clock.h"

using sim::storage::Call;
using sim::storage::Op;
using sim::storage::TestDisk;

namespace {

// Sends sector reads and writes through the I/O cache and compares the exact list of driver calls
// that results, so the order and length of each call matter as much as the data. The cache works
// in blocks of 16 sectors aligned to multiples of 16, and a block keeps one unbroken dirty range.
// SetUp connects a blank disk and then clears the log, so a test sees only the calls it causes.
// Dirty data reaches the disk on a flush, when a block is reused, or before a read that has to
// fill its block.
class IoCacheTest : public zt::FatTest {
 protected:
  void SetUp() override {
    FatTest::SetUp();
    disk_ = TestDisk::ram(4096);
    ASSERT_EQ(connect(*disk_), 0);  // blank: listed without a volume, driver registered
    disk_->clear_calls();
  }
  void TearDown() override {
    // The disk is taken out while disk_ still exists and before the base fixture shuts down.
    fsUnmountPhysicalDisk(disk_->pdisk());
    FatTest::TearDown();
  }
  static std::vector<UINT8> sectors(INT n, UINT8 fill) { return std::vector<UINT8>((size_t)n * 512, fill); }
  INT write(UINT32 sector, INT n, UINT8 fill) {
    auto data = sectors(n, fill);
    // The buffer is gone on return, so what a later flush writes must come from the cache's own
    // copy.
    return fsIOWrite(disk_->pdisk(), sector, n, data.data());
  }
  std::unique_ptr<TestDisk> disk_;
};

TEST_F(IoCacheTest, ReadOfADirtyBlockWritesItBackThenReadsTheBlockWhole) {
  ASSERT_EQ(write(17, 1, 0xAB), 0);
  EXPECT_TRUE(disk_->calls().empty()) << "the write stays in the cache";
  auto back = sectors(4, 0);
  // Only sector 17 of block 16 to 31 is held, so the block must be read. The dirty sector goes out
  // first, or the read would bring back old data over it.
  ASSERT_EQ(fsIORead(disk_->pdisk(), 16, 4, back.data()), 0);
  EXPECT_EQ(back[512], 0xAB);
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(disk_->calls(), (std::vector<Call>{{Op::Write, 17, 1}, {Op::Read, 16, 16}}));
}

// A block read whole holds every sector's newest data, a piece written
// apart from its dirty range (straight to the driver) too: reading it after
// writes needs neither a write-back nor another read, and the flush writes
// only the dirty range.
TEST_F(IoCacheTest, ABlockReadWholeServesReadsAfterWritesIntoIt) {
  auto back = sectors(16, 0);
  ASSERT_EQ(fsIORead(disk_->pdisk(), 16, 16, back.data()), 0);
  ASSERT_EQ(write(17, 1, 0xAB), 0);
  ASSERT_EQ(write(25, 1, 0xCD), 0);
  ASSERT_EQ(fsIORead(disk_->pdisk(), 16, 16, back.data()), 0);
  EXPECT_EQ(back[1 * 512], 0xAB);
  EXPECT_EQ(back[9 * 512], 0xCD);
  ASSERT_EQ(fsFlushIOCache(), 0);
  // Sector 25 comes before 17 although it was written later: it does not touch the dirty range and
  // went out at once, while 17 waited for the flush.
  EXPECT_EQ(disk_->calls(), (std::vector<Call>{{Op::Read, 16, 16}, {Op::Write, 25, 1}, {Op::Write, 17, 1}}));
}

TEST_F(IoCacheTest, AdjacentDirtyBlocksFlushAsOneWrite) {
  ASSERT_EQ(write(0, 16, 1), 0);
  ASSERT_EQ(write(16, 16, 2), 0);
  ASSERT_EQ(fsFlushIOCache(), 0);
  EXPECT_EQ(disk_->calls(), (std::vector<Call>{{Op::Write, 0, 32}}));
  // Blocks in descriptors that are not adjacent: two writes.
  disk_->clear_calls();
  ASSERT_EQ(write(16, 16, 2), 0);
  // The same two blocks in the other order: 0 does not follow 16, so the flush cannot join them.
  ASSERT_EQ(write(0, 16, 1), 0);
  ASSERT_EQ(fsFlushIOCache(), 0);
  EXPECT_EQ(disk_->calls(), (std::vector<Call>{{Op::Write, 16, 16}, {Op::Write, 0, 16}}));
  std::vector<UINT8> back(512);
  disk_->load(31, 1, back.data());
  EXPECT_EQ(back[0], 2);
}

TEST_F(IoCacheTest, LongTransfersBypassTheCacheUnlessTheyTouchIt) {
  ASSERT_EQ(write(100, 64, 3), 0);
  EXPECT_EQ(disk_->calls(), (std::vector<Call>{{Op::Write, 100, 64}}));
  disk_->clear_calls();
  ASSERT_EQ(write(200, 63, 4), 0);
  EXPECT_TRUE(disk_->calls().empty()) << "63 sectors go through the cache";
  // Sectors 240 to 303 overlap 240 to 262, which are still dirty. Written directly, they would
  // later be overwritten by the older cached data.
  ASSERT_EQ(write(240, 64, 5), 0);
  EXPECT_TRUE(disk_->calls().empty()) << "64 sectors touching a cached block go through it too";
  auto back = sectors(64, 0);
  disk_->clear_calls();
  // The direct read keeps its own bounds: it starts at 1000, not at the block start 992.
  ASSERT_EQ(fsIORead(disk_->pdisk(), 1000, 64, back.data()), 0);
  EXPECT_EQ(disk_->calls(), (std::vector<Call>{{Op::Read, 1000, 64}}));
}

TEST_F(IoCacheTest, APieceApartFromTheDirtyRangeGoesStraightToTheDriver) {
  ASSERT_EQ(write(3, 1, 7), 0);
  // One range from 3 to 10 would also cover sectors 4 to 9, which the cache was never given.
  ASSERT_EQ(write(10, 1, 8), 0);
  EXPECT_EQ(disk_->calls(), (std::vector<Call>{{Op::Write, 10, 1}}));
  ASSERT_EQ(fsFlushIOCache(), 0);
  EXPECT_EQ(disk_->writes().back(), (Call{Op::Write, 3, 1}));
  // Touching pieces join the dirty range.
  disk_->clear_calls();
  ASSERT_EQ(write(3, 1, 7), 0);
  // Sectors 4 and 5 follow on 3, so the range becomes 3 to 5 and leaves as one write of three.
  ASSERT_EQ(write(4, 2, 7), 0);
  ASSERT_EQ(fsFlushIOCache(), 0);
  EXPECT_EQ(disk_->calls(), (std::vector<Call>{{Op::Write, 3, 3}}));
}

TEST_F(IoCacheTest, WritesBeyondTheDiskAndToProtectedDisksAreRefused) {
  // Only the first of the two sectors exists. The whole write is refused, and the flush shows that
  // no part of it was kept.
  EXPECT_EQ(write(4095, 2, 1), -1);
  EXPECT_EQ(fsFlushIOCache(), 0);
  EXPECT_TRUE(disk_->calls().empty());
  disk_->pdisk()->nDiskType |= FS_DISK_WRITE_PROTECT;
  EXPECT_EQ(write(0, 1, 1), FAT_ERR_WRITE_PROTECTED);
  disk_->pdisk()->nDiskType &= ~FS_DISK_WRITE_PROTECT;
  // The copied disk and driver have the same contents at another address; a driver is known by its
  // address, so this one is refused.
  PDISK_T stranger = *disk_->pdisk();
  STORAGE_DRIVER_T other = *stranger.ptDriver;
  stranger.ptDriver = &other;
  UINT8 buf[512];
  EXPECT_EQ(fsIORead(&stranger, 0, 1, buf), FAT_ERR_DISK_IO) << "unregistered driver";
  // The connected disk works up to here, so the failure after the restart comes from the restart
  // alone.
  ASSERT_EQ(fsIORead(disk_->pdisk(), 0, 1, buf), 0);
  fsCloseFileSystem();
  ASSERT_EQ(fsInitFileSystem(), 0);
  EXPECT_EQ(fsIORead(disk_->pdisk(), 0, 1, buf), FAT_ERR_DISK_IO) << "a new start empties the registry";
}

TEST_F(IoCacheTest, TheSeventeenthBlockReusesTheOldest) {
  for (UINT32 i = 0; i < 16; ++i) {
    // Time moves before each write, so the sixteen blocks have distinct ages.
    sim::clock::advance(10000);
    ASSERT_EQ(write(i * 16 + 1, 1, (UINT8)i), 0);
  }
  // Block 5 becomes the most recent; block 0 stays the oldest.
  sim::clock::advance(10000);
  auto back = sectors(1, 0);
  // Sector 82 extends the dirty sector 81 of block 5, so nothing reaches the driver.
  ASSERT_EQ(write(5 * 16 + 2, 1, 5), 0);
  ASSERT_TRUE(disk_->calls().empty());
  ASSERT_EQ(write(16 * 16, 1, 99), 0);
  // Reusing block 0 writes just its dirty sector 1, not all sixteen.
  EXPECT_EQ(disk_->calls(), (std::vector<Call>{{Op::Write, 1, 1}}));
}

// Within one tick the blocks still have an order of use: the oldest goes
// first, so blocks written one after the other leave in runs of eight.
TEST_F(IoCacheTest, BlocksLeaveOldestFirstWithinOneTick) {
  for (UINT32 b = 0; b < 32; ++b) ASSERT_EQ(write(b * 16, 16, (UINT8)b), 0);
  ASSERT_EQ(fsFlushIOCache(), 0);
  // Sixteen blocks fit, so half of the 32 must leave during the loop and the rest on the flush. A
  // run of eight blocks is 128 sectors.
  EXPECT_EQ(disk_->calls(), (std::vector<Call>{{Op::Write, 0, 128}, {Op::Write, 128, 128}, {Op::Write, 256, 128},
                                               {Op::Write, 384, 128}}));
  std::vector<UINT8> back(512);
  disk_->load(31 * 16 + 15, 1, back.data());
  EXPECT_EQ(back[0], 31);
}

TEST_F(IoCacheTest, TheLastBlockIsReadOnlyUpToTheDiskEnd) {
  auto small = TestDisk::ram(100);
  ASSERT_EQ(connect(*small), 0);
  small->clear_calls();
  auto back = sectors(1, 0xFF);
  ASSERT_EQ(fsIORead(small->pdisk(), 97, 1, back.data()), 0);
  // The block would span 96 to 111, but the disk ends at 99, so four sectors are read.
  EXPECT_EQ(small->calls(), (std::vector<Call>{{Op::Read, 96, 4}}));
  fsUnmountPhysicalDisk(small->pdisk());
}

TEST_F(IoCacheTest, AFailedWriteBackKeepsTheDataForTheNextFlush) {
  ASSERT_EQ(write(40, 2, 6), 0);
  // The failure hits the first flush only. The second succeeds because the range stayed dirty; had
  // it been marked as written, sector 41 would not hold the data.
  disk_->fail_call(1);
  EXPECT_LT(fsFlushIOCache(), 0);
  EXPECT_EQ(fsFlushIOCache(), 0);
  std::vector<UINT8> back(512);
  disk_->load(41, 1, back.data());
  EXPECT_EQ(back[0], 6);
}

TEST_F(IoCacheTest, SectorPoolHandsOutEightBuffersAndRefusesForeignAddresses) {
  std::vector<UINT8*> taken;
  for (int i = 0; i < 8; ++i) taken.push_back(fsAllocateSector());
  for (UINT8* p : taken) ASSERT_NE(p, nullptr);
  EXPECT_EQ(fsAllocateSector(), nullptr) << "exhausted: a failure, never a wait";
  UINT8 foreign[512];
  EXPECT_EQ(fsFreeSector(foreign), -1);
  EXPECT_EQ(fsFreeSector(taken[3]), 0);
  // With the other seven still out, the buffer just freed is the only one left to hand out.
  EXPECT_EQ(fsAllocateSector(), taken[3]);
  // All eight go back, so the pool is not left empty.
  for (UINT8* p : taken) fsFreeSector(p);
}

}  // namespace
