/*
 * UART device table: one UART operation table for port 0 or 1.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_QZ_UARTDEV_H
#define K5T40_QZ_UARTDEV_H

#include "k5t40_base.h"
#include "uart_table.h"

K5T40_EXTERN_C_BEGIN

/* Fills *pUartDev with UART 0's (u32port 0) or UART 1's (1) functions;
   0, or -1 for another port or no table. */
INT32 register_uart_device(UINT32 u32port, UARTDEV_T *pUartDev);

K5T40_EXTERN_C_END

#endif /* K5T40_QZ_UARTDEV_H */
