/*
 * Reads script text as numbers and addresses, and packs numbers and names into the byte forms a
 * ROM file holds. The readers work on plain strings; the number readers take bad text as far as it
 * goes, while the MAC reader refuses it. ImageOrder and FindLastImage go from the store's section
 * mask to the start value of each section present, and so settle which image comes where. The path
 * helpers find the script and shorten file names. No state is kept between calls.
 */
#include "rom_values.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "updatepmp.h"

namespace brantwick {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsHexText(const std::string& text) {
  if (text.size() < 3 || text.size() > 10) return false;
  if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  return std::all_of(text.begin() + 2, text.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

uint32_t ParseHexAfterPrefix(const std::string& text) {
  uint32_t value = 0;
  // The bound of 10 stops after eight digits, so no digit is shifted out of the 32 bits:
  // "0x123456789" gives 0x12345678.
  for (size_t i = 2; i < text.size() && i < 10; ++i) {
    int digit = HexDigitValue(text[i]);
    if (digit < 0) break;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

int ParseMacAddress(const std::string& text, uint8_t out[6]) {
  size_t step;
  if (text.size() == 17) {
    // Pairs start at 0, 3, 6 and so on to 15, so the separators between them are not looked at.
    step = 3;
  } else if (text.size() == 12) {
    step = 2;
  } else {
    return -1;
  }
  for (size_t i = 0; i < 6; ++i) {
    std::string pair = "0x" + text.substr(i * step, 2);
    if (!IsHexText(pair)) return -1;
    out[i] = static_cast<uint8_t>(ParseHexAfterPrefix(pair));
  }
  return 0;
}

void ParseDottedIp(const std::string& text, uint8_t out[4]) {
  if (text.empty()) return;
  size_t start = 0;
  // "1.2" moves start to 4, past its size of 3, after two parts, and the last two bytes keep what
  // the caller had in them. "1." still stores a 0 for its empty second part.
  for (int part = 0; part < 4 && start <= text.size(); ++part) {
    size_t end = text.find('.', start);
    if (end == std::string::npos) end = text.size();
    unsigned value = 0;
    for (size_t i = start; i < end && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      // Reducing at each digit gives the same result as reducing at the end and cannot overflow:
      // "300" becomes 44.
      value = (value * 10 + static_cast<unsigned>(text[i] - '0')) % 256;
    }
    out[part] = static_cast<uint8_t>(value);
    start = end + 1;
  }
}

int32_t ReadDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Wraps as a 32-bit word, so long digit runs cannot overflow.
  uint32_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

std::string ImageSection(int number) { return "Image " + std::to_string(number); }

int TypeFromScript(pc::CIniFile& store, const std::string& section, const char* const* keys, int count) {
  int type = 0;
  // The loop has no early exit, so with keys 1 and 3 both set the answer is 3.
  for (int i = 0; i < count; ++i) {
    if (ReadDecimal(store.GetValue(section, keys[i])) != 0) type = i;
  }
  return type;
}

void PutName(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

void ImageOrder(pc::CIniFile& store, const std::string& key, ImageStarts& order) {
  order.clear();
  uint32_t mask = store.SectionMask("Image ");
  // Sections go in from the highest number down, and the sort must stay stable to keep that order
  // among equal starts.
  for (int n = 7; n >= 0; --n) {
    if (mask & (1u << n)) order.emplace_back(writer::ParseHex(store.GetValue(ImageSection(n), key)), n);
  }
  std::stable_sort(order.begin(), order.end(), writer::LessByStart);
}

std::pair<uint32_t, int> FindLastImage(pc::CIniFile& store, const std::string& key, int highest) {
  std::pair<uint32_t, int> last{0, -1};
  uint32_t mask = store.SectionMask("Image ");
  for (int n = highest; n >= 0; --n) {
    if (!(mask & (1u << n))) continue;
    uint32_t start = writer::ParseHex(store.GetValue(ImageSection(n), key));
    // Walking down, an equal start hands the place to the lower number.
    if (last.second < 0 || start >= last.first) last = {start, n};
  }
  return last;
}

uint32_t Le32(const uint8_t* p) {
  // The casts come before the shifts because a byte would otherwise be promoted to a signed int,
  // and a top byte of 0x80 or more would reach its sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutLe16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

uint64_t SumWords(const uint8_t* words, size_t word_count, uint64_t sum) {
  for (size_t i = 0; i < word_count; ++i) sum += Le32(words + 4 * i);
  return sum;
}

// Words 0xFFFFFFFF and 2 sum to 0x100000001; the halves add to 2, and the complement is
// 0xFFFFFFFD.
uint32_t FoldChecksum(uint64_t sum) { return ~(static_cast<uint32_t>(sum) + static_cast<uint32_t>(sum >> 32)); }

uint32_t RomChecksum(const uint8_t* words, size_t word_count) { return FoldChecksum(SumWords(words, word_count)); }

int GetPathKind(const std::string& path) {
  std::error_code error;
  auto status = std::filesystem::status(path, error);
  // Tested before the error code, which may be set for a missing path too.
  if (status.type() == std::filesystem::file_type::not_found) return 0;
  if (error) return -1;
  if (status.type() == std::filesystem::file_type::directory) return 2;
  return 1;
}

std::string ScriptPath(const std::string& exe_dir, const std::string& file_name) {
  // The name is joined without a separator, so exe_dir has to end in one.
  std::string folder = exe_dir + "mkrom";
  if (GetPathKind(folder) == 0) {
    std::error_code ignored;  // a folder that cannot be made shows as a script that cannot be read
    std::filesystem::create_directory(folder, ignored);
  }
  return folder + "/" + file_name;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string ImageNameOf(const std::string& path, bool family_known) {
  // Without a slash, find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole text.
  std::string name = path.substr(path.find_last_of('/') + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  if (family_known) {
    if (name.size() > 32) name.resize(31);
  } else {
    if (name.size() > 16) name.resize(15);
  }
  return name;
}

}  // namespace brantwick
