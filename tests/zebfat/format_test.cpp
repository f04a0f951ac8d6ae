// Formatting and partition tables on RAM and sparse-file disks. Built twice:
// against zebfat_format (MBR) and zebfat_format_nombr (whole disk,
// ZEBFAT_FORMAT_NO_MBR=1).
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fat_fixtures.h"
#include "fat_test_util.h"
#include "sim/clock.h"

using sim::storage::Op;
using sim::storage::TestDisk;

namespace {

// Each test connects a simulated disk, formats or partitions it through the public calls, and
// compares the raw sectors with values worked out by hand. sector_of fetches a sector and entry,
// get16 and get32 pick fields out of it, while drive and partitions_of show what the library has
// mounted. A disk has to be connected before it is formatted, and a successful format leaves the
// volume mounted without a new connect. The two builds differ mainly in where a volume starts:
// sector 0 without a partition table, sector 63 with one.
constexpr UINT32 kFat32Disk = 4096063;  // the smallest disk formatted as FAT32 by both variants

std::vector<UINT8> sector_of(TestDisk& disk, UINT32 sector) {
  std::vector<UINT8> s(512);
  disk.load(sector, 1, s.data());
  return s;
}

// The table starts at byte 446 and an entry takes 16 bytes: type at 4, first sector at 8, sector
// count at 12. The pointer goes into the caller's vector and is valid only as long as that vector
// lives.
const UINT8* entry(const std::vector<UINT8>& sector, int i) { return sector.data() + 446 + 16 * i; }

class FormatTest : public zt::FatTest {
 protected:
  // A failed connect is recorded but does not stop the test, since ASSERT_ macros cannot be used
  // in a function that returns a value. The caller owns the disk.
  std::unique_ptr<TestDisk> connected_ram(UINT32 sectors, INT type = FS_DISK_CARD) {
    auto disk = TestDisk::ram(sectors, type);
    EXPECT_EQ(connect(*disk), 0);
    return disk;
  }
};

TEST_F(FormatTest, SmallDiskGetsTheTableLayout) {
  auto disk = connected_ram(2000);
  ASSERT_EQ(fsFormatFlashMemoryCard(disk->pdisk()), 0);
#if ZEBFAT_FORMAT_NO_MBR
  const UINT32 start = 0;
#else
  const UINT32 start = 63;
  auto mbr = sector_of(*disk, 0);
  // Active, CHS 3/3/4 to 124/3/4 under 4 heads of 4 sectors, FAT12 type.
  const UINT8 expected[16] = {0x80, 3, 4, 3, 0x01, 3, 4, 124, 63, 0, 0, 0, 0x91, 0x07, 0, 0};
  // Sector 63 is track 15, sector 4; track 15 is cylinder 3, head 3. The last sector, 1999, is
  // track 499, so cylinder 124, head 3, sector 4. Bytes 0x91 0x07 are 1937, the 2000 sectors less
  // the 63 before the partition. entry(mbr, 1) serves as the end of entry 0.
  EXPECT_EQ(std::vector<UINT8>(entry(mbr, 0), entry(mbr, 1)), std::vector<UINT8>(expected, expected + 16));
  EXPECT_EQ(mbr[510], 0x55);
#endif
  auto boot = sector_of(*disk, start);
  EXPECT_EQ(boot[0], 0xE9);
  EXPECT_EQ(boot[13], 8);
  // One FAT sector is enough: 2000 sectors make at most 250 clusters of 8, and 252 entries of 12
  // bits take 378 bytes.
  EXPECT_EQ(get16(&boot[22]), 1);
  EXPECT_EQ(get16(&boot[17]), 256);
  // The count of sectors before the volume must equal its real start, which is 0 in the build
  // without a table.
  EXPECT_EQ(get32(&boot[28]), start);
  EXPECT_EQ(std::string((char*)&boot[54], 8), "FAT12   ");
  LDISK_T* ld = drive('C');
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(ld->ucFileSysType, 12);
  EXPECT_EQ(ld->tFatInfo.uBpbTotalSectors, 2000 - start);
}

TEST_F(FormatTest, OnlyConnectedDisksAreFormatted) {
  EXPECT_EQ(fsFormatFlashMemoryCard(nullptr), FAT_ERR_GENERAL);
  auto loose = TestDisk::ram(2000);
  // A disk that was never connected gets another code than a null pointer, and must be refused
  // before the first write.
  EXPECT_EQ(fsFormatFlashMemoryCard(loose->pdisk()), FAT_ERR_NO_DISK);
  EXPECT_TRUE(loose->writes().empty());
}

TEST_F(FormatTest, EveryFailedWriteIsReported) {
  // The sectors a good format writes, each failing in turn.
  auto good = connected_ram(2000);
  good->clear_calls();
  ASSERT_EQ(fsFormatFlashMemoryCard(good->pdisk()), 0);
  // A set, so a sector written more than once in a format is tried once.
  std::set<UINT32> written;
  for (const auto& w : good->writes())
    for (INT i = 0; i < w.count; ++i) written.insert(w.sector + (UINT32)i);
  ASSERT_FALSE(written.empty());
  for (UINT32 sector : written) {
    auto disk = TestDisk::ram(2000);
    // Every round takes a fresh disk of the same size, so the format goes through the same sectors
    // as the good one.
    ASSERT_EQ(fsPhysicalDiskConnected(disk->pdisk()), 0);
    disk->fail_sector(Op::Write, sector);
    EXPECT_LT(fsFormatFlashMemoryCard(disk->pdisk()), 0) << "sector " << sector;
    // The fault is lifted first, so that it can affect only the format and not the unmount.
    disk->clear_faults();
    fsUnmountPhysicalDisk(disk->pdisk());
  }
}

TEST_F(FormatTest, FailedFat32WritesAreReported) {
  std::string img = fixtures::temp_dir() + "/fat32.img";
  UINT32 start = ZEBFAT_FORMAT_NO_MBR ? 0 : 63, fat = 3994;
  // A FAT32 format writes too many sectors to fail each in turn, so this samples them: boot sector
  // and information sector, their copies at 6 and 7, a reserved sector, the start of each FAT, and
  // the first data sector at 34 + 2 * 3994 = 8022.
  for (UINT32 offset : {0u, 1u, 6u, 7u, 20u, 34u, 34u + fat, 34u + 2 * fat}) {
    // The last round's image is removed, so no round starts on what an earlier format left.
    std::remove(img.c_str());
    auto disk = TestDisk::file(img, kFat32Disk);
    ASSERT_EQ(connect(*disk), 0);
    disk->fail_sector(Op::Write, start + offset);
    EXPECT_LT(fsFormatFlashMemoryCard(disk->pdisk()), 0) << "sector " << start + offset;
    disk->clear_faults();
    fsUnmountPhysicalDisk(disk->pdisk());
  }
}

TEST_F(FormatTest, Fat32LayoutAndBackupBootSector) {
  std::string img = fixtures::temp_dir() + "/fat32.img";
  auto disk = TestDisk::file(img, kFat32Disk);
  ASSERT_EQ(connect(*disk), 0);
  ASSERT_EQ(fsFormatFlashMemoryCard(disk->pdisk()), 0);
  UINT32 start = ZEBFAT_FORMAT_NO_MBR ? 0 : 63;
  auto boot = sector_of(*disk, start);
  EXPECT_EQ(boot, sector_of(*disk, start + 6));
  EXPECT_EQ(std::string((char*)&boot[3], 8), "MSDOS5.0");
  EXPECT_EQ(boot[13], 8);
  EXPECT_EQ(get16(&boot[14]), 34);
  // 3994 sectors hold 511232 entries of 4 bytes. After the 8022 sectors of reserved area and FATs,
  // the volume starting at sector 63 has room for 510997 clusters of 8 sectors.
  EXPECT_EQ(get32(&boot[36]), 3994u);
  auto info = sector_of(*disk, start + 1);
  EXPECT_EQ(get32(&info[0]), 0x41615252u);
  // All ones in the free cluster count means that the count is not known, so a reader has to work
  // it out from the FAT.
  EXPECT_EQ(get32(&info[488]), 0xFFFFFFFFu);
  EXPECT_EQ(info, sector_of(*disk, start + 7));
  // Both FAT copies start alike: media entry, end mark, root end of chain.
  auto fat1 = sector_of(*disk, start + 34), fat2 = sector_of(*disk, start + 34 + 3994);
  EXPECT_EQ(get32(&fat1[8]), 0x0FFFFFFFu);
  EXPECT_EQ(fat1, fat2);
#if !ZEBFAT_FORMAT_NO_MBR
  // The temporary vector lives to the end of the full expression, so the pointer from entry is
  // still good when byte 4 is read.
  EXPECT_EQ(entry(sector_of(*disk, 0), 0)[4], 0x0C);
#endif
  LDISK_T* ld = drive('C');
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(ld->ucFileSysType, 32);
}

TEST_F(FormatTest, SuccessiveFormatsGetNewVolumeIds) {
  auto disk = connected_ram(8000);
  ASSERT_EQ(fsFormatFlashMemoryCard(disk->pdisk()), 0);
  UINT32 first = 0, second = 0;
  ASSERT_EQ(fsGetLDiskVolID('C', &first), 0);
  // Simulated time moves on between the formats; the test asks for a new ID only when the clock
  // has advanced.
  sim::clock::step_ticks(1234);
  ASSERT_EQ(fsFormatFlashMemoryCard(disk->pdisk()), 0);
  ASSERT_EQ(fsGetLDiskVolID('C', &second), 0);
  EXPECT_NE(first, second);
}

TEST_F(FormatTest, OpenFilesAreClosedAndTheOldVolumeLeavesNothingBehind) {
  auto disk = connected_ram(16000);
  ASSERT_EQ(fsFormatFlashMemoryCard(disk->pdisk()), 0);
  INT h = fsOpenFile(zt::Wide("C:\\OPEN.TXT"), nullptr, FS_OPEN_CREATE | FS_OPEN_WRITE);
  ASSERT_GE(h, 0);
  // The file stays open across the second format with 5000 bytes, ten sectors, written through its
  // handle.
  std::string text(5000, 'q');
  INT put = 0;
  ASSERT_EQ(fsWriteFile(h, (UINT8*)text.data(), (INT)text.size(), &put), 0);
  ASSERT_EQ(fsFormatFlashMemoryCard(disk->pdisk()), 0);
  // The format has already closed the handle, so closing it again must fail and not reach a file
  // of the new volume.
  EXPECT_EQ(fsCloseFile(h), FAT_ERR_BAD_HANDLE);
  INT result = 0;
  zt::read_all("C:\\OPEN.TXT", &result);
  EXPECT_EQ(result, FAT_ERR_FILE_NOT_FOUND);
  // Taking the disk back writes nothing of the old volume over the new one.
  disk->clear_calls();
  ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  EXPECT_TRUE(disk->writes().empty());
}

// ---- Partition tables --------------------------------------------------------------------

#if ZEBFAT_FORMAT_NO_MBR
constexpr UINT32 kBase = 0, kFirstStart = 63;
#else
// Partition sizes are counted from kBase, while the first partition starts at kFirstStart in both
// builds. A first size of 2000 sectors therefore gives 2000 usable ones here, but 2000 - 63 = 1937
// where kBase is 0.
constexpr UINT32 kBase = 63, kFirstStart = 63;
#endif

TEST_F(FormatTest, ThreePartitionsMakeAnExtendedChain) {
  auto disk = connected_ram(20000);
  // Sizes are in KB, two sectors each: 2000, 4000 and 6000 sectors.
  UINT32 sizes[3] = {1000, 2000, 3000};
  ASSERT_EQ(fsCreateDiskPartition(disk->pdisk(), sizes, 3), 0);
  // With kBase 63 the extended partition starts at 2063 and spans the remaining 17937 sectors.
  const UINT32 ext = kBase + 2000, rest = 20000 - kBase - 2000;
  auto mbr = sector_of(*disk, 0);
  EXPECT_EQ(entry(mbr, 0)[4], 0x0C);
  EXPECT_EQ(get32(entry(mbr, 0) + 8), kFirstStart);
  EXPECT_EQ(get32(entry(mbr, 0) + 12), 2000 - (kFirstStart - kBase));
  EXPECT_EQ(entry(mbr, 1)[4], 0x0F);
  EXPECT_EQ(get32(entry(mbr, 1) + 8), ext);
  EXPECT_EQ(get32(entry(mbr, 1) + 12), rest);
  auto ebr1 = sector_of(*disk, ext);
  EXPECT_EQ(entry(ebr1, 0)[4], 0x0B);
  // A logical partition's start counts from the table sector describing it. The 63 sectors in
  // between come out of its size, leaving 4000 - 63 = 3937.
  EXPECT_EQ(get32(entry(ebr1, 0) + 8), 63u);
  EXPECT_EQ(get32(entry(ebr1, 0) + 12), 4000u - 63);
  EXPECT_EQ(entry(ebr1, 1)[4], 0x05);
  // The link counts from the start of the extended partition, so 4000 leads to the second table at
  // ext + 4000.
  EXPECT_EQ(get32(entry(ebr1, 1) + 8), 4000u);
  EXPECT_EQ(get32(entry(ebr1, 1) + 12), rest - 4000);
  auto ebr2 = sector_of(*disk, ext + 4000);
  EXPECT_EQ(get32(entry(ebr2, 0) + 12), 6000u - 63);
  // An empty second entry ends the chain.
  EXPECT_EQ(entry(ebr2, 1)[4], 0);
  auto parts = zt::partitions_of(disk->pdisk());
  ASSERT_EQ(parts.size(), 3u);
  // The mounted list holds absolute sectors, unlike the tables: with kBase 63 these are 2126 and
  // 6126.
  EXPECT_EQ(parts[1]->uStartSecN, ext + 63);
  EXPECT_EQ(parts[2]->uStartSecN, ext + 4000 + 63);
}

TEST_F(FormatTest, ASizeLeavingTooLittleTakesTheRestAndNoExtendedEntry) {
  // 1000 KB would leave 255 sectors over, too few for another partition.
  auto disk = connected_ram(kBase + 2000 + 255);
  UINT32 sizes[2] = {1000, 500};
  ASSERT_EQ(fsCreateDiskPartition(disk->pdisk(), sizes, 2), 0);
  // The array is also output: the call writes back the size really used, 2255 / 2 = 1127 KB, and 0
  // for the partition that found no room.
  EXPECT_EQ(sizes[0], (2000u + 255) / 2);
  EXPECT_EQ(sizes[1], 0u);
  // Doubled to sectors this is 0xFFFFFFFE, which still fits 32 bits, so it is cut down to the disk
  // and not refused.
  UINT32 largest[1] = {0x7FFFFFFFu};
  ASSERT_EQ(fsCreateDiskPartition(disk->pdisk(), largest, 1), 0);
  EXPECT_EQ(largest[0], (2000u + 255) / 2) << "beyond the disk: the rest of it";
  auto mbr = sector_of(*disk, 0);
  // 1127 KB are 2254 sectors; the odd last sector is left out.
  EXPECT_EQ(get32(entry(mbr, 0) + 12), sizes[0] * 2 - (kFirstStart - kBase));
  EXPECT_EQ(entry(mbr, 1)[4], 0);
}

TEST_F(FormatTest, TooSmallOrBadSizesAreRefusedAndNothingIsWritten) {
  struct Case {
    std::vector<UINT32> sizes;
  };
  // A first partition below 256 KB, a logical one below 256 KB + 63
  // sectors, an explicit zero size with room left, no sizes at all, and
  // sizes whose sector counts or sums would pass 32 bits.
  for (const Case& c : {Case{{100}}, Case{{20}}, Case{{2000, 100, 1000}}, Case{{2000, 0, 1000}}, Case{{}},
                        Case{{0xFFFFFFF0u}}, Case{{0xFFFFFF90u, 1000}}, Case{{2000, 0x80000000u}}}) {
    auto disk = connected_ram(20000);
    // A copy, because the call may rewrite the sizes.
    std::vector<UINT32> sizes = c.sizes;
    disk->clear_calls();
    // In 32 bits 0x80000000 KB would double to 0 sectors and 0xFFFFFFF0 to 0xFFFFFFE0, so a check
    // made after the doubling would see the wrong number. The empty case passes a count of 0.
    EXPECT_EQ(fsCreateDiskPartition(disk->pdisk(), sizes.data(), (INT)sizes.size()), FAT_ERR_BAD_PARTITION_SIZE);
    EXPECT_TRUE(disk->writes().empty());
    fsUnmountPhysicalDisk(disk->pdisk());
  }
  auto unlisted = TestDisk::ram(20000);
  UINT32 one = 1000;
  // The size is fine here; the disk is refused because it was never connected, with the same code
  // as a bad size.
  EXPECT_EQ(fsCreateDiskPartition(unlisted->pdisk(), &one, 1), FAT_ERR_BAD_PARTITION_SIZE);
}

TEST_F(FormatTest, PartitionTypeGoesIntoTheEntryNotTheBootCode) {
  auto disk = connected_ram(20000);
  ASSERT_EQ(fsTwoPartAndFormatAll(disk->pdisk(), 2000, 3000), 0);
  auto mbr = sector_of(*disk, 0);
  // Byte 4 of the sector itself lies in the boot code, while the type of entry 0 is at 446 + 4 =
  // 450.
  EXPECT_EQ(mbr[4], 0);
  EXPECT_EQ(entry(mbr, 0)[4], 0x01);  // FAT12 by its cluster count
  // The first partition takes 2000 KB, so the extended one begins 4000 sectors after kBase.
  const UINT32 ext = kBase + 4000;
  auto ebr = sector_of(*disk, ext);
  EXPECT_EQ(ebr[4], 0);
  EXPECT_EQ(entry(ebr, 0)[4], 0x01);
  auto parts = zt::partitions_of(disk->pdisk());
  ASSERT_EQ(parts.size(), 2u);
  for (PARTITION_T* p : parts) {
    ASSERT_NE(p->ptLDisk, nullptr);
    EXPECT_EQ(p->ptLDisk->ucFileSysType, 12);
  }
}

// ---- Formatting by drive and by disk type -------------------------------------------------

TEST_F(FormatTest, FormatDiskChoosesByTypeAndPartition) {
  auto card = connected_ram(8000, FS_DISK_CARD);
  auto nand = connected_ram(20000, FS_DISK_NAND);
  UINT32 sizes[1] = {5000};
  ASSERT_EQ(fsCreateDiskPartition(nand->pdisk(), sizes, 1), 0);
  // Partitions count from 1 and the NAND disk has only one, so 2 finds nothing.
  EXPECT_EQ(fsFormatDisk(FS_DISK_NAND, 2), FAT_ERR_NO_DISK);
  EXPECT_EQ(fsFormatDisk(FS_DISK_USB, 0), FAT_ERR_NO_DISK);
  ASSERT_EQ(fsFormatDisk(FS_DISK_NAND, 1), 0);
  auto parts = zt::partitions_of(nand->pdisk());
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_NE(parts[0]->ptLDisk, nullptr);
  // The card was never partitioned; number 0 formats it all the same.
  ASSERT_EQ(fsFormatDisk(FS_DISK_CARD, 0), 0);
  EXPECT_NE(zt::partitions_of(card->pdisk())[0]->ptLDisk, nullptr);
}

TEST_F(FormatTest, FormatFixedDriveChecksTheLetter) {
  EXPECT_EQ(fsFormatFixedDrive('!'), FAT_ERR_BAD_DRIVE_LETTER);
  // A valid letter with no drive behind it gets another code than a character that is no letter.
  EXPECT_EQ(fsFormatFixedDrive('q'), FAT_ERR_NO_DISK);
  ASSERT_EQ(fsAssignDriveNumber('S', FS_DISK_CARD, 0, 1), 0);
  EXPECT_EQ(fsFormatFixedDrive('s'), FAT_ERR_NO_DISK);  // no disk connected yet
  auto disk = connected_ram(8000);
  // The letter was assigned before any disk was there and applies once one connects. Lower case
  // names the same drive.
  ASSERT_EQ(fsFormatFixedDrive('s'), 0);
  EXPECT_NE(drive('S'), nullptr);
}

#if !ZEBFAT_FORMAT_NO_MBR
TEST_F(FormatTest, ReservedAreaMovesThePartitionStart) {
  auto disk = connected_ram(8000);
  ASSERT_EQ(fsSetReservedArea(600), 0);
  ASSERT_EQ(fsFormatFlashMemoryCard(disk->pdisk()), 0);
  // Back to 63, the start the other tests reckon with.
  fsSetReservedArea(63);
  EXPECT_EQ(get32(entry(sector_of(*disk, 0), 0) + 8), 600u);
  auto boot = sector_of(*disk, 600);
  EXPECT_EQ(get32(&boot[28]), 600u);
  // The volume ends with the disk, so a later start makes it shorter: 8000 - 600 = 7400.
  EXPECT_EQ(get16(&boot[19]), 7400u);
  ASSERT_NE(drive('C'), nullptr);
}
#endif

}  // namespace
