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

TEST_F(BoardTest, VolumesShowAfterTheNormalBootAndHoldWhatIsCopied) {
  Start({.stage = Stage::kWriter});
  BoardVolumeAccess volumes(&board());
  uint32_t taken = 0;
  ASSERT_TRUE(writer::WriterSetParameter(h(), nullptr, 0, taken, writer::kParamNandInit));
  const auto sizes = Words({8192, 4096});
  ASSERT_TRUE(writer::WriterSetParameter(h(), sizes.data(), 8, taken, writer::kParamNandPartitionSizes));
  const auto three = Words({3});
  ASSERT_TRUE(writer::WriterSetParameter(h(), three.data(), 4, taken, writer::kParamNandFormatPartition));
  EXPECT_TRUE(volumes.BoardVolumes().empty());  // still the writer firmware
  ASSERT_TRUE(writer::WriterSetParameter(h(), nullptr, 0, taken, writer::kParamBootNormal));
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

}  // namespace
}  // namespace boardsim
