// Helpers of the AVI front end for applications: a check of a Motion-JPEG
// frame's markers that prepares it for the codec, and the transparency bit
// of an RGB555 picture.

#include <string.h>

#include "AviFront.h"

namespace {

constexpr int kNotBaseline = -1;
constexpr int kMalformed = -2;

// The standard zigzag order: Zigzag[i] is the natural index of the i-th
// coefficient in the order a quantisation table is stored.
constexpr UINT8 Zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The standard Huffman tables (JPEG annex K.3) as a DHT segment holds them,
// in the order DC 0, DC 1, AC 0, AC 1: class and id, the counts of codes of
// 1 to 16 bits, the symbols. Motion-JPEG frames that use these leave them
// out.
constexpr UINT8 kStandardTables[] = {
    // DC 0 (luminance)
    0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,  //
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // DC 1 (chrominance)
    0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,  //
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // AC 0 (luminance)
    0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125,  //
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3,
    0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3,
    0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA,
    // AC 1 (chrominance)
    0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 119,  //
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1,
    0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A,
    0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA,
    0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA,
    0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA,
};
// An SOI, a DHT header and all four tables: the most written in front.
static_assert(2 + 4 + sizeof kStandardTables == PARSING_JPEG_FRONT_BYTES, "the room a frame needs in front");

// Frame types other than baseline (SOF0): extended, progressive, lossless,
// hierarchical, arithmetic-coded, and the reserved JPG marker.
bool is_other_sof(UINT8 marker) {
  return (marker >= 0xC1 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xCB) ||
         (marker >= 0xCD && marker <= 0xCF);
}

// The quantisation tables of a DQT segment's payload: their count, or
// kMalformed; table 0 of 8-bit precision goes to qt in natural order.
int read_dqt(const UINT8* p, int length, UINT8* qt) {
  int count = 0;
  for (int at = 0; at < length; ++count) {
    int precision = p[at] >> 4, id = p[at] & 0x0F;
    int size = precision == 0 ? 64 : 128;
    if (precision > 1 || at + 1 + size > length) return kMalformed;
    if (id == 0 && precision == 0 && qt != nullptr)
      for (int i = 0; i < 64; ++i) qt[Zigzag[i]] = p[at + 1 + i];
    at += 1 + size;
  }
  return count;
}

// One bit for each of a baseline frame's four Huffman tables, by the class
// and id byte that names it (0x00, 0x01, 0x10, 0x11).
unsigned table_bit(UINT8 class_id) { return 1u << ((class_id >> 4) * 2 + (class_id & 1)); }

// Bytes of one table in a DHT segment: class and id, counts, symbols.
int table_size(const UINT8* table) {
  int size = 17;
  for (int i = 1; i <= 16; ++i) size += table[i];
  return size;
}

// Notes the tables of a DHT segment's payload in 'present'; false when they
// do not hold together or are not among a baseline frame's four.
bool read_dht(const UINT8* p, int length, unsigned* present) {
  for (int at = 0; at < length;) {
    if (at + 17 > length || (p[at] & 0xEE) != 0) return false;
    *present |= table_bit(p[at]);
    at += table_size(p + at);
    if (at > length) return false;
  }
  return true;
}

// Notes the tables a scan header's components select in 'used'; false when
// it is malformed or selects a table a baseline frame cannot have.
bool read_sos(const UINT8* p, int length, unsigned* used) {
  int components = length > 0 ? p[0] : 0;
  if (components < 1 || components > 4 || length < 1 + 2 * components + 3) return false;
  for (int i = 0; i < components; ++i) {
    UINT8 selectors = p[2 + 2 * i];
    if ((selectors & 0xEE) != 0) return false;
    *used |= table_bit(selectors >> 4) | table_bit((UINT8)(0x10 | (selectors & 0x0F)));
  }
  return true;
}

// Writes an SOI marker right in front of 'segment' and, between the two, a
// DHT segment with the standard tables of the 'missing' ones.
void write_header(UINT8* segment, unsigned missing) {
  const UINT8* const end = kStandardTables + sizeof kStandardTables;
  int size = 0;
  for (const UINT8* t = kStandardTables; t < end; t += table_size(t))
    if (missing & table_bit(t[0])) size += table_size(t);
  UINT8* at = segment;
  if (size > 0) {
    at -= 4 + size;
    UINT8* out = at;
    *out++ = 0xFF;
    *out++ = 0xC4;
    *out++ = (UINT8)((2 + size) >> 8);
    *out++ = (UINT8)(2 + size);
    for (const UINT8* t = kStandardTables; t < end; t += table_size(t)) {
      if (!(missing & table_bit(t[0]))) continue;
      memcpy(out, t, (size_t)table_size(t));
      out += table_size(t);
    }
  }
  at[-2] = 0xFF;
  at[-1] = 0xD8;
}

}  // namespace

extern "C" {

int ParsingJPEG(unsigned char* JPEG_Buffer, int Length, unsigned char* QT_Buffer) {
  if (JPEG_Buffer == nullptr || Length < 4) return kMalformed;
  UINT8* p = JPEG_Buffer;
  int first = p[0] == 0xFF && p[1] == 0xD8 ? 2 : 0;  // the first segment after any SOI
  int tables = 0;
  unsigned present = 0;
  for (int at = first;;) {
    if (at + 4 > Length || p[at] != 0xFF) return kMalformed;
    UINT8 marker = p[at + 1];
    int length = p[at + 2] << 8 | p[at + 3];
    if (length < 2 || at + 2 + length > Length) return kMalformed;
    const UINT8* body = p + at + 4;
    int payload = length - 2;
    if (is_other_sof(marker)) return kNotBaseline;
    if (marker == 0xC4 && !read_dht(body, payload, &present)) return kMalformed;
    if (marker == 0xDB) {
      int n = read_dqt(body, payload, QT_Buffer);
      if (n < 0) return n;
      tables += n;
    }
    if (marker == 0xDA) {
      unsigned used = 0;
      if (!read_sos(body, payload, &used)) return kMalformed;
      int end = at + 2 + length;
      if (end + 1 < Length && p[end] == 0xFF && p[end + 1] == 0x00) {
        memmove(p + first + 2, p + first, (size_t)(end - first));
        first += 2;
      }
      // In front of the frame: the buffer keeps room there.
      write_header(p + first, used & ~present);
      return tables;
    }
    at += 2 + length;
  }
}

VOID TransparentConvert(UINT16* p_xBuffer, UINT16 uWidth, UINT16 uHeight, UINT16 uStartX, UINT16 uStartY,
                        UINT16 uTargetWidth, UINT16 uTargetHeight, BOOL bSetClear) {
  UINT16* pixels = static_cast<UINT16*>(SYS_UNCACHED(p_xBuffer));
  UINT32 bottom = (UINT32)uStartY + uTargetHeight, right = (UINT32)uStartX + uTargetWidth;
  if (bottom > uHeight) bottom = uHeight;  // the rectangle within the picture
  if (right > uWidth) right = uWidth;
  for (UINT32 y = uStartY; y < bottom; ++y) {
    UINT16* row = pixels + y * uWidth;
    for (UINT32 x = uStartX; x < right; ++x)
      row[x] = bSetClear ? (UINT16)(row[x] | 0x8000) : (UINT16)(row[x] & 0x7FFF);
  }
}

}  // extern "C"
