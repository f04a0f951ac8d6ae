// Disks of every edge size of the format layouts, formatted by the library on
// sparse files and judged by fsck.fat, minfo and sfdisk; then a file is
// written, the disk connected again, and the volume judged once more.
//
// Built twice: against zebfat_format (MBR) and zebfat_format_nombr (whole
// disk, ZEBFAT_FORMAT_NO_MBR=1). Under qemu (sim) only the rows marked lean
// run; the pc build runs them all.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fat_fixtures.h"
#include "fat_test_util.h"

using sim::storage::TestDisk;

namespace {

struct SizeCase {
  UINT32 disk_sectors;
  UINT32 start;  // first sector of the volume
  UINT32 sectors;
  UINT8 fat_type;
  UINT32 sec_per_clus;
  UINT32 fat_size;
  UINT32 root_entries;
  bool lean;  // also run under qemu
};

// Expected layouts, worked out from the format tables (row edges), the
// 8,400 and 4,096,000-sector thresholds and the FAT32 cluster-size edges.
constexpr SizeCase kSizes[] = {
#if ZEBFAT_FORMAT_NO_MBR
    {2000, 0, 2000, 12, 8, 1, 256, true},
    {2001, 0, 2001, 12, 8, 2, 256, false},
    {4000, 0, 4000, 12, 8, 2, 256, false},
    {4001, 0, 4001, 12, 16, 2, 256, false},
    {8000, 0, 8000, 12, 16, 2, 256, false},
    {8001, 0, 8001, 12, 16, 3, 256, false},
    {8400, 0, 8400, 12, 16, 3, 256, true},
    {8401, 0, 8401, 16, 2, 17, 256, true},
    {16000, 0, 16000, 16, 2, 32, 256, false},
    {32680, 0, 32680, 16, 2, 64, 256, false},
    {32681, 0, 32681, 16, 4, 32, 256, true},
    {262144, 0, 262144, 16, 4, 256, 256, false},
    {262145, 0, 262145, 16, 8, 128, 256, false},
    {524288, 0, 524288, 16, 8, 256, 256, false},
    {524289, 0, 524289, 16, 16, 128, 256, false},
    {1048576, 0, 1048576, 16, 16, 256, 256, false},
    {1048577, 0, 1048577, 16, 32, 128, 256, false},
    {2097152, 0, 2097152, 16, 32, 256, 256, false},
    {2097153, 0, 2097153, 16, 64, 128, 256, false},
    {4095999, 0, 4095999, 16, 64, 250, 256, true},
    {4096000, 0, 4096000, 32, 8, 3994, 0, true},
    {0xFFFFFF, 0, 0xFFFFFF, 32, 8, 16354, 0, false},
    {0x1000000, 0, 0x1000000, 32, 16, 8185, 0, false},
    {0x1FFFFFF, 0, 0x1FFFFFF, 32, 16, 16369, 0, false},
    {0x2000000, 0, 0x2000000, 32, 32, 8189, 0, false},
    {0x3FFFFFF, 0, 0x3FFFFFF, 32, 32, 16377, 0, false},
    {0x4000000, 0, 0x4000000, 32, 64, 8191, 0, false},
#else
    {2000, 63, 1937, 12, 8, 1, 256, true},
    {2001, 63, 1938, 12, 8, 2, 256, false},
    {4000, 63, 3937, 12, 8, 2, 256, false},
    {4001, 63, 3938, 12, 16, 2, 256, false},
    {8000, 63, 7937, 12, 16, 2, 256, false},
    {8001, 63, 7938, 12, 16, 3, 256, false},
    {16000, 63, 15937, 12, 16, 3, 256, false},
    {16001, 63, 15938, 12, 32, 3, 256, false},
    {32000, 63, 31937, 12, 32, 3, 256, false},
    {32001, 63, 31938, 12, 32, 6, 256, false},
    {64000, 63, 63937, 12, 32, 6, 256, false},
    {64001, 63, 63938, 12, 32, 12, 256, false},
    {128000, 63, 127937, 12, 32, 12, 256, false},
    // A FAT16 row whose clusters are few enough for FAT12: formatted as FAT12.
    {128001, 63, 127938, 12, 32, 32, 256, true},
    {256000, 63, 255937, 16, 32, 32, 256, true},
    {256001, 431, 255570, 12, 64, 32, 256, false},
    {512000, 431, 511569, 16, 64, 32, 256, false},
    {512001, 369, 511632, 16, 64, 63, 256, false},
    {1024000, 369, 1023631, 16, 64, 63, 256, false},
    {1024001, 501, 1023500, 16, 64, 125, 256, false},
    {2048000, 501, 2047499, 16, 64, 125, 256, false},
    {2048001, 507, 2047494, 16, 64, 250, 256, false},
    {4095999, 507, 4095492, 16, 64, 250, 256, true},
    // The one partition of a 4,096,000-sector disk is below the threshold.
    {4096000, 63, 4095936, 16, 64, 250, 256, true},
    {4096063, 63, 4096000, 32, 8, 3994, 0, true},
    {0xFFFFFE + 63, 63, 0xFFFFFE, 32, 8, 16354, 0, false},
    {0x1000000 + 63, 63, 0x1000000, 32, 16, 8185, 0, false},
    {0x1FFFFFE + 63, 63, 0x1FFFFFE, 32, 16, 16369, 0, false},
    {0x2000000 + 63, 63, 0x2000000, 32, 32, 8189, 0, false},
    {0x3FFFFFE + 63, 63, 0x3FFFFFE, 32, 32, 16377, 0, false},
    {0x4000000 + 63, 63, 0x4000000, 32, 64, 8191, 0, false},
#endif
};

// Copies the volume at 'start' out of a sparse image into its own sparse
// file (only the parts with data), for the tools that read whole volumes.
std::string volume_file(const std::string& img, UINT32 start, UINT32 sectors) {
  if (start == 0) return img;
  std::string out = img + ".vol";
  int in = open(img.c_str(), O_RDONLY), to = open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  EXPECT_TRUE(in >= 0 && to >= 0);
  off_t begin = (off_t)start * 512, end = begin + (off_t)sectors * 512;
  EXPECT_EQ(ftruncate(to, end - begin), 0);
  std::vector<char> buf(1 << 20);
  for (off_t pos = lseek(in, begin, SEEK_DATA); pos >= 0 && pos < end; pos = lseek(in, pos, SEEK_DATA)) {
    off_t hole = lseek(in, pos, SEEK_HOLE);
    while (pos < hole && pos < end) {
      size_t n = (size_t)std::min<off_t>({(off_t)buf.size(), hole - pos, end - pos});
      ssize_t got = pread(in, buf.data(), n, pos);
      if (got <= 0) break;
      EXPECT_EQ(pwrite(to, buf.data(), (size_t)got, pos - begin), got);
      pos += got;
    }
  }
  close(in);
  close(to);
  return out;
}

std::string fat_name(UINT8 type) { return "FAT" + std::to_string(type) + "   "; }

class FormatOracleTest : public zt::FatTest, public testing::WithParamInterface<SizeCase> {
 protected:
  // fsck.fat, then minfo's fields against the case.
  void judge(const std::string& img, const SizeCase& c) {
    std::string vol = volume_file(img, c.start, c.sectors);
    EXPECT_EQ(fixtures::fsck_problems(vol), "");
    auto info = fixtures::minfo(vol);
    EXPECT_EQ(info["cluster size"], std::to_string(c.sec_per_clus) + " sectors");
    EXPECT_EQ(c.fat_type == 32 ? info["Big fatlen"] : info["sectors per fat"], std::to_string(c.fat_size));
    EXPECT_EQ(info["max available root directory slots"], std::to_string(c.root_entries));
    EXPECT_EQ(info["hidden sectors"], std::to_string(c.start));
    EXPECT_EQ(info["fats"], "2");
    EXPECT_EQ(info["disk type"], fat_name(c.fat_type));
    std::string total = info["small size"] != "0 sectors" ? info["small size"] : info["big size"];
    EXPECT_EQ(total, std::to_string(c.sectors) + " sectors");
  }
};

TEST_P(FormatOracleTest, FormattedDiskPassesTheToolsBeforeAndAfterAWrite) {
  const SizeCase& c = GetParam();
  std::string img = fixtures::temp_dir() + "/disk.img";
  auto disk = TestDisk::file(img, c.disk_sectors);
  ASSERT_EQ(connect(*disk), 0);
  ASSERT_EQ(fsFormatFlashMemoryCard(disk->pdisk()), 0);

  LDISK_T* ld = drive('C');
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(ld->ucFileSysType, c.fat_type);
  if (c.start != 0) {
    auto parts = fixtures::partitions(img);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].start, c.start);
    EXPECT_EQ(parts[0].size, c.sectors);
    const char* type = c.fat_type == 12 ? "1" : c.fat_type == 16 ? "6" : "c";
    EXPECT_EQ(parts[0].type, type);
  }
  judge(img, c);

  std::string content(70000, 'x');
  for (size_t i = 0; i < content.size(); ++i) content[i] = (char)('a' + i % 23);
  ASSERT_EQ(zt::write_all("C:\\Some long name.bin", content), 0);
  ASSERT_EQ(fsMakeDirectory(zt::Wide("C:\\DIR"), nullptr), 0);
  ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  ASSERT_EQ(connect(*disk), 0);
  EXPECT_EQ(zt::read_all("C:\\Some long name.bin"), content);
  ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  judge(img, c);
  EXPECT_EQ(fixtures::get_file(fixtures::volume(img, c.start), "/Some long name.bin"), content);
}

std::string size_name(const testing::TestParamInfo<SizeCase>& info) {
  return std::to_string(info.param.disk_sectors) + "_sectors";
}

std::vector<SizeCase> sizes_to_run() {
  std::vector<SizeCase> v;
  for (const SizeCase& c : kSizes)
    if (c.lean || ZEBFAT_ORACLE_ALL_SIZES) v.push_back(c);
  return v;
}

INSTANTIATE_TEST_SUITE_P(EdgeSizes, FormatOracleTest, testing::ValuesIn(sizes_to_run()), size_name);

}  // namespace
