// Puts the output file together from the volumes' work files: the volume
// behind an MBR, or two volumes behind an MBR and an extended boot record;
// or cuts a single volume built in place down to its used part.
//
// Layouts (sectors of 512 bytes): the MBR sector and 62 zero sectors, the
// first volume from sector 63; for two volumes then the EBR sector and 62
// zero sectors, the second volume 63 sectors after the EBR.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "ui_services.h"

namespace quillmark {

using Sector = std::array<uint8_t, 512>;

// The MBR: entry 1 (type 0x0C, from sector 63, 'volume1' sectors) and, when
// 'volume2' is not 0, entry 2 (type 0x0F, the extended partition at the EBR).
Sector MbrSector(uint32_t volume1, uint32_t volume2);
// The EBR of the second volume: one entry (type 0x0B, 63 sectors on).
Sector EbrSector(uint32_t volume2);

// 'used': bytes of the last volume to copy (its used part, with the special
// processing); nothing: the whole work file. Each shows its failures and
// returns false; a failed assembly leaves the work files in place.
bool BuildTwoVolumeImage(pc::UiServices& ui, const std::string& output, std::optional<uint64_t> used);
bool BuildMbrImage(pc::UiServices& ui, const std::string& output, std::optional<uint64_t> used);
bool TrimImageToMark(pc::UiServices& ui, const std::string& output, const std::string& trimmed, uint64_t used);

}  // namespace quillmark
