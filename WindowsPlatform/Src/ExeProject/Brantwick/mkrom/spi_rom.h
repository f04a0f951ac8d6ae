// The SPI ROM file: the DDR boot header and image 0 (the system image) at
// offset 0, an image table just before a 64 KB boundary behind them, the
// other images at their starts (64 KB banks when the board is on the disk
// link, byte offsets on the virtual COM port), 0xFF everywhere else. All
// words little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "composer_dialog.h"
#include "ddr_settings.h"
#include "ini_file.h"
#include "ui_services.h"

namespace brantwick {

constexpr uint32_t kSpiBlock = 0x10000;
constexpr uint32_t kSpiTableStep = 0xFC00;
constexpr uint64_t kSpiMaxRomSize = 0x3200000;  // 50 MB

// The DDR boot header (BOOT_CODE_HEAD) is the board connection's: the
// composer only sets its length word and cuts the clock-skew form.
using writer::kBootHeadLengthOffset;
constexpr size_t kBootHeadClockSkewSize = writer::kClockSkewHeadSize;

// Image types are the places in this list: Data 0, Execute 1, RomFS 2,
// System Image 3, Logo 4, UBI 5 (also the order of the entry dialog's radio
// buttons); these are their script keys.
constexpr const char* kSpiTypeKeys[] = {"Data", "Execution", "ROMFS", "System", "Logo", "UBI"};
constexpr int kSpiTypeCount = 6;
constexpr int kSpiSystemType = 3;

struct SPI_ROM_TABLE_HEAD {
  uint8_t magic[4] = {'Q', 'Z', 0x55, 0xAA};
  uint32_t count = 0;  // 1 + the images 1 to 7 present
  uint32_t reserved = 0;
  uint8_t tag[4] = {'Q', 'Z', 'Y', 'c'};
};
constexpr size_t kSpiTableHeadSize = 16;

struct SPI_ROM_ENTRY {
  uint16_t number = 0;
  uint16_t type = 0;
  // Offset form: the start offset. Bank form: the start bank in the low
  // half, the end bank in the high half.
  uint32_t start = 0;
  uint32_t exec_address = 0;
  uint32_t size = 0;   // image 0 with the boot header in front
  char name[32] = {};  // zero-padded; no terminator when 32 long
};
constexpr size_t kSpiEntrySize = 48;

// Fill an entry from the section "Image <number>" (Start, End and Exec read
// as hexadecimal after their first two characters; the type is the last of
// the type keys whose value reads as a non-zero decimal, Data when none).
void FillSpiRomEntryOffset(pc::CIniFile& script, SPI_ROM_ENTRY& entry, uint32_t size, int number);
void FillSpiRomEntryBank(pc::CIniFile& script, SPI_ROM_ENTRY& entry, uint32_t size, int number);
void EncodeSpiEntry(const SPI_ROM_ENTRY& entry, uint8_t out[kSpiEntrySize]);

// Where the table head goes when image 0 (boot header included) ends at
// `image0_end`; nothing when no table fits before the next 64 KB boundary.
std::optional<uint64_t> SpiTablePosition(uint64_t image0_end, bool bank_mode);
// The header bytes the chip family puts in front of image 0: the first 32
// for family 1 with boot-ROM revision 1, all of them for family 1 with
// another revision and families 2 and 3, none otherwise; with the length
// word set to image 0's size. The caller's header is not changed.
std::vector<uint8_t> SpiBootHeader(const ComposerContext& board, uint32_t image0_size);

// Builds the ROM file named by [Target Image] Image from the script as the
// store holds it. An image placed over image 0, its boot header or the
// table is refused, as is a file above 50 MB. 0, or -1 after the failure's
// message; "creation success !!" on success.
int BuildSpiRom(pc::CIniFile& script, const ComposerContext& board, pc::UiServices& ui);

}  // namespace brantwick
