/*
 * The UART operation table that each UART driver fills with its functions,
 * and the set-up record they take.
 *
 * UART 0's table is zeb_uart0 (this package); UART 1's driver lies outside
 * the package and provides zeb_uart1 with the same layout. On the host a
 * stand-in provides it.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_UART_TABLE_H
#define K5T40_UART_TABLE_H

#include "k5t40_base.h"
#include "syslib.h"

K5T40_EXTERN_C_BEGIN

/* UART set-up record: the board library's record and its QZ_* values. */
typedef UART_INIT_STRUCT QZ_UART_T;

/* Callback kinds of UartInstallcallback. */
#define UART_CALLBACK_RX_DATA 0
#define UART_CALLBACK_RX_TIMEOUT 1
#define UART_CALLBACK_TX_DONE 2

/* Called from the interrupt with the bytes received (or 0 bytes when the
   transmission is done). */
typedef void (*PFN_SYS_UART_CALLBACK)(UINT8 *pu8Buf, UINT32 u32Len);

typedef struct {
  void (*UartPort)(UINT32 u32Port);
  void (*UartInstallcallback)(UINT32 u32IntType, PFN_SYS_UART_CALLBACK pfnCallback);
  INT32 (*UartInitialize)(QZ_UART_T *uart);
  void (*UartEnableInt)(INT32 eIntType);
  void (*UartTransfer)(CHAR *pu8buf, UINT32 u32Len);
  void (*UartPutChar)(UINT8 ucCh);
  INT8 (*UartGetChar)(void);
  INT32 (*UartTransferInt)(CHAR *pu8buf, UINT32 u32Len);
  INT8 (*UartGetChar_NoBlocking)(void);
} UARTDEV_T;

/* The UART 1 driver's table. */
extern UARTDEV_T zeb_uart1;

K5T40_EXTERN_C_END

#endif /* K5T40_UART_TABLE_H */
