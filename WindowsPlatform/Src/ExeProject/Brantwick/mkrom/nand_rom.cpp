/*
 * Builds a NAND ROM file from a script by writing it front to back, without seeking. BuildNandRom
 * writes the head, then for each image FillNandRomEntry reads the script section, EncodeNandEntry
 * turns the record into bytes, and the data and its padding follow. The entry carries the data's
 * length, so the image is opened and measured before its entry is written. An early return drops
 * the temporary file, because only FinishBuild commits it.
 */
#include "nand_rom.h"

#include <algorithm>

#include "rom_file.h"
#include "rom_values.h"

namespace brantwick {

namespace {
constexpr size_t kNandPiece = 4096;
}  // namespace

void FillNandRomEntry(pc::CIniFile& script, NAND_ROM_ENTRY& entry, uint32_t size, int number) {
  std::string section = ImageSection(number);
  entry.number = static_cast<uint32_t>(number);
  PutName(entry.name, sizeof entry.name, script.GetValue(section, "Name"));
  entry.type = static_cast<uint32_t>(TypeFromScript(script, section, kNandTypeKeys, kNandTypeCount));
  entry.exec_address = entry.exec_copy = ParseHexAfterPrefix(script.GetValue(section, "Exec"));
  entry.start_block = ParseHexAfterPrefix(script.GetValue(section, "Start"));
  entry.data_length = size;
}

void EncodeNandEntry(const NAND_ROM_ENTRY& entry, uint8_t out[kNandEntrySize]) {
  PutLe32(out + 0, entry.number);
  std::copy(entry.name, entry.name + sizeof entry.name, out + 4);
  PutLe32(out + 36, entry.type);
  PutLe32(out + 40, entry.exec_address);
  PutLe32(out + 44, entry.start_block);
  std::copy(entry.magic, entry.magic + 4, out + 48);
  PutLe32(out + 52, entry.exec_copy);
  PutLe32(out + 56, entry.data_length);
  PutLe32(out + 60, entry.reserved);
}

uint32_t NandPadding(uint64_t size, uint32_t block_size) {
  if (block_size == 0) return 0;
  // The last 16 bytes of the entry count as data here. With 16384-byte blocks and a size of 20000,
  // used is 20016 % 16384 = 3632 and the padding is 12752, which together make 32768, two whole
  // blocks.
  uint64_t used = (size + kNandCountedEntryTail) % block_size;
  return used == 0 ? 0 : static_cast<uint32_t>(block_size - used);
}

int BuildNandRom(pc::CIniFile& script, uint32_t block_size, pc::UiServices& ui, int* image_count) {
  ImageStarts order;
  ImageOrder(script, "Start", order);
  RomFile rom;
  if (!rom.Create(script.GetValue("Target Image", "Image"))) return FailBuild(ui, kTargetFileError);

  NAND_ROM_HEAD head;
  head.count = static_cast<uint32_t>(order.size());
  head.block_size = block_size;
  uint8_t head_bytes[kNandHeadSize];
  std::copy(head.magic, head.magic + 4, head_bytes);
  PutLe32(head_bytes + 4, head.count);
  PutLe32(head_bytes + 8, head.block_size);
  if (!rom.Write(head_bytes, sizeof head_bytes)) return FailBuild(ui, kWriteTargetError);

  for (const auto& [start, number] : order) {
    ImageFile image;
    // The head already holds order.size(), so an image that cannot be opened ends the build;
    // skipping it would leave the count too high.
    if (!image.Open(script.GetValue(ImageSection(number), "Image"))) return FailBuild(ui, kImageFileError);
    NAND_ROM_ENTRY entry;
    FillNandRomEntry(script, entry, static_cast<uint32_t>(image.Size()), number);
    uint8_t bytes[kNandEntrySize];
    EncodeNandEntry(entry, bytes);
    if (!rom.Write(bytes, sizeof bytes)) return FailBuild(ui, kWriteTargetError);
    if (!image.CopyTo(rom, kNandPiece)) return FailCopy(ui, rom);
    if (!rom.Fill(0xFF, NandPadding(image.Size(), block_size))) return FailBuild(ui, kWriteTargetError);
  }
  if (image_count) *image_count = static_cast<int>(order.size());
  return FinishBuild(ui, rom);
}

}  // namespace brantwick
