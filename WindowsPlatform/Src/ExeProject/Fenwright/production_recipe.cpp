#include "production_recipe.h"

#include <algorithm>
#include <cstdio>

#include "private_profile.h"
#include "text_file.h"

namespace fenwright {

namespace {

constexpr uint32_t kSectorsPerMb = 2048;

class RecipeReader {
 public:
  explicit RecipeReader(const std::string& text) : text_(text) {}

  std::string Text(const char* section, const std::string& key) const {
    return writer::ReadProfileString(text_, section, key);
  }
  // "%x" and "%d": the value is left as it was when the key is missing or
  // does not start with a number (false then).
  bool Hex(const char* section, const std::string& key, uint32_t& value) const {
    unsigned parsed = 0;
    if (std::sscanf(Text(section, key).c_str(), "%x", &parsed) != 1) return false;
    value = parsed;
    return true;
  }
  void Decimal(const char* section, const std::string& key, int& value) const {
    int parsed = 0;
    if (std::sscanf(Text(section, key).c_str(), "%d", &parsed) == 1) value = parsed;
  }
  // The first character of a value, folded to lower case; 0 when missing.
  char Choice(const char* section, const char* key) const {
    const std::string value = Text(section, key);
    return value.empty() ? 0 : static_cast<char>(value[0] | 0x20);
  }

  // APP, ADDRESS and Start Block of the loader, logo and execute file.
  void Image(const char* section, RecipeImage& image) const {
    image.file = Text(section, "APP");
    image.present = !image.file.empty();
    if (!image.present) return;
    Hex(section, "ADDRESS", image.execute);
    image.start = 0;
    image.start_given = Hex(section, "Start Block", image.start);
  }

  // A file and its address (0 when missing), the SDRAM steps.
  void Download(const char* section, const char* key, RecipeImage& image) const {
    image.file = Text(section, key);
    image.present = !image.file.empty();
    image.execute = 0;
    Hex(section, "ADDRESS", image.execute);
  }

  void List(const char* section, RecipeList& list, bool execution_address) const {
    const std::string count = Text(section, "NO");
    list.present = !count.empty();
    if (!list.present) return;
    Decimal(section, "NO", list.count);
    if (list.count < 0) list.count = 0;
    if (list.count > static_cast<int>(list.entries.size())) list.count = static_cast<int>(list.entries.size());
    for (int i = 0; i < list.count; ++i) {
      RecipeImage& entry = list.entries[static_cast<size_t>(i)];
      const std::string file = Text(section, ListKey("APP", i));
      if (!file.empty()) entry.file = file;
      if (Hex(section, ListKey("Start Block", i), entry.start)) entry.start_given = true;
      entry.execute = 0;
      if (execution_address) Hex(section, ListKey("Execution Address", i), entry.execute);
    }
  }

 private:
  const std::string& text_;
};

void ClearForRead(ProductionRecipe& r) {
  for (RecipeImage* image : {&r.loader, &r.logo, &r.execute, &r.executing, &r.dram}) image->present = false;
  for (RecipeList* list : {&r.data, &r.romfs, &r.ubi, &r.execute_images}) {
    list->present = false;
    list->count = 0;
  }
  r.reserved_present = false;
  r.verify = false;
  // An erase is asked for by each recipe itself.
  r.erase = false;
  r.media.erase_start = 0;
  r.media.erase_end = kWholeMedium;
  r.media.sd_format = 0;
}

}  // namespace

std::string ListKey(const std::string& base, int index) {
  return base + static_cast<char>('1' + index);
}

void ParseProductionIni(const std::string& text, ProductionRecipe& r) {
  ClearForRead(r);
  const RecipeReader in(text);
  in.Image("Loader File Name", r.loader);
  in.Image("Logo File Name", r.logo);
  in.Image("Execute File Name", r.execute);
  in.Download("Executing File Name", "APP", r.executing);
  in.Decimal("Execute Image File Backup", "NO", r.backup_count);
  // A count below 0 would leave the execute file itself unburned.
  r.backup_count = std::max(r.backup_count, 0);
  if (!in.Text("System Reserved MegaB", "NO").empty()) {
    r.reserved_present = true;
    int mb = 0;
    in.Decimal("System Reserved MegaB", "NO", mb);
    r.media.reserved_mb = static_cast<uint32_t>(mb);
  }
  const char erase = in.Choice("Options", "EraseAll");
  r.erase = erase == 'y' || erase == 'p';
  if (erase == 'p') {
    // The plain keys are read last, so they win over the SPI ones.
    in.Hex("Options", "EndBlock_SPI", r.media.erase_end);
    in.Hex("Options", "StartBlock_SPI", r.media.erase_start);
    in.Hex("Options", "EndBlock", r.media.erase_end);
    in.Hex("Options", "StartBlock", r.media.erase_start);
  }
  r.verify = in.Choice("Options", "Verify") == 'y';
  in.Download("DRAM Download only", "DATA", r.dram);
  in.List("DATA", r.data, true);
  in.List("ROMFS", r.romfs, true);
  in.List("UBI", r.ubi, true);
  in.List("ExecuteImage", r.execute_images, false);
  for (int i = 0; i < 2; ++i) {
    int mb = 0;
    in.Decimal("Post Process", i == 0 ? "SizeofNAND1-1" : "SizeofNAND1-2", mb);
    r.media.volume_sectors[i] = static_cast<uint32_t>(mb) * kSectorsPerMb;
  }
}

int LoadProductionIni(const std::string& module_dir, ProductionRecipe& recipe) {
  const auto text = pc::ReadTextFile(module_dir + kRecipeFile);
  if (!text) return -1;
  ParseProductionIni(*text, recipe);
  return 0;
}

}  // namespace fenwright
