// Copy and move between volumes, and directory information.
#include <string>

#include "fat_test_util.h"

using sim::storage::TestDisk;
using zt::Wide;

namespace {

// Runs the FAT library's public calls against two RAM volumes at once: C:, set up by the base
// fixture, and D:, which SetUp makes so small that clusters and root entries soon run out. The
// tests write files, copy, move or grow them, then read both sides back, so a refused operation is
// also checked for what it leaves behind. The last test counts files, directories and bytes below
// a directory.
class CopyMoveTest : public zt::VolumeTest {
 protected:
  void SetUp() override {
    VolumeTest::SetUp();
    zt::Bpb small;
    small.clusters = 20;  // a nearly full second volume, D:
    small.root_entries = 16;
    small_ = TestDisk::ram(small.total() + 16);
    // The volume is written before connect, which has to find it there; C: is already taken, so
    // this one becomes D:.
    zt::write_volume(*small_, 0, small);
    ASSERT_EQ(connect(*small_), 0);
  }
  std::unique_ptr<TestDisk> small_;
};

TEST_F(CopyMoveTest, CopyKeepsContentAndTimeAndRefusesAnExistingTarget) {
  ASSERT_EQ(zt::write_all("C:\\src.bin", std::string(9000, 's')), 0);
  // An explicit time tells a kept stamp from a fresh one. FAT stores seconds in steps of two, so
  // the even 6 comes back exact.
  ASSERT_EQ(fsSetFileTime(-1, Wide("C:\\src.bin"), nullptr, 30, 2, 3, 4, 5, 6), 0);
  ASSERT_EQ(fsCopyFile(Wide("C:\\src.bin"), nullptr, Wide("C:\\dst.bin"), nullptr), 0);
  EXPECT_EQ(zt::read_all("C:\\dst.bin"), std::string(9000, 's'));
  FILE_STAT_T st{};
  ASSERT_EQ(fsGetFileStatus(-1, Wide("C:\\dst.bin"), nullptr, &st), 0);
  EXPECT_EQ(st.ucWDateYear, 30);
  EXPECT_EQ(st.ucWTimeSec, 6);
  EXPECT_EQ(fsCopyFile(Wide("C:\\src.bin"), nullptr, Wide("C:\\dst.bin"), nullptr), FAT_ERR_FILE_EXISTS);
}

TEST_F(CopyMoveTest, AMoveThatFillsTheTargetDiskKeepsTheSource) {
  ASSERT_EQ(zt::write_all("C:\\big.bin", std::string(30000, 'b')), 0);
  // 30000 bytes in 20 clusters would need 1500 bytes in each, more than D: has.
  EXPECT_EQ(fsMoveFile(Wide("C:\\big.bin"), nullptr, Wide("D:\\big.bin"), nullptr, FALSE), FAT_ERR_DISK_FULL);
  EXPECT_EQ(zt::read_all("C:\\big.bin"), std::string(30000, 'b'));
  ASSERT_EQ(zt::write_all("C:\\fits.bin", "fits"), 0);
  ASSERT_EQ(fsMoveFile(Wide("C:\\fits.bin"), nullptr, Wide("D:\\fits.bin"), nullptr, FALSE), 0);
  EXPECT_EQ(zt::read_all("D:\\fits.bin"), "fits");
  INT result;
  // The content alone cannot tell a missing file from an empty one, so the result code is checked.
  zt::read_all("C:\\fits.bin", &result);
  EXPECT_EQ(result, FAT_ERR_FILE_NOT_FOUND);
}

TEST_F(CopyMoveTest, AGrowthThatFillsTheDiskGivesItsClustersBack) {
  ASSERT_EQ(zt::write_all("D:\\grow.bin", "g"), 0);
  LDISK_T* d = drive('D');
  // Taken after grow.bin has its own cluster, so only clusters added by the failed growth could
  // change it.
  UINT32 free_before = d->tFatInfo.uTotalFreeClus;
  EXPECT_EQ(fsSetFileSize(-1, Wide("D:\\grow.bin"), nullptr, 100000), FAT_ERR_DISK_FULL);
  EXPECT_EQ(d->tFatInfo.uTotalFreeClus, free_before);
  EXPECT_EQ(zt::read_all("D:\\grow.bin"), "g");
  // An empty file must own no cluster: the count below is still compared with free_before.
  ASSERT_EQ(zt::write_all("D:\\empty.bin", ""), 0);
  EXPECT_EQ(fsSetFileSize(-1, Wide("D:\\empty.bin"), nullptr, 100000), FAT_ERR_DISK_FULL);
  EXPECT_EQ(d->tFatInfo.uTotalFreeClus, free_before);
}

TEST_F(CopyMoveTest, AFullFixedRootRefusesNewNamesAndKeepsTheOld) {
  int made = 0;
  INT ret = 0;
  while ((ret = zt::write_all("D:\\n" + std::to_string(made) + ".txt", "x")) == 0) ++made;
  EXPECT_EQ(ret, FAT_ERR_DIR_FULL);
  EXPECT_EQ(made, 8) << "16 root entries: a long-name entry and a short entry each";
  for (int i = 0; i < made; ++i) EXPECT_EQ(zt::read_all("D:\\n" + std::to_string(i) + ".txt"), "x");
  // Frees two entries, just what again.txt needs for its long and short entry.
  ASSERT_EQ(fsDeleteFile(Wide("D:\\n3.txt"), nullptr), 0);
  EXPECT_EQ(zt::write_all("D:\\again.txt", "y"), 0) << "the deleted group's room is reused";
}

TEST_F(CopyMoveTest, MoveRefusals) {
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\dir"), nullptr), 0);
  EXPECT_EQ(fsMoveFile(Wide("C:\\dir"), nullptr, Wide("D:\\dir"), nullptr, TRUE), FAT_ERR_CROSS_DISK_MOVE);
  ASSERT_EQ(zt::write_all("C:\\ro.txt", "r"), 0);
  ASSERT_EQ(fsSetFileAttribute(-1, Wide("C:\\ro.txt"), nullptr, FA_RDONLY, nullptr), 0);
  EXPECT_EQ(fsMoveFile(Wide("C:\\ro.txt"), nullptr, Wide("C:\\dir\\ro.txt"), nullptr, FALSE), FAT_ERR_READ_ONLY_FILE);
  EXPECT_EQ(fsMoveFile(Wide("C:\\"), nullptr, Wide("C:\\x"), nullptr, FALSE), FAT_ERR_NO_FILE_NAME);
}

TEST_F(CopyMoveTest, DirectoryInformationCountsFilesDirectoriesAndBytes) {
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\top"), nullptr), 0);
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\top\\sub"), nullptr), 0);
  ASSERT_EQ(zt::write_all("C:\\top\\a.mp3", std::string(100, 'a')), 0);
  ASSERT_EQ(zt::write_all("C:\\top\\b.txt", std::string(20, 'b')), 0);
  ASSERT_EQ(zt::write_all("C:\\top\\sub\\c.mp3", std::string(3, 'c')), 0);
  INT files = -1, dirs = -1;
  UINT64 total = 0;
  // FALSE stays at the top level: 100 + 20 bytes, with sub counted but not entered.
  ASSERT_EQ(fsGetDirectoryInfo(Wide("C:\\top"), nullptr, &files, &dirs, &total, FALSE), 0);
  EXPECT_EQ(files, 2);
  EXPECT_EQ(dirs, 1);
  EXPECT_EQ(total, 120u);
  ASSERT_EQ(fsGetDirectoryInfo(Wide("C:\\top"), nullptr, &files, &dirs, &total, TRUE), 0);
  EXPECT_EQ(files, 3);
  EXPECT_EQ(total, 123u);
  // A named variable, because the array keeps only a pointer into it. The upper-case pattern must
  // match lower-case names.
  Wide mp3("*.MP3");
  CHAR* patterns[8] = {mp3};
  // a.mp3 and c.mp3 give 100 + 3 bytes; sub is counted although it does not match the pattern.
  ASSERT_EQ(fsGetDirectoryInfo2(Wide("C:\\top"), nullptr, patterns, &files, &dirs, &total, TRUE), 0);
  EXPECT_EQ(files, 2);
  EXPECT_EQ(dirs, 1);
  EXPECT_EQ(total, 103u);
}

}  // namespace
