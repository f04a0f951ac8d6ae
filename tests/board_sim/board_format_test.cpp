// Formatting the production disks' partitions: fsck.fat judges each volume
// the board made, and the partition table names its FAT. The SD card
// formatted past its reserved area while the format flag is set, on the
// port last chosen.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "board_test_support.h"
#include "temp_dir.h"

namespace boardsim {
namespace {

// Drives the simulated board through the vendor parameter commands until it holds FAT volumes,
// then judges the raw bytes in its memory instead of trusting the status answer. The partition
// test reserves space, initialises NAND, sets two sizes and formats, in that order, for both
// disks. It then copies each volume into a temporary file for fsck.fat and compares the partition
// table and labels. The card test checks that setting the reserved size formats the SD card while
// the flag is on and leaves it alone while the flag is off.
struct FormatCase {
  const char* name;
  bool nand;
  uint8_t reserved_kind, sizes_kind, format_kind;
};

class FormatTest : public BoardTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTest, BothPartitionsBecomeCleanFatVolumes) {
  const FormatCase& c = GetParam();
  Start({.stage = Stage::kWriter});
  uint32_t taken = 0;
  const auto reserved = Words({8});
  ASSERT_TRUE(writer::WriterSetParameter(h(), reserved.data(), 4, taken, c.reserved_kind));
  // NAND takes an extra initialise step between the reserve and the sizes; the SD case goes
  // straight on.
  if (c.nand) {
    ASSERT_TRUE(writer::WriterSetParameter(h(), nullptr, 0, taken, writer::kParamNandInit));
  }
  // Sizes are in 512-byte sectors, so the second partition is 40000 * 512 = 20,480,000 bytes.
  const auto sizes = Words({8000, 40000});
  ASSERT_TRUE(writer::WriterSetParameter(h(), sizes.data(), 8, taken, c.sizes_kind));
  const auto three = Words({3});
  ASSERT_TRUE(writer::WriterSetParameter(h(), three.data(), 4, taken, c.format_kind));
  EXPECT_EQ(Query(writer::kStatusLastOperation), 0u);
  const auto& disk = c.nand ? board().nand_disk : board().sd_disk;
  ASSERT_TRUE(disk.formatted);

  const SparseMemory& bytes = c.nand ? board().nand_disk_bytes : board().sd.bytes;
  // The NAND disk has its own memory starting at 0, while the SD memory holds the whole card, so
  // its partition table sits past the 8 MB reserve.
  const uint64_t base = c.nand ? 0 : 8u << 20;
  const auto mbr = bytes.Read(base, 512);
  TempDir dir;
  for (size_t i = 0; i < 2; ++i) {
    const auto [start, size] = disk.partitions[i];
    const auto volume = bytes.Read(base + uint64_t{start} * 512, size_t{size} * 512);
    const std::string image = (dir / ("part" + std::to_string(i))).string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before fsck.fat opens it.
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(volume.data()), static_cast<std::streamsize>(volume.size()));
    // With -n the checker changes nothing. A missing program also gives a non-zero result and
    // fails the test.
    EXPECT_EQ(std::system(("/usr/sbin/fsck.fat -n " + image + " >/dev/null 2>&1").c_str()), 0) << "partition " << i;
    // The 16-bit sectors-per-FAT field at offset 22 is zero on FAT32.
    const bool fat32 = volume[22] == 0 && volume[23] == 0;
    const bool fat12 = !fat32 && std::string(volume.begin() + 54, volume.begin() + 59) == "FAT12";
    EXPECT_EQ(mbr[446 + 16 * i + 4], fat32 ? 0x0C : fat12 ? 0x01 : 0x06) << "partition " << i;
    // The labels the production writer waits for when the board boots normally.
    std::string label = (c.nand ? "NAND1-" : "SD1-") + std::to_string(i + 1);
    // FAT labels are 11 bytes padded with spaces: "NAND1-1" gains four.
    label.resize(11, ' ');
    const auto at = volume.begin() + (fat32 ? 71 : 43);
    EXPECT_EQ(std::string(at, at + 11), label) << "partition " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, FormatTest,
                         testing::Values(FormatCase{"Nand", true, writer::kParamNandReserved,
                                                    writer::kParamNandPartitionSizes,
                                                    writer::kParamNandFormatPartition},
                                         FormatCase{"Sd", false, writer::kParamSdReserved,
                                                    writer::kParamSdPartitionSizes, writer::kParamSdFormatPartition}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reserved size formats the card past it only while the format flag is
// set, and on the port the board was told last.
TEST_F(BoardTest, SdReservedSizeFormatsTheCardWhileTheFlagIsSet) {
  Start({.stage = Stage::kWriter, .sd_mb = 64});
  uint32_t taken = 0;
  const auto reserved = Words({8});
  const uint8_t off = 0, on = 1, port = 2;
  ASSERT_TRUE(writer::WriterSetParameter(h(), &off, 1, taken, writer::kParamSdFormatEnable));
  ASSERT_TRUE(writer::WriterSetParameter(h(), reserved.data(), 4, taken, writer::kParamSdReserved));
  EXPECT_TRUE(board().sd_formats.empty());
  EXPECT_EQ(board().sd.bytes.Read(8u << 20, 512), std::vector<uint8_t>(512, 0));

  // The port has to come before the reserved size, because that parameter is what starts the
  // format.
  ASSERT_TRUE(writer::WriterSetParameter(h(), &port, 1, taken, writer::kParamSdPort));
  ASSERT_TRUE(writer::WriterSetParameter(h(), &on, 1, taken, writer::kParamSdFormatEnable));
  ASSERT_TRUE(writer::WriterSetParameter(h(), reserved.data(), 4, taken, writer::kParamSdReserved));
  EXPECT_EQ(Query(writer::kStatusLastOperation), 0u);
  EXPECT_EQ(board().sd_formats, std::vector<uint8_t>{2});
  // 8 MB reserved and 56 MB read make up the 64 MB card. The volume starts right at the reserve,
  // with no partition table before it.
  const auto volume = board().sd.bytes.Read(8u << 20, 56u << 20);
  TempDir dir;
  const std::string image = (dir / "sd").string();
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(volume.data()), static_cast<std::streamsize>(volume.size()));
  EXPECT_EQ(std::system(("/usr/sbin/fsck.fat -n " + image + " >/dev/null 2>&1").c_str()), 0);
}

}  // namespace
}  // namespace boardsim
