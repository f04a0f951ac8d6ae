// The command shell on drive C of a formatted image disk: the command table,
// the listings, and WRTST's copies of host files.
#include "command_shell.h"

#include <algorithm>
#include <map>

#include "ansi_text.h"
#include "crt_rand.h"
#include "image_disk.h"
#include "quillmark_test_util.h"
#include "temp_dir.h"

namespace {

using quillmark::CommandShell;
using quillmark::CrtRand;
using quillmark::ImageDisk;

// Runs shell commands against a freshly formatted image disk and checks the text they print, their
// result codes and the files they leave. Printed text piles up in said_: Run() empties it first
// and returns it, while Wrtst() leaves it alone and returns the copy's result. The disk must exist
// before FORMAT can run, and it is dropped before the base class tears down.
class ShellTest : public qt::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    disk_ = std::make_unique<ImageDisk>(5 << 20, (dir_ / "unused").string(), rand_, false,
                                        [](const std::string&) {});
    ASSERT_EQ(disk_->Create([](int) {}), ImageDisk::Status::kOk);
    ASSERT_EQ(shell_.ShellCommand("FORMAT"), 0);
    said_.clear();
  }
  void TearDown() override {
    disk_.reset();
    LibraryTest::TearDown();
  }
  std::string Run(const std::string& command, const char* a1 = nullptr) {
    said_.clear();
    shell_.ShellCommand(command, a1);
    return said_;
  }
  // Long name -> short name of the entries of an image folder.
  std::map<std::string, std::string> ShortNames(const std::string& folder) {
    std::map<std::string, std::string> names;
    std::vector<CHAR> path;
    quillmark::AnsiToWide(folder, 259, path);
    FILE_FIND_T find{};
    for (INT r = fsFindFirst(path.data(), nullptr, &find); r == 0; r = fsFindNext(&find))
      names[quillmark::WideToAnsi(find.suLongName)] = find.szShortName;
    fsFindClose(&find);
    return names;
  }
  // The host path is set beforehand, because the command's argument is only the name inside the
  // image. The result comes from WrtstResult(); what ShellCommand() returns is ignored here.
  INT Wrtst(const std::string& inside, const std::string& host) {
    shell_.SetHostFile(host);
    shell_.ShellCommand("WRTST", inside.c_str());
    return shell_.WrtstResult();
  }

  TempDir dir_;
  CrtRand rand_;
  std::string said_;
  // The callback appends to said_, which is declared earlier so that it exists before the shell
  // and outlives it.
  CommandShell shell_{[this](const std::string& text) { said_ += text; }};
  std::unique_ptr<ImageDisk> disk_;
};

TEST_F(ShellTest, CommandsAreLookedUpWithoutCase) {
  // Two refusals are told apart: COPY, rawwd and x: give "Unknown command!", while frob and C:X, a
  // drive with something after it, give "Command not found!".
  struct Case {
    const char* command;
    const char* said;
  } cases[] = {
      {"cd", "Unknown command!\n"},   {"COPY", "Unknown command!\n"},   {"RmDir", "Unknown command!\n"},
      {"x:", "Unknown command!\n"},   {"frob", "Command not found!\n"}, {"C:X", "Command not found!\n"},
      {"rawwd", "Unknown command!\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.command), c.said) << c.command;
  std::string help = Run("help");
  EXPECT_EQ(Run("?"), help);
  // rfind() limited to position 0 is a prefix test: it returns 0 only if the text starts this way.
  EXPECT_EQ(help.rfind("QZFile Command Shell Command List -\n    <HELP/?>    command help\n", 0), 0u);
  EXPECT_NE(help.find("\n    <WRTST>     write speed test\n"), std::string::npos);
  EXPECT_EQ(help.substr(help.size() - 3), "\n\n\n");
  EXPECT_EQ(Run("dir"), Run("DIR"));
}

TEST_F(ShellTest, WrtstCopiesHostFilesUnderTheirOwnNames) {
  // The sizes cover no bytes, one byte, and 131075 bytes, three past a multiple of 64 KB.
  const std::pair<const char*, size_t> files[] = {{"empty", 0}, {"one", 1}, {"pieces", 65536 * 2 + 3}};
  for (const auto& [name, size] : files) {
    qt::WriteFile(dir_ / name, qt::Pattern(size, (unsigned)size));
    ASSERT_EQ(Wrtst(name, (dir_ / name).string()), 0) << name;
  }
  ASSERT_EQ(shell_.ShellCommand("MD", "sub folder"), 0);
  ASSERT_EQ(Wrtst("sub folder\\very long name.txt", (dir_ / "one").string()), 0);
  // The 8-bit name is the last component, not the host path.
  EXPECT_EQ(ShortNames("C:\\sub folder")["very long name.txt"], "VERY_L~1.TXT");
  qt::WriteFile(dir_ / "text", "Hello\x7f\xff!\n");
  ASSERT_EQ(Wrtst("sub folder\\text", (dir_ / "text").string()), 0);
  EXPECT_EQ(Run("TYPE", "sub folder\\text"), "Hello!\n") << "bytes below 127 only";
  std::string listing = Run("DIRS");
  // The sizes add up to 131086 in five files. The last one counts with all its 9 bytes, though
  // TYPE printed only 7 of them.
  EXPECT_EQ(listing, "File = 5, Dir = 1, Total Size = " + std::to_string(0 + 1 + 65536 * 2 + 3 + 1 + 9) + "\n");
}

TEST_F(ShellTest, AFailedWrtstIsNeverTakenForTheLastGoodOne) {
  qt::WriteFile(dir_ / "good", "good");
  // A good copy before each failing one sets the result to 0, so a failure that did not store its
  // own code would read as success.
  ASSERT_EQ(Wrtst("good", (dir_ / "good").string()), 0);
  EXPECT_EQ(Wrtst("missing", (dir_ / "missing").string()), FAT_ERR_READ_DENIED);
  // Nothing clears said_ between the two copies, so this also shows that the good one printed
  // nothing.
  EXPECT_EQ(said_, "Open file failed in write file");
  ASSERT_EQ(Wrtst("good", (dir_ / "good").string()), 0);
  EXPECT_EQ(Wrtst("no folder\\x", (dir_ / "good").string()), FAT_ERR_PATH_NOT_FOUND);
  ASSERT_EQ(Wrtst("good", (dir_ / "good").string()), 0);
  // A path that would not fit is refused, not cut to another name.
  EXPECT_EQ(Wrtst(std::string(300, 'a'), (dir_ / "good").string()), FAT_ERR_NAME_TOO_LONG);
  ASSERT_EQ(Wrtst("good", (dir_ / "good").string()), 0);
  EXPECT_EQ(Wrtst("bad\xff.txt", (dir_ / "good").string()), FAT_ERR_NAME_TOO_LONG) << "not UTF-8";
}

TEST_F(ShellTest, ListingsShowTheVolume) {
  qt::WriteFile(dir_ / "a.txt", "abc");
  ASSERT_EQ(Wrtst("a.txt", (dir_ / "a.txt").string()), 0);
  ASSERT_EQ(shell_.ShellCommand("md", "docs"), 0);
  std::string dir = Run("DIR");
  EXPECT_EQ(dir.rfind("\nDisk Size: ", 0), 0u);
  EXPECT_NE(dir.find("\nA        TXT          3 01-01-2010  00:00 a.txt\n"), std::string::npos) << dir;
  EXPECT_NE(dir.find("\nDOCS              <DIR>  01-01-2010  00:00  docs\n"), std::string::npos) << dir;
  EXPECT_EQ(Run("DIR", "docs").find("No File in Disk"), std::string::npos) << "dot entries are listed";
  EXPECT_NE(Run("DIR", "nowhere").find("No File in Disk\n"), std::string::npos);
  std::string disk = Run("DISK");
  EXPECT_NE(disk.find("=== Disk 0 (IDE) ======================\n"), std::string::npos) << disk;
  EXPECT_NE(disk.find("        type:   [FAT16]\n        drive:  [C]\n"), std::string::npos) << disk;
  // One line per entry of the FAT-sector cache, free ones too.
  std::string df = Run("DF");
  EXPECT_EQ(df.rfind("Disk Dirty SectorNo\n---- ----- -------- \n", 0), 0u);
  // Two heading lines and eight cache entries make ten newlines.
  EXPECT_EQ(std::count(df.begin(), df.end(), '\n'), 2 + 8) << df;
  EXPECT_NE(df.find("\nC    "), std::string::npos) << df;
  ASSERT_EQ(shell_.ShellCommand("APTST", "a.txt"), 0);
  // APTST took a.txt from 3 bytes to 15369, and the file count stays at 1, so it left no other
  // file behind.
  EXPECT_EQ(Run("DIRS"), "File = 1, Dir = 1, Total Size = 15369\n");
  ASSERT_EQ(shell_.ShellCommand("DEL", "a.txt"), 0);
  EXPECT_EQ(Run("DIRS"), "File = 0, Dir = 1, Total Size = 0\n");
}

}  // namespace
