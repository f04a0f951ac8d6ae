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

}  // namespace
}  // namespace boardsim
