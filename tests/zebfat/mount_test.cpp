// Disks, partition tables, boot sectors, drive letters and mount.
#include <algorithm>
#include <string>
#include <vector>

#include "fat_fixtures.h"
#include "fat_images.h"
#include "fat_test_util.h"

using sim::storage::TestDisk;

namespace {

// Puts handmade sectors on RAM disks, connects each disk to the library and checks which partition
// records, volumes and drive letters come out. Tables and boot sectors are normally written first,
// because connecting reads them; results are then looked up through the disk's record or the
// library's global lists of disks and volumes. Those lists, the letters and the registered drivers
// are shared by every disk, so loops that reuse a letter unmount one disk before connecting the
// next. A connect can return 0 although a partition on the disk failed; such a failure is found in
// that partition's own record.
class MountTest : public zt::FatTest {};

// ---- Boot sectors built by hand -------------------------------------------------

TEST_F(MountTest, ClusterCountDecidesTheFatType) {
  // FAT tells its types apart by cluster count alone: fewer than 4085 is FAT12, fewer than 65525
  // is FAT16, the rest FAT32. The four cases stand on both sides of each limit.
  struct Case {
    UINT32 clusters;
    UINT8 type;
  };
  for (Case c : {Case{4084, 12}, Case{4085, 16}, Case{65524, 16}, Case{65525, 32}}) {
    zt::Bpb b;
    b.clusters = c.clusters;
    // The FAT32 boot sector has other fields than the FAT12/16 one, so the layout written has to
    // match the type the count leads to.
    b.fat32_layout = c.type == 32;
    auto disk = TestDisk::ram(b.total() + 8);
    zt::write_volume(*disk, 0, b);
    ASSERT_EQ(connect(*disk), 0);
    LDISK_T* ld = drive('C');
    ASSERT_NE(ld, nullptr) << c.clusters;
    EXPECT_EQ(ld->ucFileSysType, c.type) << c.clusters;
    // Clusters are numbered from 2, so the last number is the count plus one: 4084 clusters end at
    // 4085.
    EXPECT_EQ(ld->tFatInfo.uLastClusNo, c.clusters + 1);
    // Gives the letter back, so that the next case finds its volume at C again.
    EXPECT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  }
}

TEST_F(MountTest, BadBootSectorsLeaveThePartitionWithoutAVolume) {
  zt::Bpb big_sectors;
  big_sectors.bytes_per_sec = 1024;
  auto disk = TestDisk::ram(20000);
  // An entry is state, type, first sector and sector count. The partitions cover sectors 100 to
  // 8099 and 9000 to 16999, so they do not overlap and both lie inside the 20000 sectors.
  zt::write_table(*disk, 0, {{0x80, 0x06, 100, 8000}, {0x00, 0x06, 9000, 8000}});
  zt::write_volume(*disk, 100, big_sectors);
  zt::Bpb good;
  good.clusters = 6000;
  zt::write_volume(*disk, 9000, good);
  // One unusable volume does not make the connect fail; the error is kept in the record of its
  // partition.
  ASSERT_EQ(connect(*disk), 0);
  auto parts = zt::partitions_of(disk->pdisk());
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]->nErrorCode, FAT_ERR_SECTOR_SIZE);
  EXPECT_EQ(parts[0]->ptLDisk, nullptr);
  ASSERT_NE(parts[1]->ptLDisk, nullptr);
  EXPECT_EQ(parts[1]->ptLDisk->nDriveNo, 'C') << "the failed partition takes no letter";
}

TEST_F(MountTest, FirstPassEndsAtABadStateOrATooSmallEntry) {
  zt::Bpb b;
  auto disk = TestDisk::ram(40000);
  zt::write_volume(*disk, 100, b);
  zt::write_volume(*disk, 20000, b);
  // The second entry differs from a good one only in its state 0x01, which is neither 0x00 nor
  // 0x80. The entry before it keeps its record.
  zt::write_table(*disk, 0, {{0x00, 0x06, 100, 10000}, {0x01, 0x06, 20000, 10000}});
  ASSERT_EQ(connect(*disk), 0);
  EXPECT_EQ(zt::partitions_of(disk->pdisk()).size(), 1u);
  fsUnmountPhysicalDisk(disk->pdisk());
  // The short entry now comes first, so the good one behind it is not listed either: the pass
  // stops there instead of skipping one entry.
  zt::write_table(*disk, 0, {{0x00, 0x06, 100, 511}, {0x00, 0x06, 20000, 10000}});
  ASSERT_EQ(connect(*disk), 0);
  EXPECT_EQ(zt::partitions_of(disk->pdisk()).size(), 0u) << "511 sectors ends the pass";
}

TEST_F(MountTest, NtfsOnlyDiskIsListedWithItsRecordAndNoVolume) {
  auto disk = TestDisk::ram(40000);
  zt::write_table(*disk, 0, {{0x80, 0x07, 2048, 30000}});
  ASSERT_EQ(connect(*disk), 0);
  auto parts = zt::partitions_of(disk->pdisk());
  ASSERT_EQ(parts.size(), 1u);
  // The partition keeps its record and carries the reason it has no volume, so a caller can still
  // see that the disk is in use.
  EXPECT_EQ(parts[0]->nErrorCode, FAT_ERR_UNKNOWN_PARTITION_TYPE);
  EXPECT_EQ(fs_physical_disk_list(), disk->pdisk());
  EXPECT_EQ(fs_logical_disk_list(), nullptr);
}

TEST_F(MountTest, NandWithoutSignatureIsListedWithoutVolume) {
  auto nand = TestDisk::ram(4096, FS_DISK_NAND);
  ASSERT_EQ(connect(*nand), 0);
  // Nothing was written to this disk, so there is no table to read. It is accepted with zero
  // partitions, unlike a disk whose sector 0 cannot be read at all.
  EXPECT_EQ(nand->pdisk()->nPartitionN, 0);
  EXPECT_EQ(fs_physical_disk_list(), nand->pdisk());
}

TEST_F(MountTest, SectorZeroReadFailureRefusesTheDisk) {
  auto disk = TestDisk::ram(4096);
  disk->fail_sector(sim::storage::Op::Read, 0);
  EXPECT_EQ(connect(*disk), FAT_ERR_DISK_IO);
  EXPECT_EQ(fs_physical_disk_list(), nullptr);
}

TEST_F(MountTest, ANinthDriverTableIsNotRegistered) {
  std::vector<std::unique_ptr<TestDisk>> disks;
  // The copies have equal contents but different addresses, and each counts as a driver of its
  // own.
  std::vector<STORAGE_DRIVER_T> tables(9, *TestDisk::driver());
  for (int i = 0; i < 9; ++i) {
    disks.push_back(TestDisk::ram(8192));
    zt::write_volume(*disks.back(), 0, zt::Bpb{});
    disks.back()->pdisk()->ptDriver = &tables[i];
    EXPECT_EQ(connect(*disks.back()), i < 8 ? 0 : FAT_ERR_DISK_IO) << i;
  }
  EXPECT_EQ(fsCheckDriverPointer(&tables[8]), nullptr);
  UINT8 buf[512];
  // The table was refused at connect, so a direct read through it fails too.
  EXPECT_EQ(fsIORead(disks[8]->pdisk(), 0, 1, buf), FAT_ERR_DISK_IO);
  for (auto& d : disks) fsUnmountPhysicalDisk(d->pdisk());
  // A new start forgets every driver: eight fresh tables fit again.
  fsCloseFileSystem();
  ASSERT_EQ(fsInitFileSystem(), 0);
  EXPECT_EQ(fsCheckDriverPointer(&tables[0]), nullptr);
  // Starting at 1 makes exactly eight tables, among them tables[8], which was refused before the
  // restart.
  for (int i = 1; i < 9; ++i) {
    disks[i]->pdisk()->ptDriver = &tables[i];
    EXPECT_EQ(connect(*disks[i]), 0) << i;
  }
  for (auto& d : disks) fsUnmountPhysicalDisk(d->pdisk());
}

// ---- Hostile partition tables ----------------------------------------------------------

// The letters of the mounted volumes, in order.
std::string mounted_letters() {
  std::string letters;
  for (LDISK_T* ld = fs_logical_disk_list(); ld != nullptr; ld = ld->ptLinkForAllLDisk) letters += (char)ld->nDriveNo;
  return letters;
}

// Each table sector is read once, links stay inside the disk and the
// outermost extended partition, sums never wrap, and the records are capped.
TEST_F(MountTest, HostilePartitionChainsEndAndMountEachVolumeOnce) {
  using Tables = std::vector<std::pair<UINT32, std::vector<zt::PtEntry>>>;
  constexpr UINT32 kWrap = 0xFFFFFFFFu - 10000 + 1;  // base + kWrap + n wraps to n
  Tables chain;
  // The base of the chain is a primary partition at 100 and an extended one that runs from 10000
  // to the end of the disk.
  chain.push_back({0, {{0, 0x06, 100, 6000}, {0, 0x0F, 10000, 30000}}});
  for (UINT32 i = 0; i < 100; ++i)
    chain.push_back({10000 + 200 * i, {{0, 0x07, 100, 600}, {0, 0x05, 200 * (i + 1), 600}}});
  // Sectors in 'tables' count from the start of the disk. Inside an extended table, a partition's
  // start counts from that table, while a link counts from the start of the outermost extended
  // partition: link 200 in the table at 10200 would lead back to 10200. 'partitions' also counts
  // records without a volume, as in the long chain, where type 0x07 entries use up records but get
  // no letter.
  struct Case {
    const char* name;
    Tables tables;
    size_t partitions;
    std::string letters;
  };
  for (const Case& c : {
           Case{"two extended entries at the MBR",
                {{0, {{0, 0x06, 100, 6000}, {0, 0x0F, 0, 30000}, {0, 0x05, 0, 30000}}}},
                1,
                "C"},
           Case{"an EBR linking to itself",
                {{0, {{0, 0x06, 100, 6000}, {0, 0x0F, 10000, 30000}}}, {10000, {{0, 0x06, 100, 6000}, {0, 0x05, 0, 20000}}}},
                2,
                "CD"},
           Case{"a link beyond the extended partition",
                {{0, {{0, 0x06, 100, 6000}, {0, 0x0F, 10000, 10000}}},
                 {10000, {{0, 0x06, 100, 6000}, {0, 0x05, 15000, 5000}}},
                 {25000, {{0, 0x06, 100, 6000}}}},
                2,
                "CD"},
           Case{"sums that wrap",
                {{0, {{0, 0x06, 100, 6000}, {0, 0x0F, 10000, 30000}}},
                 {10000, {{0, 0x06, 100, 6000}, {0, 0x05, kWrap + 12000, 600}}},
                 {12000, {{0, 0x06, kWrap + 100, 6000}}}},
                2,
                "CD"},
           Case{"a chain of a hundred EBRs", chain, 64, "C"},
       }) {
    auto disk = TestDisk::ram(40000);
    for (const auto& [sector, entries] : c.tables) zt::write_table(*disk, sector, entries);
    // Volumes are written in every case, even where no valid entry leads. With the link beyond the
    // extended partition, following it to 25000 would find the volume at 25100 and add a third
    // letter.
    for (UINT32 volume : {100u, 10100u, 25100u}) zt::write_volume(*disk, volume, zt::Bpb{});
    ASSERT_EQ(connect(*disk), 0) << c.name;
    EXPECT_EQ(zt::partitions_of(disk->pdisk()).size(), c.partitions) << c.name;
    EXPECT_EQ(mounted_letters(), c.letters) << c.name;
    ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  }
}

// ---- Hostile boot sectors ---------------------------------------------------------------

// A volume is mounted only when its sectors and clusters fit the library's
// windows and its geometry fits its partition and the disk.
TEST_F(MountTest, BootSectorsThatDoNotFitAreRefused) {
  struct Case {
    const char* name;
    zt::Bpb bpb;
    UINT32 partition_sectors;  // 0: no partition table
    INT error;
  };
  // 70000 clusters are above the FAT32 limit of 65525, so the count and the layout agree and only
  // the root cluster is left to be wrong.
  zt::Bpb fat32;
  fat32.clusters = 70000;
  fat32.fat32_layout = true;
  // Takes the boot sector by value, so a change made for one case does not reach the next.
  auto with = [](zt::Bpb b, auto change) {
    change(b);
    return b;
  };
  // 256 is a power of two but below the smallest FAT sector, 500 is no power of two, and neither
  // is 3 sectors per cluster. The default volume is too large for 5000 sectors yet fits the 8000
  // of the second partition.
  for (const Case& c : {
           Case{"256 bytes per sector", with(zt::Bpb{}, [](zt::Bpb& b) { b.bytes_per_sec = 256; }), 8000,
                FAT_ERR_NOT_FAT_VOLUME},
           Case{"500 bytes per sector", with(zt::Bpb{}, [](zt::Bpb& b) { b.bytes_per_sec = 500; }), 8000,
                FAT_ERR_NOT_FAT_VOLUME},
           Case{"3 sectors per cluster", with(zt::Bpb{}, [](zt::Bpb& b) { b.sec_per_clus = 3; }), 20000,
                FAT_ERR_NOT_FAT_VOLUME},
           Case{"larger than its partition", zt::Bpb{}, 5000, FAT_ERR_NOT_FAT_VOLUME},
           Case{"larger than the disk", zt::Bpb{}, 0, FAT_ERR_NOT_FAT_VOLUME},
           Case{"FAT32 root cluster 0", with(fat32, [](zt::Bpb&) {}), 80000, FAT_ERR_NOT_FAT_VOLUME},
       }) {
    UINT32 start = c.partition_sectors != 0 ? 100 : 0;
    // With a table, the disk has room for a second partition of 8000 sectors: 100 + 5000 + 8000 =
    // 13100. Without one, it is a single sector shorter than the volume claims.
    UINT32 disk_sectors = c.partition_sectors != 0 ? 100 + c.partition_sectors + 8000 : c.bpb.total() - 1;
    auto disk = TestDisk::ram(disk_sectors);
    if (c.partition_sectors != 0) {
      UINT8 type = c.bpb.fat32_layout ? 0x0C : 0x06;
      zt::write_table(*disk, 0, {{0, type, 100, c.partition_sectors}, {0, 0x06, 100 + c.partition_sectors, 8000}});
      zt::write_volume(*disk, 100 + c.partition_sectors, zt::Bpb{});
    }
    zt::write_volume(*disk, start, c.bpb);
    if (c.bpb.fat32_layout) {
      UINT8 boot[512];
      disk->load(start, 1, boot);
      // Bytes 44 to 47 of a FAT32 boot sector hold the root cluster, low byte first. Clearing the
      // low byte makes any number below 256 zero, and clusters start at 2.
      boot[44] = 0;
      disk->store(start, 1, boot);
    }
    ASSERT_EQ(connect(*disk), 0) << c.name;
    auto parts = zt::partitions_of(disk->pdisk());
    if (c.partition_sectors != 0) {
      ASSERT_EQ(parts.size(), 2u) << c.name;
      EXPECT_EQ(parts[0]->nErrorCode, c.error) << c.name;
      EXPECT_EQ(parts[0]->ptLDisk, nullptr) << c.name;
      EXPECT_EQ(mounted_letters(), "C") << c.name << ": the next partition still mounts";
    } else {
      EXPECT_EQ(fs_logical_disk_list(), nullptr) << c.name;
    }
    ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  }
}

// A FAT too small for the data area: clusters without an entry are not used.
TEST_F(MountTest, ClustersBeyondTheFatAreNotUsed) {
  zt::Bpb b;
  b.clusters = 5000;
  b.fat_size = 4;  // 1,024 FAT16 entries
  auto disk = TestDisk::ram(b.total());
  zt::write_volume(*disk, 0, b);
  ASSERT_EQ(connect(*disk), 0);
  LDISK_T* ld = drive('C');
  ASSERT_NE(ld, nullptr);
  // The entries are numbered 0 to 1023 and the first two stand for no cluster, so 1023 is the last
  // usable one despite the 5000 clusters of the data area.
  EXPECT_EQ(ld->tFatInfo.uLastClusNo, 1023u);
  std::string big(600 * 1024, 'b');
  EXPECT_EQ(zt::write_all("C:\\big.bin", big), FAT_ERR_DISK_FULL);
  INT result = 0;
  std::string back = zt::read_all("C:\\big.bin", &result);
  EXPECT_EQ(result, 0);
  // The write stopped part way, so the file may be shorter than asked for; what it holds must be
  // the beginning of the data.
  EXPECT_EQ(back, big.substr(0, back.size()));
}

// Data that cannot be written back when a disk is taken back is reported;
// the disk is taken back all the same.
TEST_F(MountTest, UnmountReportsWhatItCouldNotWriteBack) {
  auto disk = TestDisk::ram(8192);
  zt::write_volume(*disk, 0, zt::Bpb{});
  ASSERT_EQ(connect(*disk), 0);
  INT h = fsOpenFile(zt::Wide("C:\\open.bin"), nullptr, FS_OPEN_CREATE);
  ASSERT_GT(h, 0);
  INT put = 0;
  ASSERT_EQ(fsWriteFile(h, (UINT8*)"unsaved", 7, &put), 0);
  LDISK_T* ld = drive('C');
  // Looked up after the write, when the file has data and therefore a first cluster.
  UINT32 data = fs_cluster_to_sector(ld->tFatInfo, fsHandleToDescriptor(h)->tFatFcb.uFirstClusNo);
  // Set only now, so the write above succeeds and the error first shows when the unmount writes
  // the data back.
  disk->fail_sector(sim::storage::Op::Write, data);
  EXPECT_LT(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  EXPECT_EQ(fs_physical_disk_list(), nullptr);
  EXPECT_EQ(drive('C'), nullptr);
  EXPECT_EQ(fsHandleToDescriptor(h), nullptr);
}

// ---- Drive letters and callbacks -----------------------------------------------------

std::vector<char> g_mounted;
std::vector<char> g_unmounted;
// The callbacks receive nothing but the volume, so they record letters in globals, which a test
// has to clear before use.
void on_mount(LDISK_T* ld) { g_mounted.push_back((char)ld->nDriveNo); }
void on_unmount(LDISK_T* ld) { g_unmounted.push_back((char)ld->nDriveNo); }

TEST_F(MountTest, FixedAssignmentsGiveTheirLetterAndStayReserved) {
  g_mounted.clear();
  g_unmounted.clear();
  fsInstallDiskMountCallBack(on_mount);
  fsInstallDiskUnmountCallBack(on_unmount);
  ASSERT_EQ(fsAssignDriveNumber('A', FS_DISK_CARD, 0, 1), 0);
  EXPECT_EQ(fsAssignDriveNumber('a', FS_DISK_CARD, 0, 1), FAT_ERR_BAD_DRIVE_LETTER) << "same assignment twice";
  // '[' is the character right after 'Z', the first one past the letters.
  EXPECT_EQ(fsAssignDriveNumber('[', FS_DISK_CARD, 0, 2), FAT_ERR_BAD_DRIVE_LETTER);
  auto card = TestDisk::ram(8192, FS_DISK_CARD);
  auto usb = TestDisk::ram(8192, FS_DISK_USB);
  zt::write_volume(*card, 0, zt::Bpb{});
  zt::write_volume(*usb, 0, zt::Bpb{});
  // The USB disk comes first and has no assignment, so it gets C; the card gets A although it
  // connects later.
  ASSERT_EQ(connect(*usb), 0);
  ASSERT_EQ(connect(*card), 0);
  EXPECT_EQ(g_mounted, (std::vector<char>{'C', 'A'}));
  EXPECT_EQ(fs_last_drive_no(), 'D');
  ASSERT_EQ(fsUnmountPhysicalDisk(card->pdisk()), 0);
  EXPECT_EQ(g_unmounted, (std::vector<char>{'A'}));
  EXPECT_EQ(fsAssignDriveNumber('A', FS_DISK_USB, 1, 1), FAT_ERR_NO_FREE_DRIVE) << "A stays reserved";
  // The assignment outlives the unmount, so the same card returns to A.
  ASSERT_EQ(connect(*card), 0);
  EXPECT_NE(drive('A'), nullptr);
}

TEST_F(MountTest, UnmountRefusesBadRecordsAndAcceptsACopy) {
  EXPECT_EQ(fsUnmountPhysicalDisk(nullptr), FAT_ERR_BAD_DISK_RECORD);
  auto disk = TestDisk::ram(8192);
  zt::write_volume(*disk, 0, zt::Bpb{});
  ASSERT_EQ(connect(*disk), 0);
  PDISK_T* copy = fsGetFullDiskInfomation();
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->ptPartList, nullptr);
  ASSERT_NE(copy->ptPartList->ptLDisk, nullptr);
  EXPECT_NE(copy->ptPartList->ptLDisk, disk->pdisk()->ptPartList->ptLDisk) << "a deep copy";
  EXPECT_EQ(copy->ptPartList->ptLDisk->nDriveNo, 'C');
  EXPECT_EQ(fsUnmountPhysicalDisk(copy), 0) << "reaches the live record";
  // Unmounting through the copy leaves the copy itself with the caller, who still has to release
  // it.
  fsReleaseDiskInformation(copy);
  EXPECT_EQ(fs_physical_disk_list(), nullptr);
  EXPECT_EQ(drive('C'), nullptr);
}

TEST_F(MountTest, DisconnectFreesTheRecordAndCloseFileSystemFreesNothing) {
  auto heap_disk = TestDisk::ram(8192);
  zt::write_volume(*heap_disk, 0, zt::Bpb{});
  ASSERT_EQ(connect(*heap_disk), 0);
  EXPECT_EQ(fsPhysicalDiskDisconnected(heap_disk->pdisk()), 0);
  // The disconnect freed the record, so the test disk must drop its pointer to it.
  heap_disk->forget_pdisk();
  auto glue_disk = TestDisk::ram(8192);
  zt::write_volume(*glue_disk, 0, zt::Bpb{});
  ASSERT_EQ(connect(*glue_disk), 0);
  EXPECT_EQ(fsCloseFileSystem(), 0);
  // Closing took the disk back without an unmount call, and the record can still be read because
  // it was not freed.
  EXPECT_EQ(glue_disk->pdisk()->ptPartList, nullptr) << "taken back, still the glue's record";
  ASSERT_EQ(fsInitFileSystem(), 0);
}

}  // namespace
