// The FAT name fold against Python's str.upper(): every character of the
// Basic Multilingual Plane folds to its simple upper case, or to itself
// where it has none (fat_upcase_oracle.py says which).

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "fat_names.h"

namespace {

std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The oracle's folds, character to character.
std::map<char32_t, char32_t> OracleFolds() {
  std::map<char32_t, char32_t> folds;
  FILE* pipe = popen("python3 " K5T40_PC_TESTS "/fat_upcase_oracle.py", "r");
  if (!pipe) return folds;
  unsigned c = 0, upper = 0;
  while (std::fscanf(pipe, "%x %x", &c, &upper) == 2) folds[c] = upper;
  EXPECT_EQ(pclose(pipe), 0);
  return folds;
}

TEST(FatNamesOracle, EveryCharacterFoldsAsPythonUpperCasesIt) {
  const auto folds = OracleFolds();
  ASSERT_GT(folds.size(), 1000u);
  int wrong = 0;
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const auto it = folds.find(c);
    const char32_t expected = it == folds.end() ? c : it->second;
    // Inside a name too, so that the lengths of the UTF-8 forms count.
    if (pc::FoldedFatName("a" + Utf8(c) + "b") != "A" + Utf8(expected) + "B" && ++wrong <= 10)
      ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c) << " should fold to U+"
                    << static_cast<unsigned>(expected);
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
