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

bool is_other_sof(UINT8 marker) {
  return (marker >= 0xC1 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xC7) ||
         (marker >= 0xC9 && marker <= 0xCB) || (marker >= 0xCD && marker <= 0xCF);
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

// The Huffman tables of a DHT segment's payload hold together.
bool check_dht(const UINT8* p, int length) {
  for (int at = 0; at < length;) {
    if (at + 17 > length || (p[at] & 0xEE) != 0) return false;
    int symbols = 0;
    for (int i = 1; i <= 16; ++i) symbols += p[at + i];
    at += 17 + symbols;
    if (at > length) return false;
  }
  return true;
}

}  // namespace

extern "C" {

int ParsingJPEG(unsigned char* JPEG_Buffer, int Length, unsigned char* QT_Buffer) {
  if (JPEG_Buffer == nullptr || Length < 4) return kMalformed;
  UINT8* p = JPEG_Buffer;
  int first = p[0] == 0xFF && p[1] == 0xD8 ? 2 : 0;  // the first segment after any SOI
  int tables = 0;
  for (int at = first;;) {
    if (at + 4 > Length || p[at] != 0xFF) return kMalformed;
    UINT8 marker = p[at + 1];
    int length = p[at + 2] << 8 | p[at + 3];
    if (length < 2 || at + 2 + length > Length) return kMalformed;
    const UINT8* body = p + at + 4;
    int payload = length - 2;
    if (is_other_sof(marker)) return kNotBaseline;
    if (marker == 0xC4 && !check_dht(body, payload)) return kMalformed;
    if (marker == 0xDB) {
      int n = read_dqt(body, payload, QT_Buffer);
      if (n < 0) return n;
      tables += n;
    }
    if (marker == 0xDA) {
      int end = at + 2 + length;
      if (end + 1 < Length && p[end] == 0xFF && p[end + 1] == 0x00) {
        memmove(p + first + 2, p + first, (size_t)(end - first));
        first += 2;
      }
      JPEG_Buffer[first - 2] = 0xFF;  // in front of the frame: the buffer keeps room there
      JPEG_Buffer[first - 1] = 0xD8;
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
