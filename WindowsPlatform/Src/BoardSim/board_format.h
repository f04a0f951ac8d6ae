// Formats a FAT volume into a range of the board's disk bytes with the
// system's mkfs.fat: the board's stand-in for the file system its firmware
// puts on a partition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board_media.h"

namespace boardsim {

// Formats `sectors` 512-byte sectors at byte `offset` of `disk` as a volume
// labelled `label`; false when the tool is missing or refuses.
// `partition_type` gets the partition-table type of the FAT that was made
// (0x01 FAT12, 0x06 FAT16, 0x0C FAT32).
// Runs a tool (args[0] its full path) without a shell, its output
// discarded; true on exit status 0.
bool RunTool(std::vector<std::string> args);

bool FormatFatVolume(SparseMemory& disk, uint64_t offset, uint32_t sectors, const std::string& label,
                     uint8_t& partition_type);

}  // namespace boardsim
