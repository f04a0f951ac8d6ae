// A NAND ROM file as outside input: its head and images read the way the
// NAND ROM page checks a chosen file, and a file that passes converted to
// another block size (the conversion reads it back and compares it before
// it replaces the file).

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "fake_ui_services.h"
#include "nand_rom.h"
#include "nand_rom_convert.h"

namespace {

// The ROM file of this process, removed when it ends.
struct RomFilePath {
  std::string path = "/tmp/nand_rom_file_fuzz_" + std::to_string(::getpid()) + ".bin";
  ~RomFilePath() { ::unlink(path.c_str()); }
};

const std::string& RomPath() {
  static const RomFilePath file;
  return file.path;
}

// Converting writes the whole file again: only small ones are converted.
constexpr size_t kMostConverted = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brantwick;
  const RomReader read = [&](uint64_t at, uint8_t* out, size_t n) {
    if (at > size || n > size - at) return false;
    std::copy_n(data + at, n, out);
    return true;
  };
  const auto head = ReadNandRomHead(read);
  if (!head) return 0;
  const auto images = NandRomImages(read, size, *head);
  if (!images || size > kMostConverted) return 0;
  std::ofstream(RomPath(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  pc::FakeUiServices ui;
  const uint32_t block = head->block_size == kNandBlockSizes[0] ? kNandBlockSizes[1] : kNandBlockSizes[0];
  if (ConvertNandRomFile(RomPath(), block, ui) == 1) {
    // The converted file is a NAND ROM of the new block size with the same
    // images.
    std::ifstream in(RomPath(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const RomReader reread = [&](uint64_t at, uint8_t* out, size_t n) {
      if (at > bytes.size() || n > bytes.size() - at) return false;
      std::copy_n(bytes.data() + at, n, out);
      return true;
    };
    const auto converted = ReadNandRomHead(reread);
    if (!converted || converted->block_size != block || !NandRomImages(reread, bytes.size(), *converted) ||
        NandRomImages(reread, bytes.size(), *converted)->size() != images->size())
      __builtin_trap();
  }
  return 0;
}
