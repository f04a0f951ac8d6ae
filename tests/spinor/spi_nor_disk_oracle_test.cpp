// A FAT volume on the SPI NOR disk at a 1 MB offset, formatted and filled
// through the FAT library: fsck.fat finds nothing, mcopy gives the files
// back, the library reads them after the disk is opened again, and the
// flash below the offset is as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fat_files.h"
#include "fat_fixtures.h"
#include "spinor_support.h"

namespace spinor_test {
namespace {

struct ChipCase {
  const char* name;
  UINT32 id, bytes;
};

void PrintTo(const ChipCase& c, std::ostream* os) { *os << c.name; }

const ChipCase kChips[] = {
    {"chip_2mb", 0xEF4015, 2 * kMB},
    {"chip_16mb", 0xEF4018, 16 * kMB},
};

std::vector<zt::FatFile> files() {
  return {
      {"C:\\BOOT.INI", "[boot]\r\nimage=app.bin\r\n"},
      {"C:\\A long file name on SPI flash.bin", zt::file_content(1, 70000)},
      {"C:\\DATA\\log one.txt", zt::file_content(2, 9000)},
      {"C:\\DATA\\EMPTY.TXT", ""},
      {"C:\\DATA\\SUB\\cluster.raw", zt::file_content(3, 4096)},
  };
}

class SpiNorVolume : public OnBoard, public testing::WithParamInterface<ChipCase> {};

TEST_P(SpiNorVolume, FormattedAndFilledPassesFsckAndGivesTheFilesToMcopy) {
  const ChipCase& c = GetParam();
  NorFlash& chip = attach(c.id, c.bytes);
  const Bytes boot = pattern(5, kMB);  // images below the FAT offset
  std::copy(boot.begin(), boot.end(), chip.data());

  const INT sectors = SpiFlashOpen(kMB);
  ASSERT_GT(sectors, 0);
  PDISK_T* disk = fs_physical_disk_list();
  ASSERT_NE(disk, nullptr);
  ASSERT_EQ(fsFormatFlashMemoryCard(disk), 0);
  ASSERT_TRUE(zt::write_files(files()));
  SpiClose();  // written back

  EXPECT_EQ(memory(0, kMB), boot);
  const Bytes dumped = memory(kMB, static_cast<size_t>(sectors) * 512);
  const std::string dir = fixtures::temp_dir();
  const zt::DiskImage image = zt::save_disk_image(dumped, dir);
  EXPECT_EQ(fixtures::fsck_problems(image.volume), "");
  const std::string vol = fixtures::volume(image.disk, image.start);
  for (const zt::FatFile& f : files()) EXPECT_EQ(fixtures::get_file(vol, zt::dos_path(f.path)), f.content) << f.path;

  ASSERT_EQ(SpiFlashOpen(kMB), sectors);
  EXPECT_TRUE(zt::files_read_back(files()));
  EXPECT_TRUE(chip.violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Chips, SpiNorVolume, testing::ValuesIn(kChips),
                         [](const testing::TestParamInfo<ChipCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace spinor_test
