// The FAT name fold against Python's str.upper(): every character of the
// Basic Multilingual Plane folds to its simple upper case, or to itself
// where it has none (fat_upcase_oracle.py says which, in UTF-8).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fat_names.h"

namespace {

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t at = 0; at + 1 < hex.size(); at += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  return bytes;
}

TEST(FatNamesOracle, EveryCharacterFoldsAsPythonUpperCasesIt) {
  FILE* pipe = popen("python3 " K5T40_PC_TESTS "/fat_upcase_oracle.py", "r");
  ASSERT_TRUE(pipe);
  char character[16], folded[16];
  int checked = 0, wrong = 0;
  while (std::fscanf(pipe, "%15s %15s", character, folded) == 2) {
    ++checked;
    // Inside a name, so that the lengths of the UTF-8 forms count.
    const std::string name = "a" + FromHex(character) + "b";
    if (pc::FoldedFatName(name) != "A" + FromHex(folded) + "B" && ++wrong <= 10)
      ADD_FAILURE() << character << " should fold to " << folded;
  }
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(checked, 0x10000 - 0x800 - 1);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
