// The FAT glue: a ZADUD disk shown to the FAT library as a physical disk
// whose sectors are ZADUD's logical sectors.

#include <stdlib.h>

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

// Takes the physical-disk record back from the FAT library and frees it.
// The library never frees a glue's record itself (also not when it is closed
// first), so this is the only place it goes.
void release_pdisk(ndisk_t* ptNDisk) {
  PDISK_T* pdisk = static_cast<PDISK_T*>(ptNDisk->pDisk);
  if (pdisk == nullptr) return;
  fsUnmountPhysicalDisk(pdisk);
  free(pdisk);
  ptNDisk->pDisk = nullptr;
}

}  // namespace

extern "C" {

STORAGE_DRIVER_T _ZADUDDiskDriver = {disk_init, disk_read, disk_write, disk_ioctl};

INT ZADUD_MountNandDisk(ndisk_t* ptNDisk) {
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
  // One logical block of every zone is held back from the disk.
  pdisk->uTotalSectorN = static_cast<UINT32>(zadud::sectors_per_page(ptNDisk)) * ptNDisk->nZone *
                         ptNDisk->nPagePerBlock * (ptNDisk->nLBPerZone - 1);
  pdisk->uDiskSize = pdisk->uTotalSectorN / 2;
  pdisk->ptDriver = &_ZADUDDiskDriver;
  return fsPhysicalDiskConnected(pdisk) < 0 ? ZADUD_ERR_MOUNT : 0;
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
