/*
 * UART 0 driver and the board console on it.
 *
 * The driver runs the high-speed UART on port 0 or port 1 (the same
 * registers 0x100 higher): select the port, set it up, then send polled or
 * through a 256-byte transmit ring emptied by the interrupt, and receive
 * polled or through callbacks called from the interrupt. zeb_uart0 holds the
 * driver's functions as a UART operation table.
 *
 * The console prints formatted text: sysPrintf0 and sysPutString0 through
 * the transmit ring, sysprintf0 polled. Each sets the UART up on port 0 at
 * 115200 8N1 on first use. Its formatting differs from the C library's:
 * decimal numbers group their digits by three with ",", %x prints upper-case
 * digits, zero padding goes before the sign, a width above 80 is ignored for
 * numbers, and %c prints the argument's low seven bits.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_QZ_UART0_H
#define K5T40_QZ_UART0_H

#include "k5t40_base.h"
#include "uart_table.h"

K5T40_EXTERN_C_BEGIN

/* Set-up results besides 0. */
#define QZ_UART_ERR_PARITY (-1)
#define QZ_UART_ERR_DATA_BITS (-2)
#define QZ_UART_ERR_STOP_BITS (-3)
#define QZ_UART_ERR_BAUD_RATE (-4) /* below 1200, or above half the UART clock */
#define QZ_UART_ERR_RX_TRIGGER (-5) /* receive trigger level above LEVEL_62_BYTES */

/* sysUartEnableInt0 kinds. */
#define UART_INT_RX_DATA 0
#define UART_INT_RX_TIMEOUT 1
#define UART_INT_NONE 255

extern UARTDEV_T zeb_uart0;

/* Port 0 or 1: register block, clock divider, pins and clock enable. */
void sysUartPort0(UINT32 u32Port);
/* UART_CALLBACK_RX_DATA, _RX_TIMEOUT or _TX_DONE for the port in use. */
void sysUartInstallcallback0(UINT32 u32IntType, PFN_SYS_UART_CALLBACK pfnCallback);
/* 0, or QZ_UART_ERR_* with nothing changed. */
INT32 sysInitializeUART0(QZ_UART_T *uart);
void sysUartEnableInt0(INT32 eIntType);
void sysUartTransfer0(CHAR *pu8buf, UINT32 u32Len);
void sysUartPutChar0(UINT8 ucCh);
INT8 sysUartGetChar0(void);
/* Queues the bytes for the interrupt to send; returns u32Len. */
INT32 sysUartTransferInt0(CHAR *pu8buf, UINT32 u32Len);
/* The next received byte, or -1 when none is waiting. */
INT8 sysUartGetChar0_NoBlocking(void);

void sysPutString0(const CHAR *string);
void sysPrintf0(const CHAR *pcStr, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void sysprintf0(const CHAR *pcStr, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

K5T40_EXTERN_C_END

#endif /* K5T40_QZ_UART0_H */
