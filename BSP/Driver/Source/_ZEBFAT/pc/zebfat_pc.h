/*
 * What the PC build of the FAT library adds to zebfat.h: the pre-fill hook
 * in the first slot of a storage-driver table. Valid C99 and C++.
 */
#ifndef ZEBFAT_PC_H
#define ZEBFAT_PC_H

#include "zebfat.h"

K5T40_EXTERN_C_BEGIN

/* The routine a driver keeps in its 'init' slot: fills 'nBytes' bytes of
 * 'pucBuff' for the disk. */
typedef INT(FS_PREFILL_T)(PDISK_T *ptPDisk, INT nBytes, UINT8 *pucBuff);

/* Stores a pre-fill routine in a driver table's first slot. */
#define FS_PREFILL_SLOT(fn) ((INT(*)(struct PDISK_T *))(void (*)(void))(fn))

/* Calls the pre-fill routine of the disk's driver: its result, or
 * FAT_ERR_DISK_IO when the driver is not registered or has none. */
INT fsPrefillBuffer(PDISK_T *ptPDisk, INT nBytes, UINT8 *pucBuff);

/* The FAT-sector cache's entry 'nIndex' (0..7): the drive letter of its
 * volume (0 when free), whether it is dirty, and its first sector. FALSE
 * when there is no such entry. */
BOOL fsFatCacheEntry(INT nIndex, INT *pnDriveNo, BOOL *pbIsDirty, UINT32 *puSectorNo);

K5T40_EXTERN_C_END

#endif
