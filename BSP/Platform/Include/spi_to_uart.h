/*
 * SPI-to-UART bridge library: drives UART ports that sit behind a bridge
 * chip on SPI port 0.
 *
 * Every command runs in the background: the library marks its entry of the
 * caller's command table pending (VU_PENDING) at once and, from its
 * interrupt, writes the result there when the bridge answers: VU_DONE (or
 * VU_IDLE for the data commands, VU_QUERY_TX to VU_RECEIVE) or VU_FAILED.
 * Data passes through the library's per-port queues: the caller adds bytes
 * to the write queue (room for VU_WRITE_QUEUE_SIZE) and has them sent to the
 * bridge's transmit buffer; received bytes come into the read queue by
 * themselves, under VU_RECEIVE.
 *
 * The library lies outside this package; on the host a stand-in models the
 * bridge chip and its wires.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_SPI_TO_UART_H
#define K5T40_SPI_TO_UART_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

/* Entries of the command table, one per command. */
#define VU_RESET 0
#define VU_CONFIGURE 1
#define VU_FLOW_CONTROL 2
#define VU_NOTIFICATION 3
#define VU_QUERY_TX 4 /* value: free bytes in the bridge's transmit buffer */
#define VU_SEND 5     /* value: bytes still in the write queue */
#define VU_QUERY_RX 6
#define VU_RECEIVE 7
#define VU_GET_NOTIFICATION 8
#define VU_CLOSE 9
#define VU_OPEN 10
#define VU_CLEAR 11
#define VU_ENTRIES 12

/* Entry status. */
#define VU_IDLE 0
#define VU_FAILED 1
#define VU_DONE 2
#define VU_PENDING 255

#define VU_WRITE_QUEUE_SIZE 10

typedef struct {
  INT value;
  INT status;
} VIRTUAL_UART_STRUCT;

/* Commands; 'vu' is the caller's table of VU_ENTRIES entries, which the
   library keeps for the commands that do not pass it and for reception. */
void UARTNotification(INT enable, VIRTUAL_UART_STRUCT *vu);
void OpenUARTPort(UINT32 port, VIRTUAL_UART_STRUCT *vu);
void ResetUARTPort(UINT32 port, VIRTUAL_UART_STRUCT *vu);
void ConfigureUARTPort(UINT32 port, UINT32 baudrate, UINT32 u32DataBits, UINT32 u32Parity, UINT32 u32StopBits,
                       VIRTUAL_UART_STRUCT *vu);
void CloseUARTPort(UINT32 port);
void ClearBuf(UINT32 port);
void QueryUARTTXBuffer(UINT32 port, VIRTUAL_UART_STRUCT *vu);
/* Moves 'len' bytes of the write queue to the bridge's transmit buffer. */
void SendDatatoUARTTXBuffer(UINT32 port, UINT32 len, UINT32 flag, VIRTUAL_UART_STRUCT *vu);

/* Notification bits latched since the last call: bit n, port n received. */
CHAR GetNotification(void);
INT ByteOfDataRxbuf(UINT32 port);    /* bytes in the read queue */
INT AvailableByteTxbuf(UINT32 port); /* free bytes in the bridge's transmit buffer, as last seen */

/* The per-port queues. */
void clr_ReadBuffer(UINT32 port);
void clr_WriteBuffer(UINT32 port);
INT addq_WriteBuffer(UINT32 port, UINT8 data); /* 0, or -1 when full */
INT deleteq_ReadBuffer(UINT32 port);           /* the next byte, or -1 when empty */

/* The caller is (1) or is no longer (0) using the SPI link; the library
   holds reception back meanwhile. */
void _mainbsy(INT busy);

K5T40_EXTERN_C_END

#endif /* K5T40_SPI_TO_UART_H */
