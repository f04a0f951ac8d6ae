/*
 * Converts between the text shown on the pages and the numbers sent to or read from the board.
 * Both field readers trim the text and pass it to Number, which refuses bad input instead of
 * cutting it short, so a caller gets either the exact value or nothing. The remaining functions
 * turn table records, type numbers and flag bits into display text.
 */
#include "page_fields.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace brantwick {

namespace {

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Wholly digits of `base` (10 or 16), at most `most` of them, below 2^32.
std::optional<uint32_t> Number(const std::string& digits, int base, size_t most) {
  // The length limit also keeps the 64-bit sum from wrapping: ten decimal digits reach at most
  // 9999999999.
  if (digits.empty() || digits.size() > most) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  // 4294967296 has ten digits and passes the length check, but is refused here.
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace

std::optional<uint32_t> DecimalField(const std::string& text) { return Number(Trimmed(text), 10, 10); }

std::optional<uint64_t> FlashBytesOfType(const std::string& type) {
  auto digit = [&](size_t at) { return at < type.size() && std::isdigit(static_cast<unsigned char>(type[at])); };
  for (size_t at = 0; at < type.size(); ++at) {
    // Skipping the tail of a number matters: "1234567MB" is refused for its seven digits and must
    // not be matched again as 234567MB.
    if (!digit(at) || (at > 0 && digit(at - 1))) continue;  // a number starts here
    size_t end = at;
    while (digit(end)) ++end;
    const auto number = Number(type.substr(at, end - at), 10, 6);
    const size_t unit = end < type.size() && type[end] == ' ' ? end + 1 : end;
    const bool megabytes = type.compare(unit, 2, "MB") == 0, kilobytes = type.compare(unit, 2, "KB") == 0;
    // "SIM NOR 4MB" gives 4 << 20 = 4194304. The widening comes before the shift because 4096MB is
    // already 2^32.
    if (number && (megabytes || kilobytes)) return uint64_t{*number} << (megabytes ? 20 : 10);
  }
  return std::nullopt;
}

std::optional<uint32_t> HexField(const std::string& text) {
  std::string digits = Trimmed(text);
  // The prefix goes before the eight-digit limit is applied. A bare "0x" is kept, and Number then
  // refuses its 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
  return Number(digits, 16, 8);
}

std::string HexText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

std::string RecordName(const writer::NORBOOT_NAND_HEAD& record) {
  // A name that fills the whole field has no zero byte; find then returns the end and all of it is
  // used.
  const auto end = std::find(record.name.begin(), record.name.end(), uint8_t{0});
  return std::string(record.name.begin(), end);
}

std::string ImageTypeText(uint32_t type, bool disk_link) {
  static const char* const kTexts[] = {"data", "execute", "romfs", "system", "logo", "ubi"};
  const uint32_t known = disk_link ? 6 : 4;
  return type < known ? kTexts[type] : "unknown";
}

std::string SdImageTypeText(uint32_t type, bool disk_link) {
  constexpr uint32_t kUbi = 5;
  return type < kUbi ? ImageTypeText(type, disk_link) : "unknown";
}

std::string NorTypeLetters(uint32_t flags) {
  static const char kLetters[] = "acxfzr";
  std::string letters;
  for (int bit = 0; bit < 6; ++bit) {
    // Flags 0x5 have bits 0 and 2 set and give "ax"; bits above 5 are ignored.
    if (flags & (1u << bit)) letters += kLetters[bit];
  }
  return letters;
}

}  // namespace brantwick
