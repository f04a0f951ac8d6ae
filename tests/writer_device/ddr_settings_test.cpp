// LoadDdrSettings: golden boot headers and boot-ROM register lists for the
// forms of "Brantwick.ini", the line rules of its register sections, and
// the boot-header prefix that senders put before a system image.
#include "ddr_settings.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "text_file.h"

namespace writer {
namespace {

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

struct Case {
  const char* name;
  int family, revision;
  const char* ini;
  std::vector<uint8_t> header;
  Pairs boot_rom;
  int revision_after;
};

TEST(DdrSettings, GoldenHeadersAndRegisterLists) {
  const Case cases[] = {
      {"family 1, revision 1: clock skew", 1, 1,
       "[ADDRESS]\nADDRESS=00800000\n[CLOCK_SKEW]\nDQSODS=1010\nCKDQSDS=888800\n[K5T40 USER_DEFINE]\nB0003008=1\n",
       Words({0x515A5AA5, 0x800000, 0, 0xA55A5A51, 0x1010, 0x888800, 0, 0}), {}, 1},
      {"family 1 without a register section", 1, 2, "[CLOCK_SKEW]\nDQSODS=5\nCKDQSDS=6\n",
       Words({0x515A5AA5, 0, 0, 0xA55A5A51, 5, 6, 0, 0}), {}, 1},
      {"family 2 without a register section", 2, 2, "[ADDRESS]\nADDRESS=1234\n", Words({0x515A5AA5, 0x1234, 0, 0}),
       {}, 2},
      // Three lines: 24 + 24 = 48 bytes.
      {"three lines", 2, 2, "[M6611 USER_DEFINE]\nB0003008=0000805A\nB0003004=21\nB0003018=00000532\n",
       Words({0x515A5AA5, 0, 0, 0, 0xAA55AA55, 3, 0xB0003008, 0x805A, 0xB0003004, 0x21, 0xB0003018, 0x532}),
       {{0xB0003008, 0x805A}, {0xB0003004, 0x21}, {0xB0003018, 0x532}}, 2},
      // Four lines: 24 + 32 = 56, padded to 64; the header-only register
      // stays out of the boot ROM's list.
      {"four lines", 3, 1, "[K5T46 USER_DEFINE]\n55AA55AA=1\nB0003004=21\nB0003008=22\nB000300C=23\n",
       Words({0x515A5AA5, 0, 0, 0, 0xAA55AA55, 4, 0x55AA55AA, 1, 0xB0003004, 0x21, 0xB0003008, 0x22, 0xB000300C, 0x23,
              0, 0}),
       {{0xB0003004, 0x21}, {0xB0003008, 0x22}, {0xB000300C, 0x23}}, 1},
      // Lines that are not "8 hex digits = up to 8 hex digits" contribute
      // nothing; blanks around a line do not matter; case does not either.
      {"line rules", 2, 2,
       "[user_define]\nB0003008 =1\nB000300=2\nB0003008=123456789\nB0003008=0x1\n; B0003008=3\n  B000300C=4  \n",
       Words({0x515A5AA5, 0, 0, 0, 0xAA55AA55, 1, 0xB000300C, 4}), {{0xB000300C, 4}}, 2},
      // Family 3, revision 2: the table register keeps its one line in the
      // header; the boot ROM gets the table.
      {"table 2", 3, 2, "[K5T46 USER_DEFINE]\n5A5A5A5A=00000002\n",
       Words({0x515A5AA5, 0, 0, 0, 0xAA55AA55, 1, 0x5A5A5A5A, 2}),
       {{0xB0003000, 0x01130476}, {0xB0003000, 0x01030476}, {0x55555555, 0x55555555}}, 2},
      {"table of another value", 3, 2, "[K5T46 USER_DEFINE]\n5A5A5A5A=00000001\n",
       Words({0x515A5AA5, 0, 0, 0, 0xAA55AA55, 1, 0x5A5A5A5A, 1}), {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(pc::WriteTextFile(dir / "Brantwick.ini", c.ini));
    BoardLink link;
    link.chip_family = c.family;
    link.ibr_revision = c.revision;
    link.ddr_user_defined = true;
    ASSERT_EQ(LoadDdrSettings(link, dir.folder()), 0);
    EXPECT_EQ(link.ddr.boot_header, c.header);
    EXPECT_EQ(link.ddr.ibr_registers, c.boot_rom);
    EXPECT_EQ(link.ibr_revision, c.revision_after);
    EXPECT_EQ(link.ddr_user_defined, c.revision == c.revision_after || c.family != 1);
  }
}

TEST(DdrSettings, TableZeroAndTheFirstSectionThatExists) {
  TempDir dir;
  ASSERT_TRUE(pc::WriteTextFile(dir / "Brantwick.ini",
                                "[M6612 USER_DEFINE]\n[K5T46 USER_DEFINE]\n5A5A5A5A=0\n[M6610 USER_DEFINE]\n"
                                "B0003008=1\n[K5T40 USER_DEFINE]\nB0003008=2\n"));
  BoardLink link;
  link.chip_family = 3;
  link.ibr_revision = 2;
  ASSERT_EQ(LoadDdrSettings(link, dir.folder()), 0);
  EXPECT_EQ(link.ddr.boot_header.size(), 32u);  // one line: 24 + 8
  ASSERT_EQ(link.ddr.ibr_registers.size(), 16u);
  EXPECT_EQ(link.ddr.ibr_registers[1], std::make_pair(0xB0003028u, 0x2AFF3B4Au));
  // An empty section does not exist; the first section with lines is used.
  link.chip_family = 1;
  ASSERT_EQ(LoadDdrSettings(link, dir.folder()), 0);
  EXPECT_EQ(link.ddr.ibr_registers, (Pairs{{0xB0003008, 1}}));
  // No file: -1, and what was loaded stays.
  TempDir empty;
  EXPECT_EQ(LoadDdrSettings(link, empty.folder()), -1);
  EXPECT_EQ(link.ddr.ibr_registers, (Pairs{{0xB0003008, 1}}));
}

TEST(DdrSettings, ASectionIsReadUpTo4096Bytes) {
  std::string text = "[USER_DEFINE]\n";
  for (int i = 0; i < 400; ++i) text += "B0003008=0000805A\n";  // 18 bytes a line
  const auto lines = ReadProfileSection(text, "USER_DEFINE");
  ASSERT_TRUE(lines);
  size_t bytes = 1;
  for (const auto& line : *lines) bytes += line.size() + 1;
  EXPECT_LE(bytes, kProfileSectionBytes);
  EXPECT_GT(bytes, kProfileSectionBytes - 19);
  EXPECT_FALSE(ReadProfileSection(text, "OTHER"));
}

TEST(DdrSettings, BootHeaderPrefix) {
  BoardLink link;
  link.family_known = true;
  link.chip_family = 1;
  link.ibr_revision = 1;
  link.ddr.boot_header = Words({0x515A5AA5, 0x800000, 0, 0xA55A5A51, 1, 2, 0, 0});
  EXPECT_EQ(BootHeaderPrefix(link, 0x1234), Words({0x515A5AA5, 0x800000, 0x1234, 0xA55A5A51, 1, 2, 0, 0}));
  link.ibr_revision = 2;
  link.ddr.boot_header = Words({0x515A5AA5, 0, 0, 0, 0xAA55AA55, 3, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(BootHeaderPrefix(link, 7).size(), 48u);
  link.family_known = false;
  EXPECT_TRUE(BootHeaderPrefix(link, 7).empty());
}

}  // namespace
}  // namespace writer
