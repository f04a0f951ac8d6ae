/*
 * DMA channel manager over the EDMA register driver: hands out channels,
 * sets up single and scatter-gather transfers and starts them.
 *
 * A channel is free, requested (EDMA_Request .. EDMA_Free) or in use
 * (EDMA_Trigger .. EDMA_TriggerDone, which the application calls from its
 * completion callback). Settings are refused while a channel is in use.
 * Every call checks its channel number (0..4).
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_EDMA_H
#define K5T40_EDMA_H

#include "EdmaDrv.h"
#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

#define GDMA_ERR_ID 0xFFFF0400u
#define EDMA_ERR_NODEV (GDMA_ERR_ID | 0x01u) /* no channel: not requested, none free */
#define EDMA_ERR_INVAL (GDMA_ERR_ID | 0x02u) /* bad argument */
#define EDMA_ERR_BUSY (GDMA_ERR_ID | 0x03u)  /* in use or already requested */

#define EDMA_CHANNELS 5

int EDMA_Init(void);
void EDMA_Exit(void);

int EDMA_Request(int channel);
int VDMA_FindandRequest(void);
/* The number of the channel 1..4 it requested, or EDMA_ERR_NODEV. */
int PDMA_FindandRequest(void);
void EDMA_Free(int channel);

int EDMA_SetupSingle(int channel, unsigned int src_addr, unsigned int dest_addr, unsigned int dma_length);
/* Moves dma_length bytes (1 to 0xFFFFF000) in descriptors of 4096 bytes; the
   source must lie on a 4096-byte boundary. */
int EDMA_SetupSG(int channel, unsigned int src_addr, unsigned int dest_addr, unsigned int dma_length);
void EDMA_FreeSG(int channel);

int EDMA_SetupCST(int channel, E_EDMADRV_COLOR_FORMAT eSrcFormat, E_EDMADRV_COLOR_FORMAT eDestFormat);
int EDMA_ClearCST(int channel);

/* The callback of one interrupt source (1, 2, 4 or 8) of a requested channel.
   It is called, after its flag was cleared, with what the register driver
   hands it: for eEDMADRV_WAR the wrap-around flag that was set
   (eEDMADRV_WRA_THREE_FOURTHS_FLAG, _HALF_FLAG, _QUARTER_FLAG or
   _EMPTY_FLAG), for the others 0. 'data' is the caller's and is never
   written. */
int EDMA_SetupHandlers(int channel, int interrupt, PFN_EDMADRV_CALLBACK irq_handler, void *data);

void EDMA_Enable(int channel);
void EDMA_Disable(int channel);
void EDMA_Trigger(int channel);
void EDMA_TriggerDone(int channel);
int EDMA_IsBusy(int channel);

int EDMA_SetAPB(int channel, E_EDMADRV_APB_DEVICE eDevice, E_EDMADRV_APB_RW eRWAPB,
                E_EDMADRV_TRANSFER_WIDTH eTransferWidth);
int EDMA_SetWrapINTType(int channel, int type);
/* Directions (E_EDMADRV_DIRECTION_SELECT, -1 = incremented) of later single
   transfers on channels 1..4; ignored for channel 0. */
int EDMA_SetDirection(int channel, int src_dir, int dest_dir);

K5T40_EXTERN_C_END

#endif /* K5T40_EDMA_H */
