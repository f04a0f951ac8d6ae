// FAT entries, cluster allocation and reclaim, and the FAT-sector cache.
//
// FAT sectors are held in groups of 8, aligned to absolute sector numbers.
// Changed groups are written back to every FAT copy of the volume, straight
// to the disk and only after the I/O cache's data: a power cut then never
// finds a chain over clusters whose data (a new directory's zeroed entries)
// has not landed, and the entries that point at the chain (late in the I/O
// cache) land after it.
//
// Inside the FAT the same holds. A chain grows by entries that were free on
// the disk ("fresh") and by one entry the disk holds in use, the chain's old
// end, that now points on (a "relink"). Written back in one pass, a power
// cut between two writes, or in the middle of one sector, could land the
// relink and not the fresh entries it leads to: the chain would run into
// clusters the FAT marks free, which the next allocation hands out again.
// So the write-back runs twice: every changed sector with the relinks as the
// disk holds them, then the sectors of the relinks.
//
// A FAT12 entry may lie across a sector end. Its two sectors reach the disk
// in one write: in one run where both lie in one group; across a group's
// end, the group's last sector and the next group's first go together
// (write_back_split). And no write-back comes between the changes of its
// two bytes: both groups are held before either changes (hold_split_entry).

#include <cstdlib>

#include "fat_internal.h"

namespace {

constexpr int kCacheEntries = 8;
constexpr UINT32 kGroupSecs = 8;
constexpr UINT32 kRunBlock = 1024;  // the cluster-run cache grows by this many bytes

alignas(32) UINT8 g_area[kCacheEntries * kGroupSecs * kSectorSize];
SEC_BUFF_T g_cache[kCacheEntries];
int g_hit_index;
int g_victim_index;
UINT32 g_hits;
UINT32 g_misses;
FS_DEL_CB_T* g_del_cb;

// Bit per byte of each group: the entry whose first byte lies there was
// free on the disk when it was first changed.
constexpr int kGroupBytes = kGroupSecs * kSectorSize;
UINT32 g_fresh[kCacheEntries][kGroupBytes / 32];

// The sector of a FAT12 entry that ends a group and the next group's first,
// gathered for one write.
alignas(32) UINT8 g_split[2 * kSectorSize];

// The relinks not yet written back, with the value the disk holds.
constexpr int kMaxRelinks = 16;
struct Relink {
  LDISK_T* ld;
  UINT32 cluster;
  UINT32 on_disk;
  UINT32 value;
};
Relink g_relinks[kMaxRelinks];
int g_relink_count;

void empty_entry(SEC_BUFF_T& e) {
  e.ptLDisk = nullptr;
  e.uSectorNo = kNoSector;
  e.bIsDirty = FALSE;
  e.ucDirtySecs = 0;
  e.ucRelinkSecs = 0;
  memset(g_fresh[&e - g_cache], 0, sizeof g_fresh[0]);
}

bool is_fresh(const SEC_BUFF_T* e, const UINT8* p) {
  UINT32 at = (UINT32)(p - e->pucData);
  return (g_fresh[e - g_cache][at / 32] >> (at % 32)) & 1;
}

void set_fresh(const SEC_BUFF_T* e, const UINT8* p) {
  UINT32 at = (UINT32)(p - e->pucData);
  g_fresh[e - g_cache][at / 32] |= 1u << (at % 32);
}

void mark_relink(SEC_BUFF_T* e, const UINT8* p) {
  e->bIsDirty = TRUE;
  e->ucRelinkSecs |= (UINT8)(1u << ((p - e->pucData) / kSectorSize));
}

// How a changed entry is marked: not at all (the write-back putting values
// back), as a plain change, or as a relink.
enum Mark { kUnmarked, kPlain, kRelinked };

void mark_change(SEC_BUFF_T* e, const UINT8* p, Mark mark) {
  if (mark == kPlain) fs_fat_mark_changed(e, p);
  if (mark == kRelinked) mark_relink(e, p);
}

// The group of the last hit when it holds 'sector', else null. Runs of
// entries lie in one group: the last hit is the likely one.
SEC_BUFF_T* last_hit(LDISK_T* ld, UINT32 sector) {
  SEC_BUFF_T& e = g_cache[g_hit_index];
  if (e.ptLDisk != ld || e.uSectorNo != (sector & ~(kGroupSecs - 1))) return nullptr;
  ++g_hits;
  return &e;
}

INT check_out_once(LDISK_T* ld, UINT32 sector, SEC_BUFF_T** out) {
  UINT32 group = sector & ~(kGroupSecs - 1);
  *out = last_hit(ld, sector);
  if (*out != nullptr) return 0;
  for (int k = 1; k < kCacheEntries; ++k) {
    int i = (g_hit_index + k) % kCacheEntries;
    if (g_cache[i].ptLDisk == ld && g_cache[i].uSectorNo == group) {
      ++g_hits;
      g_hit_index = i;
      *out = &g_cache[i];
      return 0;
    }
  }
  ++g_misses;
  int victim = -1;
  for (int k = 0; k < kCacheEntries && victim < 0; ++k) {
    int i = (g_victim_index + k) % kCacheEntries;
    if (!g_cache[i].bIsDirty) victim = i;
  }
  if (victim < 0) return FAT_ERR_FAT_CACHE_FULL;
  g_victim_index = g_hit_index = victim;
  SEC_BUFF_T& e = g_cache[victim];
  empty_entry(e);
  e.pucData = static_cast<UINT8*>(SYS_UNCACHED(g_area + victim * kGroupSecs * kSectorSize));
  const FAT_INFO_T& fi = ld->tFatInfo;
  INT ret = fs_io_read(ld->ptPDisk, group, kGroupSecs, e.pucData);
  if (ret < 0 && fi.ucBpbNumFATs > 1) ret = fs_io_read(ld->ptPDisk, group + fi.uBpbFatSize, kGroupSecs, e.pucData);
  if (ret < 0) return ret;
  e.ptLDisk = ld;
  e.uSectorNo = group;
  *out = &e;
  return 0;
}

// Where the entry of a cluster lies: FAT sector and byte offset in it.
// (Inlined: a call costs as much as the work on the chip's hot paths.)
[[gnu::always_inline]] inline void locate_entry(const FAT_INFO_T& fi, UINT32 cluster, UINT32* sector, UINT32* offset) {
  UINT32 bytes = fi.ucFatType == 12 ? cluster * 3 / 2 : fi.ucFatType == 16 ? cluster * 2 : cluster * 4;
  // Sectors of 512 bytes without a division (the chip has no divide unit).
  if (fi.uBpbBytesPerSec == (UINT32)kSectorSize) {
    *sector = fi.uFatSecStart + bytes / kSectorSize;
    *offset = bytes % kSectorSize;
    return;
  }
  *sector = fi.uFatSecStart + bytes / fi.uBpbBytesPerSec;
  *offset = bytes % fi.uBpbBytesPerSec;
}

UINT8* sector_data(SEC_BUFF_T* e, UINT32 sector, UINT32 bytes_per_sec) {
  return e->pucData + (sector & (kGroupSecs - 1)) * bytes_per_sec;
}

// A FAT16/32 entry as it stands (entries in a cached group lie at
// multiples of their size).
UINT32 entry_value(const FAT_INFO_T& fi, const UINT8* p) {
  return fi.ucFatType == 32 ? load_aligned<UINT32>(p) & 0x0FFFFFFF : load_aligned<UINT16>(p);
}

// Writes 'count' sectors from 'data' at FAT sector 's' of the first copy
// and then of each further copy, one FAT size apart. The first copy's
// result is returned; a further copy's first failure goes to 'copies_ret'.
INT write_copies(LDISK_T* ld, UINT32 s, INT count, UINT8* data, INT* copies_ret) {
  const FAT_INFO_T& fi = ld->tFatInfo;
  INT ret = fs_io_write_direct(ld->ptPDisk, s, count, data);
  if (ret < 0) return ret;
  for (UINT32 c = 1; c < fi.ucBpbNumFATs; ++c) {
    INT r = fs_io_write_direct(ld->ptPDisk, s + c * fi.uBpbFatSize, count, data);
    if (r < 0 && *copies_ret == 0) *copies_ret = r;
  }
  return 0;
}

// Writes the sectors of one entry that 'mask' names back to every FAT copy,
// a run of them at a time; sectors outside the FAT are left out.
INT write_back_sectors(SEC_BUFF_T& e, UINT8 mask) {
  LDISK_T* ld = e.ptLDisk;
  const FAT_INFO_T& fi = ld->tFatInfo;
  UINT32 start = e.uSectorNo < fi.uFatSecStart ? fi.uFatSecStart : e.uSectorNo;
  UINT32 end = e.uSectorNo + kGroupSecs;
  if (end > fi.uFatSecStart + fi.uBpbFatSize) end = fi.uFatSecStart + fi.uBpbFatSize;
  if (start >= end) return FAT_ERR_INTERNAL;
  INT copies_ret = 0;
  for (UINT32 s = start; s < end;) {
    if (!(mask & (1u << (s - e.uSectorNo)))) {
      ++s;
      continue;
    }
    UINT32 run_end = s + 1;
    while (run_end < end && (mask & (1u << (run_end - e.uSectorNo)))) ++run_end;
    UINT8* data = e.pucData + (s - e.uSectorNo) * kSectorSize;
    INT ret = write_copies(ld, s, (INT)(run_end - s), data, &copies_ret);
    if (ret < 0) {
      empty_entry(e);
      return ret;
    }
    s = run_end;
  }
  return copies_ret;
}

// The group after 'e' on its FAT12 volume when a FAT12 entry lies across
// the sector end between them and both of its sectors are among those that
// 'secs' names; else null.
SEC_BUFF_T* split_partner(const SEC_BUFF_T& e, UINT8 SEC_BUFF_T::*secs) {
  const LDISK_T* ld = e.ptLDisk;
  if (ld == nullptr || ld->tFatInfo.ucFatType != 12 || !(e.*secs & 0x80)) return nullptr;
  const FAT_INFO_T& fi = ld->tFatInfo;
  UINT32 next = e.uSectorNo + kGroupSecs;
  // Entries take three bytes a pair: none crosses where the FAT's bytes
  // before the sector are a multiple of three.
  if (next <= fi.uFatSecStart || next >= fi.uFatSecStart + fi.uBpbFatSize ||
      (next - fi.uFatSecStart) * fi.uBpbBytesPerSec % 3 == 0)
    return nullptr;
  for (SEC_BUFF_T& n : g_cache)
    if (n.ptLDisk == ld && n.uSectorNo == next && (n.*secs & 1)) return &n;
  return nullptr;
}

// Writes the last sector of 'first' and the first of 'second', the group
// after it, to every FAT copy in one write each.
INT write_back_split(SEC_BUFF_T& first, SEC_BUFF_T& second) {
  UINT8* pair = static_cast<UINT8*>(SYS_UNCACHED(g_split));
  memcpy(pair, first.pucData + (kGroupSecs - 1) * kSectorSize, kSectorSize);
  memcpy(pair + kSectorSize, second.pucData, kSectorSize);
  INT copies_ret = 0;
  INT ret = write_copies(first.ptLDisk, second.uSectorNo - 1, 2, pair, &copies_ret);
  if (ret < 0) {
    empty_entry(first);
    empty_entry(second);
    return ret;
  }
  return copies_ret;
}

// Writes back the sectors that 'secs' names in the volume's groups: each
// group's runs, and the two sectors of a FAT12 entry across a group's end
// together.
INT write_pass(LDISK_T* ld, UINT8 SEC_BUFF_T::*secs) {
  UINT8 alone[kCacheEntries];
  SEC_BUFF_T* split[kCacheEntries];
  for (int i = 0; i < kCacheEntries; ++i) alone[i] = g_cache[i].ptLDisk == ld ? g_cache[i].*secs : 0;
  for (int i = 0; i < kCacheEntries; ++i) {
    split[i] = g_cache[i].ptLDisk == ld ? split_partner(g_cache[i], secs) : nullptr;
    if (split[i] == nullptr) continue;
    alone[i] &= 0x7F;
    alone[split[i] - g_cache] &= 0xFE;
  }
  INT failure = 0;
  for (int i = 0; i < kCacheEntries; ++i) {
    SEC_BUFF_T& e = g_cache[i];
    // A group dropped by a failed write of this pass has nothing left.
    if (e.ptLDisk != ld) continue;
    if (alone[i] != 0) {
      INT ret = write_back_sectors(e, alone[i]);
      if (ret == FAT_ERR_INTERNAL) return ret;
      if (ret < 0 && failure == 0) failure = ret;
    }
    if (split[i] != nullptr && e.ptLDisk == ld && split[i]->ptLDisk == ld) {
      INT ret = write_back_split(e, *split[i]);
      if (ret < 0 && failure == 0) failure = ret;
    }
  }
  return failure;
}

// Keeps the FAT32 FSInfo hints (free count, next free cluster) true after
// the FAT changed, so other systems do not report a wrong free space.
INT update_fs_info(LDISK_T* ld) {
  const FAT_INFO_T& fi = ld->tFatInfo;
  // An FSInfo sector outside the reserved area is no FSInfo sector.
  if (fi.ucFatType != 32 || fi.usBpbFsInfo == 0 || fi.usBpbFsInfo >= fi.usBpbRsvdSecCnt ||
      ld->uFreeSpace == kFreeSpaceUnknown)
    return 0;
  PoolSector buf;
  if (!buf) return FAT_ERR_NO_MEMORY;
  INT ret = fs_io_read_sector(ld->ptPDisk, fi.uFsInfoSecNo, buf.get());
  if (ret < 0) return ret;
  UINT8* s = buf.get();
  if (get32(s) != 0x41615252u || get32(s + 484) != 0x61417272u) return 0;
  put32(s + 488, fi.uTotalFreeClus);
  put32(s + 492, fi.uFreeClusSearchIdx);
  return fs_io_write_direct(ld->ptPDisk, fi.uFsInfoSecNo, 1, s);
}


// Where a cluster's entry (its first byte, for FAT12) lies in the cache,
// the group checked out.
struct EntryPlace {
  SEC_BUFF_T* group;
  UINT8* p;
  UINT32 sector, offset;
};

INT place_entry(LDISK_T* ld, UINT32 cluster, EntryPlace* at) {
  const FAT_INFO_T& fi = ld->tFatInfo;
  locate_entry(fi, cluster, &at->sector, &at->offset);
  INT ret = fs_fat_check_out_sec(ld, at->sector, 1, &at->group);
  if (ret < 0) return ret;
  at->p = sector_data(at->group, at->sector, fi.uBpbBytesPerSec) + at->offset;
  return 0;
}

// Writes an entry into its cached group and marks it.
INT poke_entry(LDISK_T* ld, UINT32 cluster, UINT32 value, Mark mark) {
  const FAT_INFO_T& fi = ld->tFatInfo;
  EntryPlace at;
  INT ret = place_entry(ld, cluster, &at);
  if (ret < 0) return ret;
  SEC_BUFF_T* e = at.group;
  UINT8* p = at.p;
  UINT32 sector = at.sector, offset = at.offset;
  if (fi.ucFatType == 32) {
    put32(p, value & 0x0FFFFFFF);
  } else if (fi.ucFatType == 16) {
    put16(p, value);
  } else {
    bool odd = (cluster & 1) != 0;
    p[0] = odd ? (UINT8)((p[0] & 0x0F) | ((value & 0x0F) << 4)) : (UINT8)value;
    UINT8* second = p + 1;
    if (offset + 1 >= fi.uBpbBytesPerSec) {
      // The pair crosses a sector end. The next sector's group is held
      // already (hold_split_entry, or a relink's groups, dirty until written
      // back): checking it out loads nothing and writes nothing back.
      mark_change(e, p, mark);
      ret = fs_fat_check_out_sec(ld, sector + 1, 1, &e);
      if (ret < 0) return ret;
      second = sector_data(e, sector + 1, fi.uBpbBytesPerSec);
    }
    *second = odd ? (UINT8)(value >> 4) : (UINT8)((*second & 0xF0) | ((value >> 8) & 0x0F));
    p = second;
  }
  mark_change(e, p, mark);
  return 0;
}

INT flush_relinked_volumes();

// A FAT12 entry whose second byte opens the next group of FAT sectors:
// both groups are checked out before either byte changes, each marked dirty
// so that loading the other cannot take its place. A write-back that a
// check-out brings (a full FAT-sector cache, or an I/O cache whose every
// block holds late sectors) then comes before the change, never between
// its halves; and a relink noted for the entry finds both groups cached.
INT hold_split_entry(LDISK_T* ld, UINT32 cluster) {
  const FAT_INFO_T& fi = ld->tFatInfo;
  if (fi.ucFatType != 12) return 0;
  UINT32 sector, offset;
  locate_entry(fi, cluster, &sector, &offset);
  if (offset + 1 < fi.uBpbBytesPerSec || ((sector + 1) & (kGroupSecs - 1)) != 0) return 0;
  SEC_BUFF_T *first, *second;
  INT ret = fs_fat_check_out_sec(ld, sector, 1, &first);
  if (ret < 0) return ret;
  first->bIsDirty = TRUE;
  ret = fs_fat_check_out_sec(ld, sector + 1, 1, &second);
  if (ret < 0) return ret;
  second->bIsDirty = TRUE;
  // Room for the second may have come from writing back a full cache,
  // after which the first was as good a victim as any: it is checked out
  // again (the second, marked, keeps its place).
  ret = fs_fat_check_out_sec(ld, sector, 1, &first);
  if (ret < 0) return ret;
  first->bIsDirty = TRUE;
  return 0;
}

// Sorts a change of cluster's entry from 'old' to 'value': a relink (the
// entry in use on the disk now points at another cluster) is noted with
// what the disk holds; anything else is plain, and an entry free on the
// disk is noted as fresh.
INT sort_change(LDISK_T* ld, UINT32 cluster, UINT32 old, UINT32 value, Mark* mark) {
  const FAT_INFO_T& fi = ld->tFatInfo;
  *mark = kPlain;
  EntryPlace at;
  INT ret = place_entry(ld, cluster, &at);
  if (ret < 0) return ret;
  if (is_fresh(at.group, at.p)) return 0;
  if (old == 0) {
    set_fresh(at.group, at.p);
    return 0;
  }
  if (!fs_is_valid_cluster(fi, value) || value == old) return 0;
  *mark = kRelinked;
  for (int i = 0; i < g_relink_count; ++i)
    if (g_relinks[i].ld == ld && g_relinks[i].cluster == cluster) return 0;
  if (g_relink_count == kMaxRelinks) {
    // Full: what is noted goes to the disk, and the entry's value with it.
    ret = flush_relinked_volumes();
    if (ret < 0) return ret;
  }
  g_relinks[g_relink_count++] = {ld, cluster, old, value};
  return 0;
}

// Puts the volume's relinked entries at what the disk holds ('on_disk'), or
// back at their new values, without marking anything.
INT swap_relinks(LDISK_T* ld, bool on_disk) {
  for (int i = 0; i < g_relink_count; ++i) {
    Relink& r = g_relinks[i];
    if (r.ld != ld) continue;
    if (on_disk) {
      INT ret = fs_read_fat_table(ld, r.cluster, &r.value);
      if (ret < 0) return ret;
    }
    INT ret = poke_entry(ld, r.cluster, on_disk ? r.on_disk : r.value, kUnmarked);
    if (ret < 0) return ret;
  }
  return 0;
}

void forget_relinks(LDISK_T* ld) {
  int kept = 0;
  for (int i = 0; i < g_relink_count; ++i)
    if (g_relinks[i].ld != ld) g_relinks[kept++] = g_relinks[i];
  g_relink_count = kept;
}

// Writes the volume's changed FAT sectors back in the two passes.
INT write_back_volume(LDISK_T* ld) {
  INT ret = swap_relinks(ld, true);
  if (ret < 0) return ret;
  INT failure = write_pass(ld, &SEC_BUFF_T::ucDirtySecs);
  if (failure == FAT_ERR_INTERNAL) return failure;
  for (SEC_BUFF_T& e : g_cache)
    if (e.ptLDisk == ld) e.ucDirtySecs = 0;
  if (failure < 0) {
    // The relinks stay off the disk: what they lead to may not be there.
    // Their groups are dropped, so the cache holds what the disk does.
    for (SEC_BUFF_T& e : g_cache)
      if (e.ptLDisk == ld && e.ucRelinkSecs != 0) empty_entry(e);
  } else {
    ret = swap_relinks(ld, false);
    if (ret < 0) return ret;
    failure = write_pass(ld, &SEC_BUFF_T::ucRelinkSecs);
  }
  forget_relinks(ld);
  for (SEC_BUFF_T& e : g_cache) {
    if (e.ptLDisk != ld || !e.bIsDirty) continue;
    e.bIsDirty = FALSE;
    e.ucDirtySecs = e.ucRelinkSecs = 0;
    memset(g_fresh[&e - g_cache], 0, sizeof g_fresh[0]);
  }
  return failure;
}

// The steps of fs_fat_follow_chain over FAT entries of type T (FAT16 or
// FAT32) that hold the entry of '*cluster' first and of 'room' clusters in
// all: each entry read as fs_read_fat_table reads it, while the next
// cluster's entry lies among them.
template <typename T>
UINT32 follow_entries(const UINT8* entries, UINT32 room, UINT32 last, UINT32* cluster, UINT32 max) {
  const UINT32 mask = sizeof(T) == 4 ? 0x0FFFFFFFu : 0xFFFFu;
  auto entry = [mask](const UINT8* p, int i) { return load_aligned<T>(p + i * sizeof(T)) & mask; };
  UINT32 base = *cluster, c = base, steps = 0;
  while (steps < max) {
    const UINT8* p = entries + (c - base) * sizeof(T);
    // Clusters that follow each other on the disk, four at a time: the four
    // steps read entries in a row, none waiting for the one before. As far
    // as the steps left, the entries here (the step onto the last one ends
    // the walk) and the volume's clusters allow.
    UINT32 span = max - steps, in_group = room - (c - base) - 1;
    if (span > in_group) span = in_group;
    if (span > last - c) span = last - c;
    UINT32 v = c, end = c + span;
    while (end - v >= 4 && entry(p, 0) == v + 1 && entry(p, 1) == v + 2 && entry(p, 2) == v + 3 &&
           entry(p, 3) == v + 4) {
      v += 4;
      p += 4 * sizeof(T);
    }
    steps += v - c;
    c = v;
    if (steps == max) break;
    UINT32 next = entry(p, 0);
    if (next - 2 > last - 2) break;  // no cluster of the volume
    c = next;
    ++steps;
    if (c - base >= room) break;  // below 'base' too: the next call looks it up
  }
  *cluster = c;
  return steps;
}

INT flush_relinked_volumes() {
  while (g_relink_count != 0) {
    INT ret = fs_fat_flush_sector_cache(g_relinks[0].ld);
    if (ret < 0) {
      forget_relinks(g_relinks[0].ld);
      return ret;
    }
  }
  return 0;
}

}  // namespace

extern "C" {

FS_DEL_CB_T* fs_file_del_callback(void) { return g_del_cb; }

void fsInstallFileDelCallBack(FS_DEL_CB_T* cb_func) { g_del_cb = cb_func; }

void fs_fat_init_sector_cache(void) {
  for (SEC_BUFF_T& e : g_cache) {
    e = SEC_BUFF_T{};
    empty_entry(e);
  }
  g_hit_index = g_victim_index = 0;
  g_hits = g_misses = 0;
  g_relink_count = 0;
}

INT fs_fat_check_out_sec(LDISK_T* ptLDisk, UINT32 uSectorNo, INT nAccess, SEC_BUFF_T** ptSecBuff) {
  (void)nAccess;
  if (ptLDisk == nullptr) return FAT_ERR_DISK_REMOVED;
  INT ret = check_out_once(ptLDisk, uSectorNo, ptSecBuff);
  if (ret != FAT_ERR_FAT_CACHE_FULL) return ret;
  // A write-back that fails here loses changes of other entries: the caller
  // hears of it instead of going on as if they were stored.
  INT failure = 0;
  for (LDISK_T* ld = fs_logical_disk_list(); ld != nullptr; ld = ld->ptLinkForAllLDisk) {
    ret = fs_fat_flush_sector_cache(ld);
    if (ret < 0 && failure == 0) failure = ret;
  }
  if (failure < 0) return failure;
  return check_out_once(ptLDisk, uSectorNo, ptSecBuff);
}

INT fs_fat_flush_sector_cache(LDISK_T* ptLDisk) {
  if (ptLDisk == nullptr) return FAT_ERR_DISK_REMOVED;
  bool changed = false;
  for (const SEC_BUFF_T& e : g_cache) changed = changed || (e.ptLDisk == ptLDisk && e.bIsDirty);
  INT failure = 0;
  if (changed) {
    // The data first: a chain must not reach the disk before it.
    failure = fs_io_flush();
    if (failure < 0) return failure;
    failure = write_back_volume(ptLDisk);
    if (failure == FAT_ERR_INTERNAL) return failure;
    if (failure == 0) failure = update_fs_info(ptLDisk);
  }
  INT ret = fs_io_flush();
  // A lost FAT write is reported, never turned into success.
  return failure != 0 ? failure : ret;
}

INT fs_commit(void) {
  INT failure = 0;
  for (LDISK_T* ld = fs_logical_disk_list(); ld != nullptr; ld = ld->ptLinkForAllLDisk) {
    INT ret = fs_fat_flush_sector_cache(ld);
    if (ret < 0 && failure == 0) failure = ret;
  }
  // Entries that point at a FAT that could not be written stay late.
  if (failure < 0) return failure;
  return fs_io_flush_late();
}

void fs_fat_clear_sector_cache(LDISK_T* ptLDisk) {
  for (SEC_BUFF_T& e : g_cache)
    if (e.ptLDisk == ptLDisk) empty_entry(e);
  forget_relinks(ptLDisk);
}

void FAT_dump_sector_cache(void) {}

#if ZEBFAT_PC_BUILD
// The PC command shell lists the cache (its DF command).
BOOL fsFatCacheEntry(INT nIndex, INT* pnDriveNo, BOOL* pbIsDirty, UINT32* puSectorNo) {
  if (nIndex < 0 || nIndex >= kCacheEntries) return FALSE;
  const SEC_BUFF_T& e = g_cache[nIndex];
  *pnDriveNo = e.ptLDisk != nullptr ? e.ptLDisk->nDriveNo : 0;
  *pbIsDirty = e.bIsDirty;
  *puSectorNo = e.uSectorNo;
  return TRUE;
}
#endif

// Entries of clusters the volume does not have lie outside the FAT (or
// wrap): a chain that leads there is broken, and nothing is read or written.
INT fs_read_fat_table(LDISK_T* ptLDisk, UINT32 uClusNo, UINT32* puEntryValue) {
  const FAT_INFO_T& fi = ptLDisk->tFatInfo;
  if (!fs_is_valid_cluster(fi, uClusNo)) return FAT_ERR_BROKEN_CHAIN;
  // A chain followed cluster by cluster stays in the group looked at last:
  // a FAT16/32 entry there is read without a search of the cache.
  if (fi.ucFatType != 12 && fi.uBpbBytesPerSec == (UINT32)kSectorSize) {
    UINT32 bytes = uClusNo << (fi.ucFatType == 32 ? 2 : 1);
    UINT32 sector = fi.uFatSecStart + bytes / kSectorSize;
    SEC_BUFF_T* last = last_hit(ptLDisk, sector);
    if (last != nullptr) {
      *puEntryValue = entry_value(fi, sector_data(last, sector, kSectorSize) + bytes % kSectorSize);
      return 0;
    }
  }
  EntryPlace at;
  INT ret = place_entry(ptLDisk, uClusNo, &at);
  if (ret < 0) return ret;
  SEC_BUFF_T* e = at.group;
  UINT8* p = at.p;
  UINT32 sector = at.sector, offset = at.offset;
  if (fi.ucFatType == 32) {
    *puEntryValue = get32(p) & 0x0FFFFFFF;
  } else if (fi.ucFatType == 16) {
    *puEntryValue = get16(p);
  } else {
    UINT32 lo = p[0], hi;
    if (offset + 1 < fi.uBpbBytesPerSec) {
      hi = p[1];
    } else {
      fs_fat_check_in_sec(e, 0, FALSE);
      ret = fs_fat_check_out_sec(ptLDisk, sector + 1, 0, &e);
      if (ret < 0) return ret;
      hi = sector_data(e, sector + 1, fi.uBpbBytesPerSec)[0];
    }
    UINT32 word = lo | (hi << 8);
    *puEntryValue = (uClusNo & 1) ? word >> 4 : word & 0xFFF;
  }
  fs_fat_check_in_sec(e, 0, FALSE);
  return 0;
}

INT fs_write_fat_table(LDISK_T* ptLDisk, UINT32 uClusNo, UINT32 uEntryValue) {
  const FAT_INFO_T& fi = ptLDisk->tFatInfo;
  if (!fs_is_valid_cluster(fi, uClusNo)) return FAT_ERR_BROKEN_CHAIN;
  INT ret = hold_split_entry(ptLDisk, uClusNo);
  if (ret < 0) return ret;
  UINT32 old;
  ret = fs_read_fat_table(ptLDisk, uClusNo, &old);
  if (ret < 0) return ret;
  Mark mark;
  ret = sort_change(ptLDisk, uClusNo, old, uEntryValue, &mark);
  if (ret < 0) return ret;
  return poke_entry(ptLDisk, uClusNo, uEntryValue, mark);
}

INT fs_update_first_cluster(FILE_T* ptFile, UINT32 uClusNo) {
  FAT_FCB_T& fcb = ptFile->tFatFcb;
  PDISK_T* disk = ptFile->ptLDisk->ptPDisk;
  PoolSector buf;
  if (!buf) return FAT_ERR_NO_MEMORY;
  INT ret = fs_io_read_sector(disk, fcb.uDirEntSecNo, buf.get());
  if (ret < 0) return ret;
  UINT8* entry = buf.get() + fcb.nDirEntInSecOffset;
  put16(entry + 20, uClusNo >> 16);
  put16(entry + 26, uClusNo & 0xFFFF);
  if (uClusNo != 0) {
    // It points at the cluster: late, after the FAT marks it taken.
    ret = fs_io_write_late(disk, fcb.uDirEntSecNo, 1, buf.get());
  } else {
    // The chain goes: the size goes with it, and the entry reaches the disk
    // before the chain is freed (the reclaim commits first).
    put32(entry + 28, 0);
    ret = fs_io_write(disk, fcb.uDirEntSecNo, 1, buf.get());
  }
  if (ret < 0) return ret;
  fcb.uFirstClusNo = uClusNo;
  return 0;
}

INT fs_cc_add_cluster(FAT_FCB_T* ptFcb, UINT32 uClusNo, UINT32 uBytesPerClus) {
  if (ptFcb->uCCDoneFPos > 0xFFFFFFFFu - uBytesPerClus) return 0;  // past 4 GiB: seeks walk the chain
  if (ptFcb->pucCCBuff == nullptr) {
    ptFcb->pucCCBuff = static_cast<UINT32*>(malloc(kRunBlock));
    if (ptFcb->pucCCBuff == nullptr) return FAT_ERR_NO_MEMORY;
    ptFcb->uCCBuffSize = kRunBlock;
    ptFcb->uCCEntCnt = 0;
    ptFcb->uCCDoneFPos = 0;
  }
  UINT32* runs = ptFcb->pucCCBuff;
  UINT32 n = ptFcb->uCCEntCnt;
  if (n > 0 && runs[2 * (n - 1)] + runs[2 * (n - 1) + 1] == uClusNo) {
    ++runs[2 * (n - 1) + 1];
  } else {
    if ((n + 1) * 8 > ptFcb->uCCBuffSize) {
      auto* grown = static_cast<UINT32*>(malloc(ptFcb->uCCBuffSize + kRunBlock));
      if (grown == nullptr) return FAT_ERR_NO_MEMORY;
      memcpy(grown, runs, ptFcb->uCCBuffSize);
      free(runs);
      runs = ptFcb->pucCCBuff = grown;
      ptFcb->uCCBuffSize += kRunBlock;
    }
    runs[2 * n] = uClusNo;
    runs[2 * n + 1] = 1;
    ptFcb->uCCEntCnt = n + 1;
  }
  ptFcb->uCCDoneFPos += uBytesPerClus;
  return 0;
}

INT fs_fat_allocate_cluster(FILE_T* ptFile) {
  LDISK_T* ld = ptFile->ptLDisk;
  FAT_INFO_T& fi = ld->tFatInfo;
  FAT_FCB_T& fcb = ptFile->tFatFcb;
  if (ld->uFreeSpace == kFreeSpaceUnknown) {
    INT ret = read_fs_info(ld);
    if (ret < 0) return ret;
  }
  if (fi.uTotalFreeClus == 0) return FAT_ERR_DISK_FULL;
  UINT32 found = 0;
  UINT32 from = fi.uFreeClusSearchIdx < 2 ? 2 : fi.uFreeClusSearchIdx;
  for (int pass = 0; pass < 2 && found == 0; ++pass) {
    UINT32 lo = pass == 0 ? from : 2, hi = pass == 0 ? fi.uLastClusNo : from;
    for (UINT32 c = lo; c < hi; ++c) {
      UINT32 value;
      INT ret = fs_read_fat_table(ld, c, &value);
      if (ret < 0) return ret;
      if (value == 0) {
        found = c;
        break;
      }
    }
  }
  if (found == 0) return FAT_ERR_DISK_FULL;
  fi.uFreeClusSearchIdx = found + 1;
  INT ret = fs_write_fat_table(ld, found, fi.uEndClusMark);
  if (ret < 0) return ret;
  if (ptFile->uFlag & FS_OPEN_DIRECTORY) {
    PoolSector zero;
    if (!zero) return FAT_ERR_NO_MEMORY;
    memset(zero.get(), 0, kSectorSize);
    UINT32 first = fs_cluster_to_sector(fi, found);
    for (UINT32 s = 0; s < fi.uBpbSecPerClus; ++s) {
      ret = fs_io_write(ld->ptPDisk, first + s, 1, zero.get());
      if (ret < 0) return ret;
    }
  }
  if (fcb.uFirstClusNo == 0) {
    ret = fs_update_first_cluster(ptFile, found);
    if (ret < 0) return ret;
  }
  if (fcb.uCurClusNo != 0) {
    ret = fs_write_fat_table(ld, fcb.uCurClusNo, found);
    if (ret < 0) return ret;
  } else {
    fcb.uCurClusNo = found;
  }
  fcb.uLastClusNo = found;
  if (ptFile->uFlag & FS_OPEN_CLUSTER_CACHE) {
    ret = fs_cc_add_cluster(&fcb, found, fi.uBytesPerClus);
    if (ret < 0) return ret;
  }
  // Counted before the flush below writes the FSInfo free count.
  --fi.uTotalFreeClus;
  ld->uFreeSpace -= fi.uBpbSecPerClus;
  if (ptFile->uFlag & FS_OPEN_DIRECTORY) {
    ret = fs_fat_flush_sector_cache(ld);
    if (ret < 0) return ret;
  }
  return 0;
}

namespace {

// The FAT16/32 entries of a run of clusters as they lie in one cached group
// of FAT sectors, from 'cluster' on; 'room' is how many entries the group
// holds from there.
struct GroupEntries {
  SEC_BUFF_T* group = nullptr;
  UINT8* entry = nullptr;
  UINT32 room = 0;
};

[[gnu::always_inline]] inline INT check_out_entries(LDISK_T* ld, UINT32 cluster, INT access, GroupEntries* out) {
  const FAT_INFO_T& fi = ld->tFatInfo;
  if (fi.uBpbBytesPerSec != (UINT32)kSectorSize) return FAT_ERR_NOT_SUPPORTED;
  UINT32 sector, offset;
  locate_entry(fi, cluster, &sector, &offset);
  out->group = last_hit(ld, sector);
  if (out->group == nullptr) {
    INT ret = fs_fat_check_out_sec(ld, sector, access, &out->group);
    if (ret < 0) return ret;
  }
  UINT32 at = (sector & (kGroupSecs - 1)) * kSectorSize + offset;
  out->entry = out->group->pucData + at;
  out->room = (kGroupSecs * kSectorSize - at) >> (fi.ucFatType == 32 ? 2 : 1);  // no division on the chip
  return 0;
}


// As fs_write_fat_table writes an entry.
void set_entry(const FAT_INFO_T& fi, UINT8* p, UINT32 value) {
  if (fi.ucFatType == 32)
    store_aligned<UINT32>(p, value & 0x0FFFFFFF);
  else
    store_aligned<UINT16>(p, (UINT16)value);
}

// Frees a FAT16/32 chain from '*cluster' as fs_fat_reclaim_clusters does,
// a cached FAT group at a time while the chain stays in one; '*cluster' is
// where it stopped (a free entry, the chain's end, or a group it could not
// have).
void free_in_groups(LDISK_T* ld, UINT32* cluster) {
  FAT_INFO_T& fi = ld->tFatInfo;
  if (fi.ucFatType == 12) return;
  UINT32 step = fi.ucFatType == 32 ? 4 : 2, c = *cluster, base = 0;
  GroupEntries g;
  bool held = false;
  while (fs_is_valid_cluster(fi, c)) {
    if (!held || c < base || c - base >= g.room) {
      held = false;
      if (check_out_entries(ld, c, 1, &g) < 0) break;
      held = true;
      base = c;
    }
    UINT8* p = g.entry + (c - base) * step;
    UINT32 next = entry_value(fi, p);
    if (next == 0) break;
    set_entry(fi, p, 0);
    fs_fat_mark_changed(g.group, p);
    if (g_del_cb != nullptr) {
      // The callback may use the library: the group is given back first.
      held = false;
      g_del_cb(ld->ptPDisk, fs_cluster_to_sector(fi, c), (INT)fi.uBpbSecPerClus);
    }
    ld->uFreeSpace += fi.uBpbSecPerClus;
    ++fi.uTotalFreeClus;
    c = next;
  }
  *cluster = c;
}

}  // namespace

UINT32 fs_fat_follow_run(LDISK_T* ptLDisk, UINT32* puClusNo, UINT32 uMax) {
  const FAT_INFO_T& fi = ptLDisk->tFatInfo;
  UINT32 c = *puClusNo;
  GroupEntries g;
  if (fi.ucFatType == 12 || uMax == 0 || !fs_is_valid_cluster(fi, c) || check_out_entries(ptLDisk, c, 0, &g) < 0)
    return 0;
  UINT32 step = fi.ucFatType == 32 ? 4 : 2, steps = 0;
  for (UINT8* p = g.entry; steps < uMax && steps < g.room && c + 1 <= fi.uLastClusNo; p += step) {
    if (entry_value(fi, p) != c + 1) break;
    ++c;
    ++steps;
  }
  fs_fat_check_in_sec(g.group, 0, FALSE);
  *puClusNo = c;
  return steps;
}

UINT32 fs_fat_follow_chain(LDISK_T* ptLDisk, UINT32* puClusNo, UINT32 uMax) {
  const FAT_INFO_T& fi = ptLDisk->tFatInfo;
  GroupEntries g;
  if (fi.ucFatType == 12 || uMax == 0 || !fs_is_valid_cluster(fi, *puClusNo) ||
      check_out_entries(ptLDisk, *puClusNo, 0, &g) < 0)
    return 0;
  return fi.ucFatType == 32 ? follow_entries<UINT32>(g.entry, g.room, fi.uLastClusNo, puClusNo, uMax)
                            : follow_entries<UINT16>(g.entry, g.room, fi.uLastClusNo, puClusNo, uMax);
}

UINT32 fs_fat_extend_run(FILE_T* ptFile, UINT32 uMax) {
  LDISK_T* ld = ptFile->ptLDisk;
  FAT_INFO_T& fi = ld->tFatInfo;
  FAT_FCB_T& fcb = ptFile->tFatFcb;
  GroupEntries g;
  if (fi.ucFatType == 12 || uMax == 0 || (ptFile->uFlag & (FS_OPEN_DIRECTORY | FS_OPEN_CLUSTER_CACHE)) ||
      ld->uFreeSpace == kFreeSpaceUnknown || fcb.uFirstClusNo == 0 || !fs_is_valid_cluster(fi, fcb.uLastClusNo) ||
      check_out_entries(ld, fcb.uLastClusNo, 1, &g) < 0)
    return 0;
  UINT32 step = fi.ucFatType == 32 ? 4 : 2, added = 0;
  UINT8* link = g.entry;
  // Only the end of the chain grows.
  if (fs_is_valid_cluster(fi, entry_value(fi, link))) uMax = 0;
  while (added < uMax && added + 1 < g.room && fi.uTotalFreeClus != 0) {
    UINT32 last = fcb.uLastClusNo;
    UINT32 from = fi.uFreeClusSearchIdx < 2 ? 2 : fi.uFreeClusSearchIdx;
    // fs_fat_allocate_cluster would take 'from' first when it is free (its
    // first pass never takes the volume's last cluster).
    if (from != last + 1 || from >= fi.uLastClusNo || entry_value(fi, link + step) != 0) break;
    // The old end, unless this run added it, now points on: a relink.
    Mark mark = kPlain;
    if (!is_fresh(g.group, link) && sort_change(ld, last, entry_value(fi, link), from, &mark) < 0) break;
    fi.uFreeClusSearchIdx = from + 1;
    set_entry(fi, link + step, fi.uEndClusMark);
    set_fresh(g.group, link + step);
    fs_fat_mark_changed(g.group, link + step);
    set_entry(fi, link, from);
    mark_change(g.group, link, mark);
    link += step;
    fcb.uLastClusNo = from;
    --fi.uTotalFreeClus;
    ld->uFreeSpace -= fi.uBpbSecPerClus;
    ++added;
  }
  if (added != 0) ptFile->uFlag |= FS_FILE_CHANGED;
  return added;
}

INT fs_fat_reclaim_clusters(LDISK_T* ptLDisk, UINT32 uClusNo) {
  FAT_INFO_T& fi = ptLDisk->tFatInfo;
  // The entries that gave the chain up reach the disk before the FAT frees
  // it: a power cut never leaves an entry over free clusters.
  INT committed = fs_commit();
  if (committed < 0) return committed;
  if (ptLDisk->uFreeSpace == kFreeSpaceUnknown) {
    INT ret = read_fs_info(ptLDisk);
    if (ret < 0) return ret;
  }
  UINT32 c = uClusNo;
  free_in_groups(ptLDisk, &c);
  // The rest entry by entry (FAT12, a failure, the end of the chain).
  while (fs_is_valid_cluster(fi, c)) {
    UINT32 next;
    INT ret = fs_read_fat_table(ptLDisk, c, &next);
    if (ret < 0) return ret;
    // A free cluster in the chain: it looped back onto what was freed.
    if (next == 0) break;
    ret = fs_write_fat_table(ptLDisk, c, 0);
    if (ret < 0) return ret;
    if (g_del_cb != nullptr) g_del_cb(ptLDisk->ptPDisk, fs_cluster_to_sector(fi, c), (INT)fi.uBpbSecPerClus);
    ptLDisk->uFreeSpace += fi.uBpbSecPerClus;
    ++fi.uTotalFreeClus;
    c = next;
  }
  return fs_fat_flush_sector_cache(ptLDisk);
}

}  // extern "C"
