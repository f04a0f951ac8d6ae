// Convert above 128 MB, where the image is built in its work file: long,
// so in a program of its own (labels oracle and slow).
#include "convert_oracle_util.h"

namespace {

using namespace quillmark;
using namespace qt;

struct Case {
  bool special;
  bool with_mbr;
  bool two_volumes;  // a first volume of 5 MB in RAM before the one of 129 MB
};

constexpr uint64_t kVolume = 129ull << 20;
constexpr uint64_t kSmallVolume = 5ull << 20;

// Above 128 MB the image is built in its work file (with no MBR the image
// itself); with the special processing it is then cut to its used part,
// which padded again is the whole volume. The partition entries still give
// the whole volume, as its boot sector does.
class WorkFileOracleTest : public testing::TestWithParam<Case> {};

TEST_P(WorkFileOracleTest, ImagesBuiltInTheWorkFilePassFsck) {
  const Case& c = GetParam();
  TempDir dir;
  std::string image = (dir / "image.bin").string();
  ConvertRun run(dir.folder());
  std::vector<VolumeOf> volumes;
  if (c.two_volumes) {
    run.OneTree(dir / "tree1", 3, "5");
    run.dlg.OnTwoFats();
    MakeTree(dir / "tree", 4);
    run.Source(kIdSourcePath2, dir / "tree");
    run.ui.SetText(kIdSize2, "129");
    volumes = {{dir / "tree1", kSmallVolume / 512, "NAND1-1"}, {dir / "tree", kVolume / 512, "NAND1-2"}};
  } else {
    run.OneTree(dir / "tree", 4, "129");
    volumes = {{dir / "tree", kVolume / 512, "NAND1-1"}};
  }
  if (c.special) run.dlg.OnSpecial();
  if (c.with_mbr) run.dlg.OnWithMbr();
  ASSERT_TRUE(run.Convert(image));
  uint64_t full = 0;
  for (const VolumeOf& v : volumes) full += v.sectors * 512 + (c.with_mbr || c.two_volumes ? 32256 : 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1 + (long)volumes.size())
      << "the image and the trees";
  if (c.special) {
    uint64_t used = std::filesystem::file_size(image);
    EXPECT_LT(used, full / 2);
    EXPECT_EQ(used % 512, 0u);
  } else {
    EXPECT_EQ(std::filesystem::file_size(image), full);
  }
  if (!c.with_mbr && !c.two_volumes) {
    std::filesystem::resize_file(image, full);
    ExpectVolumeHolds(image, dir / "tree", "NAND1-1");
    return;
  }
  ExpectPartitionedImage(image, volumes);
}

INSTANTIATE_TEST_SUITE_P(Special, WorkFileOracleTest,
                         testing::Values(Case{false, false, false}, Case{true, false, false}, Case{true, true, false},
                                         Case{true, false, true}),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.special ? "Special" : "Whole") +
                                  (info.param.with_mbr ? "WithMbr" : "") + (info.param.two_volumes ? "TwoVolumes" : "");
                         });

}  // namespace
