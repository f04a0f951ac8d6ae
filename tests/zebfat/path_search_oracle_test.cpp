// Path search over a tree made by mtools: every entry by long and short name.
#include <string>
#include <vector>

#include "fat_fixtures.h"
#include "fat_images.h"
#include "fat_test_util.h"

using sim::storage::TestDisk;
using zt::Wide;

namespace {

// ---- Path search over a tree made by mtools (oracle) ---------------------------------

class PathSearchOracleTest : public zt::FatTest {};

// For each FAT type the external tools build the image and the library reads it; then the library
// writes and the external tools read that back, so neither side is checked only against itself.
TEST_F(PathSearchOracleTest, EveryEntryIsFoundByLongAndShortName) {
  std::string dir = fixtures::temp_dir();
  struct Kind {
    const char* options;
    std::uint64_t sectors;
  };
  struct Entry {
    const char* long_path;
    const char* short_path;
  };
  // The second column is the 8.3 alias: spaces dropped, six characters kept, then ~1, the
  // extension cut to three. "Long File Name.text" thus gives LONGFI~1.TEX.
  const std::vector<Entry> files = {
      {"/README.TXT", "/README.TXT"},
      {"/Long File Name.text", "/LONGFI~1.TEX"},
      {"/Music/Some Song Title.mp3", "/MUSIC/SOMESO~1.MP3"},
      {"/Music/Deep/Nested Folder/x.dat", "/MUSIC/DEEP/NESTED~1/X.DAT"},
      {"/Music/Deep/Nested Folder/A Name Of Exactly 26 Ch", "/MUSIC/DEEP/NESTED~1/ANAMEO~1"},
  };
  // FAT32 needs at least 65525 clusters; one sector per cluster on 140000 sectors leaves well over
  // that after the FATs.
  for (Kind k : {Kind{"-F 12", 8192}, Kind{"-F 16", 65536}, Kind{"-F 32 -s 1", 140000}}) {
    std::string img = dir + "/tree.img";
    fixtures::blank_image(img, k.sectors);
    fixtures::mkfs(img, 0, k.sectors, k.options);
    fixtures::make_dir(img, "/Music");
    fixtures::make_dir(img, "/Music/Deep");
    fixtures::make_dir(img, "/Music/Deep/Nested Folder");
    // Each file holds its own long path, so a lookup that lands on the wrong entry shows up in the
    // content compared below.
    for (const Entry& e : files) fixtures::put_file(img, e.long_path, e.long_path);
    auto disk = TestDisk::open_file(img);
    ASSERT_EQ(connect(*disk), 0);
    for (const Entry& e : files) {
      for (std::string path : {std::string(e.long_path), std::string(e.short_path)}) {
        for (char& c : path)
          if (c == '/') c = '\\';
        INT result;
        EXPECT_EQ(zt::read_all("C:" + path, &result), e.long_path) << k.options << " " << path;
        EXPECT_EQ(result, 0);
      }
    }
    // Case does not matter; a file in the middle of a path does.
    EXPECT_EQ(zt::read_all("C:\\music\\SOME SONG TITLE.MP3"), "/Music/Some Song Title.mp3");
    INT result;
    zt::read_all("C:\\README.TXT\\x", &result);
    EXPECT_EQ(result, FAT_ERR_PATH_NOT_FOUND);
    // Only a missing last component reports file not found; a missing folder before it reports
    // path not found.
    zt::read_all("C:\\Music\\missing.txt", &result);
    EXPECT_EQ(result, FAT_ERR_FILE_NOT_FOUND);
    zt::read_all("C:\\NoDir\\x.txt", &result);
    EXPECT_EQ(result, FAT_ERR_PATH_NOT_FOUND);
    // Entries made through "." and ".." land in the directory they name.
    EXPECT_EQ(zt::write_all("C:\\Music\\Deep\\..\\up.txt", "up"), 0);
    EXPECT_EQ(zt::write_all("C:\\Music\\..\\.\\top.txt", "top"), 0);
    // Must precede the checks below: they read the image itself, and the library may still hold
    // unwritten sectors until it lets go.
    ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
    EXPECT_EQ(fixtures::get_file(img, "/Music/up.txt"), "up") << k.options;
    EXPECT_EQ(fixtures::get_file(img, "/top.txt"), "top") << k.options;
    EXPECT_EQ(fixtures::fsck_problems(img), "") << k.options;
  }
}

}  // namespace
