// Formatting: partition tables and new FAT12/16/32 volumes.
//
// Built as two libraries with the same public names; an application links
// one of them:
//   zebfat_format        (ZEBFAT_FORMAT_NO_MBR=0) a whole disk gets an MBR;
//                        small disks a table-driven FAT12/16 layout, large
//                        ones one FAT32 partition.
//   zebfat_format_nombr  (ZEBFAT_FORMAT_NO_MBR=1) a whole disk is one volume
//                        from sector 0, with no partition table.
// Every format ends by taking the disk back and connecting it again, so the
// new table and volumes are parsed and mounted afresh.

#include "fat_internal.h"
#include "syslib.h"

#if ZEBFAT_PREFILL_HOOK
// The PC build's pre-fill hook (the image disk's driver fills buffers).
extern "C" INT fsPrefillBuffer(PDISK_T* ptPDisk, INT nBytes, UINT8* pucBuff);
#endif

namespace {

// ---- Tables -------------------------------------------------------------------

// Physical format row: the geometry of a disk size.
struct SM_PF_T {
  UINT16 usCylinderNum;
  UINT8 ucHeadNum;
  UINT8 ucSectorNum;
  UINT32 uTotalSecNum;
  UINT16 usSectorSize;
  UINT32 uCapacity;
};

// Logical format row: the FAT12/16 layout of the same disk size.
struct SM_LF_T {
  UINT8 ucType;
  UINT8 ucClusSizeKB;
  UINT32 uBpbSecNo;
  UINT32 uFatSize;
  UINT32 uRootDirSize;
  UINT16 usRootDirEntCnt;
  UINT32 uLastSecNo;
  UINT32 uTotalClusCnt;
  UINT32 uCapacity;
};

constexpr int kFormatRows = 12;

constexpr SM_PF_T _ptPhysicalFormatTbl[kFormatRows] = {
    {125, 4, 4, 2000, 512, 1},         {125, 4, 8, 4000, 512, 2},          {250, 4, 8, 8000, 512, 4},
    {250, 4, 16, 16000, 512, 8},       {500, 4, 16, 32000, 512, 16},       {500, 8, 16, 64000, 512, 32},
    {500, 8, 32, 128000, 512, 64},     {500, 16, 32, 256000, 512, 128},    {1000, 16, 32, 512000, 512, 256},
    {1016, 16, 63, 1024000, 512, 512}, {1016, 32, 63, 2048000, 512, 1024}, {1016, 64, 63, 4096000, 512, 2048},
};

constexpr SM_LF_T _ptLogicalFormatTbl[kFormatRows] = {
    {1, 4, 13, 1, 16, 256, 1999, 246, 984},
    {1, 4, 11, 2, 16, 256, 3999, 496, 1984},
    {1, 8, 27, 2, 16, 256, 7999, 497, 3976},
    {1, 8, 25, 3, 16, 256, 15999, 997, 7976},
    {1, 16, 41, 3, 16, 256, 31999, 998, 15968},
    {1, 16, 35, 6, 16, 256, 63999, 1998, 31968},
    {1, 16, 55, 12, 16, 256, 127999, 3997, 63952},
    {6, 16, 47, 32, 16, 256, 255999, 7996, 127936},
    {6, 32, 431, 32, 16, 256, 511999, 7992, 255744},
    {6, 32, 369, 63, 16, 256, 1023999, 15992, 511744},
    {6, 32, 501, 125, 16, 256, 2047999, 31988, 1023616},
    {6, 32, 507, 250, 16, 256, 4095999, 63984, 2047288},
};

#if ZEBFAT_FORMAT_NO_MBR
struct FAT16_RULE_T {
  UINT32 uTotalSecCnt;
  UINT32 uSecPerCluster;
};

// The published FAT16 cluster-size rule (the first row is never used: such
// small volumes take the tables above).
constexpr FAT16_RULE_T _ptFat16PartRule[] = {
    {8400, 0}, {32680, 2}, {262144, 4}, {524288, 8}, {1048576, 16}, {2097152, 32}, {4194304, 64},
};
#else
UINT32 g_uStartSector = 63;
#endif

constexpr UINT32 kFat32Threshold = 4096000;
constexpr UINT32 kSmallWholeDisk = 8400;
constexpr UINT32 kFat32Reserved = 34;
constexpr int kRunSectors = 8;  // zeroing runs of 4 KB
constexpr UINT32 kMinPartitionSectors = 512;
constexpr UINT32 kEbrOffset = 63;
constexpr UINT32 kMaxFat12Clusters = 4084;
constexpr int kEntryOffset = 446;
constexpr UINT8 kTypeFat12 = 0x01, kTypeFat16 = 0x06, kTypeFat32 = 0x0B, kTypeFat32Lba = 0x0C;
constexpr UINT8 kTypeExtended = 0x05, kTypeExtendedLba = 0x0F;

// The template of every partition entry the table writer makes.
constexpr UINT8 tPartRecSample[16] = {0x00, 0x00, 0xC1, 0xFF, 0x05, 0xFE, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};

// A 4 KB buffer for zeroing runs (and the PC build's pre-filled reserved area).
alignas(4) UINT8 g_block[kRunSectors * kSectorSize];

// The layout of a new volume.
struct Layout {
  UINT8 fat_type;  // 12, 16 or 32
  UINT32 spc;      // sectors per cluster
  UINT32 rsvd;     // reserved sectors
  UINT32 fat_size;
  UINT32 root_secs;
  UINT32 root_ents;
  UINT32 spt, heads;
};

// ---- Sector writes --------------------------------------------------------------

INT write_sectors(PDISK_T* disk, UINT32 sector, INT count, UINT8* buf) {
  INT ret = fs_io_write(disk, sector, count, buf);
  return ret < 0 ? ret : 0;
}

// Zeroes 'count' sectors from 'sector' in runs of at most 4 KB.
INT zero_sectors(PDISK_T* disk, UINT32 sector, UINT32 count) {
  memset(g_block, 0, sizeof g_block);
  while (count > 0) {
    INT n = count < (UINT32)kRunSectors ? (INT)count : kRunSectors;
    INT ret = write_sectors(disk, sector, n, g_block);
    if (ret < 0) return ret;
    sector += (UINT32)n;
    count -= (UINT32)n;
  }
  return 0;
}

#if ZEBFAT_PREFILL_HOOK
void prefill(PDISK_T* disk, UINT8* buf, INT bytes) { fsPrefillBuffer(disk, bytes, buf); }
#else
void prefill(PDISK_T*, UINT8*, INT) {}
#endif

// Four volume-ID bytes from successive tick reads: most significant byte
// first for FAT12/16, least significant first for FAT32.
void put_volume_id(UINT8* p, bool fat32) {
#if ZEBFAT_FIXED_VOLUME_ID
  static constexpr UINT8 kFixed16[4] = {0, 0, 0, 1}, kFixed32[4] = {1, 0, 0, 0};
  memcpy(p, fat32 ? kFixed32 : kFixed16, 4);
#else
  for (int i = 0; i < 4; ++i) {
    UINT32 t = sysGetTicks(TIMER0);
    p[i] = (UINT8)(t >> (fat32 ? 8 * i : 24 - 8 * i));
  }
#endif
}

// ---- Disks ---------------------------------------------------------------------------

PDISK_T* live(PDISK_T* disk) { return disk->ptSelf != nullptr ? disk->ptSelf : disk; }

bool is_listed(PDISK_T* disk) {
  for (PDISK_T* d = fs_physical_disk_list(); d != nullptr; d = d->ptPDiskAllLink)
    if (d == disk) return true;
  return false;
}

// Before the format writes: closes the open files of the disk's volumes and
// writes back their dirty FAT sectors and the I/O cache, so that nothing the
// old volumes still hold is written over the new layout later.
INT quiesce(PDISK_T* disk) {
  for (PARTITION_T* p = disk->ptPartList; p != nullptr; p = p->ptNextPart) {
    LDISK_T* ld = p->ptLDisk;
    if (ld == nullptr) continue;
    while (ld->ptFileList != nullptr) {
      FILE_T* f = ld->ptFileList;
      INT h = fsDescriptorToHandle(f);
      if ((h < 0 || fsCloseFile(h) != 0) && ld->ptFileList == f) ld->ptFileList = f->ptFileDiskLink;
    }
    INT ret = fs_fat_flush_sector_cache(ld);
    if (ret < 0) return ret;
  }
  return fs_io_flush();
}

// Takes the disk back and connects it again: the new table and volumes are
// read afresh, drive letters assigned again.
INT reconnect(PDISK_T* disk) {
  INT ret = fs_io_flush();
  if (ret < 0) return ret;
  fsUnmountPhysicalDisk(disk);
  disk->ptPartList = nullptr;
  disk->nPartitionN = 0;
  disk->ptPDiskAllLink = nullptr;
  return fsPhysicalDiskConnected(disk);
}

PARTITION_T* nth_partition(PDISK_T* disk, INT n) {
  PARTITION_T* p = disk->ptPartList;
  for (INT i = 1; p != nullptr && i < n; ++i) p = p->ptNextPart;
  return p;
}

// ---- Layouts ----------------------------------------------------------------------------

UINT32 ceil_div(UINT32 a, UINT32 b) { return (a + b - 1) / b; }

const SM_LF_T* logical_row(UINT32 sectors, int* index) {
  for (int i = 0; i < kFormatRows; ++i) {
    if (_ptPhysicalFormatTbl[i].uTotalSecNum >= sectors) {
      *index = i;
      return &_ptLogicalFormatTbl[i];
    }
  }
  return nullptr;
}

UINT32 data_clusters(const Layout& l, UINT32 n) {
  UINT32 meta = l.rsvd + 2 * l.fat_size + l.root_secs;
  return n > meta ? (n - meta) / l.spc : 0;
}

// FAT entries one FAT of the layout holds.
UINT32 fat_entries(const Layout& l) {
  UINT32 bytes = l.fat_size * kSectorSize;
  return l.fat_type == 12 ? bytes * 2 / 3 : l.fat_type == 16 ? bytes / 2 : bytes / 4;
}

// Makes the layout sound for 'n' sectors: the FAT type is the one its cluster
// count gives when mounted, and the FAT has an entry for every cluster.
// FALSE when the sectors do not hold the layout.
bool settle_layout(Layout& l, UINT32 n) {
  if (l.fat_type != 32) l.fat_type = data_clusters(l, n) <= kMaxFat12Clusters ? 12 : 16;
  while (data_clusters(l, n) > 0 && fat_entries(l) < data_clusters(l, n) + 2) ++l.fat_size;
  UINT32 zeroed = l.rsvd + 2 * l.fat_size + l.root_secs + (l.fat_type == 32 ? l.spc : 32);
  return data_clusters(l, n) > 0 && n >= zeroed;
}

Layout table_layout(const SM_LF_T& row, const SM_PF_T& geometry) {
  return Layout{row.ucType == kTypeFat12 ? (UINT8)12 : (UINT8)16,
                2u * row.ucClusSizeKB,
                1,
                row.uFatSize,
                row.uRootDirSize,
                row.usRootDirEntCnt,
                geometry.ucSectorNum,
                geometry.ucHeadNum};
}

Layout fat32_layout(UINT32 n, const PARTITION_T& part) {
  UINT32 spc = n <= 0xFFFFFF ? 8 : n <= 0x1FFFFFF ? 16 : n <= 0x3FFFFFF ? 32 : 64;
  UINT32 c = ceil_div(n - kFat32Reserved - 1, spc) - 1;
  UINT32 f = 1, counted = 0;
  while (counted < c) {
    ++f;
    if ((2 * f) % spc == 0) --c;
    counted += 128;
  }
  return Layout{32, spc, kFat32Reserved, f, 0, 0, (UINT32)part.nSectorN, (UINT32)part.nHeadN};
}

// ---- Partition entries ------------------------------------------------------------------------

bool type_matches(UINT8 type, UINT8 fat_type) {
  switch (fat_type) {
    case 12:
      return type == kTypeFat12;
    case 16:
      return type == 0x04 || type == kTypeFat16 || type == 0x0E;
    default:
      return type == kTypeFat32 || type == kTypeFat32Lba;
  }
}

UINT8 type_of(UINT8 fat_type) { return fat_type == 12 ? kTypeFat12 : fat_type == 16 ? kTypeFat16 : kTypeFat32; }

// Gives the partition's own entry in its table sector the type of the new
// volume. The entry is the one whose start and size are the partition's; a
// volume without a table (start at its table sector) has none.
INT set_partition_type(PDISK_T* disk, const PARTITION_T& part, UINT8 fat_type) {
  if (part.uStartSecN <= part.uPartRecSecN) return 0;
  PoolSector buf;
  if (!buf) return FAT_ERR_NO_MEMORY;
  INT ret = fs_io_read(disk, part.uPartRecSecN, 1, buf.get());
  if (ret < 0) return ret;
  for (int i = 0; i < 4; ++i) {
    UINT8* e = buf.get() + kEntryOffset + 16 * i;
    if (get32(e + 8) != part.uStartSecN - part.uPartRecSecN || get32(e + 12) != part.uTotalSecN) continue;
    if (type_matches(e[4], fat_type)) return 0;
    e[4] = type_of(fat_type);
    return write_sectors(disk, part.uPartRecSecN, 1, buf.get());
  }
  return 0;
}

#if !ZEBFAT_FORMAT_NO_MBR
// CHS bytes of a sector under a geometry: head, sector with cylinder bits
// 8-9 in bits 6-7, cylinder bits 0-7.
void put_chs(UINT8* p, UINT32 lba, UINT32 heads, UINT32 spt) {
  UINT32 cyl = lba / (heads * spt), head = (lba % (heads * spt)) / spt, sec = lba % spt + 1;
  p[0] = (UINT8)head;
  p[1] = (UINT8)((sec & 0x3F) | ((cyl >> 2) & 0xC0));
  p[2] = (UINT8)cyl;
}
#endif

void put_entry(UINT8* sector, int index, UINT8 head, UINT8 sec_byte, UINT8 cyl_byte, UINT8 type, UINT32 first,
               UINT32 count) {
  UINT8* e = sector + kEntryOffset + 16 * index;
  memcpy(e, tPartRecSample, sizeof tPartRecSample);
  e[1] = head;
  e[2] = sec_byte;
  e[3] = cyl_byte;
  e[4] = type;
  put32(e + 8, first);
  put32(e + 12, count);
}

// ---- Volumes -------------------------------------------------------------------------

// The boot sector, zeroed FATs and root directory and the FAT start of a
// FAT12/16 volume of 'n' sectors at 'start'.
INT write_fat1216(PDISK_T* disk, UINT32 start, UINT32 n, const Layout& l) {
  PoolSector sec;
  if (!sec) return FAT_ERR_NO_MEMORY;
  UINT8* b = sec.get();
  memset(b, 0, kSectorSize);
#if ZEBFAT_PREFILL_HOOK
  prefill(disk, b, kSectorSize);
  memset(b + kEntryOffset, 0, kSectorSize - kEntryOffset);
#endif
  b[0] = 0xE9;
  put16(b + 11, kSectorSize);
  b[13] = (UINT8)l.spc;
  put16(b + 14, l.rsvd);
  b[16] = 2;
  put16(b + 17, l.root_ents);
  put16(b + 19, n < 0x10000 ? n : 0);
  put32(b + 32, n < 0x10000 ? 0 : n);
  b[21] = 0xF8;
  put16(b + 22, l.fat_size);
  put16(b + 24, l.spt & 0xFF);
  put16(b + 26, l.heads & 0xFF);
  put32(b + 28, start);
  b[36] = 0;
  b[37] = 0;
  b[38] = 0x29;
  put_volume_id(b + 39, false);
  // A label of zero bytes is not a valid label (disk checkers remove it).
  memcpy(b + 43, "NO NAME    ", 11);
  memcpy(b + 54, l.fat_type == 12 ? "FAT12   " : "FAT16   ", 8);
  b[510] = 0x55;
  b[511] = 0xAA;
  INT ret = write_sectors(disk, start, 1, b);
  if (ret == 0) ret = zero_sectors(disk, start + 1, 2 * l.fat_size + l.root_secs + 31);
  if (ret < 0) return ret;
  // Both FAT copies get the media and end marks, so they agree from the start.
  memset(b, 0, kSectorSize);
  static constexpr UINT8 kFatStart[4] = {0xF8, 0xFF, 0xFF, 0xFF};
  memcpy(b, kFatStart, l.fat_type == 12 ? 3 : 4);
  ret = write_sectors(disk, start + l.rsvd, 1, b);
  if (ret == 0) ret = write_sectors(disk, start + l.rsvd + l.fat_size, 1, b);
  return ret;
}

INT write_fat32(PDISK_T* disk, UINT32 start, UINT32 n, const Layout& l) {
  memset(g_block, 0, sizeof g_block);
  prefill(disk, g_block, sizeof g_block);
  for (UINT32 s = 0; s < kFat32Reserved; s += kRunSectors) {
    INT count = kFat32Reserved - s < (UINT32)kRunSectors ? (INT)(kFat32Reserved - s) : kRunSectors;
    INT ret = write_sectors(disk, start + s, count, g_block);
    if (ret < 0) return ret;
  }
  PoolSector sec;
  if (!sec) return FAT_ERR_NO_MEMORY;
  UINT8* b = sec.get();
  memset(b, 0, kSectorSize);
  static constexpr UINT8 kJump[11] = {0xEB, 0x58, 0x90, 'M', 'S', 'D', 'O', 'S', '5', '.', '0'};
  memcpy(b, kJump, sizeof kJump);
  put16(b + 11, kSectorSize);
  b[13] = (UINT8)l.spc;
  put16(b + 14, kFat32Reserved);
  b[16] = 2;
  b[21] = 0xF8;
  put16(b + 24, l.spt);
  put16(b + 26, l.heads);
  put32(b + 28, start);
  put32(b + 32, n);
  put32(b + 36, l.fat_size);
  put32(b + 44, 2);
  put16(b + 48, 1);
  put16(b + 50, 6);
  b[64] = 0x80;
  b[66] = 0x29;
  put_volume_id(b + 67, true);
  memcpy(b + 71, "NO NAME    FAT32   ", 19);
  // Bytes 90-509 would hold an x86 boot program; this volume boots nothing.
  b[510] = 0x55;
  b[511] = 0xAA;
  INT ret = write_sectors(disk, start, 1, b);
  if (ret == 0) ret = write_sectors(disk, start + 6, 1, b);
  if (ret < 0) return ret;

  memset(b, 0, kSectorSize);
#if ZEBFAT_PREFILL_HOOK
  prefill(disk, b, kSectorSize);
  memset(b, 0, 90);
  memset(b + kEntryOffset, 0, kSectorSize - kEntryOffset);
#endif
  put32(b, 0x41615252);
  put32(b + 484, 0x61417272);
  put32(b + 488, 0xFFFFFFFF);
  put32(b + 492, 2);
  b[510] = 0x55;
  b[511] = 0xAA;
  ret = write_sectors(disk, start + 1, 1, b);
  if (ret == 0) ret = write_sectors(disk, start + 7, 1, b);
  if (ret == 0) ret = zero_sectors(disk, start + l.rsvd, 2 * l.fat_size + l.spc);
  if (ret < 0) return ret;
  // Media entry, end mark, and the root directory's end of chain, in both FATs.
  memset(b, 0, kSectorSize);
  put32(b, 0x0FFFFFF8);
  put32(b + 4, 0x0FFFFFFF);
  put32(b + 8, 0x0FFFFFFF);
  ret = write_sectors(disk, start + l.rsvd, 1, b);
  if (ret == 0) ret = write_sectors(disk, start + l.rsvd + l.fat_size, 1, b);
  return ret;
}

// Formats a volume of 'part' with layout 'l' and reconnects the disk.
INT format_volume(PDISK_T* disk, const PARTITION_T& part, Layout l) {
  UINT32 n = part.uTotalSecN;
  if (!settle_layout(l, n) || (UINT64)part.uStartSecN + n > disk->uTotalSectorN) return FAT_ERR_BAD_PARTITION_SIZE;
  INT ret = quiesce(disk);
  if (ret == 0) ret = set_partition_type(disk, part, l.fat_type);
  if (ret == 0)
    ret = l.fat_type == 32 ? write_fat32(disk, part.uStartSecN, n, l) : write_fat1216(disk, part.uStartSecN, n, l);
  if (ret < 0) return ret;
  return reconnect(disk);
}

INT fs_format_smart_media_partition(PDISK_T* disk, const PARTITION_T& part) {
  int row = 0;
  const SM_LF_T* lf = logical_row(part.uTotalSecN, &row);
  if (lf == nullptr) {
    ZEBFAT_DIAG("Fortmating disk size of %d MB is not supported!\n", (int)(disk->uDiskSize / 1024));
    return FAT_ERR_NOT_SUPPORTED;
  }
  return format_volume(disk, part, table_layout(*lf, _ptPhysicalFormatTbl[row]));
}

#if ZEBFAT_FORMAT_NO_MBR
INT fs_format_fat16_partition(PDISK_T* disk, const PARTITION_T& part) {
  UINT32 n = part.uTotalSecN;
  int row = 0;
  if (logical_row(n, &row) == nullptr) return FAT_ERR_BAD_PARTITION_SIZE;
  UINT32 spc = 0;
  for (const FAT16_RULE_T& r : _ptFat16PartRule) {
    if (r.uTotalSecCnt >= n) {
      spc = r.uSecPerCluster;
      break;
    }
  }
  if (spc == 0) return FAT_ERR_BAD_PARTITION_SIZE;
  const SM_PF_T& g = _ptPhysicalFormatTbl[row];
  Layout l{16, spc, 1, ceil_div(n - 16 - 1, 256 * spc + 2), 16, 256, g.ucSectorNum, g.ucHeadNum};
  return format_volume(disk, part, l);
}
#endif

INT format_partition(PDISK_T* disk, const PARTITION_T& part) {
  UINT32 n = part.uTotalSecN;
  if (n >= kFat32Threshold) {
    Layout l = fat32_layout(n, part);
    ZEBFAT_DIAG("Partition uTotalSecN = %d\n", (int)n);
    ZEBFAT_DIAG("uFatSize=%d\n", (int)l.fat_size);
    return format_volume(disk, part, l);
  }
#if ZEBFAT_FORMAT_NO_MBR
  if (n > kSmallWholeDisk) return fs_format_fat16_partition(disk, part);
#endif
  return fs_format_smart_media_partition(disk, part);
}

// ---- Partition tables ---------------------------------------------------------------------

#if ZEBFAT_FORMAT_NO_MBR
UINT32 table_base() { return 0; }
#else
UINT32 table_base() { return g_uStartSector; }
#endif

// Sector count of the first partition for its size in KB.
UINT32 first_count(UINT32 size_kb) {
#if ZEBFAT_FORMAT_NO_MBR
  return size_kb * 2 > kEbrOffset ? size_kb * 2 - kEbrOffset : 0;
#else
  return size_kb * 2;
#endif
}

// Fits the sizes (KB) to the disk in place: a partition that would leave less
// than 128 KB takes the rest; later ones get 0.
void adjust_sizes(UINT32 free_kb, UINT32* sizes, INT count) {
  for (INT i = 0; i < count; ++i) {
    if (free_kb > (UINT64)sizes[i] + 128) {
      free_kb -= sizes[i];
    } else {
      sizes[i] = free_kb;
      free_kb = 0;
    }
  }
}

// Walks the extended chain the sizes give, clamping them; with 'sector'
// non-null each EBR is built and written. FAT_ERR_BAD_PARTITION_SIZE when a
// logical partition would be too small to hold a volume.
INT walk_chain(PDISK_T* disk, UINT32* sizes, INT count, UINT32 ext_base, UINT32 rest, UINT8* sector) {
  UINT32 pos = ext_base;
  for (INT i = 1; rest > 0 && i < count; ++i) {
    if (sizes[i] > rest / 2) sizes[i] = rest / 2;
    UINT32 secs = sizes[i] * 2;
    if (secs < kEbrOffset + kMinPartitionSectors) return FAT_ERR_BAD_PARTITION_SIZE;
    rest = rest > secs ? rest - secs : 0;
    bool last = rest <= 255 || i + 1 == count;
    if (sector != nullptr) {
      memset(sector, 0, kSectorSize);
      sector[510] = 0x55;
      sector[511] = 0xAA;
      put_entry(sector, 0, 1, 0xC1, 0xFF, kTypeFat32, kEbrOffset, secs - kEbrOffset);
      if (!last) put_entry(sector, 1, 0, 0xC1, 0xFF, kTypeExtended, pos + secs - ext_base, rest);
      INT ret = write_sectors(disk, pos, 1, sector);
      if (ret < 0) return ret;
    }
    if (last) break;
    pos += secs;
  }
  return 0;
}

// Sizes of 2^31 KB and more are no size of any disk the library handles:
// their sector counts would not fit 32 bits.
bool sizes_fit(const UINT32* sizes, INT count) {
  for (INT i = 0; i < count; ++i)
    if (sizes[i] > 0x7FFFFFFFu) return false;
  return true;
}

INT create_partitions(PDISK_T* disk, UINT32* sizes, INT count) {
  disk = live(disk);
  UINT32 base = table_base();
  if (!is_listed(disk) || count <= 0 || disk->uTotalSectorN <= base || !sizes_fit(sizes, count))
    return FAT_ERR_BAD_PARTITION_SIZE;
  UINT32 avail = disk->uTotalSectorN - base;
  adjust_sizes(avail / 2, sizes, count);
  UINT32 first_secs = sizes[0] * 2;
  UINT32 count1 = first_count(sizes[0]);
  if (count1 < kMinPartitionSectors) return FAT_ERR_BAD_PARTITION_SIZE;
  UINT32 rest = avail > first_secs ? avail - first_secs : 0;
  bool extended = count > 1 && rest > 255;
  UINT32 ext_base = base + first_secs;
  // Every size is checked before anything is written.
  if (extended) {
    INT ret = walk_chain(disk, sizes, count, ext_base, rest, nullptr);
    if (ret < 0) return ret;
  }
  INT ret = quiesce(disk);
  if (ret < 0) return ret;
  PoolSector sec;
  if (!sec) return FAT_ERR_NO_MEMORY;
  UINT8* b = sec.get();
  memset(b, 0, kSectorSize);
  b[510] = 0x55;
  b[511] = 0xAA;
  put_entry(b, 0, 1, 1, 0, kTypeFat32Lba, ZEBFAT_FORMAT_NO_MBR ? kEbrOffset : base, count1);
  if (extended) put_entry(b, 1, 0, 0xC1, 0xFF, kTypeExtendedLba, ext_base, rest);
  ret = write_sectors(disk, 0, 1, b);
  if (ret == 0 && extended) ret = walk_chain(disk, sizes, count, ext_base, rest, b);
  if (ret < 0) return ret;
  return reconnect(disk);
}

#if !ZEBFAT_FORMAT_NO_MBR
// Whole disk below the FAT32 threshold: an MBR with one table-driven
// FAT12/16 partition from the row's boot-sector position (or the reserved
// area's end, when that is later) to the disk's end.
INT format_small_disk(PDISK_T* disk) {
  UINT32 total = disk->uTotalSectorN;
  int row = 0;
  const SM_LF_T* lf = logical_row(total, &row);
  UINT32 start = lf->uBpbSecNo > g_uStartSector ? lf->uBpbSecNo : g_uStartSector;
  if (total <= start) return FAT_ERR_BAD_PARTITION_SIZE;
  const SM_PF_T& g = _ptPhysicalFormatTbl[row];
  Layout l = table_layout(*lf, g);
  UINT32 n = total - start;
  if (!settle_layout(l, n)) return FAT_ERR_BAD_PARTITION_SIZE;
  INT ret = quiesce(disk);
  if (ret < 0) return ret;
  {
    PoolSector sec;
    if (!sec) return FAT_ERR_NO_MEMORY;
    UINT8* b = sec.get();
    memset(b, 0, kSectorSize);
    UINT8* e = b + kEntryOffset;
    e[0] = 0x80;
    put_chs(e + 1, start, g.ucHeadNum, g.ucSectorNum);
    e[4] = type_of(l.fat_type);
    put_chs(e + 5, start + n - 1, g.ucHeadNum, g.ucSectorNum);
    put32(e + 8, start);
    put32(e + 12, n);
    b[510] = 0x55;
    b[511] = 0xAA;
    ret = write_sectors(disk, 0, 1, b);
  }
  if (ret == 0) ret = write_fat1216(disk, start, n, l);
  if (ret < 0) return ret;
  return reconnect(disk);
}
#endif

INT format_whole_disk(PDISK_T* disk) {
  disk = live(disk);
  if (!is_listed(disk)) return FAT_ERR_NO_DISK;
#if ZEBFAT_FORMAT_NO_MBR
  PARTITION_T part;
  memset(&part, 0, sizeof part);
  part.uTotalSecN = disk->uTotalSectorN;
  return format_partition(disk, part);
#else
  if (disk->uTotalSectorN < kFat32Threshold) return format_small_disk(disk);
  UINT32 sizes[2] = {disk->uTotalSectorN / 2, 0};
  INT ret = create_partitions(disk, sizes, 1);
  if (ret < 0) return ret;
  if (disk->ptPartList == nullptr) return FAT_ERR_NO_DISK;
  PARTITION_T part = *disk->ptPartList;
  return format_partition(disk, part);
#endif
}

}  // namespace

extern "C" {

INT fsFormatFlashMemoryCard(PDISK_T* ptPDisk) {
  if (ptPDisk == nullptr) return FAT_ERR_GENERAL;
  FsLock lock;
  return format_whole_disk(ptPDisk);
}

INT fs_fat_format_partition(PDISK_T* ptPDisk, PARTITION_T* ptPartition, INT nType) {
  (void)nType;
  if (ptPDisk == nullptr || ptPartition == nullptr) return FAT_ERR_GENERAL;
  PDISK_T* disk = live(ptPDisk);
  if (!is_listed(disk)) return FAT_ERR_NO_DISK;
  PARTITION_T part = *ptPartition;  // the record goes away when the disk is reconnected
  return format_partition(disk, part);
}

INT fsCreateDiskPartition(PDISK_T* ptPDisk, UINT32* puSizeList, INT nCount) {
  if (ptPDisk == nullptr || puSizeList == nullptr) return FAT_ERR_BAD_PARTITION_SIZE;
  FsLock lock;
  return create_partitions(ptPDisk, puSizeList, nCount);
}

INT fsTwoPartAndFormatAll(PDISK_T* ptPDisk, INT firstPartSize, INT secondPartSize) {
  if (ptPDisk == nullptr || firstPartSize < 0 || secondPartSize < 0) return FAT_ERR_BAD_PARTITION_SIZE;
  FsLock lock;
  PDISK_T* disk = live(ptPDisk);
  UINT32 sizes[2] = {(UINT32)firstPartSize, (UINT32)secondPartSize};
  INT ret = create_partitions(disk, sizes, 2);
  if (ret < 0) return ret;
  for (INT n = 1; n <= 2; ++n) {
    PARTITION_T* p = nth_partition(disk, n);
    if (p == nullptr) break;
    PARTITION_T part = *p;
    if (format_partition(disk, part) < 0) return -1;
  }
  return 0;
}

INT fsFormatFixedDrive(INT nDriveNo) {
  INT letter = (nDriveNo >= 'a' && nDriveNo <= 'z') ? nDriveNo - 'a' + 'A' : nDriveNo;
  if (letter < 'A' || letter > 'Z') return FAT_ERR_BAD_DRIVE_LETTER;
  FsLock lock;
  FS_FIXED_DRIVE_T entry;
  if (!fs_get_fixed_drive(letter - 'A', &entry) || !entry.bIsUsed || entry.nDiskType == 0 || entry.ptPDisk == nullptr ||
      !is_listed(entry.ptPDisk))
    return FAT_ERR_NO_DISK;
  PDISK_T* disk = entry.ptPDisk;
  bool partitioned = false;
  for (INT i = 0; i < kDriveLetters; ++i) {
    FS_FIXED_DRIVE_T other;
    if (fs_get_fixed_drive(i, &other) && other.nDiskType != 0 && other.ptPDisk == disk && other.nPartitionNo > 1)
      partitioned = true;
  }
  if (!partitioned) return format_whole_disk(disk);
  PARTITION_T* p = entry.nPartitionNo <= disk->nPartitionN ? nth_partition(disk, entry.nPartitionNo) : nullptr;
  if (entry.nPartitionNo < 1 || p == nullptr) return FAT_ERR_BAD_PARTITION_TABLE;
  PARTITION_T part = *p;
  return format_partition(disk, part);
}

INT fsFormatDisk(INT disk_type, INT nand_part) {
  FsLock lock;
  PDISK_T* disk = fs_physical_disk_list();
  while (disk != nullptr && (disk->nDiskType & disk_type) == 0) disk = disk->ptPDiskAllLink;
  if (disk == nullptr) return FAT_ERR_NO_DISK;
  if (!(disk_type & FS_DISK_NAND) || nand_part == 0) return format_whole_disk(disk);
  PARTITION_T* p = nth_partition(disk, nand_part == 2 ? 2 : 1);
  if (p == nullptr) return FAT_ERR_NO_DISK;
  PARTITION_T part = *p;
  return format_partition(disk, part);
}

#if !ZEBFAT_FORMAT_NO_MBR
INT fsSetReservedArea(UINT32 uStartSecter) {
  FsLock lock;
  g_uStartSector = uStartSecter;
  return 0;
}
#endif

}  // extern "C"
