/*
 * Converts UTF-8 text to UTF-16 stored as byte pairs, low byte first and ended by a zero unit, and
 * back. The way in is strict: one malformed sequence fails the whole text. The way back is lenient
 * and puts '?' for a surrogate without its partner.
 */
#include "ansi_text.h"

#include <cstdint>

namespace quillmark {

namespace {

// The code point at 'i' (advanced past it); false for malformed UTF-8.
bool NextCodePoint(const std::string& text, size_t& i, uint32_t& cp) {
  auto byte = [&](size_t k) { return (uint8_t)text[k]; };
  uint8_t lead = byte(i);
  int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
  if (extra < 0 || text.size() - i <= (size_t)extra) return false;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 continuation bytes.
  cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms (C0 80 would give 0, below 0x80), surrogates and values past U+10FFFF.
  if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += (size_t)extra + 1;
  return true;
}

void PutUnit(std::vector<CHAR>& wide, uint32_t unit) {
  wide.push_back((CHAR)(unit & 0xFF));
  wide.push_back((CHAR)(unit >> 8));
}

void PutUtf8(std::string& text, uint32_t cp) {
  if (cp < 0x80) {
    text += (char)cp;
  } else if (cp < 0x800) {
    text += (char)(0xC0 | (cp >> 6));
    text += (char)(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    text += (char)(0xE0 | (cp >> 12));
    text += (char)(0x80 | ((cp >> 6) & 0x3F));
    text += (char)(0x80 | (cp & 0x3F));
  } else {
    text += (char)(0xF0 | (cp >> 18));
    text += (char)(0x80 | ((cp >> 12) & 0x3F));
    text += (char)(0x80 | ((cp >> 6) & 0x3F));
    text += (char)(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool AnsiToWide(const std::string& text, size_t max_units, std::vector<CHAR>& wide) {
  wide.clear();
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    if (!NextCodePoint(text, i, cp)) return false;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      cp -= 0x10000;
      PutUnit(wide, 0xD800 | (cp >> 10));
      PutUnit(wide, 0xDC00 | (cp & 0x3FF));
    } else {
      PutUnit(wide, cp);
    }
  }
  // The limit counts a surrogate pair as two units and leaves out the terminator; on failure
  // `wide` stays unterminated.
  if (wide.size() / 2 > max_units) return false;
  PutUnit(wide, 0);
  return true;
}

std::string WideToAnsi(const CHAR* wide) {
  auto unit = [&](size_t k) { return (uint32_t)(uint8_t)wide[2 * k] | ((uint32_t)(uint8_t)wide[2 * k + 1] << 8); };
  std::string text;
  for (size_t k = 0; unit(k) != 0; ++k) {
    uint32_t u = unit(k);
    // Unit k is nonzero here, so looking one ahead reaches the terminator at most.
    if (u >= 0xD800 && u <= 0xDBFF && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      PutUtf8(text, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      text += '?';
    } else {
      PutUtf8(text, u);
    }
  }
  return text;
}

}  // namespace quillmark
