/*
 * SPI controller driver: the calls the firmware libraries make of it.
 *
 * The driver lies outside this package; on the host a stand-in records what
 * is asked of each port and moves the bits of each transfer between the
 * port's data register (0xB800C010 + 0x400 x port) and the device on the
 * active slave-select line.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_SPI_CTRL_H
#define K5T40_SPI_CTRL_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

/* Set-up of a port; all zero is port 0, master, the controller's defaults. */
typedef struct {
  INT32 nPort;
  BOOL bIsSlaveMode;
  BOOL bIsClockIdleHigh;
  BOOL bIsLSBFirst;
  BOOL bIsAutoSelect;
  BOOL bIsActiveLow;
  BOOL bIsTxNegative;
} SPI_INFO_T;

/* Opens and enables the port of the record; 0 on success. */
INT32 spiOpen(SPI_INFO_T *pInfo);
/* Serial clock of 'output_by_kHz' from an engine clock of 'clock_by_MHz'. */
INT32 spiSetClock(INT32 port, INT32 clock_by_MHz, INT32 output_by_kHz);
INT32 spiEnable(INT32 port);
INT32 spiDisable(INT32 port);

/* spiIoctl commands. */
#define SPI_IOC_SET_SPEED 0 /* arg0: engine clock in kHz, arg1: wanted serial clock in kHz */
INT32 spiIoctl(INT32 port, INT32 cmd, INT32 arg0, INT32 arg1);

/* Drives slave-select line 'SSPin' active for the transfers that follow, in
   SPI clock mode 'mode' (0 to 3); spiSSDisable ends the selection. */
INT32 spiSSEnable(INT32 port, UINT32 SSPin, UINT32 mode);
INT32 spiSSDisable(INT32 port, UINT32 SSPin);
/* Size of the next transfer: 'count' + 1 words of 'bitLen' bits (8, 16, 24
   or 32). */
INT32 spiTxLen(INT32 port, INT32 count, INT32 bitLen);
/* Runs the transfer and returns when it is done: the data register's bits go
   out most significant first and the bits that came in replace them. */
INT32 spiActive(INT32 port);
/* 1: words wider than a byte go out lowest byte first, and the first byte in
   lands in the lowest byte (memory order on the chip); 0: most significant
   byte first. */
INT32 spiSetByteEndin(INT32 port, INT32 eEndin);

K5T40_EXTERN_C_END

#endif /* K5T40_SPI_CTRL_H */
