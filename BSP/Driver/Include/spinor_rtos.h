/*
 * SPI NOR flash driver: the serial-flash command set on a slave-select line
 * of an SPI port, through the SPI controller driver (spi_ctrl.h).
 *
 * Every call takes the SPI port and the slave-select line first; results
 * are 0 for success or -1. Data moves in 32-bit transfers with the
 * controller's byte swapping. No lock of its own.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_SPINOR_RTOS_H
#define K5T40_SPINOR_RTOS_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

/* 1: addresses go out as 32 bits (4-byte mode), else 24. */
extern UINT8 g_u8Is4ByteMode;

/* Once per boot (later calls return 0): SPI clock and pins, reads the ID,
   clears the write protection. -1 when the ID reads 0xFFFF. */
INT spiFlashInit(INT spiPort, INT SSPin);
/* Software reset; the addressing mode is set again afterwards. */
INT spiFlashReset(INT spiPort, INT SSPin);
/* 'secCount' 4 KB sectors from 'addr', which must be 4 KB aligned (else -1,
   nothing erased). */
INT spiFlashEraseSector(INT spiPort, INT SSPin, UINT32 addr, UINT32 secCount);
/* 'blockCount' 64 KB blocks from 'addr', which must be 64 KB aligned. */
INT spiFlashEraseBlock(INT spiPort, INT SSPin, UINT32 addr, UINT32 blockCount);
INT spiFlashEraseAll(INT spiPort, INT SSPin);
/* Programs erased flash with 'len' bytes, one page program per 256-byte page
   touched (any address). */
INT spiFlashWrite(INT spiPort, INT SSPin, UINT32 addr, UINT32 len, UINT8 *buf);
INT spiFlashRead(INT spiPort, INT SSPin, UINT32 addr, UINT32 len, UINT8 *buf);
INT spiFlashEnter4ByteMode(INT spiPort, INT SSPin);
INT spiFlashExit4ByteMode(INT spiPort, INT SSPin);

/* Waits while the flash is busy. */
INT usiCheckBusy(INT spiPort, INT SSPin);
/* Maker and device ID (command 0x90). */
INT16 usiReadID(INT spiPort, INT SSPin);
INT usiWriteEnable(INT spiPort, INT SSPin);
INT usiWriteDisable(INT spiPort, INT SSPin);
/* Writes the status register (0 clears every protection bit). */
INT usiStatusWrite(INT spiPort, INT SSPin, UINT8 data);

K5T40_EXTERN_C_END

#endif /* K5T40_SPINOR_RTOS_H */
