// The FAT glue: a ZADUD disk shown to the FAT library as a physical disk
// whose sectors are ZADUD's logical sectors.

#include <stdlib.h>

#include "zebfat_glue.h"
#include "zadud_internal.h"
#include "zebfat.h"

namespace {

ndisk_t* ndisk_of(PDISK_T* pDisk) { return static_cast<ndisk_t*>(pDisk->pvPrivate); }

INT disk_init(PDISK_T*) { return 0; }

INT disk_read(PDISK_T* pDisk, UINT32 sector_no, INT number_of_sector, UINT8* buff) {
  return ZADUD_read(ndisk_of(pDisk), sector_no, number_of_sector, buff);
}

// Every ZADUD write completes before it returns: the blocking flag changes
// nothing.
INT disk_write(PDISK_T* pDisk, UINT32 sector_no, INT number_of_sector, UINT8* buff, BOOL) {
  return ZADUD_write(ndisk_of(pDisk), sector_no, number_of_sector, buff);
}

INT disk_ioctl(PDISK_T*, INT, VOID*) { return 0; }

// The record the FAT library lists for this disk, or nullptr. The library's
// disk list is the only witness of what became of a record handed to it.
// Asking allocates nothing: the answer holds when memory has run out too,
// which must not pass for a disk already let go.
PDISK_T* listed_record(ndisk_t* ptNDisk) {
  if (!_fs_bIsFileSystemInited) return nullptr;
  return fs_find_disk(&_ZADUDDiskDriver, ptNDisk);
}

// Takes the physical-disk record back from the FAT library and frees it,
// exactly once whoever let it go first. The library keeps a record it
// refused, and one it held when it was closed, for the glue to free; but
// fsPhysicalDiskDisconnected frees the record itself, so a record the
// running library no longer lists is already gone.
void release_pdisk(ndisk_t* ptNDisk) {
  PDISK_T* pdisk = static_cast<PDISK_T*>(ptNDisk->pDisk);
  if (pdisk == nullptr) return;
  zadud::DiskState& s = zadud::state(ptNDisk);
  ptNDisk->pDisk = nullptr;
  if (!s.fat_refused && _fs_bIsFileSystemInited) {
    if (listed_record(ptNDisk) != pdisk) return;
    fsUnmountPhysicalDisk(pdisk);
  }
  s.fat_refused = false;
  free(pdisk);
}

}  // namespace

extern "C" {

STORAGE_DRIVER_T _ZADUDDiskDriver = {disk_init, disk_read, disk_write, disk_ioctl};

INT ZADUD_MountNandDisk(ndisk_t* ptNDisk) {
  // One logical block of every zone is held back: a disk prepared with fewer
  // than two a zone (or not prepared at all) has no sectors to show.
  if (ptNDisk->l2pm == nullptr || ptNDisk->nLBPerZone < 2) return ZADUD_ERR_ZONE_SIZE;
  // A record left by an earlier mount (one the library refused is kept for
  // the unmount) goes first: a second record over the same chip would give
  // the library two caches of one disk.
  release_pdisk(ptNDisk);
  PDISK_T* pdisk = static_cast<PDISK_T*>(calloc(1, sizeof(PDISK_T)));
  if (pdisk == nullptr) return ZADUD_ERR_NO_MEMORY;
  ptNDisk->pDisk = pdisk;
  pdisk->nDiskType = (ptNDisk->nNandNo << 24) | FS_DISK_NAND;
  if (zadud::is_rom(ptNDisk)) pdisk->nDiskType |= FS_DISK_WRITE_PROTECT;
  pdisk->pvPrivate = ptNDisk;
  pdisk->nSectorSize = zadud::kSectorSize;
  pdisk->uTotalSectorN = static_cast<UINT32>(zadud::sectors_per_page(ptNDisk)) * ptNDisk->nZone *
                         ptNDisk->nPagePerBlock * (ptNDisk->nLBPerZone - 1);
  pdisk->uDiskSize = pdisk->uTotalSectorN / 2;
  pdisk->ptDriver = &_ZADUDDiskDriver;
  const bool refused = fsPhysicalDiskConnected(pdisk) < 0;
  zadud::state(ptNDisk).fat_refused = refused;
  return refused ? ZADUD_ERR_MOUNT : 0;
}

VOID ZADUD_UnMountNandDisk(ndisk_t* ptNDisk) {
  release_pdisk(ptNDisk);
  free(ptNDisk->l2pm);
  free(ptNDisk->p2lm);
  free(ptNDisk->dp_tbl);
  ptNDisk->l2pm = nullptr;
  ptNDisk->p2lm = nullptr;
  ptNDisk->dp_tbl = nullptr;
}

}  // extern "C"

namespace zadud {

bool take_back_from_fat(ndisk_t* d) {
  if (listed_record(d) == nullptr) return false;
  ZADUD_UnMountNandDisk(d);
  return true;
}

}  // namespace zadud
