/*
 * Board system library: console, tick counter, calendar clock, clock queries,
 * interrupt controller and console UART set-up.
 *
 * The library is the chip's run-time support and lies outside this package;
 * these declarations are what the firmware libraries call. On the host the
 * stand-in in BSP/Platform/Host implements them over the simulated chip.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_SYSLIB_H
#define K5T40_SYSLIB_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

/* ---- Console ------------------------------------------------------------ */

/* printf-style text on the board console. */
void sysprintf(const CHAR *pcStr, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* ---- Timers and calendar ------------------------------------------------ */

#define TIMER0 0
#define TIMER1 1

/* Unsigned count rising 100 times a second; it wraps, so callers subtract. */
#define SYS_TICKS_PER_SECOND 100
UINT32 sysGetTicks(INT32 nTimeNo);

/* Busy wait of 'uCount' ticks (10 ms each). */
void sysDelay(UINT32 uCount);

typedef struct {
  UINT32 year; /* full year, e.g. 2026 */
  UINT32 mon;  /* 1..12 */
  UINT32 day;  /* 1..31 */
  UINT32 hour; /* 0..23 */
  UINT32 min;  /* 0..59 */
  UINT32 sec;  /* 0..59 */
} DateTime_T;

INT32 sysGetCurrentTime(DateTime_T *curTime);

/* ---- Clocks ------------------------------------------------------------- */

#define EXTERNAL_CRYSTAL_CLOCK 12000000

typedef enum { eSYS_EXT = 0, eSYS_X32K = 1, eSYS_APLL = 2, eSYS_UPLL = 3 } E_SYS_SRC_CLK;

UINT32 sysGetAPBClock(void);                                        /* Hz */
UINT32 sysGetExternalClock(void);                                   /* kHz */
UINT32 sysGetPLLOutputKhz(E_SYS_SRC_CLK eSysPll, UINT32 u32FinKHz); /* kHz */

/* ---- Interrupt controller ----------------------------------------------- */

typedef enum {
  IRQ_WDT = 1,
  IRQ_EXTINT0 = 2,
  IRQ_EXTINT1 = 3,
  IRQ_EXTINT2 = 4,
  IRQ_EXTINT3 = 5,
  IRQ_SPU = 6,
  IRQ_VPOST = 8,
  IRQ_HUART = 13,
  IRQ_EDMA = 19,
  IRQ_ADC = 22,
  IRQ_I2C = 30
} INT_SOURCE_E;

/* Sources are numbered 1..SYS_IRQ_SOURCES - 1. */
#define SYS_IRQ_SOURCES 32

/* Priority levels: 0 is the fast interrupt, 1 the most urgent normal one. */
#define FIQ_LEVEL_0 0
#define IRQ_LEVEL_1 1
#define IRQ_LEVEL_2 2
#define IRQ_LEVEL_3 3
#define IRQ_LEVEL_4 4
#define IRQ_LEVEL_5 5
#define IRQ_LEVEL_6 6
#define IRQ_LEVEL_7 7

/* Trigger modes. */
#define LOW_LEVEL_SENSITIVE 0
#define HIGH_LEVEL_SENSITIVE 1
#define NEGATIVE_EDGE_TRIGGER 2
#define POSITIVE_EDGE_TRIGGER 3

/* CPU interrupt mask values of sysSetLocalInterrupt. */
#define DISABLE_IRQ 0x80
#define ENABLE_IRQ 0x7F

/* Installs 'pvNewISR' (a function taking and returning nothing) for a source
   and returns the handler it replaces (null when there was none). */
PVOID sysInstallISR(INT32 nIntTypeLevel, INT_SOURCE_E eIntNo, PVOID pvNewISR);
INT32 sysSetInterruptType(INT_SOURCE_E eIntNo, UINT32 uIntSourceType);
INT32 sysEnableInterrupt(INT_SOURCE_E eIntNo);
INT32 sysDisableInterrupt(INT_SOURCE_E eIntNo);
INT32 sysSetLocalInterrupt(INT32 nIntState);

/* ---- Console UART ------------------------------------------------------- */

#define QZ_DATA_BITS_5 0
#define QZ_DATA_BITS_6 1
#define QZ_DATA_BITS_7 2
#define QZ_DATA_BITS_8 3
#define QZ_STOP_BITS_1 0
#define QZ_STOP_BITS_2 4
#define QZ_PARITY_NONE 0
#define QZ_PARITY_ODD 0x08
#define QZ_PARITY_EVEN 0x18
#define LEVEL_1_BYTE 0
#define LEVEL_4_BYTES 1
#define LEVEL_8_BYTES 2
#define LEVEL_14_BYTES 3
#define LEVEL_30_BYTES 4
#define LEVEL_46_BYTES 5
#define LEVEL_62_BYTES 6

typedef struct {
  UINT32 uart_no;
  UINT32 uiFreq; /* UART clock, Hz */
  UINT32 uiBaudrate;
  UINT32 uiDataBits;
  UINT32 uiStopBits;
  UINT32 uiParity;
  UINT32 uiRxTriggerLevel;
} UART_INIT_STRUCT;

INT32 sysInitializeUART(UART_INIT_STRUCT *uart);

K5T40_EXTERN_C_END

#endif /* K5T40_SYSLIB_H */
