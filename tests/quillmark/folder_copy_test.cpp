// The folder walk: the order entries reach the image in, names FAT cannot
// hold, and the limits that stop a copy.
#include "folder_copy.h"
#include "folder_size.h"

#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "ansi_text.h"
#include "crt_rand.h"
#include "fake_ui_services.h"
#include "image_disk.h"
#include "quillmark_test_util.h"
#include "temp_dir.h"

namespace {

using namespace quillmark;

class FolderCopyTest : public qt::LibraryTest {
 protected:
  static constexpr size_t kVolumeBytes = 5 << 20;  // the smallest a Convert makes
  void SetUp() override {
    LibraryTest::SetUp();
    disk_ = std::make_unique<ImageDisk>(kVolumeBytes, (dir_ / "unused").string(), rand_, false, [](const std::string&) {});
    ASSERT_EQ(disk_->Create([](int) {}), ImageDisk::Status::kOk);
    ASSERT_EQ(shell_.ShellCommand("FORMAT"), 0);
  }
  void TearDown() override {
    disk_.reset();
    LibraryTest::TearDown();
  }
  std::filesystem::path Source() { return dir_ / "source"; }
  // Long names of an image folder in directory order.
  std::vector<std::string> Listed(const std::string& folder) {
    std::vector<std::string> names;
    std::vector<CHAR> path;
    AnsiToWide(folder, 259, path);
    FILE_FIND_T find{};
    for (INT r = fsFindFirst(path.data(), nullptr, &find); r == 0; r = fsFindNext(&find)) {
      std::string name = WideToAnsi(find.suLongName);
      if (name != "." && name != "..") names.push_back(name);
    }
    fsFindClose(&find);
    return names;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const auto& box : ui_.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  TempDir dir_;
  CrtRand rand_;
  CommandShell shell_{[](const std::string&) {}};
  pc::FakeUiServices ui_;
  std::unique_ptr<ImageDisk> disk_;
};

TEST_F(FolderCopyTest, OwnShortNamesFirstThenTheRestEachByName) {
  for (const char* name : {"zeta.txt", "alpha.txt", "Long Name File.txt", "file.longext", "file.lon", "b c.txt"})
    qt::WriteFile(Source() / name, name);
  qt::WriteFile(Source() / "sub2" / "in2.txt", "2");
  qt::WriteFile(Source() / "Sub1" / "in1.txt", "1");
  std::filesystem::create_directories(Source() / "Sub1" / "empty folder");
  FolderCopy copy(shell_, ui_);
  ASSERT_TRUE(copy.CopyFolderTree(Source().string()));
  EXPECT_EQ(Listed("C:\\"), (std::vector<std::string>{"alpha.txt", "file.lon", "Sub1", "sub2", "zeta.txt", "b c.txt",
                                                      "file.longext", "Long Name File.txt"}));
  EXPECT_EQ(Listed("C:\\Sub1"), (std::vector<std::string>{"in1.txt", "empty folder"}));
  EXPECT_EQ(copy.Files(), 8);
  EXPECT_EQ(copy.Folders(), 3);
  EXPECT_TRUE(ui_.MessageBoxes().empty());
}

TEST_F(FolderCopyTest, NamesFatCannotHoldStopTheCopy) {
  struct Case {
    std::vector<std::string> names;
    std::string message_start;
  } cases[] = {
      {{"a\\b.txt"}, "Name not allowed in FAT: "},
      {{"what?.txt"}, "Name not allowed in FAT: "},
      {{"bad\xff.txt"}, "Name not allowed in FAT: "},
      // FAT drivers drop a name's last dots and blanks: "name. " is "name".
      {{"name", "name. "}, "Name not allowed in FAT: "},
      {{"trailing."}, "Name not allowed in FAT: "},
      {{"Readme.txt", "README.TXT"}, "Names differ only in case: "},
      // FAT folds every letter that has an upper case, not only a to z.
      {{"été.txt", "ÉTÉ.txt"}, "Names differ only in case: "},
      {{"É.txt", "é.txt"}, "Names differ only in case: "},
  };
  int folder = 0;
  for (const Case& c : cases) {
    std::filesystem::remove_all(Source());
    for (const std::string& name : c.names) qt::WriteFile(Source() / std::to_string(folder) / name, "x");
    ++folder;
    pc::FakeUiServices ui;
    FolderCopy copy(shell_, ui);
    EXPECT_FALSE(copy.CopyFolderTree(Source().string())) << c.names[0];
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text.rfind(c.message_start, 0), 0u) << ui.MessageBoxes()[0].text;
    // The walk shows the busy cursor; the box comes once it is gone.
    EXPECT_EQ(ui.Log(), (std::vector<std::string>{"BusyCursor 1", "BusyCursor 0", "MessageBox " + ui.MessageBoxes()[0].text}));
  }
}

TEST_F(FolderCopyTest, OnlyFilesAndFoldersAreCopied) {
  std::filesystem::create_directories(Source());
  ASSERT_EQ(mkfifo((Source() / "pipe").c_str(), 0644), 0);
  FolderCopy copy(shell_, ui_);
  EXPECT_FALSE(copy.CopyFolderTree(Source().string()));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Not a file or folder: " + (Source() / "pipe").string()});
}

TEST_F(FolderCopyTest, TheFolderQueueHasALimit) {
  for (const char* folder : {"a", "b", "c/d"}) std::filesystem::create_directories(Source() / folder);
  // Three folders fit; the fourth would be one too many.
  FolderCopy copy(shell_, ui_, 3);
  EXPECT_FALSE(copy.CopyFolderTree(Source().string()));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Total Folder Number more than 10000"});
  EXPECT_EQ(Listed("C:\\"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(FolderCopyTest, AFolderThatCannotBeMadeStopsTheCopy) {
  // A file of the image stands where the folder would go.
  qt::WriteFile(dir_ / "x", "x");
  shell_.SetHostFile((dir_ / "x").string());
  shell_.ShellCommand("WRTST", "taken");
  std::filesystem::create_directories(Source() / "taken");
  FolderCopy copy(shell_, ui_);
  EXPECT_FALSE(copy.CopyFolderTree(Source().string()));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Write Data to RAM Disk Failed [Error Code:0xffff8290]\n"
                                                 "Name already taken in the image: " +
                                                 (Source() / "taken").string()});
}

// A tree the volume cannot hold stops at the file or folder that does not
// fit, and the message names it and the cause.
TEST_F(FolderCopyTest, AWriteThatDoesNotFitNamesTheEntryAndTheCause) {
  // The root of the volume has 256 entries (16 sectors); a name of 14 to
  // 25 characters takes three (two long-name entries and the short one), so
  // the 86th such name finds no room.
  auto long_names = [&](const std::string& stem, bool folders) {
    for (int i = 0; i <= 85; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%s %03d", stem.c_str(), i);
      if (folders) {
        std::filesystem::create_directories(Source() / name);
      } else {
        qt::WriteFile(Source() / (std::string(name) + ".txt"), "");
      }
    }
  };
  struct Case {
    std::function<void()> make;
    std::string entry;  // under the source
    std::string text;
  } cases[] = {
      {[&] { long_names("Folder Long Name", true); }, "Folder Long Name 085",
       "Write Data to RAM Disk Failed [Error Code:0xffff829a]\nRoot directory full: "},
      {[&] { long_names("File Long Name", false); }, "File Long Name 085.txt",
       "Write Data to RAM Disk Failed [Error Code:0xffff829a]\nRoot directory full: "},
      {[&] { qt::WriteFile(Source() / "sub" / "as big as the volume.bin", std::string(kVolumeBytes, 'v')); },
       "sub/as big as the volume.bin", "Write Data to RAM Disk Failed [Error Code:0xffff8308]\nVolume full: "},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(Source());
    ASSERT_EQ(shell_.ShellCommand("FORMAT"), 0);
    c.make();
    pc::FakeUiServices ui;
    FolderCopy copy(shell_, ui);
    EXPECT_FALSE(copy.CopyFolderTree(Source().string())) << c.entry;
    ASSERT_EQ(ui.MessageBoxes().size(), 1u) << c.entry;
    EXPECT_EQ(ui.MessageBoxes()[0].text, c.text + (Source() / c.entry).string());
  }
}

TEST(FolderSize, FoldersByTheirFilesRootsByTheirFileSystemsUse) {
  TempDir dir;
  qt::WriteFile(dir / "tree" / "a", std::string(3000, 'a'));
  qt::WriteFile(dir / "tree" / "sub" / "b", std::string(2000, 'b'));
  EXPECT_EQ(GetSourceSizeKB((dir / "tree").string()), 4u);
  EXPECT_FALSE(IsDriveRoot((dir / "tree").string()));
  EXPECT_TRUE(IsDriveRoot("/"));
  EXPECT_GT(GetDriveUsedKB("/"), 0u);
  EXPECT_EQ(GetSourceSizeKB((dir / "missing").string()), 0u);
}

}  // namespace
