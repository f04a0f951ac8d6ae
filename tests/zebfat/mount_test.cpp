// Disks, partition tables, boot sectors, drive letters and mount.
#include <algorithm>
#include <string>
#include <vector>

#include "fat_fixtures.h"
#include "fat_images.h"
#include "fat_test_util.h"

using sim::storage::TestDisk;

namespace {

class MountTest : public zt::FatTest {};

// ---- Boot sectors built by hand -------------------------------------------------

TEST_F(MountTest, ClusterCountDecidesTheFatType) {
  struct Case {
    UINT32 clusters;
    UINT8 type;
  };
  for (Case c : {Case{4084, 12}, Case{4085, 16}, Case{65524, 16}, Case{65525, 32}}) {
    zt::Bpb b;
    b.clusters = c.clusters;
    b.fat32_layout = c.type == 32;
    auto disk = TestDisk::ram(b.total() + 8);
    zt::write_volume(*disk, 0, b);
    ASSERT_EQ(connect(*disk), 0);
    LDISK_T* ld = drive('C');
    ASSERT_NE(ld, nullptr) << c.clusters;
    EXPECT_EQ(ld->ucFileSysType, c.type) << c.clusters;
    EXPECT_EQ(ld->tFatInfo.uLastClusNo, c.clusters + 1);
    EXPECT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  }
}

TEST_F(MountTest, BadBootSectorsLeaveThePartitionWithoutAVolume) {
  zt::Bpb big_sectors;
  big_sectors.bytes_per_sec = 1024;
  auto disk = TestDisk::ram(20000);
  zt::write_table(*disk, 0, {{0x80, 0x06, 100, 8000}, {0x00, 0x06, 9000, 8000}});
  zt::write_volume(*disk, 100, big_sectors);
  zt::Bpb good;
  good.clusters = 6000;
  zt::write_volume(*disk, 9000, good);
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
  zt::write_table(*disk, 0, {{0x00, 0x06, 100, 10000}, {0x01, 0x06, 20000, 10000}});
  ASSERT_EQ(connect(*disk), 0);
  EXPECT_EQ(zt::partitions_of(disk->pdisk()).size(), 1u);
  fsUnmountPhysicalDisk(disk->pdisk());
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
  EXPECT_EQ(parts[0]->nErrorCode, FAT_ERR_UNKNOWN_PARTITION_TYPE);
  EXPECT_EQ(fs_physical_disk_list(), disk->pdisk());
  EXPECT_EQ(fs_logical_disk_list(), nullptr);
}

TEST_F(MountTest, NandWithoutSignatureIsListedWithoutVolume) {
  auto nand = TestDisk::ram(4096, FS_DISK_NAND);
  ASSERT_EQ(connect(*nand), 0);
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
  std::vector<STORAGE_DRIVER_T> tables(9, *TestDisk::driver());
  for (int i = 0; i < 9; ++i) {
    disks.push_back(TestDisk::ram(8192));
    zt::write_volume(*disks.back(), 0, zt::Bpb{});
    disks.back()->pdisk()->ptDriver = &tables[i];
    EXPECT_EQ(connect(*disks.back()), i < 8 ? 0 : FAT_ERR_DISK_IO) << i;
  }
  EXPECT_EQ(fsCheckDriverPointer(&tables[8]), nullptr);
  UINT8 buf[512];
  EXPECT_EQ(fsIORead(disks[8]->pdisk(), 0, 1, buf), FAT_ERR_DISK_IO);
  for (auto& d : disks) fsUnmountPhysicalDisk(d->pdisk());
  // A new start forgets every driver: eight fresh tables fit again.
  fsCloseFileSystem();
  ASSERT_EQ(fsInitFileSystem(), 0);
  EXPECT_EQ(fsCheckDriverPointer(&tables[0]), nullptr);
  for (int i = 1; i < 9; ++i) {
    disks[i]->pdisk()->ptDriver = &tables[i];
    EXPECT_EQ(connect(*disks[i]), 0) << i;
  }
  for (auto& d : disks) fsUnmountPhysicalDisk(d->pdisk());
}

// ---- Drive letters and callbacks -----------------------------------------------------

std::vector<char> g_mounted;
std::vector<char> g_unmounted;
void on_mount(LDISK_T* ld) { g_mounted.push_back((char)ld->nDriveNo); }
void on_unmount(LDISK_T* ld) { g_unmounted.push_back((char)ld->nDriveNo); }

TEST_F(MountTest, FixedAssignmentsGiveTheirLetterAndStayReserved) {
  g_mounted.clear();
  g_unmounted.clear();
  fsInstallDiskMountCallBack(on_mount);
  fsInstallDiskUnmountCallBack(on_unmount);
  ASSERT_EQ(fsAssignDriveNumber('A', FS_DISK_CARD, 0, 1), 0);
  EXPECT_EQ(fsAssignDriveNumber('a', FS_DISK_CARD, 0, 1), FAT_ERR_BAD_DRIVE_LETTER) << "same assignment twice";
  EXPECT_EQ(fsAssignDriveNumber('[', FS_DISK_CARD, 0, 2), FAT_ERR_BAD_DRIVE_LETTER);
  auto card = TestDisk::ram(8192, FS_DISK_CARD);
  auto usb = TestDisk::ram(8192, FS_DISK_USB);
  zt::write_volume(*card, 0, zt::Bpb{});
  zt::write_volume(*usb, 0, zt::Bpb{});
  ASSERT_EQ(connect(*usb), 0);
  ASSERT_EQ(connect(*card), 0);
  EXPECT_EQ(g_mounted, (std::vector<char>{'C', 'A'}));
  EXPECT_EQ(fs_last_drive_no(), 'D');
  ASSERT_EQ(fsUnmountPhysicalDisk(card->pdisk()), 0);
  EXPECT_EQ(g_unmounted, (std::vector<char>{'A'}));
  EXPECT_EQ(fsAssignDriveNumber('A', FS_DISK_USB, 1, 1), FAT_ERR_NO_FREE_DRIVE) << "A stays reserved";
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
  fsReleaseDiskInformation(copy);
  EXPECT_EQ(fs_physical_disk_list(), nullptr);
  EXPECT_EQ(drive('C'), nullptr);
}

TEST_F(MountTest, DisconnectFreesTheRecordAndCloseFileSystemFreesNothing) {
  auto heap_disk = TestDisk::ram(8192);
  zt::write_volume(*heap_disk, 0, zt::Bpb{});
  ASSERT_EQ(connect(*heap_disk), 0);
  EXPECT_EQ(fsPhysicalDiskDisconnected(heap_disk->pdisk()), 0);
  heap_disk->forget_pdisk();
  auto glue_disk = TestDisk::ram(8192);
  zt::write_volume(*glue_disk, 0, zt::Bpb{});
  ASSERT_EQ(connect(*glue_disk), 0);
  EXPECT_EQ(fsCloseFileSystem(), 0);
  EXPECT_EQ(glue_disk->pdisk()->ptPartList, nullptr) << "taken back, still the glue's record";
  ASSERT_EQ(fsInitFileSystem(), 0);
}

}  // namespace
