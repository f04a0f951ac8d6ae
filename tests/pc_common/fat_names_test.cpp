// Names as a FAT volume holds and compares them: what the folder copies of
// Quillmark and Fenwright check before they write anything.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fat_names.h"

namespace {

TEST(FatNames, FoldAsFatComparesLongNames) {
  struct Case {
    std::string name, folded;
  } cases[] = {
      {"Read me.txt", "READ ME.TXT"},
      {"été.txt", "ÉTÉ.TXT"},
      {"straße", "STRAßE"},                        // ß has no simple upper case: it stays
      {"ǆ ǅ", "Ǆ Ǆ"},                              // a title-case letter folds too
      {"ωmega", "ΩMEGA"},                          // Greek
      {"ᾳ", "ᾼ"},                                  // full upper case "ΑΙ", two letters; simple upper case one
      {"ｆｕｌｌ", "ＦＵＬＬ"},                    // full-width Latin, three bytes each
      {"\xF0\x90\x90\xA8x", "\xF0\x90\x90\xA8X"},  // another plane stays
      {"bad\xFF\xC3z", "BAD\xFF\xC3Z"},            // bytes that are not UTF-8 stay
      {"\xED\xA0\x80q", "\xED\xA0\x80Q"},          // nor is an encoded surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(pc::FoldedFatName(c.name), c.folded) << c.name;
}

TEST(FatNames, NamesFatTakesForOne) {
  struct Case {
    std::vector<std::string> names;
    std::optional<std::pair<std::string, std::string>> same;
  } cases[] = {
      {{"Read.txt", "b.txt", "read.txt"}, std::pair<std::string, std::string>("Read.txt", "read.txt")},
      {{"été.txt", "ÉTÉ.txt"}, std::pair<std::string, std::string>("été.txt", "ÉTÉ.txt")},
      {{"É.txt", "é.txt"}, std::pair<std::string, std::string>("É.txt", "é.txt")},
      {{"É.txt", "Ö.txt", "E.txt", "e.TXT"}, std::pair<std::string, std::string>("E.txt", "e.TXT")},
      {{"É.txt", "Ö.txt", "E.txt"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::SameFatName(c.names), c.same) << c.names[0];
}

TEST(FatNames, LongNamesFatCanHold) {
  for (const char* name : {"a", "Long File Name.dat", "été", ".hidden", "a b"}) EXPECT_TRUE(pc::IsFatLongName(name));
  for (const char* name : {"", "name.", "name ", "a:b", "a\\b", "a/b", "tab\there", "q?", "x*", "<", ">", "|", "\""})
    EXPECT_FALSE(pc::IsFatLongName(name)) << name;
}

}  // namespace
