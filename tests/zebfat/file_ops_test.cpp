// File operations: open and create, read and write through the buffer,
// size changes, seek, close.
#include <string>

#include "fat_test_util.h"

using zt::Wide;

namespace {

class FileOpsTest : public zt::VolumeTest {};

TEST_F(FileOpsTest, FirstByteAllocatesAtOnceAndWholeClustersAddNothingAhead) {
  INT h = open("C:\\one.bin", FS_OPEN_CREATE);
  INT n;
  ASSERT_EQ(fsWriteFile(h, (UINT8*)"x", 1, &n), 0);
  UINT32 first = fsHandleToDescriptor(h)->tFatFcb.uFirstClusNo;
  EXPECT_NE(first, 0u);
  // The entry on the disk already names the cluster.
  ASSERT_EQ(fsFlushIOCache(), 0);
  INT probe = open("C:\\one.bin", FS_OPEN_READ);
  EXPECT_EQ(fsHandleToDescriptor(probe)->tFatFcb.uFirstClusNo, first);
  fsCloseFile(probe);
  ASSERT_EQ(fsCloseFile(h), 0);
  EXPECT_EQ(zt::read_all("C:\\one.bin"), "x");
  ASSERT_EQ(zt::write_all("C:\\exact.bin", std::string(1024, 'e')), 0);
  EXPECT_EQ(chain_of("C:\\exact.bin").size(), 1u);
  ASSERT_EQ(zt::write_all("C:\\exact.bin", "f", FS_OPEN_APPEND), 0);
  EXPECT_EQ(chain_of("C:\\exact.bin").size(), 2u);
  EXPECT_EQ(zt::read_all("C:\\exact.bin"), std::string(1024, 'e') + "f");
}

TEST_F(FileOpsTest, AppendPositionsAtTheEnd) {
  ASSERT_EQ(zt::write_all("C:\\ten.txt", "0123456789"), 0);
  INT h = open("C:\\ten.txt", FS_OPEN_APPEND);
  UINT32 pos;
  fsGetFilePosition(h, &pos);
  EXPECT_EQ(pos, 10u);
  UINT8 buf[4];
  INT n;
  EXPECT_EQ(fsReadFile(h, buf, 4, &n), FAT_ERR_EOF);
  fsCloseFile(h);
}

TEST_F(FileOpsTest, CreateOnAnExistingFileFreesItsChain) {
  ASSERT_EQ(zt::write_all("C:\\old.bin", std::string(5000, 'o')), 0);
  UINT32 free_before = ld_->tFatInfo.uTotalFreeClus;
  INT h = open("C:\\old.bin", FS_OPEN_CREATE);
  ASSERT_GT(h, 0);
  EXPECT_EQ(fsGetFileSize(h), 0);
  fsCloseFile(h);
  EXPECT_EQ(ld_->tFatInfo.uTotalFreeClus, free_before + 5);
  EXPECT_EQ(zt::read_all("C:\\old.bin"), "");
}

TEST_F(FileOpsTest, CreateNeverFreesADirectory) {
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\keep"), nullptr), 0);
  ASSERT_EQ(zt::write_all("C:\\keep\\inside.txt", "in"), 0);
  auto chain = chain_of("C:\\keep");
  EXPECT_EQ(open("C:\\keep", FS_OPEN_CREATE), FAT_ERR_IS_DIRECTORY);
  INT h = open("C:\\keep", FS_OPEN_CREATE | FS_OPEN_DIRECTORY);
  ASSERT_GT(h, 0) << "an existing directory is opened, not re-created";
  fsCloseFile(h);
  EXPECT_EQ(chain_of("C:\\keep"), chain);
  EXPECT_EQ(zt::read_all("C:\\keep\\inside.txt"), "in");
}

TEST_F(FileOpsTest, ShrinkingFreesTheTailAndForgetsItsBuffer) {
  INT h = open("C:\\shrink.bin", FS_OPEN_CREATE | FS_OPEN_READ);
  INT n;
  std::string data(3000, 'a');
  ASSERT_EQ(fsWriteFile(h, (UINT8*)data.data(), 3000, &n), 0);  // 3 clusters, the last one buffered
  UINT32 free_before = ld_->tFatInfo.uTotalFreeClus;
  ASSERT_EQ(fsFileSeek(h, 0, 0), 0);
  ASSERT_EQ(fsSetFileSize(h, nullptr, nullptr, 1), 0);
  EXPECT_EQ(ld_->tFatInfo.uTotalFreeClus, free_before + 2);
  // Another file takes the freed clusters; closing the first must not write
  // its old buffer into them.
  ASSERT_EQ(zt::write_all("C:\\other.bin", std::string(2048, 'b')), 0);
  ASSERT_EQ(fsFileSeek(h, 0, 2), 1);
  ASSERT_EQ(fsWriteFile(h, (UINT8*)"z", 1, &n), 0);
  ASSERT_EQ(fsCloseFile(h), 0);
  EXPECT_EQ(zt::read_all("C:\\shrink.bin"), "az");
  EXPECT_EQ(zt::read_all("C:\\other.bin"), std::string(2048, 'b'));
  EXPECT_EQ(chain_of("C:\\shrink.bin").size(), 1u);
}

TEST_F(FileOpsTest, SizesPastFourGiBAreRefused) {
  INT h = open("C:\\huge.bin", FS_OPEN_CREATE | FS_OPEN_READ);
  EXPECT_EQ(fsSetFileSize(h, nullptr, nullptr, 0x100000000ll), FAT_ERR_DISK_FULL);
  EXPECT_LT(fsFileSeek(h, 0x100000000ll, 0), 0);
  EXPECT_EQ(fsGetFileSize(h), 0);
  fsCloseFile(h);
}

TEST_F(FileOpsTest, ClusterRunCacheSeeksAgreeWithTheChain) {
  // A fragmented file: two files written in turns.
  INT a = open("C:\\a.bin", FS_OPEN_CREATE);
  INT b = open("C:\\b.bin", FS_OPEN_CREATE);
  INT n;
  for (int i = 0; i < 6; ++i) {
    std::string piece(1024, (char)('0' + i));
    ASSERT_EQ(fsWriteFile(a, (UINT8*)piece.data(), 1024, &n), 0);
    ASSERT_EQ(fsWriteFile(b, (UINT8*)piece.data(), 1024, &n), 0);
  }
  fsCloseFile(a);
  fsCloseFile(b);
  INT h = open("C:\\a.bin", FS_OPEN_READ | FS_OPEN_CLUSTER_CACHE);
  for (INT64 pos : {5000ll, 100ll, 3071ll, 1024ll, 6143ll}) {
    ASSERT_EQ(fsFileSeek(h, pos, 0), pos);
    UINT8 c;
    ASSERT_EQ(fsReadFile(h, &c, 1, &n), 0);
    EXPECT_EQ(c, '0' + pos / 1024) << pos;
  }
  fsCloseFile(h);
}

TEST_F(FileOpsTest, DirectoryReadStopsAtTheEndOfItsChain) {
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\d"), nullptr), 0);
  INT h = open("C:\\d", FS_OPEN_DIRECTORY);
  EXPECT_EQ(fsGetFileSize(h), 1024);
  std::string buf(1024, 0);
  INT n;
  EXPECT_EQ(fsReadFile(h, (UINT8*)buf.data(), 1024, &n), 0);
  EXPECT_EQ(n, 1024);
  EXPECT_EQ(buf.substr(0, 2), ". ");
  EXPECT_EQ(buf.substr(32, 2), "..");
  fsCloseFile(h);
}

}  // namespace
