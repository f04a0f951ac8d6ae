// Whole images made by Convert, judged by outside tools: every volume passes
// fsck.fat -n, gives back the host tree through mcopy -s (diff -r), and the
// partition tables read back with sfdisk -J as the layout says. Scrambled
// images are unscrambled and checksums summed by python3.
#include "convert_oracle_util.h"
#include "tool_output.h"

namespace {

using namespace quillmark;
using namespace qt;

constexpr uint64_t kGap = 32256;

struct Layout {
  const char* name;
  bool two_volumes;
  bool with_mbr;
};

class ConvertOracleTest : public testing::TestWithParam<Layout> {};

TEST_P(ConvertOracleTest, VolumesPassFsckAndGiveBackTheirTrees) {
  const Layout& layout = GetParam();
  TempDir dir;
  MakeTree(dir / "tree1", 1);
  MakeTree(dir / "tree2", 2);
  std::string image = (dir / "image.bin").string();
  ConvertRun run(dir.folder());
  run.Source(kIdSourcePath, dir / "tree1");
  run.ui.SetText(kIdSize, "8");
  if (layout.two_volumes) {
    run.dlg.OnTwoFats();
    run.Source(kIdSourcePath2, dir / "tree2");
    run.ui.SetText(kIdSize2, "6");
  } else if (layout.with_mbr) {
    run.dlg.OnWithMbr();
  }
  ASSERT_TRUE(run.Convert(image));
  uint64_t l1 = 8 << 20, l2 = 6 << 20;

  if (!layout.two_volumes && !layout.with_mbr) {
    EXPECT_EQ(std::filesystem::file_size(image), l1);
    EXPECT_TRUE(fixtures::partitions(image).empty());
    ExpectVolumeHolds(image, dir / "tree1", "NAND1-1");
    return;
  }
  std::vector<fixtures::SfdiskPartition> parts = fixtures::partitions(image);
  if (!layout.two_volumes) {
    EXPECT_EQ(std::filesystem::file_size(image), kGap + l1);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(std::make_tuple(parts[0].start, parts[0].size, parts[0].type), std::make_tuple(63ull, l1 / 512, "c"));
    ExpectVolumeHolds(Slice(image, kGap, l1, (dir / "v1").string()), dir / "tree1", "NAND1-1");
    return;
  }
  EXPECT_EQ(std::filesystem::file_size(image), 2 * kGap + l1 + l2);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(std::make_tuple(parts[0].start, parts[0].size, parts[0].type), std::make_tuple(63ull, l1 / 512, "c"));
  EXPECT_EQ(std::make_tuple(parts[1].start, parts[1].size, parts[1].type),
            std::make_tuple(l1 / 512 + 63, l2 / 512, "f"));
  EXPECT_EQ(std::make_tuple(parts[2].start, parts[2].size, parts[2].type),
            std::make_tuple(l1 / 512 + 126, l2 / 512, "b"));
  ExpectVolumeHolds(Slice(image, kGap, l1, (dir / "v1").string()), dir / "tree1", "NAND1-1");
  ExpectVolumeHolds(Slice(image, 2 * kGap + l1, l2, (dir / "v2").string()), dir / "tree2", "NAND1-2");
}

INSTANTIATE_TEST_SUITE_P(Layouts, ConvertOracleTest,
                         testing::Values(Layout{"OneVolume", false, false}, Layout{"WithMbr", false, true},
                                         Layout{"TwoVolumes", true, false}),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST(ConvertOracle, ScrambledImagesComeBackWithTheKeyAndTheChecksumIsTheByteSum) {
  TempDir dir;
  MakeTree(dir / "tree", 3);
  qt::WriteFile(dir / "key.bin", "a key file longer than thirty-two bytes");
  std::string image = (dir / "image.bin").string();
  ConvertRun run(dir.folder());
  run.Source(kIdSourcePath, dir / "tree");
  run.ui.SetText(kIdSize, "8");
  run.dlg.OnEncryption();
  run.ui.QueueFile((dir / "key.bin").string());
  run.dlg.OnEncryptionBrowse();
  ASSERT_TRUE(run.Convert(image));

  bool ok = false;
  std::string sum = tool_output("python3 -c \"import sys; print('%8X' % (sum(open(sys.argv[1], 'rb').read()) & "
                                "0xFFFFFFFF), end='')\" '" + image + "'", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(run.dlg.Checksum(), sum);
  EXPECT_EQ(run.ui.Text(kIdChecksum), sum);
  // Unscrambled apart from the program: byte n XOR key[n mod 32], the key
  // being the file's first 31 bytes and a zero.
  tool_output("python3 -c \"import sys; k = open(sys.argv[1], 'rb').read()[:31] + bytes(1); "
              "d = bytearray(open(sys.argv[2], 'rb').read()); "
              "d = bytes(b ^ k[i % 32] for i, b in enumerate(d)); open(sys.argv[3], 'wb').write(d)\" '" +
                  (dir / "key.bin").string() + "' '" + image + "' '" + (dir / "plain.bin").string() + "'",
              &ok);
  ASSERT_TRUE(ok);
  ExpectVolumeHolds((dir / "plain.bin").string(), dir / "tree", "NAND1-1");
}

}  // namespace
