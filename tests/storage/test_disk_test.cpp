// The test storage drivers: contents, call log, failure switches, and the
// sparse file disk beyond 4 GiB.
#include "storage/test_disk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using sim::storage::Call;
using sim::storage::Op;
using sim::storage::TestDisk;

namespace {

// Each byte is seven more than the one before and wraps at 256, so seed 1 gives 1, 8, 15 and so
// on.
std::vector<UINT8> pattern(INT sectors, UINT8 seed) {
  std::vector<UINT8> v((size_t)sectors * 512);
  for (size_t i = 0; i < v.size(); ++i) v[i] = (UINT8)(seed + i * 7);
  return v;
}

// The process id keeps test processes that run at the same time from sharing a file.
std::string temp_file(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("k5t40-") + std::to_string(getpid()) + name)).string();
}

TEST(TestDisk, ReadsBackWritesAndLogsEveryCall) {
  enum Kind { kRam, kSparse, kFile };
  // All three kinds of disk have to pass the same checks; only the file kind uses the path.
  for (Kind kind : {kRam, kSparse, kFile}) {
    std::string path = temp_file("-log.img");
    // Removes what an interrupted run may have left, since old contents would break the check for
    // zeros.
    std::filesystem::remove(path);
    auto disk = kind == kFile ? TestDisk::file(path, 64) : kind == kSparse ? TestDisk::sparse(64) : TestDisk::ram(64);
    PDISK_T* pd = disk->pdisk();
    STORAGE_DRIVER_T* drv = pd->ptDriver;
    auto data = pattern(3, 1);
    std::vector<UINT8> back(data.size());
    EXPECT_EQ(drv->write(pd, 10, 3, data.data(), FALSE), 0);
    EXPECT_EQ(drv->read(pd, 10, 3, back.data()), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(disk->calls(), (std::vector<Call>{{Op::Write, 10, 3}, {Op::Read, 10, 3}}));
    // Sector 63 is the last of 64, so a read of two sectors runs one past the end.
    EXPECT_LT(drv->read(pd, 63, 2, back.data()), 0) << "beyond the last sector";
    // Sector 12 was written and 13 was not, so the zeros are expected in the second half of the
    // buffer.
    EXPECT_EQ(drv->read(pd, 12, 2, back.data()), 0);
    EXPECT_EQ(std::vector<UINT8>(back.begin() + 512, back.begin() + 1024), std::vector<UINT8>(512, 0))
        << "a sector never written reads as zeros";
    EXPECT_EQ(pd->uTotalSectorN, 64u);
    // The disk is released before its file is deleted.
    disk.reset();
    std::filesystem::remove(path);
  }
}

TEST(TestDisk, FailsByCallNumberAndBySector) {
  auto disk = TestDisk::ram(32);
  PDISK_T* pd = disk->pdisk();
  UINT8 buf[1024] = {};
  // Counts from here: the first read works, the second fails, and the third works again, so the
  // fault strikes once.
  disk->fail_call(2);
  EXPECT_EQ(pd->ptDriver->read(pd, 0, 1, buf), 0);
  EXPECT_LT(pd->ptDriver->read(pd, 0, 1, buf), 0);
  EXPECT_EQ(pd->ptDriver->read(pd, 0, 1, buf), 0);
  disk->fail_sector(Op::Write, 5);
  // Sectors 4 and 5 are written, so touching the bad sector anywhere in the range fails the call.
  EXPECT_LT(pd->ptDriver->write(pd, 4, 2, buf, FALSE), 0);
  EXPECT_EQ(pd->ptDriver->write(pd, 6, 2, buf, FALSE), 0);
  EXPECT_EQ(pd->ptDriver->read(pd, 5, 1, buf), 0) << "reads of the sector still work";
  disk->clear_faults();
  EXPECT_EQ(pd->ptDriver->write(pd, 5, 1, buf, FALSE), 0);
}

TEST(TestDisk, SparseFileHoldsSectorsBeyondFourGiB) {
  std::string path = temp_file("-big.img");
  std::filesystem::remove(path);
  // Two sectors make 1 KiB, so this is 25165824 sectors; the count fits 32 bits, but the byte
  // offsets do not.
  const UINT32 sectors = 12u * 1024 * 1024 * 2;  // 12 GiB
  {
    // The inner block ends the first disk's life before the file is opened again.
    auto disk = TestDisk::file(path, sectors);
    PDISK_T* pd = disk->pdisk();
    auto data = pattern(2, 9);
    ASSERT_EQ(pd->ptDriver->write(pd, sectors - 2, 2, data.data(), FALSE), 0);
  }
  auto again = TestDisk::open_file(path);
  // No size is passed when reopening, so the count has to be recovered from the file.
  EXPECT_EQ(again->sectors(), sectors);
  std::vector<UINT8> back(1024);
  again->load(sectors - 2, 2, back.data());
  EXPECT_EQ(back, pattern(2, 9));
  again.reset();
  std::filesystem::remove(path);
}

}  // namespace
