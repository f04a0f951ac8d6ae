/*
 * Brings UTF-8 names into one upper-case form and uses it to find two names that differ at most in
 * case. A name is taken character by character: decoded, looked up in a sorted table of runs by
 * binary search, and encoded again, while bytes that do not decode are copied. The check for a
 * valid long name is separate and looks at single bytes only.
 */
#include "fat_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

namespace pc {

namespace {

// Every `stride`-th character from `first` to `last` folds to itself plus
// `delta`. The runs are sorted and do not overlap. They are each
// character's simple upper case in Unicode 14 (the C library's towupper in
// a UTF-8 locale agrees); tests/pc_common/fat_upcase_oracle.py checks them
// against Python's str.upper() and prints them again for a newer Unicode.
struct FoldRun {
  // Both ends belong to the run. 16 bits are enough, since only characters of the Basic
  // Multilingual Plane are looked up.
  uint16_t first, last;
  // Needs more than 16 bits: the table has deltas such as 42319 and -38864.
  int32_t delta;
  // 2 where capitals and small letters alternate. In the run 0x0101 to 0x012F, 0x0103 is two steps
  // in and folds to 0x0102, while 0x0102 is one step in and stays.
  uint16_t stride;
};
// Must stay sorted by `first` and free of overlaps, or the binary search in FoldChar misses
// entries. Characters in the gaps between runs fold to themselves.
constexpr FoldRun kFoldRuns[] = {
    {0x0061, 0x007A, -32, 1},    {0x00B5, 0x00B5, 743, 1},    {0x00E0, 0x00F6, -32, 1},    {0x00F8, 0x00FE, -32, 1},
    {0x00FF, 0x00FF, 121, 1},    {0x0101, 0x012F, -1, 2},     {0x0131, 0x0131, -232, 1},   {0x0133, 0x0137, -1, 2},
    {0x013A, 0x0148, -1, 2},     {0x014B, 0x0177, -1, 2},     {0x017A, 0x017E, -1, 2},     {0x017F, 0x017F, -300, 1},
    {0x0180, 0x0180, 195, 1},    {0x0183, 0x0185, -1, 2},     {0x0188, 0x0188, -1, 1},     {0x018C, 0x018C, -1, 1},
    {0x0192, 0x0192, -1, 1},     {0x0195, 0x0195, 97, 1},     {0x0199, 0x0199, -1, 1},     {0x019A, 0x019A, 163, 1},
    {0x019E, 0x019E, 130, 1},    {0x01A1, 0x01A5, -1, 2},     {0x01A8, 0x01A8, -1, 1},     {0x01AD, 0x01AD, -1, 1},
    {0x01B0, 0x01B0, -1, 1},     {0x01B4, 0x01B6, -1, 2},     {0x01B9, 0x01B9, -1, 1},     {0x01BD, 0x01BD, -1, 1},
    {0x01BF, 0x01BF, 56, 1},     {0x01C5, 0x01C5, -1, 1},     {0x01C6, 0x01C6, -2, 1},     {0x01C8, 0x01C8, -1, 1},
    {0x01C9, 0x01C9, -2, 1},     {0x01CB, 0x01CB, -1, 1},     {0x01CC, 0x01CC, -2, 1},     {0x01CE, 0x01DC, -1, 2},
    {0x01DD, 0x01DD, -79, 1},    {0x01DF, 0x01EF, -1, 2},     {0x01F2, 0x01F2, -1, 1},     {0x01F3, 0x01F3, -2, 1},
    {0x01F5, 0x01F5, -1, 1},     {0x01F9, 0x021F, -1, 2},     {0x0223, 0x0233, -1, 2},     {0x023C, 0x023C, -1, 1},
    {0x023F, 0x0240, 10815, 1},  {0x0242, 0x0242, -1, 1},     {0x0247, 0x024F, -1, 2},     {0x0250, 0x0250, 10783, 1},
    {0x0251, 0x0251, 10780, 1},  {0x0252, 0x0252, 10782, 1},  {0x0253, 0x0253, -210, 1},   {0x0254, 0x0254, -206, 1},
    {0x0256, 0x0257, -205, 1},   {0x0259, 0x0259, -202, 1},   {0x025B, 0x025B, -203, 1},   {0x025C, 0x025C, 42319, 1},
    {0x0260, 0x0260, -205, 1},   {0x0261, 0x0261, 42315, 1},  {0x0263, 0x0263, -207, 1},   {0x0265, 0x0265, 42280, 1},
    {0x0266, 0x0266, 42308, 1},  {0x0268, 0x0268, -209, 1},   {0x0269, 0x0269, -211, 1},   {0x026A, 0x026A, 42308, 1},
    {0x026B, 0x026B, 10743, 1},  {0x026C, 0x026C, 42305, 1},  {0x026F, 0x026F, -211, 1},   {0x0271, 0x0271, 10749, 1},
    {0x0272, 0x0272, -213, 1},   {0x0275, 0x0275, -214, 1},   {0x027D, 0x027D, 10727, 1},  {0x0280, 0x0280, -218, 1},
    {0x0282, 0x0282, 42307, 1},  {0x0283, 0x0283, -218, 1},   {0x0287, 0x0287, 42282, 1},  {0x0288, 0x0288, -218, 1},
    {0x0289, 0x0289, -69, 1},    {0x028A, 0x028B, -217, 1},   {0x028C, 0x028C, -71, 1},    {0x0292, 0x0292, -219, 1},
    {0x029D, 0x029D, 42261, 1},  {0x029E, 0x029E, 42258, 1},  {0x0345, 0x0345, 84, 1},     {0x0371, 0x0373, -1, 2},
    {0x0377, 0x0377, -1, 1},     {0x037B, 0x037D, 130, 1},    {0x03AC, 0x03AC, -38, 1},    {0x03AD, 0x03AF, -37, 1},
    {0x03B1, 0x03C1, -32, 1},    {0x03C2, 0x03C2, -31, 1},    {0x03C3, 0x03CB, -32, 1},    {0x03CC, 0x03CC, -64, 1},
    {0x03CD, 0x03CE, -63, 1},    {0x03D0, 0x03D0, -62, 1},    {0x03D1, 0x03D1, -57, 1},    {0x03D5, 0x03D5, -47, 1},
    {0x03D6, 0x03D6, -54, 1},    {0x03D7, 0x03D7, -8, 1},     {0x03D9, 0x03EF, -1, 2},     {0x03F0, 0x03F0, -86, 1},
    {0x03F1, 0x03F1, -80, 1},    {0x03F2, 0x03F2, 7, 1},      {0x03F3, 0x03F3, -116, 1},   {0x03F5, 0x03F5, -96, 1},
    {0x03F8, 0x03F8, -1, 1},     {0x03FB, 0x03FB, -1, 1},     {0x0430, 0x044F, -32, 1},    {0x0450, 0x045F, -80, 1},
    {0x0461, 0x0481, -1, 2},     {0x048B, 0x04BF, -1, 2},     {0x04C2, 0x04CE, -1, 2},     {0x04CF, 0x04CF, -15, 1},
    {0x04D1, 0x052F, -1, 2},     {0x0561, 0x0586, -48, 1},    {0x10D0, 0x10FA, 3008, 1},   {0x10FD, 0x10FF, 3008, 1},
    {0x13F8, 0x13FD, -8, 1},     {0x1C80, 0x1C80, -6254, 1},  {0x1C81, 0x1C81, -6253, 1},  {0x1C82, 0x1C82, -6244, 1},
    {0x1C83, 0x1C84, -6242, 1},  {0x1C85, 0x1C85, -6243, 1},  {0x1C86, 0x1C86, -6236, 1},  {0x1C87, 0x1C87, -6181, 1},
    {0x1C88, 0x1C88, 35266, 1},  {0x1D79, 0x1D79, 35332, 1},  {0x1D7D, 0x1D7D, 3814, 1},   {0x1D8E, 0x1D8E, 35384, 1},
    {0x1E01, 0x1E95, -1, 2},     {0x1E9B, 0x1E9B, -59, 1},    {0x1EA1, 0x1EFF, -1, 2},     {0x1F00, 0x1F07, 8, 1},
    {0x1F10, 0x1F15, 8, 1},      {0x1F20, 0x1F27, 8, 1},      {0x1F30, 0x1F37, 8, 1},      {0x1F40, 0x1F45, 8, 1},
    {0x1F51, 0x1F57, 8, 2},      {0x1F60, 0x1F67, 8, 1},      {0x1F70, 0x1F71, 74, 1},     {0x1F72, 0x1F75, 86, 1},
    {0x1F76, 0x1F77, 100, 1},    {0x1F78, 0x1F79, 128, 1},    {0x1F7A, 0x1F7B, 112, 1},    {0x1F7C, 0x1F7D, 126, 1},
    {0x1F80, 0x1F87, 8, 1},      {0x1F90, 0x1F97, 8, 1},      {0x1FA0, 0x1FA7, 8, 1},      {0x1FB0, 0x1FB1, 8, 1},
    {0x1FB3, 0x1FB3, 9, 1},      {0x1FBE, 0x1FBE, -7205, 1},  {0x1FC3, 0x1FC3, 9, 1},      {0x1FD0, 0x1FD1, 8, 1},
    {0x1FE0, 0x1FE1, 8, 1},      {0x1FE5, 0x1FE5, 7, 1},      {0x1FF3, 0x1FF3, 9, 1},      {0x214E, 0x214E, -28, 1},
    {0x2170, 0x217F, -16, 1},    {0x2184, 0x2184, -1, 1},     {0x24D0, 0x24E9, -26, 1},    {0x2C30, 0x2C5F, -48, 1},
    {0x2C61, 0x2C61, -1, 1},     {0x2C65, 0x2C65, -10795, 1}, {0x2C66, 0x2C66, -10792, 1}, {0x2C68, 0x2C6C, -1, 2},
    {0x2C73, 0x2C73, -1, 1},     {0x2C76, 0x2C76, -1, 1},     {0x2C81, 0x2CE3, -1, 2},     {0x2CEC, 0x2CEE, -1, 2},
    {0x2CF3, 0x2CF3, -1, 1},     {0x2D00, 0x2D25, -7264, 1},  {0x2D27, 0x2D27, -7264, 1},  {0x2D2D, 0x2D2D, -7264, 1},
    {0xA641, 0xA66D, -1, 2},     {0xA681, 0xA69B, -1, 2},     {0xA723, 0xA72F, -1, 2},     {0xA733, 0xA76F, -1, 2},
    {0xA77A, 0xA77C, -1, 2},     {0xA77F, 0xA787, -1, 2},     {0xA78C, 0xA78C, -1, 1},     {0xA791, 0xA793, -1, 2},
    {0xA794, 0xA794, 48, 1},     {0xA797, 0xA7A9, -1, 2},     {0xA7B5, 0xA7C3, -1, 2},     {0xA7C8, 0xA7CA, -1, 2},
    {0xA7D1, 0xA7D1, -1, 1},     {0xA7D7, 0xA7D9, -1, 2},     {0xA7F6, 0xA7F6, -1, 1},     {0xAB53, 0xAB53, -928, 1},
    {0xAB70, 0xABBF, -38864, 1}, {0xFF41, 0xFF5A, -32, 1},
};

// Finds the first run that begins after `c`; the one before it is then the only run that can hold
// `c`. For 0x00E9 the search stops at 0x00F8, the run before is 0x00E0 to 0x00F6, and -32 gives
// 0x00C9.
char32_t FoldChar(char32_t c) {
  const auto run = std::upper_bound(std::begin(kFoldRuns), std::end(kFoldRuns), c,
                                    [](char32_t value, const FoldRun& r) { return value < r.first; });
  // `c` lies below the first run, as digits and capital ASCII letters do; there is no run before
  // it to look at.
  if (run == std::begin(kFoldRuns)) return c;
  const FoldRun& r = *(run - 1);
  // Past the end of the run (0x00F7 after 0x00F6) or between two steps of it. The subtraction
  // cannot wrap, as the search ensures c >= r.first.
  if (c > r.last || (c - r.first) % r.stride != 0) return c;
  // Added as signed numbers because most deltas are negative.
  return static_cast<char32_t>(static_cast<int32_t>(c) + r.delta);
}

// True for bytes whose top two bits are 10, the form of every UTF-8 byte after the first.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The character of the two- or three-byte sequence at `at` (one of the
// Basic Multilingual Plane, not a surrogate), with its length; 0 when
// there is none there.
size_t DecodeBmp(const std::string& text, size_t at, char32_t& c) {
  // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and fail the
  // comparisons below.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  // `at` must lie inside the text, or this wraps to a huge length. The checks of `left` come first
  // below, so a sequence cut off at the end is not read past.
  const size_t left = text.size() - at;
  // Lead bytes 0xC0 and 0xC1 are left out because they could only spell characters below 0x80 in a
  // longer form. 0xC3 0xA9 gives 3 << 6 | 0x29, which is 0xE9.
  if (left >= 2 && byte(0) >= 0xC2 && byte(0) <= 0xDF && IsContinuation(byte(1))) {
    c = static_cast<char32_t>((byte(0) & 0x1F) << 6 | (byte(1) & 0x3F));
    return 2;
  }
  if (left >= 3 && (byte(0) & 0xF0) == 0xE0 && IsContinuation(byte(1)) && IsContinuation(byte(2))) {
    c = static_cast<char32_t>((byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F));
    // Refuses three-byte forms of characters that fit in two bytes, and surrogates. `c` has been
    // overwritten by then, so a caller must not use it when the result is 0.
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) return 3;
  }
  return 0;
}

// Writes at most three bytes, so `c` must not exceed 0xFFFF. 0xC9 becomes 0xC3 0x89.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string FoldedFatName(const std::string& name) {
  std::string out;
  // Only an estimate, since folding can change the length: 0x0131 (two bytes) becomes "I", and
  // 0x023F (two bytes) becomes 0x2C7E (three).
  out.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    // For ASCII the byte is already the character; for anything else DecodeBmp puts the decoded
    // one in its place.
    char32_t c = static_cast<unsigned char>(name[at]);
    size_t length = c < 0x80 ? 1 : DecodeBmp(name, at, c);
    // Moves on by a single byte, so decoding starts afresh right behind a bad one. A four-byte
    // character passes through in four such rounds, unchanged.
    if (length == 0) {
      // Bytes that are no such character (another plane, or not UTF-8)
      // stay as they are.
      out += name[at++];
      continue;
    }
    AppendUtf8(out, FoldChar(c));
    // The length read, not the length written, which may differ.
    at += length;
  }
  return out;
}

bool IsFatLongName(const std::string& name) {
  // The test for empty has to come first, as back() is undefined on an empty string.
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // The cast keeps the bytes of "é" from counting as negative and so as control characters. The
    // first test also catches a zero byte, which strchr would otherwise find as the end of its
    // list.
    return static_cast<unsigned char>(c) < 0x20 || std::strchr("\"*/:<>?\\|", c) != nullptr;
  });
}

// Stops at the first name whose folded form was seen before and returns both in their own
// spelling, the earlier one first: "b", "Read.txt", "read.txt" gives "Read.txt" and "read.txt".
// Two identical names count as well.
std::optional<std::pair<std::string, std::string>> SameFatName(const std::vector<std::string>& names) {
  // The pointers refer to elements of `names`, which does not change during the search.
  std::map<std::string, const std::string*> seen;
  for (const std::string& name : names) {
    // emplace leaves an existing entry alone, so on a clash `it` still points to the earlier name.
    const auto [it, added] = seen.emplace(FoldedFatName(name), &name);
    if (!added) return std::pair(*it->second, name);
  }
  return std::nullopt;
}

}  // namespace pc
