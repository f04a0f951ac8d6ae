// Directory entries and names: the 32-byte short and long-name entries, time
// stamps, short (8.3) names with ~N tails, long-name entries, path search,
// free-slot search and the empty-directory test.

#include <cstdio>
#include <cstdlib>

#include "fat_internal.h"
#include "syslib.h"

namespace {

#if ZEBFAT_PC_SHORT_NAMES
constexpr INT kMaxTail = 9999999;  // the PC rule still makes "~1234567" names
#else
constexpr INT kMaxTail = 999999;  // ~N tails keep at least one base character
#endif

// Bytes FAT forbids in a short entry. A space inside a short name is legal
// on paper but rejected by FAT checkers, so it is replaced as well.
bool is_forbidden_short_byte(UINT8 c) { return c < 0x20 || c == 0x7F || strchr("\"*+,/:;<=>?[\\]| ", c) != nullptr; }

int decimal_digits(INT n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// Where the base of a short name starts in an 8-bit name. A name with only
// dots before its last dot (".hidden", "..x") would leave the base blank,
// which no FAT checker accepts: its leading dots are dropped and the rest is
// the base, with no extension. Any other name starts at 0.
int base_start(const CHAR* szAsciiName) {
  const char* dot = strrchr(szAsciiName, '.');
  if (dot == nullptr || dot[1] == 0) return 0;
  for (const char* p = szAsciiName; p < dot; ++p)
    if (*p != '.') return 0;
  return (int)(dot - szAsciiName) + 1;
}

// The 8.3 form of an 8-bit name, with the tail ~N when 'tail' is set.
void make_short_name(CHAR* szAsciiName, INT nTildeNum, bool tail, CHAR* szShortName) {
  int start = base_start(szAsciiName);
  const auto* name = reinterpret_cast<const UINT8*>(szAsciiName) + start;
  auto* out = reinterpret_cast<UINT8*>(szShortName);
  int len = (int)strlen(szAsciiName) - start;
  int dot = -1;
  for (int i = len - 1; i >= 0 && dot < 0; --i)
    if (name[i] == '.') dot = i;
  int base_len = dot >= 0 ? dot : len;
  int keep = tail ? 7 - decimal_digits(nTildeNum) : 8;
  // The tail shortens the base, never the extension: ~N always fits in 8.
  if (keep < 0) keep = 0;
  int n = 0;
  for (int i = 0; i < base_len && i < keep; ++i) {
    UINT8 c = name[i];
    out[n++] = (c == '.' || is_forbidden_short_byte(c)) ? '_' : c;
  }
  if (tail) n += snprintf(reinterpret_cast<char*>(out + n), 9, "~%d", (int)nTildeNum);
  if (dot >= 0) {
    out[n++] = '.';
    for (int i = dot + 1; i < len && i <= dot + 3; ++i) out[n++] = is_forbidden_short_byte(name[i]) ? '_' : name[i];
  }
  out[n] = 0;
}

// Whether the PC rule gives a name a ~N tail: a base longer than 8, or one
// that lost its leading dots (a short name that reads as the long one
// would claim a name the directory may hold besides).
[[maybe_unused]] bool pc_rule_tail(const CHAR* szAsciiName) {
  if (base_start(szAsciiName) != 0) return true;
  const char* dot = strrchr(szAsciiName, '.');
  return (dot != nullptr ? (int)(dot - szAsciiName) : (int)strlen(szAsciiName)) > 8;
}

void current_stamp(UINT16* date, UINT16* time) {
#if ZEBFAT_FIXED_TIME_STAMPS
  *date = ZEBFAT_FIXED_DATE;
  *time = 0;
#else
  DateTime_T now{};
  sysGetCurrentTime(&now);
  if (now.year < 1980) now.year = 1980;
  *date = (UINT16)(((now.year - 1980) << 9) | (now.mon << 5) | now.day);
  *time = (UINT16)((now.hour << 11) | (now.min << 5) | (now.sec / 2));
#endif
}


// Entry bytes are read below as little-endian words (load_aligned), so that
// the lowest differing byte of two words is the first differing byte of the
// names.
constexpr UINT64 kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;

// Eight bytes from 'p', which is 4-byte aligned: a directory entry in a
// sector buffer or an aligned copy. The ARM9 then reads two words.
UINT64 load64(const UINT8* p) { return load_aligned<UINT64, 4>(p); }

// Index of the lowest byte that is not zero in 'w' (which is not 0): one
// count on a 64-bit machine (a branch on which half holds it costs more
// than the count there), two 32-bit halves on the ARM9, which counts 32-bit
// words only.
int first_set_byte(UINT64 w) {
  if (sizeof(void*) == 8) return __builtin_ctzll(w) / 8;
  UINT32 low = (UINT32)w;
  return low != 0 ? __builtin_ctz(low) / 8 : 4 + __builtin_ctz((UINT32)(w >> 32)) / 8;
}

// Whether an entry's name bytes read the same through fs_fat_get_sdir_name
// as they stand, upper-cased: printable, no dot, no 0x05 lead, and an
// extension that is all spaces or starts with a character.
bool plain_short_bytes(const UINT8* name) {
  if (name[0] == 0x05) return false;
  // The base eight bytes a word at a time: any byte below 0x20, any '.'.
  UINT64 base = load64(name);
  UINT64 dots = base ^ (kOnes * '.');
  if ((((base - kOnes * 0x20) & ~base) | ((dots - kOnes) & ~dots)) & kHighs) return false;
  for (int i = 8; i < 11; ++i)
    if (name[i] < 0x20 || name[i] == '.') return false;
  return name[8] != ' ' || (name[9] == ' ' && name[10] == ' ');
}

// 'a'..'z' turned to 'A'..'Z' in each byte of 'w', a word at a time; other
// bytes stay. No byte carries into the next: each sum stays below 0x100.
UINT64 upper_bytes(UINT64 w) {
  UINT64 low7 = w & ~kHighs;
  UINT64 from_a = low7 + kOnes * (0x80 - 'a'), past_z = low7 + kOnes * (0x80 - 'z' - 1);
  UINT64 lower = from_a & ~past_z & ~w & kHighs;
  return w ^ (lower >> 2);  // 0x80 >> 2 is the case bit 0x20
}

// A short entry's 11 name bytes upper-cased as two words: base and
// extension. Two of these are equal when the bytes are equal without regard
// to case: the walk of a large directory compares every entry so.
struct UpperShort {
  UINT64 base;
  UINT64 ext;
  bool operator==(const UpperShort&) const = default;
};

UpperShort upper_short(const UINT8* name) {
  return {upper_bytes(load64(name)), upper_bytes((UINT64)name[8] | (UINT64)name[9] << 8 | (UINT64)name[10] << 16)};
}

UINT8 upper_byte(UINT8 c) { return c >= 'a' && c <= 'z' ? (UINT8)(c - 'a' + 'A') : c; }

// The candidate of a short-name scan as scan_plain_entry compares entries
// with it: its entry bytes upper-cased, and how many of its first bytes
// stand for themselves in the candidate's base (none of them a space or
// '~'; none at all for a 0x05 lead, which stands for 0xE5).
struct PlainCandidate {
  UpperShort up;
  int prefix;
};

PlainCandidate plain_candidate(const ShortNameScan& scan) {
  alignas(8) UINT8 raw[11];
  memcpy(raw, scan.raw, sizeof raw);
  PlainCandidate c{upper_short(raw), 0};
  if (scan.raw[0] == 0x05) return c;
  while (c.prefix < 8 && scan.raw[c.prefix] != ' ' && scan.raw[c.prefix] != '~') ++c.prefix;
  return c;
}

// fs_short_scan_entry on the entry bytes as they stand, for a plain entry
// (plain_short_bytes, upper-cased in 'up') and a candidate that 'raw' holds
// exactly: the same steps on the name fs_fat_get_sdir_name would make,
// without making it. Another extension, or a base that parts from the
// candidate's before any '~', neither holds the candidate nor limits its
// tail.
void scan_plain_entry(ShortNameScan* scan, const UINT8* name, const UpperShort& up, const PlainCandidate& want) {
  if (up.ext != want.up.ext) return;
  // Where the entry's base parts from the candidate's before any '~': i.
  UINT64 differ = up.base ^ want.up.base;
  int i = differ != 0 ? first_set_byte(differ) : 8;
  if (i < want.prefix) {
    // Most entries of a large directory part from the candidate within its
    // prefix: the bytes before the first that differs are the candidate's
    // and none of them a space or '~', so the loop below would stop at that
    // byte. A '~' there starts a tail; anything else parts from the name
    // (a space too: it is the base's end or a mismatch).
    if (name[i] != '~') return;
  } else {
    int base = 8;
    while (base > 0 && name[base - 1] == ' ') --base;
    for (i = 0; i < base && name[i] != '~'; ++i)
      if (upper_byte(name[i]) != (UINT8)scan->candidate[i]) return;
    if (differ == 0) scan->taken = true;
    if (i == base) return;  // no tail
  }
  if (i == 7) return;  // no room for a tail
  // The number after '~' as atoi reads it. It stops at the extension's dot,
  // so at the end of the base: the trailing spaces stop it just as well.
  int k = i + 1;
  while (k < 8 && name[k] == ' ') ++k;
  bool negative = k < 8 && name[k] == '-';
  if (k < 8 && (name[k] == '-' || name[k] == '+')) ++k;
  INT n = 0;
  for (; k < 8 && (UINT8)(name[k] - '0') <= 9; ++k) n = n * 10 + (name[k] - '0');
  INT conflict = (negative ? -n : n) + 1;
  if (conflict > scan->tail) scan->tail = conflict;
}

// The entry bytes (upper case) that fs_fat_get_sdir_name turns into 'name'
// when they are plain (see plain_short_bytes); false when no plain entry
// reads as 'name'.
bool plain_form(const CHAR* name, UINT8* out) {
  const auto* s = reinterpret_cast<const UINT8*>(name);
  int len = (int)strlen(name);
  const UINT8* dot = static_cast<const UINT8*>(memchr(s, '.', (size_t)len));
  int base = dot != nullptr ? (int)(dot - s) : len;
  int ext = dot != nullptr ? len - base - 1 : 0;
  if (len == 0 || base > 8 || ext > 3 || (dot != nullptr && ext == 0)) return false;
  if (dot != nullptr && memchr(dot + 1, '.', (size_t)ext) != nullptr) return false;
  if ((base > 0 && s[base - 1] == ' ') || (ext > 0 && (s[base + 1] == ' ' || s[len - 1] == ' '))) return false;
  memset(out, ' ', 11);
  for (int i = 0; i < base; ++i) out[i] = s[i] >= 'a' && s[i] <= 'z' ? (UINT8)(s[i] - 'a' + 'A') : s[i];
  for (int i = 0; i < ext; ++i) {
    UINT8 c = s[base + 1 + i];
    out[8 + i] = c >= 'a' && c <= 'z' ? (UINT8)(c - 'a' + 'A') : c;
  }
  return true;
}

// Directory sectors that no whole cached block holds are read a run at a
// time (up to the end of their cluster) straight from the disk, dirty cached
// sectors laid over: a walk of a directory larger than the I/O cache then
// reads each sector once instead of pushing every block out on each pass.
// The run serves one walk (nothing writes while a walk reads).
constexpr UINT32 kRunSectors = 8;
alignas(32) UINT8 g_run_data[kRunSectors * kSectorSize];
PDISK_T* g_run_disk;
UINT32 g_run_first, g_run_count;

// As the I/O cache's blocks, seen through the uncached alias.
UINT8* run_data() { return static_cast<UINT8*>(SYS_UNCACHED(g_run_data)); }

void forget_directory_run() { g_run_disk = nullptr; g_run_count = 0; }

INT directory_sector(PDISK_T* disk, UINT32 sector, UINT32 end, UINT8** data) {
  *data = fs_io_cached_sector(disk, sector);
  if (*data != nullptr) return 0;
  if (disk != g_run_disk || sector < g_run_first || sector - g_run_first >= g_run_count) {
    forget_directory_run();
    UINT32 count = end - sector < kRunSectors ? end - sector : kRunSectors;
    INT ret = fs_io_read_direct(disk, sector, (INT)count, run_data());
    if (ret < 0) return ret;
    g_run_disk = disk;
    g_run_first = sector;
    g_run_count = count;
  }
  *data = run_data() + (sector - g_run_first) * kSectorSize;
  return 0;
}

// Byte offsets of a long-name entry's 13 characters.
constexpr UINT8 kUnitAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// What the last search of a path's last component found (see
// fs_found_group).
FoundGroup g_found;

// Gathers a long name from its entries and matches short entries against
// one path component.
struct ComponentSearch {
  FILE_T* file;
  CHAR* up_name;     // UTF-16 component, upper case
  CHAR* ascii_name;  // its 8-bit form
  DIR_ENT_T* out;
  bool is_last;
  CreateScan* scan;  // gathers for a create (last component only), or null
  UINT8 name[kNameBuffBytes] = {};
  UINT8* start = nullptr;
  bool overflow = false;
  bool long_differs = false;  // the long name gathered cannot be 'up_name'
  LongNameSequence sequence = {};
  // The short names sought as plain entry bytes (plain_form), upper-cased.
  UpperShort ascii_form = {}, own_form = {};
  bool ascii_plain = false, own_plain = false;
  PlainCandidate tail_candidate = {};  // a create's short-name scan
  UINT32 dir_first = 0;                // first cluster of the directory walked (0: a fixed root)
  INT sought_len = 0;                  // characters of 'up_name'
  UINT32 visited = 0;                  // entries visited
  // Where the group of entries naming the next short entry begins, as the
  // directory walk (fs_fat_get_next_dir_entry) takes it: after the last
  // deleted entry, entry of attribute 0x40 or more, or short entry.
  UINT32 group_start = 0;
  UINT32 recent[kFoundGroupSectors] = {};  // the sectors visited last, a ring
  UINT32 sectors_visited = 0;

  void begin() {
    reset();
    while (unit(reinterpret_cast<const UINT8*>(up_name), 2 * sought_len) != 0) ++sought_len;
    alignas(8) UINT8 form[11];
    ascii_plain = plain_form(ascii_name, form);
    if (ascii_plain) ascii_form = upper_short(form);
    own_plain = is_last && plain_form(file->szFnameAscii, form);
    if (own_plain) own_form = upper_short(form);
    if (scan != nullptr) {
      tail_candidate = plain_candidate(scan->names);
      scan->dir_cluster = dir_first;
    }
    if (is_last) g_found.ld = nullptr;
  }

  // A long name is gathered backwards from the end of 'name', which keeps
  // its terminator: dropping it only moves 'start' back.
  void reset() {
    start = name + kNameBuffBytes - 2;
    overflow = false;
    long_differs = false;
  }

  static UINT16 unit(const UINT8* p, int at) { return (UINT16)(p[at] | (p[at + 1] << 8)); }
  static UINT16 fold(UINT16 u) { return u >= 'a' && u <= 'z' ? (UINT16)(u - 'a' + 'A') : u; }

  // Whether one part of a long name rules the name out as 'up_name', before
  // anything is gathered or compared. The name gathered runs up to the
  // first part that ends early (or the last part): a part that begins
  // inside the sought name is in it, since an earlier end would leave the
  // name shorter. So such a part must hold the sought characters at its
  // place and, where it ends the name, end where the sought name ends. A
  // part beyond the sought name's end is not judged: an earlier part may
  // still cut it off.
  bool part_rules_out(const UINT8* raw, int order, bool last) const {
    int at = 13 * (order - 1);
    if (at >= sought_len) return false;
    const auto* up = reinterpret_cast<const UINT8*>(up_name);
    int c = 0;
    for (; c < 13; ++c) {
      UINT16 u = unit(raw, kUnitAt[c]);
      if (u == 0 || u == 0xFFFF) break;
      if (at + c >= sought_len || fold(u) != unit(up, 2 * (at + c))) return true;
    }
    return (c < 13 || last) && at + c != sought_len;
  }

  // Whether the short entry is named 'ascii_name' (or, for the last
  // component, the file's own 8-bit name), without regard to case.
  bool short_name_matches(DIR_ENT_T* de, bool plain, const UpperShort& up) {
    if (plain) return (ascii_plain && up == ascii_form) || (own_plain && up == own_form);
    CHAR short_name[14];
    fs_fat_get_sdir_name(short_name, de);
    return (short_name[0] != 0 && fsAsciiNonCaseCompare(short_name, ascii_name) == 0) ||
           (is_last && short_name[0] != 0 && fsAsciiNonCaseCompare(short_name, file->szFnameAscii) == 0);
  }

  // Notes an entry that is not deleted for a create's room for the new
  // group, as find_free_dir_entry finds it; false past the directory's last
  // entry.
  bool note_room(const UINT8* raw, UINT32 sector, INT offset) {
    UINT32 i = scan->index++;
    if (i >= scan->limit) return false;
    if (scan->free_pos >= 0) return true;
    if (raw[0] == 0) {
      scan->free_pos = (INT64)i * kDirEntSize;
      scan->free_sector = sector;
      scan->free_offset = offset;
    } else {
      scan->run = 0;
    }
    return true;
  }

  // Notes a run of 'n' deleted entries, the first at (sector, offset), for
  // a create's room: the first run of as many as the new group takes (the
  // run may go on from the sector before). Entries past the directory's
  // last one count for nothing.
  void note_deleted_run(UINT32 n, UINT32 sector, INT offset) {
    UINT32 i = scan->index;
    scan->index += n;
    if (scan->free_pos >= 0 || i >= scan->limit) return;
    UINT32 counted = n < scan->limit - i ? n : scan->limit - i;
    if (scan->run == 0) {
      scan->run_start = (INT64)i * kDirEntSize;
      scan->free_sector = sector;
      scan->free_offset = offset;
    }
    scan->run += (INT)counted;
    if (scan->run >= scan->entries) scan->free_pos = scan->run_start;
  }

  // Notes a short entry for a create's tail, as the tail search takes the
  // entries fs_fat_get_next_dir_entry yields.
  void note_short(DIR_ENT_T* de, bool plain, const UpperShort& up) {
    if (de->ucDirAttrib >= 0x40) return;
    if (plain && scan->names.exact_raw)
      scan_plain_entry(&scan->names, de->pucDirName, up, tail_candidate);
    else
      fs_short_scan_entry(&scan->names, de);
  }

  // Keeps where the entry found lies, with its group as the walk sees it
  // (none when the walk would pass over the entry itself).
  void note_found(UINT32 index, UINT32 sector, INT offset, const DIR_ENT_T* de, bool walk_skips) {
    g_found.ld = walk_skips ? nullptr : file->ptLDisk;
    g_found.dir_cluster = dir_first;
    g_found.short_sector = sector;
    g_found.short_offset = offset;
    g_found.entry = *de;
    g_found.start = group_start * kDirEntSize;
    g_found.end = (index + 1) * kDirEntSize;
    // The group lies in the sectors visited last: as many as reach back to
    // its first entry, when the ring still holds them.
    UINT32 back = (index - group_start) * kDirEntSize;
    UINT32 before = back > (UINT32)offset ? (back - offset + kSectorSize - 1) / kSectorSize : 0;
    if (before >= (UINT32)kFoundGroupSectors || before >= sectors_visited) {
      g_found.sector_count = -1;
      return;
    }
    g_found.sector_count = (INT)before + 1;
    g_found.first_offset = (INT)(before * kSectorSize + offset - back);
    for (UINT32 k = 0; k <= before; ++k)
      g_found.sectors[k] = recent[(sectors_visited - 1 - before + k) % kFoundGroupSectors];
  }

  // Visits an entry that is not deleted (pass_deleted passes those). 1:
  // found, -1: end of the directory, 0: go on.
  int visit(UINT8* raw, UINT32 sector, int offset) {
    auto* de = reinterpret_cast<DIR_ENT_T*>(raw);
    bool for_create = scan != nullptr && note_room(raw, sector, offset);
    UINT32 index = visited++;
    if (raw[0] == 0) return -1;
    bool walk_skips = de->ucDirAttrib >= 0x40;
    if (walk_skips) group_start = index + 1;
    if ((de->ucDirAttrib & 0x3F) == kAttrLongName) {
      auto* lfn = reinterpret_cast<LFN_ENT_T*>(raw);
      LongNameSequence::Part part = sequence.take(*lfn);
      if (part != LongNameSequence::kContinue) reset();
      if (part == LongNameSequence::kOrphan) return 0;
      // The cheap test first: most parts rule their name out at once.
      if (!long_differs && part_rules_out(raw, lfn->ucLDirOrd & 0x3F, (lfn->ucLDirOrd & 0x40) != 0))
        long_differs = true;
      if (long_differs) return 0;
      if (start - name >= kPartBytes)
        start = fs_fat_get_ldir_name(start, lfn);
      else
        overflow = true;
      return 0;
    }
    bool plain = plain_short_bytes(raw);
    UpperShort up = upper_short(raw);
    if (for_create) note_short(de, plain, up);
    bool has_long = !long_differs && !overflow && (start[0] != 0 || start[1] != 0) && sequence.names(*de);
    sequence.reset();
    bool match = (has_long && fsUnicodeNonCaseCompare(start, up_name) == 0) || short_name_matches(de, plain, up);
    if (!match) {
      reset();
      group_start = index + 1;
      return 0;
    }
    FAT_FCB_T& fcb = file->tFatFcb;
    fcb.uDirEntSecNo = sector;
    fcb.nDirEntInSecOffset = offset;
    fs_fat_get_dire_info(&fcb, de);
    *out = *de;
    if (is_last) note_found(index, sector, offset, de, walk_skips);
    return 1;
  }

  // Passes a run of 'n' deleted entries, the first at (sector, offset):
  // each one discards the long name gathered and ends a group, so the state
  // is set once, after the last.
  void pass_deleted(UINT32 n, UINT32 sector, INT offset) {
    if (scan != nullptr) note_deleted_run(n, sector, offset);
    visited += n;
    group_start = visited;
    reset();
    sequence.reset();
  }

  // Visits the entries of one sector; the directory's sectors that follow
  // it on the disk end before 'end'. Runs of deleted entries (a directory
  // whose files were deleted in the order of creation begins with them)
  // are passed with a look at their first bytes.
  INT scan_sector(UINT32 sector, UINT32 end, bool* done) {
    UINT8* buf;
    INT ret = directory_sector(file->ptLDisk->ptPDisk, sector, end, &buf);
    if (ret < 0) return ret;
    recent[sectors_visited++ % kFoundGroupSectors] = sector;
    for (int off = 0; off < kSectorSize;) {
      if (buf[off] == kDeletedMark) {
        int first = off;
        off += kDirEntSize;
        // Four entries a test where the sector holds four more.
        while (off <= kSectorSize - 4 * kDirEntSize && buf[off] == kDeletedMark &&
               buf[off + kDirEntSize] == kDeletedMark && buf[off + 2 * kDirEntSize] == kDeletedMark &&
               buf[off + 3 * kDirEntSize] == kDeletedMark)
          off += 4 * kDirEntSize;
        while (off < kSectorSize && buf[off] == kDeletedMark) off += kDirEntSize;
        pass_deleted((UINT32)(off - first) / kDirEntSize, sector, first);
        continue;
      }
      int v = visit(buf + off, sector, off);
      if (v != 0) {
        *done = true;
        return v > 0 ? 0 : FAT_ERR_FILE_NOT_FOUND;
      }
      off += kDirEntSize;
    }
    return 0;
  }
};

// What a path search finds for a "." or ".." of the root: a "." entry of
// cluster 0 that stands nowhere on the disk.
INT find_root_as_dot(FILE_T* file) {
  DIR_ENT_T de;
  memset(&de, 0, sizeof de);
  memset(de.pucDirName, ' ', 11);
  de.pucDirName[0] = '.';
  de.ucDirAttrib = FA_DIR;
  fs_fat_get_dire_info(&file->tFatFcb, &de);
  file->tFatFcb.uDirEntSecNo = kNoSector;
  file->tFatFcb.nDirEntInSecOffset = 0;
  return 0;
}

// Walks the directory whose chain starts at 'cluster' for one component.
// (The run of sectors read last belongs to an earlier walk: it is dropped.)
INT search_chain(FILE_T* file, UINT32 cluster, CHAR* up, CHAR* ascii, DIR_ENT_T* out, bool last, CreateScan* scan) {
  LDISK_T* ld = file->ptLDisk;
  const FAT_INFO_T& fi = ld->tFatInfo;
  ComponentSearch search{
      .file = file, .up_name = up, .ascii_name = ascii, .out = out, .is_last = last, .scan = scan, .dir_first = cluster};
  search.begin();
  forget_directory_run();
  ChainGuard guard(cluster);
  while (fs_is_valid_cluster(fi, cluster)) {
    UINT32 first = fs_cluster_to_sector(fi, cluster);
    for (UINT32 s = 0; s < fi.uBpbSecPerClus; ++s) {
      bool done = false;
      INT ret = search.scan_sector(first + s, first + fi.uBpbSecPerClus, &done);
      if (ret < 0 || done) return ret;
    }
    INT ret = fs_read_fat_table(ld, cluster, &cluster);
    if (ret < 0) return ret;
    if (guard.loops(cluster)) return FAT_ERR_BROKEN_CHAIN;
  }
  return FAT_ERR_FILE_NOT_FOUND;
}

// Walks the fixed root directory of a FAT12/16 volume for one component.
INT search_fixed_root(FILE_T* file, CHAR* up, CHAR* ascii, DIR_ENT_T* out, bool last, CreateScan* scan) {
  const FAT_INFO_T& fi = file->ptLDisk->tFatInfo;
  ComponentSearch search{.file = file, .up_name = up, .ascii_name = ascii, .out = out, .is_last = last, .scan = scan};
  search.begin();
  forget_directory_run();
  for (UINT32 sector = fi.uRootDirStartSec; sector < fi.uDataSecStart; ++sector) {
    bool done = false;
    INT ret = search.scan_sector(sector, fi.uDataSecStart, &done);
    if (ret < 0 || done) return ret;
  }
  return FAT_ERR_FILE_NOT_FOUND;
}

// Readies a create's scan for the directory of the last component 'up';
// 'limit': the entries of a fixed root, 0 for a chain.
void start_create_scan(CreateScan* scan, CHAR* up, UINT32 limit) {
  fs_short_scan_start(&scan->names, scan->ascii);
  scan->entries = fs_long_name_entries(up) + 1;
  scan->limit = limit != 0 ? limit : 0xFFFFFFFFu;
  scan->free_pos = -1;
  scan->walked = false;
  scan->index = 0;
  scan->run = 0;
  scan->run_start = 0;
}

}  // namespace

extern "C" {

void fs_fat_set_sdir_name(CHAR* szShortName, DIR_ENT_T* ptDire) {
  memset(ptDire->pucDirName, ' ', 8);
  memset(ptDire->pucDirExtName, ' ', 3);
  const auto* s = reinterpret_cast<const UINT8*>(szShortName);
  int i = 0;
  for (; i < 8 && s[i] != 0 && s[i] != '.'; ++i) ptDire->pucDirName[i] = s[i];
  if (s[i] == '.') {
    ++i;
    for (int k = 0; k < 3 && s[i] != 0; ++k, ++i) ptDire->pucDirExtName[k] = s[i];
  }
  // A first byte of 0xE5 would read as a deleted entry: FAT stores it as 0x05.
  if (ptDire->pucDirName[0] == kDeletedMark) ptDire->pucDirName[0] = 0x05;
}

void fs_fat_get_sdir_name(CHAR* szShortName, DIR_ENT_T* ptDire) {
  memset(szShortName, 0, 14);
  auto* out = reinterpret_cast<UINT8*>(szShortName);
  int base = 8;
  while (base > 0 && ptDire->pucDirName[base - 1] == ' ') --base;
  memcpy(out, ptDire->pucDirName, (size_t)base);
  if (base > 0 && out[0] == 0x05) out[0] = kDeletedMark;
  if (ptDire->pucDirExtName[0] != ' ') {
    int ext = 3;
    while (ext > 0 && ptDire->pucDirExtName[ext - 1] == ' ') --ext;
    out[base] = '.';
    memcpy(out + base + 1, ptDire->pucDirExtName, (size_t)ext);
  }
}

UINT8* fs_fat_get_ldir_name(UINT8* pucNameBuff, LFN_ENT_T* ptLDire) {
  UINT8 units[kPartBytes];
  memcpy(units, ptLDire->pucLDirName1, 10);
  memcpy(units + 10, ptLDire->pucLDirName2, 12);
  memcpy(units + 22, ptLDire->pucLDirName3, 4);
  int chars = 0;
  while (chars < 13) {
    UINT16 u = (UINT16)(units[2 * chars] | (units[2 * chars + 1] << 8));
    if (u == 0 || u == 0xFFFF) break;
    ++chars;
  }
  int bytes = chars == 13 ? kPartBytes : (chars + 1) * 2;
  UINT8* start = pucNameBuff - bytes;
  memcpy(start, units, (size_t)chars * 2);
  if (chars < 13) start[chars * 2] = start[chars * 2 + 1] = 0;
  return start;
}

void fs_fat_set_dire_mtime(FAT_FCB_T* ptFcb, DIR_ENT_T* ptDire, INT bType) {
  UINT16 date, time;
  current_stamp(&date, &time);
  if (bType & 1) {
    ptDire->ucDirCTimeTenth = 0;
    put16(ptDire->pucDirCTime, time);
    put16(ptDire->pucDirCDate, date);
    if (ptFcb != nullptr) {
      ptFcb->ucDirCTimeTenth = 0;
      ptFcb->dirCtime = time;
      ptFcb->usDirCDate = date;
    }
  }
  if (bType & 4) {
    put16(ptDire->pucDirLADate, date);
    put16(ptDire->pucDirWDate, date);
    put16(ptDire->pucDirWTime, time);
    if (ptFcb != nullptr) {
      ptFcb->usDirLDate = date;
      ptFcb->usDirWDate = date;
      ptFcb->usDirWTime = time;
    }
  }
}

void fs_fat_get_dire_info(FAT_FCB_T* ptFcb, DIR_ENT_T* ptDire) {
  fs_fat_get_sdir_name(ptFcb->szShortName, ptDire);
  ptFcb->ucDirAttrib = ptDire->ucDirAttrib;
  ptFcb->ucDirNTRes = ptDire->ucDirNTRes;
  ptFcb->ucDirCTimeTenth = ptDire->ucDirCTimeTenth;
  ptFcb->dirCtime = get16(ptDire->pucDirCTime);
  ptFcb->usDirCDate = get16(ptDire->pucDirCDate);
  ptFcb->usDirLDate = get16(ptDire->pucDirLADate);
  ptFcb->usDirWTime = get16(ptDire->pucDirWTime);
  ptFcb->usDirWDate = get16(ptDire->pucDirWDate);
  ptFcb->uFirstClusNo = ((UINT32)get16(ptDire->pucDirFirstClusHi) << 16) | get16(ptDire->pucDirFirstClusLo);
  ptFcb->n64FileSize = (INT64)get32(ptDire->pucDirFileSize);
}

void fs_fat_set_dire_info(FAT_FCB_T* ptFcb, DIR_ENT_T* ptDire) {
  fs_fat_set_sdir_name(ptFcb->szShortName, ptDire);
  ptDire->ucDirAttrib = ptFcb->ucDirAttrib;
  ptDire->ucDirNTRes = ptFcb->ucDirNTRes;
  ptDire->ucDirCTimeTenth = ptFcb->ucDirCTimeTenth;
  put16(ptDire->pucDirCTime, ptFcb->dirCtime);
  put16(ptDire->pucDirCDate, ptFcb->usDirCDate);
  put16(ptDire->pucDirLADate, ptFcb->usDirLDate);
  put16(ptDire->pucDirWTime, ptFcb->usDirWTime);
  put16(ptDire->pucDirWDate, ptFcb->usDirWDate);
  put16(ptDire->pucDirFirstClusHi, ptFcb->uFirstClusNo >> 16);
  put16(ptDire->pucDirFirstClusLo, ptFcb->uFirstClusNo & 0xFFFF);
  put32(ptDire->pucDirFileSize, (UINT32)ptFcb->n64FileSize);
}

void lname_to_sname(CHAR* szAsciiName, INT nTildeNum, CHAR* szShortName) {
#if ZEBFAT_PC_SHORT_NAMES
  if (nTildeNum > 999999) ZEBFAT_DIAG("tidle too large - %d\n", (int)nTildeNum);
  make_short_name(szAsciiName, nTildeNum, pc_rule_tail(szAsciiName), szShortName);
#else
  make_short_name(szAsciiName, nTildeNum, nTildeNum != 0, szShortName);
#endif
}

UINT8 get_sdir_chksum(UINT8* szFileName) {
  UINT8 sum = 0;
  for (int i = 0; i < 11; ++i) sum = (UINT8)(((sum & 1) << 7) + (sum >> 1) + szFileName[i]);
  return sum;
}

void build_ldir_entry(CHAR* suUniStr, INT* pnStrLen, UINT8 ucChkSum, UINT8 ucOrder, LFN_ENT_T* ptLDirEnt) {
  INT part = *pnStrLen % kPartBytes;
  if (part == 0) part = kPartBytes;
  *pnStrLen -= part;
  memset(ptLDirEnt, 0xFF, sizeof *ptLDirEnt);
  ptLDirEnt->ucLDirOrd = ucOrder;
  ptLDirEnt->ucLDirAttrib = kAttrLongName;
  ptLDirEnt->ucLDirType = 0;
  ptLDirEnt->ucLDirChksum = ucChkSum;
  ptLDirEnt->pucLDirFirstClusLo[0] = ptLDirEnt->pucLDirFirstClusLo[1] = 0;
  const auto* src = reinterpret_cast<const UINT8*>(suUniStr) + *pnStrLen;
  UINT8* fields[3] = {ptLDirEnt->pucLDirName1, ptLDirEnt->pucLDirName2, ptLDirEnt->pucLDirName3};
  const int sizes[3] = {10, 12, 4};
  for (int f = 0; f < 3 && part > 0; ++f) {
    int n = part < sizes[f] ? part : sizes[f];
    memcpy(fields[f], src, (size_t)n);
    src += n;
    part -= n;
  }
}

void fs_short_name_to_long(DIR_ENT_T* ptDire, CHAR* szShortName, CHAR* suName) {
  CHAR text[14];
  memcpy(text, szShortName, sizeof text);
  char* dot = strchr(text, '.');
  if (dot != nullptr)
    for (char* p = dot + 1; *p != 0; ++p)
      if (*p >= 'A' && *p <= 'Z') *p = (char)(*p - 'A' + 'a');
  fsAsciiToUnicode(text, suName, TRUE);
  if (ptDire->ucDirNTRes & 0x08) fsUnicodeToLowerCase(suName);
}

void fs_short_scan_start(ShortNameScan* ptScan, CHAR* szAsciiName) {
  lname_to_sname(szAsciiName, 1, ptScan->candidate);
  fsAsciiToUpperCase(ptScan->candidate);
  const char* dot = strrchr(ptScan->candidate, '.');
  ptScan->extension = dot != nullptr ? dot + 1 : "";
  DIR_ENT_T de;
  fs_fat_set_sdir_name(ptScan->candidate, &de);
  memcpy(ptScan->raw, de.pucDirName, 8);
  memcpy(ptScan->raw + 8, de.pucDirExtName, 3);
  CHAR back[14];
  fs_fat_get_sdir_name(back, &de);
  ptScan->exact_raw = strcmp(back, ptScan->candidate) == 0;
  ptScan->tail = 1;
  ptScan->taken = false;
}

void fs_short_scan_entry(ShortNameScan* ptScan, DIR_ENT_T* ptDire) {
  alignas(8) UINT8 name[11];  // for load64
  memcpy(name, ptDire, sizeof name);  // the base and extension bytes
  if (ptScan->exact_raw && plain_short_bytes(name)) {
    scan_plain_entry(ptScan, name, upper_short(name), plain_candidate(*ptScan));
    return;
  }
  const CHAR* candidate = ptScan->candidate;
  CHAR existing[14];
  fs_fat_get_sdir_name(existing, ptDire);
  fsAsciiToUpperCase(existing);
  if (strcmp(existing, candidate) == 0) ptScan->taken = true;
  const char* ex_dot = strrchr(existing, '.');
  const char* ex_ext = ex_dot != nullptr ? ex_dot + 1 : "";
  if (strcmp(ex_ext, ptScan->extension) != 0) return;
  int i = 0;
  bool differs = false;
  while (i < 8 && existing[i] != 0 && existing[i] != '.' && existing[i] != '~') {
    if (existing[i] != candidate[i]) differs = true;
    ++i;
  }
  if (differs) return;
  INT conflict = 1;
  if (i < 8 && existing[i] == '~') {
    if (i == 7) return;
    conflict = atoi(existing + i + 1) + 1;
  }
  if (conflict > ptScan->tail) ptScan->tail = conflict;
}

INT fs_short_scan_finish(const ShortNameScan* ptScan, CHAR* szAsciiName, CHAR* szShortName) {
  // A longer tail does not fit (or, on the board, leaves no character of
  // the base): no unique short name follows from this name.
  if (ptScan->tail > kMaxTail) return FAT_ERR_FILE_EXISTS;
#if ZEBFAT_PC_SHORT_NAMES
  // The PC rule gives a short base no tail, so two names can meet in one
  // short name: the later one then takes a tail after all.
  if (ptScan->taken) {
    make_short_name(szAsciiName, ptScan->tail, true, szShortName);
    fsAsciiToUpperCase(szShortName);
    return 0;
  }
#endif
  lname_to_sname(szAsciiName, ptScan->tail, szShortName);
  fsAsciiToUpperCase(szShortName);
  return 0;
}

INT generate_short_name(INT hDirFile, CHAR* szAsciiName, CHAR* szShortName) {
  return fs_generate_short_name_except(hDirFile, szAsciiName, kNoSector, szShortName);
}

INT fs_generate_short_name_except(INT hDirFile, CHAR* szAsciiName, UINT32 uSkipStart, CHAR* szShortName) {
  FILE_T* dir = fsHandleToDescriptor(hDirFile);
  if (dir == nullptr) return FAT_ERR_BAD_HANDLE;
  ShortNameScan scan;
  fs_short_scan_start(&scan, szAsciiName);
  INT64 pos = fsFileSeek(hDirFile, 0, 0);
  if (pos < 0) return (INT)pos;
  UINT8 buf[kNameBuffBytes];
  INT ret;
  while (true) {
    CHAR* long_name;
    DIR_ENT_T de;
    UINT32 start;
    ret = fs_fat_get_next_dir_entry(dir, buf, &long_name, &de, &start);
    if (ret < 0) break;
    if (start != uSkipStart) fs_short_scan_entry(&scan, &de);
  }
  if (ret != FAT_ERR_NO_MORE_ENTRIES && ret != FAT_ERR_EOF) return ret;
  return fs_short_scan_finish(&scan, szAsciiName, szShortName);
}

CHAR* fs_short_name_source(CHAR* szAsciiName, CHAR* szBuffer) {
  if (szAsciiName != nullptr && szAsciiName[0] != 0) return szAsciiName;
#if ZEBFAT_TICK_NAMES
  snprintf(szBuffer, 16, "%05d", (int)sysGetTicks(TIMER0));
#else
  snprintf(szBuffer, 16, "NONAME");
#endif
  return szBuffer;
}

INT fs_long_name_entries(CHAR* suName) {
  INT len = fsUnicodeStrLen(suName);
  if (len % 26 != 0) len += 2;
  return (len - 1) / 26 + 1;
}

// A long name may hold neither these nor a control character. A name that
// ends in a dot or a space is refused rather than trimmed: other systems drop
// those, so "abc." would reach "abc", and trimmed here the existing "abc."
// could no longer be named.
INT fs_check_new_name(CHAR* suName) {
  const auto* u = reinterpret_cast<const UINT8*>(suName);
  INT units = fsUnicodeStrLen(suName) / 2;
  if (units == 0) return FAT_ERR_INVALID_NAME;
  for (INT i = 0; i < units; ++i) {
    UINT16 c = (UINT16)(u[2 * i] | u[2 * i + 1] << 8);
    if (c < 0x20 || (c < 0x80 && strchr("\"*/:<>?\\|", c) != nullptr)) return FAT_ERR_INVALID_NAME;
  }
  UINT16 last = (UINT16)(u[2 * units - 2] | u[2 * units - 1] << 8);
  return last == '.' || last == ' ' ? FAT_ERR_INVALID_NAME : 0;
}

// A label is a short entry's name: the bytes a short name forbids, and a
// leading space, which checkers take for a damaged entry. Eleven spaces
// are the empty label.
INT fs_check_volume_label(const CHAR* szLabel) {
  const auto* b = reinterpret_cast<const UINT8*>(szLabel);
  bool blank = true;
  for (int i = 0; i < 11; ++i) {
    if (b[i] < 0x20 || strchr("\"*+,./:;<=>?[\\]|", b[i]) != nullptr) return FAT_ERR_INVALID_NAME;
    blank = blank && b[i] == ' ';
  }
  return b[0] == ' ' && !blank ? FAT_ERR_INVALID_NAME : 0;
}

INT find_free_dir_entry(INT hFileDir, INT nEntryCnt) {
  FILE_T* dir = fsHandleToDescriptor(hFileDir);
  if (dir == nullptr) return FAT_ERR_BAD_HANDLE;
  INT64 ret64 = fsFileSeek(hFileDir, 0, 0);
  if (ret64 < 0) return (INT)ret64;
  INT run = 0;
  INT64 run_start = 0;
  while (true) {
    INT64 pos = dir->tFatFcb.n64FilePos;
    UINT8 entry[kDirEntSize];
    INT got = 0;
    INT ret = fsReadFile(hFileDir, entry, kDirEntSize, &got);
    if (ret == FAT_ERR_EOF) break;
    if (ret < 0) return ret;
    if (got < kDirEntSize) {
      if (got == 0) break;
      return FAT_ERR_GENERAL;
    }
    if (entry[0] == 0) {
      ret64 = fsFileSeek(hFileDir, pos, 0);
      return ret64 < 0 ? (INT)ret64 : 0;
    }
    if (entry[0] == kDeletedMark) {
      if (run == 0) run_start = pos;
      if (++run == nEntryCnt) {
        ret64 = fsFileSeek(hFileDir, run_start, 0);
        return ret64 < 0 ? (INT)ret64 : 0;
      }
    } else {
      run = 0;
    }
  }
  if (dir->tFatFcb.bIsFat16Root) return FAT_ERR_DIR_FULL;
  ret64 = fsFileSeek(hFileDir, 0, 2);
  return ret64 < 0 ? (INT)ret64 : 0;
}

INT check_dir_empty(INT hFile) {
  FILE_T* dir = fsHandleToDescriptor(hFile);
  if (dir == nullptr) return FAT_ERR_BAD_HANDLE;
  INT64 saved = dir->tFatFcb.n64FilePos;
  INT result = 0;
  fsFileSeek(hFile, 0, 0);
  UINT8 entry[kDirEntSize];
  INT got = 0;
  bool dots = fsReadFile(hFile, entry, kDirEntSize, &got) == 0 && got == kDirEntSize && entry[0] == '.';
  dots = dots && fsReadFile(hFile, entry, kDirEntSize, &got) == 0 && got == kDirEntSize && entry[0] == '.' &&
         entry[1] == '.';
  while (dots) {
    INT ret = fsReadFile(hFile, entry, kDirEntSize, &got);
    if (ret < 0 || got < kDirEntSize || entry[0] == 0) break;
    if (entry[0] == kDeletedMark || entry[11] == kAttrLongName) continue;
    result = FAT_ERR_GENERAL;
    break;
  }
  fsFileSeek(hFile, saved, 0);
  return result;
}

INT search_file_in_directroy(FILE_T* ptFile, UINT32 uDirClusNo, CHAR* suUpFileName, CHAR* szAsciiFname,
                             DIR_ENT_T* ptDire, BOOL bIsLast) {
  return search_chain(ptFile, uDirClusNo, suUpFileName, szAsciiFname, ptDire, bIsLast != FALSE, nullptr);
}

INT search_file_in_fat16_root(FILE_T* ptFile, CHAR* suUpFileName, CHAR* szAsciiFname, DIR_ENT_T* ptDire, BOOL bIsLast) {
  return search_fixed_root(ptFile, suUpFileName, szAsciiFname, ptDire, bIsLast != FALSE, nullptr);
}

INT fs_fat_search_file(FILE_T* ptFile, CHAR* suFileName) { return fs_fat_search_for_create(ptFile, suFileName, nullptr); }

const FoundGroup* fs_found_group(void) { return g_found.ld != nullptr ? &g_found : nullptr; }

INT fs_fat_search_for_create(FILE_T* ptFile, CHAR* suFileName, CreateScan* ptScan) {
  UINT8 path[kMaxPathBytes + 3];
  int len = fsUnicodeStrLen(suFileName);
  if (len > kMaxPathBytes - 1) return FAT_ERR_NAME_TOO_LONG;
  memcpy(path, suFileName, (size_t)len);
  path[len] = path[len + 1] = 0;
  fsUnicodeToUpperCase(path);
  if (len >= 2 && path[len - 2] == '\\' && path[len - 1] == 0) {
    len -= 2;
    path[len] = path[len + 1] = 0;
  }
  const FAT_INFO_T& fi = ptFile->ptLDisk->tFatInfo;
  UINT32 dir_cluster = 0;  // 0: the root
  int pos = 0;
  INT ret = FAT_ERR_FILE_NOT_FOUND;
  while (true) {
    int end = pos;
    while (end < len && !(path[end] == '\\' && path[end + 1] == 0)) end += 2;
    bool last = end >= len;
    UINT8 component[kMaxPathBytes + 3];
    memcpy(component, path + pos, (size_t)(end - pos));
    component[end - pos] = component[end - pos + 1] = 0;
    CHAR ascii[kMaxPathBytes + 1];
    fsUnicodeToAscii(component, ascii, TRUE);
    CHAR* up = reinterpret_cast<CHAR*>(component);
    // The root has no dot entries: "." and ".." inside it stay in it. As the
    // last component they are found as a "." entry of cluster 0, which the
    // open turns into the root.
    if (dir_cluster == 0 && fs_is_dot_name(up)) {
      if (last) return find_root_as_dot(ptFile);
      pos = end + 2;
      continue;
    }
    CreateScan* scan = last ? ptScan : nullptr;
    if (scan != nullptr) start_create_scan(scan, up, dir_cluster == 0 && fi.ucFatType != 32 ? fi.usBpbRootEntCnt : 0);
    DIR_ENT_T de;
    if (dir_cluster == 0 && fi.ucFatType != 32)
      ret = search_fixed_root(ptFile, up, ascii, &de, last, scan);
    else
      ret = search_chain(ptFile, dir_cluster == 0 ? fi.uBpbRootClus : dir_cluster, up, ascii, &de, last, scan);
    if (last) {
      if (scan != nullptr) scan->walked = ret == FAT_ERR_FILE_NOT_FOUND;
      return ret;
    }
    if (ret == FAT_ERR_FILE_NOT_FOUND) return FAT_ERR_PATH_NOT_FOUND;
    if (ret < 0) return ret;
    if (!(de.ucDirAttrib & FA_DIR)) return FAT_ERR_PATH_NOT_FOUND;
    // A ".." entry of a first-level directory holds 0: the root.
    dir_cluster = ((UINT32)get16(de.pucDirFirstClusHi) << 16) | get16(de.pucDirFirstClusLo);
    pos = end + 2;
  }
}

}  // extern "C"
