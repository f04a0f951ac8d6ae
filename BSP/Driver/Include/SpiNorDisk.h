/*
 * SPI NOR disk: a SPI NOR flash (SPI port 0, slave select 0) from a byte
 * offset onward as a FAT physical disk of 512-byte sectors, over the SPI
 * NOR flash driver (spinor_rtos.h).
 *
 * Writes rewrite whole 4 KB erase sectors. A rewrite that erases data the
 * write does not replace goes through a journal in the flash's last two
 * erase sectors, which the disk leaves out: a power cut at any point leaves
 * the erase sector as it was or as written, and the next open finishes a
 * rewrite the cut interrupted.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_SPI_NOR_DISK_H
#define K5T40_SPI_NOR_DISK_H

#include "k5t40_base.h"
#include "sd_host.h" /* DISK_DATA_T */
#include "zebfat.h"

K5T40_EXTERN_C_BEGIN

#define SPI_ERR_NO_MEMORY ((INT)0xFFFF1202) /* no disk record */
#define SPI_ERR_RANGE ((INT)0xFFFF1203)     /* disk closed or sectors beyond it */
#define SPI_ERR_INIT ((INT)0xFFFF1212)      /* the flash did not answer */

/* Bytes at the flash's end kept for the write journal. */
#define SPI_JOURNAL_SIZE 8192

extern STORAGE_DRIVER_T _SPIDiskDriver;

/* Opens the disk with its sector 0 at byte 'FATOffset' of the flash and
   connects it to the FAT library: its sector count, 0 when already open, or
   a negative code (the FAT library's own when it refuses the disk). */
INT SpiFlashOpen(UINT32 FATOffset);
/* Takes the disk back from the FAT library and closes it. */
VOID SpiClose(void);

/* The disk's sector transfers without a disk record ('uDAddr', 'uSAddr':
   buffer addresses). */
INT SPI_Read(UINT32 uSector, UINT32 uBufcnt, UINT32 uDAddr);
INT SPI_Write(UINT32 uSector, UINT32 uBufcnt, UINT32 uSAddr);

/* Fills the vendor text and the disk's sizes for a JEDEC ID (none for an
   unknown one); 0. */
INT MapFlashID(UINT32 spiID, DISK_DATA_T *pInfo);
/* The JEDEC ID (command 0x9F): maker, type and capacity. */
INT32 usiReadID_9F(void);
INT SpiFlash_CardSel(void);

K5T40_EXTERN_C_END

#endif /* K5T40_SPI_NOR_DISK_H */
