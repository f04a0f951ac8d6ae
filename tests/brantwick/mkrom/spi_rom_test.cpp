// BuildSpiRom against SPI ROM files laid out here from the file's own
// description (boot header, image 0, the table in bank and offset form,
// the other images, 0xFF fill), and the scripts it must refuse.

#include <gtest/gtest.h>

#include "fake_ui_services.h"
#include "rom_test_support.h"
#include "spi_rom.h"
#include "temp_dir.h"

namespace {

using namespace romtest;

// Builds SPI ROM files with BuildSpiRom and compares them byte for byte with images assembled here
// by separate code. Script turns a list of SpiImage into image files and a script in a temporary
// folder; a CIniFile reads that script, and a ComposerContext supplies the mode, chip family,
// revision and boot header. Expected lays out the same list by hand for the golden comparison. The
// other tests probe the table position at its limits, and builds that must fail with one message
// and leave no stray output.
constexpr size_t kNone = std::string::npos;

// Holds what the script says next to what the table must hold for it, so the parsing is checked
// too: an Exec of "0x" or a blank must come out as exec_value 0.
struct SpiImage {
  int number;
  uint32_t start, end;  // the script's Start and End
  const char* exec;     // the script's Exec value
  uint32_t exec_value;  // what the table holds for it
  // Pasted into the section as whole lines, so one string can carry several keys split by a
  // newline, or none.
  const char* flags;    // type keys of the section
  int type;             // the table's type
  std::string name;
  std::string data;
};

struct SpiCase {
  const char* what;
  // Selects the unit of start: 64 KB banks when true, byte offsets when false. It reaches the
  // builder as disk_connected.
  bool bank;
  int family, revision;
  std::string header;  // as the connection built it
  // May be less than the header holds: the first case passes 48 bytes and expects 32 of them in
  // the file. With 0 the file begins with image 0 itself.
  size_t header_used;  // bytes of it in front of image 0
  std::vector<SpiImage> images;
  // kNone when image 0 leaves no room for a table in its 64 KB block.
  size_t table;   // where the head goes
  // A whole number of 64 KB blocks in these cases: image 9 ends at 0x60064, so that file is
  // 0x70000 long.
  size_t length;  // of the file
};

std::string Words(std::initializer_list<uint32_t> words) {
  std::string bytes;
  for (uint32_t w : words) bytes += U32(w);
  return bytes;
}

// The third word, at bytes 8 to 11, is a filler that the build must replace with image 0's length.
// If it turns up in the output, the length was not written.
const std::string kRegisterHeader =
    Words({0x515A5AA5, 0x800000, 0xDEADBEEF, 0, 0xAA55AA55, 2, 0xB0003000, 0x01130476, 0xB0003004, 0x21, 0, 0});

// Also writes each image's data to imageN.bin in the folder, so a test that wants a file missing
// has to remove it after this call.
std::string Script(const TempDir& dir, const std::vector<SpiImage>& images) {
  std::string script = "[Target Image]\nImage=" + (dir / "spi.bin").string() + "\n";
  for (const auto& image : images) {
    // snprintf cuts a section that does not fit in 512 bytes, so a very long folder path or name
    // would lose the keys at its end.
    char text[512];
    std::snprintf(text, sizeof text, "[Image %d]\nImage=%s\nName=%s\nExec=%s\nStart=0x%x\nEnd=0x%x\n%s\n", image.number,
                  WriteFile(dir / ("image" + std::to_string(image.number) + ".bin"), image.data).c_str(),
                  image.name.c_str(), image.exec, image.start, image.end, image.flags);
    script += text;
  }
  return script;
}

// The file as described: 0xFF, the header and image 0, the table, then the
// images from the highest number down (a lower number wins a place).
std::string Expected(const SpiCase& c) {
  std::string rom(c.length, '\xFF');
  // Swaps equal numbers of bytes, so the length stays c.length as long as each piece fits inside
  // it.
  auto put = [&](size_t at, const std::string& bytes) { rom.replace(at, bytes.size(), bytes); };
  // The first element must be image 0; its start is not used for placing, since it follows the
  // header directly.
  const SpiImage& zero = c.images[0];
  std::string header = c.header.substr(0, c.header_used);
  // The length word counts image 0 without the header. The guard covers the case with no header,
  // where replacing at position 8 would throw.
  if (header.size() >= 12) header.replace(8, 4, U32(zero.data.size()));
  put(0, header + zero.data);
  if (c.table != kNone) {
    std::string table;
    int count = 0;
    for (const auto& image : c.images) {
      // Images above 7 get no table entry and are not counted, yet the loop below still writes
      // their data.
      if (image.number > 7) continue;
      ++count;
      // Unlike the header's length word, the table's size for image 0 includes the header: 0x8000
      // bytes behind 32 header bytes give 0x8020.
      uint32_t size = image.data.size() + (image.number == 0 ? header.size() : 0);
      // Both forms fill the same four bytes: two 16-bit banks, or one 32-bit offset.
      std::string place = c.bank ? U16(image.start) + U16(image.end) : U32(image.start);
      table += U16(image.number) + U16(image.type) + place + U32(image.exec_value) + U32(size) + Field(image.name, 32);
    }
    put(c.table, std::string("QZ\x55\xAA", 4) + U32(count) + U32(0) + "QZYc" + table);
  }
  // Going backwards lets the lower number overwrite the higher. Images 3 and 9 both start in bank
  // 6, so the first 50 bytes there are image 3's and the next 50 are the rest of image 9.
  for (auto it = c.images.rbegin(); it != c.images.rend(); ++it) {
    if (it->number != 0) put(c.bank ? it->start * 0x10000 : it->start, it->data);
  }
  return rom;
}

// Each table position follows from the end of image 0. In the first case that is 0x8020, giving
// 0xFC00; in the second it is 48 + 1000 bytes, giving 0xFBF0, so that the 16-byte head ends at
// 0xFC00 where the entries begin.
std::vector<SpiCase> Cases() {
  return {
      {"bank mode, family 1 revision 1: the first 32 header bytes; image 9 counts in the length",
       true,
       1,
       1,
       kRegisterHeader,
       32,
       {{0, 0x0, 0x0, " ", 0, "System=1", 3, "system", Pattern(0x8000, 0)},
        {1, 0x1, 0x2, "0x800000", 0x800000, "Data=0\nExecution=1", 1, "kernel", Pattern(0x12345, 1)},
        {2, 0x3, 0x4, "0x", 0, "Data=1\nLogo=0", 0, "rootfs-with-a-name-longer-than-32-characters",
         Pattern(0x20000, 2)},
        {3, 0x6, 0x6, "0x0", 0, "", 0, "no-type", Pattern(50, 3)},  // no flag set: Data
        {4, 0x5, 0x5, "0x0", 0, "Logo=1\nUBI=0", 4, "logo", Pattern(0x100, 4)},
        {9, 0x6, 0x6, "0x0", 0, "UBI=1", 5, "late", Pattern(100, 9)}},  // listed, written, no entry
       0xFC00,
       0x70000},
      {"offset mode, family 2: the whole register header; entries begin on the step",
       false,
       2,
       2,
       kRegisterHeader,
       48,
       {{0, 0x0, 0x10000, "0x200", 0x200, "System=1", 3, "system", Pattern(1000, 0)},
        {1, 0x10000, 0x20000, "0x8000", 0x8000, "ROMFS=1", 2, "fs", Pattern(5000, 1)}},
       0xFBF0,
       0x20000},
      {"bank mode, family 3: image 0 ends on a 64 KB boundary, no table; nothing but image 0",
       true,
       3,
       2,
       Words({0x515A5AA5, 0x200, 0, 0}),
       16,
       {{0, 0x0, 0x0, " ", 0, "System=1", 3, "system", Pattern(0x10000 - 16, 0)}},
       kNone,
       0x10000},
      {"offset mode, no family: no header; image 0 ends behind the last step of its block, no table",
       false,
       0,
       0,
       kRegisterHeader,
       0,
       {{0, 0x0, 0x10000, "0x200", 0x200, "System=1", 3, "system", Pattern(0xFC01 - 16, 0)}},
       kNone,
       0x10000},
  };
}

TEST(SpiRom, GoldenFilesInBothModes) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    pc::CIniFile ini;
    ini.SetPath((dir / "spirom.ini").string());
    pc::WriteTextFile(ini.GetPath(), Script(dir, c.images));
    // The build takes its script from this object, so the file has to be written and read first.
    ASSERT_TRUE(ini.ReadFile());
    brantwick::ComposerContext board;
    board.disk_connected = c.bank;
    board.chip_family = c.family;
    board.ibr_revision = c.revision;
    board.boot_header.assign(c.header.begin(), c.header.end());
    const auto header_before = board.boot_header;

    pc::FakeUiServices ui;
    ASSERT_EQ(brantwick::BuildSpiRom(ini, board, ui), 0);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "creation success !!");
    std::string got = ReadFile(dir / "spi.bin");
    std::string want = Expected(c);
    // Compares inside EXPECT_TRUE so that a failure prints the first difference instead of two
    // binary files of up to 448 KB.
    EXPECT_TRUE(got == want) << FirstDifference(got, want);
    EXPECT_EQ(board.boot_header, header_before);  // the caller's header keeps its length word
  }
}

// The expected heads lie at multiples of 0xFC00, or 16 bytes before them in offset mode, within
// the 64 KB block where image 0 ends. An end exactly on the position still fits, one byte more
// does not. An end of 0x10001 is in the second block, so the head goes to 2 * 0xFC00 = 0x1F800.
TEST(SpiRom, TablePositionAtTheEdges) {
  struct Case {
    uint64_t image0_end;
    bool bank;
    // Empty when no table fits.
    std::optional<uint64_t> head;
  } cases[] = {
      {0x8020, true, 0xFC00}, {0x8020, false, 0xFBF0},  {0xFC00, true, 0xFC00}, {0xFBF0, false, 0xFBF0},
      {0xFC01, true, {}},     {0xFBF1, false, {}},      {0xFFFF, true, {}},     {0x10000, true, {}},
      {0xFFF0, false, {}},    {0x10001, true, 0x1F800}, {0x1F801, true, {}},    {1, false, 0xFBF0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brantwick::SpiTablePosition(c.image0_end, c.bank), c.head) << std::hex << c.image0_end << " " << c.bank;
  }
}

// Each script breaks one rule. Image 1 at 0xF000 with 0x1000 bytes runs to 0x10000 and so covers
// the table at 0xFBF0; bank 0x320 is 800 * 64 KB, exactly 50 MB, so a single byte there is already
// too much.
TEST(SpiRom, RefusesBadScriptsAndLeavesTheFilesAlone) {
  const char* arrangement =
      "ERROR:\nImage arrangement error.\nPlease check image size, base address and arrangement!\n";
  struct Refusal {
    const char* what;
    bool bank;
    std::vector<SpiImage> images;
    // Null when the script itself is at fault and all its files stay in place.
    const char* missing;  // an image file removed before the build
    const char* message;
  } refusals[] = {
      {"image over image 0",
       true,
       {{0, 0, 0, " ", 0, "System=1", 3, "s", Pattern(0x8000, 0)},
        {1, 0, 0, "0x0", 0, "Data=1", 0, "d", Pattern(10, 1)}},
       nullptr,
       arrangement},
      {"image over the boot header",
       false,
       {{0, 0, 0, " ", 0, "System=1", 3, "s", Pattern(0x20, 0)},
        {1, 0x10, 0, "0x0", 0, "Data=1", 0, "d", Pattern(10, 1)}},
       nullptr,
       arrangement},
      {"image over the table",
       false,
       {{0, 0, 0, " ", 0, "System=1", 3, "s", Pattern(1000, 0)},
        {1, 0xF000, 0, "0x0", 0, "Data=1", 0, "d", Pattern(0x1000, 1)}},
       nullptr,
       arrangement},
      {"image 10 beyond 50 MB",
       true,
       {{0, 0, 0, " ", 0, "System=1", 3, "s", Pattern(10, 0)},
        {10, 0x320, 0, "0x0", 0, "Data=1", 0, "d", Pattern(1, 1)}},
       nullptr,
       "ERROR: Exceed max target file size (50M) !"},
      {"image 0 missing",
       true,
       {{0, 0, 0, " ", 0, "System=1", 3, "s", Pattern(10, 0)}, {1, 1, 0, "0x0", 0, "Data=1", 0, "d", Pattern(10, 1)}},
       "image0.bin",
       "ERROR: Can't open bootloader file !"},
      {"last image missing",
       true,
       {{0, 0, 0, " ", 0, "System=1", 3, "s", Pattern(10, 0)}, {1, 1, 0, "0x0", 0, "Data=1", 0, "d", Pattern(10, 1)}},
       "image1.bin",
       "ERROR: Can't open image file !"},
      {"another image missing",
       true,
       {{0, 0, 0, " ", 0, "System=1", 3, "s", Pattern(10, 0)},
        {1, 1, 0, "0x0", 0, "Data=1", 0, "d", Pattern(10, 1)},
        {2, 2, 0, "0x0", 0, "Data=1", 0, "d", Pattern(10, 1)}},
       "image1.bin",
       "ERROR: Can't open image file !"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    TempDir dir;
    pc::CIniFile ini;
    ini.SetPath((dir / "spirom.ini").string());
    pc::WriteTextFile(ini.GetPath(), Script(dir, refusal.images));
    ASSERT_TRUE(ini.ReadFile());
    if (refusal.missing) std::filesystem::remove(dir / refusal.missing);
    // Planted before the folder is listed, so the checks below catch both a changed ROM and a
    // leftover temporary file.
    WriteFile(dir / "spi.bin", "an earlier ROM");
    auto files = FilesIn(dir.path());
    brantwick::ComposerContext board;
    board.disk_connected = refusal.bank;
    board.chip_family = 1;
    board.ibr_revision = 1;
    board.boot_header.assign(kRegisterHeader.begin(), kRegisterHeader.end());

    pc::FakeUiServices ui;
    EXPECT_EQ(brantwick::BuildSpiRom(ini, board, ui), -1);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, refusal.message);
    EXPECT_EQ(ReadFile(dir / "spi.bin"), "an earlier ROM");
    EXPECT_EQ(FilesIn(dir.path()), files);
  }
}

TEST(SpiRom, TargetAndUnreadableImagesFailWithoutAPartialFile) {
  TempDir dir;
  pc::CIniFile ini;
  ini.SetPath((dir / "spirom.ini").string());
  std::vector<SpiImage> images = {{0, 0, 0, " ", 0, "System=1", 3, "s", Pattern(10, 0)},
                                  {1, 1, 0, "0x0", 0, "Data=1", 0, "d", Pattern(10, 1)}};
  std::string script = Script(dir, images);
  // On Linux this file opens and yields text but reports a size of 0, so the expected message is
  // the one for reading, not for opening. The 10 is the length of "image1.bin".
  script.replace(script.find(dir.folder() + "image1.bin"), dir.folder().size() + 10, "/proc/self/status");
  pc::WriteTextFile(ini.GetPath(), script);
  ASSERT_TRUE(ini.ReadFile());
  brantwick::ComposerContext board;
  board.disk_connected = true;
  pc::FakeUiServices ui;
  EXPECT_EQ(brantwick::BuildSpiRom(ini, board, ui), -1);
  EXPECT_EQ(ui.MessageBoxes().at(0).text, "ERROR: Can't read image file !");
  // No ROM existed before this build, so one found here would be a partial file.
  EXPECT_FALSE(std::filesystem::exists(dir / "spi.bin"));

  // The folder "missing" is not created, so the target cannot be opened.
  ini.SetValue("Target Image", "Image", (dir / "missing" / "spi.bin").string(), true);
  // Gives image 1 a readable file again, which leaves the target as the one cause of failure.
  ini.SetValue("Image 1", "Image", (dir / "image0.bin").string(), true);
  // A fresh recorder, so that message 0 belongs to the second build.
  pc::FakeUiServices ui2;
  EXPECT_EQ(brantwick::BuildSpiRom(ini, board, ui2), -1);
  EXPECT_EQ(ui2.MessageBoxes().at(0).text, "ERROR: Can't open  target file !");
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"image0.bin", "image1.bin", "spirom.ini"}));
}

}  // namespace
