// Convert above 128 MB, where the image is built in its work file: long,
// so in a program of its own (labels oracle and slow).
#include "convert_oracle_util.h"

namespace {

using namespace quillmark;
using namespace qt;

// Above 128 MB the image is built in its work file (here the output itself);
// with the special processing it is then cut to its used part, which padded
// again is the whole volume.
class WorkFileOracleTest : public testing::TestWithParam<bool> {};

TEST_P(WorkFileOracleTest, ImagesBuiltInTheWorkFilePassFsck) {
  bool special = GetParam();
  TempDir dir;
  MakeTree(dir / "tree", 4);
  std::string image = (dir / "image.bin").string();
  ConvertRun run(dir.folder());
  run.Source(kIdSourcePath, dir / "tree");
  run.ui.SetText(kIdSize, "129");
  if (special) run.dlg.OnSpecial();
  ASSERT_TRUE(run.Convert(image));
  uint64_t full = 129ull << 20;
  EXPECT_FALSE(std::filesystem::exists(image + ".t1"));
  if (special) {
    uint64_t used = std::filesystem::file_size(image);
    EXPECT_LT(used, full / 2);
    EXPECT_EQ(used % 512, 0u);
    std::filesystem::resize_file(image, full);
  }
  EXPECT_EQ(std::filesystem::file_size(image), full);
  ExpectVolumeHolds(image, dir / "tree", "NAND1-1");
}

INSTANTIATE_TEST_SUITE_P(Special, WorkFileOracleTest, testing::Bool());

}  // namespace
