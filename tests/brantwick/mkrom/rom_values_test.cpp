// The composers' value parsers and the order of the image sections.

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "nor_rom.h"
#include "rom_values.h"
#include "temp_dir.h"

namespace {

using namespace brantwick;

TEST(RomValues, HexAfterPrefix) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"0x500000", 0x500000},
      {"0XdeadBEEF", 0xDEADBEEF},
      {"0x123456789", 0x12345678},  // at most 8 digits
      {"0x12g4", 0x12},             // stops at a non-hex character
      {"0x", 0},
      {"0", 0},
      {"", 0},
      {" ", 0},        // short texts read nothing beyond their end
      {"ab10", 0x10},  // the first two characters are skipped whatever they are
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHexAfterPrefix(c.text), c.value) << c.text;
}

TEST(RomValues, HexTextAndDigits) {
  EXPECT_TRUE(IsHexText("0xA"));
  EXPECT_TRUE(IsHexText("0X0123abCD"));
  EXPECT_FALSE(IsHexText("0x"));           // 2 characters
  EXPECT_FALSE(IsHexText("0x123456789"));  // 11 characters
  EXPECT_FALSE(IsHexText("1xAB"));
  EXPECT_FALSE(IsHexText("0xAG"));
  EXPECT_EQ(HexDigitValue('7'), 7);
  EXPECT_EQ(HexDigitValue('b'), 11);
  EXPECT_EQ(HexDigitValue('F'), 15);
  EXPECT_EQ(HexDigitValue('g'), -1);
  EXPECT_EQ(HexDigitValue(':'), -1);
}

TEST(RomValues, MacAddress) {
  struct Case {
    const char* text;
    int result;
    std::array<uint8_t, 6> bytes;  // what the output holds afterwards, from 0xEE
  } cases[] = {
      {"00:11:22:aa:BB:cC", 0, {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}},
      {"00-11 22+33x44?55", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},  // any separators
      {"0123456789AB", 0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}},
      {"01:23:4G:67:89:AB", -1, {0x01, 0x23, 0xEE, 0xEE, 0xEE, 0xEE}},  // stops at the bad pair
      {"01:23:45:67:89", -1, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},     // wrong length: nothing
      {"", -1, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 6> out;
    out.fill(0xEE);
    EXPECT_EQ(ParseMacAddress(c.text, out.data()), c.result) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

TEST(RomValues, DottedIp) {
  struct Case {
    const char* text;
    std::array<uint8_t, 4> bytes;  // from 0xEE
  } cases[] = {
      {"192.168.1.20", {192, 168, 1, 20}}, {"300.1.2.3", {44, 1, 2, 3}},  // modulo 256
      {"10.0.0.1.99", {10, 0, 0, 1}},                                     // a fifth part is not stored
      {"7.8", {7, 8, 0xEE, 0xEE}},         {"1..2", {1, 0, 2, 0xEE}},    {"", {0xEE, 0xEE, 0xEE, 0xEE}},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 4> out;
    out.fill(0xEE);
    ParseDottedIp(c.text, out.data());
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

TEST(RomValues, BootInfoValues) {
  NOR_BOOT_INFO info;
  info.reserved[0] = info.reserved[1] = 0x55;
  ApplyBootInfoValue("mac", "00:11:22:33:44:55", info);
  ApplyBootInfoValue("ip", "10.1.2.3", info);
  ApplyBootInfoValue("phy", "255", info);  // the code of '2' minus '0'
  ApplyBootInfoValue("dhcp", "", info);    // the terminating zero's code minus '0'
  ApplyBootInfoValue("buffer_base", "0x500000", info);
  ApplyBootInfoValue("buffer_size", "0x100000", info);
  ApplyBootInfoValue("baudrate", " 115200baud", info);
  ApplyBootInfoValue("serial_number", "0042", info);
  ApplyBootInfoValue("turbo_mode", "1", info);
  ApplyBootInfoValue("shipping", "9", info);  // contains "ip": it is the ip
  ApplyBootInfoValue("colour", "7", info);    // no word: nothing
  uint8_t bytes[kNorBootInfoSize];
  EncodeBootInfo(info, bytes);
  const uint8_t want[kNorBootInfoSize] = {
      0x30, 0,    0,    0,    1,  0, 0, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 9,    1,
      2,    3,    0,    0,                                                               // ip "9" over the first byte
      0xD0, 0xFF, 0xFF, 0xFF, 2,  0, 0, 0, 0,    0,    0x50, 0,    0,    0,    0x10, 0,  // dhcp -48, phy, base, size
      0x00, 0xC2, 0x01, 0,    42, 0, 0, 0, 1,    0,    0,    0};                         // 115200, 42, turbo
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof bytes), std::vector<uint8_t>(want, want + sizeof want));
}

TEST(RomValues, ImageValues) {
  NOR_IMAGE_FOOTER footer;
  ApplyImageValue("Image", "/x/kernel.bin", footer);  // no word: nothing
  ApplyImageValue("Name", "abcdefghijklmnopqrst", footer);
  ApplyImageValue("Base", "0x10030000", footer);
  ApplyImageValue("Load", "0x8000", footer);
  ApplyImageValue("Active", "1", footer);
  ApplyImageValue("Copy to RAM", "0", footer);
  ApplyImageValue("Execution", "1x", footer);  // begins with "1"
  ApplyImageValue("ROMFS", "1", footer);
  ApplyImageValue("No Footer", "1", footer);
  EXPECT_EQ(std::string(footer.name, 16), "abcdefghijklmnop");  // 16 characters, no terminator
  EXPECT_EQ(footer.base, 0x10030000u);
  EXPECT_EQ(footer.load_address, 0x8000u);
  EXPECT_EQ(footer.exec_address, 0x8000u);
  EXPECT_EQ(footer.type, kNorTypeActive | kNorTypeExecution | kNorTypeRomFs);
  EXPECT_TRUE(footer.no_footer);
}

TEST(RomValues, ImageOrderAndLastImage) {
  TempDir dir;
  pc::CIniFile ini;
  struct Section {
    int number;
    const char* start;
  } sections[] = {{0, "0x0"}, {1, "0x20"}, {3, "0x10"}, {5, "0x20"}, {6, "0x80000000"}, {9, "0x90000000"}};
  for (const auto& s : sections) ini.SetValue(ImageSection(s.number), "Start", s.start, true);
  ini.SetValue("Boot Image", "Start", "0x5", true);  // no numbered section

  ImageStarts order;
  ImageOrder(ini, "Start", order);
  // Sorted unsigned; equal starts: the higher number first; 9 is not built.
  ImageStarts want = {{0x0, 0}, {0x10, 3}, {0x20, 5}, {0x20, 1}, {0x80000000u, 6}};
  EXPECT_EQ(order, want);

  EXPECT_EQ(FindLastImage(ini, "Start"), std::make_pair(0x80000000u, 6));
  EXPECT_EQ(FindLastImage(ini, "Start", 31), std::make_pair(0x90000000u, 9));
  ini.SetValue(ImageSection(6), "Start", "0x20", true);
  EXPECT_EQ(FindLastImage(ini, "Start"), std::make_pair(0x20u, 1));  // the lower number among equals
  pc::CIniFile empty;
  EXPECT_EQ(FindLastImage(empty, "Start").second, -1);
}

TEST(RomValues, ImageNamesAndScriptFolder) {
  struct Case {
    const char* path;
    bool family_known;
    const char* name;
  } cases[] = {
      {"/a/b/kernel.img.gz", false, "kernel.img"},
      {"/a/.hidden", false, ".hidden"},  // the dot is first: the whole name
      {"/a/noext", true, "noext"},
      {"/a/abcdefghijklmnop.bin", false, "abcdefghijklmnop"},  // 16: kept
      {"/a/abcdefghijklmnopq.bin", false, "abcdefghijklmno"},  // 17: cut to 15
      {"/a/abcdefghijklmnopq.bin", true, "abcdefghijklmnopq"},
      {"/a/0123456789abcdef0123456789abcdefX.bin", true, "0123456789abcdef0123456789abcde"},  // 33: cut to 31
  };
  for (const auto& c : cases) EXPECT_EQ(ImageNameOf(c.path, c.family_known), c.name) << c.path;

  TempDir dir;
  EXPECT_EQ(GetPathKind((dir / "mkrom").string()), 0);
  EXPECT_EQ(ScriptPath(dir.folder(), "spirom.ini"), (dir / "mkrom" / "spirom.ini").string());
  EXPECT_EQ(GetPathKind((dir / "mkrom").string()), 2);
  std::ofstream((dir / "mkrom" / "x").string()) << "x";
  EXPECT_EQ(GetPathKind((dir / "mkrom" / "x").string()), 1);
}

}  // namespace
