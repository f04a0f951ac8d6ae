// Physical disks, partition tables, boot sectors, drive letters and mount.
//
// A storage glue hands in a PDISK_T; its partition table (MBR and extended
// boot records) is read, every FAT boot sector checked, and each FAT volume
// becomes a logical disk (LDISK_T) under a drive letter.

#include <cstdlib>

#include "fat_internal.h"

namespace {

constexpr int kDrivers = 8;
constexpr int kMaxTables = 64;      // partition-table sectors read per disk
constexpr int kMaxPartitions = 64;  // partition records per disk
constexpr UINT32 kChipRecordLimit = 0x2000000;

struct FDRV_T {
  INT nDiskType;  // type mask; 0 = no assignment
  INT nDiskInstance;
  INT nDriveNo;
  INT nPartitionNo;
  PDISK_T* ptPDisk;
};

STORAGE_DRIVER_T* g_drivers[kDrivers];
PDISK_T* g_pdisks;
LDISK_T* g_ldisks;
bool g_letter_used[kDriveLetters];
FDRV_T g_fixed[kDriveLetters];
FS_MOUNT_CB_T* g_mount_cb;
FS_UNMOUNT_CB_T* g_unmount_cb;

bool has_signature(const UINT8* sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

INT upper_letter(INT letter) { return (letter >= 'a' && letter <= 'z') ? letter - 'a' + 'A' : letter; }

void register_driver(STORAGE_DRIVER_T* driver) {
  for (STORAGE_DRIVER_T* d : g_drivers)
    if (d == driver) return;
  for (STORAGE_DRIVER_T*& d : g_drivers) {
    if (d == nullptr) {
      d = driver;
      return;
    }
  }
}

bool fixed_matches(const FDRV_T& f, INT disk_type) {
  return f.nDiskType != 0 && (f.nDiskType & disk_type & 0xFFFFFF) != 0 && f.nDiskInstance == ((disk_type >> 24) & 0xFF);
}

// 1-based place of the partition in its disk's list (the next place when the
// record is not listed yet).
INT partition_number(PDISK_T* disk, PARTITION_T* part) {
  INT n = 1;
  for (PARTITION_T* p = disk->ptPartList; p != nullptr; p = p->ptNextPart, ++n)
    if (p == part) return n;
  return n;
}

INT allocate_letter(PDISK_T* disk, INT partition) {
  for (int i = 0; i < kDriveLetters; ++i) {
    FDRV_T& f = g_fixed[i];
    if (fixed_matches(f, disk->nDiskType) && f.nPartitionNo == partition &&
        (f.ptPDisk == nullptr || f.ptPDisk == disk)) {
      f.ptPDisk = disk;
      return 'A' + i;
    }
  }
  for (int i = 'C' - 'A'; i < kDriveLetters; ++i) {
    if (!g_letter_used[i]) {
      g_letter_used[i] = true;
      return 'A' + i;
    }
  }
  return FAT_ERR_NO_FREE_DRIVE;
}

INT release_letter(INT letter) {
  int i = upper_letter(letter) - 'A';
  if (i >= 0 && i < kDriveLetters && g_fixed[i].nDiskType != 0) {
    g_fixed[i].ptPDisk = nullptr;  // stays reserved
    return 0;
  }
  if (i < 'C' - 'A' || i >= kDriveLetters) return FAT_ERR_BAD_DRIVE_LETTER;
  g_letter_used[i] = false;
  return 0;
}

void free_partitions(PARTITION_T* list) {
  while (list != nullptr) {
    PARTITION_T* next = list->ptNextPart;
    free(list);
    list = next;
  }
}

void append_partition(PDISK_T* disk, PARTITION_T* part) {
  PARTITION_T** tail = &disk->ptPartList;
  while (*tail != nullptr) tail = &(*tail)->ptNextPart;
  *tail = part;
  ++disk->nPartitionN;
}

bool is_fat_partition_type(UINT8 type) {
  switch (type) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x07:
    case 0x0B:
    case 0x0C:
    case 0x0E:
    case 0x83:
      return true;
    default:
      return false;
  }
}

bool is_extended_type(UINT8 type) { return type == 0x05 || type == 0x0F; }

// The partition-table sectors read while one disk connects: each is read
// once, so a chain that links back ends instead of looping or branching.
struct TableWalk {
  UINT32 read[kMaxTables];
  int count = 0;

  bool first_visit(UINT32 sector) {
    if (count == kMaxTables) return false;
    for (int i = 0; i < count; ++i)
      if (read[i] == sector) return false;
    read[count++] = sector;
    return true;
  }
};

// Reads the partition table at 'table' and mounts what it holds. 'base' is
// the first sector of the outermost extended partition (0 in the MBR) and
// 'ext_end' its end (0 in the MBR): links inside the chain count from the
// base, whatever their type, and never lead outside the extended partition.
INT parse_table(PDISK_T* disk, TableWalk& walk, UINT32 table, UINT32 base, UINT64 ext_end) {
  UINT8 entries[64];
  {
    PoolSector buf;
    if (!buf) return FAT_ERR_NO_MEMORY;
    if (fs_io_read(disk, table, 1, buf.get()) < 0) return FAT_ERR_DISK_IO;
    if (!has_signature(buf.get())) return FAT_ERR_BAD_PARTITION_TABLE;
    memcpy(entries, buf.get() + 446, sizeof entries);
  }
  int counted = 0;
  for (int i = 0; i < 4 && disk->nPartitionN < kMaxPartitions; ++i) {
    const UINT8* e = entries + 16 * i;
    if (e[0] != 0 && e[0] != 0x80) break;
    if (!is_fat_partition_type(e[4])) continue;
    UINT32 first = get32(e + 8), count = get32(e + 12);
    if (count > disk->uTotalSectorN || count < 512 || (UINT64)table + first > disk->uTotalSectorN) break;
    auto* part = static_cast<PARTITION_T*>(calloc(1, sizeof(PARTITION_T)));
    if (part == nullptr) return FAT_ERR_NO_MEMORY;
    part->ucState = e[0];
    part->ucStartHead = e[1];
    part->ucStartSector = e[2];
    part->ucStartCylinder = e[3];
    part->ucPartitionType = e[4];
    part->ucEndHead = e[5];
    part->ucEndSector = e[6];
    part->ucEndCylinder = e[7];
    part->uFirstSec = first;
    part->uNumOfSecs = count;
    part->uPartRecSecN = table;
    part->uStartSecN = table + first;
    part->uTotalSecN = count;
    if (e[4] == 0x07) {
      part->nErrorCode = FAT_ERR_UNKNOWN_PARTITION_TYPE;
    } else if (fs_fat_parse_partition(disk, part, part->uStartSecN) == 0) {
      ++counted;
    }
    append_partition(disk, part);
  }
  for (int i = 0; i < 4; ++i) {
    const UINT8* e = entries + 16 * i;
    if (!is_extended_type(e[4])) continue;
    UINT64 next = (UINT64)base + get32(e + 8);
    UINT64 end = ext_end;
    if (ext_end == 0) {
      end = next + get32(e + 12);  // the MBR's entry spans the extended partition
    } else if (next < base) {
      continue;
    }
    if (end > disk->uTotalSectorN) end = disk->uTotalSectorN;
    if (next >= end || !walk.first_visit((UINT32)next)) continue;
    INT ret = parse_table(disk, walk, (UINT32)next, ext_end == 0 ? (UINT32)next : base, end);
    if (ret == FAT_ERR_NO_MEMORY) return ret;
    if (ret == 0) ++counted;
  }
  return counted > 0 ? 0 : FAT_ERR_NO_PARTITION;
}

// Tries the whole disk as one volume without a partition table. On success
// the partition records found before are dropped.
void try_whole_disk(PDISK_T* disk) {
  auto* part = static_cast<PARTITION_T*>(calloc(1, sizeof(PARTITION_T)));
  if (part == nullptr) return;
  part->uNumOfSecs = 1000;
  part->uTotalSecN = 1000;
  PARTITION_T* found = disk->ptPartList;
  INT found_n = disk->nPartitionN;
  disk->ptPartList = nullptr;
  disk->nPartitionN = 0;
  if (fs_fat_parse_partition(disk, part, 0) == 0) {
    free_partitions(found);
    disk->ptPartList = part;
    disk->nPartitionN = 1;
    return;
  }
  free(part);
  disk->ptPartList = found;
  disk->nPartitionN = found_n;
}

void unlink_pdisk(PDISK_T* disk) {
  for (PDISK_T** p = &g_pdisks; *p != nullptr; p = &(*p)->ptPDiskAllLink) {
    if (*p == disk) {
      *p = disk->ptPDiskAllLink;
      return;
    }
  }
}

// Closes every open file of the volume through its handle; the first close
// that failed to write its data back is the result.
INT close_volume_files(LDISK_T* ld) {
  INT result = 0;
  while (ld->ptFileList != nullptr) {
    FILE_T* f = ld->ptFileList;
    INT h = fsDescriptorToHandle(f);
    INT ret = h < 0 ? 0 : fsCloseFile(h);
    if (ret < 0 && result == 0) result = ret;
    if (ld->ptFileList == f) ld->ptFileList = f->ptFileDiskLink;  // never loop on a stray record
  }
  return result;
}

void fill_fat_info(const UINT8* b, UINT32 sector, FAT_INFO_T& fi) {
  memset(&fi, 0, sizeof fi);
  fi.uBpbBytesPerSec = get16(b + 11);
  fi.uBpbSecPerClus = b[13];
  fi.usBpbRsvdSecCnt = get16(b + 14);
  fi.ucBpbNumFATs = b[16];
  fi.usBpbRootEntCnt = get16(b + 17);
  fi.uBpbTotalSectors = get16(b + 19) != 0 ? get16(b + 19) : get32(b + 32);
  fi.ucBpbMedia = b[21];
  fi.uBpbFatSize = get16(b + 22) != 0 ? get16(b + 22) : get32(b + 36);
  fi.usBpbSecPerTrk = get16(b + 24);
  fi.usBpbNumHeads = get16(b + 26);
  fi.uBpbHiddSec = get32(b + 28);
  fi.uSecSzMask = fi.uBpbBytesPerSec - 1;
  fi.uBytesPerClus = fi.uBpbSecPerClus * fi.uBpbBytesPerSec;
  fi.uFatSecStart = sector + fi.usBpbRsvdSecCnt;
  fi.uLastSecNo = sector + fi.uBpbTotalSectors - 1;
  fi.uFreeClusSearchIdx = 2;
}

// Cluster count by the published rule; 0 when the fields leave no data area.
UINT32 count_clusters(const FAT_INFO_T& fi, UINT32 root_secs) {
  UINT64 overhead = (UINT64)fi.usBpbRsvdSecCnt + (UINT64)fi.ucBpbNumFATs * fi.uBpbFatSize + root_secs;
  if (fi.uBpbTotalSectors <= overhead) return 0;
  return (UINT32)((fi.uBpbTotalSectors - overhead) / fi.uBpbSecPerClus);
}

bool is_power_of_two(UINT32 v) { return v != 0 && (v & (v - 1)) == 0; }

// The sector after the last one a volume may use: the end of its partition
// and of the disk. The whole-disk record (no type) has only the disk's end.
UINT64 partition_end(const PDISK_T* disk, const PARTITION_T* part) {
  UINT64 end = disk->uTotalSectorN;
  UINT64 part_end = (UINT64)part->uStartSecN + part->uTotalSecN;
  if (part->ucPartitionType != 0 && part_end < end) end = part_end;
  return end;
}

// The highest cluster number the FAT has an entry for.
UINT32 last_fat_entry(const FAT_INFO_T& fi) {
  UINT64 bytes = (UINT64)fi.uBpbFatSize * fi.uBpbBytesPerSec;
  UINT64 entries = fi.ucFatType == 12 ? bytes * 2 / 3 : fi.ucFatType == 16 ? bytes / 2 : bytes / 4;
  return entries > 0xFFFFFFFFull ? 0xFFFFFFFFu : (UINT32)(entries - 1);
}

}  // namespace

namespace {

// The free clusters of a volume as its FAT is read: their count, the first
// of them, and their runs for the delete callback.
struct FreeTally {
  explicit FreeTally(LDISK_T* ld) : ld(ld), del_cb(fs_file_del_callback()) {}
  void take(UINT32 cluster, UINT32 value) {
    if (value != 0) {
      ++used_n;
      report_run();
      return;
    }
    if (free_n++ == 0) ld->tFatInfo.uFreeClusSearchIdx = cluster;
    if (run_len++ == 0) run_start = cluster;
  }
  void report_run() {
    if (del_cb != nullptr && run_len != 0)
      del_cb(ld->ptPDisk, fs_cluster_to_sector(ld->tFatInfo, run_start), (INT)(run_len * ld->tFatInfo.uBpbSecPerClus));
    run_len = 0;
  }
  LDISK_T* ld;
  FS_DEL_CB_T* del_cb;
  UINT32 free_n = 0, used_n = 0, run_start = 0, run_len = 0;
};

constexpr UINT32 kPieceSecs = kFileBuffSize / kSectorSize;

// FAT16 and FAT32: a piece of the FAT at a time, an entry a word.
INT count_fat_words(LDISK_T* ld, UINT8* buf, FreeTally& tally) {
  const FAT_INFO_T& fi = ld->tFatInfo;
  bool fat32 = fi.ucFatType == 32;
  UINT32 entry_bytes = fat32 ? 4 : 2;
  for (UINT32 first = 0; first <= fi.uLastClusNo;) {
    UINT32 sec = first * entry_bytes / kSectorSize;
    if (sec >= fi.uBpbFatSize) return FAT_ERR_DISK_IO;
    UINT32 n = fi.uBpbFatSize - sec < kPieceSecs ? fi.uBpbFatSize - sec : kPieceSecs;
    if (fs_io_read(ld->ptPDisk, fi.uFatSecStart + sec, (INT)n, buf) < 0) return FAT_ERR_DISK_IO;
    UINT32 count = n * kSectorSize / entry_bytes;
    if (count > fi.uLastClusNo + 1 - first) count = fi.uLastClusNo + 1 - first;
    for (UINT32 i = first < 2 ? 2 - first : 0; i < count; ++i)
      tally.take(first + i, fat32 ? get32(buf + 4 * i) & 0x0FFFFFFF : get16(buf + 2 * i));
    first += count;
  }
  return 0;
}

// FAT12: entries of a byte and a half, which may straddle two pieces.
INT count_fat12(LDISK_T* ld, UINT8* buf, FreeTally& tally) {
  const FAT_INFO_T& fi = ld->tFatInfo;
  UINT32 piece_start = 0, piece_len = 0;  // byte offsets in the FAT
  UINT8 carry = 0;                        // last byte of the previous piece
  auto byte_at = [&](UINT32 offset, UINT8* out) -> INT {
    if (offset < piece_start) {
      *out = carry;
      return 0;
    }
    if (offset >= piece_start + piece_len) {
      if (piece_len != 0) carry = buf[piece_len - 1];
      piece_start += piece_len;
      UINT32 sec = piece_start / kSectorSize;
      UINT32 n = fi.uBpbFatSize - sec < kPieceSecs ? fi.uBpbFatSize - sec : kPieceSecs;
      if (sec >= fi.uBpbFatSize || fs_io_read(ld->ptPDisk, fi.uFatSecStart + sec, (INT)n, buf) < 0)
        return FAT_ERR_DISK_IO;
      piece_len = n * kSectorSize;
    }
    *out = buf[offset - piece_start];
    return 0;
  };
  for (UINT32 n = 0; n <= fi.uLastClusNo; ++n) {
    UINT8 b[2];
    INT ret = byte_at(n * 3 / 2, &b[0]);
    if (ret == 0) ret = byte_at(n * 3 / 2 + 1, &b[1]);
    if (ret != 0) return ret;
    if (n < 2) continue;
    UINT32 value = get16(b);
    tally.take(n, (n & 1) ? value >> 4 : value & 0xFFF);
  }
  return 0;
}

}  // namespace

extern "C" {

void fs_disk_init(void) {
  for (STORAGE_DRIVER_T*& d : g_drivers) d = nullptr;
  g_pdisks = nullptr;
  g_ldisks = nullptr;
  for (bool& used : g_letter_used) used = false;
  for (FDRV_T& f : g_fixed) f = FDRV_T{};
}

LDISK_T* fs_logical_disk_list(void) { return g_ldisks; }
PDISK_T* fs_physical_disk_list(void) { return g_pdisks; }

PDISK_T* fs_find_disk(const STORAGE_DRIVER_T* ptDriver, const VOID* pvPrivate) {
  FsLock lock;
  for (PDISK_T* d = g_pdisks; d != nullptr; d = d->ptPDiskAllLink)
    if (d->ptDriver == ptDriver && d->pvPrivate == pvPrivate) return d;
  return nullptr;
}

INT fs_lookup_drive(INT nDriveNo, LDISK_T** pptLDisk) {
  FsLock lock;
  INT letter = upper_letter(nDriveNo);
  for (LDISK_T* ld = g_ldisks; ld != nullptr; ld = ld->ptLinkForAllLDisk) {
    if (ld->nDriveNo != letter) continue;
    if (ld->bIsDiskRemoved) return FAT_ERR_DISK_REMOVED;
    *pptLDisk = ld;
    return 0;
  }
  return FAT_ERR_DRIVE_NOT_FOUND;
}

BOOL fs_get_fixed_drive(INT nIndex, FS_FIXED_DRIVE_T* ptEntry) {
  if (nIndex < 0 || nIndex >= kDriveLetters) return FALSE;
  const FDRV_T& f = g_fixed[nIndex];
  *ptEntry = FS_FIXED_DRIVE_T{g_letter_used[nIndex], f.nDiskType, f.nPartitionNo, f.ptPDisk};
  return TRUE;
}

INT fs_fat_parse_partition(PDISK_T* ptPDisk, PARTITION_T* ptPartition, UINT32 uBpbSecNo) {
  FAT_INFO_T fi;
  {
    PoolSector buf;
    if (!buf || fs_io_read(ptPDisk, uBpbSecNo, 1, buf.get()) < 0 || !has_signature(buf.get())) {
      ptPartition->nErrorCode = FAT_ERR_NOT_FAT_VOLUME;
      return FAT_ERR_NOT_FAT_VOLUME;
    }
    const UINT8* b = buf.get();
    if (get16(b + 11) > kSectorSize) {
      ptPartition->nErrorCode = FAT_ERR_SECTOR_SIZE;
      return FAT_ERR_SECTOR_SIZE;
    }
    // Sectors smaller than the disk's, or clusters that are no power of two,
    // do not fit the library's windows and caches.
    if (get16(b + 11) != kSectorSize || !is_power_of_two(b[13]) || b[16] == 0) {
      ptPartition->nErrorCode = FAT_ERR_NOT_FAT_VOLUME;
      return FAT_ERR_NOT_FAT_VOLUME;
    }
    fill_fat_info(b, uBpbSecNo, fi);
    UINT32 root_secs = (fi.usBpbRootEntCnt * 32u + fi.uBpbBytesPerSec - 1) / fi.uBpbBytesPerSec;
    UINT32 clusters = count_clusters(fi, root_secs);
    // A volume that reaches past its partition or the disk would be written
    // over whatever lies there.
    if (clusters == 0 || fi.uBpbFatSize == 0 ||
        (UINT64)uBpbSecNo + fi.uBpbTotalSectors > partition_end(ptPDisk, ptPartition)) {
      ptPartition->nErrorCode = FAT_ERR_NOT_FAT_VOLUME;
      return FAT_ERR_NOT_FAT_VOLUME;
    }
    fi.ucFatType = clusters <= 4084 ? 12 : clusters <= 65524 ? 16 : 32;
    bool fat32 = fi.ucFatType == 32;
    fi.uEndClusMark = fat32 ? 0x0FFFFFF8u : fi.ucFatType == 16 ? 0xFFF8u : 0xFF8u;
    fi.uBsVolID = get32(b + (fat32 ? 67 : 39));
    memcpy(fi.sBsVolLab, b + (fat32 ? 71 : 43), 11);
    fi.sBsVolLab[11] = 0;
    fi.uDataSecStart = fi.uFatSecStart + fi.ucBpbNumFATs * fi.uBpbFatSize + root_secs;
    fi.uLastClusNo = (fi.uLastSecNo - fi.uDataSecStart + 1) / fi.uBpbSecPerClus + 1;
    // Clusters the FAT has no entry for cannot be used.
    if (fi.uLastClusNo > last_fat_entry(fi)) fi.uLastClusNo = last_fat_entry(fi);
    if (fat32) {
      fi.uBpbRootClus = get32(b + 44);
      fi.usBpbFsInfo = get16(b + 48);
      if (!fs_is_valid_cluster(fi, fi.uBpbRootClus)) {
        ptPartition->nErrorCode = FAT_ERR_NOT_FAT_VOLUME;
        return FAT_ERR_NOT_FAT_VOLUME;
      }
      fi.uRootDirStartSec = fs_cluster_to_sector(fi, fi.uBpbRootClus);
      fi.uFsInfoSecNo = uBpbSecNo + fi.usBpbFsInfo;
    } else {
      fi.uRootDirStartSec = fi.uFatSecStart + fi.ucBpbNumFATs * fi.uBpbFatSize;
    }
  }
  LDISK_T* ld = fsAllocateDisk(ptPDisk, ptPartition);
  if (ld == nullptr) return 0;  // no letter or no memory: listed without a volume
  ld->tFatInfo = fi;
  ld->ucFileSysType = fi.ucFatType;
  memcpy(ld->szVolLabel, fi.sBsVolLab, sizeof fi.sBsVolLab);
  ld->ptDiskOP = &_fs_tFatDiskOperation;
  ld->ptFileOP = &_fs_tFatFileOperation;
  ld->uDiskSize = fi.uBpbSecPerClus * (fi.uLastClusNo - 1);
  ld->uFreeSpace = kFreeSpaceUnknown;
  if (fsMountLogicalDisk(ld) != 0) {
    release_letter(ld->nDriveNo);
    free(ld);
    ptPartition->nErrorCode = FAT_ERR_NO_DISK;
    return FAT_ERR_NO_DISK;
  }
  ptPartition->ptLDisk = ld;
  return 0;
}

LDISK_T* fsAllocateDisk(PDISK_T* ptPDisk, PARTITION_T* ptPartition) {
  FsLock lock;
  INT letter = allocate_letter(ptPDisk, partition_number(ptPDisk, ptPartition));
  if (letter < 0) return nullptr;
  auto* ld = static_cast<LDISK_T*>(calloc(1, sizeof(LDISK_T)));
  if (ld == nullptr) {
    release_letter(letter);
    return nullptr;
  }
  ld->ptPDisk = ptPDisk;
  ld->nDriveNo = letter;
  return ld;
}

INT fsMountLogicalDisk(LDISK_T* ptLDisk) {
  if (!_fs_bIsFileSystemInited) return FAT_ERR_NOT_INITIALIZED;
  FsLock lock;
  LDISK_T** tail = &g_ldisks;
  while (*tail != nullptr) tail = &(*tail)->ptLinkForAllLDisk;
  *tail = ptLDisk;
  ptLDisk->ptLinkForAllLDisk = nullptr;
  if (g_mount_cb != nullptr) g_mount_cb(ptLDisk);
  return 0;
}

// Unmounts whatever the write-back gives; its first failure is the result.
INT fsUnmountLogicalDisk(LDISK_T* ptLDisk) {
  FsLock lock;
  if (g_unmount_cb != nullptr) g_unmount_cb(ptLDisk);
  INT result = fs_fat_flush_sector_cache(ptLDisk);
  fs_fat_clear_sector_cache(ptLDisk);
  INT flushed = fs_io_flush();
  if (result == 0) result = flushed;
  for (LDISK_T** p = &g_ldisks; *p != nullptr; p = &(*p)->ptLinkForAllLDisk) {
    if (*p == ptLDisk) {
      *p = ptLDisk->ptLinkForAllLDisk;
      break;
    }
  }
  release_letter(ptLDisk->nDriveNo);
  free(ptLDisk);
  return result;
}

INT fsPhysicalDiskConnected(PDISK_T* ptPDisk) {
  if (!_fs_bIsFileSystemInited) {
    ZEBFAT_DIAG("File system was not initialized!\n");
    return FAT_ERR_NOT_INITIALIZED;
  }
  FsLock lock;
  register_driver(ptPDisk->ptDriver);
  ptPDisk->nPartitionN = 0;
  ptPDisk->ptPartList = nullptr;
  ptPDisk->ptSelf = ptPDisk;
  ptPDisk->ptPDiskAllLink = nullptr;
  TableWalk walk;
  walk.first_visit(0);
  INT ret = parse_table(ptPDisk, walk, 0, 0, 0);
  if (ret == FAT_ERR_DISK_IO || ret == FAT_ERR_NO_MEMORY) {
    for (PARTITION_T* p = ptPDisk->ptPartList; p != nullptr; p = p->ptNextPart)
      if (p->ptLDisk != nullptr) fsUnmountLogicalDisk(p->ptLDisk);
    free_partitions(ptPDisk->ptPartList);
    ptPDisk->ptPartList = nullptr;
    ptPDisk->nPartitionN = 0;
    return ret;
  }
  bool nand_without_table = (ptPDisk->nDiskType & FS_DISK_NAND) && ret == FAT_ERR_BAD_PARTITION_TABLE;
  if (ret != 0 && !nand_without_table) try_whole_disk(ptPDisk);
  PDISK_T** tail = &g_pdisks;
  while (*tail != nullptr) tail = &(*tail)->ptPDiskAllLink;
  *tail = ptPDisk;
  for (FDRV_T& f : g_fixed)
    if (fixed_matches(f, ptPDisk->nDiskType)) f.ptPDisk = ptPDisk;
  return 0;
}

INT fsUnmountPhysicalDisk(PDISK_T* ptPDisk) {
  if (!_fs_bIsFileSystemInited) return FAT_ERR_NOT_INITIALIZED;
  if (ptPDisk == nullptr || SYS_CHIP_ADDR_ABOVE(ptPDisk, kChipRecordLimit)) return FAT_ERR_BAD_DISK_RECORD;
  FsLock lock;
  PDISK_T* disk = ptPDisk->ptSelf != nullptr ? ptPDisk->ptSelf : ptPDisk;
  // The disk is taken back whatever happens; data that could not be written
  // back is lost with it, and the first such failure is the result.
  INT result = fs_ioc_flush_disk(disk, FALSE);
  PARTITION_T* part = disk->ptPartList;
  while (part != nullptr) {
    PARTITION_T* next = part->ptNextPart;
    if (part->ptLDisk != nullptr) {
      INT closed = close_volume_files(part->ptLDisk);
      INT ret = fsUnmountLogicalDisk(part->ptLDisk);
      if (result == 0) result = closed < 0 ? closed : ret;
    }
    free(part);
    part = next;
  }
  disk->ptPartList = nullptr;
  disk->nPartitionN = 0;
  INT ret = fs_ioc_flush_disk(disk, TRUE);
  if (result == 0) result = ret;
  fs_ioc_forget_disk(disk);
  unlink_pdisk(disk);
  return result;
}

INT fsPhysicalDiskDisconnected(PDISK_T* ptPDisk) {
  if (ptPDisk == nullptr) return FAT_ERR_BAD_DISK_RECORD;
  PDISK_T* disk = ptPDisk->ptSelf != nullptr ? ptPDisk->ptSelf : ptPDisk;
  INT ret = fsUnmountPhysicalDisk(disk);
  // Taken back also when writing back failed: the record goes with it.
  if (ret != FAT_ERR_NOT_INITIALIZED && ret != FAT_ERR_BAD_DISK_RECORD) free(disk);
  return ret;
}

INT fs_last_drive_no(void) {
  FsLock lock;
  for (int i = 'C' - 'A'; i < kDriveLetters; ++i)
    if (!g_letter_used[i]) return 'A' + i;
  return 'C';
}

BOOL fs_driver_registered(const STORAGE_DRIVER_T* ptDriver) {
  if (ptDriver == nullptr) return FALSE;
  for (STORAGE_DRIVER_T* d : g_drivers)
    if (d == ptDriver) return TRUE;
  return FALSE;
}

VOID* fsCheckDriverPointer(VOID* pvDrive) {
  FsLock lock;
  return fs_driver_registered(static_cast<STORAGE_DRIVER_T*>(pvDrive)) ? pvDrive : nullptr;
}

INT fsAssignDriveNumber(INT nDriveNo, INT disk_type, INT instance, INT partition) {
  FsLock lock;
  INT letter = upper_letter(nDriveNo);
  if (letter < 'A' || letter > 'Z') return FAT_ERR_BAD_DRIVE_LETTER;
  for (int i = 0; i < kDriveLetters; ++i) {
    const FDRV_T& f = g_fixed[i];
    if (g_letter_used[i] && f.nDiskType != 0 && (f.nDiskType & disk_type) != 0 && f.nDiskInstance == instance &&
        f.nPartitionNo == partition)
      return FAT_ERR_BAD_DRIVE_LETTER;
  }
  int i = letter - 'A';
  if (g_letter_used[i]) return FAT_ERR_NO_FREE_DRIVE;
  g_fixed[i] = FDRV_T{disk_type, instance, 0, partition, nullptr};
  g_letter_used[i] = true;
  return 0;
}

void fsInstallDiskMountCallBack(FS_MOUNT_CB_T* cb_func) { g_mount_cb = cb_func; }
void fsInstallDiskUnmountCallBack(FS_UNMOUNT_CB_T* cb_func) { g_unmount_cb = cb_func; }

void fsReleaseDiskInformation(PDISK_T* ptPDiskList) {
  while (ptPDiskList != nullptr) {
    PDISK_T* next = ptPDiskList->ptPDiskAllLink;
    PARTITION_T* part = ptPDiskList->ptPartList;
    while (part != nullptr) {
      PARTITION_T* next_part = part->ptNextPart;
      free(part->ptLDisk);
      free(part);
      part = next_part;
    }
    free(ptPDiskList);
    ptPDiskList = next;
  }
}

PDISK_T* fsGetFullDiskInfomation(void) {
  FsLock lock;
  PDISK_T* head = nullptr;
  PDISK_T** tail = &head;
  for (PDISK_T* d = g_pdisks; d != nullptr; d = d->ptPDiskAllLink) {
    auto* copy = static_cast<PDISK_T*>(malloc(sizeof(PDISK_T)));
    if (copy == nullptr) {
      fsReleaseDiskInformation(head);
      return nullptr;
    }
    *copy = *d;
    copy->ptPartList = nullptr;
    copy->ptPDiskAllLink = nullptr;
    *tail = copy;
    tail = &copy->ptPDiskAllLink;
    PARTITION_T** part_tail = &copy->ptPartList;
    for (PARTITION_T* p = d->ptPartList; p != nullptr; p = p->ptNextPart) {
      auto* pc = static_cast<PARTITION_T*>(malloc(sizeof(PARTITION_T)));
      LDISK_T* lc = nullptr;
      if (pc != nullptr && p->ptLDisk != nullptr) {
        lc = static_cast<LDISK_T*>(malloc(sizeof(LDISK_T)));
        if (lc == nullptr) {
          free(pc);
          pc = nullptr;
        } else {
          *lc = *p->ptLDisk;
        }
      }
      if (pc == nullptr) {
        fsReleaseDiskInformation(head);
        return nullptr;
      }
      *pc = *p;
      pc->ptLDisk = lc;
      pc->ptNextPart = nullptr;
      *part_tail = pc;
      part_tail = &pc->ptNextPart;
    }
  }
  return head;
}

INT read_fs_info(LDISK_T* ptLDisk) {
  FAT_INFO_T& fi = ptLDisk->tFatInfo;
  if (fi.ucFatType != 12 && fi.ucFatType != 16 && fi.ucFatType != 32) return 0;
  fi.uTotalFreeClus = 0;
  fi.uFreeClusSearchIdx = 2;
  FILE_T* slot = nullptr;
  INT ret = fs_alloc_file_slot(&slot);
  if (ret < 0) return ret;
  FreeTally tally(ptLDisk);
  ret = fi.ucFatType == 12 ? count_fat12(ptLDisk, slot->tFatFcb.pucFileBuff, tally)
                           : count_fat_words(ptLDisk, slot->tFatFcb.pucFileBuff, tally);
  if (ret == 0) tally.report_run();
  fs_free_file_slot(slot);
  if (ret != 0) return ret;
  fi.uTotalFreeClus = tally.free_n;
  ptLDisk->uDiskSize = fi.uBpbSecPerClus * (tally.free_n + tally.used_n);
  ptLDisk->uFreeSpace = fi.uBpbSecPerClus * tally.free_n;
  return 0;
}

}  // extern "C"
