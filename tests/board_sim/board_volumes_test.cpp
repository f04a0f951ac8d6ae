// The board's volumes as labelled drives: none until the normal-mode boot,
// then one per formatted partition, whose files land on the board's disk.
#include <filesystem>
#include <fstream>

#include "board_test_support.h"
#include "board_volumes.h"
#include "temp_dir.h"

namespace boardsim {
namespace {

namespace fs = std::filesystem;

class VolumeTest : public BoardTest {
 public:
  // The NAND disk split in two, formatted; no volume shows until the
  // normal-mode boot, which this asks for last.
  void PrepareVolumes() {
    Start({.stage = Stage::kWriter});
    uint32_t taken = 0;
    ASSERT_TRUE(writer::WriterSetParameter(h(), nullptr, 0, taken, writer::kParamNandInit));
    const auto sizes = Words({8192, 4096});
    ASSERT_TRUE(writer::WriterSetParameter(h(), sizes.data(), 8, taken, writer::kParamNandPartitionSizes));
    const auto three = Words({3});
    ASSERT_TRUE(writer::WriterSetParameter(h(), three.data(), 4, taken, writer::kParamNandFormatPartition));
    EXPECT_TRUE(BoardVolumeAccess(&board()).BoardVolumes().empty());  // still the writer firmware
    ASSERT_TRUE(writer::WriterSetParameter(h(), nullptr, 0, taken, writer::kParamBootNormal));
  }
};

TEST_F(VolumeTest, VolumesShowAfterTheNormalBootAndHoldWhatIsCopied) {
  PrepareVolumes();
  BoardVolumeAccess volumes(&board());
  const auto found = volumes.BoardVolumes();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].label, "NAND1-1");
  EXPECT_EQ(found[1].label, "NAND1-2");

  TempDir dir;
  std::ofstream(dir / "a.txt") << "first";
  const std::string root = found[1].root;
  EXPECT_TRUE(volumes.MakeFolder(root, "Sub Folder"));
  EXPECT_TRUE(volumes.MakeFolder(root, "Sub Folder"));
  EXPECT_TRUE(volumes.CopyFile(dir / "a.txt", root, "Sub Folder/a.txt"));
  std::ofstream(dir / "a.txt") << "second";
  EXPECT_TRUE(volumes.CopyFile(dir / "a.txt", root, "Sub Folder/a.txt"));
  auto file = volumes.OpenFile(root, "Sub Folder/a.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*file), {}), "second");
  EXPECT_FALSE(volumes.OpenFile(root, "none.txt"));
  EXPECT_FALSE(volumes.OpenFile("elsewhere", "Sub Folder/a.txt"));
  // The other volume is untouched, and the board's disk passes fsck.
  EXPECT_FALSE(volumes.OpenFile(found[0].root, "Sub Folder/a.txt"));
  ASSERT_TRUE(SavePartitionImage(board(), true, 1, dir / "p.img"));
  EXPECT_EQ(std::system(("/usr/sbin/fsck.fat -n '" + (dir / "p.img").string() + "' >/dev/null").c_str()), 0);

  volumes.hide_volumes = true;
  EXPECT_TRUE(volumes.BoardVolumes().empty());
  board().Unplug();
  volumes.hide_volumes = false;
  EXPECT_TRUE(volumes.BoardVolumes().empty());
}

// The partition's bytes on the board's disk.
std::string PartitionBytes(Board& board, int partition, const TempDir& dir) {
  const fs::path image = dir / "partition.img";
  if (!SavePartitionImage(board, true, partition, image)) return {};
  std::ifstream in(image, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// mcopy spins without end when it copies a name FAT cannot hold ("name. ")
// beside the name FAT makes of it ("name"): the board stops every tool it
// runs at its time limit, the copy fails, and the transcript says so.
TEST_F(VolumeTest, AToolThatDoesNotEndIsStopped) {
  PrepareVolumes();
  BoardVolumeAccess volumes(&board());
  volumes.tool_limit_ms = 300;
  const std::string root = volumes.BoardVolumes().at(0).root;
  TempDir dir;
  std::ofstream(dir / "name") << "first";
  std::ofstream(dir / "name. ") << "second";
  ASSERT_TRUE(volumes.CopyFile(dir / "name", root, "name"));
  board().ClearTranscript();
  EXPECT_FALSE(volumes.CopyFile(dir / "name. ", root, "name. "));
  EXPECT_EQ(board().Transcript(), std::vector<std::string>{"mcopy stopped after 300 ms"});
  EXPECT_TRUE(volumes.CopyFile(dir / "name", root, "again"));

  EXPECT_EQ(RunTool({"/bin/sleep", "60"}, 100), ToolEnd::kStopped);
  EXPECT_EQ(RunTool({"/bin/true"}), ToolEnd::kDone);
  EXPECT_EQ(RunTool({"/bin/false"}), ToolEnd::kFailed);
  EXPECT_EQ(RunTool({"/nonexistent/tool"}), ToolEnd::kFailed);
}

// A tool that had to be stopped may have done any part of its work: none of
// it reaches the board's disk, which keeps what it had before the tool, and
// the next tool works on that.
TEST_F(VolumeTest, AStoppedToolLeavesTheVolumeAsItWas) {
  PrepareVolumes();
  BoardVolumeAccess volumes(&board());
  const std::string root = volumes.BoardVolumes().at(0).root;
  TempDir dir;
  std::ofstream(dir / "kept.txt") << "kept";
  std::ofstream(dir / "late.txt") << "late";
  ASSERT_TRUE(volumes.CopyFile(dir / "kept.txt", root, "kept.txt"));
  const std::string before = PartitionBytes(board(), 0, dir);
  volumes.hang_tools = true;
  volumes.tool_limit_ms = 200;
  board().ClearTranscript();
  EXPECT_FALSE(volumes.CopyFile(dir / "late.txt", root, "late.txt"));
  EXPECT_EQ(board().Transcript(), std::vector<std::string>{"mcopy stopped after 200 ms"});
  EXPECT_TRUE(PartitionBytes(board(), 0, dir) == before);
  volumes.hang_tools = false;
  EXPECT_FALSE(volumes.OpenFile(root, "late.txt"));
  EXPECT_TRUE(volumes.OpenFile(root, "kept.txt"));
}

// The board's tools run in a UTF-8 locale whatever the caller's: under the
// C locale mcopy writes every letter beyond ASCII as "_", and "É.txt" and
// "Ö.txt" would both land on "__.txt".
TEST_F(VolumeTest, NamesBeyondAsciiKeepTheirLettersInAnyLocale) {
  PrepareVolumes();
  BoardVolumeAccess volumes(&board());
  const std::string root = volumes.BoardVolumes().at(0).root;
  TempDir dir;
  const std::vector<std::string> names = {"É.txt", "Ö.txt", "日本.txt"};
  for (const std::string& name : names) std::ofstream(dir / name) << "bytes of " << name;
  const char* saved = std::getenv("LC_ALL");
  const std::string saved_text = saved ? saved : "";
  ::setenv("LC_ALL", "C", 1);
  for (const std::string& name : names) EXPECT_TRUE(volumes.CopyFile(dir / name, root, name));
  saved ? ::setenv("LC_ALL", saved_text.c_str(), 1) : ::unsetenv("LC_ALL");
  for (const std::string& name : names) {
    auto file = volumes.OpenFile(root, name);
    ASSERT_TRUE(file) << name;
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*file), {}), "bytes of " + name);
  }
  // mtools, in a UTF-8 locale, lists the names as they were given.
  ASSERT_TRUE(SavePartitionImage(board(), true, 0, dir / "p.img"));
  const std::string list = dir / "list.txt";
  ASSERT_EQ(std::system(
                ("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 mdir -b -i '" + (dir / "p.img").string() + "' ::/ >'" + list + "'")
                    .c_str()),
            0);
  std::ifstream in(list);
  std::vector<std::string> listed;
  for (std::string line; std::getline(in, line);) listed.push_back(line);
  EXPECT_EQ(listed, (std::vector<std::string>{"::/É.txt", "::/Ö.txt", "::/日本.txt"}));
}

// Reads that follow one another in a folder come from one read-out of the
// folder's files; a write between them is seen, and a name the read-out
// shows in another case (mtools writes "été.txt" as the short name
// "ÉtÉ.txt") is still found.
TEST_F(VolumeTest, ReadsInARowSeeWhatTheVolumeHolds) {
  PrepareVolumes();
  BoardVolumeAccess volumes(&board());
  const std::string root = volumes.BoardVolumes().at(0).root;
  TempDir dir;
  const std::vector<std::string> names = {"a.txt", "README.TXT", "été.txt", "Long Name.bin"};
  ASSERT_TRUE(volumes.MakeFolder(root, "d"));
  for (const std::string& name : names) {
    std::ofstream(dir / name) << "first " << name;
    ASSERT_TRUE(volumes.CopyFile(dir / name, root, "d/" + name));
  }
  for (const char* round : {"first ", "second "}) {
    for (const std::string& name : names) {
      auto file = volumes.OpenFile(root, "d/" + name);
      ASSERT_TRUE(file) << name;
      const std::string expected = (name == "a.txt" ? round : "first ") + name;
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*file), {}), expected);
    }
    EXPECT_FALSE(volumes.OpenFile(root, "d/none.txt"));
    std::ofstream(dir / "a.txt") << "second a.txt";
    ASSERT_TRUE(volumes.CopyFile(dir / "a.txt", root, "d/a.txt"));
  }
}

// The partition's image is kept between tool runs only while nothing else
// writes the board's disk: a volume formatted again holds only what was
// copied after the format.
TEST_F(VolumeTest, AVolumeFormattedAgainIsTakenAfresh) {
  PrepareVolumes();
  BoardVolumeAccess volumes(&board());
  const std::string root = volumes.BoardVolumes().at(0).root;
  TempDir dir;
  std::ofstream(dir / "a.txt") << "before the format";
  ASSERT_TRUE(volumes.CopyFile(dir / "a.txt", root, "a.txt"));
  uint32_t taken = 0;
  const auto three = Words({3});
  ASSERT_TRUE(writer::WriterSetParameter(h(), three.data(), 4, taken, writer::kParamNandFormatPartition));
  ASSERT_TRUE(volumes.CopyFile(dir / "a.txt", root, "b.txt"));
  EXPECT_FALSE(volumes.OpenFile(root, "a.txt"));
  EXPECT_TRUE(volumes.OpenFile(root, "b.txt"));
  ASSERT_TRUE(SavePartitionImage(board(), true, 0, dir / "p.img"));
  EXPECT_EQ(std::system(("/usr/sbin/fsck.fat -n '" + (dir / "p.img").string() + "' >/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace boardsim
