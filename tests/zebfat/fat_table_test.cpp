// FAT entries, cluster allocation and reclaim, and the FAT-sector cache.
#include <vector>

#include "fat_fixtures.h"
#include "fat_images.h"
#include "fat_test_util.h"

using sim::storage::Op;
using sim::storage::TestDisk;

namespace {

class FatTableTest : public zt::FatTest {
 protected:
  LDISK_T* mount(const zt::Bpb& b, UINT32 at = 0) {
    disk_ = TestDisk::ram(b.total() + at + 16);
    zt::write_volume(*disk_, at, b);
    EXPECT_EQ(connect(*disk_), 0);
    return drive('C');
  }
  // The smallest FAT32 volume of one-sector clusters.
  LDISK_T* mount_fat32() {
    zt::Bpb b;
    b.clusters = 70000;
    b.fat32_layout = true;
    LDISK_T* ld = mount(b);
    EXPECT_EQ(ld->ucFileSysType, 32);
    return ld;
  }
  std::unique_ptr<TestDisk> disk_;
};

UINT32 entry(LDISK_T* ld, UINT32 c) {
  UINT32 v = 0xDEAD;
  EXPECT_EQ(fs_read_fat_table(ld, c, &v), 0);
  return v;
}

TEST_F(FatTableTest, Fat12EntryAcrossASectorEndKeepsItsNeighbour) {
  zt::Bpb b;
  b.clusters = 3000;
  b.fat_size = 9;
  LDISK_T* ld = mount(b);
  ASSERT_EQ(ld->ucFileSysType, 12);
  ASSERT_EQ(fs_write_fat_table(ld, 340, 0xABC), 0);
  ASSERT_EQ(fs_write_fat_table(ld, 341, 0x123), 0);  // offset 511: crosses into FAT sector 1
  ASSERT_EQ(fs_write_fat_table(ld, 342, 0xFFF), 0);
  EXPECT_EQ(entry(ld, 340), 0xABCu);
  EXPECT_EQ(entry(ld, 341), 0x123u);
  EXPECT_EQ(entry(ld, 342), 0xFFFu);
  ASSERT_EQ(fs_fat_flush_sector_cache(ld), 0);
  std::vector<UINT8> fat(1024);
  disk_->load(ld->tFatInfo.uFatSecStart, 2, fat.data());
  EXPECT_EQ(fat[510], 0xBC);
  EXPECT_EQ(fat[511], 0x3A) << "cluster 340's high nibble below, 341's low nibble above";
  EXPECT_EQ(fat[512], 0x12);
}

// The 12 bits of a FAT12 entry, in the FAT that starts at 'fat' on the disk.
UINT32 fat12_on_disk(TestDisk& disk, UINT32 fat, UINT32 cluster) {
  const UINT32 at = cluster * 3 / 2;
  std::vector<UINT8> two(1024);
  disk.load(fat + at / 512, 2, two.data());
  const UINT32 word = two[at % 512] | (two[at % 512 + 1] << 8);
  return (cluster & 1) ? word >> 4 : word & 0xFFF;
}

// A FAT12 entry whose two bytes lie in two sectors reaches every FAT copy
// whole: a power cut after any write leaves it as it was or as it became,
// never half changed (a chain would run to a cluster nobody took). Both
// sectors in one group of the FAT-sector cache, and across a group's end;
// with the caches under no pressure, with every entry of the FAT-sector
// cache but one held by another volume's changes (making room writes the
// cache back, and a relink's write-back must find both its groups cached),
// and with every block of the I/O cache holding a late sector (reading the
// entry's groups then commits first). A cut in the middle of a write can
// split any FAT12 entry whose bytes straddle where it stops: only whole
// writes are judged.
TEST_F(FatTableTest, AFat12EntryAcrossASectorEndLandsWhole) {
  enum class Pressure { none, fat_cache, io_cache };
  struct Change {
    const char* what;
    UINT32 before, after;
  };
  const Change changes[] = {{"a free entry taken", 0, 0xABC}, {"a chain's end relinked", 0xFFF, 300},
                            {"an entry freed", 0xABC, 0}};
  // Groups are 8 sectors at multiples of 8; the FAT starts at sector 1.
  const std::pair<const char*, UINT32> entries[] = {{"in one group (sectors 1 and 2)", 341},
                                                    {"across a group's end (sectors 7 and 8)", 2389}};
  const std::pair<const char*, Pressure> pressures[] = {
      {"no pressure", Pressure::none}, {"FAT-sector cache full", Pressure::fat_cache},
      {"every I/O block late", Pressure::io_cache}};
  zt::Bpb b;
  b.clusters = 3000;
  b.fat_size = 9;
  zt::Bpb other;  // FAT16, eight groups of FAT sectors
  other.clusters = 16000;
  for (const auto& [where, cluster] : entries) {
    for (const auto& [pressure_name, pressure] : pressures) {
      for (const Change& c : changes) {
        SCOPED_TRACE(std::string(where) + ", " + pressure_name + ", " + c.what);
        LDISK_T* ld = mount(b);
        ASSERT_EQ(ld->ucFileSysType, 12);
        const FAT_INFO_T fi = ld->tFatInfo;
        ASSERT_EQ(fs_write_fat_table(ld, cluster, c.before), 0);
        ASSERT_EQ(fs_commit(), 0);
        // The entry's groups must be read again.
        fs_fat_clear_sector_cache(ld);
        auto busy = TestDisk::sparse(other.total() + 16);
        if (pressure == Pressure::fat_cache) {
          zt::write_volume(*busy, 0, other);
          ASSERT_EQ(connect(*busy), 0);
          LDISK_T* busy_ld = drive('D');
          ASSERT_EQ(busy_ld->ucFileSysType, 16);
          for (UINT32 k = 0; k < 7; ++k) ASSERT_EQ(fs_write_fat_table(busy_ld, 2 + k * 8 * 256, 0xFFFF), 0);
        }
        if (pressure == Pressure::io_cache) {
          std::vector<UINT8> entry_sector(512, 0);
          for (UINT32 block = 0; block < 16; ++block)
            ASSERT_EQ(fs_io_write_late(disk_->pdisk(), fi.uDataSecStart + 16 * (block + 1), 1, entry_sector.data()), 0);
        }
        disk_->keep_writes();
        ASSERT_EQ(fs_write_fat_table(ld, cluster, c.after), 0);
        ASSERT_EQ(fs_commit(), 0);
        for (UINT32 copy = 0; copy < 2; ++copy) {
          EXPECT_EQ(fat12_on_disk(*disk_, fi.uFatSecStart + copy * fi.uBpbFatSize, cluster), c.after);
        }
        for (size_t k = 1; k <= disk_->writes_kept(); ++k) {
          auto cut = disk_->cut_after(k, false);
          for (UINT32 copy = 0; copy < 2; ++copy) {
            UINT32 v = fat12_on_disk(*cut, fi.uFatSecStart + copy * fi.uBpbFatSize, cluster);
            EXPECT_TRUE(v == c.before || v == c.after)
                << "cut after write " << k << ", FAT copy " << copy << ": 0x" << std::hex << v;
          }
        }
        if (pressure == Pressure::fat_cache) fsUnmountPhysicalDisk(busy->pdisk());
        fsUnmountPhysicalDisk(disk_->pdisk());
      }
    }
  }
}

// A chain's old end that now points at new clusters reaches the disk after
// them: at whatever write of the write-back the power fails, whole or in
// the middle of a sector, no entry of the first FAT leads to a free one.
TEST_F(FatTableTest, ARelinkedChainEndLandsAfterTheClustersItLeadsTo) {
  struct Case {
    const char* what;
    UINT32 end, first, count;  // the chain's end on the disk, the clusters added
    int type;
  };
  const Case cases[] = {
      {"one sector, the new clusters in its second half", 260, 400, 3, 16},
      {"the end in the sector before them", 10, 300, 3, 16},
      {"the new clusters running into the next group of FAT sectors", 3830, 3836, 6, 16},
      {"FAT12", 10, 300, 3, 12},
      {"FAT32", 10, 140, 3, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zt::Bpb b;
    b.clusters = c.type == 12 ? 3000 : c.type == 16 ? 9000 : 70000;
    b.fat32_layout = c.type == 32;
    if (c.type == 12) b.fat_size = 9;
    LDISK_T* ld = mount(b);
    ASSERT_EQ(ld->ucFileSysType, c.type);
    ASSERT_EQ(fs_write_fat_table(ld, c.end, ld->tFatInfo.uEndClusMark), 0);
    ASSERT_EQ(fs_fat_flush_sector_cache(ld), 0);
    disk_->keep_writes();
    for (UINT32 i = 0; i < c.count; ++i)
      ASSERT_EQ(fs_write_fat_table(ld, c.first + i, i + 1 < c.count ? c.first + i + 1 : ld->tFatInfo.uEndClusMark), 0);
    ASSERT_EQ(fs_write_fat_table(ld, c.end, c.first), 0);
    ASSERT_EQ(fs_fat_flush_sector_cache(ld), 0);
    ASSERT_GT(disk_->writes_kept(), 0u);
    for (size_t k = 1; k <= disk_->writes_kept(); ++k) {
      for (bool torn : {false, true}) {
        auto cut = disk_->cut_after(k, torn);
        fsCloseFileSystem();
        ASSERT_EQ(fsInitFileSystem(), 0);
        ASSERT_EQ(connect(*cut), 0);
        LDISK_T* after = drive('C');
        UINT32 c2 = entry(after, c.end);
        for (UINT32 n = 0; fs_is_valid_cluster(after->tFatInfo, c2) && n <= c.count; ++n) {
          UINT32 next = entry(after, c2);
          EXPECT_NE(next, 0u) << "write " << k << (torn ? " torn" : "") << ": cluster " << c2 << " is free";
          c2 = next;
        }
        fsUnmountPhysicalDisk(cut->pdisk());
      }
    }
    fsCloseFileSystem();
    ASSERT_EQ(fsInitFileSystem(), 0);
  }
}

// The free-count hints are written only to an FSInfo sector in the reserved
// area, never to a sector of the data that happens to look like one.
TEST_F(FatTableTest, AnFsInfoFieldOutsideTheReservedAreaIsIgnored) {
  LDISK_T* ld = mount_fat32();
  std::string look(512, '\0');
  put32((UINT8*)&look[0], 0x41615252);
  put32((UINT8*)&look[484], 0x61417272);
  ASSERT_EQ(zt::write_all("C:\\look.bin", look), 0);
  FILE_STAT_T st{};
  ASSERT_EQ(fsGetFileStatus(-1, zt::Wide("C:\\look.bin"), nullptr, &st), 0);
  UINT32 sector = fs_cluster_to_sector(ld->tFatInfo, st.uUnique);
  ASSERT_EQ(fsUnmountPhysicalDisk(disk_->pdisk()), 0);
  std::vector<UINT8> boot(512);
  disk_->load(0, 1, boot.data());
  put16(&boot[48], sector);
  disk_->store(0, 1, boot.data());
  ASSERT_EQ(connect(*disk_), 0);
  ASSERT_EQ(zt::write_all("C:\\other.bin", std::string(3000, 'o')), 0);
  EXPECT_EQ(zt::read_all("C:\\look.bin"), look);
}

// Nine groups of FAT sectors changed while the disk went write-protected:
// the write-back that should make room fails, and the change that needed
// the room reports it instead of succeeding over lost entries.
TEST_F(FatTableTest, AFailedWriteBackOfAFullCacheIsReported) {
  zt::Bpb b;
  b.clusters = 40000;
  LDISK_T* ld = mount(b);
  ASSERT_EQ(ld->ucFileSysType, 16);
  constexpr UINT32 kGroupEntries = 8 * 256;  // FAT16 entries in 8 FAT sectors
  for (UINT32 k = 0; k < 8; ++k) ASSERT_EQ(fs_write_fat_table(ld, 2 + k * kGroupEntries, 0xFFFF), 0) << k;
  disk_->pdisk()->nDiskType |= FS_DISK_WRITE_PROTECT;
  EXPECT_EQ(fs_write_fat_table(ld, 2 + 8 * kGroupEntries, 0xFFFF), FAT_ERR_WRITE_PROTECTED);
  disk_->pdisk()->nDiskType &= ~FS_DISK_WRITE_PROTECT;
}

TEST_F(FatTableTest, Fat32WritesClearTheTopNibbleAndCopiesMatch) {
  LDISK_T* ld = mount_fat32();
  std::vector<UINT8> sector(512);
  disk_->load(ld->tFatInfo.uFatSecStart, 1, sector.data());
  sector[40 + 3] = 0xF0;  // cluster 10's top nibble set on disk
  disk_->store(ld->tFatInfo.uFatSecStart, 1, sector.data());
  EXPECT_EQ(entry(ld, 10), 0u) << "the top nibble is masked on reading";
  ASSERT_EQ(fs_write_fat_table(ld, 10, 0x0FFFFFFF), 0);
  ASSERT_EQ(fs_fat_flush_sector_cache(ld), 0);
  std::vector<UINT8> first(512), second(512);
  disk_->load(ld->tFatInfo.uFatSecStart, 1, first.data());
  disk_->load(ld->tFatInfo.uFatSecStart + ld->tFatInfo.uBpbFatSize, 1, second.data());
  EXPECT_EQ(get32(&first[40]), 0x0FFFFFFFu);
  EXPECT_EQ(first, second);
}

TEST_F(FatTableTest, NineDirtyGroupsWriteBackAndContinue) {
  zt::Bpb b;
  b.clusters = 70000;
  b.fat32_layout = true;
  LDISK_T* ld = mount(b);
  for (UINT32 g = 0; g < 9; ++g) ASSERT_EQ(fs_write_fat_table(ld, 2 + g * 1024, 5 + g), 0) << g;
  for (UINT32 g = 0; g < 9; ++g) EXPECT_EQ(entry(ld, 2 + g * 1024), 5 + g);
}

TEST_F(FatTableTest, WriteBackStartsAtTheFatWhenItIsNotGroupAligned) {
  zt::Bpb b;
  b.reserved = 3;  // FAT at sector 3: its group starts at sector 0
  LDISK_T* ld = mount(b);
  ASSERT_EQ(fsFlushIOCache(), 0);
  ASSERT_EQ(fs_write_fat_table(ld, 2, 0xFFFF), 0);
  disk_->clear_calls();
  ASSERT_EQ(fs_fat_flush_sector_cache(ld), 0);
  auto writes = disk_->writes();
  ASSERT_FALSE(writes.empty());
  UINT32 lowest = writes[0].sector;
  for (auto& w : writes) lowest = std::min(lowest, w.sector);
  EXPECT_EQ(lowest, 3u) << "the boot sector and reserved sectors are never written";
}

TEST_F(FatTableTest, AFailedFatWriteBackIsReported) {
  LDISK_T* ld = mount(zt::Bpb{});
  ASSERT_EQ(fs_write_fat_table(ld, 2, 0xFFFF), 0);
  disk_->fail_sector(Op::Write, ld->tFatInfo.uFatSecStart);
  EXPECT_LT(fs_fat_flush_sector_cache(ld), 0);
}

std::vector<std::pair<UINT32, INT>> g_freed;
void on_delete(PDISK_T*, UINT32 sector, INT count) { g_freed.push_back({sector, count}); }

TEST_F(FatTableTest, AllocationAndReclaimKeepTheFreeCount) {
  zt::Bpb b;
  b.clusters = 100;
  b.sec_per_clus = 2;
  LDISK_T* ld = mount(b);
  FILE_T* f;
  ASSERT_EQ(fs_alloc_file_slot(&f), 0);
  f->ptLDisk = ld;
  f->tFatFcb.uDirEntSecNo = ld->tFatInfo.uRootDirStartSec;  // a scratch entry
  for (int i = 0; i < 3; ++i) {
    f->tFatFcb.uCurClusNo = f->tFatFcb.uLastClusNo;
    ASSERT_EQ(fs_fat_allocate_cluster(f), 0);
  }
  EXPECT_EQ(f->tFatFcb.uFirstClusNo, 2u);
  EXPECT_EQ(entry(ld, 2), 3u);
  EXPECT_EQ(entry(ld, 3), 4u);
  EXPECT_EQ(entry(ld, 4), ld->tFatInfo.uEndClusMark);
  EXPECT_EQ(ld->tFatInfo.uTotalFreeClus, 97u);
  g_freed.clear();
  fsInstallFileDelCallBack(on_delete);
  ASSERT_EQ(fs_fat_reclaim_clusters(ld, 2), 0);
  EXPECT_EQ(g_freed.size(), 3u);
  EXPECT_EQ(g_freed[0], (std::pair<UINT32, INT>{ld->tFatInfo.uDataSecStart, 2}));
  EXPECT_EQ(ld->tFatInfo.uTotalFreeClus, 100u);
  fs_free_file_slot(f);
}

// Growing a file a cached FAT group at a time takes the clusters, hint and
// counts that as many single allocations take, and stops where they would
// take another cluster than the next one.
TEST_F(FatTableTest, RunsGrowAsSingleAllocationsWould) {
  enum Setup { kFree, kNextTaken, kHintElsewhere };
  struct Case {
    const char* name;
    bool fat32;
    Setup setup;
    UINT32 want;
  };
  const Case cases[] = {{"fat16", false, kFree, 5},          {"fat32", true, kFree, 5},
                        {"fat16 group", false, kFree, 3000}, {"fat32 group", true, kFree, 3000},
                        {"taken", false, kNextTaken, 5},     {"hint", true, kHintElsewhere, 5}};
  for (const Case& c : cases) {
    zt::Bpb b;
    b.clusters = c.fat32 ? 70000 : 20000;
    b.fat32_layout = c.fat32;
    LDISK_T* lds[2];
    std::unique_ptr<TestDisk> disks[2];
    FILE_T* files[2];
    INT handles[2];
    for (int i = 0; i < 2; ++i) {
      disks[i] = TestDisk::ram(b.total() + 16);
      zt::write_volume(*disks[i], 0, b);
      ASSERT_EQ(connect(*disks[i]), 0);
      lds[i] = disks[i]->pdisk()->ptPartList->ptLDisk;
      std::string path = std::string(1, (char)lds[i]->nDriveNo) + ":\\f.bin";
      handles[i] = fsOpenFile(zt::Wide(path), nullptr, FS_OPEN_CREATE | FS_OPEN_WRITE);
      ASSERT_GT(handles[i], 0);
      INT n;
      ASSERT_EQ(fsWriteFile(handles[i], (UINT8*)"x", 1, &n), 0);
      files[i] = fsHandleToDescriptor(handles[i]);
      UINT32 last = files[i]->tFatFcb.uLastClusNo;
      if (c.setup == kNextTaken) {
        ASSERT_EQ(fs_write_fat_table(lds[i], last + 1, lds[i]->tFatInfo.uEndClusMark), 0);
      }
      if (c.setup == kHintElsewhere) lds[i]->tFatInfo.uFreeClusSearchIdx = last + 10;
    }
    UINT32 added = fs_fat_extend_run(files[0], c.want);
    for (UINT32 k = 0; k < added; ++k) {
      files[1]->tFatFcb.uCurClusNo = files[1]->tFatFcb.uLastClusNo;
      ASSERT_EQ(fs_fat_allocate_cluster(files[1]), 0);
    }
    if (c.setup == kFree) {
      EXPECT_GT(added, 0u) << c.name;
    } else {
      EXPECT_EQ(added, 0u) << c.name;
    }
    if (c.want == 3000) {
      EXPECT_LT(added, c.want) << c.name << ": one FAT group at a time";
    }
    const FAT_INFO_T &a = lds[0]->tFatInfo, &bi = lds[1]->tFatInfo;
    EXPECT_EQ(files[0]->tFatFcb.uLastClusNo, files[1]->tFatFcb.uLastClusNo) << c.name;
    EXPECT_EQ(a.uFreeClusSearchIdx, bi.uFreeClusSearchIdx) << c.name;
    EXPECT_EQ(a.uTotalFreeClus, bi.uTotalFreeClus) << c.name;
    EXPECT_EQ(lds[0]->uFreeSpace, lds[1]->uFreeSpace) << c.name;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(fsCloseFile(handles[i]), 0);
    std::vector<UINT8> fat[2];
    for (int i = 0; i < 2; ++i) {
      fat[i].resize((size_t)2 * b.fat_sectors() * 512);
      disks[i]->load(lds[i]->tFatInfo.uFatSecStart, (INT)(2 * b.fat_sectors()), fat[i].data());
    }
    EXPECT_EQ(fat[0], fat[1]) << c.name << ": both FAT copies";
    for (auto& d : disks) fsUnmountPhysicalDisk(d->pdisk());
  }
}

// A chain is followed a cached group of FAT sectors at a time, each entry
// read as a walk entry by entry reads it: clusters in a row (a run in one
// group takes one call), runs across a group's end, jumps back and out of
// the group, a chain up to the volume's last cluster, and what ends one (the
// end mark, a free entry, a number past the volume's clusters); a FAT32
// entry's top four bits are no part of it. FAT12 is left to the walk.
TEST_F(FatTableTest, FollowingAChainReadsWhatAWalkEntryByEntryReads) {
  auto run = [](UINT32 first, UINT32 count) {
    std::vector<UINT32> v;
    for (UINT32 k = 0; k < count; ++k) v.push_back(first + k);
    return v;
  };
  for (int type : {16, 32}) {
    SCOPED_TRACE(type);
    zt::Bpb b;
    b.clusters = type == 16 ? 9000 : 70000;
    b.fat32_layout = type == 32;
    LDISK_T* ld = mount(b);
    ASSERT_EQ(ld->ucFileSysType, type);
    const FAT_INFO_T& fi = ld->tFatInfo;
    const UINT32 last = fi.uLastClusNo;
    // The first cluster whose entry begins a group (groups lie at multiples
    // of 8 absolute sectors).
    UINT32 group = 3;
    while ((fi.uFatSecStart + group * (type / 8) / 512) % 8 != 0 || group * (type / 8) % 512 != 0) ++group;
    struct Case {
      const char* what;
      std::vector<UINT32> chain;
      UINT32 end;     // the entry of the chain's last cluster
      UINT32 top;     // FAT32: top four bits written into every entry
      bool one_call;  // all of it lies in one group
    };
    const std::vector<Case> cases = {
        {"a run in one group", run(100, 41), fi.uEndClusMark, 0, true},
        {"a run across a group's end", run(group - 6, 13), fi.uEndClusMark, 0, false},
        {"a run across a group's end, four at a time up to it", run(group - 8, 13), fi.uEndClusMark, 0, false},
        {"jumps back, out of the group and back into it",
         {300, 301, 302, 303, 304, 150, 151, group + 500, group + 501, 160},
         fi.uEndClusMark,
         0,
         false},
        {"a free entry ends it", run(400, 9), 0, 0, true},
        {"a number past the clusters ends it", run(500, 5), last + 1, 0, true},
        {"up to the volume's last cluster, whose entry names the next", run(last - 7, 8), last + 1, 0, false},
        {"top bits set", run(600, 7), fi.uEndClusMark, type == 32 ? 0xF0000000u : 0, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      for (size_t i = 0; i < c.chain.size(); ++i) {
        UINT32 next = i + 1 < c.chain.size() ? c.chain[i + 1] : c.end;
        ASSERT_EQ(fs_write_fat_table(ld, c.chain[i], next), 0);
        if (c.top != 0) {
          UINT32 at = c.chain[i] * 4, sector = fi.uFatSecStart + at / 512;
          SEC_BUFF_T* g;
          ASSERT_EQ(fs_fat_check_out_sec(ld, sector, 1, &g), 0);
          UINT8* p = g->pucData + (sector & 7) * 512 + at % 512;
          p[3] |= (UINT8)(c.top >> 24);
        }
      }
      for (UINT32 max : {1u, 7u, 1000u}) {
        // The walk: an entry a step, while it names a cluster of the volume.
        UINT32 want = c.chain[0], want_steps = 0;
        for (UINT32 next; want_steps < max && entry(ld, want) >= 2 && (next = entry(ld, want)) <= last; ++want_steps)
          want = next;
        UINT32 got = c.chain[0], got_steps = 0, calls = 0;
        for (UINT32 steps; got_steps < max && (steps = fs_fat_follow_chain(ld, &got, max - got_steps)) != 0; ++calls)
          got_steps += steps;
        EXPECT_EQ(got, want) << max;
        EXPECT_EQ(got_steps, want_steps) << max;
        if (c.one_call) {
          EXPECT_EQ(calls, 1u) << max;
        }
      }
    }
    fsUnmountPhysicalDisk(disk_->pdisk());
  }
  zt::Bpb b12;
  b12.clusters = 3000;
  b12.fat_size = 9;
  LDISK_T* ld = mount(b12);
  ASSERT_EQ(ld->ucFileSysType, 12);
  ASSERT_EQ(fs_write_fat_table(ld, 10, 11), 0);
  UINT32 c = 10;
  EXPECT_EQ(fs_fat_follow_chain(ld, &c, 5), 0u);
  EXPECT_EQ(c, 10u);
}

TEST_F(FatTableTest, TheLastClusterIsNeverHandedOut) {
  zt::Bpb b;
  b.clusters = 50;
  LDISK_T* ld = mount(b);
  for (UINT32 c = 2; c < ld->tFatInfo.uLastClusNo; ++c) ASSERT_EQ(fs_write_fat_table(ld, c, 0xFFFF), 0);
  ld->uFreeSpace = 0xFFFFFFFF;
  FILE_T* f;
  ASSERT_EQ(fs_alloc_file_slot(&f), 0);
  f->ptLDisk = ld;
  EXPECT_EQ(fs_fat_allocate_cluster(f), FAT_ERR_DISK_FULL);
  fs_free_file_slot(f);
}

}  // namespace
