// Convert above 128 MB, where the image is built in its work file: long,
// so in a program of its own (labels oracle and slow).
#include "convert_oracle_util.h"

namespace {

using namespace quillmark;
using namespace qt;

struct Case {
  bool special;
  bool with_mbr;
};

// Above 128 MB the image is built in its work file (with no MBR the image
// itself); with the special processing it is then cut to its used part,
// which padded again is the whole volume. The partition entry still gives
// the whole volume, as its boot sector does.
class WorkFileOracleTest : public testing::TestWithParam<Case> {};

TEST_P(WorkFileOracleTest, ImagesBuiltInTheWorkFilePassFsck) {
  const Case& c = GetParam();
  TempDir dir;
  std::string image = (dir / "image.bin").string();
  ConvertRun run(dir.folder());
  run.OneTree(dir / "tree", 4, "129");
  if (c.special) run.dlg.OnSpecial();
  if (c.with_mbr) run.dlg.OnWithMbr();
  ASSERT_TRUE(run.Convert(image));
  const uint64_t volume = 129ull << 20;
  const uint64_t full = (c.with_mbr ? 32256 : 0) + volume;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "the image and the tree";
  if (c.special) {
    uint64_t used = std::filesystem::file_size(image);
    EXPECT_LT(used, full / 2);
    EXPECT_EQ(used % 512, 0u);
  } else {
    EXPECT_EQ(std::filesystem::file_size(image), full);
  }
  if (!c.with_mbr) {
    std::filesystem::resize_file(image, full);
    ExpectVolumeHolds(image, dir / "tree", "NAND1-1");
    return;
  }
  std::vector<fixtures::SfdiskPartition> parts = fixtures::partitions(image);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(std::make_tuple(parts[0].start, parts[0].size), std::make_tuple(63ull, volume / 512));
  std::string v1 = Partition(image, parts[0], (dir / "v1").string());
  EXPECT_EQ(BootSectorSize(v1), volume / 512);
  ExpectVolumeHolds(v1, dir / "tree", "NAND1-1");
}

INSTANTIATE_TEST_SUITE_P(Special, WorkFileOracleTest,
                         testing::Values(Case{false, false}, Case{true, false}, Case{true, true}),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.special ? "Special" : "Whole") +
                                  (info.param.with_mbr ? "WithMbr" : "");
                         });

}  // namespace
