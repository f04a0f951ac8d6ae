// CIniFile against a byte-exact file (tests/pc_common/fixtures/golden.ini,
// written by hand with CR LF line ends): built through the store it comes out
// byte for byte, and read back and written again it does not change.

#include <gtest/gtest.h>

#include "ini_file.h"
#include "temp_dir.h"
#include "text_file.h"

namespace {

const std::string kGolden = std::string(K5T40_PC_FIXTURES) + "/golden.ini";

void Fill(pc::CIniFile& ini) {
  ini.SetValue("", "note", "before any header", true);
  ini.SetValue("NOR", "PATH", "/home/user/images/nor boot.bin", true);
  ini.SetValue("Unused", "x", "1", true);
  ini.SetValue("SD card", "PATH", "", true);
  ini.SetValue("Image 0", "image_name", "loader.bin", true);
  ini.SetValue("Image 0", "image_type", "1", true);
  ini.SetValue("Image 0", "image_start_block", "0x0", true);
  ini.SetValue("Image 1", "image_name", "a=b.bin", true);
  ini.SetValue("Image 1", " image_exec ", " 0x800000 ", true);
  ini.DeleteValue("Unused", "x");
}

TEST(IniFileGolden, WritesTheExactBytes) {
  TempDir dir;
  pc::CIniFile ini;
  ini.SetPath((dir / "out.ini").string());
  Fill(ini);
  ASSERT_TRUE(ini.WriteFile());
  EXPECT_EQ(pc::ReadBinaryFile(dir / "out.ini"), pc::ReadBinaryFile(kGolden));
}

TEST(IniFileGolden, ReadAndWrittenAgainIsUnchanged) {
  TempDir dir;
  pc::CIniFile ini;
  ini.SetPath(kGolden);
  ASSERT_TRUE(ini.ReadFile());
  EXPECT_EQ(ini.GetValue("Image 1", " image_exec "), " 0x800000 ");
  EXPECT_EQ(ini.SectionMask("Image "), 3u);
  ini.SetPath((dir / "again.ini").string());
  ASSERT_TRUE(ini.WriteFile());
  EXPECT_EQ(pc::ReadBinaryFile(dir / "again.ini"), pc::ReadBinaryFile(kGolden));
}

}  // namespace
