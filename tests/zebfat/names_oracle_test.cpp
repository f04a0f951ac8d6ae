// Names the library makes, judged by fsck.fat and mtools on a volume made
// by mkfs.fat.
#include "fat_files.h"
#include "fat_fixtures.h"
#include "fat_test_util.h"

using sim::storage::TestDisk;

namespace {

class NamesOracleTest : public zt::FatTest {};

// A name that begins with a dot has no base before its last dot: its short
// entry must still be one fsck.fat accepts, and mtools finds the long name.
TEST_F(NamesOracleTest, NamesThatBeginWithADotGetValidShortNames) {
  std::string img = fixtures::temp_dir() + "/dots.img";
  fixtures::blank_image(img, 16384);
  fixtures::mkfs(img, 0, 16384, "-F 16 -s 1");
  auto disk = TestDisk::open_file(img);
  ASSERT_EQ(connect(*disk), 0);
  const std::vector<zt::FatFile> files = zt::dot_named_files();
  ASSERT_TRUE(zt::write_files(files));
  ASSERT_TRUE(zt::files_read_back(files));
  ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  EXPECT_EQ(fixtures::fsck_problems(img), "");
  std::string listing = fixtures::must("mdir -/ -b -i " + img + " ::");
  for (const zt::FatFile& f : files) {
    EXPECT_NE(listing.find(zt::dos_path(f.path)), std::string::npos) << f.path << "\n" << listing;
    EXPECT_EQ(fixtures::get_file(img, zt::dos_path(f.path)), f.content) << f.path;
  }
}

}  // namespace
