// Fenwright's recipe (Fenwright.ini) as the station reads it at every board:
// any text, read twice into one recipe as two boards in a row would. The
// lists never hold more than their tables.
#include <cstdint>
#include <string>

#include "production_recipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  fenwright::ProductionRecipe recipe;
  for (int board = 0; board < 2; ++board) {
    fenwright::ParseProductionIni(text, recipe);
    for (const fenwright::RecipeList* list : {&recipe.data, &recipe.romfs, &recipe.ubi, &recipe.execute_images})
      if (list->count < 0 || list->count > static_cast<int>(list->entries.size())) __builtin_trap();
  }
  return 0;
}
