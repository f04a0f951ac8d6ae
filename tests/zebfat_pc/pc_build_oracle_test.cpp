// Volumes made by the PC build of the FAT library, judged by fsck.fat and
// mtools: FAT16 and FAT32 whole-disk volumes with names that meet in one
// short name, nested folders and files of several sizes.
#include "fat_files.h"
#include "fat_fixtures.h"
#include "fat_test_util.h"
#include "temp_dir.h"

using sim::storage::TestDisk;
using zt::Wide;

namespace {

class PcOracleTest : public zt::FatTest, public testing::WithParamInterface<UINT32> {};

TEST_P(PcOracleTest, VolumesPassFsckAndReadBackWithMtools) {
  TempDir dir;
  std::string image = (dir / "volume.img").string();
  auto disk = TestDisk::file(image, GetParam());
  ASSERT_EQ(connect(*disk), 0);
  ASSERT_EQ(fsFormatFlashMemoryCard(disk->pdisk()), 0);
  char label[] = "PCVOL      ";
  ASSERT_EQ(fsSetVolumeLabel('C', label, 11), 0);
  // Names that are their own 8.3 form first, as the disk-image maker does.
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\a_b"), nullptr), 0);
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\a b"), nullptr), 0);
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\a b\\deeper folder name"), nullptr), 0);
  const std::pair<const char*, size_t> files[] = {
      {"C:\\file.lon", 1}, {"C:\\file.longext", 0}, {"C:\\a b\\x.txt", 512},
      {"C:\\a_b\\x.txt", 4097}, {"C:\\a b\\deeper folder name\\big.bin", 300000},
  };
  for (const auto& [path, size] : files) {
    std::string content(size, 0);
    for (size_t i = 0; i < size; ++i) content[i] = (char)(i * 7 + size);
    ASSERT_EQ(zt::write_all(path, content), 0) << path;
  }
  ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  disk.reset();

  EXPECT_EQ(fixtures::fsck_problems(image), "");
  std::string vol = fixtures::volume(image);
  EXPECT_EQ(fixtures::get_file(vol, "/a_b/x.txt").size(), 4097u);
  EXPECT_EQ(fixtures::get_file(vol, "/file.lon"), std::string(1, (char)1));
  EXPECT_EQ(fixtures::get_file(vol, "/a b/deeper folder name/big.bin").size(), 300000u);
  EXPECT_NE(fixtures::must("mlabel -s -i " + image + " ::").find("PCVOL"), std::string::npos);
}

// A name that begins with a dot has no base before its last dot: the PC rule
// too must make a short entry fsck.fat accepts (the disk-image maker copies
// such host files), and mtools finds the long name.
class PcNamesOracleTest : public zt::FatTest {};

TEST_F(PcNamesOracleTest, NamesThatBeginWithADotGetValidShortNames) {
  TempDir dir;
  std::string image = (dir / "dots.img").string();
  auto disk = TestDisk::file(image, 16384);
  ASSERT_EQ(connect(*disk), 0);
  ASSERT_EQ(fsFormatFlashMemoryCard(disk->pdisk()), 0);
  const std::vector<zt::FatFile> files = zt::dot_named_files();
  ASSERT_TRUE(zt::write_files(files));
  ASSERT_TRUE(zt::files_read_back(files));
  ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  disk.reset();
  EXPECT_EQ(fixtures::fsck_problems(image), "");
  std::string listing = fixtures::must("mdir -/ -b -i " + image + " ::");
  for (const zt::FatFile& f : files) {
    EXPECT_NE(listing.find(zt::dos_path(f.path)), std::string::npos) << f.path << "\n" << listing;
    EXPECT_EQ(fixtures::get_file(image, zt::dos_path(f.path)), f.content) << f.path;
  }
}

// 8 MB (FAT16) and the first FAT32 size.
INSTANTIATE_TEST_SUITE_P(Sizes, PcOracleTest, testing::Values(16384u, 4096000u));

}  // namespace
