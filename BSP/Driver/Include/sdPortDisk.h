/*
 * SD card glue: the chip's three SD ports as FAT physical disks, over the SD
 * host driver (sd_host.h).
 *
 * The ports share one controller: every sector transfer routes it to its
 * own port first. No lock of its own: call it under the FAT library's lock
 * or from one task.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_SD_PORT_DISK_H
#define K5T40_SD_PORT_DISK_H

#include "k5t40_base.h"
#include "sd_host.h"
#include "zebfat.h"

K5T40_EXTERN_C_BEGIN

#define SD_ERR_NO_MEMORY ((INT)0xFFFF0102) /* no card record or disk record */
#define SD_ERR_NO_CARD ((INT)0xFFFF0110)   /* no card in port 0, port closed or not selectable */
#define SD_ERR_SELECT ((INT)0xFFFF0113)    /* the host driver could not select the card */
#define SD_ERR_INIT ((INT)0xFFFF0115)      /* the host driver could not identify the card */
#define SD_ERR_RANGE ((INT)0xFFFF0117)     /* sectors beyond the card */

/* Non-zero (set by the application): port 0 watches its card-detect pin. */
extern INT g_SD0_card_detect;

/* Driver tables of ports 0, 1 and 2; _SDDiskDriver holds port 0's. */
extern STORAGE_DRIVER_T _SD0DiskDriver;
extern STORAGE_DRIVER_T _SD1DiskDriver;
extern STORAGE_DRIVER_T _SD2DiskDriver;
extern STORAGE_DRIVER_T _SDDiskDriver;

/* Opens a port and connects its card to the FAT library: the card's sector
   count (the largest INT for a card of 2^31 sectors or more, whose disk
   record keeps the true count), 0 when the port is already open, or a
   negative code (the FAT library's own when it refuses the disk). */
INT sicSdOpen_sel(INT cardSel);
INT sicSdOpen(void); /* port 0 */
INT sicSdOpen0(void);
INT sicSdOpen1(void);
INT sicSdOpen2(void);

/* Takes the port's disk back from the FAT library and closes the port. */
VOID sicSdClose_sel(INT cardSel);
VOID sicSdClose(void); /* port 0 */
VOID sicSdClose0(void);
VOID sicSdClose1(void);
VOID sicSdClose2(void);

/* Routes the controller to a port: 0, or 1 for a port other than 0 to 2. */
INT fmiSD_CardSel(INT cardSel);
/* Port 0's card detect: 0 with a card, SD_ERR_NO_CARD without. */
INT fmiSD_CardStatus(void);
/* Sector transfers of port 0's open card ('uDAddr', 'uSAddr': buffer
   addresses); the controller is routed back to port 0 only when it is
   routed elsewhere. */
INT fmiSD_Read(UINT32 uSector, UINT32 uBufcnt, UINT32 uDAddr);
INT fmiSD_Write(UINT32 uSector, UINT32 uBufcnt, UINT32 uSAddr);

K5T40_EXTERN_C_END

#endif /* K5T40_SD_PORT_DISK_H */
