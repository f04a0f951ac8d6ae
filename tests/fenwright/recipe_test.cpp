// Fenwright.ini read with the private-profile rules, and what carries over
// from one board's recipe to the next.
#include <gtest/gtest.h>

#include "production_recipe.h"

namespace fenwright {
namespace {

TEST(RecipeTest, PrivateProfileRules) {
  ProductionRecipe r;
  // Names without case, blanks cut, the first section and the first key of
  // a name win, an empty value is no key.
  ParseProductionIni(
      "[loader file name]\n  app =  boot.bin  \nAPP=second.bin\naddress = 1F00\n"
      "[Loader File Name]\nAPP=later.bin\n"
      "[LOGO FILE NAME]\nAPP=\n"
      "[Options]\nEraseAll=p\nEndBlock_SPI=100\nEndBlock=80\nStartBlock_SPI=4\nverify=Yes\n",
      r);
  EXPECT_TRUE(r.loader.present);
  EXPECT_EQ(r.loader.file, "boot.bin");
  EXPECT_EQ(r.loader.execute, 0x1F00u);
  EXPECT_FALSE(r.logo.present);
  EXPECT_TRUE(r.erase);
  EXPECT_EQ(r.media.erase_end, 0x80u);  // the plain key wins
  EXPECT_EQ(r.media.erase_start, 4u);
  EXPECT_TRUE(r.verify);
}

// One pair of quotes around a value is dropped, double or single; quotes
// that do not pair are the value's own.
TEST(RecipeTest, QuotedValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"my app.bin\"", "my app.bin"},
      {"'my app.bin'", "my app.bin"},
      {"  \"a\"b\"  ", "a\"b"},
      {"\"app.bin", "\"app.bin"},
      {"\"app.bin'", "\"app.bin'"},
      {"\"", "\""},
      {"\"\"", ""},
  };
  for (const auto& [value, file] : cases) {
    SCOPED_TRACE(value);
    ProductionRecipe r;
    ParseProductionIni(std::string("[Execute File Name]\nAPP=") + value + "\n", r);
    EXPECT_EQ(r.execute.file, file);
    EXPECT_EQ(r.execute.present, *file != 0);
  }
}

TEST(RecipeTest, ListKeysAndCapacities) {
  ProductionRecipe r;
  std::string text = "[DATA]\nNO=10\n";
  for (int i = 0; i < 10; ++i) text += ListKey("APP", i) + "=d" + std::to_string(i) + "\n";
  text += "[ExecuteImage]\nNO=9\n[UBI]\nNO=-3\n[ROMFS]\nNO=500\n";
  ParseProductionIni(text, r);
  EXPECT_EQ(ListKey("APP", 8), "APP9");
  EXPECT_EQ(ListKey("APP", 9), "APP:");
  ASSERT_EQ(r.data.count, 10);
  EXPECT_EQ(r.data.entries[9].file, "d9");
  EXPECT_EQ(r.execute_images.count, kMaxExecuteImages);
  EXPECT_EQ(r.ubi.count, 0);
  EXPECT_EQ(r.romfs.count, kMaxListEntries);
}

TEST(RecipeTest, WhatCarriesOverToTheNextBoard) {
  ProductionRecipe r;
  ParseProductionIni(
      "[Loader File Name]\nAPP=l.bin\nADDRESS=900000\nStart Block=3\n[Execute Image File Backup]\nNO=2\n"
      "[Options]\nEraseAll=y\n[DATA]\nNO=1\nAPP1=a.bin\nStart Block1=10\n[Post Process]\nSizeofNAND1-1=8\n",
      r);
  EXPECT_TRUE(r.erase);
  EXPECT_EQ(r.media.volume_sectors[0], 8u * 2048);
  ParseProductionIni("[Loader File Name]\nAPP=l.bin\n[DATA]\nNO=1\n", r);
  // Kept: the loader's address, the backup count, the list entry.
  EXPECT_EQ(r.loader.execute, 0x900000u);
  EXPECT_EQ(r.loader.start, 0u);
  EXPECT_EQ(r.backup_count, 2);
  EXPECT_EQ(r.data.entries[0].file, "a.bin");
  EXPECT_EQ(r.data.entries[0].start, 0x10u);
  // Not kept: the erase, the partition sizes.
  EXPECT_FALSE(r.erase);
  EXPECT_EQ(r.media.volume_sectors[0], 0u);
  EXPECT_EQ(LoadProductionIni("/nonexistent/", r), -1);
}

}  // namespace
}  // namespace fenwright
