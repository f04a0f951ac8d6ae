// Sector I/O: the write-back cache of whole blocks between the library and
// the storage drivers, and the pool of single-sector buffers.
//
// Small transfers go through blocks of ZEBFAT_IOC_BLOCK_SECTORS sectors;
// dirty blocks that follow each other (on the disk and in the pool) reach the
// driver as one write. Transfers of 64 sectors or more that touch no cached
// data go straight between the driver and the caller's buffer, and so do the
// whole sectors of file data (fs_io_read_direct, fs_io_write_direct), which
// keep any cached copy of their sectors up to date.
//
// Late sectors: a directory entry that points at clusters (a first cluster,
// a size that grew, an entry group moved elsewhere) must not reach the disk
// before the data and the FAT it points at, or a power cut in between leaves
// an entry over free clusters, which the next allocation hands to another
// file. Such sectors are written as late: a flush writes every other dirty
// sector and leaves them; only fs_io_flush_late, called once the FAT-sector
// cache is written back (fs_commit), writes them. A block that holds late
// sectors is never a victim while another block can be taken.
//
// The public calls take the library lock; the fs_io_* calls are for the
// library itself, which holds it already.

#include "fat_internal.h"

extern "C" {
UINT32 _fsIocCacheHit;
UINT32 _fsIocCacheMiss;
UINT32 _fsIocDirectWrite;
UINT32 _fsIocDirectRead;
}

namespace {

constexpr int kBlocks = ZEBFAT_IOC_BLOCKS;
constexpr int kBlockSecs = ZEBFAT_IOC_BLOCK_SECTORS;
constexpr int kDirectMin = 64;   // transfers this long may bypass the cache
constexpr int kMaxJoined = 128;  // sectors of one merged write-back
constexpr int kPoolSectors = 8;

struct IOC_T {
  PDISK_T* ptPDisk;  // null: free
  UINT8* pucIOCBuff;
  UINT32 uStartSecNo;
  INT nDirtyStart;
  INT nDirtyCnt;
  INT isWholeValid;
  UINT64 uHitTag;  // victim stamp: the oldest goes first
  UINT32 uFlag;
  UINT32 uLateSecs;  // bit i: sector i of the block is dirty and late
};

alignas(4096) UINT8 g_block_pool[kBlocks * kBlockSecs * kSectorSize];
IOC_T g_ioc[kBlocks];

alignas(32) UINT8 g_sector_pool[kPoolSectors * kSectorSize];
bool g_sector_used[kPoolSectors];

UINT8* sector_pool_base() { return static_cast<UINT8*>(SYS_UNCACHED(g_sector_pool)); }

// The cache's use count: every use of a block is later than the one before,
// so the least recently used block is always one block, never a tie.
UINT64 g_uses;

[[maybe_unused]] UINT64 now_tag() { return ++g_uses; }

// The driver found registered last. Drivers are only ever added, and only
// fsInitFileSystem empties the registry (fs_enable_iow_cache, which it calls
// after, forgets this one): a driver found stays registered.
const STORAGE_DRIVER_T* g_found_driver;

bool driver_registered(PDISK_T* disk) {
  if (disk == nullptr) return false;
  if (disk->ptDriver != nullptr && disk->ptDriver == g_found_driver) return true;
  if (!fs_driver_registered(disk->ptDriver)) return false;
  g_found_driver = disk->ptDriver;
  return true;
}

// The sectors the cached blocks span, lowest start to highest end, whatever
// their disk: a direct transfer outside it meets no cached copy. Recomputed
// after blocks change; until then it spans every sector.
UINT32 g_span_lo = 0;
UINT64 g_span_hi = ~(UINT64)0;
bool g_span_stale = true;

void span_changed() {
  g_span_stale = true;
  g_span_lo = 0;
  g_span_hi = ~(UINT64)0;
}

// Whether the span, as last computed, leaves the sectors out: a stale span
// leaves nothing out.
bool outside_span(UINT32 sector, INT count) { return sector >= g_span_hi || g_span_lo >= (UINT64)sector + (UINT64)count; }

[[gnu::always_inline]] inline bool may_be_cached(UINT32 sector, INT count) {
  if (g_span_stale) {
    g_span_lo = 0xFFFFFFFFu;
    g_span_hi = 0;
    for (const IOC_T& b : g_ioc) {
      if (b.ptPDisk == nullptr) continue;
      if (b.uStartSecNo < g_span_lo) g_span_lo = b.uStartSecNo;
      if ((UINT64)b.uStartSecNo + kBlockSecs > g_span_hi) g_span_hi = (UINT64)b.uStartSecNo + kBlockSecs;
    }
    g_span_stale = false;
  }
  return sector < g_span_hi && g_span_lo < (UINT64)sector + (UINT64)count;
}

void empty_block(IOC_T& b) {
  span_changed();
  b.ptPDisk = nullptr;
  b.uStartSecNo = kNoSector;
  b.nDirtyStart = 0;
  b.nDirtyCnt = 0;
  b.isWholeValid = 0;
  b.uFlag = 0;
  b.uLateSecs = 0;
}

UINT32 block_start(UINT32 sector) { return sector & ~(UINT32)(kBlockSecs - 1); }

int find_block(PDISK_T* disk, UINT32 sector) {
  for (int i = 0; i < kBlocks; ++i)
    if (g_ioc[i].ptPDisk == disk && g_ioc[i].uStartSecNo == block_start(sector)) return i;
  return -1;
}

// Whether [start, start + count) meets a cached block of the disk; with
// 'dirty_only' only the dirty ranges count.
bool touches_cache(PDISK_T* disk, UINT32 start, INT count, bool dirty_only) {
  UINT64 end = (UINT64)start + (UINT64)count;
  for (const IOC_T& b : g_ioc) {
    if (b.ptPDisk != disk) continue;
    UINT64 lo = b.uStartSecNo, hi = lo + kBlockSecs;
    if (dirty_only) {
      if (b.nDirtyCnt == 0) continue;
      lo += (UINT64)b.nDirtyStart;
      hi = lo + (UINT64)b.nDirtyCnt;
    }
    if (start < hi && lo < end) return true;
  }
  return false;
}

INT write_range(PDISK_T* disk, UINT32 start, INT count, UINT8* data) {
  INT ret = disk->ptDriver->write(disk, start, count, data, FALSE);
  if (ret < 0) ZEBFAT_DIAG("flush_cache_blocks write error: %d, %d\n", (int)start, (int)ret);
  return ret < 0 ? ret : 0;
}

// Writes the dirty sectors of block i that are not late, a run at a time;
// the block keeps its late sectors, its dirty range shrinking to them.
INT flush_early_part(IOC_T& b) {
  INT end = b.nDirtyStart + b.nDirtyCnt;
  for (INT s = b.nDirtyStart; s < end;) {
    if (b.uLateSecs & (1u << s)) {
      ++s;
      continue;
    }
    INT run = s + 1;
    while (run < end && !(b.uLateSecs & (1u << run))) ++run;
    INT ret = write_range(b.ptPDisk, b.uStartSecNo + (UINT32)s, run - s, b.pucIOCBuff + s * kSectorSize);
    if (ret < 0) return ret;
    s = run;
  }
  INT lo = __builtin_ctz(b.uLateSecs), hi = 32 - __builtin_clz(b.uLateSecs);
  b.nDirtyStart = lo;
  b.nDirtyCnt = hi - lo;
  return 0;
}

// Whether [start, start + count) meets a late sector of the disk.
bool touches_late(PDISK_T* disk, UINT32 start, INT count) {
  UINT64 end = (UINT64)start + (UINT64)count;
  for (const IOC_T& b : g_ioc) {
    if (b.ptPDisk != disk || b.uLateSecs == 0) continue;
    for (int s = 0; s < kBlockSecs; ++s)
      if ((b.uLateSecs & (1u << s)) && b.uStartSecNo + (UINT32)s >= start && b.uStartSecNo + (UINT32)s < end)
        return true;
  }
  return false;
}

// Writes block i's dirty range back, joined with the dirty ranges of the
// following blocks that continue it, and drops every block written. Late
// sectors stay: only the rest of their block is written.
INT flush_block(int i) {
  IOC_T& first = g_ioc[i];
  if (first.nDirtyCnt == 0) {
    empty_block(first);
    return 0;
  }
  if (first.uLateSecs != 0) return flush_early_part(first);
  UINT32 start = first.uStartSecNo + (UINT32)first.nDirtyStart;
  INT count = first.nDirtyCnt;
  int last = i;
  while (last + 1 < kBlocks) {
    const IOC_T& next = g_ioc[last + 1];
    if (next.ptPDisk != first.ptPDisk || next.nDirtyCnt == 0 || next.nDirtyStart != 0 || next.uLateSecs != 0 ||
        next.uStartSecNo != start + (UINT32)count || count + next.nDirtyCnt > kMaxJoined)
      break;
    count += next.nDirtyCnt;
    ++last;
  }
  INT ret = write_range(first.ptPDisk, start, count, first.pucIOCBuff + first.nDirtyStart * kSectorSize);
  if (ret < 0) return ret;
  for (int j = i; j <= last; ++j) empty_block(g_ioc[j]);
  return 0;
}

// Writes all of block i's dirty range, late sectors too, and drops it.
INT flush_block_whole(int i) {
  IOC_T& b = g_ioc[i];
  if (b.nDirtyCnt != 0) {
    INT ret = write_range(b.ptPDisk, b.uStartSecNo + (UINT32)b.nDirtyStart, b.nDirtyCnt,
                          b.pucIOCBuff + b.nDirtyStart * kSectorSize);
    if (ret < 0) return ret;
  }
  empty_block(b);
  return 0;
}

// The sectors of a block the disk has: the last block of a disk whose size
// is no multiple of the block size ends at the disk's end.
INT sectors_on_disk(const IOC_T& b) {
  UINT32 total = b.ptPDisk->uTotalSectorN;
  if (total > b.uStartSecNo && total - b.uStartSecNo < (UINT32)kBlockSecs) return (INT)(total - b.uStartSecNo);
  return kBlockSecs;
}

// Reads the sectors of a block that its dirty range leaves out, so that it
// holds all of them without writing its dirty sectors first.
INT fill_around_dirty(IOC_T& b) {
  PDISK_T* disk = b.ptPDisk;
  INT end = sectors_on_disk(b);
  INT lo = b.nDirtyCnt != 0 ? b.nDirtyStart : end, hi = b.nDirtyCnt != 0 ? b.nDirtyStart + b.nDirtyCnt : end;
  if (lo > 0) {
    INT ret = disk->ptDriver->read(disk, b.uStartSecNo, lo, b.pucIOCBuff);
    if (ret < 0) return ret;
  }
  if (hi < end) {
    INT ret = disk->ptDriver->read(disk, b.uStartSecNo + (UINT32)hi, end - hi, b.pucIOCBuff + hi * kSectorSize);
    if (ret < 0) return ret;
  }
  b.isWholeValid = 1;
  return 0;
}

// Takes a block for the block-aligned 'start': a free one, else the least
// recently used one after writing it back (blocks with late sectors only
// when every block has some: then everything is committed first).
int lru_victim() {
  int victim = -1;
  for (int i = 0; i < kBlocks; ++i)
    if (g_ioc[i].uLateSecs == 0 && (victim < 0 || g_ioc[i].uHitTag < g_ioc[victim].uHitTag)) victim = i;
  return victim;
}

INT take_block(PDISK_T* disk, UINT32 start, int* index) {
  int victim = -1;
  for (int i = 0; i < kBlocks && victim < 0; ++i)
    if (g_ioc[i].ptPDisk == nullptr) victim = i;
  if (victim < 0) {
    victim = lru_victim();
    if (victim < 0) {
      INT ret = fs_commit();
      if (ret < 0) return ret;
      victim = lru_victim();
    }
    INT ret = flush_block(victim);
    if (ret < 0) return ret;
  }
  IOC_T& b = g_ioc[victim];
  empty_block(b);
  b.pucIOCBuff = static_cast<UINT8*>(SYS_UNCACHED(g_block_pool + victim * kBlockSecs * kSectorSize));
  b.ptPDisk = disk;
  b.uStartSecNo = start;
  span_changed();
  b.uHitTag = ZEBFAT_IOC_STAMP_TAKEN(now_tag());
  *index = victim;
  return 0;
}

// Reads a taken block whole (up to the disk's end).
INT read_whole_block(int i) {
  IOC_T& b = g_ioc[i];
  PDISK_T* disk = b.ptPDisk;
  INT ret = disk->ptDriver->read(disk, b.uStartSecNo, sectors_on_disk(b), b.pucIOCBuff);
  if (ret < 0) return ret;
  b.isWholeValid = 1;
  b.uHitTag = ZEBFAT_IOC_STAMP_READ(now_tag());
  return 0;
}

// The block that holds 'sector', read whole. A block read whole holds the
// newest data of all its sectors, dirty or not, and serves as it is; a block
// only written into is written back and read again first.
INT readable_block(PDISK_T* disk, UINT32 sector, int* index) {
  int i = find_block(disk, sector);
  if (i >= 0 && !g_ioc[i].isWholeValid && g_ioc[i].uLateSecs != 0) {
    // Late sectors may not be written yet: the rest is read around them.
    INT ret = fill_around_dirty(g_ioc[i]);
    if (ret < 0) return ret;
  }
  if (i >= 0 && !g_ioc[i].isWholeValid) {
    INT ret = flush_block(i);
    if (ret < 0) return ret;
    i = -1;
  }
  if (i < 0) {
    ++_fsIocCacheMiss;
    INT ret = take_block(disk, block_start(sector), &i);
    if (ret < 0) return ret;
    ret = read_whole_block(i);
    if (ret < 0) return ret;
  }
  g_ioc[i].uHitTag = ZEBFAT_IOC_STAMP_USED(g_ioc[i].uHitTag, now_tag());
  *index = i;
  return 0;
}

INT read_cached(PDISK_T* disk, UINT32 sector, INT count, UINT8* out) {
  while (count > 0) {
    UINT32 start = block_start(sector);
    INT offset = (INT)(sector - start);
    INT n = kBlockSecs - offset < count ? kBlockSecs - offset : count;
    int i;
    INT ret = readable_block(disk, sector, &i);
    if (ret < 0) return ret;
    memcpy(out, g_ioc[i].pucIOCBuff + offset * kSectorSize, (size_t)n * kSectorSize);
    out += n * kSectorSize;
    sector += (UINT32)n;
    count -= n;
  }
  return 0;
}

INT write_cached(PDISK_T* disk, UINT32 sector, INT count, UINT8* in, bool late) {
  while (count > 0) {
    UINT32 start = block_start(sector);
    INT offset = (INT)(sector - start);
    INT n = kBlockSecs - offset < count ? kBlockSecs - offset : count;
    int i = find_block(disk, sector);
    if (i >= 0) {
      ++_fsIocCacheHit;
    } else {
      ++_fsIocCacheMiss;
      INT ret = take_block(disk, start, &i);
      if (ret < 0) return ret;
    }
    IOC_T& b = g_ioc[i];
    bool joins = b.nDirtyCnt == 0 || (b.nDirtyStart + b.nDirtyCnt >= offset && offset + n >= b.nDirtyStart);
    if (!joins && late) {
      // A late piece never goes straight to the disk: the dirty range grows
      // over it, the sectors between read first when the block lacks them.
      if (!b.isWholeValid) {
        INT ret = fill_around_dirty(b);
        if (ret < 0) return ret;
      }
      joins = true;
    }
    if (joins) {
      memcpy(b.pucIOCBuff + offset * kSectorSize, in, (size_t)n * kSectorSize);
      INT lo = offset, hi = offset + n;
      if (b.nDirtyCnt != 0) {
        if (b.nDirtyStart < lo) lo = b.nDirtyStart;
        if (b.nDirtyStart + b.nDirtyCnt > hi) hi = b.nDirtyStart + b.nDirtyCnt;
      }
      b.nDirtyStart = lo;
      b.nDirtyCnt = hi - lo;
      if (late) b.uLateSecs |= ((1u << n) - 1) << offset;
      b.uHitTag = ZEBFAT_IOC_STAMP_USED(b.uHitTag, now_tag());
    } else {
      // Apart from the dirty range: written straight to the driver; the
      // block keeps its range, and its copy takes the data, so that a block
      // read whole still holds the newest data of every sector.
      INT ret = disk->ptDriver->write(disk, sector, n, in, FALSE);
      if (ret < 0) {
        ZEBFAT_DIAG("fsIOWrite write error: %d, %d\n", (int)sector, (int)ret);
        return ret;
      }
      memcpy(b.pucIOCBuff + offset * kSectorSize, in, (size_t)n * kSectorSize);
    }
    in += n * kSectorSize;
    sector += (UINT32)n;
    count -= n;
  }
  return 0;
}

// Copies the sectors of [from, from + from_count) that fall in
// [to, to + to_count) from 'src' (holding 'from') to 'dst' (holding 'to').
inline void copy_overlap(UINT32 from, INT from_count, const UINT8* src, UINT32 to, INT to_count, UINT8* dst) {
  if ((UINT64)from + (UINT64)from_count <= to || (UINT64)to + (UINT64)to_count <= from) return;
  UINT64 lo = from > to ? from : to;
  UINT64 hi_from = (UINT64)from + (UINT64)from_count, hi_to = (UINT64)to + (UINT64)to_count;
  UINT64 hi = hi_from < hi_to ? hi_from : hi_to;
  if (lo >= hi) return;
  memcpy(dst + (lo - to) * kSectorSize, src + (lo - from) * kSectorSize, (size_t)(hi - lo) * kSectorSize);
}

INT check_write(PDISK_T* disk, UINT32 start, INT count) {
  if (!driver_registered(disk)) return FAT_ERR_DISK_IO;
  if (disk->nDiskType & FS_DISK_WRITE_PROTECT) return FAT_ERR_WRITE_PROTECTED;
  if (count < 0 || (UINT64)start + (UINT64)count > disk->uTotalSectorN) {
    ZEBFAT_DIAG("fsIOWrite - exceed total sector number! start=%d, Count=%d, total=%d\n", (int)start, (int)count,
                (int)disk->uTotalSectorN);
    return -1;
  }
  return 0;
}

// The whole of a direct write: the checks, and the cached copies.
[[gnu::noinline]] INT write_direct_checked(PDISK_T* ptPDisk, UINT32 uStartSecNo, INT nCount, UINT8* pucOutBuff) {
  INT ret = check_write(ptPDisk, uStartSecNo, nCount);
  if (ret < 0) return ret;
  // Over a late sector the data takes its place in the cache: written now,
  // it would carry the late entry to the disk early.
  bool cached = may_be_cached(uStartSecNo, nCount);
  if (cached && touches_late(ptPDisk, uStartSecNo, nCount))
    return write_cached(ptPDisk, uStartSecNo, nCount, pucOutBuff, false);
  ++_fsIocDirectWrite;
  ret = ptPDisk->ptDriver->write(ptPDisk, uStartSecNo, nCount, pucOutBuff, FALSE);
  if (ret < 0 || !cached) return ret < 0 ? ret : 0;
  // Cached copies take the new data: a dirty range written back later
  // writes what the disk holds now.
  for (IOC_T& b : g_ioc) {
    if (b.ptPDisk != ptPDisk) continue;
    copy_overlap(uStartSecNo, nCount, pucOutBuff, b.uStartSecNo, kBlockSecs, b.pucIOCBuff);
  }
  return 0;
}

}  // namespace

extern "C" {

INT fs_io_read(PDISK_T* ptPDisk, UINT32 uStartSecNo, INT nCount, UINT8* pucInBuff) {
  if (!driver_registered(ptPDisk)) return FAT_ERR_DISK_IO;
  if (nCount < 0) ZEBFAT_DIAG("fsIORead BUG!!\n");
  if (nCount < kDirectMin || touches_cache(ptPDisk, uStartSecNo, nCount, true))
    return read_cached(ptPDisk, uStartSecNo, nCount, pucInBuff);
  ++_fsIocDirectRead;
  return ptPDisk->ptDriver->read(ptPDisk, uStartSecNo, nCount, pucInBuff);
}

UINT8* fs_io_cached_sector(PDISK_T* ptPDisk, UINT32 uSectorNo) {
  // A walk of a directory asks for each of its sectors: most lie where no
  // block is, which the span tells without a search.
  if (!may_be_cached(uSectorNo, 1) || !driver_registered(ptPDisk)) return nullptr;
  int i = find_block(ptPDisk, uSectorNo);
  // A whole block holds the newest data of every sector, dirty or not.
  if (i < 0 || !g_ioc[i].isWholeValid) return nullptr;
  g_ioc[i].uHitTag = ZEBFAT_IOC_STAMP_USED(g_ioc[i].uHitTag, now_tag());
  return g_ioc[i].pucIOCBuff + (uSectorNo - g_ioc[i].uStartSecNo) * kSectorSize;
}

INT fs_io_read_sector(PDISK_T* ptPDisk, UINT32 uSectorNo, UINT8* pucInBuff) {
  const UINT8* cached = fs_io_cached_sector(ptPDisk, uSectorNo);
  if (cached == nullptr) return fs_io_read_direct(ptPDisk, uSectorNo, 1, pucInBuff);
  memcpy(pucInBuff, cached, kSectorSize);
  return 0;
}

INT fs_io_write(PDISK_T* ptPDisk, UINT32 uStartSecNo, INT nCount, UINT8* pucOutBuff) {
  INT ret = check_write(ptPDisk, uStartSecNo, nCount);
  if (ret < 0) return ret;
  if (nCount < kDirectMin || touches_cache(ptPDisk, uStartSecNo, nCount, false))
    return write_cached(ptPDisk, uStartSecNo, nCount, pucOutBuff, false);
  ++_fsIocDirectWrite;
  return ptPDisk->ptDriver->write(ptPDisk, uStartSecNo, nCount, pucOutBuff, FALSE);
}

INT fs_io_read_direct(PDISK_T* ptPDisk, UINT32 uStartSecNo, INT nCount, UINT8* pucInBuff) {
  if (!driver_registered(ptPDisk)) return FAT_ERR_DISK_IO;
  ++_fsIocDirectRead;
  INT ret = ptPDisk->ptDriver->read(ptPDisk, uStartSecNo, nCount, pucInBuff);
  if (ret < 0 || !may_be_cached(uStartSecNo, nCount)) return ret < 0 ? ret : 0;
  // Dirty sectors in the cache are newer than the disk.
  for (const IOC_T& b : g_ioc) {
    if (b.ptPDisk != ptPDisk || b.nDirtyCnt == 0) continue;
    copy_overlap(b.uStartSecNo + (UINT32)b.nDirtyStart, b.nDirtyCnt,
                 b.pucIOCBuff + b.nDirtyStart * kSectorSize, uStartSecNo, nCount, pucInBuff);
  }
  return 0;
}

INT fs_io_write_late(PDISK_T* ptPDisk, UINT32 uStartSecNo, INT nCount, UINT8* pucOutBuff) {
  INT ret = check_write(ptPDisk, uStartSecNo, nCount);
  if (ret < 0) return ret;
  return write_cached(ptPDisk, uStartSecNo, nCount, pucOutBuff, true);
}

BOOL fs_io_direct_ok(PDISK_T* ptPDisk, UINT32 uStartSecNo, INT nCount) {
  const STORAGE_DRIVER_T* driver = ptPDisk != nullptr ? ptPDisk->ptDriver : nullptr;
  return driver != nullptr && driver == g_found_driver && !(ptPDisk->nDiskType & FS_DISK_WRITE_PROTECT) &&
         nCount > 0 && (UINT64)uStartSecNo + (UINT64)nCount <= ptPDisk->uTotalSectorN &&
         outside_span(uStartSecNo, nCount);
}

INT fs_io_write_direct(PDISK_T* ptPDisk, UINT32 uStartSecNo, INT nCount, UINT8* pucOutBuff) {
  // Most writes (a file's data written in pieces) need nothing of the cache.
  if (!fs_io_direct_ok(ptPDisk, uStartSecNo, nCount)) return write_direct_checked(ptPDisk, uStartSecNo, nCount, pucOutBuff);
  return fs_io_write_through(ptPDisk, uStartSecNo, nCount, pucOutBuff);
}

INT fsIORead(PDISK_T* ptPDisk, UINT32 uStartSecNo, INT nCount, UINT8* pucInBuff) {
  FsLock lock;
  return fs_io_read(ptPDisk, uStartSecNo, nCount, pucInBuff);
}

INT fsIOWrite(PDISK_T* ptPDisk, UINT32 uStartSecNo, INT nCount, UINT8* pucOutBuff) {
  FsLock lock;
  return fs_io_write(ptPDisk, uStartSecNo, nCount, pucOutBuff);
}

INT fs_io_flush(void) {
  for (int i = 0; i < kBlocks; ++i) {
    if (g_ioc[i].ptPDisk == nullptr) continue;
    INT ret = flush_block(i);
    if (ret < 0) return ret;
  }
  return 0;
}

INT fs_io_flush_late(void) {
  INT ret = fs_io_flush();
  for (int i = 0; i < kBlocks && ret == 0; ++i)
    if (g_ioc[i].ptPDisk != nullptr) ret = flush_block_whole(i);
  return ret;
}

void fs_enable_iow_cache(void) {
  FsLock lock;
  g_found_driver = nullptr;
  for (int i = 0; i < kBlocks; ++i) {
    empty_block(g_ioc[i]);
    g_ioc[i].uHitTag = 0;
  }
}

INT fs_ioc_flush_disk(PDISK_T* ptPDisk, BOOL bWithLate) {
  FsLock lock;
  INT failure = 0;
  for (int i = 0; i < kBlocks; ++i) {
    if (g_ioc[i].ptPDisk != ptPDisk) continue;
    INT ret = flush_block(i);
    if (ret == 0 && bWithLate && g_ioc[i].ptPDisk == ptPDisk) ret = flush_block_whole(i);
    if (ret < 0 && failure == 0) failure = ret;
  }
  return failure;
}

void fs_ioc_forget_disk(PDISK_T* ptPDisk) {
  FsLock lock;
  for (IOC_T& b : g_ioc)
    if (b.ptPDisk == ptPDisk) empty_block(b);
}

void fsInstallIoWriteCallBack(VOID* cb_func) { (void)cb_func; }
void fsDiskWriteComplete(UINT8* pucBuff) { (void)pucBuff; }

UINT8* fs_alloc_sector(void) {
  for (int i = 0; i < kPoolSectors; ++i) {
    if (!g_sector_used[i]) {
      g_sector_used[i] = true;
      return sector_pool_base() + i * kSectorSize;
    }
  }
  // Exhausted (deep nesting): the caller sees the failure; nothing waits
  // while the library lock is held.
  return nullptr;
}

INT fs_free_sector(UINT8* pucSecAddr) {
  UINT8* base = sector_pool_base();
  if (pucSecAddr < base || pucSecAddr >= base + sizeof g_sector_pool) {
    ZEBFAT_DIAG("fsFreeSector - out_of_range!! %x %x\n", (unsigned)(UINTPTR)pucSecAddr, (unsigned)(UINTPTR)base);
    return -1;
  }
  g_sector_used[(pucSecAddr - base) / kSectorSize] = false;
  return 0;
}

UINT8* fsAllocateSector(void) {
  FsLock lock;
  return fs_alloc_sector();
}

INT fsFreeSector(UINT8* pucSecAddr) {
  FsLock lock;
  return fs_free_sector(pucSecAddr);
}

void fs_init_sector_buffer(void) {
  FsLock lock;
  for (bool& used : g_sector_used) used = false;
}

}  // extern "C"
