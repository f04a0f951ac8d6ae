// The write journal of the SPI NOR disk, in the flash's last two erase
// sectors: a copy sector that holds the new content of the erase sector
// being rewritten, then a log sector of 32-byte records (magic, target
// address, CRC-32 of the copy, CRC-32 of those three words, a done word
// programmed to 0 once the target holds the copy; little-endian). A record
// is written only after its copy is complete and the target is erased only
// after its record, so a power cut leaves the target as it was or a pending
// record whose copy finishes the rewrite at the next open.
#pragma once

#include "k5t40_base.h"

namespace spinor_journal {

constexpr UINT32 kEraseSector = 4096;

// Takes the journal of a flash of 'chip_bytes' bytes and finishes a rewrite
// that a power cut interrupted. 0 or the flash driver's error.
INT open(UINT32 chip_bytes);
// Replaces the erase sector at 'target' by the kEraseSector bytes of
// 'content', through the journal.
INT rewrite(UINT32 target, const UINT8* content);

// Erases one erase sector (and says so on the console when that fails).
INT erase_sector(UINT32 addr);
// Programs the pages of 'content' that hold anything but 0xFF into the
// erased sector at 'base'.
INT program_sector(UINT32 base, const UINT8* content);
bool erased(const UINT8* data, UINT32 len);

}  // namespace spinor_journal
