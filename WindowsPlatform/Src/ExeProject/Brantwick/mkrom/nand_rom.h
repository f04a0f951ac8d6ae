// The NAND ROM file: a 12-byte head, then per image (in the order of their
// start blocks) a 64-byte entry, the image file and 0xFF up to a whole
// number of NAND blocks counted from 16 bytes before the entry's end. All
// words little-endian.
#pragma once

#include <cstdint>
#include <string>

#include "ini_file.h"
#include "ui_services.h"

namespace brantwick {

// The block sizes of the dialog's combo box ("16k", "128k", "256k").
constexpr uint32_t kNandBlockSizes[] = {0x4000, 0x20000, 0x40000};
// Image types are the places in this list: Data 0, Execute 1, RomFS 2,
// System Image 3; these are their script keys.
constexpr const char* kNandTypeKeys[] = {"Data", "Execution", "ROMFS", "System"};
constexpr int kNandTypeCount = 4;
constexpr int kNandSystemType = 3;

struct NAND_ROM_HEAD {
  uint8_t magic[4] = {'Q', 'Z', 'Z', 0xA5};
  uint32_t count = 0;  // the entries that follow
  uint32_t block_size = 0;
};
constexpr size_t kNandHeadSize = 12;

struct NAND_ROM_ENTRY {
  uint32_t number = 0;
  char name[32] = {};
  uint32_t type = 0;
  uint32_t exec_address = 0;
  uint32_t start_block = 0;
  uint8_t magic[4] = {'Q', 'Z', 'Z', 0xA5};
  uint32_t exec_copy = 0;
  uint32_t data_length = 0;
  uint32_t reserved = 0;
};
constexpr size_t kNandEntrySize = 64;
// The part of an entry counted with the data when the padding is measured.
constexpr uint32_t kNandCountedEntryTail = 16;

// Fills an entry from the section "Image <number>" (Exec and Start read as
// hexadecimal after their first two characters; the type is the last type
// key whose value reads as a non-zero decimal, Data when none).
void FillNandRomEntry(pc::CIniFile& script, NAND_ROM_ENTRY& entry, uint32_t size, int number);
void EncodeNandEntry(const NAND_ROM_ENTRY& entry, uint8_t out[kNandEntrySize]);
// The 0xFF bytes behind an image of `size` bytes.
uint32_t NandPadding(uint64_t size, uint32_t block_size);

// Builds the file named by [Target Image] Image from the images 0 to 7 of
// the script as the store holds it. The head counts the entries written,
// which `image_count` receives. 0, or -1 after the failure's message;
// "creation success !!" on success.
int BuildNandRom(pc::CIniFile& script, uint32_t block_size, pc::UiServices& ui, int* image_count = nullptr);

}  // namespace brantwick
