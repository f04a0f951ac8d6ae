// Declarations shared between the modules of the FAT library (not public).
#pragma once

#include <cstring>

#include "zebfat.h"
#include "zebfat_config.h"
#include "zebfat_glue.h"

// ---- Sizes and limits --------------------------------------------------------

constexpr int kSectorSize = 512;
constexpr int kFileSlots = 12;
constexpr int kFileBuffSize = 4096;
constexpr int kMaxPathBytes = 519;  // UTF-16 path that fsOpenFile admits
constexpr int kMaxAsciiName = 256;
constexpr int kDriveLetters = 26;
constexpr int kDirEntSize = 32;
constexpr UINT32 kNoSector = 0xFFFFFFFFu;
constexpr UINT32 kFreeSpaceUnknown = 0xFFFFFFFFu;
constexpr UINT8 kAttrLongName = 0x0F;
constexpr UINT8 kDeletedMark = 0xE5;
// A long name gathered from its entries: 19 parts and a terminator.
constexpr int kNameBuffBytes = 516;
// The 13 characters of one long-name entry.
constexpr int kPartBytes = 26;
// A file flag of the library's own, beside the public FS_FILE_ ones: the
// create made a directory's entry but found no room for its dot entries (a
// full volume). The failed open removes the entry again once its slot is
// free; a directory entry without a cluster is one checkers delete.
constexpr UINT32 kFileDirWithoutDots = 0x00080000u;
// Another: what the handle writes is late in the I/O cache (a directory
// handle that writes entries pointing at clusters: a renamed entry, a new
// directory's entry).
constexpr UINT32 kFileLateWrites = 0x00040000u;

// ---- Little-endian fields ----------------------------------------------------

inline UINT16 get16(const UINT8* p) { return (UINT16)(p[0] | (p[1] << 8)); }
inline UINT32 get32(const UINT8* p) {
  return (UINT32)p[0] | ((UINT32)p[1] << 8) | ((UINT32)p[2] << 16) | ((UINT32)p[3] << 24);
}
inline void put16(UINT8* p, UINT32 v) {
  p[0] = (UINT8)v;
  p[1] = (UINT8)(v >> 8);
}
inline void put32(UINT8* p, UINT32 v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// The same, a word at a time where the place is known to be aligned to
// 'Align' bytes (FAT entries in a cached group, directory entries in a
// sector buffer): the chip has no unaligned loads, and told the alignment
// the compiler reads words instead of bytes. The chip and the hosts are
// little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "fields are read as little-endian words");

template <typename T, size_t Align = sizeof(T)>
inline T load_aligned(const UINT8* p) {
  T v;
  memcpy(&v, __builtin_assume_aligned(p, Align), sizeof v);
  return v;
}
template <typename T>
inline void store_aligned(UINT8* p, T v) {
  memcpy(__builtin_assume_aligned(p, sizeof v), &v, sizeof v);
}

// ---- Library lock (the kernel's recursive mutex) ------------------------------

void fs_lock();
void fs_unlock();
// How many times the lock was taken: a state left by one call is as it was
// left when the count has grown by one (the next call's own lock) alone.
extern UINT64 _fs_u64LockCalls;

// Holds the library lock for a scope.
class FsLock {
 public:
  FsLock() { fs_lock(); }
  ~FsLock() { fs_unlock(); }
  FsLock(const FsLock&) = delete;
  FsLock& operator=(const FsLock&) = delete;
};

extern "C" {
// fsAllocateSector and fsFreeSector for a caller that holds the lock.
UINT8* fs_alloc_sector(void);
INT fs_free_sector(UINT8* pucSecAddr);
}

// A pool sector buffer for a scope; null when the pool is exhausted.
class PoolSector {
 public:
  PoolSector() : p_(fs_alloc_sector()) {}
  ~PoolSector() {
    if (p_ != nullptr) fs_free_sector(p_);
  }
  PoolSector(const PoolSector&) = delete;
  PoolSector& operator=(const PoolSector&) = delete;
  UINT8* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  UINT8* p_;
};

extern "C" {

// ---- I/O cache and sector pool --------------------------------------------------

// fsIORead and fsIOWrite for a caller that holds the lock.
INT fs_io_read(PDISK_T* ptPDisk, UINT32 uStartSecNo, INT nCount, UINT8* pucInBuff);
INT fs_io_write(PDISK_T* ptPDisk, UINT32 uStartSecNo, INT nCount, UINT8* pucOutBuff);
// A directory entry that points at clusters: cached as late, it reaches the
// disk only through fs_io_flush_late, after what it points at.
INT fs_io_write_late(PDISK_T* ptPDisk, UINT32 uStartSecNo, INT nCount, UINT8* pucOutBuff);
// Writes every dirty sector back but the late ones.
INT fs_io_flush(void);
// Writes every dirty sector back, the late ones last, and empties the cache.
// Only fs_commit calls it: late sectors need the FAT written back first.
INT fs_io_flush_late(void);
// The cached copy of a sector, or null when no whole cached block holds it
// (nothing is read); not to be written, valid until the next I/O call.
UINT8* fs_io_cached_sector(PDISK_T* ptPDisk, UINT32 uSectorNo);
// One sector as it stands now into the caller's buffer: the copy of a whole
// cached block, else straight from the disk with a dirty cached copy laid
// over. Nothing enters the cache: a single entry or FSInfo sector costs one
// sector read, not a block.
INT fs_io_read_sector(PDISK_T* ptPDisk, UINT32 uSectorNo, UINT8* pucInBuff);
// Whole sectors of file data straight between the driver and the caller's
// buffer, whatever their length; cached copies stay coherent (dirty cached
// sectors are read from the cache, written sectors update cached copies).
INT fs_io_read_direct(PDISK_T* ptPDisk, UINT32 uStartSecNo, INT nCount, UINT8* pucInBuff);
INT fs_io_write_direct(PDISK_T* ptPDisk, UINT32 uStartSecNo, INT nCount, UINT8* pucOutBuff);
// Whether a direct write of the sectors needs nothing of the cache: a
// registered driver, a writable disk, sectors on it beside every cached
// block. Such a write may go on through fs_io_write_through while no other
// call of the library comes between.
BOOL fs_io_direct_ok(PDISK_T* ptPDisk, UINT32 uStartSecNo, INT nCount);
inline INT fs_io_write_through(PDISK_T* ptPDisk, UINT32 uStartSecNo, INT nCount, UINT8* pucOutBuff) {
  // The disk's record is the application's too: protection may come at any time.
  if (ptPDisk->nDiskType & FS_DISK_WRITE_PROTECT) return FAT_ERR_WRITE_PROTECTED;
  ++_fsIocDirectWrite;
  INT ret = ptPDisk->ptDriver->write(ptPDisk, uStartSecNo, nCount, pucOutBuff, FALSE);
  return ret < 0 ? ret : 0;
}
INT fs_flush_iow_cache(void);
void fs_enable_iow_cache(void);
void fs_init_sector_buffer(void);
// Writes back every dirty block of one disk (its late sectors too when
// asked: once the FAT of its volumes is written back); the first failure,
// after trying them all.
INT fs_ioc_flush_disk(PDISK_T* ptPDisk, BOOL bWithLate);
// Drops the blocks of a disk that leaves, written back or not.
void fs_ioc_forget_disk(PDISK_T* ptPDisk);

// ---- Disks and volumes -------------------------------------------------------------

LDISK_T* fsAllocateDisk(PDISK_T* ptPDisk, PARTITION_T* ptPartition);
INT fsMountLogicalDisk(LDISK_T* ptLDisk);
INT fsUnmountLogicalDisk(LDISK_T* ptLDisk);
INT fs_fat_parse_partition(PDISK_T* ptPDisk, PARTITION_T* ptPartition, UINT32 uBpbSecNo);
INT read_fs_info(LDISK_T* ptLDisk);
void fs_disk_init(void);               // empties the driver registry, disk lists and letter tables
LDISK_T* fs_logical_disk_list(void);   // mounted volumes in mount order
PDISK_T* fs_physical_disk_list(void);  // connected disks in connection order
INT fs_lookup_drive(INT nDriveNo, LDISK_T** pptLDisk);
// fsCheckDriverPointer for a caller that holds the lock.
BOOL fs_driver_registered(const STORAGE_DRIVER_T* ptDriver);
// A fixed-drive entry (letter index 0..25), for the format of a fixed drive.
typedef struct {
  BOOL bIsUsed;  // the letter is taken
  INT nDiskType;
  INT nPartitionNo;
  PDISK_T* ptPDisk;
} FS_FIXED_DRIVE_T;
BOOL fs_get_fixed_drive(INT nIndex, FS_FIXED_DRIVE_T* ptEntry);

// ---- FAT table --------------------------------------------------------------------

typedef struct {
  UINT8* pucData;
  LDISK_T* ptLDisk;
  UINT32 uSectorNo;
  BOOL bIsDirty;
  INT nReaderCnt;
  UINT32 jiffy;
  VOID* os_owner;
  VOID* os_priv;
  // The group's changed sectors (bit i: sector i): only they are written
  // back, so a changed entry costs one sector per FAT copy, not the group.
  UINT8 ucDirtySecs;
  // Sectors holding relinks (see fat_table.cpp), written in a second pass.
  UINT8 ucRelinkSecs;
} SEC_BUFF_T;

INT fs_read_fat_table(LDISK_T* ptLDisk, UINT32 uClusNo, UINT32* puEntryValue);
INT fs_write_fat_table(LDISK_T* ptLDisk, UINT32 uClusNo, UINT32 uEntryValue);
INT fs_fat_allocate_cluster(FILE_T* ptFile);
INT fs_fat_reclaim_clusters(LDISK_T* ptLDisk, UINT32 uClusNo);
// Follows a chain from '*puClusNo' while each next cluster is the one after
// it on the disk, at most 'uMax' steps within one cached group of FAT
// sectors; '*puClusNo' becomes the last cluster reached. Returns the steps
// (0 as well where it cannot tell: FAT12, a failure).
UINT32 fs_fat_follow_run(LDISK_T* ptLDisk, UINT32* puClusNo, UINT32 uMax);
// Follows a chain from '*puClusNo' at most 'uMax' steps, reading each entry
// as fs_read_fat_table would, while the entries lie in one cached group of
// FAT sectors; it stops before a value that is no cluster of the volume.
// '*puClusNo' becomes the last cluster reached. Returns the steps (0 as well
// where it cannot tell: FAT12, a failure).
UINT32 fs_fat_follow_chain(LDISK_T* ptLDisk, UINT32* puClusNo, UINT32 uMax);
// Adds at most 'uMax' clusters to a file's chain, as as many calls of
// fs_fat_allocate_cluster would, while each one it would take is the one
// right after the chain's end (within one cached group of FAT sectors).
// Returns how many; 0 where the usual allocation has to decide.
UINT32 fs_fat_extend_run(FILE_T* ptFile, UINT32 uMax);
INT fs_update_first_cluster(FILE_T* ptFile, UINT32 uClusNo);
void fs_fat_init_sector_cache(void);
INT fs_fat_check_out_sec(LDISK_T* ptLDisk, UINT32 uSectorNo, INT nAccess, SEC_BUFF_T** ptSecBuff);
// Gives a checked-out group back, marking it dirty after a change (all of
// it: the caller names no sector). Inline: it runs once per cluster a file
// grows by.
inline void fs_fat_check_in_sec(SEC_BUFF_T* ptSecBuff, INT nAccess, BOOL bIsDirty) {
  if (nAccess == 1 && bIsDirty) {
    ptSecBuff->bIsDirty = TRUE;
    ptSecBuff->ucDirtySecs = 0xFF;
  }
}
// Marks the sector of a checked-out group that holds byte 'p' changed.
inline void fs_fat_mark_changed(SEC_BUFF_T* ptSecBuff, const UINT8* p) {
  ptSecBuff->bIsDirty = TRUE;
  ptSecBuff->ucDirtySecs |= (UINT8)(1u << ((p - ptSecBuff->pucData) / kSectorSize));
}
INT fs_fat_flush_sector_cache(LDISK_T* ptLDisk);
// Brings the disks up to date in the order that leaves them sound after a
// power cut at any write: file data, then the FAT of every volume, then the
// directory entries that point at them (the late sectors).
INT fs_commit(void);
void fs_fat_clear_sector_cache(LDISK_T* ptLDisk);
void FAT_dump_sector_cache(void);
FS_DEL_CB_T* fs_file_del_callback(void);
// Appends a cluster to the file's cluster-run cache.
INT fs_cc_add_cluster(FAT_FCB_T* ptFcb, UINT32 uClusNo, UINT32 uBytesPerClus);

// ---- Names and entries --------------------------------------------------------------

// The ~N tail a new short name needs, gathered over the short entries of a
// directory: the candidate is the name with tail 1.
struct ShortNameScan {
  CHAR candidate[16];     // upper case, "BASE.EXT"
  UINT8 raw[11];          // the candidate as an entry stores it
  const char* extension;  // in 'candidate'
  bool exact_raw;         // 'raw' reads back as 'candidate'
  INT tail;               // the smallest tail no entry rules out yet
  bool taken;             // an entry has the candidate itself
};

// What the walk of a create's directory gathers besides the search for the
// name: the short name's tail and the first room for the new group of
// entries (the first run of 'entries' deleted entries, or the end marker).
struct CreateScan {
  CHAR* ascii;      // the 8-bit name the short name comes from
  INT entries;      // entries the new group takes
  UINT32 limit;     // entries the directory can hold (the FAT12/16 root)
  ShortNameScan names;
  UINT32 dir_cluster;  // first cluster of the directory walked (0: a fixed root)
  INT64 free_pos;   // byte position of the room; -1: none before the end
  UINT32 free_sector;  // where the room (or the run of deleted entries) starts
  INT free_offset;
  bool walked;      // the walk covered the whole directory
  UINT32 index;     // entries visited
  INT run;          // deleted entries in a row
  INT64 run_start;
};

// Where the entry that the last search of a path's last component found
// lies, and the group of entries that names it as the directory walk
// (fs_fat_get_next_dir_entry) takes it: from after the last deleted entry,
// entry of attribute 0x40 or more, or short entry before it, up to the
// entry itself. A delete marks that group without walking again.
constexpr int kFoundGroupSectors = 4;
struct FoundGroup {
  LDISK_T* ld;
  UINT32 dir_cluster;   // first cluster of the directory walked (0: a fixed root)
  UINT32 short_sector;  // the entry
  INT short_offset;
  DIR_ENT_T entry;
  UINT32 start, end;  // directory positions: the group's first entry, after the entry
  UINT32 sectors[kFoundGroupSectors];  // the sectors the group lies in, in order
  INT sector_count;                    // -1: more than the list holds
  INT first_offset;                    // where the group starts in its first sector
};

void fs_fat_set_sdir_name(CHAR* szShortName, DIR_ENT_T* ptDire);
void fs_fat_get_sdir_name(CHAR* szShortName, DIR_ENT_T* ptDire);
UINT8* fs_fat_get_ldir_name(UINT8* pucNameBuff, LFN_ENT_T* ptLDire);
void fs_fat_set_dire_mtime(FAT_FCB_T* ptFcb, DIR_ENT_T* ptDire, INT bType);
void fs_fat_get_dire_info(FAT_FCB_T* ptFcb, DIR_ENT_T* ptDire);
void fs_fat_set_dire_info(FAT_FCB_T* ptFcb, DIR_ENT_T* ptDire);
void lname_to_sname(CHAR* szAsciiName, INT nTildeNum, CHAR* szShortName);
INT generate_short_name(INT hDirFile, CHAR* szAsciiName, CHAR* szShortName);
// The same, passing over the group that starts at directory position
// 'uSkipStart' (kNoSector: none), as if it were deleted.
INT fs_generate_short_name_except(INT hDirFile, CHAR* szAsciiName, UINT32 uSkipStart, CHAR* szShortName);
// The three steps of generate_short_name: start with the 8-bit name, take
// each short entry of the directory, then make the name.
void fs_short_scan_start(ShortNameScan* ptScan, CHAR* szAsciiName);
void fs_short_scan_entry(ShortNameScan* ptScan, DIR_ENT_T* ptDire);
INT fs_short_scan_finish(const ShortNameScan* ptScan, CHAR* szAsciiName, CHAR* szShortName);
// The 8-bit name a new entry's short name comes from: 'szAsciiName', or
// when it is empty the tick count (a fixed word in the PC build), written
// to 'szBuffer' (16 bytes).
CHAR* fs_short_name_source(CHAR* szAsciiName, CHAR* szBuffer);
// Whether a UTF-16 name may be given to a new entry: 0, or
// FAT_ERR_INVALID_NAME for an empty name, one holding a control character or
// one of " * / : < > ? \ |, or one ending in a dot or a space. Names already
// on a volume are looked up whatever they hold.
INT fs_check_new_name(CHAR* suName);
// Whether 11 label bytes (space padded) may be a volume label: 0, or
// FAT_ERR_INVALID_NAME for a control character, a byte a short name forbids
// (" * + , . / : ; < = > ? [ \ ] |) or a leading space before other bytes.
INT fs_check_volume_label(const CHAR* szLabel);
// Directory entries a new group of this long name takes (the short entry
// not counted).
INT fs_long_name_entries(CHAR* suName);
UINT8 get_sdir_chksum(UINT8* szFileName);
void build_ldir_entry(CHAR* suUniStr, INT* pnStrLen, UINT8 ucChkSum, UINT8 ucOrder, LFN_ENT_T* ptLDirEnt);
INT find_free_dir_entry(INT hFileDir, INT nEntryCnt);
INT check_dir_empty(INT hFile);
INT fs_fat_search_file(FILE_T* ptFile, CHAR* suFileName);
// What the last search of a path's last component found (null: nothing,
// or an entry the walk would pass over).
const FoundGroup* fs_found_group(void);
// The search of an open that may create the file: when the name is not
// there, the same walk of its directory fills 'ptScan' (walked is set).
INT fs_fat_search_for_create(FILE_T* ptFile, CHAR* suFileName, CreateScan* ptScan);
INT search_file_in_directroy(FILE_T* ptFile, UINT32 uDirClusNo, CHAR* suUpFileName, CHAR* szAsciiFname,
                             DIR_ENT_T* ptDire, BOOL bIsLast);
INT search_file_in_fat16_root(FILE_T* ptFile, CHAR* suUpFileName, CHAR* szAsciiFname, DIR_ENT_T* ptDire, BOOL bIsLast);
// The short entry's name as a listing shows it: extension in lower case, all
// of it in lower case when the entry says so, widened to UTF-16.
void fs_short_name_to_long(DIR_ENT_T* ptDire, CHAR* szShortName, CHAR* suName);

// ---- File operations, walk, find, entry operations --------------------------------------

extern FILE_OP_T _fs_tFatFileOperation;
extern DISK_OP_T _fs_tFatDiskOperation;

// Reads the next entry set of an open directory. Long-name entries that
// name nothing (out of sequence, a wrong checksum, before a deleted or
// missing short entry) are skipped and, when 'puOrphans' is given, added
// to it.
INT fs_fat_get_next_dir_entry(FILE_T* ptFile, UINT8* pucBuff, CHAR** suLongName, DIR_ENT_T* ptDirEnt,
                              UINT32* uStartPos, UINT32* puOrphans = nullptr);
// Writes a handle's unwritten buffer into the I/O cache.
INT fs_fat_write_back_buffer(FILE_T* ptFile);
// What fsFlushIOCache does for an open file that changed: its buffer and its
// directory entry (size and first cluster) into the I/O cache.
INT fs_fat_sync_file(FILE_T* ptFile);
// Brings an open directory up to what other handles wrote since it last
// read: its window is read again and its size follows a chain that grew.
INT fs_fat_refresh_dir(FILE_T* ptFile);
// 'ptScan': what the open's search gathered (null, or not walked: the
// directory is walked again for it).
INT fs_fat_create_file(FILE_T* ptFile, CHAR* suFullName, CHAR* szAsciiName, UINT32* uClusNoOfParent,
                       CreateScan* ptScan);
INT fs_fat_delete_file(LDISK_T* ptLDisk, CHAR* suFullName, CHAR* szAsciiName, BOOL bIsDirectory);
INT fs_fat_delete_tree(LDISK_T* ptLDisk, CHAR* suFullName, CHAR* szAsciiName);
INT fs_fat_merge_file(LDISK_T* ptLDisk, CHAR* suFileNameA, CHAR* szAsciiNameA, CHAR* suFileNameB, CHAR* szAsciiNameB);
INT fs_fat_rename_file(LDISK_T* ptLDisk, CHAR* suOldName, CHAR* szOldAsciiName, CHAR* suNewName, CHAR* szNewAsciiName,
                       BOOL bIsDirectory);

// ---- File slots (public API module) --------------------------------------------------

// A free slot with its buffer and a new handle; FAT_ERR_NO_FREE_HANDLE when none.
INT fs_alloc_file_slot(FILE_T** pptFile);
void fs_free_file_slot(FILE_T* ptFile);
// Grants write access to a handle opened read-only (the entry operations open
// directories that way and then write their entries).
void fs_grant_write_access(INT hFile);
// TRUE when another open file (not 'ptSelf') has the same directory entry.
BOOL fs_is_entry_open(LDISK_T* ptLDisk, UINT32 uDirEntSecNo, INT nDirEntInSecOffset, FILE_T* ptSelf);
// Whether an open with the file's flags may not share its directory entry
// with another open.
BOOL fs_open_needs_alone(const FILE_T* ptFile);

}  // extern "C"

// Guards a walk down a directory tree of a volume that may be hostile: a
// directory met again below itself (a cycle) is skipped, and the walk enters
// no more directories than the volume has clusters (in a sound volume each
// directory owns one), so directories shared by many parents cannot multiply
// the work without bound.
class TreeWalk {
 public:
  explicit TreeWalk(const LDISK_T* ld) : budget_(ld != nullptr ? ld->tFatInfo.uLastClusNo : 0) {}
  // Entering the directory whose first cluster is 'cluster' (0: a fixed
  // root); false when it is to be skipped.
  bool enter(UINT32 cluster) {
    if (budget_ == 0 || depth_ == kFileSlots) return false;
    for (int i = 0; i < depth_; ++i)
      if (path_[i] == cluster) return false;
    --budget_;
    path_[depth_++] = cluster;
    return true;
  }
  void leave() { --depth_; }

 private:
  UINT32 path_[kFileSlots];  // each level holds a file slot
  int depth_ = 0;
  UINT32 budget_;
};

// Follows the long-name entries before a short entry as FAT lays them down:
// the last part first (its order carries 0x40), then each order down to 1,
// all with the checksum of the short entry that follows. Parts out of that
// sequence form an orphan name, which names nothing.
class LongNameSequence {
 public:
  enum Part { kStart, kContinue, kOrphan };

  // A long-name entry: kStart begins a new name (drop what was gathered,
  // then keep this part), kContinue adds to it, kOrphan drops it.
  Part take(const LFN_ENT_T& e) {
    UINT8 order = e.ucLDirOrd & 0x3F;
    if (e.ucLDirOrd & 0x40) {
      valid_ = order >= 1 && order <= 20;
      next_ = (UINT8)(order - 1);
      sum_ = e.ucLDirChksum;
      return valid_ ? kStart : kOrphan;
    }
    if (valid_ && order != 0 && order == next_ && e.ucLDirChksum == sum_) {
      --next_;
      return kContinue;
    }
    valid_ = false;
    return kOrphan;
  }
  // Whether the name gathered before this short entry is its own; the
  // sequence starts afresh after it.
  bool names(DIR_ENT_T& short_entry) {
    bool own = valid_ && next_ == 0 && sum_ == get_sdir_chksum(short_entry.pucDirName);
    valid_ = false;
    return own;
  }
  void reset() { valid_ = false; }

 private:
  bool valid_ = false;
  UINT8 next_ = 0;
  UINT8 sum_ = 0;
};

// Whether a UTF-16 name is "." or "..": names of a directory, never of an
// entry of its own.
inline bool fs_is_dot_name(const CHAR* suName) {
  const auto* u = reinterpret_cast<const UINT8*>(suName);
  if (u[0] != '.' || u[1] != 0) return false;
  if (u[2] == 0 && u[3] == 0) return true;
  return u[2] == '.' && u[3] == 0 && u[4] == 0 && u[5] == 0;
}

// Absolute first sector of a cluster.
inline UINT32 fs_cluster_to_sector(const FAT_INFO_T& fi, UINT32 uClusNo) {
  return (uClusNo - 2) * fi.uBpbSecPerClus + fi.uDataSecStart;
}
// Byte offset of a file position in its cluster. A mounted volume's cluster
// size is a power of two (mount refuses others): a mask spares a 64-bit
// division, which the chip does in software.
inline UINT32 fs_cluster_offset(const FAT_INFO_T& fi, INT64 pos) { return (UINT32)pos & (fi.uBytesPerClus - 1); }
// Clusters that 'bytes' fill, the last one partly.
inline UINT32 fs_clusters_for(const FAT_INFO_T& fi, UINT32 bytes) {
  UINT32 b = fi.uBytesPerClus;
  return (bytes >> __builtin_ctz(b)) + ((bytes & (b - 1)) != 0 ? 1 : 0);
}
inline bool fs_is_valid_cluster(const FAT_INFO_T& fi, UINT32 uClusNo) {
  return uClusNo >= 2 && uClusNo <= fi.uLastClusNo;
}

// Tells a cluster chain that loops back on itself (Brent's method): each
// cluster followed is passed in, and the loop is seen within about twice the
// chain's length, never after more steps than the volume has clusters.
class ChainGuard {
 public:
  explicit ChainGuard(UINT32 first) : mark_(first) {}
  bool loops(UINT32 next) {
    if (next == mark_) return true;
    if (++steps_ == span_) {
      mark_ = next;
      span_ *= 2;
      steps_ = 0;
    }
    return false;
  }

 private:
  UINT32 mark_;
  UINT32 steps_ = 0;
  UINT32 span_ = 1;
};
