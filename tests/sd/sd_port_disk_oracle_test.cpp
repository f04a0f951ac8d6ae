// Cards made by mkfs.fat (whole card or behind a partition table) in the
// SD slots: files put by mcopy read back through the FAT library, files the
// library writes come back out through mcopy, and fsck.fat finds nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fat_files.h"
#include "fat_fixtures.h"
#include "sdPortDisk.h"
#include "sd_support.h"

namespace sd_test {
namespace {

// Each case is one card that passes from outside tools to the FAT library and back. The tools
// partition, format and fill an image file, a TestDisk over that file becomes the medium of a
// simulated card, and the library reaches it through the port named by the case. The port must be
// closed before the tools look at the image again, because the library may still hold writes in
// its caches until then.
struct ImageCase {
  const char* name;
  unsigned slot;
  UINT32 sectors;
  UINT32 partition_start;  // 0: the volume fills the card
  const char* mkfs_options;
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

// The sizes have to suit the FAT type asked for. The FAT32 volume has 73728 - 2048 = 71680 sectors
// at one sector per cluster, which leaves more than the 65525 clusters FAT32 needs after the FATs
// are taken off; the FAT16 one has 38912 / 4, under 9728 clusters.
const ImageCase kImages[] = {
    {"fat12_whole_card_port0", 0, 8000, 0, "-F 12"},
    {"fat16_partition_port1", 1, 40960, 2048, "-F 16 -s 4"},
    {"fat32_partition_port2", 2, 73728, 2048, "-F 32 -s 1"},
};

class SdImages : public SdSlots, public testing::WithParamInterface<ImageCase> {
 protected:
  // A failed ASSERT leaves the body early with the port still open, so the ports are closed here
  // while the disks in cards_ still exist.
  void TearDown() override {
    for (INT port = 0; port < 3; ++port) sicSdClose_sel(port);
    SdSlots::TearDown();
  }
};

TEST_P(SdImages, FilesGoBothWaysBetweenMtoolsAndTheFatLibrary) {
  const ImageCase& c = GetParam();
  const std::string dir = fixtures::temp_dir();
  const std::string image = dir + "/card.img";
  fixtures::blank_image(image, c.sectors);
  if (c.partition_start != 0) fixtures::sfdisk(image, "start=" + std::to_string(c.partition_start) + ", type=c\n");
  fixtures::mkfs(image, c.partition_start, c.sectors - c.partition_start, c.mkfs_options);
  const std::string vol = fixtures::volume(image, c.partition_start);

  const std::vector<zt::FatFile> from_mtools = {{"C:\\HELLO.TXT", "made by mcopy\r\n"},
                                                {"C:\\IN\\A long name from mtools.bin", zt::file_content(1, 50000)}};
  fixtures::make_dir(vol, "/IN");
  for (const zt::FatFile& f : from_mtools) fixtures::put_file(vol, zt::dos_path(f.path), f.content);

  cards_[c.slot] = TestDisk::open_file(image);
  sim::sd::Card card;
  card.medium = cards_[c.slot]->pdisk();
  sim::sd::insert(c.slot, card);
  // The open returns the sectors of the whole card, not of the volume: 40960 for the FAT16 case,
  // although its partition has 38912.
  ASSERT_EQ(sicSdOpen_sel(static_cast<INT>(c.slot)), static_cast<INT>(c.sectors));
  EXPECT_TRUE(zt::files_read_back(from_mtools));

  const std::vector<zt::FatFile> from_library = {
      {"C:\\OUT\\Written by the firmware.dat", zt::file_content(2, 70000)},
      {"C:\\OUT\\EMPTY.TXT", ""},
      {"C:\\IN\\SMALL.BIN", zt::file_content(3, 700)},
  };
  ASSERT_TRUE(zt::write_files(from_library));
  sicSdClose_sel(static_cast<INT>(c.slot));  // written back

  for (const zt::FatFile& f : from_library)
    EXPECT_EQ(fixtures::get_file(vol, zt::dos_path(f.path)), f.content) << f.path;
  for (const zt::FatFile& f : from_mtools)
    EXPECT_EQ(fixtures::get_file(vol, zt::dos_path(f.path)), f.content) << f.path;
  // fsck.fat wants a file that starts with the boot sector. A whole-card image already does; a
  // partitioned one is read back in full and its volume saved separately.
  std::string volume_file = image;
  if (c.partition_start != 0) {
    std::vector<UINT8> bytes(static_cast<size_t>(c.sectors) * 512);
    cards_[c.slot]->load(0, static_cast<INT>(c.sectors), bytes.data());
    volume_file = zt::save_disk_image(bytes, dir).volume;
  }
  EXPECT_EQ(fixtures::fsck_problems(volume_file), "");
}

INSTANTIATE_TEST_SUITE_P(Cards, SdImages, testing::ValuesIn(kImages),
                         [](const testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sd_test
