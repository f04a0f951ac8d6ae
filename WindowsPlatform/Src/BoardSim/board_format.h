// Formats a FAT volume into a range of the board's disk bytes with the
// system's mkfs.fat: the board's stand-in for the file system its firmware
// puts on a partition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board_media.h"

namespace boardsim {

// How long an outside tool the board runs (mkfs.fat, mtools) may take: one
// still running then is stuck (mcopy spins on some names), and is stopped.
constexpr uint32_t kToolLimitMs = 60000;

enum class ToolEnd { kDone, kFailed, kStopped };
// Runs a tool (args[0] its full path) without a shell, with nothing to
// read and its output discarded, in a UTF-8 locale whatever the caller's:
// kDone on exit status 0. A tool still running after `limit_ms` is killed
// (standard error says so): kStopped.
ToolEnd RunTool(std::vector<std::string> args, uint32_t limit_ms = kToolLimitMs);

// Formats `sectors` 512-byte sectors at byte `offset` of `disk` as a volume
// labelled `label`; false when the tool is missing or refuses.
// `partition_type` gets the partition-table type of the FAT that was made
// (0x01 FAT12, 0x06 FAT16, 0x0C FAT32).
bool FormatFatVolume(SparseMemory& disk, uint64_t offset, uint32_t sectors, const std::string& label,
                     uint8_t& partition_type);

}  // namespace boardsim
