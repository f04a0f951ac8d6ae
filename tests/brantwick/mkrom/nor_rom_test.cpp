// BuildNorRom against NOR ROM files laid out here from the file's own
// description: boot loader, BOOT INFO and its footer, images at their bases
// with their footers; and the scripts it must refuse.

#include <gtest/gtest.h>

#include "fake_ui_services.h"
#include "nor_rom.h"
#include "rom_test_support.h"
#include "temp_dir.h"

namespace {

using namespace romtest;

constexpr uint32_t kBlock = 0x10000;

std::string Footer(uint32_t number, uint32_t base, uint32_t length, uint32_t load, const std::string& name,
                   uint32_t type, const std::string& data) {
  std::string words = U32(number) + U32(base) + U32(length) + U32(load) + U32(load) + Field(name, 16) +
                      U32(Checksum(data)) + U32(0xA0FFFF9F) + U32(type);
  return words + U32(Checksum(words));
}

struct Image {
  int number;
  uint32_t base, load;
  std::string name;
  uint32_t type;
  bool footer;
  std::string data;
};

// The ROM as the file table describes it; images in base order.
std::string ExpectedRom(const std::string& boot, const std::string& info, const std::vector<Image>& images) {
  std::string rom = boot;
  rom.resize(kBlock, '\xFF');
  rom += info;
  rom.resize(2 * kBlock - 52, '\xFF');
  rom += Footer(0, 0xA0010000, 48, 0xA0010000, "BOOT INFO", 9, info);
  for (const auto& image : images) {
    rom.resize(image.base & 0xFFFFFF, '\xFF');
    std::string data = image.data;
    data.resize((data.size() + 3) / 4 * 4, '\xFF');  // the rounding bytes are erased flash
    rom += data;
    if (!image.footer) continue;
    // The last 52 bytes of the block where the data ends; of the next block
    // when fewer are left; a data end on a boundary begins a block.
    size_t block = rom.size() / kBlock * kBlock;
    if (rom.size() - block > kBlock - 52) block += kBlock;
    rom.resize(block + kBlock - 52, '\xFF');
    rom += Footer(image.number, image.base, data.size(), image.load, image.name, image.type, data);
  }
  return rom;
}

std::string ImageSection(const Image& image, const std::string& path, const char* flags) {
  char text[512];
  std::snprintf(text, sizeof text, "[Image %d]\nImage=%s\nName=%s\nBase=0x%x\nLoad=0x%x\n%s\n", image.number,
                path.c_str(), image.name.c_str(), image.base, image.load, flags);
  return text;
}

TEST(NorRom, GoldenFileOfEveryFooterPlacement) {
  TempDir dir;
  std::string boot = Pattern(1000, 1);
  // Image 7 has the lowest base and comes first; 1 ends where its footer
  // begins; 2 is rounded up and pushes its footer into the next block; 3
  // ends on a boundary (a whole block follows); 4 has no footer; 5 is 5
  // bytes (written as 8); 6 is empty.
  std::vector<Image> images = {
      {7, 0x10020000, 0x8000, "first-in-the-file", 1 | 4, true, Pattern(0x1234, 7)},
      {1, 0x10030000, 0x0, "exact", 8, true, Pattern(kBlock + 0xFFCC, 1)},
      {2, 0x10050000, 0x0, "spill", 16 | 32, true, Pattern(0xFFCD, 2)},
      {3, 0x10070000, 0x100, "whole", 2, true, Pattern(kBlock, 3)},
      {4, 0x10090000, 0x0, "bare", 0, false, Pattern(100, 4)},
      {5, 0x100A0000, 0x0, "five", 0, true, Pattern(5, 5)},
      {6, 0x100C0000, 0x0, "empty", 0, true, ""},
  };
  const char* flags[] = {"Active=1\nExecution=1\nNo Footer=0",
                         "File=1",
                         "Compressed=1\nROMFS=1",
                         "Copy to RAM=1",
                         "No Footer=1",
                         "Active=0",
                         ""};
  std::string script =
      "[Target Image]\nImage=" + (dir / "nor.bin").string() +
      "\n[Boot Image]\nImage=" + WriteFile(dir / "boot.bin", boot) +
      "\nName=boot\n[Boot Info]\nmac=00:11:22:AA:bb:CC\nip=192.168.1.300\ndhcp=1\nphy=255\n"
      "buffer_base=0x500000\nbuffer_size=0x100000\nbaudrate=115200\nserial_number=1234\nturbo_mode=0\n";
  for (size_t i = 0; i < images.size(); ++i) {
    std::string path = WriteFile(dir / ("image" + std::to_string(i) + ".bin"), images[i].data);
    script += ImageSection(images[i], path, flags[i]);
  }
  pc::WriteTextFile(dir / "mkrom.ini", script);

  pc::CIniFile ini;
  ini.SetPath((dir / "mkrom.ini").string());
  pc::FakeUiServices ui;
  ASSERT_EQ(brantwick::BuildNorRom(ini, ui), 0);
  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text, "creation success !!");

  std::string info = U32(0x30) + U32(1) + std::string("\x00\x11\x22\xAA\xBB\xCC", 6) +
                     std::string("\xC0\xA8\x01\x2C", 4) + std::string(2, '\0') + U32(1) + U32(2) + U32(0x500000) +
                     U32(0x100000) + U32(115200) + U32(1234) + U32(0);
  std::string want = ExpectedRom(boot, info, images);
  std::string got = ReadFile(dir / "nor.bin");
  EXPECT_EQ(got.size(), 0xD0000u);
  EXPECT_TRUE(got == want) << FirstDifference(got, want);
  // The footers where the description puts them.
  EXPECT_EQ(got.substr(0x4FFCC, 4), U32(1));  // image 1: data ends at 0x4FFCC
  EXPECT_EQ(got.substr(0x6FFCC, 4), U32(2));  // image 2: 0xFFD0 bytes, footer one block on
  EXPECT_EQ(got.substr(0x8FFCC, 4), U32(3));  // image 3: a whole block of its own
  EXPECT_EQ(got.substr(0xA0000, 8), images[5].data + "\xFF\xFF\xFF");
  EXPECT_EQ(got.substr(0xAFFCC + 8, 4), U32(8));  // its length is 8
}

TEST(NorRom, FullBootLoaderAndEmptyBootInfo) {
  TempDir dir;
  std::string boot = Pattern(kBlock, 9);
  pc::WriteTextFile(dir / "mkrom.ini", "[Target Image]\nImage=" + (dir / "nor.bin").string() +
                                           "\n[Boot Image]\nImage=" + WriteFile(dir / "boot.bin", boot) + "\n");
  pc::CIniFile ini;
  ini.SetPath((dir / "mkrom.ini").string());
  pc::FakeUiServices ui;
  ASSERT_EQ(brantwick::BuildNorRom(ini, ui), 0);
  std::string info = U32(0x30) + U32(1) + std::string(40, '\0');
  std::string got = ReadFile(dir / "nor.bin");
  std::string want = ExpectedRom(boot, info, {});
  EXPECT_TRUE(got == want) << FirstDifference(got, want);
}

// A script of a boot loader and two images; `edit` spoils it.
struct Refusal {
  const char* what;
  std::function<void(std::string& script, const TempDir& dir)> edit;
  const char* message;
};

TEST(NorRom, RefusesBadScriptsAndLeavesTheFilesAlone) {
  const Refusal refusals[] = {
      {"no script", [](std::string& s, const TempDir&) { s.clear(); }, "ERROR: Can't open script file !"},
      {"no target", [](std::string& s, const TempDir&) { s.replace(s.find("[Target Image]"), 14, "[Other]"); },
       "ERROR: Can't open  target file !"},
      {"target in a missing folder",
       [](std::string& s, const TempDir&) { s.replace(s.find("nor.bin"), 7, "no/such/nor.bin"); },
       "ERROR: Can't open  target file !"},
      {"no boot loader", [](std::string& s, const TempDir&) { s.replace(s.find("boot.bin"), 8, "gone.bin"); },
       "ERROR: Can't open bootloader file !"},
      {"boot loader above 64 KB",
       [](std::string&, const TempDir& d) { WriteFile(d / "boot.bin", Pattern(kBlock + 1, 1)); },
       "ERROR: Boot image size larger than 64k\n"},
      {"image over BOOT INFO",
       [](std::string& s, const TempDir&) { s.replace(s.find("0x10020000"), 10, "0x10010000"); },
       "ERROR:\nImage arrangement error.\nPlease check image size, base address and arrangement!\n"},
      {"two images at one base",
       [](std::string& s, const TempDir&) { s.replace(s.find("0x10040000"), 10, "0x10020000"); },
       "ERROR:\nImage arrangement error.\nPlease check image size, base address and arrangement!\n"},
      {"image overlapping the one before",
       [](std::string&, const TempDir& d) { WriteFile(d / "one.bin", Pattern(2 * kBlock, 1)); },
       "ERROR:\nImage arrangement error.\nPlease check image size, base address and arrangement!\n"},
      {"base off a 64 KB boundary",
       [](std::string& s, const TempDir&) { s.replace(s.find("0x10040000"), 10, "0x10048000"); },
       "ERROR: Image base should be in 64k boundary."},
      {"missing image", [](std::string& s, const TempDir&) { s.replace(s.find("two.bin"), 7, "gone.bin"); },
       "ERROR: Can't open image file !"},
      {"image that is a folder",
       [](std::string& s, const TempDir& d) {
         s.replace(s.find(d.folder() + "two.bin"), d.folder().size() + 7, d.folder());
       },
       "ERROR: Can't open image file !"},
      // A file whose bytes are not what its size said (it grew while read).
      {"image changing while read",
       [](std::string& s, const TempDir& d) {
         s.replace(s.find(d.folder() + "two.bin"), d.folder().size() + 7, "/proc/self/status");
       },
       "ERROR: Can't read image file !"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    TempDir dir;
    std::string script = "[Target Image]\nImage=" + dir.folder() + "nor.bin\n[Boot Image]\nImage=" + dir.folder() +
                         "boot.bin\n[Image 1]\nImage=" + dir.folder() +
                         "one.bin\nBase=0x10020000\n[Image 2]\nImage=" + dir.folder() + "two.bin\nBase=0x10040000\n";
    WriteFile(dir / "boot.bin", Pattern(100, 1));
    WriteFile(dir / "one.bin", Pattern(200, 2));
    WriteFile(dir / "two.bin", Pattern(300, 3));
    WriteFile(dir / "nor.bin", "an earlier ROM");
    refusal.edit(script, dir);
    if (!script.empty()) pc::WriteTextFile(dir / "mkrom.ini", script);
    auto files = FilesIn(dir.path());

    pc::CIniFile ini;
    ini.SetPath((dir / "mkrom.ini").string());
    pc::FakeUiServices ui;
    EXPECT_EQ(brantwick::BuildNorRom(ini, ui), -1);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, refusal.message);
    EXPECT_EQ(ReadFile(dir / "nor.bin"), "an earlier ROM");
    EXPECT_EQ(FilesIn(dir.path()), files);  // no partial file beside it
  }
}

}  // namespace
