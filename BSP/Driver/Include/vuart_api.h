/*
 * Virtual UART: UART ports 0 and 1 behind the SPI-to-UART bridge chip on
 * SPI port 0, driven through the bridge library.
 *
 * vu_OpenUART comes first; vu_CloseUART(VU_PORT_SPI) closes the SPI link
 * too, so that the next open opens it again. Port VU_PORT_BOTH stands for
 * both ports where a call allows it. Each call waits for the bridge to
 * answer its command.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_VUART_API_H
#define K5T40_VUART_API_H

#include "k5t40_base.h"
#include "spi_to_uart.h"

K5T40_EXTERN_C_BEGIN

#define VU_PORT_BOTH 255
#define VU_PORT_SPI 254

/* How long vu_UARTWrite waits for room in a full bridge: 1 s. */
#define VU_TX_STALL_TICKS 100

/* The command table the bridge library reports into (see spi_to_uart.h). */
extern VIRTUAL_UART_STRUCT vu[VU_ENTRIES];

void vu_OpenUART(UINT32 UART_port);
void vu_ResetUART(UINT32 UART_port);
void vu_SetBaudRate(UINT32 UART_port, UINT32 baudrate);
/* Takes up to Max received bytes into pDst; returns how many it took. */
INT vu_UARTRead(UINT32 UART_port, INT Max, UINT8 *pDst);
/* Sends len bytes, never more at a time than the bridge has room for.
   0 once all are handed to the bridge; -1 when the bridge failed a command
   or had no room for VU_TX_STALL_TICKS (the bytes not yet handed over are
   dropped), or for a port other than 0 and 1. */
INT vu_UARTWrite(UINT32 UART_port, const UINT8 *pSrc, INT len);
void vu_ClearBuf(UINT32 UART_port);
void vu_CloseUART(UINT32 UART_port);
/* Non-zero while a send or a reception is under way. */
INT vu_GetStatus(void);
CHAR vu_GetNotification(void);
INT vu_GetRXAvailLen(UINT32 UART_port);
INT vu_GetTXFreeLen(UINT32 UART_port);
/* Reports the first of entries 0-8 that is not idle on the console: 1 when
   it failed, else 0 (a done one becomes idle). */
INT VU_FLAG(VIRTUAL_UART_STRUCT *entries);

K5T40_EXTERN_C_END

#endif /* K5T40_VUART_API_H */
