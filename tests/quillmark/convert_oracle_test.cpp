// Whole images made by Convert, judged by outside tools: every volume passes
// fsck.fat -n, gives back the host tree through mcopy -s (diff -r), and the
// partition tables pass sfdisk -V and read back with sfdisk -J as the layout
// says, each entry as long as its volume's boot sector (minfo) says and
// mounted so by our own library. Scrambled images are unscrambled and checksums summed by python3.
#include <algorithm>
#include <functional>

#include "convert_oracle_util.h"
#include "tool_output.h"

namespace {

using namespace quillmark;
using namespace qt;

constexpr uint64_t kGap = 32256;
constexpr uint64_t kSectors1 = 16384, kSectors2 = 12288;  // 8 MB and 6 MB

struct Layout {
  const char* name;
  bool two_volumes;
  bool with_mbr;
  bool special;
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
  if (layout.special) run.dlg.OnSpecial();
  ASSERT_TRUE(run.Convert(image));
  uint64_t l1 = kSectors1 * 512, l2 = kSectors2 * 512;

  if (!layout.two_volumes && !layout.with_mbr) {
    EXPECT_EQ(std::filesystem::file_size(image), l1);
    EXPECT_TRUE(fixtures::partitions(image).empty());
    ExpectVolumeHolds(image, dir / "tree1", "NAND1-1");
    return;
  }
  // The entries give each volume's size as its boot sector states it,
  // however much of the last volume the image holds.
  uint64_t full = layout.two_volumes ? 2 * kGap + l1 + l2 : kGap + l1;
  uint64_t length = std::filesystem::file_size(image);
  if (layout.special) {
    EXPECT_LT(length, full - (1 << 20)) << "the last volume's used part only";
  } else {
    EXPECT_EQ(length, full);
  }
  std::vector<VolumeOf> volumes = {{dir / "tree1", kSectors1, "NAND1-1"}};
  if (layout.two_volumes) volumes.push_back({dir / "tree2", kSectors2, "NAND1-2"});
  ExpectPartitionedImage(image, volumes);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ConvertOracleTest,
                         testing::Values(Layout{"OneVolume", false, false, false}, Layout{"WithMbr", false, true, false},
                                         Layout{"TwoVolumes", true, false, false},
                                         Layout{"WithMbrSpecial", false, true, true},
                                         Layout{"TwoVolumesSpecial", true, false, true}),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST(ConvertOracle, ScrambledImagesComeBackWithTheKeyAndTheChecksumIsTheByteSum) {
  TempDir dir;
  qt::WriteFile(dir / "key.bin", "a key file longer than thirty-two bytes");
  std::string image = (dir / "image.bin").string();
  ConvertRun run(dir.folder());
  run.OneTree(dir / "tree", 3, "8");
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

// A run that fails, while its volumes are built or once the image is
// assembled, leaves the image an earlier run made as it was, and nothing
// of its own.
TEST(ConvertOracle, AFailedRunLeavesTheEarlierImageWhole) {
  struct Case {
    const char* name;
    bool with_mbr;
    std::function<void(const std::filesystem::path& dir, ConvertRun& run)> spoil;
    std::string message;
  } cases[] = {
      {"a name FAT cannot hold", false,
       [](const std::filesystem::path& dir, ConvertRun&) { qt::WriteFile(dir / "tree/what?.txt", "x"); },
       "Name not allowed in FAT: "},
      {"a label FAT forbids", false,
       [](const std::filesystem::path&, ConvertRun& run) { run.ui.SetText(kIdLabel, "V1.2"); },
       "Volume label \"V1.2\" not allowed in FAT: "},
      {"no key file for the scrambling", true,
       [](const std::filesystem::path& dir, ConvertRun& run) {
         run.dlg.OnEncryption();
         run.ui.QueueFile((dir / "no key.bin").string());
         run.dlg.OnEncryptionBrowse();
       },
       "No password file found"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string image = (dir / "image.bin").string();
    ConvertRun run(dir.folder());
    run.OneTree(dir / "tree", 5, "8");
    if (c.with_mbr) run.dlg.OnWithMbr();
    ASSERT_TRUE(run.Convert(image)) << c.name;
    std::string before = qt::ReadFile(image);

    c.spoil(dir.path(), run);
    EXPECT_FALSE(run.Convert(image, false)) << c.name;
    ASSERT_FALSE(run.ui.MessageBoxes().empty());
    EXPECT_EQ(run.ui.MessageBoxes().back().text.rfind(c.message, 0), 0u) << run.ui.MessageBoxes().back().text;
    EXPECT_EQ(run.ui.Progress(kIdProgress), 0) << c.name;
    EXPECT_TRUE(qt::ReadFile(image) == before) << c.name;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"image.bin", "tree"})) << c.name;
    std::filesystem::remove(dir / "tree/what?.txt");
    uint64_t offset = c.with_mbr ? kGap : 0;
    std::string volume = Slice(image, offset, kSectors1 * 512, (dir / "volume").string());
    ExpectVolumeHolds(volume, dir / "tree", "NAND1-1");
  }
}

// A label is cut to what fits in its 11 bytes at a character's end: six
// CJK characters (18 bytes of UTF-8) keep three. (fsck.fat 4.2 calls any
// label with bytes above 0x7F invalid, so it is no judge here.)
TEST(ConvertOracle, ALongLabelIsCutBetweenCharacters) {
  TempDir dir;
  std::string image = (dir / "image.bin").string();
  ConvertRun run(dir.folder());
  run.OneTree(dir / "tree", 6, "8");
  run.ui.SetText(kIdLabel, "六个汉字标签");
  ASSERT_TRUE(run.Convert(image));
  // The labels of the boot sector and of the root folder's label entry
  // (FAT12/16 layout) decode as UTF-8: python3 refuses a cut character.
  const char* script =
      "import struct, sys\n"
      "d = open(sys.argv[1], 'rb').read()\n"
      "assert d[54:57] == b'FAT' and d[54:59] != b'FAT32'\n"
      "reserved, fats, roots, fat_size = d[14] | d[15] << 8, d[16], d[17] | d[18] << 8, d[22] | d[23] << 8\n"
      "root = (reserved + fats * fat_size) * 512\n"
      "entry = next(d[e:e + 11] for e in range(root, root + 32 * roots, 32) if d[e + 11] & 0x3F == 0x08)\n"
      "print(d[43:54].decode('utf-8') + '|' + entry.decode('utf-8'), end='')\n";
  qt::WriteFile(dir / "labels.py", script);
  bool ok = false;
  std::string labels = tool_output("python3 '" + (dir / "labels.py").string() + "' '" + image + "'", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(labels, "六个汉  |六个汉  ");
}

}  // namespace
