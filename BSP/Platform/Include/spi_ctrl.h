/*
 * SPI controller driver: the calls the firmware libraries make of it.
 *
 * The driver lies outside this package; on the host a stand-in records what
 * is asked of each port.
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

K5T40_EXTERN_C_END

#endif /* K5T40_SPI_CTRL_H */
