// File operations of FAT volumes: open (and create), read and write through
// the file's buffer window, size changes, seek with the optional cluster-run
// cache, status, and close.
//
// The buffer window covers an aligned piece of the current cluster. The
// current cluster holds the byte at the position, except when the position
// equals the size at a cluster boundary: then it is the cluster before.

#include <cstdlib>

#include "fat_internal.h"

namespace {

constexpr UINT32 kNoMapping = 0xFFFE0000u;
constexpr INT64 kMaxFileSize = 0xFFFFFFFFll;

bool opened_as_dir(const FILE_T* f) { return (f->uFlag & FS_OPEN_DIRECTORY) && !(f->uFlag & FS_OPEN_DIR_AS_FILE); }

// Whether the file has a directory entry of its own to write back.
bool has_own_entry(const FILE_T* f) {
  return !(f->uFlag & (FS_FILE_IS_ROOT | FS_FILE_ENTRY_GONE)) && f->tFatFcb.uDirEntSecNo != kNoSector;
}

UINT32 cluster_bytes(const FILE_T* f) { return f->ptLDisk->tFatInfo.uBytesPerClus; }

void setup_buffer(FILE_T* f) {
  FAT_FCB_T& fcb = f->tFatFcb;
  if (fcb.uFileBuffSize != 0) return;
  UINT32 size = fcb.bIsFat16Root ? kSectorSize : cluster_bytes(f);
  if (size > (UINT32)kFileBuffSize) size = kFileBuffSize;
  fcb.uFileBuffSize = size;
  memset(fcb.pucFileBuff, 0, size);
  fcb.nFileBuffSecCnt = (INT)(size / kSectorSize);
  fcb.n64FileBuffMapPos = kNoMapping;
  fcb.uFileBuffSecNo = kNoSector;
  fcb.bIsFileBuffDirty = FALSE;
}

void unmap_buffer(FAT_FCB_T& fcb) {
  fcb.n64FileBuffMapPos = kNoMapping;
  fcb.uFileBuffSecNo = kNoSector;
  fcb.bIsFileBuffDirty = FALSE;
}

bool in_window(const FAT_FCB_T& fcb) {
  return fcb.uFileBuffSecNo != kNoSector && fcb.n64FilePos >= fcb.n64FileBuffMapPos &&
         fcb.n64FilePos < fcb.n64FileBuffMapPos + (INT64)fcb.uFileBuffSize;
}

// The window's dirty flag holds a bit per sector of the window (at most
// 8): only the sectors written into reach the disk, a run at a time.
void mark_dirty(FAT_FCB_T& fcb, INT64 offset, INT64 bytes) {
  UINT32 first = (UINT32)offset / kSectorSize, last = (UINT32)(offset + bytes - 1) / kSectorSize;
  fcb.bIsFileBuffDirty |= (BOOL)(((2u << last) - 1) & ~((1u << first) - 1));
}

INT write_back_buffer(FILE_T* f) {
  FAT_FCB_T& fcb = f->tFatFcb;
  if (!fcb.bIsFileBuffDirty || fcb.uFileBuffSecNo == kNoSector) return 0;
  UINT32 dirty = (UINT32)fcb.bIsFileBuffDirty;
  for (INT s = 0; s < fcb.nFileBuffSecCnt;) {
    if (!(dirty & (1u << s))) {
      ++s;
      continue;
    }
    INT end = s + 1;
    while (end < fcb.nFileBuffSecCnt && (dirty & (1u << end))) ++end;
    PDISK_T* disk = f->ptLDisk->ptPDisk;
    UINT32 sector = fcb.uFileBuffSecNo + (UINT32)s;
    UINT8* data = fcb.pucFileBuff + s * kSectorSize;
    INT ret = (f->uFlag & kFileLateWrites) ? fs_io_write_late(disk, sector, end - s, data)
                                           : fs_io_write(disk, sector, end - s, data);
    if (ret == FAT_ERR_WRITE_PROTECTED) unmap_buffer(fcb);
    if (ret < 0) return ret;
    // What is written is clean: a failure later leaves only the rest dirty.
    fcb.bIsFileBuffDirty &= ~(BOOL)(((1u << end) - 1) & ~((1u << s) - 1));
    s = end;
  }
  fcb.bIsFileBuffDirty = FALSE;
  return 0;
}

// Moves the window to the piece that holds the position, reading it unless
// the caller overwrites all of it.
INT move_window(FILE_T* f, bool whole_overwrite) {
  FAT_FCB_T& fcb = f->tFatFcb;
  INT ret = write_back_buffer(f);
  if (ret < 0) return ret;
  const FAT_INFO_T& fi = f->ptLDisk->tFatInfo;
  INT64 map = fcb.n64FilePos & ~(INT64)(fcb.uFileBuffSize - 1);
  UINT32 sector = fcb.bIsFat16Root
                      ? fi.uRootDirStartSec + (UINT32)(map / kSectorSize)
                      : fs_cluster_to_sector(fi, fcb.uCurClusNo) + fs_cluster_offset(fi, map) / kSectorSize;
  fcb.n64FileBuffMapPos = map;
  fcb.uFileBuffSecNo = sector;
  if (whole_overwrite) return 0;
  ret = fs_io_read(f->ptLDisk->ptPDisk, sector, fcb.nFileBuffSecCnt, fcb.pucFileBuff);
  if (ret < 0) unmap_buffer(fcb);
  return ret < 0 ? ret : 0;
}

INT grow_chain(FILE_T* f);

// ---- Whole sectors straight between the caller and the driver ----------------

// Sectors [sector, sector + count) of the disk that the window also holds.
// (Neither range runs past the last sector number: the distance from the
// lower start to the other start, taken modulo 2^32, tells.)
bool window_overlaps(const FAT_FCB_T& fcb, UINT32 sector, UINT32 count) {
  UINT32 lo = fcb.uFileBuffSecNo;
  return lo != kNoSector && (sector - lo < (UINT32)fcb.nFileBuffSecCnt || lo - sector < count);
}

// Copies what a direct write put on sectors the window also holds into the
// window, which stays clean.
void refresh_window(FAT_FCB_T& fcb, UINT32 sector, UINT32 count, const UINT8* data) {
  if (!window_overlaps(fcb, sector, count)) return;
  UINT32 lo = sector > fcb.uFileBuffSecNo ? sector : fcb.uFileBuffSecNo;
  UINT64 hi = (UINT64)sector + count, whi = (UINT64)fcb.uFileBuffSecNo + (UINT64)fcb.nFileBuffSecCnt;
  if (whi < hi) hi = whi;
  memcpy(fcb.pucFileBuff + (lo - fcb.uFileBuffSecNo) * kSectorSize, data + (lo - sector) * kSectorSize,
         (size_t)(hi - lo) * kSectorSize);
}

// The run of whole sectors from the position: at most 'bytes' (a multiple of
// the sector size), up to the end of the clusters that follow the current
// one on the disk. '*last' is the run's last cluster. With 'grow', clusters
// are added at the chain's end while the request goes on (a cluster that
// does not continue the run ends it, and the next run starts there).
INT contiguous_run(FILE_T* f, INT64 bytes, bool grow, UINT32* sector, INT64* run, UINT32* last) {
  FAT_FCB_T& fcb = f->tFatFcb;
  LDISK_T* ld = f->ptLDisk;
  const FAT_INFO_T& fi = ld->tFatInfo;
  UINT32 bpc = fi.uBytesPerClus;
  UINT32 offset = fs_cluster_offset(fi, fcb.n64FilePos);
  UINT32 c = fcb.uCurClusNo;
  *sector = fs_cluster_to_sector(fi, c) + offset / kSectorSize;
  *run = (INT64)(bpc - offset) < bytes ? (INT64)(bpc - offset) : bytes;
  while (*run < bytes) {
    INT64 rest = bytes - *run;
    // Whole runs of FAT entries at a time where the cached FAT shows them.
    UINT32 wanted = fs_clusters_for(fi, (UINT32)rest);  // a request is below 2 GiB
    UINT32 steps = fs_fat_follow_run(ld, &c, wanted);
    if (steps == 0 && grow && c == fcb.uLastClusNo) {
      steps = fs_fat_extend_run(f, wanted);
      c = fcb.uLastClusNo;
    }
    if (steps != 0) {
      *run += (INT64)steps * bpc < rest ? (INT64)steps * bpc : rest;
      continue;
    }
    UINT32 next;
    if (fs_read_fat_table(ld, c, &next) < 0) break;
    if (!fs_is_valid_cluster(fi, next)) {
      // The chain ends here: only a write adds to it, as its own loop
      // would when it reached this cluster's end.
      if (!grow || c != fcb.uLastClusNo) break;
      UINT32 current = fcb.uCurClusNo;
      INT ret = grow_chain(f);
      fcb.uCurClusNo = current;
      if (ret < 0) break;
      next = fcb.uLastClusNo;
    }
    if (next != c + 1) break;
    c = next;
    *run += (INT64)bpc < bytes - *run ? (INT64)bpc : bytes - *run;
  }
  *last = c;
  return 0;
}

// The whole sectors in 'bytes'. (Positions, sizes and counts are never
// negative: masks and unsigned divisions spare the chip the sign handling of
// 64-bit remainders.)
INT64 whole_sectors(INT64 bytes) { return bytes & ~(INT64)(kSectorSize - 1); }

// Whether the transfer at the position may go straight to the driver: it
// starts on a sector and covers at least one whole sector of the file's data
// area (the FAT12/16 root directory always goes through the window).
bool direct_transfer(const FILE_T* f, INT64 bytes) {
  const FAT_FCB_T& fcb = f->tFatFcb;
  return !fcb.bIsFat16Root && (fcb.n64FilePos & (kSectorSize - 1)) == 0 && bytes >= kSectorSize &&
         fcb.uFileBuffSize != 0 && !(f->uFlag & kFileLateWrites);
}

// Moves 'bytes' (whole sectors), or the part of them that lies in one run of
// clusters, straight between 'buf' and the driver; '*done' is what moved. A
// dirty window over those sectors reaches the disk first, and after a write
// the window holds what was written.
[[gnu::always_inline]] inline INT transfer_direct(FILE_T* f, UINT8* buf, INT64 bytes, bool write, INT64* done) {
  FAT_FCB_T& fcb = f->tFatFcb;
  const FAT_INFO_T& fi = f->ptLDisk->tFatInfo;
  UINT32 sector, last = fcb.uCurClusNo;
  UINT32 offset = fs_cluster_offset(fi, fcb.n64FilePos);
  if ((INT64)(fi.uBytesPerClus - offset) >= bytes) {
    // Within the current cluster (a sequential transfer of a cluster or
    // less): no run to look for.
    sector = fs_cluster_to_sector(fi, last) + offset / kSectorSize;
    *done = bytes;
  } else {
    contiguous_run(f, bytes, write, &sector, done, &last);
  }
  UINT32 count = (UINT32)((UINT64)*done / kSectorSize);
  bool overlap = window_overlaps(fcb, sector, count);
  if (overlap && fcb.bIsFileBuffDirty) {
    INT ret = write_back_buffer(f);
    if (ret < 0) return ret;
  }
  PDISK_T* disk = f->ptLDisk->ptPDisk;
  INT ret = write ? fs_io_write_direct(disk, sector, (INT)count, buf) : fs_io_read_direct(disk, sector, (INT)count, buf);
  if (ret < 0) return ret;
  if (write && overlap) refresh_window(fcb, sector, count, buf);
  fcb.uCurClusNo = last;
  return 0;
}

// Appends a cluster after the last one and makes it current.
INT grow_chain(FILE_T* f) {
  FAT_FCB_T& fcb = f->tFatFcb;
  fcb.uCurClusNo = fcb.uLastClusNo;
  INT ret = fs_fat_extend_run(f, 1) == 1 ? 0 : fs_fat_allocate_cluster(f);
  if (ret < 0) return ret;
  fcb.uCurClusNo = fcb.uLastClusNo;
  f->uFlag |= FS_FILE_CHANGED;
  return 0;
}

// Walks the chain from the first cluster: counts clusters, finds the last
// one, and builds the run cache when asked. A chain that loops is broken:
// no read or write may go round it.
INT walk_chain(FILE_T* f, UINT32* count) {
  FAT_FCB_T& fcb = f->tFatFcb;
  LDISK_T* ld = f->ptLDisk;
  const FAT_INFO_T& fi = ld->tFatInfo;
  *count = 0;
  UINT32 c = fcb.uFirstClusNo;
  ChainGuard guard(c);
  while (fs_is_valid_cluster(fi, c)) {
    ++*count;
    fcb.uLastClusNo = c;
    if (f->uFlag & FS_OPEN_CLUSTER_CACHE) {
      INT ret = fs_cc_add_cluster(&fcb, c, fi.uBytesPerClus);
      if (ret < 0) return ret;
    }
    INT ret = fs_read_fat_table(ld, c, &c);
    if (ret < 0) return ret;
    if (guard.loops(c)) return FAT_ERR_BROKEN_CHAIN;
  }
  return 0;
}

void free_run_cache(FAT_FCB_T& fcb) {
  free(fcb.pucCCBuff);
  fcb.pucCCBuff = nullptr;
  fcb.uCCBuffSize = fcb.uCCEntCnt = fcb.uCCDoneFPos = 0;
}

// Ends the run cache at the run that holds the new last cluster.
void cut_run_cache(FAT_FCB_T& fcb, UINT32 last, UINT32 bytes_per_clus) {
  if (fcb.pucCCBuff == nullptr) return;
  UINT32 covered = 0;
  for (UINT32 i = 0; i < fcb.uCCEntCnt; ++i) {
    UINT32 first = fcb.pucCCBuff[2 * i], len = fcb.pucCCBuff[2 * i + 1];
    if (last >= first && last < first + len) {
      fcb.pucCCBuff[2 * i + 1] = last - first + 1;
      fcb.uCCEntCnt = i + 1;
      fcb.uCCDoneFPos = (covered + last - first + 1) * bytes_per_clus;
      return;
    }
    covered += len;
  }
}

// Writes the dot entries of a new directory: ".." twice, then "." over the
// first once the directory has its own cluster.
INT write_dot_entries(FILE_T* f, UINT32 parent_cluster) {
  DIR_ENT_T dots[2];
  memset(dots, 0, sizeof dots);
  for (DIR_ENT_T& d : dots) {
    memset(d.pucDirName, ' ', 8);
    memset(d.pucDirExtName, ' ', 3);
    d.pucDirName[0] = d.pucDirName[1] = '.';
    d.ucDirAttrib = FA_DIR;
    put16(d.pucDirFirstClusHi, parent_cluster >> 16);
    put16(d.pucDirFirstClusLo, parent_cluster & 0xFFFF);
  }
  INT n = 0;
  INT ret = f->ptFileOP->fwrite(f, reinterpret_cast<UINT8*>(dots), sizeof dots, &n);
  if (ret < 0) return ret;
  if (f->ptFileOP->fseek(f, 0) < 0) return FAT_ERR_GENERAL;
  DIR_ENT_T& self = dots[0];
  self.pucDirName[1] = ' ';
  UINT32 own = f->tFatFcb.uFirstClusNo;
  put16(self.pucDirFirstClusHi, own >> 16);
  put16(self.pucDirFirstClusLo, own & 0xFFFF);
  ret = f->ptFileOP->fwrite(f, reinterpret_cast<UINT8*>(&self), sizeof self, &n);
  // Into the I/O cache at once: the entry that names the directory is late
  // and may reach the disk at any commit from now on, never before its dots.
  return ret < 0 ? ret : write_back_buffer(f);
}

// Drops the chain of an existing file opened with FS_OPEN_CREATE.
INT truncate_to_empty(FILE_T* f) {
  FAT_FCB_T& fcb = f->tFatFcb;
  UINT32 first = fcb.uFirstClusNo;
  INT ret = fs_update_first_cluster(f, 0);
  if (ret < 0) return ret;
  fcb.n64FileSize = fcb.n64FilePos = 0;
  fcb.uCurClusNo = fcb.uLastClusNo = 0;
  f->uFlag |= FS_FILE_CHANGED;
  return fs_fat_reclaim_clusters(f->ptLDisk, first);
}

bool is_dot_entry(const FAT_FCB_T& fcb) {
  return (fcb.ucDirAttrib & FA_DIR) && (strcmp(fcb.szShortName, ".") == 0 || strcmp(fcb.szShortName, "..") == 0);
}

// A "." or ".." entry names a directory and is no entry of its own: the file
// becomes that directory (the root when the entry holds cluster 0), and
// nothing is ever written to the dot entry through it.
void take_named_directory(FILE_T* f) {
  FAT_FCB_T& fcb = f->tFatFcb;
  const FAT_INFO_T& fi = f->ptLDisk->tFatInfo;
  fcb.uDirEntSecNo = kNoSector;
  fcb.nDirEntInSecOffset = 0;
  if (fcb.uFirstClusNo != 0 && !(fi.ucFatType == 32 && fcb.uFirstClusNo == fi.uBpbRootClus)) return;
  f->uFlag |= FS_FILE_IS_ROOT;
  if (fi.ucFatType == 32)
    fcb.uFirstClusNo = fi.uBpbRootClus;
  else
    fcb.bIsFat16Root = TRUE;
}

INT create_entry(FILE_T* f, CHAR* path, CHAR* ascii, CreateScan* scan) {
  // The entry operations open the parent by its full path.
  UINT8 full[kMaxPathBytes + 8];
  full[0] = (UINT8)f->ptLDisk->nDriveNo;
  full[1] = 0;
  full[2] = ':';
  full[3] = 0;
  full[4] = '\\';
  full[5] = 0;
  fsUnicodeCopyStr(full + 6, path);
  UINT32 parent = 0;
  INT ret = fs_fat_create_file(f, reinterpret_cast<CHAR*>(full), ascii, &parent, scan);
  if (ret < 0) {
    FAT_INFO_T& fi = f->ptLDisk->tFatInfo;
    if (fi.uFreeClusSearchIdx > 3) --fi.uFreeClusSearchIdx;
    return ret;
  }
  if (!(f->uFlag & FS_OPEN_DIRECTORY)) return 0;
  ret = write_dot_entries(f, parent);
  if (ret < 0) f->uFlag |= kFileDirWithoutDots;
  return ret;
}

INT fat_fopen(FILE_T* f, CHAR* path, CHAR* ascii) {
  FAT_FCB_T& fcb = f->tFatFcb;
  LDISK_T* ld = f->ptLDisk;
  const FAT_INFO_T& fi = ld->tFatInfo;
  bool created = false;
  if (f->uFlag & FS_FILE_IS_ROOT) {
    if (!(f->uFlag & (FS_OPEN_DIRECTORY | FS_OPEN_DIR_AS_FILE))) return FAT_ERR_IS_DIRECTORY;
    fcb.uDirEntSecNo = kNoSector;
    if (fi.ucFatType != 32) {
      fcb.bIsFat16Root = TRUE;
      fcb.n64FileSize = (INT64)fi.usBpbRootEntCnt * kDirEntSize;
      return 0;
    }
    fcb.uFirstClusNo = fi.uBpbRootClus;
  } else {
    // An open that may create walks the directory once: the search gathers
    // what the new entry needs as well.
    CreateScan scan;
    CHAR ticks[16];
    CreateScan* for_create = nullptr;
    if (f->uFlag & FS_OPEN_CREATE) {
      scan.ascii = fs_short_name_source(ascii, ticks);
      for_create = &scan;
    }
    INT ret = fs_fat_search_for_create(f, path, for_create);
    if (ret < 0 && ret != FAT_ERR_FILE_NOT_FOUND) return ret;
    // An open that must have its entry alone is refused while another open
    // has it, whatever name reached it.
    if (ret == 0 && fs_open_needs_alone(f) &&
        fs_is_entry_open(ld, fcb.uDirEntSecNo, fcb.nDirEntInSecOffset, nullptr))
      return FAT_ERR_ALREADY_OPEN;
    if (ret == FAT_ERR_FILE_NOT_FOUND) {
      if (!(f->uFlag & FS_OPEN_CREATE)) return ret;
      ret = create_entry(f, path, ascii, for_create);
      if (ret < 0) return ret;
      created = true;
    } else {
      if (is_dot_entry(fcb)) take_named_directory(f);
      if (f->uFlag & FS_OPEN_EXCLUSIVE) return FAT_ERR_FILE_EXISTS;
      if ((f->uFlag & FS_FILE_WRITE_ACCESS) && (fcb.ucDirAttrib & FA_RDONLY) && !(f->uFlag & FS_OPEN_IGNORE_READONLY))
        return FAT_ERR_READ_ONLY_FILE;
    }
    // The kind is checked before anything is truncated: FS_OPEN_CREATE never
    // frees the chain of a directory (or of a file opened as one).
    bool is_dir = (fcb.ucDirAttrib & FA_DIR) != 0;
    if (!opened_as_dir(f) && is_dir && !(f->uFlag & FS_OPEN_DIR_AS_FILE)) return FAT_ERR_IS_DIRECTORY;
    if (opened_as_dir(f) && !is_dir) return FAT_ERR_NOT_DIRECTORY;
    if (!created && (f->uFlag & FS_OPEN_CREATE) && !is_dir && fs_is_valid_cluster(fi, fcb.uFirstClusNo)) {
      ret = truncate_to_empty(f);
      if (ret < 0) return ret;
    }
    if (fcb.bIsFat16Root) {
      fcb.n64FileSize = (INT64)fi.usBpbRootEntCnt * kDirEntSize;
      return 0;
    }
  }
  UINT32 clusters = 0;
  fcb.uLastClusNo = 0;
  free_run_cache(fcb);
  INT ret = walk_chain(f, &clusters);
  if (ret < 0) return ret;
  if (f->uFlag & FS_OPEN_APPEND) {
    fcb.uCurClusNo = fcb.uLastClusNo;
    fcb.n64FilePos = fcb.n64FileSize;
  } else {
    fcb.uCurClusNo = fcb.uFirstClusNo;
    fcb.n64FilePos = 0;
  }
  if (f->uFlag & FS_OPEN_DIRECTORY) fcb.n64FileSize = (INT64)clusters * fi.uBytesPerClus;
  return 0;
}

INT fat_fread(FILE_T* f, UINT8* out, INT n, INT* count) {
  FAT_FCB_T& fcb = f->tFatFcb;
  *count = 0;
  if (n <= 0) return 0;
  if (fcb.n64FilePos >= fcb.n64FileSize) return FAT_ERR_EOF;
  if (!(f->uFlag & FS_FILE_READ_ACCESS)) return FAT_ERR_READ_DENIED;
  setup_buffer(f);
  const FAT_INFO_T& fi = f->ptLDisk->tFatInfo;
  if (!fcb.bIsFat16Root && !fs_is_valid_cluster(fi, fcb.uCurClusNo)) return FAT_ERR_BROKEN_CHAIN;
  while (n > 0) {
    INT64 k = fcb.n64FileSize - fcb.n64FilePos < n ? fcb.n64FileSize - fcb.n64FilePos : n;
    if (direct_transfer(f, k)) {
      INT ret = transfer_direct(f, out, whole_sectors(k), false, &k);
      if (ret < 0) return ret;
    } else {
      if (!in_window(fcb)) {
        if (fcb.bIsFat16Root && fi.uRootDirStartSec + fcb.n64FilePos / kSectorSize >= fi.uDataSecStart)
          return FAT_ERR_EOF;
        INT ret = move_window(f, false);
        if (ret < 0) return ret;
      }
      INT64 offset = fcb.n64FilePos - fcb.n64FileBuffMapPos;
      if (k > (INT64)fcb.uFileBuffSize - offset) k = (INT64)fcb.uFileBuffSize - offset;
      memcpy(out, fcb.pucFileBuff + offset, (size_t)k);
    }
    out += k;
    n -= (INT)k;
    *count += (INT)k;
    fcb.n64FilePos += k;
    if (fcb.n64FilePos >= fcb.n64FileSize) break;
    if (fcb.bIsFat16Root || fs_cluster_offset(fi, fcb.n64FilePos) != 0) continue;
    UINT32 next;
    INT ret = fs_read_fat_table(f->ptLDisk, fcb.uCurClusNo, &next);
    if (ret < 0) return ret;
    if (!fs_is_valid_cluster(fi, next)) {
      if (opened_as_dir(f) && n == 0) {
        fcb.n64FileSize = fcb.n64FilePos;
        break;
      }
      return FAT_ERR_GENERAL;
    }
    fcb.uCurClusNo = next;
  }
  return 0;
}

// Whether a write stands on the last cluster of a plain file's chain. A
// file open for writing is open nowhere else, so nothing else grows its
// chain: the entry after its last cluster ends the chain without a look at
// the FAT. (Directories grow under creates, and a gone entry lost its chain.)
bool on_last_cluster(const FILE_T* f) {
  const FAT_FCB_T& fcb = f->tFatFcb;
  return fcb.uCurClusNo == fcb.uLastClusNo && !(fcb.ucDirAttrib & FA_DIR) &&
         !(f->uFlag & (FS_OPEN_DIRECTORY | FS_OPEN_DIR_AS_FILE | FS_FILE_IS_ROOT | FS_FILE_ENTRY_GONE));
}

// The cluster after the current one, added when the chain ends there.
INT step_or_grow(FILE_T* f) {
  FAT_FCB_T& fcb = f->tFatFcb;
  if (on_last_cluster(f)) return grow_chain(f);
  UINT32 next;
  INT ret = fs_read_fat_table(f->ptLDisk, fcb.uCurClusNo, &next);
  if (ret < 0) return ret;
  if (!fs_is_valid_cluster(f->ptLDisk->tFatInfo, next)) return grow_chain(f);
  fcb.uCurClusNo = next;
  return 0;
}

// Before writing at the size on a cluster boundary the cluster that will
// hold the position is found or added.
INT prepare_append(FILE_T* f) {
  FAT_FCB_T& fcb = f->tFatFcb;
  const FAT_INFO_T& fi = f->ptLDisk->tFatInfo;
  if (fcb.n64FilePos != fcb.n64FileSize || fs_cluster_offset(fi, fcb.n64FilePos) != 0) return 0;
  if (fcb.uCurClusNo == 0) return grow_chain(f);
  if (fcb.n64FilePos == 0) return 0;
  // A sequential append: the chain grows without a call through step_or_grow.
  if (on_last_cluster(f)) return grow_chain(f);
  return step_or_grow(f);
}

// A write of whole clusters at the end of a plain file (on a cluster
// boundary, its window holding nothing unwritten): the chain grows by the
// clusters that follow its last one on the disk, as many as the write fills,
// and their sectors go to the driver in one call, without the steps of the
// general loop. Returns the bytes written (0: the general loop decides).
INT64 append_whole_clusters(FILE_T* f, UINT8* in, INT64 n, INT* ret) {
  FAT_FCB_T& fcb = f->tFatFcb;
  const FAT_INFO_T& fi = f->ptLDisk->tFatInfo;
  *ret = 0;
  if (n < (INT64)fi.uBytesPerClus || fcb.n64FilePos != fcb.n64FileSize || fcb.n64FilePos == 0 ||
      fs_cluster_offset(fi, fcb.n64FilePos) != 0 || fcb.bIsFileBuffDirty || !on_last_cluster(f))
    return 0;
  UINT32 last = fcb.uLastClusNo;
  UINT32 added = fs_fat_extend_run(f, (UINT32)(n >> __builtin_ctz(fi.uBytesPerClus)));
  if (added == 0) return 0;
  UINT32 sector = fs_cluster_to_sector(fi, last + 1), sectors = added * fi.uBpbSecPerClus;
  // On failure the clusters added stay in the chain, the current one stays
  // the last before them: the next write takes them.
  *ret = fs_io_write_direct(f->ptLDisk->ptPDisk, sector, (INT)sectors, in);
  if (*ret < 0) return 0;
  refresh_window(fcb, sector, sectors, in);
  INT64 bytes = (INT64)added * fi.uBytesPerClus;
  fcb.uCurClusNo = fcb.uLastClusNo;
  fcb.n64FilePos += bytes;
  fcb.n64FileSize = fcb.n64FilePos;
  return bytes;
}

// The pieces of a write that go straight to the driver, without the steps
// of the general loop: most pieces of a sequential write below a cluster.
enum DirectPiece {
  kGeneral,    // the general steps
  kInCluster,  // whole sectors from a sector inside the current cluster (not
               // its start) to a sector inside it, or to its end on the
               // chain's last cluster, on sectors the window does not hold
  kNewCluster  // whole sectors at the end of the file on a cluster boundary,
               // within the cluster the chain grows by
};

// Which piece a write of 'n' bytes (above 0) is; for a piece in the current
// cluster, '*sector' is where it goes. Neither has anything else to do: no
// whole cluster to append, no cluster to step into, no window to write back
// or to refresh.
DirectPiece direct_piece(const FILE_T* f, INT n, UINT32* sector) {
  const FAT_FCB_T& fcb = f->tFatFcb;
  const FAT_INFO_T& fi = f->ptLDisk->tFatInfo;
  UINT32 pos = (UINT32)fcb.n64FilePos, offset = fs_cluster_offset(fi, pos), end = offset + (UINT32)n;
  // (Below 4 GiB: the position's high half is 0 and the end does not wrap.)
  if (((pos | (UINT32)n) & (kSectorSize - 1)) != 0 || end > fi.uBytesPerClus || fcb.bIsFat16Root ||
      (f->uFlag & kFileLateWrites) || fcb.uFileBuffSize == 0 || !fs_is_valid_cluster(fi, fcb.uCurClusNo) ||
      ((UINT64)fcb.n64FilePos >> 32) != 0 || pos + (UINT32)n < pos)
    return kGeneral;
  if (offset == 0)
    return fcb.n64FilePos == fcb.n64FileSize && fcb.n64FilePos != 0 && on_last_cluster(f) ? kNewCluster : kGeneral;
  if (end == fi.uBytesPerClus && !on_last_cluster(f)) return kGeneral;
  *sector = fs_cluster_to_sector(fi, fcb.uCurClusNo) + offset / kSectorSize;
  return window_overlaps(fcb, *sector, (UINT32)n / kSectorSize) ? kGeneral : kInCluster;
}

// Counts 'k' bytes written at the position.
void advance_written(FILE_T* f, INT64 k, INT* count) {
  FAT_FCB_T& fcb = f->tFatFcb;
  f->uFlag |= FS_FILE_CHANGED;
  *count += (INT)k;
  fcb.n64FilePos += k;
  if (fcb.n64FilePos > fcb.n64FileSize) fcb.n64FileSize = fcb.n64FilePos;
}

// The steps of a write in general ('n' above 0).
[[gnu::noinline]] INT write_pieces(FILE_T* f, UINT8* in, INT n, INT* count) {
  FAT_FCB_T& fcb = f->tFatFcb;
  const FAT_INFO_T& fi = f->ptLDisk->tFatInfo;
  if (!fcb.bIsFat16Root && fcb.uCurClusNo != 0 && !fs_is_valid_cluster(fi, fcb.uCurClusNo)) return FAT_ERR_BROKEN_CHAIN;
  setup_buffer(f);
  // A FAT file ends below 4 GiB: the rest of the request is refused.
  INT limited = FAT_ERR_DISK_FULL;
  if (fcb.n64FilePos + n <= kMaxFileSize)
    limited = 0;
  else
    n = (INT)(kMaxFileSize - fcb.n64FilePos);
  // The cluster that holds the byte before the position. A piece that
  // fails leaves the position where it was: at the file's end on a cluster
  // boundary the current cluster must then be this one again, whatever the
  // chain grew by, so that the next write steps into the clusters added
  // instead of adding more behind them.
  UINT32 behind = fcb.uCurClusNo;
  auto failed = [&](INT ret) {
    if (!fcb.bIsFat16Root && fcb.n64FilePos == fcb.n64FileSize && fcb.n64FilePos > 0 &&
        fs_cluster_offset(fi, fcb.n64FilePos) == 0)
      fcb.uCurClusNo = behind;
    return ret;
  };
  for (INT64 flat = 1; !fcb.bIsFat16Root && n > 0 && flat != 0;) {
    INT ret;
    flat = append_whole_clusters(f, in, n, &ret);
    if (ret < 0) return failed(ret);
    in += flat;
    n -= (INT)flat;
    *count += (INT)flat;
    behind = fcb.uCurClusNo;
  }
  if (n == 0) return limited;
  if (!fcb.bIsFat16Root) {
    INT ret = prepare_append(f);
    if (ret < 0) return failed(ret);
  }
  while (n > 0) {
    INT64 k = n;
    if (direct_transfer(f, k)) {
      INT ret = transfer_direct(f, in, whole_sectors(k), true, &k);
      if (ret < 0) return failed(ret);
    } else {
      if (!in_window(fcb)) {
        if (fcb.bIsFat16Root && fi.uRootDirStartSec + fcb.n64FilePos / kSectorSize >= fi.uDataSecStart)
          return FAT_ERR_DIR_FULL;
        INT64 map = fcb.n64FilePos & ~(INT64)(fcb.uFileBuffSize - 1);
        bool whole = fcb.n64FilePos == map && n >= (INT)fcb.uFileBuffSize;
        INT ret = move_window(f, whole);
        if (ret < 0) return failed(ret);
      }
      INT64 offset = fcb.n64FilePos - fcb.n64FileBuffMapPos;
      if (k > (INT64)fcb.uFileBuffSize - offset) k = (INT64)fcb.uFileBuffSize - offset;
      memcpy(fcb.pucFileBuff + offset, in, (size_t)k);
      mark_dirty(fcb, offset, k);
    }
    advance_written(f, k, count);
    in += k;
    n -= (INT)k;
    if (fcb.bIsFat16Root || fs_cluster_offset(fi, fcb.n64FilePos) != 0) continue;
    // At the chain's end the next write (or prepare_append) adds the cluster.
    if (n == 0 && on_last_cluster(f)) break;
    behind = fcb.uCurClusNo;
    UINT32 next;
    INT ret = n > 0 ? step_or_grow(f) : fs_read_fat_table(f->ptLDisk, fcb.uCurClusNo, &next);
    if (ret < 0) return failed(ret);
    if (n == 0 && fs_is_valid_cluster(fi, next)) fcb.uCurClusNo = next;
  }
  return limited;
}

// The piece after the last direct one. A write on the same file with no
// other call of the library in between (the lock counted once more: the
// write's own) finds what that piece found: nothing but the library moves
// the window, the caches, the chain or the flags. So it goes on where that
// piece ended, within the sectors it checked, without the checks. (The dot
// entries of a new directory, the only writes through the operation table
// from inside the library, are never whole sectors.)
struct NextPiece {
  const FILE_T* file;  // null: none
  UINT64 calls;        // the lock's count the next write finds
  UINT32 sector;       // the sector at the position
  UINT32 sectors;      // how many from there a piece may take
};
NextPiece g_next;

// After a direct piece: the sectors left in the current cluster that the
// next may take (not the cluster's last when the chain goes on, nothing
// from 4 GiB on, none the window holds or the cache needs).
void leave_next_piece(const FILE_T* f, UINT32 sector) {
  const FAT_FCB_T& fcb = f->tFatFcb;
  const FAT_INFO_T& fi = f->ptLDisk->tFatInfo;
  UINT32 offset = fs_cluster_offset(fi, fcb.n64FilePos);
  UINT32 sectors = offset == 0 ? 0 : (fi.uBytesPerClus - offset) / kSectorSize;
  if (sectors != 0 && !on_last_cluster(f)) --sectors;
  if (sectors != 0 && fcb.n64FilePos + (INT64)sectors * kSectorSize > kMaxFileSize) --sectors;
  if (sectors != 0 && (window_overlaps(fcb, sector, sectors) || !fs_io_direct_ok(f->ptLDisk->ptPDisk, sector, (INT)sectors)))
    sectors = 0;
  g_next = {sectors != 0 ? f : nullptr, _fs_u64LockCalls + 1, sector, sectors};
}

// A write that does not go on from the last direct piece.
[[gnu::noinline]] INT write_new_piece(FILE_T* f, UINT8* in, INT n, INT* count) {
  *count = 0;
  g_next.file = nullptr;
  if (n <= 0) return 0;
  UINT32 sector;
  DirectPiece piece = direct_piece(f, n, &sector);
  if (piece == kGeneral) return write_pieces(f, in, n, count);
  FAT_FCB_T& fcb = f->tFatFcb;
  UINT32 behind = fcb.uCurClusNo, sectors = (UINT32)n / kSectorSize;
  INT ret = 0;
  if (piece == kNewCluster) {
    ret = grow_chain(f);
    sector = fs_cluster_to_sector(f->ptLDisk->tFatInfo, fcb.uCurClusNo);
  }
  if (ret == 0) ret = fs_io_write_direct(f->ptLDisk->ptPDisk, sector, (INT)sectors, in);
  // A piece that fails leaves the position where it was, and so the current
  // cluster: the next write steps into a cluster added, adding no other.
  if (ret < 0) {
    fcb.uCurClusNo = behind;
    return ret;
  }
  advance_written(f, n, count);
  leave_next_piece(f, sector + sectors);
  return 0;
}

// A write that goes on from the last direct piece pays for nothing else:
// the other steps stay out of line with their frame.
INT fat_fwrite(FILE_T* f, UINT8* in, INT n, INT* count) {
  // (Whole sectors, at least one and at most those left: 0 and below
  // wrap to the top.)
  if (f != g_next.file || _fs_u64LockCalls != g_next.calls || (n & (kSectorSize - 1)) != 0 ||
      (UINT32)n - 1 >= g_next.sectors * kSectorSize)
    return write_new_piece(f, in, n, count);
  UINT32 sectors = (UINT32)n / kSectorSize;
  INT ret = fs_io_write_through(f->ptLDisk->ptPDisk, g_next.sector, (INT)sectors, in);
  if (ret < 0) {
    *count = 0;
    g_next.file = nullptr;
    return ret;
  }
  *count = 0;
  advance_written(f, n, count);
  ++g_next.calls;
  g_next.sector += sectors;
  g_next.sectors -= sectors;
  return 0;
}

// Zeroes a cluster from byte 'from_offset' to its end
// (a grown file never shows what freed clusters held).
INT zero_cluster_tail(FILE_T* f, UINT32 cluster, UINT32 from_offset) {
  const FAT_INFO_T& fi = f->ptLDisk->tFatInfo;
  PDISK_T* disk = f->ptLDisk->ptPDisk;
  PoolSector buf;
  if (!buf) return FAT_ERR_NO_MEMORY;
  UINT32 first = fs_cluster_to_sector(fi, cluster);
  UINT32 sector = from_offset / kSectorSize, partial = from_offset % kSectorSize;
  if (partial != 0) {
    INT ret = fs_io_read(disk, first + sector, 1, buf.get());
    if (ret < 0) return ret;
    memset(buf.get() + partial, 0, kSectorSize - partial);
    ret = fs_io_write(disk, first + sector, 1, buf.get());
    if (ret < 0) return ret;
    ++sector;
  }
  memset(buf.get(), 0, kSectorSize);
  for (; sector < fi.uBpbSecPerClus; ++sector) {
    INT ret = fs_io_write(disk, first + sector, 1, buf.get());
    if (ret < 0) return ret;
  }
  return 0;
}

// Writes a smaller size into the file's directory entry, ahead of its close.
INT record_size(FILE_T* f, INT64 size) {
  const FAT_FCB_T& fcb = f->tFatFcb;
  if (!has_own_entry(f)) return 0;
  PoolSector buf;
  if (!buf) return FAT_ERR_NO_MEMORY;
  PDISK_T* disk = f->ptLDisk->ptPDisk;
  INT ret = fs_io_read_sector(disk, fcb.uDirEntSecNo, buf.get());
  if (ret < 0) return ret;
  put32(buf.get() + fcb.nDirEntInSecOffset + 28, (UINT32)size);
  return fs_io_write(disk, fcb.uDirEntSecNo, 1, buf.get());
}

// Ends the chain after 'keep' clusters and frees the rest.
INT cut_chain(FILE_T* f, INT64 keep) {
  FAT_FCB_T& fcb = f->tFatFcb;
  LDISK_T* ld = f->ptLDisk;
  const FAT_INFO_T& fi = ld->tFatInfo;
  UINT32 c = fcb.uFirstClusNo;
  for (INT64 i = 1; i < keep; ++i) {
    INT ret = fs_read_fat_table(ld, c, &c);
    if (ret < 0) return ret;
  }
  UINT32 rest;
  INT ret = fs_read_fat_table(ld, c, &rest);
  if (ret < 0) return ret;
  ret = fs_write_fat_table(ld, c, fi.uEndClusMark);
  if (ret < 0) return ret;
  fcb.uLastClusNo = c;
  ret = fs_fat_reclaim_clusters(ld, rest);
  if (ret < 0) return ret;
  cut_run_cache(fcb, c, fi.uBytesPerClus);
  return 0;
}

INT fat_fsizing(FILE_T* f, INT64 size) {
  FAT_FCB_T& fcb = f->tFatFcb;
  LDISK_T* ld = f->ptLDisk;
  const FAT_INFO_T& fi = ld->tFatInfo;
  if (size == fcb.n64FileSize) return 0;
  if (size < 0 || size > kMaxFileSize) return FAT_ERR_DISK_FULL;
  INT64 old_size = fcb.n64FileSize;
  if (size < old_size) {
    // The window never keeps data of clusters about to be freed.
    if (fcb.bIsFileBuffDirty && fcb.n64FileBuffMapPos < size) {
      INT ret = write_back_buffer(f);
      if (ret < 0) return ret;
    }
    unmap_buffer(fcb);
  }
  if (size == 0) {
    if (fcb.uFirstClusNo != 0) {
      UINT32 first = fcb.uFirstClusNo;
      INT ret = fs_update_first_cluster(f, 0);
      if (ret < 0) return ret;
      ret = fs_fat_reclaim_clusters(ld, first);
      if (ret < 0) return ret;
    }
    fcb.n64FileSize = fcb.n64FilePos = 0;
    fcb.uCurClusNo = fcb.uLastClusNo = 0;
    free_run_cache(fcb);
    f->uFlag |= FS_FILE_CHANGED;
    return 0;
  }
  UINT32 bpc = fi.uBytesPerClus;
  if (size > old_size) {
    // Growth: the buffered data reaches the disk first, then the bytes
    // between the old and the new end are zeroed on the disk.
    INT ret = write_back_buffer(f);
    if (ret < 0) return ret;
    unmap_buffer(fcb);
    if (old_size % bpc != 0 && fs_is_valid_cluster(fi, fcb.uLastClusNo)) {
      ret = zero_cluster_tail(f, fcb.uLastClusNo, (UINT32)(old_size % bpc));
      if (ret < 0) return ret;
    }
  }
  if (fcb.uFirstClusNo == 0) {
    fcb.uCurClusNo = 0;
    INT ret = fs_fat_allocate_cluster(f);
    if (ret < 0) return ret;
    fcb.uCurClusNo = fcb.uLastClusNo;
    ret = zero_cluster_tail(f, fcb.uLastClusNo, 0);
    if (ret < 0) return ret;
  }
  INT64 old_clusters = old_size == 0 ? 1 : (old_size - 1) / bpc + 1;
  INT64 new_clusters = (size - 1) / bpc + 1;
  if (new_clusters > old_clusters) {
    UINT32 remembered = fcb.uCurClusNo;
    for (INT64 i = old_clusters; i < new_clusters; ++i) {
      fcb.uCurClusNo = fcb.uLastClusNo;
      INT ret = fs_fat_allocate_cluster(f);
      if (ret == 0) ret = zero_cluster_tail(f, fcb.uLastClusNo, 0);
      if (ret < 0) {
        // The clusters taken so far are given back: the chain fits the size.
        if (old_size > 0) {
          cut_chain(f, old_clusters);
        } else {
          UINT32 first = fcb.uFirstClusNo;
          if (fs_update_first_cluster(f, 0) == 0) fs_fat_reclaim_clusters(ld, first);
          fcb.uLastClusNo = remembered = 0;
          free_run_cache(fcb);
        }
        fcb.uCurClusNo = remembered;
        f->uFlag |= FS_FILE_CHANGED;
        return ret;
      }
    }
    fcb.uCurClusNo = remembered;
    // The position sat at the old end on a boundary: its cluster exists now.
    if (fcb.n64FilePos == old_size && old_size > 0 && old_size % bpc == 0) {
      UINT32 next;
      INT ret = fs_read_fat_table(ld, fcb.uCurClusNo, &next);
      if (ret < 0) return ret;
      if (fs_is_valid_cluster(fi, next)) fcb.uCurClusNo = next;
    }
  } else if (new_clusters < old_clusters) {
    // The entry gives up the clusters before the FAT frees them.
    INT ret = record_size(f, size);
    if (ret == 0) ret = cut_chain(f, new_clusters);
    if (ret < 0) return ret;
  }
  fcb.n64FileSize = size;
  f->uFlag |= FS_FILE_CHANGED;
  if (fcb.n64FilePos > size || (fcb.n64FilePos == size && size % bpc == 0 && new_clusters < old_clusters)) {
    fcb.n64FilePos = size;
    fcb.uCurClusNo = fcb.uLastClusNo;
  }
  return 0;
}

INT64 fat_fseek(FILE_T* f, INT64 target) {
  FAT_FCB_T& fcb = f->tFatFcb;
  const FAT_INFO_T& fi = f->ptLDisk->tFatInfo;
  if (target == fcb.n64FilePos) return target;
  if (target > fcb.n64FileSize || target < 0) return FAT_ERR_SEEK_BEYOND_END;
  UINT32 bpc = fi.uBytesPerClus;
  if (fcb.bIsFat16Root || target / bpc == fcb.n64FilePos / bpc) {
    fcb.n64FilePos = target;
    return target;
  }
  INT64 index = target / bpc;
  if (fcb.pucCCBuff != nullptr && target < (INT64)fcb.uCCDoneFPos) {
    for (UINT32 i = 0; i < fcb.uCCEntCnt; ++i) {
      INT64 len = fcb.pucCCBuff[2 * i + 1];
      if (index < len) {
        fcb.uCurClusNo = fcb.pucCCBuff[2 * i] + (UINT32)index;
        break;
      }
      index -= len;
    }
  } else {
    // The walk from the first cluster, a cached group of FAT entries at a
    // time; the entry that ends it (or a failure) is read on its own.
    UINT32 c = fcb.uFirstClusNo, last_valid = c;
    bool walked = fs_is_valid_cluster(fi, c);
    for (INT64 i = 0; i < index && walked;) {
      UINT32 steps = fs_fat_follow_chain(f->ptLDisk, &c, (UINT32)(index - i));  // a file ends below 4 GiB
      if (steps != 0) {
        i += steps;
        last_valid = c;
        continue;
      }
      INT ret = fs_read_fat_table(f->ptLDisk, c, &c);
      if (ret < 0) return ret;
      ++i;
      walked = fs_is_valid_cluster(fi, c);
      if (walked) last_valid = c;
    }
    if (walked)
      fcb.uCurClusNo = c;
    else if (target == fcb.n64FileSize)
      fcb.uCurClusNo = last_valid;
    else
      return FAT_ERR_SEEK_BEYOND_END;
  }
  fcb.n64FilePos = target;
  return target;
}

// Writes the file's directory entry as its control block has it, late: it
// may point at clusters the FAT has just given the file. 'stamp': the write
// time and date from the clock, as a close sets them.
INT write_entry(FILE_T* f, bool stamp) {
  FAT_FCB_T& fcb = f->tFatFcb;
  PoolSector buf;
  if (!buf) return FAT_ERR_NO_MEMORY;
  INT ret = fs_io_read_sector(f->ptLDisk->ptPDisk, fcb.uDirEntSecNo, buf.get());
  if (ret < 0) return ret;
  auto* de = reinterpret_cast<DIR_ENT_T*>(buf.get() + fcb.nDirEntInSecOffset);
  DIR_ENT_T before = *de;
  fs_fat_set_dire_info(&fcb, de);
  if (stamp) fs_fat_set_dire_mtime(&fcb, de, 4);
  if (opened_as_dir(f)) put32(de->pucDirFileSize, 0);
  // An entry that reads the same is not written again (a sector written is
  // wear on flash media).
  if (memcmp(&before, de, sizeof before) == 0) return 0;
  return fs_io_write_late(f->ptLDisk->ptPDisk, fcb.uDirEntSecNo, 1, buf.get());
}

INT fat_fclose(FILE_T* f) {
  FAT_FCB_T& fcb = f->tFatFcb;
  INT result = 0;
  auto keep_first = [&result](INT ret) {
    if (ret < 0 && result == 0) result = ret;
  };
  if (f->uFlag & (FS_FILE_CHANGED | FS_FILE_ENTRY_GONE)) {
    // The data reaches the I/O cache before the entry that covers it.
    keep_first(write_back_buffer(f));
    if (has_own_entry(f)) keep_first(write_entry(f, !(f->uFlag & FS_FILE_TIME_SET) && !opened_as_dir(f)));
  }
  keep_first(fs_fat_flush_sector_cache(f->ptLDisk));
  free_run_cache(fcb);
  if (!(f->uFlag & FS_OPEN_NO_FLUSH)) keep_first(fs_commit());
  return result;
}

void unpack_time(UINT16 t, UINT8* sec, UINT8* min, UINT8* hour) {
  *sec = (UINT8)((t & 0x1F) * 2);
  *min = (UINT8)((t >> 5) & 0x3F);
  *hour = (UINT8)(t >> 11);
}

void unpack_date(UINT16 d, UINT8* day, UINT8* month, UINT8* year) {
  *day = (UINT8)(d & 0x1F);
  *month = (UINT8)((d >> 5) & 0x0F);
  *year = (UINT8)(d >> 9);
}

UINT16 pack_time(UINT8 sec, UINT8 min, UINT8 hour) { return (UINT16)((hour << 11) | (min << 5) | (sec / 2)); }
UINT16 pack_date(UINT8 day, UINT8 month, UINT8 year) { return (UINT16)((year << 9) | (month << 5) | day); }

INT fat_fget_stat(FILE_T* f, FILE_STAT_T* st) {
  const FAT_FCB_T& fcb = f->tFatFcb;
  st->uFlag = f->uFlag;
  st->ucAttrib = fcb.ucDirAttrib;
  st->ucDirNTRes = fcb.ucDirNTRes;
  st->ucCTimeMs = fcb.ucDirCTimeTenth;
  unpack_time(fcb.dirCtime, &st->ucCTimeSec, &st->ucCTimeMin, &st->ucCTimeHour);
  unpack_date(fcb.usDirCDate, &st->ucCDateDay, &st->ucCDateMonth, &st->ucCDateYear);
  unpack_date(fcb.usDirLDate, &st->ucLDateDay, &st->ucLDateMonth, &st->ucLDateYear);
  unpack_time(fcb.usDirWTime, &st->ucWTimeSec, &st->ucWTimeMin, &st->ucWTimeHour);
  unpack_date(fcb.usDirWDate, &st->ucWDateDay, &st->ucWDateMonth, &st->ucWDateYear);
  st->uUnique = fcb.uFirstClusNo;
  st->n64FilePos = fcb.n64FilePos;
  st->n64FileSize = (fcb.ucDirAttrib & FA_DIR) ? 0 : fcb.n64FileSize;
  return 0;
}

INT fat_fset_stat(FILE_T* f, FILE_STAT_T* st) {
  FAT_FCB_T& fcb = f->tFatFcb;
  if ((st->ucAttrib & FA_LABEL) || st->ucAttrib >= 0x40) return FAT_ERR_BAD_ATTRIBUTE;
  if (opened_as_dir(f) && !(st->ucAttrib & FA_DIR)) return FAT_ERR_BAD_ATTRIBUTE;
  fcb.ucDirAttrib = st->ucAttrib;
  fcb.ucDirNTRes = st->ucDirNTRes;
  fcb.ucDirCTimeTenth = st->ucCTimeMs;
  fcb.dirCtime = pack_time(st->ucCTimeSec, st->ucCTimeMin, st->ucCTimeHour);
  fcb.usDirCDate = pack_date(st->ucCDateDay, st->ucCDateMonth, st->ucCDateYear);
  fcb.usDirLDate = pack_date(st->ucLDateDay, st->ucLDateMonth, st->ucLDateYear);
  fcb.usDirWTime = pack_time(st->ucWTimeSec, st->ucWTimeMin, st->ucWTimeHour);
  fcb.usDirWDate = pack_date(st->ucWDateDay, st->ucWDateMonth, st->ucWDateYear);
  f->uFlag |= FS_FILE_CHANGED;
  return 0;
}

INT fat_find_close(FILE_T*, FILE_FIND_T*) { return 0; }
INT fat_fioctl(FILE_T*, INT, VOID*) { return 0; }

}  // namespace

extern "C" {

INT fs_fat_write_back_buffer(FILE_T* ptFile) { return write_back_buffer(ptFile); }

INT fs_fat_sync_file(FILE_T* ptFile) {
  if (!(ptFile->uFlag & FS_FILE_CHANGED) || opened_as_dir(ptFile)) return 0;
  INT ret = write_back_buffer(ptFile);
  if (ret < 0 || !has_own_entry(ptFile)) return ret;
  return write_entry(ptFile, false);
}

INT fs_fat_refresh_dir(FILE_T* ptFile) {
  FAT_FCB_T& fcb = ptFile->tFatFcb;
  INT ret = write_back_buffer(ptFile);
  if (ret < 0) return ret;
  unmap_buffer(fcb);
  const FAT_INFO_T& fi = ptFile->ptLDisk->tFatInfo;
  if (!opened_as_dir(ptFile) || fcb.bIsFat16Root || !fs_is_valid_cluster(fi, fcb.uLastClusNo)) return 0;
  UINT32 bpc = fi.uBytesPerClus;
  INT64 old_size = fcb.n64FileSize;
  UINT32 first_new = 0;
  // Never more clusters than the volume has.
  while (fcb.n64FileSize / bpc < (INT64)fi.uLastClusNo - 1) {
    UINT32 next;
    ret = fs_read_fat_table(ptFile->ptLDisk, fcb.uLastClusNo, &next);
    if (ret < 0) return ret;
    if (!fs_is_valid_cluster(fi, next)) break;
    if (first_new == 0) first_new = next;
    fcb.uLastClusNo = next;
    fcb.n64FileSize += bpc;
  }
  // A position left at the old end on a cluster boundary stood in the last
  // cluster; its bytes lie in the first new one.
  if (first_new != 0 && old_size > 0 && fcb.n64FilePos == old_size && old_size % bpc == 0)
    fcb.uCurClusNo = first_new;
  return 0;
}

INT __find_first(FILE_T* ptFile, FILE_FIND_T* ptFindObj);
INT __find_next(FILE_T* ptFile, FILE_FIND_T* ptFindObj);

FILE_OP_T _fs_tFatFileOperation = {fat_fopen,     fat_fread,     fat_fwrite,   fat_fclose,  fat_fsizing,    fat_fseek,
                                   fat_fget_stat, fat_fset_stat, __find_first, __find_next, fat_find_close, fat_fioctl};

INT fsRwDebug(INT hFile) { return fsHandleToDescriptor(hFile) != nullptr ? 0 : FAT_ERR_BAD_HANDLE; }
void fs_fat_dump_fcb(FAT_FCB_T* ptFcb) { (void)ptFcb; }

}  // extern "C"
