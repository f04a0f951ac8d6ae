// UTF-16LE and 8-bit string and path functions. They touch only their
// arguments (and the debug buffer), so the media library calls them without
// the library lock. Case folding touches only 'a'..'z' / 'A'..'Z'.

#include <cstdio>

#include "fat_internal.h"

namespace {

// Bytes examined before a string counts as unterminated: 513 units, so a terminator is found
// behind at most 512 characters.
constexpr int kMaxScanBytes = 1026;
constexpr int kNoTerminatorLength = 520;

// Shared by all calls of fsDebugUniStr; its limit of 60 characters plus the terminator fits.
char g_debug_text[64];

// Units are put together from single bytes, so a string may start at an odd address.
UINT16 unit_at(const UINT8* s, int i) { return (UINT16)(s[2 * i] | (s[2 * i + 1] << 8)); }
void set_unit(UINT8* s, int i, UINT16 u) {
  s[2 * i] = (UINT8)u;
  s[2 * i + 1] = (UINT8)(u >> 8);
}
int unit_count(const UINT8* s) {
  int n = 0;
  while (unit_at(s, n) != 0) ++n;
  return n;
}
UINT8 upper(UINT8 c) { return (c >= 'a' && c <= 'z') ? (UINT8)(c - 'a' + 'A') : c; }
UINT8 lower(UINT8 c) { return (c >= 'A' && c <= 'Z') ? (UINT8)(c - 'A' + 'a') : c; }
// Only units with a zero high byte are folded, so a double-byte unit whose low byte happens to be
// a letter keeps its value.
UINT16 upper_unit(UINT16 u) { return (u >> 8) == 0 ? upper((UINT8)u) : u; }

// Matches one part of a name against one part of a pattern (both in units).
bool match_part(const UINT16* name, int nlen, const UINT16* pat, int plen) {
  int n = 0, p = 0;
  while (true) {
    // The star is tested before the end of the name, so a trailing star also accepts an empty
    // rest: "AB" matches "AB*".
    if (p < plen && pat[p] == '*') {
      ++p;
      if (p == plen) return true;
      while (n < nlen && name[n] != pat[p]) ++n;
      if (n == nlen) return false;
      // Both sides step past the unit found, the first one equal to the pattern's unit after the
      // star.
      ++n;
      ++p;
      continue;
    }
    // Name and pattern must run out together: "AB" against "ABC" fails here.
    if (n == nlen) return p == plen;
    if (p == plen || name[n] != pat[p]) return false;
    ++n;
    ++p;
  }
}

// Splits upper-cased units at the last dot: base length and extension start
// (-1 without extension).
void split_last_dot(const UINT16* s, int len, int* base_len, int* ext) {
  *base_len = len;
  *ext = -1;
  // "A.B.TXT" gives a base length of 3 and an extension start of 4. A trailing dot gives an empty
  // extension, which still differs from none (-1).
  for (int i = len - 1; i >= 0; --i) {
    if (s[i] == '.') {
      *base_len = i;
      *ext = i + 1;
      return;
    }
  }
}

}  // namespace

extern "C" {

// The result is in bytes, not characters: "AB" gives 4. Without a terminator in range it is
// kNoTerminatorLength.
INT fsUnicodeStrLen(VOID* pvUniStr) {
  const auto* s = static_cast<const UINT8*>(pvUniStr);
  for (int i = 0; i + 1 < kMaxScanBytes; i += 2)
    if (s[i] == 0 && s[i + 1] == 0) return i;
  return kNoTerminatorLength;
}

INT fsUnicodeCopyStr(VOID* pvDst, VOID* pvSrc) {
  auto* d = static_cast<UINT8*>(pvDst);
  const auto* s = static_cast<const UINT8*>(pvSrc);
  int n = unit_count(s);
  // The length is taken first and memmove carries the terminator along, so source and destination
  // may overlap.
  memmove(d, s, (size_t)(n + 1) * 2);
  return n * 2;
}

INT fsUnicodeStrCat(VOID* pvDst, VOID* pvSrc) {
  auto* d = static_cast<UINT8*>(pvDst);
  // The copy starts on the old terminator; the result is the byte length of the joined string.
  int n = unit_count(d) * 2;
  return n + fsUnicodeCopyStr(d + n, pvSrc);
}

INT fsUnicodeToAscii(VOID* pvUniStr, VOID* pvAscii, BOOL bIsNullTerm) {
  const auto* s = static_cast<const UINT8*>(pvUniStr);
  auto* d = static_cast<UINT8*>(pvAscii);
  int n = 0;
  for (int i = 0; unit_at(s, i) != 0; ++i) {
    d[n++] = s[2 * i];
    // A non-zero high byte follows the low one, so unit 0x4E2D becomes 2D 4E and the output may
    // need two bytes per unit.
    if (s[2 * i + 1] != 0) d[n++] = s[2 * i + 1];
  }
  if (bIsNullTerm) d[n] = 0;
  return n;
}

INT fsAsciiToUnicode(VOID* pvAscii, VOID* pvUniStr, BOOL bIsNullTerm) {
  const auto* s = static_cast<const UINT8*>(pvAscii);
  auto* d = static_cast<UINT8*>(pvUniStr);
  int n = 0;
  for (int i = 0; s[i] != 0; ++i) {
    UINT16 unit = s[i];
#if ZEBFAT_DOUBLE_BYTE_WIDENING
    // A lead byte right before the terminator is widened alone, so the loop still sees the end of
    // the string.
    if (s[i] >= 0x80 && s[i + 1] != 0) {
      unit = (UINT16)(s[i] | (s[i + 1] << 8));
      ++i;
    }
#endif
    set_unit(d, n++, unit);
  }
  // Unlike fsUnicodeToAscii, the result counts the terminator: "AB" gives 6 with it and 4 without.
  if (bIsNullTerm) set_unit(d, n++, 0);
  return n * 2;
}

void fsAsciiToUpperCase(VOID* pvStr) {
  for (auto* s = static_cast<UINT8*>(pvStr); *s != 0; ++s) *s = upper(*s);
}

void fsUnicodeToUpperCase(VOID* pvUniStr) {
  auto* s = static_cast<UINT8*>(pvUniStr);
  for (int i = 0; unit_at(s, i) != 0; ++i)
    if (s[2 * i + 1] == 0) s[2 * i] = upper(s[2 * i]);
}

void fsUnicodeToLowerCase(VOID* pvUniStr) {
  auto* s = static_cast<UINT8*>(pvUniStr);
  for (int i = 0; unit_at(s, i) != 0; ++i)
    if (s[2 * i + 1] == 0) s[2 * i] = lower(s[2 * i]);
}

CHAR fsToUpperCase(CHAR chr) { return (CHAR)upper((UINT8)chr); }

INT fsAsciiNonCaseCompare(VOID* pvStr1, VOID* pvStr2) {
  const auto* a = static_cast<const UINT8*>(pvStr1);
  const auto* b = static_cast<const UINT8*>(pvStr2);
  for (;; ++a, ++b) {
    // Any difference gives -1, so the result tells equality but no order; fsUnicodeNonCaseCompare
    // does order its strings.
    if (upper(*a) != upper(*b)) return -1;
    if (*a == 0) return 0;
  }
}

INT fsUnicodeNonCaseCompare(VOID* pvUniStr1, VOID* pvUniStr2) {
  const auto* a = static_cast<const UINT8*>(pvUniStr1);
  const auto* b = static_cast<const UINT8*>(pvUniStr2);
  for (int i = 0;; ++i) {
    UINT16 ua = upper_unit(unit_at(a, i)), ub = upper_unit(unit_at(b, i));
    if (ua != ub) return ua < ub ? -1 : 1;
    if (ua == 0) return 0;
  }
}

void fsGetAsciiFileName(VOID* pvPath, VOID* pvAscii) {
  auto* path = static_cast<CHAR*>(pvPath);
  CHAR* slash = fsFindLastSlash(path);
  // A path without a backslash is itself the name; otherwise the two bytes of the backslash are
  // skipped.
  const auto* name = reinterpret_cast<const UINT8*>(slash != nullptr ? slash + 2 : path);
  auto* out = static_cast<UINT8*>(pvAscii);
  int n = 0;
  for (int i = 0; unit_at(name, i) != 0 && n < kMaxAsciiName; ++i) {
    out[n++] = name[2 * i];
    if (name[2 * i + 1] != 0 && n < kMaxAsciiName) out[n++] = name[2 * i + 1];
  }
  // The terminator comes on top of the limit, so the buffer needs up to kMaxAsciiName + 1 bytes.
  out[n] = 0;
}

CHAR* fsFindLastSlash(CHAR* suPath) {
  auto* s = reinterpret_cast<UINT8*>(suPath);
  CHAR* last = nullptr;
  for (int i = 0; unit_at(s, i) != 0; ++i)
    if (unit_at(s, i) == '\\') last = suPath + 2 * i;
  return last;
}

INT fsTruncatePath(CHAR* suPath, CHAR* suToken) {
  CHAR* slash = fsFindLastSlash(suPath);
  if (slash == nullptr) return FAT_ERR_PATH_NOT_FOUND;
  // The last part must be saved before the cut below overwrites the backslash in front of it.
  fsUnicodeCopyStr(suToken, slash + 2);
  slash[0] = slash[1] = 0;
  // Four bytes left means only a drive such as "C:", so the root keeps its backslash: "C:\A"
  // splits into "C:\" and "A".
  if (fsUnicodeStrLen(suPath) == 4) {
    slash[0] = '\\';
    slash[2] = slash[3] = 0;
  }
  return 0;
}

INT fsUnicodeWildCardCompare(CHAR* suName, CHAR* suPattern) {
  UINT16 name[260], pat[260];
  const auto* n8 = reinterpret_cast<const UINT8*>(suName);
  const auto* p8 = reinterpret_cast<const UINT8*>(suPattern);
  int nlen = 0, plen = 0;
  while (nlen < 259 && unit_at(n8, nlen) != 0) {
    name[nlen] = upper_unit(unit_at(n8, nlen));
    ++nlen;
  }
  while (plen < 259 && unit_at(p8, plen) != 0) {
    pat[plen] = upper_unit(unit_at(p8, plen));
    ++plen;
  }
  int nbase, next, pbase, pext;
  split_last_dot(name, nlen, &nbase, &next);
  split_last_dot(pat, plen, &pbase, &pext);
  // A name with an extension matches only a pattern with one, and the reverse: "*" does not accept
  // "A.TXT", nor "*.*" the name "README".
  if ((next < 0) != (pext < 0)) return -1;
  if (next >= 0 && !match_part(name + next, nlen - next, pat + pext, plen - pext)) return -1;
  return match_part(name, nbase, pat, pbase) ? 0 : -1;
}

CHAR* fsDebugUniStr(CHAR* suStr) {
  const auto* s = reinterpret_cast<const UINT8*>(suStr);
  int n = 0;
  // Only low bytes are kept, and the next call overwrites the text returned.
  for (int i = 0; n < 60 && unit_at(s, i) != 0; ++i) g_debug_text[n++] = (char)s[2 * i];
  g_debug_text[n] = 0;
  return g_debug_text;
}

void fsDumpBufferHex(UINT8* pucBuff, INT nSize) {
  (void)pucBuff;
  (void)nSize;
}

}  // extern "C"
