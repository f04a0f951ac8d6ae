// Entry operations: create, delete, delete tree, merge, rename and move,
// mkdir and rmdir.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fat_test_util.h"
#include "sim/clock.h"

using sim::storage::Op;
using zt::Wide;

namespace {

class EntryOpsTest : public zt::VolumeTest {
 protected:
  std::vector<UINT8> root_sector() {
    std::vector<UINT8> s(512);
    disk_->load(ld_->tFatInfo.uRootDirStartSec, 1, s.data());
    return s;
  }
  INT mkdir(const std::string& p) { return fsMakeDirectory(Wide(p), nullptr); }
};

TEST_F(EntryOpsTest, NewNamesGetALongNameEntryAndATail) {
  ASSERT_EQ(zt::write_all("C:\\a.txt", "a"), 0);
  auto s = root_sector();
  EXPECT_EQ(s[0], 0x41);
  EXPECT_EQ(s[11], 0x0F);
  EXPECT_EQ(std::string((char*)&s[32], 11), "A~1     TXT");
  EXPECT_EQ(s[13], get_sdir_chksum(&s[32]));
}

TEST_F(EntryOpsTest, NamesTheSearchCannotFindAgainAreRefused) {
  std::string longest(247, 'n'), too_long(248, 'n');
  EXPECT_EQ(zt::write_all("C:\\" + longest, "ok"), 0);
  EXPECT_EQ(zt::read_all("C:\\" + longest), "ok");
  EXPECT_EQ(zt::write_all("C:\\" + too_long, "no"), FAT_ERR_NAME_TOO_LONG);
}

TEST_F(EntryOpsTest, AnEmptyEightBitNameTakesTheTickCount) {
  sim::clock::set_ticks(1234);
  INT h = fsOpenFile(Wide("C:\\x"), (CHAR*)"", FS_OPEN_CREATE);
  ASSERT_GT(h, 0);
  EXPECT_STREQ(fsHandleToDescriptor(h)->tFatFcb.szShortName, "01234~1");
  fsCloseFile(h);
}

TEST_F(EntryOpsTest, DeleteRules) {
  ASSERT_EQ(zt::write_all("C:\\ro.txt", "r"), 0);
  ASSERT_EQ(fsSetFileAttribute(-1, Wide("C:\\ro.txt"), nullptr, FA_RDONLY, nullptr), 0);
  EXPECT_EQ(fsDeleteFile(Wide("C:\\ro.txt"), nullptr), 0);
  INT result;
  zt::read_all("C:\\ro.txt", &result);
  EXPECT_EQ(result, FAT_ERR_FILE_NOT_FOUND);
  ASSERT_EQ(zt::write_all("C:\\open.txt", "o"), 0);
  INT h = open("C:\\open.txt", FS_OPEN_READ);
  EXPECT_EQ(fsDeleteFile(Wide("C:\\OPEN~1.TXT"), nullptr), FAT_ERR_ALREADY_OPEN);
  fsCloseFile(h);
  EXPECT_EQ(fsDeleteFile(Wide("C:\\"), nullptr), FAT_ERR_NO_FILE_NAME);
  ASSERT_EQ(mkdir("C:\\d"), 0);
  EXPECT_EQ(fsDeleteFile(Wide("C:\\d"), nullptr), FAT_ERR_IS_DIRECTORY);
  ASSERT_EQ(zt::write_all("C:\\d\\f.txt", "f"), 0);
  EXPECT_EQ(fsRemoveDirectory(Wide("C:\\d"), nullptr), FAT_ERR_DIR_NOT_EMPTY);
  ASSERT_EQ(fsDeleteFile(Wide("C:\\d\\f.txt"), nullptr), 0);
  EXPECT_EQ(fsRemoveDirectory(Wide("C:\\d"), nullptr), 0) << "only a deleted entry is left";
  EXPECT_EQ(mkdir("C:\\e"), 0);
  EXPECT_EQ(mkdir("C:\\e"), FAT_ERR_MKDIR_FAILED);
  ASSERT_EQ(zt::write_all("C:\\file", "x"), 0);
  EXPECT_EQ(mkdir("C:\\file"), FAT_ERR_MKDIR_FAILED);
}

// Among many files a create writes only the sectors it changes: its
// entries (and at close its short entry again), its data, the FAT sector in
// each copy; a delete its entries and
// the FAT sectors, after one walk of the directory that stops at the entry.
TEST_F(EntryOpsTest, CreateAndDeleteAmongManyTouchOnlyWhatTheyChange) {
  ASSERT_EQ(mkdir("C:\\many"), 0);
  auto name = [](int i) {
    char b[64];
    snprintf(b, sizeof b, "C:\\many\\Long file name number %05d.txt", i);
    return std::string(b);
  };
  for (int i = 0; i < 100; ++i) ASSERT_EQ(zt::write_all(name(i), "x"), 0);
  const FAT_INFO_T& fi = ld_->tFatInfo;
  std::vector<UINT32> dir_sectors;  // in directory order
  for (UINT32 c : chain_of("C:\\many"))
    for (UINT32 k = 0; k < fi.uBpbSecPerClus; ++k) dir_sectors.push_back(fs_cluster_to_sector(fi, c) + k);
  auto fat_sector = [&](UINT32 cluster, UINT32 copy) { return fi.uFatSecStart + copy * fi.uBpbFatSize + cluster * 2 / 512; };
  auto sectors_of = [&](Op op) {
    std::multiset<UINT32> s;
    for (const sim::storage::Call& c : disk_->calls())
      if (c.op == op)
        for (INT k = 0; k < c.count; ++k) s.insert(c.sector + (UINT32)k);
    return s;
  };
  auto entry_of = [&](const std::string& path, UINT32* cluster) {
    INT h = open(path, FS_OPEN_READ);
    UINT32 sector = fsHandleToDescriptor(h)->tFatFcb.uDirEntSecNo;
    *cluster = fsHandleToDescriptor(h)->tFatFcb.uFirstClusNo;
    fsCloseFile(h);
    return sector;
  };

  disk_->clear_calls();
  ASSERT_EQ(zt::write_all(name(100), std::string(100, 'y')), 0);
  std::multiset<UINT32> written = sectors_of(Op::Write);
  UINT32 cluster = 0, entry = entry_of(name(100), &cluster);
  const UINT32 data = fs_cluster_to_sector(fi, cluster);
  // The entry's sector twice: the new group, then its cluster and size at close.
  EXPECT_EQ(written.count(entry), 2u);
  for (UINT32 s : {data, fat_sector(cluster, 0), fat_sector(cluster, 1)}) EXPECT_EQ(written.count(s), 1u) << s;
  EXPECT_LE(written.size(), 6u) << "the group may span two sectors";
  for (UINT32 s : written) {
    bool in_dir = std::find(dir_sectors.begin(), dir_sectors.end(), s) != dir_sectors.end();
    EXPECT_TRUE(in_dir || s == data || s == fat_sector(cluster, 0) || s == fat_sector(cluster, 1)) << s;
  }

  entry = entry_of(name(0), &cluster);
  disk_->clear_calls();
  ASSERT_EQ(fsDeleteFile(Wide(name(0)), nullptr), 0);
  written = sectors_of(Op::Write);
  EXPECT_EQ(written, (std::multiset<UINT32>{entry, fat_sector(cluster, 0), fat_sector(cluster, 1)}));
  // One walk: the directory up to the entry's cluster, each sector once
  // (the entry's once more, to mark it), nothing after.
  std::multiset<UINT32> read = sectors_of(Op::Read);
  auto at = std::find(dir_sectors.begin(), dir_sectors.end(), entry);
  ASSERT_NE(at, dir_sectors.end());
  size_t past = (size_t)(at - dir_sectors.begin()) / fi.uBpbSecPerClus * fi.uBpbSecPerClus + fi.uBpbSecPerClus;
  for (size_t i = 0; i < dir_sectors.size(); ++i) {
    UINT32 s = dir_sectors[i];
    EXPECT_LE(read.count(s), i >= past ? 0u : s == entry ? 2u : 1u) << "directory sector " << i;
  }
}

// A directory entry of cluster 0 (damaged) sends a path search on to the
// root, while the directory itself holds nothing: names below it are
// neither made in the root nor deleted from it.
TEST_F(EntryOpsTest, NamesBelowADirectoryEntryOfClusterZeroLeaveTheRootAlone) {
  ASSERT_EQ(mkdir("C:\\d"), 0);
  ASSERT_EQ(zt::write_all("C:\\y.txt", "y"), 0);
  INT h = open("C:\\d", FS_OPEN_READ | FS_OPEN_DIRECTORY);
  ASSERT_GT(h, 0);
  UINT32 sector = fsHandleToDescriptor(h)->tFatFcb.uDirEntSecNo;
  INT offset = fsHandleToDescriptor(h)->tFatFcb.nDirEntInSecOffset;
  fsCloseFile(h);
  ASSERT_EQ(fsUnmountPhysicalDisk(disk_->pdisk()), 0);
  std::vector<UINT8> s(512);
  disk_->load(sector, 1, s.data());
  for (int at : {20, 21, 26, 27}) s[(size_t)(offset + at)] = 0;
  disk_->store(sector, 1, s.data());
  ASSERT_EQ(connect(*disk_), 0);
  ld_ = drive('C');
  std::vector<UINT8> before = root_sector();
  EXPECT_LT(zt::write_all("C:\\d\\x.txt", "x"), 0);
  EXPECT_EQ(fsDeleteFile(Wide("C:\\d\\y.txt"), nullptr), FAT_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(root_sector(), before);
  EXPECT_EQ(zt::read_all("C:\\y.txt"), "y");
}

// A directory needs a cluster for its dot entries: on a full volume the
// mkdir fails and leaves no entry behind, never one of cluster 0.
TEST_F(EntryOpsTest, ADirectoryMadeOnAFullVolumeLeavesNoEntry) {
  INT h = open("C:\\fill.bin", FS_OPEN_CREATE | FS_OPEN_WRITE);
  const std::string block(1024, 'f');
  INT n = 0;
  while (fsWriteFile(h, (UINT8*)block.data(), (INT)block.size(), &n) == 0) {
  }
  ASSERT_EQ(fsCloseFile(h), 0);
  EXPECT_EQ(mkdir("C:\\no room"), FAT_ERR_DISK_FULL);
  EXPECT_EQ(open("C:\\no room", FS_OPEN_READ | FS_OPEN_DIRECTORY), FAT_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(open("C:\\opened", FS_OPEN_CREATE | FS_OPEN_DIRECTORY), FAT_ERR_DISK_FULL);
  EXPECT_EQ(open("C:\\opened", FS_OPEN_READ | FS_OPEN_DIRECTORY), FAT_ERR_FILE_NOT_FOUND);
  FILE_FIND_T find{};
  std::vector<std::string> listed;
  for (INT r = fsFindFirst(Wide("C:\\"), nullptr, &find); r == 0; r = fsFindNext(&find))
    listed.push_back(zt::narrow(find.suLongName));
  EXPECT_EQ(listed, std::vector<std::string>{"fill.bin"});
}

TEST_F(EntryOpsTest, DeleteTreeStopsAtAnOpenFile) {
  ASSERT_EQ(mkdir("C:\\t"), 0);
  ASSERT_EQ(zt::write_all("C:\\t\\first.txt", "1"), 0);
  ASSERT_EQ(mkdir("C:\\t\\a"), 0);
  ASSERT_EQ(mkdir("C:\\t\\a\\b"), 0);
  ASSERT_EQ(zt::write_all("C:\\t\\a\\b\\deep.txt", "d"), 0);
  INT h = open("C:\\T\\A\\B\\DEEP.TXT", FS_OPEN_READ);
  EXPECT_EQ(fsDeleteDirTree(Wide("C:\\t"), nullptr), FAT_ERR_TREE_FILE_OPEN);
  INT result;
  zt::read_all("C:\\t\\first.txt", &result);
  EXPECT_EQ(result, FAT_ERR_FILE_NOT_FOUND) << "what came before is deleted";
  fsCloseFile(h);
  UINT32 free_before = ld_->tFatInfo.uTotalFreeClus;
  EXPECT_EQ(fsDeleteDirTree(Wide("C:\\t"), nullptr), 0);
  EXPECT_EQ(ld_->tFatInfo.uTotalFreeClus, free_before + 4);
  zt::read_all("C:\\t", &result);
  EXPECT_EQ(result, FAT_ERR_FILE_NOT_FOUND);
}

TEST_F(EntryOpsTest, MergeAppendsClustersAndKeepsAWithAnEmptyB) {
  ASSERT_EQ(zt::write_all("C:\\a.bin", std::string(2048, 'a')), 0);
  ASSERT_EQ(zt::write_all("C:\\b.bin", std::string(1500, 'b')), 0);
  ASSERT_EQ(fsMergeFile(Wide("C:\\a.bin"), nullptr, Wide("C:\\b.bin"), nullptr), 0);
  EXPECT_EQ(zt::read_all("C:\\a.bin"), std::string(2048, 'a') + std::string(1500, 'b'));
  INT result;
  zt::read_all("C:\\b.bin", &result);
  EXPECT_EQ(result, FAT_ERR_FILE_NOT_FOUND);
  ASSERT_EQ(zt::write_all("C:\\empty.bin", ""), 0);
  ASSERT_EQ(fsMergeFile(Wide("C:\\a.bin"), nullptr, Wide("C:\\empty.bin"), nullptr), 0);
  EXPECT_EQ(zt::read_all("C:\\a.bin"), std::string(2048, 'a') + std::string(1500, 'b'));
  // An A that ends inside a cluster: B's data is kept whole after zeros.
  ASSERT_EQ(zt::write_all("C:\\c.bin", "ccc"), 0);
  ASSERT_EQ(zt::write_all("C:\\d.bin", "ddd"), 0);
  ASSERT_EQ(fsMergeFile(Wide("C:\\c.bin"), nullptr, Wide("C:\\d.bin"), nullptr), 0);
  EXPECT_EQ(zt::read_all("C:\\c.bin"), "ccc" + std::string(1021, '\0') + "ddd");
  EXPECT_EQ(fsMergeFile(Wide("C:\\c.bin"), nullptr, Wide("C:\\nothing.bin"), nullptr), FAT_ERR_FILE_NOT_FOUND);
  EXPECT_LT(fsMergeFile(Wide("C:\\c.bin"), nullptr, Wide("C:\\c.bin"), nullptr), 0);
  EXPECT_EQ(zt::read_all("C:\\c.bin").size(), 1027u);
}

// An A of size 0 that still owns a cluster: the merge shows B's data
// alone, never what A's old cluster holds, and frees that cluster.
TEST_F(EntryOpsTest, MergeIntoAnEmptyAThatOwnsAClusterShowsOnlyB) {
  ASSERT_EQ(zt::write_all("C:\\a.bin", std::string(1024, 's')), 0);
  INT h = open("C:\\a.bin", FS_OPEN_WRITE);
  FAT_FCB_T& fcb = fsHandleToDescriptor(h)->tFatFcb;
  fcb.n64FileSize = 0;  // what another system may leave: size 0, chain kept
  fsHandleToDescriptor(h)->uFlag |= FS_FILE_CHANGED;
  ASSERT_EQ(fsCloseFile(h), 0);
  std::vector<UINT32> stale = chain_of("C:\\a.bin");
  ASSERT_EQ(stale.size(), 1u);
  ASSERT_EQ(zt::write_all("C:\\b.bin", "bee"), 0);
  UINT32 b_first = chain_of("C:\\b.bin")[0];
  ASSERT_EQ(fsMergeFile(Wide("C:\\a.bin"), nullptr, Wide("C:\\b.bin"), nullptr), 0);
  EXPECT_EQ(zt::read_all("C:\\a.bin"), "bee");
  EXPECT_EQ(chain_of("C:\\a.bin"), std::vector<UINT32>{b_first});
  UINT32 entry = 1;
  ASSERT_EQ(fs_read_fat_table(ld_, stale[0], &entry), 0);
  EXPECT_EQ(entry, 0u) << "A's old cluster is free again";
}

TEST_F(EntryOpsTest, RenameKeepsTheEntryAndStampsANewWriteTime) {
  ASSERT_EQ(mkdir("C:\\to"), 0);
  ASSERT_EQ(zt::write_all("C:\\from.txt", "moving"), 0);
  FILE_STAT_T before{};
  ASSERT_EQ(fsGetFileStatus(-1, Wide("C:\\from.txt"), nullptr, &before), 0);
  sim::clock::advance(3600ll * 1000000);
  ASSERT_EQ(fsRenameFile(Wide("C:\\from.txt"), nullptr, Wide("C:\\to\\moved name.txt"), nullptr, FALSE), 0);
  FILE_STAT_T after{};
  ASSERT_EQ(fsGetFileStatus(-1, Wide("C:\\to\\moved name.txt"), nullptr, &after), 0);
  EXPECT_EQ(after.uUnique, before.uUnique);
  EXPECT_EQ(after.n64FileSize, 6);
  EXPECT_EQ(after.ucCTimeHour, before.ucCTimeHour);
  EXPECT_EQ(after.ucWTimeHour, before.ucWTimeHour + 1);
  EXPECT_EQ(fsRenameFile(Wide("C:\\to\\moved name.txt"), nullptr, Wide("C:\\to"), nullptr, FALSE), FAT_ERR_FILE_EXISTS);
}

TEST_F(EntryOpsTest, MovingADirectoryUpdatesDotDotAndRefusesItsOwnSubtree) {
  ASSERT_EQ(mkdir("C:\\p"), 0);
  ASSERT_EQ(mkdir("C:\\p\\child"), 0);
  ASSERT_EQ(mkdir("C:\\q"), 0);
  ASSERT_EQ(zt::write_all("C:\\p\\child\\f.txt", "f"), 0);
  EXPECT_LT(fsMoveFile(Wide("C:\\p"), nullptr, Wide("C:\\p\\child\\p2"), nullptr, TRUE), 0);
  EXPECT_EQ(zt::read_all("C:\\p\\child\\f.txt"), "f");
  ASSERT_EQ(fsMoveFile(Wide("C:\\p\\child"), nullptr, Wide("C:\\q\\child"), nullptr, TRUE), 0);
  EXPECT_EQ(zt::read_all("C:\\q\\child\\f.txt"), "f");
  EXPECT_EQ(zt::read_all("C:\\q\\child\\..\\child\\f.txt"), "f") << ".. leads to the new parent";
  UINT32 q_cluster = chain_of("C:\\q")[0];
  std::vector<UINT8> s(512);
  disk_->load(fs_cluster_to_sector(ld_->tFatInfo, chain_of("C:\\q\\child")[0]), 1, s.data());
  EXPECT_EQ(get16(&s[32 + 26]), q_cluster);
}

// "." and ".." lead to the directory they name: entries made through them
// land there, and they are never taken as the entry to create, delete,
// rename or merge. The dot entries themselves stay as they were.
TEST_F(EntryOpsTest, DotAndDotDotNameTheirDirectory) {
  ASSERT_EQ(mkdir("C:\\D"), 0);
  ASSERT_EQ(mkdir("C:\\D\\E"), 0);
  UINT32 d = chain_of("C:\\D")[0], e = chain_of("C:\\D\\E")[0];
  EXPECT_EQ(zt::write_all("C:\\D\\..\\x.txt", "x"), 0);
  EXPECT_EQ(zt::write_all("C:\\D\\E\\..\\y.txt", "y"), 0);
  EXPECT_EQ(zt::write_all("C:\\D\\.\\z.txt", "z"), 0);
  EXPECT_EQ(mkdir("C:\\D\\E\\..\\..\\F"), 0);
  EXPECT_EQ(zt::read_all("C:\\x.txt"), "x");
  EXPECT_EQ(zt::read_all("C:\\D\\y.txt"), "y");
  EXPECT_EQ(zt::read_all("C:\\D\\z.txt"), "z");
  EXPECT_EQ(zt::read_all("C:\\D\\..\\x.txt"), "x");
  FILE_FIND_T find{};
  ASSERT_EQ(fsFindFirst(Wide("C:\\D\\E\\.."), nullptr, &find), 0);
  EXPECT_EQ(zt::narrow(find.suLongName), "..") << "the listing of D, not of E's dot entry";
  fsFindClose(&find);
  for (const char* dot : {"C:\\D\\..", "C:\\D\\E\\..", "C:\\D\\.", "C:\\.."}) {
    EXPECT_LT(fsDeleteFile(Wide(dot), nullptr), 0) << dot;
    EXPECT_LT(fsRemoveDirectory(Wide(dot), nullptr), 0) << dot;
    EXPECT_LT(fsRenameFile(Wide(dot), nullptr, Wide("C:\\moved"), nullptr, TRUE), 0) << dot;
    EXPECT_LT(fsRenameFile(Wide("C:\\x.txt"), nullptr, Wide(dot), nullptr, FALSE), 0) << dot;
    EXPECT_LT(fsMergeFile(Wide("C:\\x.txt"), nullptr, Wide(dot), nullptr), 0) << dot;
    EXPECT_LT(mkdir(dot), 0) << dot;
    EXPECT_LT(zt::write_all(dot, "no"), 0) << dot;
  }
  EXPECT_EQ(zt::read_all("C:\\x.txt"), "x");
  EXPECT_EQ(chain_of("C:\\F").size(), 1u);
  // The dot entries of D and E: names and clusters untouched.
  std::vector<UINT8> s(512);
  disk_->load(fs_cluster_to_sector(ld_->tFatInfo, d), 1, s.data());
  EXPECT_EQ(std::string((char*)&s[0], 11), ".          ");
  EXPECT_EQ(std::string((char*)&s[32], 11), "..         ");
  EXPECT_EQ(get16(&s[32 + 26]), 0u);
  disk_->load(fs_cluster_to_sector(ld_->tFatInfo, e), 1, s.data());
  EXPECT_EQ(std::string((char*)&s[32], 11), "..         ");
  EXPECT_EQ(get16(&s[32 + 26]), d);
  EXPECT_EQ(chain_of("C:\\D").size(), 1u);
}

TEST_F(EntryOpsTest, ARenameThatFailsLosesNothing) {
  // Whichever write fails, the file stays under exactly one of its names
  // (a failed final write-back leaves the rename in the cache, to be
  // written by the next one).
  for (int call = 1; call <= 12; ++call) {
    ASSERT_EQ(zt::write_all("C:\\keep.txt", "keep"), 0);
    disk_->fail_call(call);
    INT ret = fsRenameFile(Wide("C:\\keep.txt"), nullptr, Wide("C:\\other name.txt"), nullptr, FALSE);
    disk_->clear_faults();
    std::string old_name = zt::read_all("C:\\keep.txt"), new_name = zt::read_all("C:\\other name.txt");
    EXPECT_EQ(old_name + new_name, "keep") << "failing call " << call << ", rename gave " << ret;
    if (ret == 0) {
      EXPECT_EQ(new_name, "keep") << call;
    }
    ASSERT_EQ(fsFlushIOCache(), 0);
    fsDeleteFile(Wide("C:\\keep.txt"), nullptr);
    fsDeleteFile(Wide("C:\\other name.txt"), nullptr);
  }
}

// A rename inside one folder whose old and new entries share a sector
// changes that sector in one write: a power cut after any write of the
// rename leaves the file under exactly one of its names, and a write torn in
// half never leaves it under both.
TEST_F(EntryOpsTest, ACutRenameInsideOneFolderLeavesTheFileUnderOneName) {
  struct Case {
    std::vector<std::string> setup;  // files written first, in this order
    std::string from, to;
  };
  const std::vector<std::string> seven = {"C:\\1.txt", "C:\\2.txt", "C:\\3.txt", "C:\\4.txt",
                                          "C:\\5.txt", "C:\\6.txt", "C:\\7.txt"};
  std::vector<std::string> across = seven;  // the old group's last entry opens the second sector
  across.push_back("C:\\a rather long name.txt");
  std::vector<std::string> at_end = seven;  // the new group runs on into the second sector
  at_end.push_back("C:\\ONE.TXT");
  const Case cases[] = {
      {{"C:\\ONE.TXT"}, "C:\\ONE.TXT", "C:\\One renamed.txt"},
      {{"C:\\a.txt", "C:\\ONE.TXT", "C:\\b.txt"}, "C:\\ONE.TXT", "C:\\One renamed.txt"},
      {{"C:\\a rather long name.txt", "C:\\b.txt"}, "C:\\a rather long name.txt", "C:\\short.txt"},
      {{"C:\\d\\x.txt", "C:\\d\\y.txt"}, "C:\\d\\x.txt", "C:\\d\\x, now a longer name.txt"},
      {across, "C:\\a rather long name.txt", "C:\\short.txt"},
      {at_end, "C:\\ONE.TXT", "C:\\One renamed.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    auto disk = sim::storage::TestDisk::ram(disk_->sectors());
    std::vector<UINT8> all((size_t)disk_->sectors() * 512);
    fsCloseFileSystem();
    ASSERT_EQ(fsInitFileSystem(), 0);
    disk_->load(0, (INT)disk_->sectors(), all.data());
    disk->store(0, (INT)disk->sectors(), all.data());
    ASSERT_EQ(connect(*disk), 0);
    if (c.from.find("C:\\d\\") == 0) {
      ASSERT_EQ(mkdir("C:\\d"), 0);
    }
    for (const std::string& f : c.setup) ASSERT_EQ(zt::write_all(f, f + " data"), 0);
    ASSERT_EQ(fsFlushIOCache(), 0);
    disk->keep_writes();
    ASSERT_EQ(fsRenameFile(Wide(c.from), nullptr, Wide(c.to), nullptr, FALSE), 0);
    ASSERT_EQ(fsFlushIOCache(), 0);
    ASSERT_GT(disk->writes_kept(), 0u);
    for (size_t k = 1; k <= disk->writes_kept(); ++k) {
      for (bool torn : {false, true}) {
        auto cut = disk->cut_after(k, torn);
        fsCloseFileSystem();
        ASSERT_EQ(fsInitFileSystem(), 0);
        ASSERT_EQ(connect(*cut), 0);
        const std::string old_name = zt::read_all(c.from), new_name = zt::read_all(c.to);
        const int names = (old_name.empty() ? 0 : 1) + (new_name.empty() ? 0 : 1);
        const std::string where = "cut after write " + std::to_string(k) + " of " +
                                  std::to_string(disk->writes_kept()) + (torn ? " (torn)" : "");
        if (torn) {
          EXPECT_LE(names, 1) << where;
        } else {
          EXPECT_EQ(names, 1) << where;
        }
        if (names > 0) {
          EXPECT_EQ(old_name + new_name, c.from + " data") << where;
        }
        fsCloseFileSystem();
      }
    }
    ASSERT_EQ(fsInitFileSystem(), 0);
  }
}

}  // namespace
