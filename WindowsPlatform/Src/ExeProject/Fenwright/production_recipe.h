// The recipe every board is programmed from: "Fenwright.ini" beside the
// program, read again at every board (so an edited file takes effect with
// the next board). The file is read with the private-profile rules
// (private_profile.h): a key counts only when its value is not empty.
//
// Some values carry over from the previous board's recipe when their key is
// missing (the addresses of the loader, logo and execute file, the backup
// count, the list entries' files and start blocks); the erase choice does
// not: a recipe without [Options] EraseAll erases nothing, whatever the
// recipe before it asked.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "production_media.h"

namespace fenwright {

constexpr const char* kRecipeFile = "Fenwright.ini";
// Entries kept of the DATA, ROMFS and UBI lists, and of the ExecuteImage
// list; a larger count is cut to these.
constexpr int kMaxListEntries = 200;
constexpr int kMaxExecuteImages = 5;

// A file of the recipe, relative to the program folder, with its place.
struct RecipeImage {
  bool present = false;
  std::string file;
  uint32_t execute = 0;  // execute address; the load address of the SDRAM steps
  uint32_t start = 0;    // start block
  // The recipe names the start block (a list entry's carries over with it):
  // the image is meant to lie there, not where the board would put it.
  bool start_given = false;
};

struct RecipeList {
  bool present = false;
  int count = 0;  // 0..capacity
  std::vector<RecipeImage> entries;
};

struct ProductionRecipe {
  RecipeImage loader, logo, execute;
  RecipeImage executing;  // downloaded to SDRAM and started
  RecipeImage dram;       // downloaded to SDRAM only
  int backup_count = 0;   // extra copies of the execute file
  bool reserved_present = false;
  bool erase = false;
  bool verify = false;
  RecipeList data{false, 0, std::vector<RecipeImage>(kMaxListEntries)};
  RecipeList romfs{false, 0, std::vector<RecipeImage>(kMaxListEntries)};
  RecipeList ubi{false, 0, std::vector<RecipeImage>(kMaxListEntries)};
  RecipeList execute_images{false, 0, std::vector<RecipeImage>(kMaxExecuteImages)};
  // The reserved size, erase range and partition sizes the media routines
  // take.
  MediaRecipe media;
};

// The key of list entry `index` (0-based): `base` and the character whose
// code is that of '1' plus the index ("APP1".."APP9", "APP:", ...).
std::string ListKey(const std::string& base, int index);

// LoadProductionIni: reads the recipe file of `module_dir` into `recipe`.
// 0, or -1 (the recipe untouched) when the file cannot be read.
int LoadProductionIni(const std::string& module_dir, ProductionRecipe& recipe);
// The same from the file's text.
void ParseProductionIni(const std::string& text, ProductionRecipe& recipe);

}  // namespace fenwright
