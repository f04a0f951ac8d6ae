// The GB2312 encoding of the GUI kit: set-up, the encoding operations and the
// kit's walker over them, and every valid GB2312 pair as Python's codec knows
// it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui_gb2312.h"
#include "gui_uc.h"
#include "sim/gui.h"
#include "tool_output.h"

namespace {

// Tests the encoding through the function table in GUI_pUC_API, which SetUp installs before each
// fixture test. The cases widen from single bytes to one known pair, then to each non-zero first
// byte with each second byte, and last to the pairs Python accepts. A pair's code holds its first
// byte in the low half, so reading, sizing and encoding must agree on that order. The kit's walker
// GUI_UC__GetCharCodeInc then has to step through whole texts by the same sizes.
class Gb2312 : public testing::Test {
 protected:
  void SetUp() override { ZEB_GUI_GB_SetEncodeGB2312(); }
  const GUI_UC_ENC_APILIST& api() { return *GUI_pUC_API; }
};

// Stays outside the fixture, whose SetUp would already have replaced the default encoding that the
// first assertion needs.
TEST(Gb2312SetUp, BecomesTheKitsEncodingWithBidiOffAndStoresTheFontOffsets) {
  ASSERT_TRUE(sim::gui::default_encoding());
  ZEB_GUI_GB_SetEncodeGB2312();
  EXPECT_FALSE(sim::gui::default_encoding());
  EXPECT_FALSE(sim::gui::bidi_enabled());
  EXPECT_EQ(g_u32GB2312Flag, 1u);

  ZEB_GUI_SetASCIIOffset(0x00400000, 0x20);
  ZEB_GUI_SetGB2312Offset(0x00500000, 0x1000);
  EXPECT_EQ(g_u32ASCIIFontDataAddress, 0x00400000u);
  EXPECT_EQ(g_u32ASCIIOffset, 0x20u);
  EXPECT_EQ(g_u32GB2312FontDataAddress, 0x00500000u);
  EXPECT_EQ(g_u32GB2312Offset, 0x1000u);
}

TEST_F(Gb2312, BytesUpToA0AreCharactersOfTheirOwn) {
  for (unsigned byte = 1; byte <= 0xA0; ++byte) {
    // The second byte is a possible lead byte, so a size of 1 shows that the first byte alone
    // settles these cases.
    const CHAR text[] = {static_cast<CHAR>(byte), static_cast<CHAR>(0xB0), 0};
    EXPECT_EQ(api().pfGetCharCode(text), byte);
    EXPECT_EQ(api().pfGetCharSize(text), 1);
    CHAR out[2] = {0, 0x55};
    EXPECT_EQ(api().pfCalcSizeOfChar(static_cast<UINT16>(byte)), 1);
    EXPECT_EQ(api().pfEncode(out, static_cast<UINT16>(byte)), 1);
    EXPECT_EQ(static_cast<UINT8>(out[0]), byte);
    EXPECT_EQ(out[1], 0x55) << "a one-byte code writes one byte";
  }
  // The low half decides: 0xA0A0 has first byte A0 and stays single, 0xA0A1 has first byte A1 and
  // takes two.
  EXPECT_EQ(api().pfCalcSizeOfChar(0xA0A0), 1);
  EXPECT_EQ(api().pfCalcSizeOfChar(0xA0A1), 2);
}

TEST_F(Gb2312, B0A1IsCodeA1B0AndEncodesBack) {
  const CHAR text[] = {static_cast<CHAR>(0xB0), static_cast<CHAR>(0xA1), 0};
  EXPECT_EQ(api().pfGetCharCode(text), 0xA1B0);
  EXPECT_EQ(api().pfGetCharSize(text), 2);
  CHAR out[2] = {};
  EXPECT_EQ(api().pfEncode(out, 0xA1B0), 2);
  EXPECT_EQ(static_cast<UINT8>(out[0]), 0xB0);
  EXPECT_EQ(static_cast<UINT8>(out[1]), 0xA1);
}

// One rule for reading and writing: every two bytes the kit may hold read as
// a code whose size and encoding give back the bytes it was read from (B0 41
// stays B0 41, a lead byte before the terminator stays one byte).
TEST_F(Gb2312, EveryCodeReadFromTextEncodesBackToItsOwnBytes) {
  for (unsigned first = 1; first <= 0xFF; ++first) {
    // Starts at 0 to include a lead byte cut off by the terminator; the first byte starts at 1
    // because 0 would be an empty text.
    for (unsigned second = 0; second <= 0xFF; ++second) {
      const CHAR text[] = {static_cast<CHAR>(first), static_cast<CHAR>(second), 0};
      const UINT16 code = api().pfGetCharCode(text);
      const int size = api().pfGetCharSize(text);
      ASSERT_EQ(size, first > 0xA0 && second != 0 ? 2 : 1) << first << " " << second;
      ASSERT_EQ(api().pfCalcSizeOfChar(code), size) << first << " " << second;
      // The third byte leaves room for the guard check at out[size] even when the code takes two
      // bytes.
      CHAR out[3] = {0, 0x55, 0x55};
      ASSERT_EQ(api().pfEncode(out, code), size) << first << " " << second;
      ASSERT_TRUE(std::equal(out, out + size, text)) << first << " " << second;
      ASSERT_EQ(out[size], 0x55) << "written past the code: " << first << " " << second;
    }
  }
}

TEST_F(Gb2312, TheWalkerStopsAtTheTerminatorAfterALoneLeadByte) {
  // The sizes are 1, 2 and 1, which puts the terminator at offset 4. Were C4 to take the 0 as its
  // second byte, the walker would go on to 'Z'.
  const CHAR text[] = {'A', static_cast<CHAR>(0xB0), static_cast<CHAR>(0xA1), static_cast<CHAR>(0xC4), 0, 'Z', 0};
  const CHAR* at = text;
  EXPECT_EQ(GUI_UC__GetCharCodeInc(&at), 'A');
  EXPECT_EQ(GUI_UC__GetCharCodeInc(&at), 0xA1B0);
  EXPECT_EQ(GUI_UC__GetCharCodeInc(&at), 0xC4);
  EXPECT_EQ(at, text + 4) << "the walker must stop on the terminator";
}

TEST_F(Gb2312, EveryValidPairRoundTripsAsPythonsCodecKnowsIt) {
  bool ok = false;
  // The script holds no single quotes, because the shell command wraps it in them.
  const std::string script =
      "import sys\n"
      "for a in range(0xA1,0xFF):\n"
      " for b in range(0xA1,0xFF):\n"
      "  try: bytes([a,b]).decode(\"gb2312\"); print(\"%02x%02x\" % (a,b))\n"
      "  except UnicodeDecodeError: pass";
  auto pairs = lines_of(tool_output("python3 -c '" + script + "'", &ok));
  ASSERT_TRUE(ok) << "python3 not available";
  // Pins the size of the character set, so a script that printed too few or too many pairs fails
  // before the loop.
  ASSERT_EQ(pairs.size(), 7445u);

  std::string all;  // every pair in one text, for the walker
  for (const std::string& pair : pairs) {
    auto bytes = from_hex(pair);
    const CHAR text[] = {static_cast<CHAR>(bytes[0]), static_cast<CHAR>(bytes[1]), 0};
    UINT16 code = static_cast<UINT16>(bytes[1] << 8 | bytes[0]);
    ASSERT_EQ(api().pfGetCharCode(text), code) << pair;
    ASSERT_EQ(api().pfGetCharSize(text), 2) << pair;
    ASSERT_EQ(api().pfCalcSizeOfChar(code), 2) << pair;
    CHAR out[2] = {};
    ASSERT_EQ(api().pfEncode(out, code), 2) << pair;
    ASSERT_EQ(static_cast<UINT8>(out[0]), bytes[0]) << pair;
    ASSERT_EQ(static_cast<UINT8>(out[1]), bytes[1]) << pair;
    all.append(text, 2);
  }

  const CHAR* at = all.c_str();
  size_t count = 0;
  // Both bytes of a pair are at least A1, so the first 0 met is the end of the text.
  while (*at != 0) {
    UINT16 code = GUI_UC__GetCharCodeInc(&at);
    auto bytes = from_hex(pairs[count]);
    ASSERT_EQ(code, bytes[1] << 8 | bytes[0]) << "character " << count;
    ++count;
  }
  EXPECT_EQ(count, 7445u);
}

}  // namespace
