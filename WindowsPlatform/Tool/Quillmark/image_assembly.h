// Puts the output image together from the volumes' work files: the volume
// behind an MBR, or two volumes behind an MBR and an extended boot record;
// or cuts a single volume built in place down to its used part. The image
// is written into a replacement of the output file, which takes the
// output's name only once the whole run has succeeded.
//
// Layouts (sectors of 512 bytes): the MBR sector and 62 zero sectors, the
// first volume from sector 63; for two volumes then the EBR sector and 62
// zero sectors, the second volume 63 sectors after the EBR.
//
// The partition entries give each volume's size as its boot sector states
// it, never the length of its work file: with the special processing a
// volume's work file (or its copy) may hold only its used part.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "replacement_file.h"
#include "ui_services.h"

namespace quillmark {

using Sector = std::array<uint8_t, 512>;

// The MBR: entry 1 (type 0x0C, from sector 63, 'volume1' sectors) and, when
// 'volume2' is not 0, entry 2 (type 0x0F, the extended partition: the EBR,
// its 62 gap sectors and the second volume, 63 + 'volume2' sectors).
Sector MbrSector(uint32_t volume1, uint32_t volume2);
// The EBR of the second volume: one entry (type 0x0B, 63 sectors on).
Sector EbrSector(uint32_t volume2);

// A volume's work file and the volume's size in sectors.
struct VolumeFile {
  std::string path;
  uint32_t sectors;
};

// 'used': bytes of the last volume to copy (its used part, with the special
// processing); nothing: the whole work file. 'image' is open and empty.
// Each shows its failures and returns false; the work files stay.
bool BuildTwoVolumeImage(pc::UiServices& ui, const VolumeFile& volume1, const VolumeFile& volume2,
                         std::optional<uint64_t> used, pc::ReplacementFile& image);
bool BuildMbrImage(pc::UiServices& ui, const VolumeFile& volume, std::optional<uint64_t> used,
                   pc::ReplacementFile& image);
// Cuts the image file at 'path' (a volume built in place) to 'used' bytes.
bool TrimImageToMark(pc::UiServices& ui, const std::string& path, uint64_t used);

}  // namespace quillmark
