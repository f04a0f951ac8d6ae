// A NAND ROM file (nand_rom.h) read back: its head, the places of its
// images as its block size lays them out, and the same file laid out again
// for another block size.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nand_rom.h"
#include "ui_services.h"

namespace brantwick {

// Texts of the conversion's outcomes.
constexpr const char* kTempFileError = "ERROR: Can't open  temp file !";
constexpr const char* kConvertSizeError = "ERROR: size error !";
constexpr const char* kConvertSuccess = "Convert success !";

// Reads `n` bytes at a position of a file; false when they are not all
// there.
using RomReader = std::function<bool(uint64_t position, uint8_t* out, size_t n)>;

// The head of the file; nothing when fewer than 12 bytes come or the magic
// is not 'Q', 'Z', 'Z', 0xA5.
std::optional<NAND_ROM_HEAD> ReadNandRomHead(const RomReader& read);

struct NandRomImage {
  uint64_t entry;  // where its 64-byte entry begins; the data follows it
  uint32_t length;
};
// The images the head counts, as its block size lays them out in a file of
// `size` bytes; nothing when the block size is 0 or an entry, its data or
// its padding would pass the end of the file.
std::optional<std::vector<NandRomImage>> NandRomImages(const RomReader& read, uint64_t size,
                                                        const NAND_ROM_HEAD& head);

// Lays the NAND ROM file at `path` out again for `block_size`: the entries
// and data unchanged, the padding and the head's block size new. The new
// file is written beside the old one under a name of its own, read back
// and compared with the old file image by image, and only then takes the
// old file's place; any failure leaves the old file as it was. 1 after
// "Convert success !", 0 after the failure's message.
int ConvertNandRomFile(const std::string& path, uint32_t block_size, pc::UiServices& ui);

}  // namespace brantwick
