/*
 * Matches the board's NAND chip against a text table and sends the geometry found there to the
 * writer firmware. ApplyNandIdTable reads the file, parses it, asks the board for its five ID
 * bytes, looks them up and sends the values one at a time through SetValue. The program named in
 * the context decides whether failures are shown and logged; the order of commands is the same for
 * both.
 */
#include "nand_id_table.h"

#include <algorithm>
#include <cstdio>

#include "text_file.h"
#include "updatepmp.h"

namespace writer {

namespace {

constexpr size_t kIdBytes = 5;

// 'f' with a 4-byte little-endian value.
bool SetValue(const BoardLink& link, uint8_t kind, int32_t value) {
  uint8_t word[4];
  // The cast keeps the bit pattern, so -2 travels as FE FF FF FF.
  WriteLe32(word, static_cast<uint32_t>(value));
  uint32_t taken = 0;
  return WriterSetParameter(link.Drive(), word, sizeof word, taken, kind);
}

}  // namespace

std::vector<NandIdEntry> ParseNandIdTable(const std::string& text) {
  std::vector<NandIdEntry> table;
  for (const std::string& line : TableLines(text, "[1stID]", kMaxNandIds)) {
    NandIdEntry e;
    // sscanf leaves the fields it does not reach untouched, so a line with seven values ends with
    // e[7] still at kNoValue.
    e.fill(kNoValue);
    std::sscanf(line.c_str(), "%x %x %x %x %x %d %d %d", &e[0], &e[1], &e[2], &e[3], &e[4], &e[5], &e[6], &e[7]);
    table.push_back(e);
  }
  return table;
}

NandGeometry LookupNandId(const std::vector<NandIdEntry>& table, const std::array<uint8_t, 5>& id) {
  for (const NandIdEntry& e : table) {
    // ID bytes run from 0 to 255, so an entry with kNoValue among its first five fields cannot
    // match.
    if (std::equal(id.begin(), id.end(), e.begin())) return {e[5], e[6], e[7]};
  }
  return {};
}

bool ApplyNandIdTable(const BoardLink& link, const StepContext& context) {
  const bool brantwick = context.program == Program::kBrantwick;
  auto show = [&](const char* text) {
    if (brantwick) context.ui.MessageBox(text, ProgramTitle());
  };
  const auto text = pc::ReadTextFile(context.exe_dir + kNandIdFile);
  if (!text) {
    show("Can not get the ini file for NAND ID");
    return false;
  }
  const auto table = ParseNandIdTable(*text);
  WRITER_STATUS reply{};
  NandGeometry geometry;
  if (WriterGetStatus(link.Drive(), reply.data(), kStatusNandId)) {
    std::array<uint8_t, kIdBytes> id;
    std::copy_n(reply.begin(), kIdBytes, id.begin());
    geometry = LookupNandId(table, id);
  } else if (brantwick) {
    pc::LogLastError(context.log, LastDeviceError());
    context.console.Print("XXX\n");
    show("Can not Get NAND Flash ID");
  }
  for (auto [kind, value] : {std::pair{kParamNandGeometry2, geometry.d1}, {kParamNandGeometry3, geometry.d2}}) {
    if (SetValue(link, kind, value)) continue;
    if (brantwick) {
      pc::LogLastError(context.log, LastDeviceError());
      context.console.Print("Set Information failed");
    }
    return false;
  }
  if (geometry.d3 != kNoValue) SetValue(link, kParamNandGeometry15, geometry.d3);
  return true;
}

}  // namespace writer
