// A NAND ROM file laid out again for another block size: the file
// converted from any block size is the file built for the new one, byte for
// byte; files that are not whole NAND ROMs are refused and left as they
// were, with no file left behind.

#include <gtest/gtest.h>

#include "fake_ui_services.h"
#include "nand_rom.h"
#include "nand_rom_convert.h"
#include "rom_test_support.h"
#include "temp_dir.h"

namespace {

using namespace romtest;

// Three images whose sizes meet the block edges of every block size: one
// filling 16 KB with its counted entry tail, one a byte over, one empty.
std::string Script(const TempDir& dir, const std::string& target) {
  std::string script = "[Target Image]\nImage=" + target + "\n";
  const struct {
    int number;
    size_t size;
    const char* flags;
  } images[] = {{0, 0x4000 - 16, "System=1"}, {1, 0x20000 - 15, "Data=1"}, {2, 0, "ROMFS=1"}};
  for (const auto& image : images) {
    const std::string file =
        WriteFile(dir / ("image" + std::to_string(image.number)), Pattern(image.size, static_cast<unsigned>(image.number)));
    script += "[Image " + std::to_string(image.number) + "]\nImage=" + file + "\nName=img" +
              std::to_string(image.number) + "\nExec=0x8000\nStart=0x" + std::to_string(image.number * 10) +
              "\nEnd=0x0\n" + image.flags + "\n";
  }
  return script;
}

// The ROM BuildNandRom makes for `block`.
std::string Built(const TempDir& dir, uint32_t block, const std::string& name) {
  pc::CIniFile ini;
  ini.SetPath((dir / "nandrom.ini").string());
  pc::WriteTextFile(ini.GetPath(), Script(dir, (dir / name).string()));
  EXPECT_TRUE(ini.ReadFile());
  pc::FakeUiServices ui;
  EXPECT_EQ(brantwick::BuildNandRom(ini, block, ui), 0);
  return ReadFile(dir / name);
}

TEST(NandRomConvert, ConvertedFileIsTheFileBuiltForTheNewBlockSize) {
  for (uint32_t from : brantwick::kNandBlockSizes) {
    for (uint32_t to : brantwick::kNandBlockSizes) {
      SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
      TempDir dir;
      const std::string want = Built(dir, to, "want.bin");
      Built(dir, from, "rom.bin");
      const auto files = FilesIn(dir.path());
      pc::FakeUiServices ui;
      EXPECT_EQ(brantwick::ConvertNandRomFile((dir / "rom.bin").string(), to, ui), 1);
      EXPECT_EQ(Boxes(ui), std::vector<std::string>{"Convert success !"});
      const std::string got = ReadFile(dir / "rom.bin");
      EXPECT_TRUE(got == want) << FirstDifference(got, want);
      EXPECT_EQ(FilesIn(dir.path()), files) << "no file left behind";
    }
  }
}

TEST(NandRomConvert, MalformedFilesAreRefusedAndLeftAsTheyWere) {
  TempDir dir;
  const std::string good = Built(dir, 0x20000, "good.bin");
  const size_t first_image_end = 12 + 64 + (0x4000 - 16) + (0x20000 - 0x4000);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"block size 0", good.substr(0, 8) + U32(0) + good.substr(12)},
      {"cut in the padding", good.substr(0, good.size() - 1)},
      {"cut in an image's data", good.substr(0, first_image_end + 64 + 100)},
      {"cut in an entry", good.substr(0, first_image_end + 10)},
      {"count past the end", good.substr(0, 4) + U32(4) + good.substr(8)},
      {"count of 2^32 - 1", good.substr(0, 4) + U32(0xFFFFFFFF) + good.substr(8)},
      {"data length past the end", good.substr(0, 12 + 56) + U32(0x7FFFFFF0) + good.substr(12 + 60)},
      {"head only half there", good.substr(0, 6)},
      {"no NAND ROM", std::string("QZZ\0", 4) + good.substr(4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteFile(dir / "bad.bin", c.bytes);
    const auto files = FilesIn(dir.path());
    pc::FakeUiServices ui;
    EXPECT_EQ(brantwick::ConvertNandRomFile(path, 0x4000, ui), 0);
    EXPECT_EQ(Boxes(ui), std::vector<std::string>{"ERROR: size error !"});
    EXPECT_TRUE(ReadFile(path) == c.bytes);
    EXPECT_EQ(FilesIn(dir.path()), files);
  }
  pc::FakeUiServices ui;
  EXPECT_EQ(brantwick::ConvertNandRomFile((dir / "missing.bin").string(), 0x4000, ui), 0);
  EXPECT_EQ(Boxes(ui), std::vector<std::string>{"ERROR: Can't open  target file !"});
}

}  // namespace
