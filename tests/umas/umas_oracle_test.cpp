// USB disks judged by the outside tools: images made by mkfs.fat (behind a
// partition table and without one) and filled by mcopy mount per LUN through
// each transport and give their files to the FAT library; files the library
// writes on them pass fsck.fat and come back through mcopy.

#include <gtest/gtest.h>

#include <fstream>

#include "fat_files.h"
#include "fat_fixtures.h"
#include "fat_test_util.h"
#include "umas_support.h"

namespace umas_test {
namespace {

// One LUN's image: the file, where its volume starts and how long it is.
struct Image {
  std::string path;
  UINT32 start = 0;
  UINT32 sectors = 0;
  std::string vol() const { return fixtures::volume(path, start); }
  // The volume alone, for fsck.fat.
  std::string volume_file() const {
    if (start == 0) return path;
    const std::string out = path + ".volume";
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start) * 512);
    std::string bytes(static_cast<size_t>(sectors) * 512, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(out, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out;
  }
};

// An 8 MB disk with a partition table and a FAT16 volume at sector 2048.
Image partitioned_fat16(const std::string& dir) {
  Image image{dir + "/partitioned.img", 2048, 14336};
  fixtures::blank_image(image.path, 16384);
  fixtures::sfdisk(image.path, "start=2048, size=14336, type=6\n");
  fixtures::mkfs(image.path, image.start, image.sectors, "-F 16 -s 1 -n STICK");
  fixtures::make_dir(image.vol(), "/DIR");
  fixtures::put_file(image.vol(), "/README.TXT", "on the stick\r\n");
  fixtures::put_file(image.vol(), "/DIR/A long file name.bin", zt::file_content(1, 70000));
  return image;
}

// A 1.44 MB floppy: FAT12 from sector 0, no partition table.
Image floppy_fat12(const std::string& dir) {
  Image image{dir + "/floppy.img", 0, 2880};
  fixtures::blank_image(image.path, image.sectors);
  fixtures::mkfs(image.path, 0, image.sectors, "-F 12 -n FLOPPY");
  fixtures::put_file(image.vol(), "/FLOPPY.TXT", zt::file_content(2, 3000));
  return image;
}

struct Written {
  std::string path;  // from the drive, e.g. "\\NEW\\x"
  std::string content;
};

const std::vector<Written> kWritten = {
    {"\\SMALL.TXT", "written through the FAT library\r\n"},
    {"\\NEW\\Written over USB.bin", zt::file_content(3, 50000)},
    {"\\NEW\\EMPTY.DAT", ""},
};

std::string dos(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

void write_through_library(char letter) {
  const std::string drive = std::string(1, letter) + ":";
  ASSERT_EQ(fsMakeDirectory(zt::Wide(drive + "\\NEW"), nullptr), 0);
  for (const Written& w : kWritten) ASSERT_EQ(zt::write_all(drive + w.path, w.content), 0) << w.path;
}

void judge(const Image& image) {
  EXPECT_EQ(fixtures::fsck_problems(image.volume_file()), "") << image.path;
  for (const Written& w : kWritten) EXPECT_EQ(fixtures::get_file(image.vol(), dos(w.path)), w.content) << w.path;
}

struct OracleCase {
  const char* name;
  std::uint8_t protocol;
  std::uint8_t subclass;
  bool stick;  // two LUNs (partitioned FAT16, floppy FAT12); else the floppy alone
};

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

class UmasOracle : public UmasTest, public testing::WithParamInterface<OracleCase> {};

TEST_P(UmasOracle, MkfsImagesMountPerLunAndWhatTheLibraryWritesPassesFsck) {
  const OracleCase& c = GetParam();
  const std::string dir = fixtures::temp_dir();
  std::vector<Image> images;
  if (c.stick) images.push_back(partitioned_fat16(dir));
  images.push_back(floppy_fat12(dir));

  MassStorageConfig config;
  config.protocol = c.protocol;
  config.subclass = c.subclass;
  UsbDisk disk(config);
  for (const Image& image : images) disk.add_lun(TestDisk::open_file(image.path));
  disk.plug();
  ASSERT_NE(last_device(), nullptr);

  std::vector<char> letters;
  for (size_t lun = 0; lun < images.size(); ++lun) {
    const char letter = letter_of(disk_of(last_device(), static_cast<int>(lun)));
    ASSERT_NE(letter, 0) << "LUN " << lun << " not mounted";
    letters.push_back(letter);
  }
  const std::string floppy = std::string(1, letters.back()) + ":";
  EXPECT_EQ(zt::read_all(floppy + "\\FLOPPY.TXT"), zt::file_content(2, 3000));
  if (c.stick) {
    const std::string stick = std::string(1, letters[0]) + ":";
    EXPECT_EQ(zt::read_all(stick + "\\README.TXT"), "on the stick\r\n");
    EXPECT_EQ(zt::read_all(stick + "\\DIR\\A long file name.bin"), zt::file_content(1, 70000));
  }
  for (char letter : letters) write_through_library(letter);

  // Safe removal: the driver goes first and writes everything back while
  // the device is still there.
  UMAS_RemoveUmasCore();
  disk.unplug();
  for (const Image& image : images) judge(image);
  if (c.stick) {
    EXPECT_EQ(fixtures::get_file(images[0].vol(), "/README.TXT"), "on the stick\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, UmasOracle,
                         testing::Values(OracleCase{"bulk_only_two_luns", 0x50, 6, true},
                                         OracleCase{"cbi_ufi_floppy", 0, 4, false},
                                         OracleCase{"cb_scsi_two_luns", 1, 6, true}),
                         [](const testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace umas_test
