/*
 * Turns the settings file into two products: the header that goes before a boot image, and the
 * register writes that IbrConnect sends through the boot ROM. LoadDdrSettings chooses between a
 * clock-skew form and a register-list form by chip family and ibr_revision, so the revision must
 * be decided before it runs. BootHeaderPrefix later copies the stored header and puts the image's
 * length into the copy.
 */
#include "ddr_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "text_file.h"
#include "updatepmp.h"

namespace writer {

namespace {

using Pair = std::pair<uint32_t, uint32_t>;

// The boot ROM's register writes for the table register: value 0 and 2.
constexpr Pair kDdrTable0[] = {
    {0xB0003008, 0x0000805A}, {0xB0003028, 0x2AFF3B4A}, {0xB0003004, 0x00000021}, {0xB0003004, 0x00000023},
    {0xB0003004, 0x00000027}, {0xB0003020, 0x00008000}, {0xB0003024, 0x00008000}, {0xB000301C, 0x00002402},
    {0xB0003018, 0x00000532}, {0xB0003004, 0x00000027}, {0xB0003004, 0x0000002B}, {0xB0003004, 0x0000002B},
    {0xB0003018, 0x00000432}, {0xB000301C, 0x00002782}, {0xB000301C, 0x00002402}, {0xB0003004, 0x00000020},
};
constexpr Pair kDdrTable2[] = {{0xB0003000, 0x01130476}, {0xB0003000, 0x01030476}};

bool IsHex(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

uint32_t Hex(const std::string& text) { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16)); }

// `word` counts in units of four bytes, so word 5 fills bytes 20 to 23; the vector must already be
// that long.
void PutWord(std::vector<uint8_t>& bytes, size_t word, uint32_t value) { WriteLe32(&bytes[4 * word], value); }

std::vector<uint8_t> ClockSkewHeader(const DdrSettings& ddr) {
  std::vector<uint8_t> header(kClockSkewHeadSize, 0);
  PutWord(header, 0, kBootHeadMagic);
  PutWord(header, 1, ddr.boot_exec_address);
  PutWord(header, 3, kClockSkewMagic);
  PutWord(header, 4, ddr.dqsods);
  PutWord(header, 5, ddr.ckdqsds);
  return header;
}

// 24 + 8n bytes, rounded up to a multiple of 16.
std::vector<uint8_t> RegisterHeader(const DdrSettings& ddr, const std::vector<Pair>& pairs) {
  // Two pairs need 24 + 16 = 40 bytes and get 48; three need exactly 48 and get no padding.
  const size_t size = (24 + 8 * pairs.size() + 15) / 16 * 16;
  std::vector<uint8_t> header(size, 0);
  PutWord(header, 0, kBootHeadMagic);
  PutWord(header, 1, ddr.boot_exec_address);
  PutWord(header, 4, kRegisterListMagic);
  PutWord(header, 5, static_cast<uint32_t>(pairs.size()));
  for (size_t i = 0; i < pairs.size(); ++i) {
    // Pairs follow the six leading words: pair 0 takes words 6 and 7, pair 1 words 8 and 9.
    PutWord(header, 6 + 2 * i, pairs[i].first);
    PutWord(header, 7 + 2 * i, pairs[i].second);
  }
  return header;
}

// The boot ROM's writes for the file's pairs.
std::vector<Pair> BootRomRegisters(const std::vector<Pair>& pairs, int chip_family, int ibr_revision) {
  const bool tables = chip_family == 3 && ibr_revision == 2;
  std::vector<Pair> list;
  auto add = [&](Pair pair) {
    // Writes beyond the limit are dropped without an error, even in the middle of a table.
    if (list.size() < kMaxBootRomRegisters) list.push_back(pair);
  };
  for (const Pair& pair : pairs) {
    // This register stays in the boot header, which is built from the unfiltered pairs, but is not
    // sent to the boot ROM.
    if (pair.first == kHeaderOnlyRegister) continue;
    // The table register is itself never sent for family 3 at revision 2: its value selects a
    // table, and a value other than 0 or 2 adds nothing.
    if (tables && pair.first == kDdrTableRegister) {
      if (pair.second == 0) {
        for (const Pair& entry : kDdrTable0) add(entry);
      } else if (pair.second == 2) {
        for (const Pair& entry : kDdrTable2) add(entry);
        // Not a real write: WriteRegisters recognises this address in family 3 and does a read
        // instead.
        add({kReadStepRegister, kReadStepRegister});
      }
      continue;
    }
    add(pair);
  }
  return list;
}

// The first register section of the family that holds a line.
std::optional<std::vector<std::string>> FindRegisterSection(const std::string& text, int chip_family) {
  for (const std::string& name : RegisterSections(chip_family)) {
    // Sections are not merged; the first one found is used alone.
    if (auto lines = ReadProfileSection(text, name)) return lines;
  }
  return std::nullopt;
}

void UseRegisterForm(DdrSettings& ddr, const std::vector<std::string>& lines, const BoardLink& link) {
  std::vector<Pair> pairs;
  for (const std::string& line : lines) {
    Pair pair;
    // Lines that do not parse are skipped and do not count towards the limit.
    if (pairs.size() < kMaxRegisterLines && ParseRegisterLine(line, pair.first, pair.second)) pairs.push_back(pair);
  }
  ddr.boot_header = RegisterHeader(ddr, pairs);
  ddr.ibr_registers = BootRomRegisters(pairs, link.chip_family, link.ibr_revision);
}

}  // namespace

bool ParseRegisterLine(const std::string& line, uint32_t& address, uint32_t& value) {
  const size_t equals = line.find('=');
  // The address must have exactly eight digits, the value one to eight: "B0003004=21" gives
  // 0xB0003004 and 0x21, while "B0003004 =21" is refused because its '=' stands at position 9.
  if (equals != 8) return false;
  const std::string left = line.substr(0, 8), right = line.substr(9);
  if (!IsHex(left) || !IsHex(right) || right.size() > 8) return false;
  address = Hex(left);
  value = Hex(right);
  return true;
}

std::vector<std::string> RegisterSections(int chip_family) {
  switch (chip_family) {
    case 1:
      return {"M6610 USER_DEFINE", "K5T40 USER_DEFINE"};
    case 2:
      return {"M6611 USER_DEFINE", "USER_DEFINE"};
    case 3:
      return {"M6612 USER_DEFINE", "K5T46 USER_DEFINE"};
    default:
      return {};
  }
}

int LoadDdrSettings(BoardLink& link, const std::string& exe_dir) {
  const auto text = pc::ReadTextFile(exe_dir + kDdrSettingsFile);
  if (!text) return -1;
  // Filled apart from link.ddr and moved there at the end, so values from an earlier load do not
  // linger in fields this file leaves unset.
  DdrSettings ddr;
  ddr.boot_exec_address = ReadProfileHex(*text, "ADDRESS", "ADDRESS");
  const auto lines = FindRegisterSection(*text, link.chip_family);
  // Revision 1 uses the clock skew even when the file has a register section; family 1 at another
  // revision does so only without one.
  if (link.chip_family == 1 && (link.ibr_revision == 1 || !lines)) {
    if (!lines) {
      // Lowered in link itself, so that WriteRegisters and BootHeaderPrefix take the same
      // clock-skew form as the header built here.
      link.ibr_revision = 1;
      link.ddr_user_defined = false;
    }
    ddr.dqsods = ReadProfileHex(*text, "CLOCK_SKEW", "DQSODS");
    ddr.ckdqsds = ReadProfileHex(*text, "CLOCK_SKEW", "CKDQSDS");
    ddr.clock_skew_set = true;
    ddr.boot_header = ClockSkewHeader(ddr);
  } else if (lines) {
    UseRegisterForm(ddr, *lines, link);
  } else {
    // Without a register section the header holds just the magic and the execute address, and the
    // empty register list makes WriteRegisters send nothing.
    ddr.boot_header.assign(16, 0);
    PutWord(ddr.boot_header, 0, kBootHeadMagic);
    PutWord(ddr.boot_header, 1, ddr.boot_exec_address);
  }
  link.ddr = std::move(ddr);
  return 0;
}

std::vector<uint8_t> BootHeaderPrefix(const BoardLink& link, uint32_t image_length) {
  const auto& header = link.ddr.boot_header;
  // An empty result means no prefix; the size test also keeps the length write below inside the
  // header.
  if (!link.family_known || header.size() < kBootHeadLengthOffset + 4) return {};
  const bool short_form = link.chip_family == 1 && link.ibr_revision == 1;
  std::vector<uint8_t> prefix(header.begin(), header.begin() + (short_form ? std::min(header.size(), kClockSkewHeadSize)
                                                                         : header.size()));
  // Only the copy gets the length, so the stored header can serve the next image.
  WriteLe32(&prefix[kBootHeadLengthOffset], image_length);
  return prefix;
}

}  // namespace writer
