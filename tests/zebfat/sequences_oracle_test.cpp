// Scripted sequences through the public calls on FAT12, FAT16 and FAT32
// volumes made by mkfs.fat; mtools reads back every file and name, and
// fsck.fat finds nothing.
#include <map>
#include <string>

#include "fat_fixtures.h"
#include "fat_test_util.h"

using sim::storage::TestDisk;
using zt::Wide;

namespace {

struct Kind {
  const char* options;
  std::uint64_t sectors;
};

class SequencesOracleTest : public zt::FatTest, public testing::WithParamInterface<Kind> {
 protected:
  // The base SetUp runs first. The disk stays open in disk_ for the whole test, while check()
  // unmounts and mounts the volume on it between steps.
  void SetUp() override {
    FatTest::SetUp();
    img_ = fixtures::temp_dir() + "/seq.img";
    fixtures::blank_image(img_, GetParam().sectors);
    fixtures::mkfs(img_, 0, GetParam().sectors, GetParam().options);
    disk_ = TestDisk::open_file(img_);
    ASSERT_EQ(connect(*disk_), 0);
  }
  // Unmounts, checks with the outside tools, mounts again.
  void check(const std::map<std::string, std::string>& files, const std::string& step) {
    // Unmounting comes first because the tools read the image file itself, not the mounted volume.
    // Mounting again at the end makes the next step start from what is on disk.
    ASSERT_EQ(fsUnmountPhysicalDisk(disk_->pdisk()), 0);
    EXPECT_EQ(fixtures::fsck_problems(img_), "") << step;
    std::string listing = fixtures::must("mdir -/ -b -i " + img_ + " ::");
    for (auto& [path, content] : files) {
      EXPECT_EQ(fixtures::get_file(img_, path), content) << step << " " << path;
      // Looks for the full path in the recursive listing, so the long name must read back with the
      // same spelling and case.
      EXPECT_NE(listing.find(path), std::string::npos) << step << " " << path << "\n" << listing;
    }
    ASSERT_EQ(connect(*disk_), 0);
  }
  static std::string text(size_t n, char seed) {
    std::string s(n, 0);
    // The period of 23 does not divide the sector size: 512 % 23 is 6, so a sector read from the
    // neighbouring place shows up as shifted text.
    for (size_t i = 0; i < n; ++i) s[i] = (char)(seed + i % 23);
    return s;
  }
  std::string img_;
  std::unique_ptr<TestDisk> disk_;
};

TEST_P(SequencesOracleTest, FilesDirectoriesAndLabelsReadBackWithMtools) {
  // The expected volume: path with forward slashes to content. Each operation below is mirrored
  // here by hand, and check() compares the two.
  std::map<std::string, std::string> files;
  // Create, write, append.
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\Music Folder"), nullptr), 0);
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\Music Folder\\Sub Dir"), nullptr), 0);
  files["/Music Folder/A Long Song Name.mp3"] = text(7000, 'a');
  ASSERT_EQ(zt::write_all("C:\\Music Folder\\A Long Song Name.mp3", files["/Music Folder/A Long Song Name.mp3"]), 0);
  files["/short.txt"] = "hello";
  ASSERT_EQ(zt::write_all("C:\\short.txt", "hello"), 0);
  ASSERT_EQ(zt::write_all("C:\\short.txt", " world", FS_OPEN_APPEND), 0);
  files["/short.txt"] += " world";
  // Sizes run from 0 to 5700 bytes, so number 0 is an empty file. Each name takes two long-name
  // records and a short one; 60 records make 1920 bytes, so the directory must grow past its first
  // cluster.
  for (int i = 0; i < 20; ++i) {
    std::string name = "/Music Folder/Sub Dir/track number " + std::to_string(i) + ".dat";
    files[name] = text(300 * i, (char)('A' + i));
    std::string path = "C:" + name;
    for (char& c : path)
      if (c == '/') c = '\\';
    ASSERT_EQ(zt::write_all(path, files[name]), 0);
  }
  check(files, "create");
  // Seek past the end and write; truncate.
  INT h = fsOpenFile(Wide("C:\\short.txt"), nullptr, FS_OPEN_WRITE | FS_OPEN_READ);
  // The file holds 11 bytes, so the write at 5000 leaves a gap of 4989 bytes that must read back
  // as zeros, and the size becomes 5004.
  ASSERT_EQ(fsFileSeek(h, 5000, 0), 5000);
  INT n;
  ASSERT_EQ(fsWriteFile(h, (UINT8*)"tail", 4, &n), 0);
  fsCloseFile(h);
  files["/short.txt"] += std::string(5000 - 11, '\0') + "tail";
  // Handle -1 means the file is given by path. Going from 7000 to 1500 bytes cuts 7 clusters of 1
  // KiB to 2, and fsck.fat would report the tail if it stayed allocated.
  ASSERT_EQ(fsSetFileSize(-1, Wide("C:\\Music Folder\\A Long Song Name.mp3"), nullptr, 1500), 0);
  files["/Music Folder/A Long Song Name.mp3"].resize(1500);
  check(files, "seek and truncate");
  // Delete, rename, move files and directories, merge.
  ASSERT_EQ(fsDeleteFile(Wide("C:\\Music Folder\\Sub Dir\\track number 3.dat"), nullptr), 0);
  files.erase("/Music Folder/Sub Dir/track number 3.dat");
  ASSERT_EQ(fsRenameFile(Wide("C:\\short.txt"), nullptr, Wide("C:\\Renamed To A Longer Name.txt"), nullptr, FALSE), 0);
  files["/Renamed To A Longer Name.txt"] = files["/short.txt"];
  files.erase("/short.txt");
  ASSERT_EQ(fsMoveFile(Wide("C:\\Music Folder\\Sub Dir"), nullptr, Wide("C:\\Moved Dir"), nullptr, TRUE), 0);
  for (auto it = files.begin(); it != files.end();) {
    if (it->first.rfind("/Music Folder/Sub Dir/", 0) == 0) {
      // The prefix is 22 characters long. Adding keys to a std::map keeps iterators valid, and the
      // new keys sort before "/Music Folder/", so the loop does not meet them again.
      files["/Moved Dir/" + it->first.substr(22)] = it->second;
      it = files.erase(it);
    } else {
      ++it;
    }
  }
  ASSERT_EQ(
      fsMoveFile(Wide("C:\\Moved Dir\\track number 4.dat"), nullptr, Wide("C:\\Music Folder\\t4.dat"), nullptr, FALSE),
      0);
  files["/Music Folder/t4.dat"] = files["/Moved Dir/track number 4.dat"];
  files.erase("/Moved Dir/track number 4.dat");
  // 4096 bytes fill whole clusters on all three volumes, so the merged content of m2.bin begins
  // exactly on a cluster boundary.
  files["/m1.bin"] = text(4096, 'm');
  ASSERT_EQ(zt::write_all("C:\\m1.bin", files["/m1.bin"]), 0);
  ASSERT_EQ(zt::write_all("C:\\m2.bin", text(1000, 'n')), 0);
  ASSERT_EQ(fsMergeFile(Wide("C:\\m1.bin"), nullptr, Wide("C:\\m2.bin"), nullptr), 0);
  files["/m1.bin"] += text(1000, 'n');
  check(files, "delete, rename, move, merge");
  // Copy, delete a tree, mkdir and rmdir, label.
  ASSERT_EQ(fsCopyFile(Wide("C:\\m1.bin"), nullptr, Wide("C:\\Music Folder\\copy of m1.bin"), nullptr), 0);
  files["/Music Folder/copy of m1.bin"] = files["/m1.bin"];
  ASSERT_EQ(fsDeleteDirTree(Wide("C:\\Moved Dir"), nullptr), 0);
  for (auto it = files.begin(); it != files.end();)
    it = it->first.rfind("/Moved Dir/", 0) == 0 ? files.erase(it) : ++it;
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\empty"), nullptr), 0);
  ASSERT_EQ(fsRemoveDirectory(Wide("C:\\empty"), nullptr), 0);
  ASSERT_EQ(fsSetVolumeLabel('C', (CHAR*)"LABELLED", 8), 0);
  check(files, "copy, tree, rmdir, label");
  // The label is not part of the files map, so check() does not cover it and it is read separately
  // with mlabel.
  EXPECT_NE(fixtures::must("mlabel -s -i " + img_ + " ::").find("LABELLED"), std::string::npos);
}

// 8192 sectors at two per cluster stay just under the 4085 clusters where FAT16 begins, once the
// FATs and root directory are taken off.
INSTANTIATE_TEST_SUITE_P(Fat, SequencesOracleTest,
                         testing::Values(Kind{"-F 12 -s 2", 8192}, Kind{"-F 16 -s 2", 65536},
                                         Kind{"-F 32 -s 1", 140000}),
                         [](const testing::TestParamInfo<Kind>& info) {
                           // Takes the two digits after "-F ", so "-F 12 -s 2" gives Fat12; the
                           // options must keep starting that way.
                           return std::string("Fat") + std::string(info.param.options).substr(3, 2);
                         });

}  // namespace
