// The steps around a converted image: the MBR and EBR sectors and the
// assembled layouts, key-file scrambling, the checksum and the request form.
#include <numeric>
#include <vector>

#include "checksum.h"
#include "fake_ui_services.h"
#include "image_assembly.h"
#include "quillmark_test_util.h"
#include "request_form.h"
#include "scramble.h"
#include "temp_dir.h"

namespace {

using namespace quillmark;

// Tests the steps that turn finished volume files into an output image and its paperwork.
// Partition sectors are built and read back field by field through Get32 and EntryOf. The assembly
// tests write work files beside an output name, pass them to the builders with a ReplacementFile,
// and read the result after Commit. The remaining tests check the key scrambling, the byte sum and
// the form text against values worked out here or against stored golden files.
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

struct EntryView {
  uint8_t state, type;
  uint32_t first, count;
};
// The partition table starts at byte 446 of the sector with 16 bytes an entry, so index 1 reads
// from byte 462. Within an entry, byte 0 is the state, byte 4 the type, bytes 8 to 11 the first
// sector and bytes 12 to 15 the sector count, low byte first.
EntryView EntryOf(const uint8_t* sector, int index) {
  const uint8_t* e = sector + 446 + 16 * index;
  return {e[0], e[4], Get32(e + 8), Get32(e + 12)};
}

TEST(PartitionSectors, MbrAndEbrHoldTheVolumesBehindTheirGaps) {
  // 10,240 sectors of 512 bytes are a 5 MB volume; the 0 stands for no second volume.
  Sector one = MbrSector(10240, 0);
  EntryView e = EntryOf(one.data(), 0);
  EXPECT_EQ(std::vector<uint32_t>({e.state, e.type, e.first, e.count}), std::vector<uint32_t>({0, 0x0C, 63, 10240}));
  EXPECT_EQ(one[447], 0) << "CHS bytes stay 0";
  // Bytes 462 to 509 are the other three entries, which stay empty for a single volume.
  EXPECT_TRUE(std::all_of(one.begin() + 462, one.begin() + 510, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(one[510], 0x55);
  EXPECT_EQ(one[511], 0xAA);
  // Two 8 MB volumes: the extended entry starts at the EBR, sector 16,447,
  // and holds the EBR's 63 sectors and the volume.
  Sector two = MbrSector(16384, 16384);
  e = EntryOf(two.data(), 1);
  EXPECT_EQ(std::vector<uint32_t>({e.type, e.first, e.count}), std::vector<uint32_t>({0x0F, 16447, 16447}));
  Sector ebr = EbrSector(16384);
  e = EntryOf(ebr.data(), 0);
  // The EBR's entry counts from the EBR itself, so the first sector is 63 and not 16,447 + 63.
  EXPECT_EQ(std::vector<uint32_t>({e.type, e.first, e.count}), std::vector<uint32_t>({0x0B, 63, 16384}));
  EXPECT_EQ(EntryOf(ebr.data(), 1).type, 0) << "no link entry";
  // Counts are held in three bytes.
  EXPECT_EQ(EntryOf(MbrSector(0x1234567, 0).data(), 0).count, 0x234567u);
}

class AssemblyTest : public testing::Test {
 protected:
  std::string Output() { return (dir_ / "image.bin").string(); }
  std::string Volume(const std::string& suffix, size_t size, unsigned seed) {
    std::string bytes = qt::Pattern(size, seed);
    qt::WriteFile(Output() + suffix, bytes);
    return bytes;
  }
  // The sector count is what the tables will claim. It need not match the length of the file, and
  // several tests depend on that difference.
  VolumeFile Work(const std::string& suffix, uint32_t sectors) { return {Output() + suffix, sectors}; }
  // The image as the assembly left it, under the output's name.
  std::string Committed(pc::ReplacementFile& image) {
    EXPECT_TRUE(image.Commit());
    return qt::ReadFile(Output());
  }
  // Output() reads dir_ while image_ is being initialised, so dir_ must be declared first. It is
  // then also destroyed after image_.
  TempDir dir_;
  pc::FakeUiServices ui_;
  pc::ReplacementFile image_{Output()};
};

TEST_F(AssemblyTest, TwoVolumesFollowTheirTables) {
  // The sizes match the counts given to Work below: 8 MB is 16,384 sectors and 3 MB is 6,144.
  std::string v1 = Volume(".t1", 8 << 20, 1), v2 = Volume(".t2", 3 << 20, 2);
  ASSERT_TRUE(image_.Open());
  ASSERT_TRUE(BuildTwoVolumeImage(ui_, Work(".t1", 16384), Work(".t2", 6144), std::nullopt, image_));
  std::string image = Committed(image_);
  // 32,256 bytes are 63 sectors of 512, the gap ahead of each volume that begins with its MBR or
  // EBR.
  ASSERT_EQ(image.size(), 2 * 32256 + v1.size() + v2.size());
  EXPECT_EQ(image.substr(32256, v1.size()), v1);
  // The EBR lies at byte 8,420,864, volume 2 63 sectors after it.
  const auto* ebr = reinterpret_cast<const uint8_t*>(image.data()) + 8420864;
  EXPECT_EQ(EntryOf(ebr, 0).count, 6144u);
  // 8,420,864 is 32,256 + 8,388,608. The substring runs to the end of the image, so extra bytes
  // behind volume 2 would fail here too.
  EXPECT_EQ(image.substr(8420864 + 32256), v2);
  EXPECT_EQ(image.substr(512, 32256 - 512), std::string(32256 - 512, '\0'));
  EXPECT_EQ(ui_.Progress(1007), 100);
  EXPECT_TRUE(ui_.MessageBoxes().empty());
}

TEST_F(AssemblyTest, UsedPartsAreCopiedAndTheTablesKeepTheWholeVolumes) {
  // A volume dumped from RAM with the special processing: its work file
  // holds only the used part; the entries give the whole volume.
  std::string v1 = Volume(".t1", 1000 * 512, 3);
  ASSERT_TRUE(image_.Open());
  // The file holds 1,000 sectors while the volume claims 10,240. The byte count tells the builder
  // how much to copy; without it the short file would be refused, as FailuresAreShown checks.
  ASSERT_TRUE(BuildMbrImage(ui_, Work(".t1", 10240), 1000 * 512, image_));
  std::string image = Committed(image_);
  EXPECT_EQ(image.size(), 32256u + 1000 * 512);
  EXPECT_EQ(EntryOf(reinterpret_cast<const uint8_t*>(image.data()), 0).count, 10240u);
  Volume(".t2", 1000 * 512, 4);
  pc::ReplacementFile two(Output());
  ASSERT_TRUE(two.Open());
  // Volume 1 is complete with its 1,000 sectors. Volume 2 has 1,000 of its 12,288 on disk, and the
  // byte count covers that. The EBR therefore lies at byte 32,256 + 512,000.
  ASSERT_TRUE(BuildTwoVolumeImage(ui_, Work(".t1", 1000), Work(".t2", 12288), 1000 * 512, two));
  image = Committed(two);
  const auto* mbr = reinterpret_cast<const uint8_t*>(image.data());
  EXPECT_EQ(EntryOf(mbr, 1).count, 63u + 12288) << "the EBR's sectors and the whole volume";
  EXPECT_EQ(EntryOf(mbr + 32256 + 1000 * 512, 0).count, 12288u) << "the EBR";
  std::string in_place = Volume("", 5 << 20, 4);
  ASSERT_TRUE(TrimImageToMark(ui_, Output(), 77 * 512));
  EXPECT_EQ(qt::ReadFile(Output()), in_place.substr(0, 77 * 512));
}

TEST_F(AssemblyTest, FailuresAreShown) {
  ASSERT_TRUE(image_.Open());
  // No work file exists yet, so both builders fail on their input and show the 1003 message.
  EXPECT_FALSE(BuildTwoVolumeImage(ui_, Work(".t1", 8), Work(".t2", 8), std::nullopt, image_));
  EXPECT_FALSE(BuildMbrImage(ui_, Work(".t1", 8), std::nullopt, image_));
  // A work file shorter than its volume would put the tables and the
  // volumes behind them out of step.
  Volume(".t1", 4096, 5);
  // 4,096 bytes are 8 sectors, one fewer than claimed.
  EXPECT_FALSE(BuildMbrImage(ui_, Work(".t1", 9), std::nullopt, image_));
  std::vector<std::string> texts;
  for (const auto& box : ui_.MessageBoxes()) texts.push_back(box.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Failed !! Error code:1003 ", "Failed !! Error code:1003 ",
                                             "Write output file failed!"}));
}

TEST(Scramble, TheKeyIsTheFilesFirst31BytesAndAZero) {
  TempDir dir;
  struct Case {
    size_t file_bytes;
    size_t key_bytes_from_file;
  } cases[] = {{40, 31}, {32, 31}, {31, 31}, {3, 3}, {0, 0}};
  // The lengths lie on both sides of the 31-byte limit. With 40 or 32 bytes the file's 32nd byte
  // must not reach the key, and a short or even empty file is still accepted.
  for (const Case& c : cases) {
    std::string file = qt::Pattern(c.file_bytes, 9) ;
    for (char& b : file) b |= 1;  // no zero bytes of its own
    qt::WriteFile(dir / "key", file);
    ScrambleKey key;
    ASSERT_TRUE(ReadScrambleKey((dir / "key").string(), key));
    for (size_t i = 0; i < 32; ++i)
      EXPECT_EQ(key[i], i < c.key_bytes_from_file ? (uint8_t)file[i] : 0) << c.file_bytes << " byte " << i;
  }
  ScrambleKey key;
  EXPECT_FALSE(ReadScrambleKey((dir / "none").string(), key));
}

TEST(Scramble, EachByteIsXoredWithItsKeyByteAndTwiceRestores) {
  TempDir dir;
  std::string key_file = qt::Pattern(40, 7), image = qt::Pattern(100003, 8);
  qt::WriteFile(dir / "key", key_file);
  qt::WriteFile(dir / "image.bin", image);
  ASSERT_EQ(ScrambleFile((dir / "key").string(), (dir / "image.bin").string()), ScrambleStatus::kDone);
  std::string scrambled = qt::ReadFile(dir / "image.bin");
  ASSERT_EQ(scrambled.size(), image.size());
  // The offsets take in the first and last byte and places beyond 32 KB and 64 KB, so the key must
  // stay in step through the file. None has remainder 31, where the key holds a zero instead of
  // the file's byte.
  for (size_t n : {0ul, 30ul, 32769ul, 65566ul, 100002ul}) EXPECT_EQ(scrambled[n], (char)(image[n] ^ key_file[n % 32])) << n;
  for (size_t n = 31; n < image.size(); n += 32) ASSERT_EQ(scrambled[n], image[n]) << "key byte 31 is zero";
  // XOR with the same key undoes itself, so a second run must give back the original.
  ASSERT_EQ(ScrambleFile((dir / "key").string(), (dir / "image.bin").string()), ScrambleStatus::kDone);
  EXPECT_EQ(qt::ReadFile(dir / "image.bin"), image);

  EXPECT_EQ(ScrambleFile((dir / "none").string(), (dir / "image.bin").string()), ScrambleStatus::kNoKey);
  EXPECT_EQ(ScrambleFile((dir / "key").string(), (dir / "none").string()), ScrambleStatus::kNoOutput);
  EXPECT_EQ(ScrambleMessage(ScrambleStatus::kNoKey), "No password file found");
  EXPECT_EQ(ScrambleMessage(ScrambleStatus::kNoOutput), "No result file found");
  qt::WriteFile(dir / "empty.bin", "");
  EXPECT_EQ(ScrambleFile((dir / "key").string(), (dir / "empty.bin").string()), ScrambleStatus::kDone);
  EXPECT_EQ(qt::ReadFile(dir / "empty.bin"), "");
}

TEST(Checksum, BytesAddUpInThirtyTwoBits) {
  TempDir dir;
  qt::WriteFile(dir / "three", std::string("\x01\x02\xFF", 3));
  auto sum = SumFile((dir / "three").string(), [](uint64_t) {});
  ASSERT_TRUE(sum);
  // 1 + 2 + 255 is 258, or 102 in hex. The bytes count as unsigned, and the text is padded with
  // blanks to eight characters.
  EXPECT_EQ(ChecksumText(*sum), "     102");
  std::string big = qt::Pattern(600000, 3);
  qt::WriteFile(dir / "big", big);
  std::vector<uint64_t> remaining;
  sum = SumFile((dir / "big").string(), [&](uint64_t r) { remaining.push_back(r); });
  ASSERT_TRUE(sum);
  uint32_t expected = 0;
  for (unsigned char c : big) expected += c;
  EXPECT_EQ(*sum, expected);
  // The callback gets the bytes still to be read after each piece of 262,144: first 337,856, then
  // 75,712, then 0.
  EXPECT_EQ(remaining, (std::vector<uint64_t>{600000 - 262144, 600000 - 2 * 262144, 0}));
  EXPECT_EQ(ChecksumText(0xABCDEF12), "ABCDEF12");
  EXPECT_EQ(std::vector<std::string>({ComputingText(4), ComputingText(5), ComputingText(6)}),
            std::vector<std::string>({"Computing......", "Computing...", "Computing."}));
  EXPECT_FALSE(SumFile((dir / "none").string(), [](uint64_t) {}));
}

TEST(RequestForms, FieldsGoToTheirOffsetsOfTheTemplate) {
  const std::string fixtures = K5T40_QUILLMARK_FIXTURES;
  RequestForm form;
  form.date = "2026.3.7";
  form.stem = "system image";
  form.customer = "ACME";
  form.image_name = "system image.bin";
  form.checksum = "  1A2B3C";
  EXPECT_EQ(FillRequestForm(qt::ReadFile(fixtures + "/Request Form.ini"), form),
            qt::ReadFile(fixtures + "/request_form_golden.txt"));
  // The text is inserted and overwrites nothing, so later offsets move by its length.
  EXPECT_EQ(InsertAtOffset("abcdef", "XY", 2), "abXYcdef");
  EXPECT_EQ(InsertAtOffset("ab", "XY", 4), std::string("ab\0\0XY", 6)) << "a short template is padded";
  form.customer = std::string(120, 'c');
  // The customer of 120 characters is cut to 99. The date adds 8, the stem 12, the image name 16
  // and the checksum 8.
  EXPECT_EQ(FillRequestForm(std::string(700, ' '), form).size(), 700u + 8 + 6 + 12 + 99 + 16 + 8);

  TempDir exe, out;
  pc::FakeUiServices ui;
  std::string printed;
  auto print = [&](const std::string& text) { printed += text; };
  form.customer = "ACME";
  // The program folder has no template yet, which ends in code 01. Code 02 below comes from an
  // output folder that does not exist.
  EXPECT_FALSE(CreateRequestForm(ui, exe.folder(), out.path().string(), form, print));
  EXPECT_EQ(printed, "Create Order Form failed 01");
  std::filesystem::copy_file(fixtures + "/Request Form.ini", exe / "Request Form.ini");
  ASSERT_TRUE(CreateRequestForm(ui, exe.folder(), out.path().string(), form, print));
  EXPECT_EQ(qt::ReadFile(out / "ACME-R479LM-system image Request Form.txt"),
            qt::ReadFile(fixtures + "/request_form_golden.txt"));
  // Only the success shows a box; the failures go to the print callback.
  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text, "Create Request Form Successful");
  EXPECT_FALSE(CreateRequestForm(ui, exe.folder(), (out / "missing").string(), form, print));
  EXPECT_EQ(printed, "Create Order Form failed 01Create Order Form failed 02");
}

}  // namespace
