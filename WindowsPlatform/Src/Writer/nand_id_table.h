// "NAND ID.ini": the table of known NAND chips beside the program, and the
// push of the board chip's geometry to the writer firmware. Both writer
// programs use it: Brantwick before every refresh of its NAND table (while
// the chip family is known), Fenwright before every NAND run.
//
// The file: lines up to and including the first that contains "[1stID]"
// are skipped; every later line is one chip, "%x %x %x %x %x %d %d %d": the
// five bytes the chip answers to its read-ID command, then the three
// geometry values the writer firmware takes with 'f' kinds 2, 3 and 15 (the
// third may be left out). At most 50 chips are kept; later lines are
// ignored. A line that does not parse still takes its place.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board_link.h"

namespace writer {

constexpr const char* kNandIdFile = "NAND ID.ini";
constexpr size_t kMaxNandIds = 50;
// A value the line did not give.
constexpr int32_t kNoValue = -1;

// Five ID bytes and three geometry values; kNoValue where the line stops.
using NandIdEntry = std::array<int32_t, 8>;
std::vector<NandIdEntry> ParseNandIdTable(const std::string& text);

// The three geometry values; no match gives 0, 0 and no third value.
struct NandGeometry {
  int32_t d1 = 0, d2 = 0, d3 = kNoValue;
  friend bool operator==(const NandGeometry&, const NandGeometry&) = default;
};
// The values of the first entry whose five ID values equal `id` in order.
NandGeometry LookupNandId(const std::vector<NandIdEntry>& table, const std::array<uint8_t, 5>& id);

// ApplyNandIdTable: reads the file from the program folder, the chip's ID
// ('e' kind 6), and sends the matching geometry: 'f' kind 2 with d1, kind 3
// with d2, and kind 15 with d3 when the line gives one.
//
// Brantwick: a missing file shows "Can not get the ini file for NAND ID"
// and sends nothing; a failed ID read is logged and shows "Can not Get NAND
// Flash ID", then 0 and 0 are sent; a failed kind 2 or 3 is logged and
// stops ("Set Information failed" on the console); kind 15's outcome is not
// looked at. True when kinds 2 and 3 went out (the table refresh goes on).
// Fenwright: no message boxes; a missing file sends nothing; each value is
// sent only when the one before it was taken.
bool ApplyNandIdTable(const BoardLink& link, const StepContext& context);

}  // namespace writer
