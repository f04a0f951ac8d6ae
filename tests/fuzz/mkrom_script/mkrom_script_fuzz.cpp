// The ROM composers' scripts as outside input: every value of a script read
// the ways the builders read it (boot information, image footers, SPI and
// NAND entries, the image order, the table position). Files are not built:
// the paths in a script are not followed.

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "ini_file.h"
#include "nand_rom.h"
#include "nor_rom.h"
#include "rom_values.h"
#include "spi_rom.h"

namespace {

// The script file of this process, removed when it ends.
struct ScriptFile {
  std::string path = "/tmp/mkrom_script_fuzz_" + std::to_string(::getpid()) + ".ini";
  ~ScriptFile() { ::unlink(path.c_str()); }
};

const std::string& ScriptPath() {
  static const ScriptFile file;
  return file.path;
}

void ReadSection(pc::CIniFile& ini, int number) {
  using namespace brantwick;
  std::string section = ImageSection(number);
  NOR_IMAGE_FOOTER footer;
  for (int i = 0; i < ini.NumValues(section); ++i) {
    std::string name = ini.ValueName(section, i);
    std::string text = ini.GetValue(section, name);
    ApplyImageValue(name, text, footer);
    uint8_t mac[6], ip[4];
    ParseMacAddress(text, mac);
    ParseDottedIp(text, ip);
  }
  uint8_t bytes[kNorFooterSize];
  EncodeFooter(footer, bytes);
  SPI_ROM_ENTRY spi;
  uint8_t entry[kSpiEntrySize];
  FillSpiRomEntryBank(ini, spi, 100, number);
  EncodeSpiEntry(spi, entry);
  FillSpiRomEntryOffset(ini, spi, 100, number);
  EncodeSpiEntry(spi, entry);
  NAND_ROM_ENTRY nand;
  uint8_t nand_bytes[kNandEntrySize];
  FillNandRomEntry(ini, nand, 100, number);
  EncodeNandEntry(nand, nand_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brantwick;
  {
    std::ofstream file(ScriptPath(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  pc::CIniFile ini;
  ini.SetPath(ScriptPath());
  if (!ini.ReadFile()) return 0;

  NOR_BOOT_INFO info;
  for (int i = 0; i < ini.NumValues("Boot Info"); ++i) {
    std::string name = ini.ValueName("Boot Info", i);
    ApplyBootInfoValue(name, ini.GetValue("Boot Info", name), info);
  }
  uint8_t bytes[kNorBootInfoSize];
  EncodeBootInfo(info, bytes);

  uint32_t mask = ini.SectionMask("Image ");
  for (int n = 0; n < 32; ++n) {
    if (mask & (1u << n)) ReadSection(ini, n);
  }
  ImageStarts order;
  ImageOrder(ini, "Base", order);
  ImageOrder(ini, "Start", order);
  auto last = FindLastImage(ini, "Start", 31);
  SpiTablePosition(last.first, true);
  SpiTablePosition(last.first, false);
  NandPadding(last.first, kNandBlockSizes[last.first % 3]);
  return 0;
}
