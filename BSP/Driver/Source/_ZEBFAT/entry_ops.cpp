// Entry operations of FAT volumes: create, delete, delete tree, merge,
// rename and move, make directory, volume label. All of them work through
// the library's own handles: directories are opened as files and their
// 32-byte entries read, overwritten and appended.

#include <cstdio>
#include <cstdlib>

#include "fat_internal.h"
#include "syslib.h"

namespace {

constexpr int kPathBuff = kMaxPathBytes + 520;
constexpr int kMaxGroupEntries = 21;  // 20 long-name parts and the short entry
constexpr int kMarkPiece = 1024;

// Opens a directory or file for an entry operation; the library's own opens
// pass the lock flag, which the public call checked already.
INT open_internal(CHAR* path, CHAR* ascii, UINT32 flags) {
  return fsOpenFile(path, ascii, flags | FS_OPEN_WHEN_LOCKED);
}

INT open_dir_for_change(CHAR* path, UINT32 flags) {
  INT h = open_internal(path, nullptr, FS_OPEN_DIRECTORY | flags);
  if (h >= 0) fs_grant_write_access(h);
  return h;
}

// Splits a full path into its parent and its last component, which must be
// a name an entry can have: "." and ".." name directories, not entries.
INT split_path(CHAR* full, UINT8* parent, UINT8* token) {
  fsUnicodeCopyStr(parent, full);
  INT ret = fsTruncatePath(reinterpret_cast<CHAR*>(parent), reinterpret_cast<CHAR*>(token));
  if (ret == 0 && fs_is_dot_name(reinterpret_cast<CHAR*>(token))) return FAT_ERR_NO_FILE_NAME;
  return ret;
}

// The same for the path of a new entry, whose name must be one FAT allows:
// checked before anything is opened, so a refused name changes nothing.
INT split_new_path(CHAR* full, UINT8* parent, UINT8* token) {
  INT ret = split_path(full, parent, token);
  return ret < 0 ? ret : fs_check_new_name(reinterpret_cast<CHAR*>(token));
}

void keep_first(INT* result, INT ret) {
  if (ret < 0 && *result == 0) *result = ret;
}

INT read_at(INT h, INT64 pos, void* buf, INT n) {
  INT64 r = fsFileSeek(h, pos, 0);
  if (r < 0) return (INT)r;
  INT got = 0;
  INT ret = fsReadFile(h, static_cast<UINT8*>(buf), n, &got);
  if (ret < 0) return ret;
  return got == n ? 0 : FAT_ERR_GENERAL;
}

INT write_at(INT h, INT64 pos, void* buf, INT n) {
  INT64 r = fsFileSeek(h, pos, 0);
  if (r < 0) return (INT)r;
  INT put = 0;
  return fsWriteFile(h, static_cast<UINT8*>(buf), n, &put);
}

UINT32 first_cluster_of(const DIR_ENT_T& de) {
  return ((UINT32)get16(de.pucDirFirstClusHi) << 16) | get16(de.pucDirFirstClusLo);
}

void set_first_cluster(DIR_ENT_T& de, UINT32 cluster) {
  put16(de.pucDirFirstClusHi, cluster >> 16);
  put16(de.pucDirFirstClusLo, cluster & 0xFFFF);
}

// Disk sector and offset of the entry at 'pos' of an open directory.
INT entry_location(FILE_T* dir, UINT32 pos, UINT32* sector, INT* offset) {
  const FAT_INFO_T& fi = dir->ptLDisk->tFatInfo;
  *offset = (INT)(pos % kSectorSize);
  if (dir->tFatFcb.bIsFat16Root) {
    *sector = fi.uRootDirStartSec + pos / kSectorSize;
    return 0;
  }
  UINT32 c = dir->tFatFcb.uFirstClusNo;
  for (UINT32 i = 0; i < pos / fi.uBytesPerClus; ++i) {
    INT ret = fs_read_fat_table(dir->ptLDisk, c, &c);
    if (ret < 0) return ret;
    if (!fs_is_valid_cluster(fi, c)) return FAT_ERR_BROKEN_CHAIN;
  }
  *sector = fs_cluster_to_sector(fi, c) + (pos % fi.uBytesPerClus) / kSectorSize;
  return 0;
}

// First cluster of an open directory as its entries name it (0: the root).
UINT32 dir_cluster(FILE_T* dir) {
  if (dir->uFlag & FS_FILE_IS_ROOT) return 0;
  return dir->tFatFcb.uFirstClusNo;
}

// The directory an open directory handle reads, as a path search walks it:
// its first cluster, 0 for a fixed FAT12/16 root. A damaged directory entry
// of cluster 0 sends a search to the root, while its handle reads nothing:
// it walks no directory.
UINT32 walked_cluster(const FILE_T* dir) {
  if (dir->tFatFcb.bIsFat16Root) return 0;
  return dir->tFatFcb.uFirstClusNo != 0 ? dir->tFatFcb.uFirstClusNo : kNoSector;
}

struct Group {
  UINT32 start = 0;  // position of the first entry
  UINT32 end = 0;    // position after the short entry
  DIR_ENT_T entry{};
};

bool is_dot_entry(const DIR_ENT_T& de) { return de.pucDirName[0] == '.'; }

// Walks an open directory from its start for the group named by its long
// name 'token' or its short name 'ascii' (both without regard to case).
INT find_group(INT h, CHAR* token, CHAR* ascii, Group* g) {
  FILE_T* dir = fsHandleToDescriptor(h);
  INT64 r = fsFileSeek(h, 0, 0);
  if (r < 0) return (INT)r;
  UINT8 buf[kNameBuffBytes];
  while (true) {
    CHAR* long_name;
    INT ret = fs_fat_get_next_dir_entry(dir, buf, &long_name, &g->entry, &g->start);
    if (ret == FAT_ERR_NO_MORE_ENTRIES) return FAT_ERR_FILE_NOT_FOUND;
    if (ret < 0) return ret;
    if ((g->entry.ucDirAttrib & FA_LABEL) || is_dot_entry(g->entry)) continue;
    g->end = (UINT32)dir->tFatFcb.n64FilePos;
    CHAR short_name[14];
    UINT8 wide[kNameBuffBytes];
    fs_fat_get_sdir_name(short_name, &g->entry);
    CHAR* name = long_name;
    if (long_name[0] == 0 && long_name[1] == 0) {
      fs_short_name_to_long(&g->entry, short_name, reinterpret_cast<CHAR*>(wide));
      name = reinterpret_cast<CHAR*>(wide);
    }
    if (fsUnicodeNonCaseCompare(name, token) == 0 ||
        (ascii != nullptr && fsAsciiNonCaseCompare(short_name, ascii) == 0))
      return 0;
  }
}

// Sets the first byte of every entry in [start, end) to 0xE5.
INT mark_deleted(INT h, UINT32 start, UINT32 end) {
  UINT8 piece[kMarkPiece];
  for (UINT32 pos = start; pos < end; pos += kMarkPiece) {
    INT n = (INT)(end - pos < (UINT32)kMarkPiece ? end - pos : kMarkPiece);
    INT ret = read_at(h, pos, piece, n);
    if (ret < 0) return ret;
    for (INT i = 0; i < n; i += kDirEntSize) piece[i] = kDeletedMark;
    ret = write_at(h, pos, piece, n);
    if (ret < 0) return ret;
  }
  return 0;
}

// ---- Entries changed straight in a directory's sectors ----------------------
//
// A create whose walk found room inside the directory, and a delete whose
// target's search found its group, change just the sectors those entries lie
// in: each is read as it stands (the I/O cache's newest copy, else the disk
// with dirty cached sectors laid over), changed, and written through the I/O
// cache. The bytes are those that writing through the directory's handle
// would give; the handle's window of whole clusters stays out of it.

// The sectors of 'count' entries from 'offset' of 'sector' on, in the
// directory as it stands: 1, or 0 when the directory ends before them (the
// fixed root's end, or the chain's: the directory would grow).
INT sectors_of_entries(LDISK_T* ld, bool fixed_root, UINT32 sector, INT offset, INT count, UINT32* out, INT* n) {
  const FAT_INFO_T& fi = ld->tFatInfo;
  *n = 0;
  out[(*n)++] = sector;
  for (INT bytes = offset + count * kDirEntSize; bytes > kSectorSize; bytes -= kSectorSize) {
    if (*n == kFoundGroupSectors) return 0;
    ++sector;
    if (fixed_root) {
      if (sector >= fi.uDataSecStart) return 0;
    } else if (((sector - fi.uDataSecStart) & (fi.uBpbSecPerClus - 1)) == 0) {
      // Across a cluster end: the chain's next cluster (shifts: clusters
      // are a power of two, and the chip has no divide unit).
      UINT32 cluster = ((sector - 1 - fi.uDataSecStart) >> __builtin_ctz(fi.uBpbSecPerClus)) + 2, next;
      INT ret = fs_read_fat_table(ld, cluster, &next);
      if (ret < 0) return ret;
      if (!fs_is_valid_cluster(fi, next)) return 0;
      sector = fs_cluster_to_sector(fi, next);
    }
    out[(*n)++] = sector;
  }
  return 1;
}

// Writes 'bytes' (whole entries) over the directory from 'offset' of the
// first of 'sectors' on, late when they point at clusters. '*done' is how
// many bytes reached the cache.
INT write_entries(PDISK_T* disk, const UINT32* sectors, INT offset, const UINT8* bytes, INT count, bool late,
                  INT* done) {
  PoolSector buf;
  if (!buf) return FAT_ERR_NO_MEMORY;
  *done = 0;
  for (INT k = 0; *done < count; ++k, offset = 0) {
    INT n = kSectorSize - offset < count - *done ? kSectorSize - offset : count - *done;
    INT ret = fs_io_read_sector(disk, sectors[k], buf.get());
    if (ret < 0) return ret;
    memcpy(buf.get() + offset, bytes + *done, (size_t)n);
    ret = late ? fs_io_write_late(disk, sectors[k], 1, buf.get()) : fs_io_write(disk, sectors[k], 1, buf.get());
    if (ret < 0) return ret;
    *done += n;
  }
  return 0;
}

// Sets the first byte of the entries from 'offset' of the first of
// 'sectors' up to 'end_offset' of the last to 0xE5.
INT mark_sectors_deleted(PDISK_T* disk, const UINT32* sectors, INT count, INT offset, INT end_offset) {
  PoolSector buf;
  if (!buf) return FAT_ERR_NO_MEMORY;
  for (INT k = 0; k < count; ++k, offset = 0) {
    INT end = k == count - 1 ? end_offset : kSectorSize;
    INT ret = fs_io_read_sector(disk, sectors[k], buf.get());
    if (ret < 0) return ret;
    for (INT at = offset; at < end; at += kDirEntSize) buf.get()[at] = kDeletedMark;
    ret = fs_io_write(disk, sectors[k], 1, buf.get());
    if (ret < 0) return ret;
  }
  return 0;
}

// The group the search of an open file's entry found, when it is that
// entry's, in the directory the handle 'dir' reads, and one the walk of
// find_group would find as well (not a label nor a dot entry).
bool found_group_of(LDISK_T* ld, const FILE_T* dir, const FILE_T* file, FoundGroup* out) {
  const FoundGroup* f = fs_found_group();
  if (f == nullptr || f->ld != ld || f->dir_cluster != walked_cluster(dir) ||
      f->short_sector != file->tFatFcb.uDirEntSecNo ||
      f->short_offset != file->tFatFcb.nDirEntInSecOffset || (f->entry.ucDirAttrib & FA_LABEL) || is_dot_entry(f->entry))
    return false;
  *out = *f;
  return true;
}

// The short name of a new entry: an empty 8-bit name is replaced by the tick
// count (the PC build has no clock and uses a fixed word).
// A rename chooses it as if the old group at 'old_start' were gone already.
INT new_short_name(INT h, CHAR* ascii, CHAR* short_name, UINT32 old_start = kNoSector) {
  CHAR ticks[16];
  return fs_generate_short_name_except(h, fs_short_name_source(ascii, ticks), old_start, short_name);
}

// Places a directory handle at the room for 'entries' new entries: what the
// open's walk found, or a walk of its own.
INT seek_free_entries(INT h, INT entries, const CreateScan* scan) {
  if (scan == nullptr || !scan->walked || scan->entries != entries) return find_free_dir_entry(h, entries);
  INT64 r;
  if (scan->free_pos >= 0)
    r = fsFileSeek(h, scan->free_pos, 0);
  else if (fsHandleToDescriptor(h)->tFatFcb.bIsFat16Root)
    return FAT_ERR_DIR_FULL;
  else
    r = fsFileSeek(h, 0, 2);
  return r < 0 ? (INT)r : 0;
}

// The entries of a new group into 'out': the long-name entries of 'token',
// then 'entry' under 'short_name'. Returns how many.
INT build_group(CHAR* token, CHAR* short_name, DIR_ENT_T* entry, UINT8* out) {
  INT lfn = fs_long_name_entries(token);
  // The path search gathers at most this many parts: a longer name could
  // never be found again, and creating it twice would duplicate it.
  if (lfn > kMaxGroupEntries - 2) return FAT_ERR_NAME_TOO_LONG;
  fs_fat_set_sdir_name(short_name, entry);
  UINT8 sum = get_sdir_chksum(entry->pucDirName);
  INT len = fsUnicodeStrLen(token);
  if (len % 26 != 0) len += 2;
  for (INT order = lfn; order >= 1; --order, out += kDirEntSize)
    build_ldir_entry(token, &len, sum, (UINT8)(order == lfn ? order | 0x40 : order), reinterpret_cast<LFN_ENT_T*>(out));
  memcpy(out, entry, kDirEntSize);
  return lfn + 1;
}

// Writes a group (long-name entries, then 'entry' under 'short_name') at the
// parent's free room; on failure what was written is marked deleted.
INT write_group(INT h, CHAR* token, CHAR* short_name, DIR_ENT_T* entry, UINT32* short_pos,
                const CreateScan* scan = nullptr) {
  UINT8 group[kMaxGroupEntries * kDirEntSize];
  INT entries = build_group(token, short_name, entry, group);
  if (entries < 0) return entries;
  INT ret = seek_free_entries(h, entries, scan);
  if (ret < 0) return ret;
  FILE_T* dir = fsHandleToDescriptor(h);
  UINT32 start = (UINT32)dir->tFatFcb.n64FilePos;
  INT put = 0;
  for (INT i = 0; i < entries && ret == 0; ++i) {
    if (i == entries - 1) *short_pos = (UINT32)dir->tFatFcb.n64FilePos;
    ret = fsWriteFile(h, group + i * kDirEntSize, kDirEntSize, &put);
  }
  if (ret < 0) {
    UINT32 end = (UINT32)dir->tFatFcb.n64FilePos;
    if (end > start) mark_deleted(h, start, end);
  }
  return ret;
}

// Writes a new group straight into the sectors of the room the create's walk
// found, when it lies inside the directory; 1 when written (the new short
// entry's place in 'fcb'), 0 when the handle has to write it.
INT write_group_in_place(FILE_T* dir, CHAR* token, CHAR* short_name, DIR_ENT_T* entry, const CreateScan* scan,
                         FAT_FCB_T* fcb) {
  UINT8 group[kMaxGroupEntries * kDirEntSize];
  // The room must lie in the directory the handle reads.
  if (scan == nullptr || !scan->walked || scan->free_pos < 0 || scan->dir_cluster != walked_cluster(dir)) return 0;
  DIR_ENT_T built = *entry;
  INT entries = build_group(token, short_name, &built, group);
  if (entries != scan->entries) return 0;  // a name too long, or another count: the handle decides
  UINT32 sectors[kFoundGroupSectors];
  INT n = 0;
  LDISK_T* ld = dir->ptLDisk;
  INT ret = sectors_of_entries(ld, dir->tFatFcb.bIsFat16Root, scan->free_sector, scan->free_offset, entries, sectors, &n);
  if (ret <= 0) return ret;
  INT bytes = entries * kDirEntSize, done = 0;
  ret = write_entries(ld->ptPDisk, sectors, scan->free_offset, group, bytes, (dir->uFlag & kFileLateWrites) != 0, &done);
  if (ret < 0) {
    // What reached the cache is marked deleted again.
    INT end = scan->free_offset + done;
    if (done > 0)
      mark_sectors_deleted(ld->ptPDisk, sectors, (end - 1) / kSectorSize + 1, scan->free_offset, (end - 1) % kSectorSize + 1);
    return ret;
  }
  *entry = built;
  INT last = scan->free_offset + bytes - kDirEntSize;
  fcb->uDirEntSecNo = sectors[last / kSectorSize];
  fcb->nDirEntInSecOffset = last % kSectorSize;
  return 1;
}

// ---- A rename inside one folder ---------------------------------------------
//
// Where the new group fits into the sector of the old short entry (the old
// group's own entries counted free), that sector reaches the disk in one
// write holding both changes: a power cut leaves the file under exactly one
// of its names. Written as two changes, a cut between them would leave it
// under neither. (Two sectors in one write would not help: a storage driver
// may split a write, as the NAND layer does at its block boundaries.)

constexpr int kEntriesPerSector = kSectorSize / kDirEntSize;

// The slot in 'sector' (old entries already marked) where 'count' entries
// fit, -1 when none. Deleted entries are free, and so is everything from the
// first never-used entry on, as for a create. A run whose short entry lies
// at or after the old short entry ('old_short') comes first: a write torn
// after the new short entry has then marked the old one, so a torn write
// never shows both names.
INT free_slot(const UINT8* sector, INT count, INT old_short) {
  INT unused = kEntriesPerSector;  // first never-used entry
  for (INT i = 0; i < kEntriesPerSector && unused == kEntriesPerSector; ++i)
    if (sector[i * kDirEntSize] == 0) unused = i;
  INT fallback = -1;
  for (INT first = 0; first + count <= kEntriesPerSector; ++first) {
    bool room = true;
    for (INT i = first; i < first + count && room; ++i) room = i >= unused || sector[i * kDirEntSize] == kDeletedMark;
    if (!room) continue;
    if (first + count - 1 >= old_short) return first;
    if (fallback < 0) fallback = first;
  }
  return fallback;
}

// Renames inside the directory 'h' by one write of the old short entry's
// sector when the new group fits there. The rename's start committed
// everything, so the write goes straight to the disk. The old group's
// entries in earlier sectors are marked after it (left over, they are
// long-name parts without their short entry). 1 when done, 0 when the group
// does not fit (nothing written), or a failure.
INT rename_in_sector(INT h, const Group& g, CHAR* token, CHAR* short_name, DIR_ENT_T* entry) {
  INT entries = fs_long_name_entries(token) + 1;
  if (entries > kEntriesPerSector) return 0;  // a longer name is refused or placed by the usual path
  FILE_T* dir = fsHandleToDescriptor(h);
  PDISK_T* disk = dir->ptLDisk->ptPDisk;
  UINT32 short_pos = g.end - kDirEntSize, sector = 0;
  INT short_offset = 0;
  INT ret = entry_location(dir, short_pos, &sector, &short_offset);
  if (ret < 0) return ret;
  PoolSector buf;
  if (!buf) return FAT_ERR_NO_MEMORY;
  ret = fs_io_read_sector(disk, sector, buf.get());
  if (ret < 0) return ret;
  UINT32 sector_start = short_pos - (UINT32)short_offset;  // directory position of the sector
  for (UINT32 pos = g.start > sector_start ? g.start : sector_start; pos < g.end; pos += kDirEntSize)
    buf.get()[pos - sector_start] = kDeletedMark;
  INT slot = free_slot(buf.get(), entries, short_offset / kDirEntSize);
  if (slot < 0) return 0;
  DIR_ENT_T built = *entry;
  build_group(token, short_name, &built, buf.get() + slot * kDirEntSize);
  ret = fs_io_write_direct(disk, sector, 1, buf.get());
  if (ret == 0 && g.start < sector_start) {
    INT before = (INT)(sector_start - g.start) / kDirEntSize, offset = 0, n = 0;
    UINT32 sectors[kFoundGroupSectors];
    ret = entry_location(dir, g.start, &sectors[0], &offset);
    // The walk found the group, so its sectors lie inside the directory.
    INT inside = ret < 0 ? ret
                         : sectors_of_entries(dir->ptLDisk, dir->tFatFcb.bIsFat16Root, sectors[0], offset, before,
                                              sectors, &n);
    if (inside <= 0) return inside < 0 ? inside : FAT_ERR_BROKEN_CHAIN;
    ret = mark_sectors_deleted(disk, sectors, n, offset, (offset + before * kDirEntSize - 1) % kSectorSize + 1);
  }
  return ret < 0 ? ret : 1;
}

// Whether directory 'cluster' lies inside the tree of directory 'top':
// walks up through ".." entries to the root.
INT is_inside_tree(LDISK_T* ld, UINT32 cluster, UINT32 top, bool* inside) {
  const FAT_INFO_T& fi = ld->tFatInfo;
  *inside = false;
  PoolSector buf;
  if (!buf) return FAT_ERR_NO_MEMORY;
  ChainGuard guard(cluster);
  while (fs_is_valid_cluster(fi, cluster) && cluster != fi.uBpbRootClus) {
    if (cluster == top) {
      *inside = true;
      return 0;
    }
    INT ret = fs_io_read(ld->ptPDisk, fs_cluster_to_sector(fi, cluster), 1, buf.get());
    if (ret < 0) return ret;
    auto* dotdot = reinterpret_cast<DIR_ENT_T*>(buf.get() + kDirEntSize);
    if (dotdot->pucDirName[0] != '.' || dotdot->pucDirName[1] != '.') return 0;
    cluster = first_cluster_of(*dotdot);
    if (guard.loops(cluster)) return FAT_ERR_BROKEN_CHAIN;
  }
  return 0;
}

// Points the ".." entry of a moved directory at its new parent.
INT update_dotdot(LDISK_T* ld, UINT32 dir_first, UINT32 parent_cluster) {
  const FAT_INFO_T& fi = ld->tFatInfo;
  if (!fs_is_valid_cluster(fi, dir_first)) return 0;
  PoolSector buf;
  if (!buf) return FAT_ERR_NO_MEMORY;
  UINT32 sector = fs_cluster_to_sector(fi, dir_first);
  INT ret = fs_io_read(ld->ptPDisk, sector, 1, buf.get());
  if (ret < 0) return ret;
  auto* dotdot = reinterpret_cast<DIR_ENT_T*>(buf.get() + kDirEntSize);
  if (dotdot->pucDirName[0] != '.' || dotdot->pucDirName[1] != '.') return 0;
  set_first_cluster(*dotdot, parent_cluster);
  return fs_io_write(ld->ptPDisk, sector, 1, buf.get());
}

INT delete_tree(LDISK_T* ld, CHAR* full, CHAR* ascii);

// Deletes one entry group found by the tree walk (and, for a directory,
// everything below it).
INT delete_tree_entry(LDISK_T* ld, INT h, CHAR* dir_path, CHAR* name, const Group& g) {
  FILE_T* dir = fsHandleToDescriptor(h);
  UINT32 sector;
  INT offset;
  INT ret = entry_location(dir, g.end - kDirEntSize, &sector, &offset);
  if (ret < 0) return ret;
  if (fs_is_entry_open(ld, sector, offset, nullptr)) return FAT_ERR_TREE_FILE_OPEN;
  if (g.entry.ucDirAttrib & FA_DIR) {
    auto* child = static_cast<CHAR*>(malloc(kPathBuff));
    if (child == nullptr) return FAT_ERR_NO_MEMORY;
    fsUnicodeCopyStr(child, dir_path);
    fsUnicodeStrCat(child, (void*)"\\\0\0");
    fsUnicodeStrCat(child, name);
    CHAR child_ascii[kMaxAsciiName + 1];
    fsGetAsciiFileName(child, child_ascii);
    ret = delete_tree(ld, child, child_ascii);
    free(child);
    if (ret < 0) return ret;
  }
  // The entries go first, then the chain they named.
  UINT8 blank[kDirEntSize];
  memset(blank, 0, sizeof blank);
  blank[0] = kDeletedMark;
  for (UINT32 pos = g.start; pos < g.end && ret == 0; pos += kDirEntSize) ret = write_at(h, pos, blank, kDirEntSize);
  if (ret == 0) ret = fs_fat_write_back_buffer(dir);
  if (ret == 0) ret = fs_fat_reclaim_clusters(ld, first_cluster_of(g.entry));
  if (ret == 0) ret = fsFileSeek(h, g.end, 0) < 0 ? FAT_ERR_GENERAL : 0;
  return ret;
}

INT delete_tree(LDISK_T* ld, CHAR* full, CHAR* ascii) {
  INT h = open_internal(full, ascii, FS_OPEN_READ | FS_OPEN_WRITE | FS_OPEN_DIRECTORY | FS_OPEN_IGNORE_READONLY);
  if (h < 0) return h;
  FILE_T* dir = fsHandleToDescriptor(h);
  UINT8 buf[kNameBuffBytes];
  INT result = 0;
  while (result == 0) {
    Group g;
    CHAR* long_name;
    INT ret = fs_fat_get_next_dir_entry(dir, buf, &long_name, &g.entry, &g.start);
    if (ret == FAT_ERR_NO_MORE_ENTRIES) break;
    if (ret < 0) {
      result = ret;
      break;
    }
    g.end = (UINT32)dir->tFatFcb.n64FilePos;
    if (is_dot_entry(g.entry) || (g.entry.ucDirAttrib & FA_LABEL)) continue;
    UINT8 name[kNameBuffBytes];
    if (long_name[0] != 0 || long_name[1] != 0) {
      fsUnicodeCopyStr(name, long_name);
    } else {
      CHAR short_name[14];
      fs_fat_get_sdir_name(short_name, &g.entry);
      fs_short_name_to_long(&g.entry, short_name, reinterpret_cast<CHAR*>(name));
    }
    result = delete_tree_entry(ld, h, full, reinterpret_cast<CHAR*>(name), g);
  }
  keep_first(&result, fs_fat_flush_sector_cache(ld));
  keep_first(&result, fsCloseFile(h));
  return result;
}

// Writes a label into the label field of 'sector' when it holds a boot
// sector (it ends with 0x55 0xAA); '*backup' (when given) receives the place
// of its backup boot sector, 0 when it names none or is no boot sector.
INT label_boot_sector(LDISK_T* ld, UINT32 sector, const CHAR* label, UINT8* buf, UINT32* backup) {
  if (backup != nullptr) *backup = 0;
  INT ret = fs_io_read(ld->ptPDisk, sector, 1, buf);
  if (ret < 0 || buf[510] != 0x55 || buf[511] != 0xAA) return ret;
  if (backup != nullptr) *backup = get16(buf + 50);
  memcpy(buf + (ld->tFatInfo.ucFatType == 32 ? 71 : 43), label, 11);
  return fs_io_write(ld->ptPDisk, sector, 1, buf);
}

// The boot sector's label, and on FAT32 its backup's too: checkers and
// other systems expect the two to agree. The backup counts only inside the
// reserved sectors (0xFFFF: none).
INT label_boot_sectors(LDISK_T* ld, const CHAR* label) {
  const FAT_INFO_T& fi = ld->tFatInfo;
  PoolSector boot;
  if (!boot) return FAT_ERR_NO_MEMORY;
  const UINT32 first = fi.uLastSecNo - fi.uBpbTotalSectors + 1;
  UINT32 backup = 0;
  INT ret = label_boot_sector(ld, first, label, boot.get(), &backup);
  if (ret == 0 && fi.ucFatType == 32 && backup != 0 && backup < fi.usBpbRsvdSecCnt)
    ret = label_boot_sector(ld, first + backup, label, boot.get(), nullptr);
  return ret;
}

}  // namespace

extern "C" {

INT fs_fat_create_file(FILE_T* ptFile, CHAR* suFullName, CHAR* szAsciiName, UINT32* uClusNoOfParent,
                       CreateScan* ptScan) {
  UINT8 parent[kPathBuff], token[kPathBuff];
  INT ret = split_new_path(suFullName, parent, token);
  if (ret < 0) return ret;
  INT h = open_dir_for_change(reinterpret_cast<CHAR*>(parent), FS_OPEN_NOT_SHARED | FS_OPEN_NO_FLUSH);
  if (h < 0) return h;
  FILE_T* dir = fsHandleToDescriptor(h);
  *uClusNoOfParent = dir_cluster(dir);
  // A new directory's entry will point at its cluster: it waits until the
  // cluster holds its dot entries.
  if (ptFile->uFlag & FS_OPEN_DIRECTORY) dir->uFlag |= kFileLateWrites;
  CHAR short_name[16];
  if (ptScan != nullptr && ptScan->walked)
    ret = fs_short_scan_finish(&ptScan->names, ptScan->ascii, short_name);
  else
    ret = new_short_name(h, szAsciiName, short_name);
  FAT_FCB_T& fcb = ptFile->tFatFcb;
  fcb.uFirstClusNo = fcb.uCurClusNo = 0;
  DIR_ENT_T entry;
  memset(&entry, 0, sizeof entry);
  entry.ucDirAttrib = (ptFile->uFlag & FS_OPEN_DIRECTORY) ? FA_DIR : 0;
  fs_fat_set_dire_mtime(&fcb, &entry, 1 | 4);
  UINT32 short_pos = 0;
  INT in_place = 0;
  if (ret == 0) in_place = ret = write_group_in_place(dir, reinterpret_cast<CHAR*>(token), short_name, &entry, ptScan, &fcb);
  if (ret == 0) ret = write_group(h, reinterpret_cast<CHAR*>(token), short_name, &entry, &short_pos, ptScan);
  if (ret < 0)
    ZEBFAT_DIAG("\n%s %d - %x, free: %d\n", "entry_ops.cpp", __LINE__, (unsigned)ret,
                (int)ptFile->ptLDisk->tFatInfo.uTotalFreeClus);
  if (ret >= 0) {
    fs_fat_get_dire_info(&fcb, &entry);
    ret = in_place ? 0 : entry_location(dir, short_pos, &fcb.uDirEntSecNo, &fcb.nDirEntInSecOffset);
  }
  INT closed = fsCloseFile(h);
  if (ret == 0) ret = closed;
  INT flushed = fs_io_flush();
  return ret < 0 ? ret : flushed;
}

INT fs_fat_delete_file(LDISK_T* ptLDisk, CHAR* suFullName, CHAR* szAsciiName, BOOL bIsDirectory) {
  UINT8 parent[kPathBuff], token[kPathBuff];
  INT ret = split_path(suFullName, parent, token);
  if (ret < 0) return ret;
  INT hp = open_dir_for_change(reinterpret_cast<CHAR*>(parent), FS_OPEN_NOT_SHARED);
  if (hp < 0) return hp;
  UINT32 flags = FS_OPEN_READ | FS_OPEN_WRITE | FS_OPEN_NOT_SHARED | FS_OPEN_IGNORE_READONLY;
  INT ht = open_internal(suFullName, szAsciiName, flags | (bIsDirectory ? FS_OPEN_DIRECTORY : 0));
  // A file whose chain loops opens nowhere, so none can hold it open: it may
  // still be deleted, which frees what its chain reaches.
  bool broken_file = ht == FAT_ERR_BROKEN_CHAIN && !bIsDirectory;
  if (ht < 0 && !broken_file) {
    fsCloseFile(hp);
    return ht;
  }
  FILE_T* target = fsHandleToDescriptor(ht);
  if (target != nullptr) target->uFlag |= FS_FILE_ENTRY_GONE;
  // The target's search found its group: no second walk of the directory.
  FoundGroup found{};
  bool known = target != nullptr && found_group_of(ptLDisk, fsHandleToDescriptor(hp), target, &found);
  Group g;
  if (known) {
    g.start = found.start;
    g.end = found.end;
    g.entry = found.entry;
    ret = 0;
  } else {
    ret = find_group(hp, reinterpret_cast<CHAR*>(token), szAsciiName, &g);
  }
  if (ret < 0) ZEBFAT_DIAG("fs_fat_delete_file - file search error!\n");
  if (ret == 0 && broken_file && (g.entry.ucDirAttrib & FA_DIR)) ret = FAT_ERR_IS_DIRECTORY;
  if (ret == 0 && bIsDirectory && check_dir_empty(ht) != 0) ret = FAT_ERR_DIR_NOT_EMPTY;
  if (ret == 0 && known && found.sector_count > 0)
    ret = mark_sectors_deleted(ptLDisk->ptPDisk, found.sectors, found.sector_count, found.first_offset,
                               found.short_offset + kDirEntSize);
  else if (ret == 0)
    ret = mark_deleted(hp, g.start, g.end);
  // The entry is gone from the disk before its chain is freed.
  if (ret == 0) ret = fs_fat_write_back_buffer(fsHandleToDescriptor(hp));
  if (ret == 0) ret = fs_fat_reclaim_clusters(ptLDisk, first_cluster_of(g.entry));
  if (ret != 0 && target != nullptr) target->uFlag &= ~FS_FILE_ENTRY_GONE;
  if (target != nullptr) keep_first(&ret, fsCloseFile(ht));
  keep_first(&ret, fsCloseFile(hp));
  keep_first(&ret, fs_io_flush());
  return ret;
}

INT fs_fat_delete_tree(LDISK_T* ptLDisk, CHAR* suFullName, CHAR* szAsciiName) {
  return delete_tree(ptLDisk, suFullName, szAsciiName);
}

INT fs_fat_merge_file(LDISK_T* ptLDisk, CHAR* suFileNameA, CHAR* szAsciiNameA, CHAR* suFileNameB, CHAR* szAsciiNameB) {
  UINT8 parent[kPathBuff], token_a[kPathBuff], parent_b[kPathBuff], token_b[kPathBuff];
  INT ret = split_path(suFileNameA, parent, token_a);
  if (ret == 0) ret = split_path(suFileNameB, parent_b, token_b);
  if (ret < 0) return ret;
  INT h = open_dir_for_change(reinterpret_cast<CHAR*>(parent), FS_OPEN_NOT_SHARED);
  if (h < 0) return h;
  FILE_T* dir = fsHandleToDescriptor(h);
  const FAT_INFO_T& fi = ptLDisk->tFatInfo;
  Group a, b;
  ret = find_group(h, reinterpret_cast<CHAR*>(token_b), szAsciiNameB, &b);
  if (ret == 0) ret = find_group(h, reinterpret_cast<CHAR*>(token_a), szAsciiNameA, &a);
  if (ret == 0 && a.start == b.start) ret = FAT_ERR_NOT_SUPPORTED;  // a file merged with itself
  if (ret == 0 && ((a.entry.ucDirAttrib | b.entry.ucDirAttrib) & FA_DIR)) ret = FAT_ERR_IS_DIRECTORY;
  UINT32 loc_a = 0, loc_b = 0;
  INT off_a = 0, off_b = 0;
  if (ret == 0) ret = entry_location(dir, a.end - kDirEntSize, &loc_a, &off_a);
  if (ret == 0) ret = entry_location(dir, b.end - kDirEntSize, &loc_b, &off_b);
  if (ret == 0 &&
      (fs_is_entry_open(ptLDisk, loc_a, off_a, nullptr) || fs_is_entry_open(ptLDisk, loc_b, off_b, nullptr)))
    ret = FAT_ERR_ALREADY_OPEN;
  UINT32 first_a = first_cluster_of(a.entry), first_b = first_cluster_of(b.entry);
  UINT32 size_a = get32(a.entry.pucDirFileSize), size_b = get32(b.entry.pucDirFileSize);
  bool b_has_data = size_b != 0 && fs_is_valid_cluster(fi, first_b);
  // An empty A may still own clusters: they hold nothing of A and must not
  // show before B's data. A gives them up once its entry is written.
  UINT32 stale_a = 0;
  if (size_a == 0 && fs_is_valid_cluster(fi, first_a)) {
    stale_a = first_a;
    first_a = 0;
    set_first_cluster(a.entry, 0);
  }
  // B's entries leave the disk before its chain joins A's: a power cut in
  // between leaves B's clusters unnamed, never named by both. A failure
  // after that puts B's entries back, and A's chain as it was.
  UINT8 saved_b[kMaxGroupEntries * kDirEntSize];
  INT saved_n = ret == 0 ? (INT)(b.end - b.start) : 0;
  if (saved_n > (INT)sizeof saved_b) ret = FAT_ERR_GENERAL;
  if (ret == 0) ret = read_at(h, b.start, saved_b, saved_n);
  if (ret == 0) ret = mark_deleted(h, b.start, b.end);
  if (ret == 0) ret = fs_fat_write_back_buffer(dir);
  if (ret == 0) ret = fs_commit();
  bool b_gone = ret == 0;
  UINT32 linked = 0;  // A's last cluster, once it points at B's chain
  if (ret == 0 && b_has_data) {
    // A's last cluster may be partly used: B's data starts on the next
    // cluster, so A's size is taken up to the cluster end and the slack
    // reads as zeros rather than dropping B's tail.
    UINT64 whole_a = fs_is_valid_cluster(fi, first_a)
                         ? ((UINT64)size_a + fi.uBytesPerClus - 1) / fi.uBytesPerClus * fi.uBytesPerClus
                         : 0;
    if (whole_a + size_b > 0xFFFFFFFFull) ret = FAT_ERR_DISK_FULL;
    UINT32 last = first_a;
    if (ret == 0 && fs_is_valid_cluster(fi, first_a)) {
      ChainGuard guard(first_a);
      for (UINT32 next = 0; ret == 0;) {
        ret = fs_read_fat_table(ptLDisk, last, &next);
        if (ret < 0 || !fs_is_valid_cluster(fi, next)) break;
        if (guard.loops(next)) ret = FAT_ERR_BROKEN_CHAIN;
        last = next;
      }
      if (ret == 0 && size_a % fi.uBytesPerClus != 0) {
        PoolSector zero;
        UINT32 used = size_a % fi.uBytesPerClus;
        if (!zero) ret = FAT_ERR_NO_MEMORY;
        for (UINT32 s = used / kSectorSize; ret == 0 && s < fi.uBpbSecPerClus; ++s) {
          UINT32 sector = fs_cluster_to_sector(fi, last) + s;
          ret = fs_io_read(ptLDisk->ptPDisk, sector, 1, zero.get());
          UINT32 from = s == used / kSectorSize ? used % kSectorSize : 0;
          memset(zero.get() + from, 0, kSectorSize - from);
          if (ret == 0) ret = fs_io_write(ptLDisk->ptPDisk, sector, 1, zero.get());
        }
      }
      if (ret == 0) ret = fs_write_fat_table(ptLDisk, last, first_b);
      if (ret == 0) linked = last;
    } else if (ret == 0) {
      set_first_cluster(a.entry, first_b);
    }
    if (ret == 0) put32(a.entry.pucDirFileSize, (UINT32)(whole_a + size_b));
  }
  // A's entry now names B's clusters: late, after the FAT that links them.
  dir->uFlag |= kFileLateWrites;
  if (ret == 0) ret = write_at(h, a.end - kDirEntSize, &a.entry, kDirEntSize);
  if (ret < 0 && b_gone) {
    if (linked != 0) fs_write_fat_table(ptLDisk, linked, fi.uEndClusMark);
    write_at(h, b.start, saved_b, saved_n);
  }
  // Chains that hold nothing of the result go last: an empty B's, and the
  // clusters an empty A had.
  if (ret == 0 && !b_has_data && fs_is_valid_cluster(fi, first_b)) ret = fs_fat_reclaim_clusters(ptLDisk, first_b);
  if (ret == 0 && stale_a != 0) ret = fs_fat_reclaim_clusters(ptLDisk, stale_a);
  keep_first(&ret, fs_fat_flush_sector_cache(ptLDisk));
  keep_first(&ret, fsCloseFile(h));
  keep_first(&ret, fs_io_flush());
  return ret;
}

INT fs_fat_rename_file(LDISK_T* ptLDisk, CHAR* suOldName, CHAR* szOldAsciiName, CHAR* suNewName, CHAR* szNewAsciiName,
                       BOOL bIsDirectory) {
  UINT8 old_parent[kPathBuff], old_token[kPathBuff], new_parent[kPathBuff], new_token[kPathBuff];
  INT ret = split_path(suOldName, old_parent, old_token);
  if (ret == 0) ret = split_new_path(suNewName, new_parent, new_token);
  if (ret < 0) return ret;
  INT ho = open_dir_for_change(reinterpret_cast<CHAR*>(old_parent), FS_OPEN_NOT_SHARED | FS_OPEN_IGNORE_READONLY);
  if (ho < 0) return ho;
  INT hn = ho;
  if (fsUnicodeNonCaseCompare(old_parent, new_parent) != 0) {
    hn = open_dir_for_change(reinterpret_cast<CHAR*>(new_parent), FS_OPEN_NOT_SHARED);
    if (hn < 0) {
      fsCloseFile(ho);
      return hn;
    }
    // Two names of one directory (long and short): one handle only.
    FILE_T* o = fsHandleToDescriptor(ho);
    FILE_T* n = fsHandleToDescriptor(hn);
    if (dir_cluster(o) == dir_cluster(n)) {
      fsCloseFile(hn);
      hn = ho;
    }
  }
  UINT32 flags = FS_OPEN_READ | FS_OPEN_NOT_SHARED | FS_OPEN_IGNORE_READONLY;
  INT he = open_internal(suOldName, szOldAsciiName, flags | (bIsDirectory ? FS_OPEN_DIRECTORY : 0));
  Group g;
  ret = he < 0 ? he : find_group(ho, reinterpret_cast<CHAR*>(old_token), szOldAsciiName, &g);
  if (he >= 0 && ret < 0) ZEBFAT_DIAG("fs_fat_rename_file - file search error!\n");
  UINT32 moved_first = first_cluster_of(g.entry);
  UINT32 new_parent_cluster = dir_cluster(fsHandleToDescriptor(hn));
  if (ret == 0 && bIsDirectory && hn != ho) {
    bool inside = false;
    ret = is_inside_tree(ptLDisk, new_parent_cluster, moved_first, &inside);
    if (ret == 0 && inside) ret = FAT_ERR_NOT_SUPPORTED;  // into its own subtree
  }
  UINT8 saved[kMaxGroupEntries * kDirEntSize];
  INT saved_n = ret == 0 ? (INT)(g.end - g.start) : 0;
  if (saved_n > (INT)sizeof saved) ret = FAT_ERR_GENERAL;
  if (ret == 0) ret = read_at(ho, g.start, saved, saved_n);
  CHAR short_name[16];
  if (ret == 0) ret = new_short_name(hn, szNewAsciiName, short_name, hn == ho ? g.start : kNoSector);
  DIR_ENT_T entry = g.entry;
  fs_fat_set_dire_mtime(nullptr, &entry, 4);
  // Nothing else is late from here on, so the sectors of the rename are not
  // held back with other entries.
  if (ret == 0) ret = fs_commit();
  INT in_sector = 0;
  if (ret == 0 && hn == ho)
    in_sector = ret = rename_in_sector(ho, g, reinterpret_cast<CHAR*>(new_token), short_name, &entry);
  // Otherwise the old group leaves the disk before the new one names the
  // clusters: a power cut in between leaves them unnamed, never named twice.
  if (ret == 0 && in_sector == 0) {
    ret = mark_deleted(ho, g.start, g.end);
    if (ret == 0) ret = fs_fat_write_back_buffer(fsHandleToDescriptor(ho));
    if (ret == 0) {
      fsHandleToDescriptor(hn)->uFlag |= kFileLateWrites;
      UINT32 short_pos;
      ret = write_group(hn, reinterpret_cast<CHAR*>(new_token), short_name, &entry, &short_pos);
      // Into the cache before a close writes the marks: where the new group
      // runs into the old group's sector, that sector goes out once, late.
      if (ret == 0) ret = fs_fat_write_back_buffer(fsHandleToDescriptor(hn));
      if (ret < 0) write_at(ho, g.start, saved, saved_n);  // the entry is never lost
    }
  }
  if (ret > 0) ret = 0;
  if (ret == 0 && bIsDirectory && hn != ho) ret = update_dotdot(ptLDisk, moved_first, new_parent_cluster);
  if (he >= 0) keep_first(&ret, fsCloseFile(he));
  if (hn != ho) keep_first(&ret, fsCloseFile(hn));
  keep_first(&ret, fsCloseFile(ho));
  keep_first(&ret, fs_io_flush());
  return ret;
}

INT _mkdir(LDISK_T* ptLDisk, CHAR* suDirName, CHAR* szAsciiName) {
  (void)ptLDisk;
  INT h = open_internal(suDirName, szAsciiName, FS_OPEN_READ | FS_OPEN_DIRECTORY);
  if (h >= 0) {
    fsCloseFile(h);
    return FAT_ERR_MKDIR_FAILED;
  }
  if (h == FAT_ERR_NOT_DIRECTORY) return FAT_ERR_MKDIR_FAILED;
  h = open_internal(suDirName, szAsciiName, FS_OPEN_CREATE | FS_OPEN_DIRECTORY | FS_OPEN_IGNORE_READONLY);
  if (h < 0) return h;
  INT ret = fsCloseFile(h);
  INT flushed = fs_io_flush();
  return ret < 0 ? ret : flushed;
}

INT _volume_label(LDISK_T* ptLDisk, CHAR* old_label, CHAR* new_label) {
  UINT8 root[8] = {(UINT8)ptLDisk->nDriveNo, 0, ':', 0, '\\', 0, 0, 0};
  INT h = open_internal(reinterpret_cast<CHAR*>(root), nullptr, FS_OPEN_READ | FS_OPEN_WRITE | FS_OPEN_DIRECTORY);
  if (h < 0) return h;
  DIR_ENT_T de;
  INT64 pos = 0;
  bool label_found = false, free_found = false;
  INT ret = 0;
  while (true) {
    INT got = 0;
    ret = fsReadFile(h, reinterpret_cast<UINT8*>(&de), kDirEntSize, &got);
    if (ret < 0 || got < kDirEntSize) break;
    const UINT8* raw = de.pucDirName;
    if (raw[0] == 0) {
      free_found = true;
      break;
    }
    if (raw[0] != kDeletedMark && (de.ucDirAttrib & (FA_LABEL | FA_DIR)) == FA_LABEL &&
        (de.ucDirAttrib & 0x3F) != kAttrLongName) {
      label_found = true;
      break;
    }
    pos += kDirEntSize;
  }
  ret = 0;
  // The caller's buffer holds the 11 label bytes and no terminator.
  if (old_label != nullptr)
    memcpy(old_label, label_found ? reinterpret_cast<CHAR*>(de.pucDirName) : ptLDisk->tFatInfo.sBsVolLab, 11);
  if (new_label != nullptr) {
    if (!label_found && !free_found) {
      // No label entry and no never-used one: take free room without
      // overwriting any entry.
      ret = find_free_dir_entry(h, 1);
      pos = fsHandleToDescriptor(h)->tFatFcb.n64FilePos;
      memset(&de, 0, sizeof de);
    } else if (!label_found) {
      memset(&de, 0, sizeof de);
    }
    if (ret == 0) {
      memcpy(de.pucDirName, new_label, 11);
      de.ucDirAttrib = FA_LABEL;
      set_first_cluster(de, 0);
      put32(de.pucDirFileSize, 0);
      ret = write_at(h, pos, &de, kDirEntSize);
    }
    if (ret == 0) ret = label_boot_sectors(ptLDisk, new_label);
  }
  INT closed = fsCloseFile(h);
  return ret < 0 ? ret : closed;
}

INT _delfile(LDISK_T* ptLDisk, CHAR* suFileName, CHAR* szAsciiName) {
  return fs_fat_delete_file(ptLDisk, suFileName, szAsciiName, FALSE);
}

INT _rmdir(LDISK_T* ptLDisk, CHAR* suDirName, CHAR* szAsciiName) {
  return fs_fat_delete_file(ptLDisk, suDirName, szAsciiName, TRUE);
}

INT _move(LDISK_T* ptLDisk, CHAR* suOldName, CHAR* szOldAsciiName, CHAR* suNewName, CHAR* szNewAsciiName,
          BOOL bIsDirectory) {
  return fs_fat_rename_file(ptLDisk, suOldName, szOldAsciiName, suNewName, szNewAsciiName, bIsDirectory);
}

DISK_OP_T _fs_tFatDiskOperation = {_delfile, _mkdir, _rmdir, _move, _move, _volume_label};

}  // extern "C"
