// The public calls: file slots and handles, open flags, the lock flag, the
// library mutex, drive lookup and dispatch to the volume's operation tables.

#include <climits>
#include <cstdlib>

#include "fat_internal.h"
#include "rtos.h"

extern "C" {
// Set last by fsInitFileSystem and cleared last by fsCloseFileSystem, so it covers the whole time
// in which slots, disk list and caches are usable. A public call typically tests it, takes the
// recursive lock, turns a handle into a slot or a path into a drive, and then goes through the
// function table of that file or volume. Closing clears it only at the end because fsCloseFile
// refuses to work without it.
BOOL _fs_bIsFileSystemInited;
// While TRUE, calls that start from a name are refused with FAT_ERR_LOCKED, but reads, writes,
// seeks and closes on handles already open go on. fsOpenFile lets one kind of caller through: the
// one that passes FS_OPEN_WHEN_LOCKED.
BOOL _fs_bLockFileSystem;
}

namespace {

constexpr INT kFirstHandle = 30000;
// Path lengths here are in bytes of two-byte characters: three characters make 6. A path of this
// length or less names no entry below the root.
constexpr int kRootPathBytes = 6;      // "X:\"
constexpr UINT32 kNeedsAlone = 0x23E;  // WRITE, APPEND, CREATE, TRUNCATE, EXCLUSIVE, NOT_SHARED
constexpr UINT32 kReadFlags = 0x85;    // READ, APPEND, DIRECTORY
constexpr UINT32 kWriteFlags = 0x1E;   // WRITE, APPEND, CREATE, TRUNCATE
constexpr int kCopyBlock = 4096;

// One open file. A free slot has bIsUsed FALSE and hFile 0. The three extra bytes of suLongName
// stay zero after a path of full length is copied in, so the name always ends in a two-byte
// terminator.
struct FILE_SLOT_T {
  BOOL bIsUsed;
  INT hFile;
  FILE_T tFile;
  CHAR suLongName[kMaxPathBytes + 3];
};

FILE_SLOT_T g_slots[kFileSlots];
// Slot i owns the slice that starts at i * kFileBuffSize for good; only the FILE_T record is
// cleared on reuse, not the slice.
alignas(32) UINT8 g_rw_buffers[kFileSlots * kFileBuffSize];
// Not reset by fsInitFileSystem, so a handle kept from before a close of the library does not
// match a file opened after it.
INT g_next_handle = kFirstHandle;
// Head of the list of all files whose open succeeded, linked through ptFileAllLink. The nodes are
// the FILE_T records inside g_slots, so a record must leave the list before its slot is reused.
FILE_T* g_open_files;
[[maybe_unused]] SemaphoreHandle_t _zebfat_mutex;  // the PC build has no lock

// Matches by address, so a FILE_T that does not live in g_slots, or whose slot is free, gives
// nullptr.
FILE_SLOT_T* slot_of(const FILE_T* f) {
  for (FILE_SLOT_T& s : g_slots)
    if (s.bIsUsed && &s.tFile == f) return &s;
  return nullptr;
}

// The slot found last: a run of calls on one handle finds it at once.
FILE_SLOT_T* g_last_slot = g_slots;

// The slow path of slot_of_handle. Values of 0 and below are refused at once, since 0 is what a
// free slot holds and negative values are error codes or the "use the name" mark of the status
// calls.
[[gnu::noinline]] FILE_SLOT_T* find_slot(INT h) {
  if (h <= 0) return nullptr;
  for (FILE_SLOT_T& s : g_slots) {
    if (s.bIsUsed && s.hFile == h) {
      g_last_slot = &s;
      return &s;
    }
  }
  return nullptr;
}

// (A handle is above 0: a slot in use never holds another.)
[[gnu::always_inline]] inline FILE_SLOT_T* slot_of_handle(INT h) {
  // Never null: it starts at the first slot and only moves to other slots. A stale one is
  // harmless, because freeing a slot clears both fields tested below and reuse gives it a new
  // number.
  FILE_SLOT_T* s = g_last_slot;
  return s->hFile == h && s->bIsUsed ? s : find_slot(h);
}

bool is_root_path(CHAR* path) { return fsUnicodeStrLen(path) <= kRootPathBytes; }

// The drive letter is the low byte of the first two-byte character, so only path[0] is needed.
INT drive_of(CHAR* path, LDISK_T** ld) { return fs_lookup_drive((UINT8)path[0], ld); }

bool write_protected(const LDISK_T* ld) { return (ld->ptPDisk->nDiskType & FS_DISK_WRITE_PROTECT) != 0; }

// The 8-bit name given, or derived from the path.
CHAR* ascii_name(CHAR* path, CHAR* given, CHAR* buffer) {
  if (given != nullptr) return given;
  fsGetAsciiFileName(path, buffer);
  return buffer;
}

// Takes the file out of both lists by walking pointers to links, so the head needs no special
// case. A file that is in neither list is left as it is, and one without a volume skips the second
// list.
void unlink_file(FILE_T* f) {
  for (FILE_T** p = &g_open_files; *p != nullptr; p = &(*p)->ptFileAllLink) {
    if (*p == f) {
      *p = f->ptFileAllLink;
      break;
    }
  }
  if (f->ptLDisk == nullptr) return;
  for (FILE_T** p = &f->ptLDisk->ptFileList; *p != nullptr; p = &(*p)->ptFileDiskLink) {
    if (*p == f) {
      *p = f->ptFileDiskLink;
      break;
    }
  }
}

// Appends to both lists, which keeps them in the order of opening. ptLDisk must be set before the
// call, because the second list hangs on the volume.
void link_file(FILE_T* f) {
  FILE_T** p = &g_open_files;
  while (*p != nullptr) p = &(*p)->ptFileAllLink;
  *p = f;
  f->ptFileAllLink = nullptr;
  p = &f->ptLDisk->ptFileList;
  while (*p != nullptr) p = &(*p)->ptFileDiskLink;
  *p = f;
  f->ptFileDiskLink = nullptr;
}

// Runs 'op' on the file of a status call: the open handle, or the named file
// opened for the call and closed after it.
template <typename Op>
INT with_status_file(INT hFile, CHAR* name, CHAR* ascii, UINT32 flags, bool setter, Op op) {
  if (!_fs_bIsFileSystemInited) return FAT_ERR_NOT_INITIALIZED;
  FsLock lock;
  if (hFile >= 0) {
    FILE_SLOT_T* s = slot_of_handle(hFile);
    if (s == nullptr) return FAT_ERR_BAD_HANDLE;
    if (setter && write_protected(s->tFile.ptLDisk)) return FAT_ERR_WRITE_PROTECTED;
    if (setter && !(s->tFile.uFlag & FS_FILE_WRITE_ACCESS)) return FAT_ERR_CHANGE_DENIED;
    return op(&s->tFile, false);
  }
  if (_fs_bLockFileSystem) return FAT_ERR_LOCKED;
  LDISK_T* ld;
  INT ret = drive_of(name, &ld);
  if (ret < 0) return ret;
  if (setter && write_protected(ld)) return FAT_ERR_WRITE_PROTECTED;
  INT h = fsOpenFile(name, ascii, flags);
  if (h < 0) return h;
  // The lock is held since before the open, so the new handle cannot be closed by another task
  // between these calls.
  ret = op(fsHandleToDescriptor(h), true);
  INT closed = fsCloseFile(h);
  // The error of 'op' wins over that of the close; a close that fails after a good 'op' is still
  // reported, as buffered changes may be lost there.
  return ret < 0 ? ret : closed;
}

// Whether a path and its 8-bit name (when given) fit what an open admits;
// the layers below keep paths in buffers of that size.
bool name_fits(CHAR* path, CHAR* ascii) {
  return fsUnicodeStrLen(path) <= kMaxPathBytes && (ascii == nullptr || strlen(ascii) <= (size_t)kMaxAsciiName);
}

// Common steps of the calls that change a directory by name.
template <typename Op>
INT with_name(CHAR* path, CHAR* ascii, bool check_init, Op op) {
  if (check_init && !_fs_bIsFileSystemInited) return FAT_ERR_NOT_INITIALIZED;
  if (!name_fits(path, ascii)) return FAT_ERR_NAME_TOO_LONG;
  FsLock lock;
  if (_fs_bLockFileSystem) return FAT_ERR_LOCKED;
  if (is_root_path(path)) return FAT_ERR_NO_FILE_NAME;
  LDISK_T* ld;
  INT ret = drive_of(path, &ld);
  if (ret < 0) return ret;
  if (write_protected(ld)) return FAT_ERR_WRITE_PROTECTED;
  CHAR buffer[kMaxAsciiName + 1];
  return op(ld, ascii_name(path, ascii, buffer));
}

bool is_fat(const LDISK_T* ld) { return ld->ucFileSysType == 12 || ld->ucFileSysType == 16 || ld->ucFileSysType == 32; }

}  // namespace

// Counts each acquisition, nested ones included. It is raised after the mutex is taken and so
// needs no atomic access while the mutex exists.
UINT64 _fs_u64LockCalls;

// The mutex is recursive because public calls nest: fsMoveFile holds it while calling fsCopyFile,
// which calls fsOpenFile. Before the mutex exists the call only counts. Each call needs one
// fs_unlock from the same task.
void fs_lock() {
#if ZEBFAT_USE_LOCK
  if (_zebfat_mutex != nullptr) xSemaphoreTakeRecursive(_zebfat_mutex, portMAX_DELAY);
#endif
  ++_fs_u64LockCalls;
}

void fs_unlock() {
#if ZEBFAT_USE_LOCK
  if (_zebfat_mutex != nullptr) xSemaphoreGiveRecursive(_zebfat_mutex);
#endif
}

extern "C" {

// Takes the first free slot, clears it and gives it a handle and its I/O buffer. The slot counts
// as used from here on, though it is in no list; the caller fills in volume and operations, then
// calls link_file or fs_free_file_slot.
INT fs_alloc_file_slot(FILE_T** pptFile) {
  FsLock lock;
  for (int i = 0; i < kFileSlots; ++i) {
    FILE_SLOT_T& s = g_slots[i];
    if (s.bIsUsed) continue;
    memset(&s, 0, sizeof s);
    s.bIsUsed = TRUE;
    s.hFile = g_next_handle;
    // Numbers count up from 30000 and start again there after INT_MAX, so a closed handle is not
    // soon given to another file.
    g_next_handle = g_next_handle == INT_MAX ? kFirstHandle : g_next_handle + 1;
    s.tFile.tFatFcb.pucFileBuff = static_cast<UINT8*>(SYS_UNCACHED(g_rw_buffers + i * kFileBuffSize));
    *pptFile = &s.tFile;
    return 0;
  }
  return FAT_ERR_NO_FREE_HANDLE;
}

// Does not touch the open-file lists: a linked file must go through unlink_file first. A
// descriptor without a slot in use is ignored, so freeing twice does nothing.
void fs_free_file_slot(FILE_T* ptFile) {
  FsLock lock;
  FILE_SLOT_T* s = slot_of(ptFile);
  if (s == nullptr) return;
  s->hFile = 0;
  s->tFile.uFlag = 0;
  // Two zero bytes make an empty two-byte string.
  s->suLongName[0] = s->suLongName[1] = 0;
  s->bIsUsed = FALSE;
}

// Raises access on a file opened without it, which lets fsWriteFile and the setters accept the
// handle. It also makes fs_open_needs_alone return TRUE for that file. An unknown handle is
// ignored.
void fs_grant_write_access(INT hFile) {
  FsLock lock;
  FILE_SLOT_T* s = slot_of_handle(hFile);
  if (s != nullptr) s->tFile.uFlag |= FS_FILE_WRITE_ACCESS;
}

// Directory opens are exempt from the kNeedsAlone bits, but not from write access. A directory
// opened with the EXCLUSIVE bit alone gives FALSE; with a write flag, fsOpenFile has added
// FS_FILE_WRITE_ACCESS and it gives TRUE.
BOOL fs_open_needs_alone(const FILE_T* ptFile) {
  UINT32 flags = ptFile->uFlag;
  return ((!(flags & FS_OPEN_DIRECTORY) && (flags & kNeedsAlone)) || (flags & FS_FILE_WRITE_ACCESS)) ? TRUE : FALSE;
}

// Identifies a file by the place of its directory entry, sector plus offset, on one volume. That
// catches what the path compare of fsIsFileOpened cannot: the same file opened under two
// spellings, such as its long and its short name. ptSelf is left out so that a file does not
// conflict with itself.
BOOL fs_is_entry_open(LDISK_T* ptLDisk, UINT32 uDirEntSecNo, INT nDirEntInSecOffset, FILE_T* ptSelf) {
  if (uDirEntSecNo == kNoSector) return FALSE;
  for (FILE_T* f = g_open_files; f != nullptr; f = f->ptFileAllLink) {
    // Roots have no entry of their own, and a file whose entry is gone may hold a position that
    // now belongs to another file.
    if (f == ptSelf || f->ptLDisk != ptLDisk || (f->uFlag & (FS_FILE_IS_ROOT | FS_FILE_ENTRY_GONE))) continue;
    if (f->tFatFcb.bIsFat16Root) continue;
    if (f->tFatFcb.uDirEntSecNo == uDirEntSecNo && f->tFatFcb.nDirEntInSecOffset == nDirEntInSecOffset) return TRUE;
  }
  return FALSE;
}

// ---- Library state -------------------------------------------------------------

INT fsInitFileSystem(void) {
  if (_fs_bIsFileSystemInited) return 0;
#if ZEBFAT_USE_LOCK
  // Made once and kept: tasks may still wait on it after a close.
  if (_zebfat_mutex == nullptr) _zebfat_mutex = xSemaphoreCreateRecursiveMutex();
#endif
  // Must come after the mutex is made, or this whole setup would run unlocked.
  FsLock lock;
  fs_disk_init();
  // The list nodes lie in the slots that are zeroed below, so head and slots are reset together.
  g_open_files = nullptr;
  _fs_bLockFileSystem = FALSE;
  for (FILE_SLOT_T& s : g_slots) memset(&s, 0, sizeof s);
  fs_init_sector_buffer();
  fs_fat_init_sector_cache();
  fs_enable_iow_cache();
  // Last, so that a call that tests the flag is refused until the disk layer and caches are set
  // up.
  _fs_bIsFileSystemInited = TRUE;
  return 0;
}

INT fsCloseFileSystem(void) {
  if (!_fs_bIsFileSystemInited) return 0;
  // The mutex is not deleted: another task may be waiting on it, and finds
  // the library uninitialised once it gets it.
  FsLock lock;
  // Files are closed before the disks go, since fclose may still have to write to them.
  for (FILE_SLOT_T& s : g_slots)
    if (s.bIsUsed && s.hFile != 0) fsCloseFile(s.hFile);
  // The disk records belong to their storage glues: they are taken back,
  // never freed here.
  while (fs_physical_disk_list() != nullptr) fsUnmountPhysicalDisk(fs_physical_disk_list());
  _fs_bIsFileSystemInited = FALSE;
  return 0;
}

// ---- Handles -------------------------------------------------------------------------

FILE_T* fsHandleToDescriptor(INT hFile) {
  FsLock lock;
  FILE_SLOT_T* s = slot_of_handle(hFile);
  return s != nullptr ? &s->tFile : nullptr;
}

INT fsDescriptorToHandle(FILE_T* ptFile) {
  FsLock lock;
  FILE_SLOT_T* s = slot_of(ptFile);
  return s != nullptr ? s->hFile : -1;
}

// Compares path text without regard to case. A slot counts from fs_alloc_file_slot on, so a file
// in the middle of its own open is found too.
BOOL fsIsFileOpened(CHAR* suFileName) {
  FsLock lock;
  for (FILE_SLOT_T& s : g_slots)
    if (s.bIsUsed && s.hFile != 0 && fsUnicodeNonCaseCompare(s.suLongName, suFileName) == 0) return TRUE;
  return FALSE;
}

// Returns a handle above 0, or a negative code with the slot given back. The path is checked and a
// slot filled, then the volume's fopen finds or makes the entry. Only after that does the file
// join the open lists.
INT fsOpenFile(CHAR* suFileName, CHAR* szAsciiName, UINT32 uFlag) {
  if (_fs_bLockFileSystem && !(uFlag & FS_OPEN_WHEN_LOCKED)) return FAT_ERR_LOCKED;
  INT path_len = fsUnicodeStrLen(suFileName);
  if (path_len > kMaxPathBytes || (szAsciiName != nullptr && strlen(szAsciiName) > (size_t)kMaxAsciiName))
    return FAT_ERR_NAME_TOO_LONG;
  if (!_fs_bIsFileSystemInited) return FAT_ERR_NOT_INITIALIZED;
  FsLock lock;
  // Done before this open has a slot, so any match is another open. Directory opens pass here and
  // meet the compare after the slot is filled.
  if (!(uFlag & FS_OPEN_DIRECTORY) && (uFlag & kNeedsAlone) && fsIsFileOpened(suFileName)) return FAT_ERR_ALREADY_OPEN;
  LDISK_T* ld;
  INT ret = drive_of(suFileName, &ld);
  if (ret < 0) return ret;
  if (write_protected(ld) && (uFlag & kWriteFlags)) return FAT_ERR_WRITE_PROTECTED;
  FILE_T* f;
  ret = fs_alloc_file_slot(&f);
  if (ret < 0) return ret;
  FILE_SLOT_T* s = slot_of(f);
  // Copies no terminator: the slot was zeroed when it was allocated, and the length check above
  // leaves room for one.
  memcpy(s->suLongName, suFileName, (size_t)path_len);
  if (szAsciiName != nullptr)
    strcpy(f->szFnameAscii, szAsciiName);
  else
    fsGetAsciiFileName(suFileName, f->szFnameAscii);
  // Works on the slot's copy, so the caller's string keeps its case.
  fsAsciiToUpperCase(f->szFnameAscii);
  f->uFlag = uFlag;
  // The access bits come from the requested flags, and one flag can give both: APPEND is in both
  // masks, so it grants reading and writing. The original bits stay in uFlag beside them.
  if (uFlag & kReadFlags) f->uFlag |= FS_FILE_READ_ACCESS;
  if (uFlag & kWriteFlags) f->uFlag |= FS_FILE_WRITE_ACCESS;
  if (path_len <= kRootPathBytes) f->uFlag |= FS_FILE_IS_ROOT;
  f->ptLDisk = ld;
  f->ptFileOP = ld->ptFileOP;
  if ((f->uFlag & FS_FILE_WRITE_ACCESS) && fsIsFileOpened(suFileName) != FALSE) {
    // The slot's own copy of the path matches too: look for another one.
    int count = 0;
    for (FILE_SLOT_T& other : g_slots)
      if (other.bIsUsed && other.hFile != 0 && fsUnicodeNonCaseCompare(other.suLongName, suFileName) == 0) ++count;
    // One match is this file itself, so 2 means somebody else has the path. Only directory opens
    // with a write flag can get that far, since file opens with such flags were stopped by the
    // earlier compare.
    if (count > 1) ret = FAT_ERR_ALREADY_OPEN;
  }
  // Passes the part after the drive and root: an 8-byte path such as "X:\A" leaves just "A". A
  // path shorter than 6 bytes moves to its own end and gives an empty string.
  CHAR* below_root = suFileName + (path_len >= kRootPathBytes ? kRootPathBytes : path_len);
  // The open refuses an entry that another open has (fs_open_needs_alone).
  if (ret == 0) ret = f->ptFileOP->fopen(f, below_root, f->szFnameAscii);
  if (ret == 0 && ld->bIsDiskRemoved) ret = FAT_ERR_DISK_REMOVED;
  if (ret < 0) {
    FAT_FCB_T& fcb = f->tFatFcb;
    // fclose does not run for a failed open, so its cluster buffer is freed here; a null pointer
    // is fine for free.
    free(fcb.pucCCBuff);
    fcb.pucCCBuff = nullptr;
    // Read before the slot is freed, because fs_free_file_slot clears uFlag. The entry is then
    // deleted with the slot gone, so that this open does not stand in the way.
    const bool undo_entry = (f->uFlag & kFileDirWithoutDots) != 0;
    fs_free_file_slot(f);
    if (undo_entry) fs_fat_delete_file(ld, suFileName, szAsciiName, TRUE);
    return ret;
  }
  link_file(f);
  INT h = s->hFile;
  if (uFlag & FS_OPEN_TRUNCATE) {
    // Goes through the handle, which already has write access because TRUNCATE is among the write
    // flags. If it fails, the caller gets the error and no handle.
    ret = fsSetFileSize(h, nullptr, nullptr, 0);
    if (ret < 0) {
      fsCloseFile(h);
      return ret;
    }
  }
  return h;
}

// Makes what was written durable: the open files' buffers and entries, the
// FAT and the I/O cache reach the disk in the order that survives a power
// cut at any write (fs_commit).
INT fsFlushIOCache(void) {
  FsLock lock;
  INT failure = 0;
  // A failing file does not stop the others: all are synced and the commit is still made. The
  // first error is the one returned, ahead of any from the commit.
  for (FILE_T* f = g_open_files; f != nullptr; f = f->ptFileAllLink) {
    INT ret = fs_fat_sync_file(f);
    if (ret < 0 && failure == 0) failure = ret;
  }
  INT ret = fs_commit();
  return failure != 0 ? failure : ret;
}

INT fs_flush_iow_cache(void) { return fsFlushIOCache(); }

// The handle is gone even when fclose fails, so an error here is final and the call cannot be
// repeated. fclose runs first, while the file is still in the lists; unlinking comes before
// freeing because a free slot can be zeroed by the next open.
INT fsCloseFile(INT hFile) {
  if (!_fs_bIsFileSystemInited) return FAT_ERR_NOT_INITIALIZED;
  FsLock lock;
  FILE_SLOT_T* s = slot_of_handle(hFile);
  if (s == nullptr) return FAT_ERR_BAD_HANDLE;
  FILE_T* f = &s->tFile;
  INT ret = f->ptFileOP->fclose(f);
  unlink_file(f);
  fs_free_file_slot(f);
  return ret;
}

// The count is zeroed before any check, so the caller can read it after every kind of failure.
INT fsReadFile(INT hFile, UINT8* pucPtr, INT nBytes, INT* pnReadCnt) {
  *pnReadCnt = 0;
  if (!_fs_bIsFileSystemInited) return FAT_ERR_NOT_INITIALIZED;
  FsLock lock;
  FILE_SLOT_T* s = slot_of_handle(hFile);
  if (s == nullptr) return FAT_ERR_BAD_HANDLE;
  return s->tFile.ptFileOP->fread(&s->tFile, pucPtr, nBytes, pnReadCnt);
}

INT fsWriteFile(INT hFile, UINT8* pucBuff, INT nBytes, INT* pnWriteCnt) {
  *pnWriteCnt = 0;
  if (!_fs_bIsFileSystemInited) return FAT_ERR_NOT_INITIALIZED;
  FsLock lock;
  FILE_SLOT_T* s = slot_of_handle(hFile);
  if (s == nullptr) return FAT_ERR_BAD_HANDLE;
  // Tests access of the handle, not the state of the medium: write protection was tested when the
  // file was opened for writing.
  if (!(s->tFile.uFlag & FS_FILE_WRITE_ACCESS)) return FAT_ERR_WRITE_DENIED;
  return s->tFile.ptFileOP->fwrite(&s->tFile, pucBuff, nBytes, pnWriteCnt);
}

// Whence 0 counts from the start, 1 from the position and 2 from the end. The result is whatever
// fseek returns, or a negative error code.
INT64 fsFileSeek(INT hFile, INT64 n64Offset, INT16 usWhence) {
  if (!_fs_bIsFileSystemInited) return FAT_ERR_NOT_INITIALIZED;
  FsLock lock;
  FILE_SLOT_T* s = slot_of_handle(hFile);
  if (s == nullptr) return FAT_ERR_BAD_HANDLE;
  FILE_T* f = &s->tFile;
  if (!is_fat(f->ptLDisk)) return FAT_ERR_NOT_SUPPORTED;
  const FAT_FCB_T& fcb = f->tFatFcb;
  INT64 target;
  switch (usWhence) {
    case 0:
      target = n64Offset;
      break;
    case 1:
      target = fcb.n64FilePos + n64Offset;
      break;
    case 2:
      target = fcb.n64FileSize + n64Offset;
      break;
    default:
      return FAT_ERR_BAD_SEEK;
  }
  if (target == fcb.n64FilePos) return target;
  // Seeking past the end of a writable file grows it first: with size 100, whence 2 and offset 50,
  // the target is 150 and the file is sized to 150. Without write access the target goes to fseek
  // unchanged.
  if ((f->uFlag & FS_FILE_WRITE_ACCESS) && target > fcb.n64FileSize) {
    INT ret = fsSetFileSize(hFile, nullptr, nullptr, target);
    if (ret < 0) return ret;
  }
  // A target before the start becomes the start: position 10 with whence 1 and offset -30 gives
  // -20, which becomes 0.
  if (target < 0) target = 0;
  return f->ptFileOP->fseek(f, target);
}

// FALSE also stands for a bad handle or a volume that is not FAT, so it does not prove that there
// is more to read.
BOOL fsIsEOF(INT hFile) {
  FsLock lock;
  FILE_SLOT_T* s = slot_of_handle(hFile);
  if (s == nullptr || !is_fat(s->tFile.ptLDisk)) return FALSE;
  return s->tFile.tFatFcb.n64FilePos >= s->tFile.tFatFcb.n64FileSize;
}

INT fsGetFilePosition(INT hFile, UINT32* puPos) {
  if (!_fs_bIsFileSystemInited) return FAT_ERR_NOT_INITIALIZED;
  FsLock lock;
  FILE_SLOT_T* s = slot_of_handle(hFile);
  if (s == nullptr) return FAT_ERR_BAD_HANDLE;
  *puPos = (UINT32)s->tFile.tFatFcb.n64FilePos;
  return 0;
}

INT64 fsGetFileSize(INT hFile) {
  if (!_fs_bIsFileSystemInited) return FAT_ERR_NOT_INITIALIZED;
  FsLock lock;
  FILE_SLOT_T* s = slot_of_handle(hFile);
  if (s == nullptr) return FAT_ERR_BAD_HANDLE;
  if (!is_fat(s->tFile.ptLDisk)) return FAT_ERR_NOT_SUPPORTED;
  return s->tFile.tFatFcb.n64FileSize;
}

// ---- Status ----------------------------------------------------------------------------

INT fsGetFileStatus(INT hFile, CHAR* suFileName, CHAR* szAsciiName, FILE_STAT_T* ptFileStat) {
  if (ptFileStat == nullptr) return -1;
  return with_status_file(hFile, suFileName, szAsciiName, FS_OPEN_READ | FS_OPEN_DIR_AS_FILE, false,
                          [&](FILE_T* f, bool) {
                            INT ret = f->ptFileOP->fget_stat(f, ptFileStat);
                            ptFileStat->uDev = (UINT32)f->ptLDisk->nDriveNo;
                            return ret;
                          });
}

INT fsSetFileStatus(INT hFile, CHAR* suFileName, CHAR* szAsciiName, FILE_STAT_T* ptFileStat) {
  if (ptFileStat == nullptr) return -1;
  // FS_OPEN_IGNORE_READONLY is needed for names: without it a read-only file could not be opened
  // for writing to have that very attribute removed.
  UINT32 flags = FS_OPEN_READ | FS_OPEN_WRITE | FS_OPEN_DIR_AS_FILE | FS_OPEN_IGNORE_READONLY;
  return with_status_file(hFile, suFileName, szAsciiName, flags, true, [&](FILE_T* f, bool) {
    INT ret = f->ptFileOP->fset_stat(f, ptFileStat);
    // Set before with_status_file closes a file opened by name, so its fclose already sees the
    // flags.
    if (ret == 0) f->uFlag |= FS_FILE_TIME_SET | FS_FILE_CHANGED;
    return ret;
  });
}

INT fsSetFileAttribute(INT hFile, CHAR* suFileName, CHAR* szAsciiName, UINT8 ucAttrib, FILE_STAT_T* ptFileStat) {
  FILE_STAT_T own;
  FILE_STAT_T* st = ptFileStat != nullptr ? ptFileStat : &own;
  UINT32 flags = FS_OPEN_READ | FS_OPEN_WRITE | FS_OPEN_DIR_AS_FILE | FS_OPEN_IGNORE_READONLY;
  return with_status_file(hFile, suFileName, szAsciiName, flags, true, [&](FILE_T* f, bool) {
    // The present status is read first so that only the attribute changes and the times are
    // written back as they were.
    f->ptFileOP->fget_stat(f, st);
    UINT8 previous = st->ucAttrib;
    st->ucAttrib = ucAttrib;
    INT ret = f->ptFileOP->fset_stat(f, st);
    // On failure the caller's structure shows the attribute the file still has.
    if (ret < 0) st->ucAttrib = previous;
    return ret;
  });
}

INT fsSetFileTime(INT hFile, CHAR* suFileName, CHAR* szAsciiName, UINT8 ucYear, UINT8 ucMonth, UINT8 ucDay,
                  UINT8 ucHour, UINT8 unMin, UINT8 ucSec) {
  // The year is an offset from 1980 in seven bits, as FAT stores it, so 127 means 2107. Month and
  // day start at 1, and each field is checked by itself.
  if (ucYear > 127 || ucMonth == 0 || ucMonth > 12 || ucDay == 0 || ucDay > 31 || ucHour > 23 || unMin > 59 ||
      ucSec > 59)
    return FAT_ERR_BAD_DATE_TIME;
  UINT32 flags = FS_OPEN_READ | FS_OPEN_WRITE | FS_OPEN_DIR_AS_FILE;
  return with_status_file(hFile, suFileName, szAsciiName, flags, true, [&](FILE_T* f, bool) {
    FILE_STAT_T st;
    f->ptFileOP->fget_stat(f, &st);
    // Write and last-access dates get the same day; the other fields keep what fget_stat read.
    st.ucWDateYear = st.ucLDateYear = ucYear;
    st.ucWDateMonth = st.ucLDateMonth = ucMonth;
    st.ucWDateDay = st.ucLDateDay = ucDay;
    st.ucWTimeHour = ucHour;
    st.ucWTimeMin = unMin;
    st.ucWTimeSec = ucSec;
    INT ret = f->ptFileOP->fset_stat(f, &st);
    if (ret == 0) f->uFlag |= FS_FILE_TIME_SET;
    return ret;
  });
}

INT fsSetFileSize(INT hFile, CHAR* suFileName, CHAR* szAsciiName, INT64 n64NewSize) {
  UINT32 flags = FS_OPEN_READ | FS_OPEN_WRITE | FS_OPEN_DIR_AS_FILE;
  return with_status_file(hFile, suFileName, szAsciiName, flags, true, [&](FILE_T* f, bool) -> INT {
    // Three ways to meet a directory: opened as one, opened as a file through FS_OPEN_DIR_AS_FILE,
    // or the fixed root of FAT12/16.
    if ((f->uFlag & FS_OPEN_DIRECTORY) || (f->tFatFcb.ucDirAttrib & FA_DIR) || f->tFatFcb.bIsFat16Root)
      return FAT_ERR_DIR_SIZE;
    // A file cannot be cut below its own position: at position 500, a new size of 400 is refused
    // until the caller seeks back. As the position is not negative, this also stops negative
    // sizes.
    if (n64NewSize < f->tFatFcb.n64FilePos) return FAT_ERR_SIZE_BELOW_POSITION;
    return f->ptFileOP->fsizing(f, n64NewSize);
  });
}

// ---- Names --------------------------------------------------------------------------------

INT fsDeleteFile(CHAR* suFileName, CHAR* szAsciiName) {
  return with_name(suFileName, szAsciiName, true,
                   [&](LDISK_T* ld, CHAR* ascii) { return ld->ptDiskOP->delfile(ld, suFileName, ascii); });
}

INT fsMakeDirectory(CHAR* suDirName, CHAR* szAsciiName) {
  return with_name(suDirName, szAsciiName, true,
                   [&](LDISK_T* ld, CHAR* ascii) { return ld->ptDiskOP->mkdir(ld, suDirName, ascii); });
}

INT fsRemoveDirectory(CHAR* suDirName, CHAR* szAsciiName) {
  return with_name(suDirName, szAsciiName, true,
                   [&](LDISK_T* ld, CHAR* ascii) { return ld->ptDiskOP->rmdir(ld, suDirName, ascii); });
}

// Empties the directory first, then removes it through the public call, which takes the lock
// again. A volume that is not FAT returns 0 with nothing deleted.
INT fsDeleteDirTree(CHAR* suDirName, CHAR* szAsciiName) {
  return with_name(suDirName, szAsciiName, true, [&](LDISK_T* ld, CHAR* ascii) {
    if (!is_fat(ld)) return 0;
    INT ret = fs_fat_delete_tree(ld, suDirName, ascii);
    if (ret < 0) return ret;
    return fsRemoveDirectory(suDirName, ascii);
  });
}

INT fsMergeFile(CHAR* suFileNameA, CHAR* szAsciiNameA, CHAR* suFileNameB, CHAR* szAsciiNameB) {
  // Name B is checked here because with_name sees only A. The volume is chosen by path A alone.
  if (!name_fits(suFileNameB, szAsciiNameB)) return FAT_ERR_NAME_TOO_LONG;
  return with_name(suFileNameA, szAsciiNameA, false, [&](LDISK_T* ld, CHAR* ascii_a) {
    CHAR buffer[kMaxAsciiName + 1];
    return fs_fat_merge_file(ld, suFileNameA, ascii_a, suFileNameB, ascii_name(suFileNameB, szAsciiNameB, buffer));
  });
}

INT fsRenameFile(CHAR* suOldName, CHAR* szOldAsciiName, CHAR* suNewName, CHAR* szNewAsciiName, BOOL bIsDirectory) {
  // Skipped when the library is not initialised, so that with_name reports that state rather than
  // the name.
  if (_fs_bIsFileSystemInited && !name_fits(suNewName, szNewAsciiName)) return FAT_ERR_NAME_TOO_LONG;
  return with_name(suOldName, szOldAsciiName, true, [&](LDISK_T* ld, CHAR* old_ascii) -> INT {
    UINT32 flags = FS_OPEN_READ | (bIsDirectory ? FS_OPEN_DIRECTORY : 0);
    CHAR buffer[kMaxAsciiName + 1];
    CHAR* new_ascii = ascii_name(suNewName, szNewAsciiName, buffer);
    // Opening the old name proves that it exists and is of the stated kind; opening the new one
    // shows whether it is taken. Both handles are closed before the rename, which then finds no
    // open left by this call.
    INT h_old = fsOpenFile(suOldName, old_ascii, flags);
    if (h_old < 0) return h_old;
    INT h_new = fsOpenFile(suNewName, new_ascii, flags);
    fsCloseFile(h_old);
    if (h_new >= 0) fsCloseFile(h_new);
    // A kind mismatch also means that the name is taken, for example by a directory when a file is
    // renamed.
    if (h_new >= 0 || h_new == FAT_ERR_IS_DIRECTORY || h_new == FAT_ERR_NOT_DIRECTORY) return FAT_ERR_FILE_EXISTS;
    // Only a name that is not there may be taken; any other failure of the
    // probe leaves its presence unknown.
    if (h_new != FAT_ERR_FILE_NOT_FOUND && h_new != FAT_ERR_PATH_NOT_FOUND) return h_new;
    LDISK_T* new_ld;
    INT ret = drive_of(suNewName, &new_ld);
    if (ret < 0) return ret;
    if (new_ld != ld) return FAT_ERR_CROSS_DISK_MOVE;
    return ld->ptDiskOP->rename(ld, suOldName, old_ascii, suNewName, new_ascii, bIsDirectory);
  });
}

INT fsCopyFile(CHAR* suSrcName, CHAR* szSrcAsciiName, CHAR* suDstName, CHAR* szDstAsciiName) {
  if (!_fs_bIsFileSystemInited) return FAT_ERR_NOT_INITIALIZED;
  FsLock lock;
  if (_fs_bLockFileSystem) return FAT_ERR_LOCKED;
  // One block holds the 4096 data bytes and, behind them, two 8-bit names with their terminators.
  // This keeps them off the task's stack and leaves one free for every way out.
  auto* work = static_cast<UINT8*>(malloc(kCopyBlock + 2 * (kMaxAsciiName + 1)));
  if (work == nullptr) return FAT_ERR_NO_MEMORY;
  CHAR* src_ascii = ascii_name(suSrcName, szSrcAsciiName, reinterpret_cast<CHAR*>(work + kCopyBlock));
  CHAR* dst_ascii =
      ascii_name(suDstName, szDstAsciiName, reinterpret_cast<CHAR*>(work + kCopyBlock + kMaxAsciiName + 1));
  INT result = 0;
  INT src = fsOpenFile(suSrcName, src_ascii, FS_OPEN_READ);
  INT dst = -1;
  if (src < 0) {
    result = src;
  } else if ((dst = fsOpenFile(suDstName, dst_ascii, FS_OPEN_READ)) >= 0) {
    fsCloseFile(dst);
    fsCloseFile(src);
    result = FAT_ERR_FILE_EXISTS;
  } else if ((dst = fsOpenFile(suDstName, dst_ascii, FS_OPEN_CREATE)) < 0) {
    fsCloseFile(src);
    result = dst;
  } else {
    // Ends on FAT_ERR_EOF, on a read of no bytes, or on an error. With full reads, 10000 bytes go
    // over as 4096, 4096 and 1808.
    while (result == 0) {
      INT got = 0, put = 0;
      result = fsReadFile(src, work, kCopyBlock, &got);
      if (result == FAT_ERR_EOF) {
        result = 0;
        break;
      }
      if (result == 0 && got > 0) result = fsWriteFile(dst, work, got, &put);
      if (result == 0 && got == 0) break;
    }
    fsCloseFile(src);
    INT closed = fsCloseFile(dst);
    // The close may be the first to report a failed write, so it counts as part of the copy.
    if (result == 0) result = closed;
    // A copy that failed half way (a full disk) leaves no partial file.
    if (result < 0) fsDeleteFile(suDstName, dst_ascii);
    if (result == 0) {
      FILE_STAT_T st;
      // Both names are opened again for this, so it must follow the closes: the time setter needs
      // the destination alone. If stamping fails the copy stays, but the error is returned.
      result = fsGetFileStatus(-1, suSrcName, src_ascii, &st);
      if (result == 0)
        result = fsSetFileTime(-1, suDstName, dst_ascii, st.ucWDateYear, st.ucWDateMonth, st.ucWDateDay, st.ucWTimeHour,
                               st.ucWTimeMin, st.ucWTimeSec);
    }
  }
  free(work);
  return result;
}

// On one volume this is a rename and no data moves. Between volumes the file is copied and the
// source deleted only after the copy succeeded; if that delete fails, both files exist.
// Directories stay on their volume, since fsCopyFile handles a single file.
INT fsMoveFile(CHAR* suSrcName, CHAR* szSrcAsciiName, CHAR* suDstName, CHAR* szDstAsciiName, INT bIsDirectory) {
  if (!_fs_bIsFileSystemInited) return FAT_ERR_NOT_INITIALIZED;
  if (!name_fits(suSrcName, szSrcAsciiName) || !name_fits(suDstName, szDstAsciiName)) return FAT_ERR_NAME_TOO_LONG;
  FsLock lock;
  if (_fs_bLockFileSystem) return FAT_ERR_LOCKED;
  if (is_root_path(suSrcName)) return FAT_ERR_NO_FILE_NAME;
  FILE_STAT_T st;
  INT ret = fsGetFileStatus(-1, suSrcName, szSrcAsciiName, &st);
  if (ret < 0) return ret;
  if (st.ucAttrib & FA_RDONLY) return FAT_ERR_READ_ONLY_FILE;
  LDISK_T *src_ld, *dst_ld;
  ret = drive_of(suSrcName, &src_ld);
  if (ret < 0) return ret;
  ret = drive_of(suDstName, &dst_ld);
  if (ret < 0) return ret;
  if (write_protected(dst_ld)) return FAT_ERR_WRITE_PROTECTED;
  if (bIsDirectory && src_ld != dst_ld) return FAT_ERR_CROSS_DISK_MOVE;
  if (src_ld == dst_ld) return fsRenameFile(suSrcName, szSrcAsciiName, suDstName, szDstAsciiName, bIsDirectory);
  ret = fsCopyFile(suSrcName, szSrcAsciiName, suDstName, szDstAsciiName);
  if (ret < 0) return ret;
  return fsDeleteFile(suSrcName, szSrcAsciiName);
}

// ---- Find ---------------------------------------------------------------------------------

namespace {

// Clears what it releases, so a second call on the same object does nothing.
void release_find(FILE_FIND_T* find) {
  free(find->ptCandidate);
  free(find->ptLastChoice);
  find->ptCandidate = find->ptLastChoice = nullptr;
  if (find->hFile > 0) fsCloseFile(find->hFile);
  find->hFile = 0;
}

}  // namespace

// The caller sets the search fields beforehand and must not pass an object with a search still
// running, since its handle and buffers are overwritten. On success the object owns two buffers
// and an open directory; on failure it owns nothing.
INT fsFindFirst(CHAR* suDirName, CHAR* szAsciiName, FILE_FIND_T* ptFindObj) {
  if (!_fs_bIsFileSystemInited) return FAT_ERR_NOT_INITIALIZED;
  FsLock lock;
  if (_fs_bLockFileSystem) return FAT_ERR_LOCKED;
  // Lets release_find run before the directory is open without closing some leftover handle.
  ptFindObj->hFile = 0;
  ptFindObj->ptCandidate = static_cast<FILE_FIND_T*>(malloc(sizeof(FILE_FIND_T)));
  ptFindObj->ptLastChoice = static_cast<FILE_FIND_T*>(malloc(sizeof(FILE_FIND_T)));
  if (ptFindObj->ptCandidate == nullptr || ptFindObj->ptLastChoice == nullptr) {
    release_find(ptFindObj);
    return FAT_ERR_NO_MEMORY;
  }
  INT h = fsOpenFile(suDirName, szAsciiName, FS_OPEN_DIRECTORY);
  if (h < 0) {
    release_find(ptFindObj);
    return h;
  }
  ptFindObj->hFile = h;
  FILE_T* dir = fsHandleToDescriptor(h);
  INT ret = dir->ptFileOP->find_first(dir, ptFindObj);
  if (ret < 0) release_find(ptFindObj);
  return ret;
}

INT fsFindNext(FILE_FIND_T* ptFindObj) {
  FsLock lock;
  FILE_T* dir = fsHandleToDescriptor(ptFindObj->hFile);
  if (dir == nullptr) return FAT_ERR_BAD_HANDLE;
  INT ret = dir->ptFileOP->find_next(dir, ptFindObj);
  // Any negative result, the end of the directory included, releases the search. A later
  // fsFindClose then finds handle 0 and returns FAT_ERR_BAD_HANDLE.
  if (ret < 0) release_find(ptFindObj);
  return ret;
}

INT fsFindClose(FILE_FIND_T* ptFindObj) {
  FsLock lock;
  FILE_T* dir = fsHandleToDescriptor(ptFindObj->hFile);
  if (dir == nullptr) {
    release_find(ptFindObj);
    return FAT_ERR_BAD_HANDLE;
  }
  INT ret = dir->ptFileOP->find_close(dir, ptFindObj);
  free(ptFindObj->ptCandidate);
  free(ptFindObj->ptLastChoice);
  ptFindObj->ptCandidate = ptFindObj->ptLastChoice = nullptr;
  // The OR gives 0 only when both steps gave 0.
  ret |= fsCloseFile(ptFindObj->hFile);
  ptFindObj->hFile = 0;
  return ret;
}

namespace {

// Adds the entries of one directory to the totals and, with 'sub', calls itself for each
// subdirectory. Every level keeps its directory open, and so a file slot, until its children are
// done. 'patterns' is null or an array of 8 pointers.
INT count_directory(CHAR* path, CHAR** patterns, INT* files, INT* dirs, UINT64* total, BOOL sub, TreeWalk& walk) {
  auto* find = static_cast<FILE_FIND_T*>(calloc(1, sizeof(FILE_FIND_T)));
  if (find == nullptr) return FAT_ERR_NO_MEMORY;
  for (int i = 0; i < 8 && patterns != nullptr; ++i) find->suPattern[i] = patterns[i];
  find->bIsPatternExcludeDir = sub;
  INT ret = fsFindFirst(path, nullptr, find);
  if (ret < 0) {
    free(find);
    return ret;
  }
  // 'walk' is asked by first cluster whether to go in; a refused directory adds nothing and is no
  // error. leave is called only after an enter that succeeded.
  if (!walk.enter(fsHandleToDescriptor(find->hFile)->tFatFcb.uFirstClusNo)) {
    fsFindClose(find);
    free(find);
    return 0;
  }
  for (INT r = 0; r == 0; r = fsFindNext(find)) {
    if (!(find->ucAttrib & FA_DIR)) {
      ++*files;
      *total += (UINT64)find->n64FileSize;
      continue;
    }
    // "." and ".." would lead back into this directory or its parent.
    if (fs_is_dot_name(find->suLongName)) continue;
    ++*dirs;
    if (!sub) continue;
    // The path fits kMaxPathBytes, as it was opened. A separator (2), a name of 255 characters
    // (510) and a terminator (2) make 514, within the 520 added.
    auto* child = static_cast<CHAR*>(malloc(kMaxPathBytes + 520));
    if (child == nullptr) continue;
    fsUnicodeCopyStr(child, path);
    int len = fsUnicodeStrLen(child);
    // Adds a backslash unless the path ends in one, as a root does. The test reads the last
    // two-byte character, low byte first.
    if (!(len >= 2 && child[len - 2] == '\\' && child[len - 1] == 0)) fsUnicodeStrCat(child, (void*)"\\\0\0");
    fsUnicodeStrCat(child, find->suLongName);
    // The result is dropped on purpose of the totals: a subdirectory that cannot be read is still
    // counted as a directory and the walk goes on.
    count_directory(child, patterns, files, dirs, total, sub, walk);
    free(child);
  }
  walk.leave();
  // A search that ended with an error has already been released and has handle 0.
  if (find->hFile != 0) fsFindClose(find);
  free(find);
  return 0;
}

}  // namespace

INT fsGetDirectoryInfo2(CHAR* suDirName, CHAR* szAsciiName, CHAR** suPattern, INT* pnFileCnt, INT* pnDirCnt,
                        UINT64* u64TotalSize, BOOL bSearchSubDir) {
  (void)szAsciiName;
  *pnFileCnt = *pnDirCnt = 0;
  *u64TotalSize = 0;
  FsLock lock;
  if (_fs_bLockFileSystem) return FAT_ERR_LOCKED;
  LDISK_T* ld = nullptr;
  // A bad drive is not reported here: the open in fsFindFirst meets it again and returns the
  // error.
  if (drive_of(suDirName, &ld) < 0) ld = nullptr;
  TreeWalk walk(ld);
  return count_directory(suDirName, suPattern, pnFileCnt, pnDirCnt, u64TotalSize, bSearchSubDir, walk);
}

INT fsGetDirectoryInfo(CHAR* suDirName, CHAR* szAsciiName, INT* pnFileCnt, INT* pnDirCnt, UINT64* u64TotalSize,
                       BOOL bSearchSubDir) {
  return fsGetDirectoryInfo2(suDirName, szAsciiName, nullptr, pnFileCnt, pnDirCnt, u64TotalSize, bSearchSubDir);
}

// ---- Drives --------------------------------------------------------------------------------

INT fsDiskFreeSpace(INT nDriveNo, UINT32* puBlockSize, UINT32* puFreeSize, UINT32* puDiskSize) {
  FsLock lock;
  LDISK_T* ld;
  INT ret = fs_lookup_drive(nDriveNo, &ld);
  if (ret < 0) return ret;
  // The free count is worked out on first demand and then taken from the volume record.
  if (ld->uFreeSpace == kFreeSpaceUnknown) {
    ret = read_fs_info(ld);
    if (ret < 0) return ret;
  }
  *puBlockSize = ld->tFatInfo.uBytesPerClus;
  // Both sizes are given as half the stored count, so 2000 is reported as 1000. These two pointers
  // may be null; puBlockSize may not.
  if (puFreeSize != nullptr) *puFreeSize = ld->uFreeSpace / 2;
  if (puDiskSize != nullptr) *puDiskSize = ld->uDiskSize / 2;
  return 0;
}

INT fsSetVolumeLabel(INT nDriveNo, CHAR* szLabel, INT nLen) {
  if (!_fs_bIsFileSystemInited) return FAT_ERR_NOT_INITIALIZED;
  FsLock lock;
  if (_fs_bLockFileSystem) return FAT_ERR_LOCKED;
  LDISK_T* ld;
  INT ret = fs_lookup_drive(nDriveNo, &ld);
  if (ret < 0) return ret;
  if (write_protected(ld)) return FAT_ERR_WRITE_PROTECTED;
  CHAR label[12];
  // A label is 11 bytes padded with spaces: "DATA" becomes those 4 letters and 7 spaces. Longer
  // input is cut at 11, and a zero byte ends it early.
  memset(label, ' ', 11);
  label[11] = 0;
  for (INT i = 0; i < nLen && i < 11 && szLabel[i] != 0; ++i) label[i] = szLabel[i];
  ret = fs_check_volume_label(label);
  if (ret < 0) return ret;
  return ld->ptDiskOP->volume_label(ld, nullptr, label);
}

INT fsGetVolumeLabel(INT nDriveNo, CHAR* szLabel, INT nLen) {
  if (!_fs_bIsFileSystemInited) return FAT_ERR_NOT_INITIALIZED;
  FsLock lock;
  if (_fs_bLockFileSystem) return FAT_ERR_LOCKED;
  LDISK_T* ld;
  INT ret = fs_lookup_drive(nDriveNo, &ld);
  if (ret < 0) return ret;
  CHAR label[11];
  ret = ld->ptDiskOP->volume_label(ld, label, nullptr);
  if (ret < 0) return ret;
  // Copies at most 11 bytes and adds no terminator: nLen 4 gives 4 bytes, 20 gives 11, and a
  // negative one gives none. The padding spaces are copied as well.
  memcpy(szLabel, label, (size_t)(nLen < 11 ? (nLen < 0 ? 0 : nLen) : 11));
  return 0;
}

INT fsGetLDiskVolID(INT nDriveNo, UINT32* uVolID) {
  FsLock lock;
  LDISK_T* ld;
  INT ret = fs_lookup_drive(nDriveNo, &ld);
  if (ret < 0) return ret;
  *uVolID = ld->tFatInfo.uBsVolID;
  return 0;
}

}  // extern "C"
