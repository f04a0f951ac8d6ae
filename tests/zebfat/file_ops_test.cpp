// File operations: open and create, read and write through the buffer,
// size changes, seek, close.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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

// A chain that loops back is broken: opening, listing or searching it ends
// at once with the error, and the file can still be deleted.
TEST_F(FileOpsTest, ChainsThatLoopAreBroken) {
  ASSERT_EQ(zt::write_all("C:\\loop.bin", std::string(5000, 'l')), 0);
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\dir"), nullptr), 0);
  // Fifteen names fill the directory's cluster: no end mark stops a search.
  for (int i = 0; i < 15; ++i) ASSERT_EQ(zt::write_all("C:\\dir\\f" + std::to_string(i), ""), 0);
  std::vector<UINT32> file = chain_of("C:\\loop.bin"), dir = chain_of("C:\\dir");
  ASSERT_EQ(file.size(), 5u);
  ASSERT_EQ(dir.size(), 1u);
  UINT32 free_kb, total_kb, block;
  ASSERT_EQ(fsDiskFreeSpace('C', &block, &free_kb, &total_kb), 0);
  ASSERT_EQ(fs_write_fat_table(ld_, file[4], file[1]), 0);
  ASSERT_EQ(fs_write_fat_table(ld_, dir[0], dir[0]), 0);
  ASSERT_EQ(fs_fat_flush_sector_cache(ld_), 0);
  EXPECT_EQ(open("C:\\loop.bin", FS_OPEN_READ), FAT_ERR_BROKEN_CHAIN);
  FILE_FIND_T find{};
  EXPECT_EQ(fsFindFirst(Wide("C:\\dir"), nullptr, &find), FAT_ERR_BROKEN_CHAIN);
  INT files = 0, dirs = 0;
  UINT64 bytes = 0;
  EXPECT_EQ(fsGetDirectoryInfo(Wide("C:\\dir"), nullptr, &files, &dirs, &bytes, TRUE), FAT_ERR_BROKEN_CHAIN);
  EXPECT_EQ(open("C:\\dir\\missing.txt", FS_OPEN_READ), FAT_ERR_BROKEN_CHAIN);
  EXPECT_EQ(fsDeleteFile(Wide("C:\\loop.bin"), nullptr), 0);
  UINT32 free_after;
  ASSERT_EQ(fsDiskFreeSpace('C', &block, &free_after, &total_kb), 0);
  EXPECT_EQ(free_after, free_kb + 5) << "each cluster of the loop freed once";
}

// A size beyond the chain (as another system may leave it): changing the
// size stops where the chain ends and touches no sector outside the FAT.
TEST_F(FileOpsTest, AChainShorterThanItsSizeIsBrokenForSizeChanges) {
  ASSERT_EQ(zt::write_all("C:\\short.bin", std::string(3000, 's')), 0);
  INT h = open("C:\\short.bin", FS_OPEN_WRITE);
  fsHandleToDescriptor(h)->tFatFcb.n64FileSize = 10 * 1024;
  fsHandleToDescriptor(h)->uFlag |= FS_FILE_CHANGED;
  ASSERT_EQ(fsCloseFile(h), 0);
  EXPECT_EQ(fsSetFileSize(-1, Wide("C:\\short.bin"), nullptr, 5 * 1024), FAT_ERR_BROKEN_CHAIN);
  EXPECT_EQ(fs_fat_flush_sector_cache(ld_), 0) << "no FAT sector left dirty outside the FAT";
  UINT32 entry = 0;
  EXPECT_EQ(fs_read_fat_table(ld_, ld_->tFatInfo.uLastClusNo + 1, &entry), FAT_ERR_BROKEN_CHAIN);
  EXPECT_EQ(fs_write_fat_table(ld_, 0xFFFF, 0), FAT_ERR_BROKEN_CHAIN);
  h = open("C:\\short.bin", FS_OPEN_READ);
  std::string back(3000, 0);
  INT got = 0;
  EXPECT_EQ(fsReadFile(h, (UINT8*)back.data(), 3000, &got), 0);
  EXPECT_EQ(back, std::string(3000, 's'));
  fsCloseFile(h);
}

// The root directory's chain of a FAT32 volume loops: the volume answers
// with the error instead of walking every cluster it has.
TEST_F(FileOpsTest, ALoopingFat32RootIsBroken) {
  zt::Bpb b;
  b.clusters = 70000;
  b.fat32_layout = true;
  auto disk = sim::storage::TestDisk::ram(b.total());
  zt::write_volume(*disk, 0, b);
  ASSERT_EQ(connect(*disk), 0);
  LDISK_T* d = drive('D');
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(zt::write_all("D:\\a.txt", "a"), 0);
  ASSERT_EQ(fs_write_fat_table(d, 2, 2), 0);
  ASSERT_EQ(fs_fat_flush_sector_cache(d), 0);
  FILE_FIND_T find{};
  find.eFileSorting = NAME_INCREASING;
  EXPECT_EQ(fsFindFirst(Wide("D:\\"), nullptr, &find), FAT_ERR_BROKEN_CHAIN);
  INT files = 0, dirs = 0;
  UINT64 bytes = 0;
  EXPECT_EQ(fsGetDirectoryInfo(Wide("D:\\"), nullptr, &files, &dirs, &bytes, TRUE), FAT_ERR_BROKEN_CHAIN);
  EXPECT_EQ(open("D:\\b.txt", FS_OPEN_CREATE), FAT_ERR_BROKEN_CHAIN);
  ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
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

// ---- Whole sectors straight between the caller and the driver ---------------

using sim::storage::Call;
using sim::storage::Op;
using sim::storage::TestDisk;

// A volume of each FAT type with clusters of 'sec_per_clus' sectors.
struct Geometry {
  const char* name;
  UINT32 clusters;
  UINT32 sec_per_clus;
  bool fat32;
};

// A volume of 'clusters' clusters on a sparse disk, mounted as C:.
class SparseVolumeTest : public zt::FatTest {
 protected:
  void Mount(UINT32 clusters, UINT32 sec_per_clus, bool fat32) {
    zt::Bpb b;
    b.clusters = clusters;
    b.sec_per_clus = sec_per_clus;
    b.fat32_layout = fat32;
    disk_ = TestDisk::sparse(b.total() + 16);
    zt::write_volume(*disk_, 0, b);
    ASSERT_EQ(connect(*disk_), 0);
    ld_ = drive('C');
    ASSERT_NE(ld_, nullptr);
  }
  std::unique_ptr<TestDisk> disk_;
  LDISK_T* ld_ = nullptr;
};

class DirectTransferTest : public SparseVolumeTest, public testing::WithParamInterface<Geometry> {
 protected:
  void SetUp() override {
    SparseVolumeTest::SetUp();
    Mount(GetParam().clusters, GetParam().sec_per_clus, GetParam().fat32);
  }
  INT open(const char* path, UINT32 flags) { return fsOpenFile(Wide(path), nullptr, flags); }
  // First sector of the file's first cluster.
  UINT32 first_sector(INT h) { return fs_cluster_to_sector(ld_->tFatInfo, fsHandleToDescriptor(h)->tFatFcb.uFirstClusNo); }
  // The driver calls of 'op' that start in [first, first + count) (an I/O
  // cache block of the entries or the FAT before the file may reach into it).
  std::vector<Call> calls_over(Op op, UINT32 first, UINT32 count) {
    std::vector<Call> v;
    for (const Call& c : disk_->calls())
      if (c.op == op && c.sector >= first && c.sector < first + count) v.push_back(c);
    return v;
  }
  static std::string pattern(size_t n, int seed) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = (char)(i * 7 + i / 512 + seed);
    return s;
  }
};

// Writes at a plain file's end on a cluster boundary: whole clusters
// straight after the last one (in one driver call), and a part of a
// cluster. A driver call that fails keeps the position, and the next write
// puts its data where the chain says, using the clusters the failed one
// added.
TEST_P(DirectTransferTest, AppendsAtAClusterBoundarySurviveAFailedDriverCall) {
  const UINT32 bpc = ld_->tFatInfo.uBytesPerClus;
  const std::string a = pattern(bpc, 1), b = pattern(3 * bpc, 2), c = pattern(2 * bpc, 3), d = pattern(bpc / 2, 4);
  INT h = open("C:\\grow.bin", FS_OPEN_CREATE | FS_OPEN_WRITE);
  INT n;
  ASSERT_EQ(fsWriteFile(h, (UINT8*)a.data(), (INT)a.size(), &n), 0);
  UINT32 first = first_sector(h);
  disk_->clear_calls();
  ASSERT_EQ(fsWriteFile(h, (UINT8*)b.data(), (INT)b.size(), &n), 0);
  const UINT32 spc = ld_->tFatInfo.uBpbSecPerClus;
  EXPECT_EQ(disk_->calls(), (std::vector<Call>{{Op::Write, first + spc, (INT)(3 * spc)}}));
  for (const std::string* piece : {&c, &d}) {
    disk_->fail_call(1);
    EXPECT_LT(fsWriteFile(h, (UINT8*)piece->data(), (INT)piece->size(), &n), 0);
    disk_->clear_faults();
    ASSERT_EQ(fsWriteFile(h, (UINT8*)piece->data(), (INT)piece->size(), &n), 0);
  }
  ASSERT_EQ(fsCloseFile(h), 0);
  std::string back(a.size() + b.size() + c.size() + d.size() + 1, 0);
  h = open("C:\\grow.bin", FS_OPEN_READ);
  ASSERT_EQ(fsReadFile(h, (UINT8*)back.data(), (INT)back.size(), &n), 0);
  EXPECT_EQ(back.substr(0, (size_t)n), a + b + c + d);
  UINT32 clusters = 0;
  for (UINT32 cl = fsHandleToDescriptor(h)->tFatFcb.uFirstClusNo; fs_is_valid_cluster(ld_->tFatInfo, cl) && clusters < 100;
       fs_read_fat_table(ld_, cl, &cl))
    ++clusters;
  EXPECT_EQ(clusters, 7u) << "the clusters a failed write added serve the next";
  fsCloseFile(h);
}

// A write of whole sectors that follows one goes on where that one ended
// only when no other call came between: whatever came (a read, a seek, a
// size change, a write to another file, a disk made read-only, a failed
// driver call) the bytes land where the position says.
TEST_P(DirectTransferTest, AWriteGoesOnFromTheLastOnlyWhenNothingCameBetween) {
  struct Between {
    const char* what;
    std::function<void(INT h, std::string& model, size_t& pos)> run;
    INT first_try = 0;  // what the next write returns; on failure it is made again
  };
  const std::vector<Between> cases = {
      {"nothing", [](INT, std::string&, size_t&) {}},
      {"a read of 100 bytes",
       [](INT h, std::string& model, size_t& pos) {
         std::string got(100, 0);
         INT n;
         ASSERT_EQ(fsReadFile(h, (UINT8*)got.data(), 100, &n), 0);
         EXPECT_EQ(got, model.substr(pos, 100));
         pos += 100;
       }},
      {"a seek to the start",
       [](INT h, std::string&, size_t& pos) {
         pos = 0;
         ASSERT_EQ(fsFileSeek(h, 0, 0), 0);
       }},
      {"a seek to where it is", [](INT h, std::string&, size_t& pos) { ASSERT_EQ(fsFileSeek(h, (INT64)pos, 0), (INT64)pos); }},
      {"the size cut at the position",
       [](INT h, std::string& model, size_t& pos) {
         ASSERT_EQ(fsSetFileSize(h, nullptr, nullptr, (INT64)pos), 0);
         model.resize(pos);
       }},
      {"a write to another file", [](INT, std::string&, size_t&) { ASSERT_EQ(zt::write_all("C:\\other.bin", pattern(1536, 9)), 0); }},
      {"the disk made read-only",
       [this](INT, std::string&, size_t&) { disk_->pdisk()->nDiskType |= FS_DISK_WRITE_PROTECT; }, FAT_ERR_WRITE_PROTECTED},
      {"a driver call that fails", [this](INT, std::string&, size_t&) { disk_->fail_call(1); }, -1},
  };
  const UINT32 bpc = ld_->tFatInfo.uBytesPerClus;
  for (const Between& between : cases) {
    SCOPED_TRACE(between.what);
    std::string model = pattern(4 * bpc, 1);
    ASSERT_EQ(zt::write_all("C:\\on.bin", model), 0);
    INT h = open("C:\\on.bin", FS_OPEN_READ | FS_OPEN_WRITE);
    ASSERT_GT(h, 0);
    size_t pos = 0;
    INT n;
    // Two sectors from the start: the second inside the first cluster when
    // it has more than two.
    for (int seed : {2, 3}) {
      const std::string piece = pattern(512, seed);
      ASSERT_EQ(fsWriteFile(h, (UINT8*)piece.data(), 512, &n), 0);
      model.replace(pos, 512, piece);
      pos += 512;
    }
    between.run(h, model, pos);
    const std::string last = pattern(512, 4);
    INT ret = fsWriteFile(h, (UINT8*)last.data(), 512, &n);
    if (between.first_try != 0) {
      EXPECT_TRUE(between.first_try < 0 ? ret < 0 : ret == between.first_try) << ret;
      EXPECT_EQ(n, 0);
      disk_->pdisk()->nDiskType &= ~FS_DISK_WRITE_PROTECT;
      disk_->clear_faults();
      ret = fsWriteFile(h, (UINT8*)last.data(), 512, &n);
    }
    ASSERT_EQ(ret, 0);
    EXPECT_EQ(n, 512);
    if (model.size() < pos + 512) model.resize(pos + 512);
    model.replace(pos, 512, last);
    EXPECT_EQ(fsGetFileSize(h), (INT64)model.size());
    ASSERT_EQ(fsCloseFile(h), 0);
    EXPECT_TRUE(zt::read_all("C:\\on.bin") == model) << "the bytes are not where the position said";
  }
}

// A fresh volume allocates a new file's clusters one after the other: one
// write and one read move the whole file, and nothing of it is read first.
TEST_P(DirectTransferTest, AContiguousFileMovesInOneDriverCallEachWay) {
  const std::string data = pattern(64 * 1024, 1);
  INT h = open("C:\\run.bin", FS_OPEN_CREATE | FS_OPEN_WRITE);
  ASSERT_GT(h, 0);
  disk_->clear_calls();
  INT n;
  ASSERT_EQ(fsWriteFile(h, (UINT8*)data.data(), (INT)data.size(), &n), 0);
  EXPECT_EQ(n, (INT)data.size());
  UINT32 first = first_sector(h);
  EXPECT_EQ(calls_over(Op::Write, first, 128), (std::vector<Call>{{Op::Write, first, 128}}));
  EXPECT_TRUE(calls_over(Op::Read, first, 128).empty());
  ASSERT_EQ(fsCloseFile(h), 0);
  h = open("C:\\run.bin", FS_OPEN_READ);
  disk_->clear_calls();
  std::string back(data.size(), 0);
  ASSERT_EQ(fsReadFile(h, (UINT8*)back.data(), (INT)back.size(), &n), 0);
  EXPECT_EQ(calls_over(Op::Read, first, 128), (std::vector<Call>{{Op::Read, first, 128}}));
  EXPECT_EQ(back, data);
  fsCloseFile(h);
}

// Pieces of a sector and less: the whole ones never read the disk, the
// partial ones go through the file's buffer; the bytes are the same.
TEST_P(DirectTransferTest, SmallPiecesReadNothingTheyOverwrite) {
  const std::string data = pattern(20 * 1024 + 100, 2);
  INT h = open("C:\\small.bin", FS_OPEN_CREATE | FS_OPEN_WRITE);
  disk_->clear_calls();
  INT n;
  for (size_t at = 0; at < 16 * 1024; at += 512) ASSERT_EQ(fsWriteFile(h, (UINT8*)data.data() + at, 512, &n), 0);
  UINT32 first = first_sector(h);
  EXPECT_TRUE(calls_over(Op::Read, first, 32).empty()) << "whole sectors are written, never read";
  // Then odd pieces across sector and cluster ends.
  for (size_t at = 16 * 1024; at < data.size(); at += 300) {
    INT len = (INT)std::min<size_t>(300, data.size() - at);
    ASSERT_EQ(fsWriteFile(h, (UINT8*)data.data() + at, len, &n), 0);
  }
  ASSERT_EQ(fsCloseFile(h), 0);
  EXPECT_EQ(zt::read_all("C:\\small.bin"), data);
  // Reading back in odd pieces gives the same bytes.
  h = open("C:\\small.bin", FS_OPEN_READ);
  std::string back;
  std::vector<UINT8> buf(1500);
  while (fsReadFile(h, buf.data(), 1500, &n) == 0 && n > 0) back.append((char*)buf.data(), n);
  fsCloseFile(h);
  EXPECT_EQ(back, data);
}

// Sectors of a file that also lie in the I/O cache or in the file's own
// buffer stay coherent with what goes straight to the driver.
TEST_P(DirectTransferTest, CachedCopiesFollowDirectTransfers) {
  ASSERT_EQ(zt::write_all("C:\\c.bin", pattern(8192, 3)), 0);
  INT h = open("C:\\c.bin", FS_OPEN_READ | FS_OPEN_WRITE);
  UINT32 first = first_sector(h);
  PDISK_T* pd = disk_->pdisk();
  std::vector<UINT8> sector(512);
  // A cached copy of sector 1 takes what a direct write puts there.
  ASSERT_EQ(fsIORead(pd, first + 1, 1, sector.data()), 0);
  const std::string fresh = pattern(2048, 4);
  INT n;
  ASSERT_EQ(fsWriteFile(h, (UINT8*)fresh.data(), 2048, &n), 0);
  ASSERT_EQ(fsIORead(pd, first + 1, 1, sector.data()), 0);
  EXPECT_EQ(std::string((char*)sector.data(), 512), fresh.substr(512, 512));
  // A dirty cached sector is newer than the disk: a direct read sees it.
  std::vector<UINT8> dirty(512, 0xD1);
  ASSERT_EQ(fsIOWrite(pd, first + 2, 1, dirty.data()), 0);
  std::string back(4096, 0);
  ASSERT_EQ(fsFileSeek(h, 0, 0), 0);
  ASSERT_EQ(fsReadFile(h, (UINT8*)back.data(), 4096, &n), 0);
  EXPECT_EQ(back.substr(1024, 512), std::string(512, (char)0xD1));
  EXPECT_EQ(back.substr(0, 1024), fresh.substr(0, 1024));
  // A dirty buffer over sectors a direct write then covers: the later bytes
  // win, the buffer's others stay.
  ASSERT_EQ(fsFileSeek(h, 10, 0), 10);
  ASSERT_EQ(fsWriteFile(h, (UINT8*)"0123456789", 10, &n), 0);
  ASSERT_EQ(fsFileSeek(h, 512, 0), 512);
  const std::string over = pattern(1024, 5);
  ASSERT_EQ(fsWriteFile(h, (UINT8*)over.data(), 1024, &n), 0);
  ASSERT_EQ(fsFileSeek(h, 0, 0), 0);
  ASSERT_EQ(fsReadFile(h, (UINT8*)back.data(), 2048, &n), 0);
  ASSERT_EQ(fsCloseFile(h), 0);
  std::string expect = fresh.substr(0, 2048);
  expect.replace(10, 10, "0123456789");
  expect.replace(512, 1024, over);
  EXPECT_EQ(back.substr(0, 2048), expect);
  EXPECT_EQ(zt::read_all("C:\\c.bin").substr(0, 2048), expect);
}

// A directory of 320 sectors, more than the I/O cache's 256: a walk reads
// what the cache lacks straight from the disk, each sector once, writes
// nothing, and still sees an entry that lies only in a dirty cached sector.
TEST_F(FileOpsTest, AWalkOfADirectoryLargerThanTheCacheReadsEachSectorOnceAndWritesNothing) {
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\BIG"), nullptr), 0);
  INT h = open("C:\\BIG", FS_OPEN_DIRECTORY);
  const UINT32 first = fsHandleToDescriptor(h)->tFatFcb.uFirstClusNo;
  fsCloseFile(h);
  const UINT32 clusters = 160;
  for (UINT32 c = first; c + 1 < first + clusters; ++c) ASSERT_EQ(fs_write_fat_table(ld_, c, c + 1), 0);
  ASSERT_EQ(fs_write_fat_table(ld_, first + clusters - 1, ld_->tFatInfo.uEndClusMark), 0);
  ASSERT_EQ(fs_fat_flush_sector_cache(ld_), 0);
  // Short entries E0000002.TXT on, after "." and "..".
  auto entry = [](UINT8* e, const char* name) {
    memset(e, 0, 32);
    memcpy(e, name, 11);
    e[11] = FA_ARCHIVE;
  };
  PDISK_T* pd = ld_->ptPDisk;
  const UINT32 dir_sector = fs_cluster_to_sector(ld_->tFatInfo, first), sectors = clusters * 2;
  std::vector<UINT8> sec(512);
  for (UINT32 s = 0; s < sectors; ++s) {
    ASSERT_EQ(fsIORead(pd, dir_sector + s, 1, sec.data()), 0);
    for (UINT32 i = s == 0 ? 2 : 0; i < 16; ++i) {
      char name[16];
      snprintf(name, sizeof name, "E%07uTXT", s * 16 + i);
      entry(&sec[i * 32], name);
    }
    ASSERT_EQ(fsIOWrite(pd, dir_sector + s, 1, sec.data()), 0);
  }
  ASSERT_EQ(fsFlushIOCache(), 0);
  // One entry renamed in the cache only.
  const UINT32 dirty = dir_sector + 201;
  ASSERT_EQ(fsIORead(pd, dirty, 1, sec.data()), 0);
  ASSERT_EQ(fsFlushIOCache(), 0);
  entry(&sec[5 * 32], "NEWONE  TXT");
  ASSERT_EQ(fsIOWrite(pd, dirty, 1, sec.data()), 0);

  disk_->clear_calls();
  h = open("C:\\BIG\\NEWONE.TXT", FS_OPEN_READ);
  EXPECT_GT(h, 0) << "the entry in the dirty cached sector";
  EXPECT_EQ(open("C:\\BIG\\E0003221.TXT", FS_OPEN_READ), FAT_ERR_FILE_NOT_FOUND) << "the entry it replaced";
  for (const Call& c : disk_->calls()) EXPECT_NE(c.op, Op::Write) << "the dirty sector stays in the cache";
  fsCloseFile(h);
  disk_->clear_calls();
  EXPECT_EQ(open("C:\\BIG\\NOSUCH.TXT", FS_OPEN_READ), FAT_ERR_FILE_NOT_FOUND);
  std::vector<int> reads(sectors, 0);
  for (const Call& c : disk_->calls()) {
    EXPECT_NE(c.op, Op::Write) << "a walk writes nothing, sector " << c.sector;
    for (UINT32 s = c.sector; s < c.sector + (UINT32)c.count; ++s)
      if (c.op == Op::Read && s >= dir_sector && s < dir_sector + sectors) ++reads[s - dir_sector];
  }
  EXPECT_EQ(*std::max_element(reads.begin(), reads.end()), 1);
  h = open("C:\\BIG\\E0005119.TXT", FS_OPEN_READ);
  EXPECT_GT(h, 0) << "the last entry";
  fsCloseFile(h);
}

// A sparse FAT32 volume that holds a file of 4 GiB (32 KB clusters).
class LargeFileTest : public SparseVolumeTest {
 protected:
  void SetUp() override {
    SparseVolumeTest::SetUp();
    Mount(131100, 64, true);
  }
};

// A seek to another cluster walks the chain from the first cluster as the
// FAT has it: runs of clusters in a row, one across the end of a group of
// FAT sectors, jumps back and forth between groups. At the size on a
// cluster boundary it stands on the last cluster; past a chain that ends
// early it fails, while the size itself stays a place to seek to.
TEST_P(DirectTransferTest, SeeksWalkTheChainAsTheFatHasIt) {
  const FAT_INFO_T& fi = ld_->tFatInfo;
  const UINT32 bpc = fi.uBytesPerClus, bits = fi.ucFatType;
  // The first cluster whose entry lies in the second group (groups lie at
  // multiples of 8 absolute sectors).
  UINT32 group = 3;
  while ((fi.uFatSecStart + group * bits / 8 / 512) % 8 != 0) ++group;
  INT h = open("C:\\s.bin", FS_OPEN_CREATE | FS_OPEN_WRITE);
  INT n;
  ASSERT_EQ(fsWriteFile(h, (UINT8*)"x", 1, &n), 0);
  std::vector<UINT32> chain = {fsHandleToDescriptor(h)->tFatFcb.uFirstClusNo};
  ASSERT_EQ(fsCloseFile(h), 0);
  auto run = [&](UINT32 first, UINT32 count) {
    for (UINT32 k = 0; k < count; ++k) chain.push_back(first + k);
  };
  run(100, 41);
  run(group - 6, 13);
  run(80, 3);
  run(group + 900, 2);
  run(200, 4);
  const UINT32 count = (UINT32)chain.size();
  for (UINT32 i = 0; i < count; ++i) {
    ASSERT_EQ(fs_write_fat_table(ld_, chain[i], i + 1 < count ? chain[i + 1] : fi.uEndClusMark), 0);
    std::vector<UINT8> data(bpc, (UINT8)(i + 1));
    disk_->store(fs_cluster_to_sector(fi, chain[i]), (INT)fi.uBpbSecPerClus, data.data());
  }
  // The size the chain has, written into the entry by hand.
  h = open("C:\\s.bin", FS_OPEN_READ);
  FAT_FCB_T fcb = fsHandleToDescriptor(h)->tFatFcb;
  fsCloseFile(h);
  std::vector<UINT8> sector(512);
  disk_->load(fcb.uDirEntSecNo, 1, sector.data());
  put32(&sector[fcb.nDirEntInSecOffset + 28], count * bpc);
  disk_->store(fcb.uDirEntSecNo, 1, sector.data());
  fs_ioc_forget_disk(disk_->pdisk());

  auto byte_at = [&](INT handle, INT64 at) {
    INT64 pos = fsFileSeek(handle, at, 0);
    if (pos != at) return (int)pos;
    UINT8 c = 0;
    INT got = 0;
    INT ret = fsReadFile(handle, &c, 1, &got);
    return ret < 0 ? ret : (int)c;
  };
  h = open("C:\\s.bin", FS_OPEN_READ);
  for (UINT32 k = 0; k < count; ++k) {
    UINT32 i = k * 37 % count;
    EXPECT_EQ(byte_at(h, (INT64)i * bpc + i * 101 % bpc), (int)(i + 1)) << i;
  }
  EXPECT_EQ(byte_at(h, 0), 1);
  fsCloseFile(h);
  // At the size the last cluster is current: a write there appends.
  h = open("C:\\s.bin", FS_OPEN_READ | FS_OPEN_WRITE);
  ASSERT_EQ(fsFileSeek(h, (INT64)count * bpc, 0), (INT64)count * bpc);
  ASSERT_EQ(fsWriteFile(h, (UINT8*)"end", 3, &n), 0);
  EXPECT_EQ(byte_at(h, (INT64)count * bpc), 'e');
  EXPECT_EQ(byte_at(h, bpc), 2);
  ASSERT_EQ(fsCloseFile(h), 0);
  ASSERT_EQ(fsSetFileSize(-1, Wide("C:\\s.bin"), nullptr, (INT64)count * bpc), 0);

  // A free entry in the chain ends it early.
  ASSERT_EQ(fs_write_fat_table(ld_, chain[20], 0), 0);
  h = open("C:\\s.bin", FS_OPEN_READ);
  EXPECT_EQ(byte_at(h, 20 * bpc + 5), 21);
  EXPECT_EQ(byte_at(h, 21 * bpc), FAT_ERR_SEEK_BEYOND_END);
  EXPECT_EQ(byte_at(h, (INT64)(count - 1) * bpc), FAT_ERR_SEEK_BEYOND_END);
  EXPECT_EQ(fsFileSeek(h, (INT64)count * bpc, 0), (INT64)count * bpc) << "the size stays a place";
  fsCloseFile(h);
}

// Whole sectors written inside a cluster of a file just short of 4 GiB: the
// part that fits is written, the rest refused.
TEST_F(LargeFileTest, AWriteIsCutAtFourGiB) {
  const FAT_INFO_T& fi = ld_->tFatInfo;
  const UINT32 clusters = (UINT32)(0x100000000ull / fi.uBytesPerClus);
  ASSERT_EQ(zt::write_all("C:\\edge.bin", "x"), 0);
  INT h = fsOpenFile(Wide("C:\\edge.bin"), nullptr, FS_OPEN_READ);
  FAT_FCB_T fcb = fsHandleToDescriptor(h)->tFatFcb;
  fsCloseFile(h);
  for (UINT32 k = 0; k < clusters; ++k)
    ASSERT_EQ(fs_write_fat_table(ld_, fcb.uFirstClusNo + k, k + 1 < clusters ? fcb.uFirstClusNo + k + 1 : fi.uEndClusMark), 0);
  ASSERT_EQ(fsFlushIOCache(), 0);
  std::vector<UINT8> sector(512);
  disk_->load(fcb.uDirEntSecNo, 1, sector.data());
  put32(&sector[fcb.nDirEntInSecOffset + 28], 0xFFFFFC00u);
  disk_->store(fcb.uDirEntSecNo, 1, sector.data());
  fs_ioc_forget_disk(disk_->pdisk());
  h = fsOpenFile(Wide("C:\\edge.bin"), nullptr, FS_OPEN_READ | FS_OPEN_WRITE);
  UINT8 first = 0;
  INT n = 0;
  ASSERT_EQ(fsReadFile(h, &first, 1, &n), 0);
  EXPECT_EQ(first, 'x');
  ASSERT_EQ(fsFileSeek(h, 0xFFFFFC00ll, 0), 0xFFFFFC00ll);
  std::vector<UINT8> data(1024, 'e');
  EXPECT_EQ(fsWriteFile(h, data.data(), 1024, &n), FAT_ERR_DISK_FULL);
  EXPECT_EQ(n, 1023);
  EXPECT_EQ(fsGetFileSize(h), 0xFFFFFFFFll);
  fsCloseFile(h);
}

INSTANTIATE_TEST_SUITE_P(Geometries, DirectTransferTest,
                         testing::Values(Geometry{"fat12", 4000, 2, false}, Geometry{"fat16", 20000, 4, false},
                                         Geometry{"fat32", 70000, 1, true}),
                         [](const testing::TestParamInfo<Geometry>& info) { return std::string(info.param.name); });

}  // namespace
