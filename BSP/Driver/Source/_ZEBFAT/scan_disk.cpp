// Scan and repair: walks every directory of a FAT16/32 volume and mends
// directory entries whose first cluster or size cannot be right. It does not
// look for lost or cross-linked clusters, compare the FAT copies or check
// sizes against chain lengths.
//
// The walk goes through the library's own file calls: each directory level
// holds one open file slot, and entries are rewritten in place with
// fsWriteFile on the open directory. Long-name entries that name no entry
// are left in place and counted; the count goes to the console.

#include "fat_internal.h"
#include "syslib.h"

namespace {

constexpr int kPathBytes = kMaxPathBytes + 3;
constexpr UINT32 kDirOpenFlags = FS_OPEN_DIRECTORY | FS_OPEN_WHEN_LOCKED;

UINT32 first_cluster(const DIR_ENT_T& de) {
  return ((UINT32)get16(de.pucDirFirstClusHi) << 16) | get16(de.pucDirFirstClusLo);
}

void set_first_cluster(DIR_ENT_T& de, UINT32 c) {
  put16(de.pucDirFirstClusHi, c >> 16);
  put16(de.pucDirFirstClusLo, c);
}

// Writes the changed short entry back over the one just read.
void rewrite_entry(INT h, DIR_ENT_T& de) {
  INT64 pos = fsFileSeek(h, 0, 1);
  if (pos < kDirEntSize || fsFileSeek(h, pos - kDirEntSize, 0) < 0) return;
  INT put = 0;
  fsWriteFile(h, reinterpret_cast<UINT8*>(&de), kDirEntSize, &put);
}

// Marks the whole entry set (long-name entries and the short entry) deleted.
void erase_entry_set(INT h, UINT32 set_start) {
  INT64 end = fsFileSeek(h, 0, 1);
  if (end < 0 || fsFileSeek(h, set_start, 0) < 0) return;
  UINT8 deleted[kDirEntSize] = {kDeletedMark};
  INT64 pos = set_start;
  while (pos < end) {
    INT put = 0;
    if (fsWriteFile(h, deleted, kDirEntSize, &put) < 0) return;
    INT64 next = fsFileSeek(h, 0, 1);
    if (next <= pos) return;
    pos = next;
  }
}

// The entry's name for a path: its long name, else its short name widened
// (lower case when the entry says so).
void entry_name(const CHAR* long_name, DIR_ENT_T& de, const CHAR* short_name, CHAR* out) {
  if (fsUnicodeStrLen(const_cast<CHAR*>(long_name)) > 0) {
    fsUnicodeCopyStr(out, const_cast<CHAR*>(long_name));
    return;
  }
  fsAsciiToUnicode(const_cast<CHAR*>(short_name), out, TRUE);
  if (de.ucDirNTRes & 0x08) fsUnicodeToLowerCase(out);
}

INT scan_directory(LDISK_T* ptLDisk, CHAR* suDir, CHAR* szDir, TreeWalk& walk, UINT32& orphans);

// Scans the subdirectory 'name' of 'parent' (its result does not matter: a
// subtree that cannot be walked is skipped).
void scan_subdirectory(LDISK_T* ld, CHAR* parent, CHAR* name, CHAR* short_name, TreeWalk& walk, UINT32& orphans) {
  CHAR path[kPathBytes];
  INT parent_len = fsUnicodeStrLen(parent), name_len = fsUnicodeStrLen(name);
  if (parent_len + 2 + name_len > kMaxPathBytes) return;
  fsUnicodeCopyStr(path, parent);
  if (parent_len < 2 || path[parent_len - 2] != '\\' || path[parent_len - 1] != 0) {
    static const CHAR kSlash[4] = {'\\', 0, 0, 0};
    fsUnicodeStrCat(path, const_cast<CHAR*>(kSlash));
  }
  fsUnicodeStrCat(path, name);
  scan_directory(ld, path, short_name, walk, orphans);
}

// The checks of one entry's first cluster C and size S.
void check_entry(LDISK_T* ld, INT h, DIR_ENT_T& de, UINT32 set_start) {
  const FAT_INFO_T& fi = ld->tFatInfo;
  bool is_dir = (de.ucDirAttrib & FA_DIR) != 0;
  UINT32 c = first_cluster(de), s = get32(de.pucDirFileSize);
  if (fs_is_valid_cluster(fi, c)) {
    UINT32 next = 0;
    if (fs_read_fat_table(ld, c, &next) < 0) return;
    if (next == 0) {
      if (is_dir) {
        erase_entry_set(h, set_start);
        return;
      }
      set_first_cluster(de, 0);
      put32(de.pucDirFileSize, 0);
      rewrite_entry(h, de);
    } else if (!is_dir && s == 0) {
      set_first_cluster(de, 0);
      rewrite_entry(h, de);
      fs_fat_reclaim_clusters(ld, c);
    }
  } else if (c == 0) {
    if (s != 0) {
      put32(de.pucDirFileSize, 0);
      rewrite_entry(h, de);
    }
  } else {
    set_first_cluster(de, 0);
    put32(de.pucDirFileSize, 0);
    rewrite_entry(h, de);
  }
}

INT scan_directory(LDISK_T* ptLDisk, CHAR* suDir, CHAR* szDir, TreeWalk& walk, UINT32& orphans) {
  INT h = fsOpenFile(suDir, szDir, kDirOpenFlags);
  if (h < 0) return h;
  FILE_T* dir = fsHandleToDescriptor(h);
  if (!walk.enter(dir->tFatFcb.uFirstClusNo)) {
    fsCloseFile(h);
    return 0;
  }
  fs_grant_write_access(h);
  UINT8 name_buf[kNameBuffBytes];
  CHAR name[kNameBuffBytes];
  CHAR short_name[14];
  INT ret;
  while (true) {
    CHAR* long_name = nullptr;
    DIR_ENT_T de;
    UINT32 set_start = 0;
    ret = fs_fat_get_next_dir_entry(dir, name_buf, &long_name, &de, &set_start, &orphans);
    if (ret < 0) break;
    fs_fat_get_sdir_name(short_name, &de);
    if (strcmp(short_name, ".") == 0 || strcmp(short_name, "..") == 0) continue;
    bool is_dir = (de.ucDirAttrib & FA_DIR) != 0;
    if (is_dir && first_cluster(de) == 0) {
      erase_entry_set(h, set_start);
      continue;
    }
    if (is_dir) {
      entry_name(long_name, de, short_name, name);
      scan_subdirectory(ptLDisk, suDir, name, short_name, walk, orphans);
    }
    check_entry(ptLDisk, h, de, set_start);
  }
  walk.leave();
  fsCloseFile(h);
  return ret == FAT_ERR_NO_MORE_ENTRIES ? 0 : ret;
}

}  // namespace

extern "C" INT fsScanDisk(INT nDriveNo) {
  FsLock lock;
  LDISK_T* ld = nullptr;
  INT ret = fs_lookup_drive(nDriveNo, &ld);
  if (ret < 0) return ret;
  if (ld->ucFileSysType != 16 && ld->ucFileSysType != 32) return FAT_ERR_NOT_SUPPORTED;
  if (ld->uFreeSpace == kFreeSpaceUnknown) {
    ret = read_fs_info(ld);
    if (ret < 0) return ret;
  }
  ret = fs_fat_flush_sector_cache(ld);
  if (ret < 0) return ret;
  CHAR root[8] = {(CHAR)ld->nDriveNo, 0, ':', 0, '\\', 0, 0, 0};
  TreeWalk walk(ld);
  UINT32 orphans = 0;
  ret = scan_directory(ld, root, nullptr, walk, orphans);
  if (orphans != 0) sysprintf("fsScanDisk: %u orphan long-name entries on %c:\n", (unsigned)orphans, ld->nDriveNo);
  if (ret >= 0) {
    INT flushed = fs_fat_flush_sector_cache(ld);
    if (flushed == 0) flushed = fs_flush_iow_cache();
    if (flushed < 0) ret = flushed;
  }
  return ret;
}
