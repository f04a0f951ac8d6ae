// Volumes and partition tables made by mkfs.fat and sfdisk, mounted and
// compared with what minfo, mdir and sfdisk report.
#include <algorithm>
#include <string>
#include <vector>

#include "fat_fixtures.h"
#include "fat_images.h"
#include "fat_test_util.h"

using sim::storage::TestDisk;

namespace {

// ---- Fixtures made by outside tools (oracle) --------------------------------------------

struct FatKind {
  // Arguments for mkfs.fat. The -F in them forces the FAT width, which type repeats as the value
  // the mount should find.
  const char* options;
  std::uint64_t sectors;
  UINT8 type;
};

class MountOracleTest : public zt::FatTest {};

TEST_F(MountOracleTest, WholeDiskVolumesMatchMinfo) {
  std::string dir = fixtures::temp_dir();
  for (FatKind k : {FatKind{"-F 12 -n TWELVE", 8192, 12}, FatKind{"-F 16 -s 4 -n SIXTEEN", 65536, 16},
                    FatKind{"-F 32 -s 1 -n THIRTYTWO", 140000, 32}}) {
    std::string img = dir + "/whole.img";
    fixtures::blank_image(img, k.sectors);
    // The fixed serial number gives minfo a known value to report.
    fixtures::mkfs(img, 0, k.sectors, std::string(k.options) + " -i 1234ABCD");
    auto info = fixtures::minfo(img);
    auto disk = TestDisk::open_file(img);
    ASSERT_EQ(connect(*disk), 0);
    LDISK_T* ld = drive('C');
    ASSERT_NE(ld, nullptr) << k.options;
    const FAT_INFO_T& fi = ld->tFatInfo;
    EXPECT_EQ(ld->ucFileSysType, k.type);
    // minfo's output is kept as text, so the numbers are turned into text with the same unit. A
    // missing line reads as an empty string and fails the comparison.
    EXPECT_EQ(std::to_string(fi.uBpbBytesPerSec) + " bytes", info["sector size"]);
    EXPECT_EQ(std::to_string(fi.uBpbSecPerClus) + " sectors", info["cluster size"]);
    EXPECT_EQ(std::to_string(fi.usBpbRsvdSecCnt), info["reserved (boot) sectors"]);
    EXPECT_EQ(std::to_string(fi.ucBpbNumFATs), info["fats"]);
    EXPECT_EQ(std::to_string(fi.usBpbRootEntCnt), info["max available root directory slots"]);
    // FAT32 has its FAT size in a separate 32-bit field, which minfo prints under another name.
    EXPECT_EQ(std::to_string(fi.uBpbFatSize), k.type == 32 ? info["Big fatlen"] : info["sectors per fat"]);
    EXPECT_EQ(std::to_string(fi.uBpbHiddSec), info["hidden sectors"]);
    // The 16-bit total is 0 when the count does not fit: 8192 sectors are in the small field,
    // 65536 and 140000 in the big one.
    std::string total = info["small size"] != "0 sectors" ? info["small size"] : info["big size"];
    EXPECT_EQ(std::to_string(fi.uBpbTotalSectors) + " sectors", total);
    EXPECT_EQ(info["serial number"], "1234ABCD");
    EXPECT_EQ(std::string(fi.sBsVolLab), info["disk label"]);
    if (k.type == 32) {
      EXPECT_EQ(std::to_string(fi.uBpbRootClus), info["rootCluster"]);
    }
    // The image is rewritten under the same name in the next round, and that volume is again
    // expected at C.
    ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  }
}

TEST_F(MountOracleTest, PartitionsOfBothExtendedTypesMountInChainOrder) {
  std::string dir = fixtures::temp_dir();
  // Both type codes for an extended partition must lead to the same result.
  for (const char* ext : {"f", "5"}) {
    std::string img = dir + "/parts.img";
    fixtures::blank_image(img, 400000);
    fixtures::sfdisk(img, std::string("label: dos\n") +
                              "start=2048, size=16000, type=1\n"
                              "start=20480, size=70000, type=6\n"
                              "start=100000, size=290000, type=" +
                              ext +
                              "\n"
                              "start=102048, size=30000, type=e\n"
                              "start=134144, size=20000, type=7\n"
                              "start=156192, size=140000, type=b\n"
                              "start=300000, size=20000, type=82\n");
    auto parts = fixtures::partitions(img);
    // Seven with the extended partition itself: indexes 0 and 1 are primary, 2 is the extended
    // one, and 3 to 6 are the logical ones inside it.
    ASSERT_EQ(parts.size(), 7u);
    fixtures::mkfs(img, parts[0].start, parts[0].size, "-F 12");
    fixtures::mkfs(img, parts[1].start, parts[1].size, "-F 16");
    fixtures::mkfs(img, parts[3].start, parts[3].size, "-F 16");
    // The partitions of types 7 and 82 get no FAT volume.
    fixtures::mkfs(img, parts[5].start, parts[5].size, "-F 32 -s 1");
    auto disk = TestDisk::open_file(img);
    ASSERT_EQ(connect(*disk), 0);
    auto mine = zt::partitions_of(disk->pdisk());
    std::vector<fixtures::SfdiskPartition> expected;
    // The extended container and type 82 are not expected in the library's list. Type 7 is,
    // although it cannot be mounted, so five remain.
    for (auto& p : parts)
      if (p.type != "f" && p.type != "5" && p.type != "82") expected.push_back(p);
    ASSERT_EQ(mine.size(), expected.size()) << "extended type " << ext;
    std::vector<char> letters;
    for (size_t i = 0; i < mine.size(); ++i) {
      EXPECT_EQ(mine[i]->uStartSecN, expected[i].start) << i;
      EXPECT_EQ(mine[i]->uTotalSecN, expected[i].size) << i;
      // sfdisk prints the type in hexadecimal without a prefix, hence base 16.
      EXPECT_EQ(mine[i]->ucPartitionType, std::stoul(expected[i].type, nullptr, 16)) << i;
      letters.push_back(mine[i]->ptLDisk != nullptr ? (char)mine[i]->ptLDisk->nDriveNo : '-');
    }
    // The partition that does not mount keeps its place in the list but uses up no letter, so the
    // one after it gets F.
    EXPECT_EQ(letters, (std::vector<char>{'C', 'D', 'E', '-', 'F'}));
    EXPECT_EQ(mine[3]->nErrorCode, FAT_ERR_UNKNOWN_PARTITION_TYPE);
    EXPECT_EQ(drive('F')->ucFileSysType, 32);
    ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  }
}

// Free bytes as mdir reports them.
std::uint64_t mdir_free(const std::string& img) {
  std::string mdir = fixtures::must("mdir -i " + img + " ::");
  std::string digits;
  auto pos = mdir.find("bytes free");
  // Output without that line counts as 0 bytes free.
  if (pos == std::string::npos) return 0;
  // Takes the digits from the start of that line up to the words, dropping the gaps between
  // groups: "16 500 736 bytes free" gives 16500736. If no newline comes before, npos + 1 is 0 and
  // the scan starts at the beginning.
  for (size_t i = mdir.rfind('\n', pos) + 1; i < pos; ++i)
    if (isdigit((unsigned char)mdir[i])) digits += mdir[i];
  return std::stoull(digits);
}

// A global, because the callback is a plain function with no argument for the caller's own data.
std::uint64_t g_reported_sectors;
void count_free_run(PDISK_T*, UINT32, INT sectors) { g_reported_sectors += (std::uint64_t)sectors; }

TEST_F(MountOracleTest, FreeSpaceAgreesWithMtools) {
  std::string dir = fixtures::temp_dir();
  // FAT12 with a FAT longer than one 8-sector piece (entries across pieces),
  // FAT16, and FAT32 of several GiB on a sparse file.
  for (FatKind k : {FatKind{"-F 12 -s 2", 8192, 12}, FatKind{"-F 16 -s 1", 60000, 16},
                    FatKind{"-F 32 -s 64", 6ull * 1024 * 1024 * 2, 32}}) {
    std::string img = dir + "/free.img";
    fixtures::blank_image(img, k.sectors);
    fixtures::mkfs(img, 0, k.sectors, k.options);
    fixtures::put_file(img, "/a.bin", std::string(100000, 'a'));
    fixtures::put_file(img, "/b.bin", std::string(3000, 'b'));
    // Removing a.bin after b.bin was written means the free space need not be one single run.
    fixtures::run("mdel -i " + img + " ::/a.bin");
    fixtures::put_file(img, "/c.bin", std::string(50000, 'c'));
    // Taken before the library mounts the image, so the two counts are independent.
    std::uint64_t expected = mdir_free(img);
    auto disk = TestDisk::open_file(img);
    ASSERT_EQ(connect(*disk), 0);
    g_reported_sectors = 0;
    // Installed after the connect and removed right after the query, so only runs reported by
    // fsDiskFreeSpace are summed.
    fsInstallFileDelCallBack(count_free_run);
    UINT32 block = 0, free_kb = 0, total_kb = 0;
    ASSERT_EQ(fsDiskFreeSpace('C', &block, &free_kb, &total_kb), 0);
    fsInstallFileDelCallBack(nullptr);
    // The library reports whole KB, so the byte count is rounded down to match.
    EXPECT_EQ((std::uint64_t)free_kb, expected / 1024) << k.options;
    // The sum of the runs is exact to the sector and catches a difference that rounding to KB
    // would hide.
    EXPECT_EQ(g_reported_sectors * 512, expected) << "every free run reported to the delete callback";
    EXPECT_EQ(zt::read_all("C:\\c.bin"), std::string(50000, 'c'));
    ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  }
}

}  // namespace
