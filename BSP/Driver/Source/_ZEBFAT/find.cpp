// Directory walk and find: entries of an open directory with their long
// names, pattern filters, and results in directory order or sorted. Sorting
// keeps no list: each result is one scan choosing the next entry after the
// previous result.

#include "fat_internal.h"

namespace {

bool is_root(const FILE_T* dir) { return (dir->uFlag & FS_FILE_IS_ROOT) || dir->tFatFcb.bIsFat16Root; }

// Positions a directory at its start, skipping "." (but not "..").
INT start_scan(FILE_T* dir) {
  // Rewinding comes first, so the scan always begins at offset 0 wherever an earlier read left the
  // directory.
  if (dir->ptFileOP->fseek(dir, 0) < 0) return FAT_ERR_GENERAL;
  // Root directories hold no "." entry, so nothing is consumed and their first entry stays in the
  // scan.
  if (is_root(dir)) return 0;
  UINT8 entry[kDirEntSize];
  INT got = 0;
  INT ret = dir->ptFileOP->fread(dir, entry, kDirEntSize, &got);
  // When the first entry starts with a dot, the read has already moved past its 32 bytes. In other
  // cases the position goes back to 0, or that entry would be lost.
  if (ret == 0 && got == kDirEntSize && entry[0] == '.') return 0;
  return dir->ptFileOP->fseek(dir, 0) < 0 ? FAT_ERR_GENERAL : 0;
}

// Only the result fields are overwritten. The patterns, sort state and saved positions in the same
// record survive, which lets one record serve as both result and cursor.
void fill_record(FILE_FIND_T* find, DIR_ENT_T* de, CHAR* long_name) {
  fs_fat_get_sdir_name(find->szShortName, de);
  // Both bytes of the first UTF-16 unit are tested, because a character such as U+0100 has one
  // zero byte. An empty long name makes the name come from the short entry.
  if (long_name[0] != 0 || long_name[1] != 0)
    fsUnicodeCopyStr(find->suLongName, long_name);
  else
    fs_short_name_to_long(de, find->szShortName, find->suLongName);
  find->ucAttrib = de->ucDirAttrib;
  find->ucCTimeMS = de->ucDirCTimeTenth;
  UINT16 t = get16(de->pucDirCTime), d = get16(de->pucDirCDate);
  // FAT time packs hour, minute and two-second units in 5, 6 and 5 bits: 0x6B2F gives 13, 25 and
  // 15 * 2 = 30.
  find->ucCTimeSec = (UINT8)((t & 0x1F) * 2);
  find->ucCTimeMin = (UINT8)((t >> 5) & 0x3F);
  find->ucCTimeHour = (UINT8)(t >> 11);
  find->ucCDateDay = (UINT8)(d & 0x1F);
  find->ucCDateMonth = (UINT8)((d >> 5) & 0x0F);
  // The year stays an offset from 1980, so 20 stands for 2000.
  find->ucCDateYear = (UINT8)(d >> 9);
  d = get16(de->pucDirLADate);
  find->ucLDateDay = (UINT8)(d & 0x1F);
  find->ucLDateMonth = (UINT8)((d >> 5) & 0x0F);
  find->ucLDateYear = (UINT8)(d >> 9);
  t = get16(de->pucDirWTime);
  d = get16(de->pucDirWDate);
  find->ucWTimeSec = (UINT8)((t & 0x1F) * 2);
  find->ucWTimeMin = (UINT8)((t >> 5) & 0x3F);
  find->ucWTimeHour = (UINT8)(t >> 11);
  find->ucWDateDay = (UINT8)(d & 0x1F);
  find->ucWDateMonth = (UINT8)((d >> 5) & 0x0F);
  find->ucWDateYear = (UINT8)(d >> 9);
  find->n64FileSize = (INT64)get32(de->pucDirFileSize);
}

bool passes_filter(const FILE_FIND_T* find) {
  if (!find->bHasSearchPattern) return true;
  if (find->bIsPatternExcludeDir && (find->ucAttrib & FA_DIR)) return true;
  // One matching pattern is enough, and null slots are skipped.
  for (CHAR* pattern : find->suPattern)
    if (pattern != nullptr && fsUnicodeWildCardCompare(const_cast<CHAR*>(find->suLongName), pattern) == 0) return true;
  return false;
}

// The next entry that passes the filter, into the record; 'pos' is where its
// group starts.
INT next_match(FILE_T* dir, FILE_FIND_T* find, UINT32* pos) {
  UINT8 buf[kNameBuffBytes];
  while (true) {
    CHAR* long_name;
    DIR_ENT_T de;
    INT ret = fs_fat_get_next_dir_entry(dir, buf, &long_name, &de, pos);
    if (ret < 0) return ret;
    // long_name points into buf, which the next read clears, so it is copied here. Rejected
    // entries overwrite the record too, so after a failed call it may hold an entry that did not
    // match.
    fill_record(find, &de, long_name);
    if (passes_filter(find)) return 0;
  }
}

// The first differing field decides, so callers must pass the most significant field first.
int compare_fields(const UINT8* a, const UINT8* b) {
  for (int i = 0; i < 6; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

int name_order(const FILE_FIND_T* a, const FILE_FIND_T* b) {
  return fsUnicodeNonCaseCompare(const_cast<CHAR*>(a->suLongName), const_cast<CHAR*>(b->suLongName));
}

int key_order(const FILE_FIND_T* a, const FILE_FIND_T* b, FILE_SORTING_T order);

// Whether 'e' comes after 'last' in the order.
bool after(const FILE_FIND_T* e, const FILE_FIND_T* last, FILE_SORTING_T order) {
  int n = name_order(e, last);
  if (order == NAME_INCREASING) return n > 0;
  if (order == NAME_DECREASING) return n < 0;
  int k = key_order(e, last, order);
  bool increasing = (order % 2) == 1;
  // Equal keys fall back to ascending name in both directions. With two files of 500 bytes, "b"
  // follows "a" under SIZE_INCREASING and SIZE_DECREASING alike. The parity test relies on
  // increasing orders having odd enum values.
  return (increasing ? k > 0 : k < 0) || (k == 0 && n > 0);
}

// Whether 'e' comes before the candidate in the order.
bool before(const FILE_FIND_T* e, const FILE_FIND_T* cand, FILE_SORTING_T order) {
  int n = name_order(e, cand);
  if (order == NAME_INCREASING) return n < 0;
  if (order == NAME_DECREASING) return n > 0;
  int k = key_order(e, cand, order);
  bool increasing = (order % 2) == 1;
  // The tie rule must mirror the one in after(), or entries with equal keys would be skipped or
  // returned twice.
  return (increasing ? k < 0 : k > 0) || (k == 0 && n < 0);
}

// Results come in two phases, directories first and then files, each sorted by itself. Every call
// rescans the directory, so a full listing costs at least one scan per result.
INT sorted_next(FILE_T* dir, FILE_FIND_T* find) {
  while (true) {
    INT ret = start_scan(dir);
    if (ret < 0) return ret;
    find->nCandidatePos = -1;
    UINT32 pos;
    while ((ret = next_match(dir, find, &pos)) == 0) {
      bool is_dir = (find->ucAttrib & FA_DIR) != 0;
      // Despite its name, bIsAllDirSearched selects the phase: while FALSE files are skipped,
      // afterwards directories are.
      if (is_dir == (find->bIsAllDirSearched != FALSE) || (INT)pos == find->nLastChoicePos) continue;
      if (find->nLastChoicePos != -1 && !after(find, find->ptLastChoice, find->eFileSorting)) continue;
      // Keeps the smallest entry beyond the last choice. With sizes 30, 10, 20 and 10 returned
      // last, 30 becomes the candidate, 10 is skipped, and 20 replaces 30.
      if (find->nCandidatePos != -1 && !before(find, find->ptCandidate, find->eFileSorting)) continue;
      find->nCandidatePos = (INT)pos;
      *find->ptCandidate = *find;
    }
    if (ret != FAT_ERR_NO_MORE_ENTRIES) return ret;
    if (find->nCandidatePos != -1) break;
    if (find->bIsAllDirSearched) return FAT_ERR_NO_MORE_ENTRIES;
    find->bIsAllDirSearched = TRUE;
    // The last directory returned must not act as a lower bound for the files, so the file phase
    // starts with no previous choice.
    find->nLastChoicePos = -1;
  }
  // The scan left the record holding whatever entry was read last, so the winner is read again
  // from its group start.
  if (dir->ptFileOP->fseek(dir, find->nCandidatePos) < 0) return FAT_ERR_GENERAL;
  UINT32 pos;
  INT ret = next_match(dir, find, &pos);
  if (ret < 0) return ret;
  *find->ptLastChoice = *find;
  find->nLastChoicePos = (INT)pos;
  return 0;
}

}  // namespace

extern "C" {

INT __find_next(FILE_T* ptFile, FILE_FIND_T* ptFindObj);

INT creation_time_compare(FILE_FIND_T* a, FILE_FIND_T* b) {
  // ucCTimeMS takes no part, so files created within the same two seconds compare equal and are
  // ordered by name.
  const UINT8 ka[6] = {a->ucCDateYear, a->ucCDateMonth, a->ucCDateDay, a->ucCTimeHour, a->ucCTimeMin, a->ucCTimeSec};
  const UINT8 kb[6] = {b->ucCDateYear, b->ucCDateMonth, b->ucCDateDay, b->ucCTimeHour, b->ucCTimeMin, b->ucCTimeSec};
  return compare_fields(ka, kb);
}

INT modification_time_compare(FILE_FIND_T* a, FILE_FIND_T* b) {
  const UINT8 ka[6] = {a->ucWDateYear, a->ucWDateMonth, a->ucWDateDay, a->ucWTimeHour, a->ucWTimeMin, a->ucWTimeSec};
  const UINT8 kb[6] = {b->ucWDateYear, b->ucWDateMonth, b->ucWDateDay, b->ucWTimeHour, b->ucWTimeMin, b->ucWTimeSec};
  return compare_fields(ka, kb);
}

INT fs_fat_get_next_dir_entry(FILE_T* ptFile, UINT8* pucBuff, CHAR** suLongName, DIR_ENT_T* ptDirEnt,
                              UINT32* uStartPos, UINT32* puOrphans) {
  // Long-name parts are stored on disk last part first, so the name is built backwards from here.
  // The final two bytes stay zero, serving as terminator and as the empty name.
  UINT8* end = pucBuff + kNameBuffBytes - 2;
  UINT32 gathered = 0;  // long-name parts kept for the short entry to come
  auto orphan = [&](UINT32 parts) {
    // The count is added to, not reset, so the caller must initialise it. A null pointer turns
    // counting off.
    if (puOrphans != nullptr) *puOrphans += parts;
  };
  while (true) {
    memset(pucBuff, 0, kNameBuffBytes);
    UINT8* start = end;
    *uStartPos = (UINT32)ptFile->tFatFcb.n64FilePos;
    LongNameSequence sequence;
    orphan(gathered);
    gathered = 0;
    bool discard = false;
    while (!discard) {
      INT got = 0;
      INT ret = ptFile->ptFileOP->fread(ptFile, reinterpret_cast<UINT8*>(ptDirEnt), kDirEntSize, &got);
      if (ret == FAT_ERR_EOF || (ret >= 0 && got == 0)) {
        orphan(gathered);
        return FAT_ERR_NO_MORE_ENTRIES;
      }
      if (ret < 0) return ret;
      if (got < kDirEntSize) return FAT_ERR_GENERAL;
      const UINT8* raw = reinterpret_cast<const UINT8*>(ptDirEnt);
      // A zero first byte marks the end of the directory, even if more clusters follow.
      if (raw[0] == 0) {
        orphan(gathered);
        return FAT_ERR_NO_MORE_ENTRIES;
      }
      // Such an entry breaks the group: the outer loop counts the gathered parts as orphans and
      // starts a new group behind it.
      if (raw[0] == kDeletedMark || ptDirEnt->ucDirAttrib >= 0x40) {
        discard = true;
      } else if ((ptDirEnt->ucDirAttrib & 0x3F) == kAttrLongName) {
        // Parts out of sequence belong to no entry: their name is dropped,
        // their place stays in the group.
        auto* part = reinterpret_cast<LFN_ENT_T*>(ptDirEnt);
        LongNameSequence::Part kind = sequence.take(*part);
        if (kind != LongNameSequence::kContinue) {
          memset(pucBuff, 0, kNameBuffBytes);
          start = end;
          orphan(gathered);
          gathered = 0;
        }
        if (kind == LongNameSequence::kOrphan) {
          orphan(1);
        } else {
          ++gathered;
          // A part is stored only while there is room in front of start, which keeps the backward
          // writes inside pucBuff.
          if (start - pucBuff > kPartBytes) start = fs_fat_get_ldir_name(start, part);
        }
      } else {
        // The gathered parts may belong to another short entry. In that case the caller gets an
        // empty long name, while the start position still covers the stray parts.
        bool own = sequence.names(*ptDirEnt);
        if (!own) orphan(gathered);
        *suLongName = reinterpret_cast<CHAR*>(own ? start : end);
        return 0;
      }
    }
  }
}

INT __find_first(FILE_T* ptFile, FILE_FIND_T* ptFindObj) {
  ptFindObj->bIsAllDirSearched = FALSE;
  ptFindObj->bHasSearchPattern = FALSE;
  for (CHAR* pattern : ptFindObj->suPattern)
    if (pattern != nullptr) ptFindObj->bHasSearchPattern = TRUE;
  ptFindObj->nLastChoicePos = -1;
  ptFindObj->nCandidatePos = -1;
  // Only the unsorted walk needs rewinding here, since sorted_next rewinds before each scan.
  if (ptFindObj->eFileSorting == NO_SORTING) {
    INT ret = start_scan(ptFile);
    if (ret < 0) return ret;
  }
  return __find_next(ptFile, ptFindObj);
}

INT __find_next(FILE_T* ptFile, FILE_FIND_T* ptFindObj) {
  // Entries other handles made in the directory since the last step count.
  INT ret = fs_fat_refresh_dir(ptFile);
  if (ret < 0) return ret;
  if (ptFindObj->eFileSorting == NO_SORTING || ptFindObj->eFileSorting > SIZE_DECREASING) {
    UINT32 pos;
    // The unsorted walk keeps its place only in the directory's file position, so nothing else may
    // move that between calls.
    return next_match(ptFile, ptFindObj, &pos);
  }
  return sorted_next(ptFile, ptFindObj);
}

}  // extern "C"

namespace {

int key_order(const FILE_FIND_T* a, const FILE_FIND_T* b, FILE_SORTING_T order) {
  auto* ma = const_cast<FILE_FIND_T*>(a);
  auto* mb = const_cast<FILE_FIND_T*>(b);
  if (order == CDATE_INCREASING || order == CDATE_DECREASING) return creation_time_compare(ma, mb);
  if (order == MDATE_INCREASING || order == MDATE_DECREASING) return modification_time_compare(ma, mb);
  // Sizes are compared, not subtracted, because a 64-bit difference may not fit the int result.
  if (a->n64FileSize == b->n64FileSize) return 0;
  return a->n64FileSize < b->n64FileSize ? -1 : 1;
}

}  // namespace
