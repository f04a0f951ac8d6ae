#include "sample_recipe.h"

#include <fstream>
#include <string>

#include "production_recipe.h"

namespace fenwright {

void WriteSampleRecipe(const std::filesystem::path& folder) {
  struct Sample {
    const char* name;
    size_t bytes;
  };
  static constexpr Sample kFiles[] = {
      {"loader.bin", 20000}, {"logo.bin", 150000}, {"app.bin", 600000}, {"data1.bin", 300000}};
  for (const Sample& file : kFiles) {
    if (std::filesystem::exists(folder / file.name)) continue;
    std::string bytes(file.bytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + file.bytes);
    std::ofstream(folder / file.name, std::ios::binary) << bytes;
  }
  // Start blocks in hexadecimal: on a NAND of 128 KB blocks the logo takes
  // blocks 1-2, the execute file 4-8 and the DATA image 0x10-0x12; on an
  // SPI flash (64 KB blocks) 1-3, 4-0xD and 0x10-0x14. The two volumes of
  // post-processing (megabytes) fit the simulated board's NAND disk of
  // 255 MB with room to spare.
  if (!std::filesystem::exists(folder / kRecipeFile))
    std::ofstream(folder / kRecipeFile) << "[Loader File Name]\nAPP=loader.bin\nADDRESS=900000\n"
                                           "[Logo File Name]\nAPP=logo.bin\nADDRESS=500000\nStart Block=1\n"
                                           "[Execute File Name]\nAPP=app.bin\nADDRESS=0\nStart Block=4\n"
                                           "[Options]\nEraseAll=y\nVerify=y\n"
                                           "[DATA]\nNO=1\nAPP1=data1.bin\nStart Block1=10\n"
                                           "[Post Process]\nSizeofNAND1-1=8\nSizeofNAND1-2=16\n";
}

}  // namespace fenwright
