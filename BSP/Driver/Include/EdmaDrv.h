/*
 * Register driver of the enhanced DMA controller: channel 0 (VDMA) copies
 * memory to memory with optional stride and colour-space transform, channels
 * 1-4 (PDMA) move data between memory and an APB device with wrap-around
 * buffers. One callback per channel and interrupt source, called from the
 * interrupt handler.
 *
 * Calls taking a channel refuse one above 4 (or outside 1..4 for the
 * PDMA-only calls, anything but 0 for the channel-0 calls) with
 * EDMADRV_ERR_ARGUMENT; getters that return a value give EDMADRV_BAD_VALUE.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_EDMADRV_H
#define K5T40_EDMADRV_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

#define EDMADRV_ERR_ARGUMENT 0xFFFFB080u
#define EDMADRV_BAD_VALUE 128u

/* Scatter-gather descriptor size and the most bytes one descriptor moves. */
#define EDMADRV_SG_DESCRIPTOR_SIZE 20u
#define EDMADRV_SG_MAX_PIECE 0x8000u

typedef enum {
  eEDMADRV_CHANNEL_0 = 0,
  eEDMADRV_CHANNEL_1 = 1,
  eEDMADRV_CHANNEL_2 = 2,
  eEDMADRV_CHANNEL_3 = 3,
  eEDMADRV_CHANNEL_4 = 4
} E_EDMADRV_CHANNEL_INDEX;

typedef enum { eEDMADRV_DISABLE = 0, eEDMADRV_ENABLE = 1 } E_EDMADRV_OPERATION;

typedef enum { eEDMADRV_TARGET_SOURCE = 0, eEDMADRV_TARGET_DESTINATION = 1 } E_EDMADRV_TARGET;

typedef enum {
  eEDMADRV_DIRECTION_INCREMENTED = 0,
  eEDMADRV_DIRECTION_DECREMENTED = 1,
  eEDMADRV_DIRECTION_FIXED = 2,
  eEDMADRV_DIRECTION_WRAPAROUND = 3
} E_EDMADRV_DIRECTION_SELECT;

typedef enum {
  eEDMADRV_WIDTH_32BITS = 0,
  eEDMADRV_WIDTH_8BITS = 1,
  eEDMADRV_WIDTH_16BITS = 2
} E_EDMADRV_TRANSFER_WIDTH;

/* Combinable. */
typedef enum {
  eEDMADRV_WRAPAROUND_NO_INT = 0,
  eEDMADRV_WRAPAROUND_EMPTY = 1,
  eEDMADRV_WRAPAROUND_THREE_FOURTHS = 2,
  eEDMADRV_WRAPAROUND_HALF = 4,
  eEDMADRV_WRAPAROUND_QUARTER = 8
} E_EDMADRV_WRAPAROUND_SELECT;

/* Interrupt sources (IER bits); one callback each. */
typedef enum { eEDMADRV_TABORT = 1, eEDMADRV_BLKD = 2, eEDMADRV_WAR = 4, eEDMADRV_SG = 8 } E_EDMADRV_INT_ENABLE;

/* Interrupt flags (ISR bits, write one to clear). */
typedef enum {
  eEDMADRV_TABORT_FLAG = 0x1,
  eEDMADRV_BLKD_FLAG = 0x2,
  eEDMADRV_SG_FLAG = 0x8,
  eEDMADRV_WRA_EMPTY_FLAG = 0x100,
  eEDMADRV_WRA_THREE_FOURTHS_FLAG = 0x200,
  eEDMADRV_WRA_HALF_FLAG = 0x400,
  eEDMADRV_WRA_QUARTER_FLAG = 0x800
} E_EDMADRV_INT_FLAG;

typedef enum {
  eEDMADRV_RGB888 = 1,
  eEDMADRV_RGB555 = 2,
  eEDMADRV_RGB565 = 4,
  eEDMADRV_YCbCr422 = 8
} E_EDMADRV_COLOR_FORMAT;

typedef enum {
  eEDMADRV_SPIMS0 = 0,
  eEDMADRV_SPIMS1 = 1,
  eEDMADRV_UART0 = 2,
  eEDMADRV_UART1 = 3,
  eEDMADRV_ADC = 4
} E_EDMADRV_APB_DEVICE;

typedef enum { eEDMADRV_READ_APB = 0, eEDMADRV_WRITE_APB = 1 } E_EDMADRV_APB_RW;

typedef struct {
  UINT32 u32Addr;
  E_EDMADRV_DIRECTION_SELECT eAddrDirection;
} S_EDMADRV_CH_ADDR_SETTING;

typedef struct {
  UINT32 u32SourceAddr;
  E_EDMADRV_DIRECTION_SELECT eSrcDirection;
  UINT32 u32DestAddr;
  E_EDMADRV_DIRECTION_SELECT eDestDirection;
  UINT32 u32TransferByteCount;
  UINT32 u32Stride;
  UINT32 u32SrcOffset;
  UINT32 u32DestOffset;
} S_EDMADRV_DESCRIPT_SETTING;

/* The scatter-gather descriptor as the controller reads it (20 bytes). */
typedef struct {
  UINT32 u32SourceAddr;
  UINT32 u32DestAddr;
  UINT32 u32StrideAndByteCount; /* byte count in bits 0-16, stride << 17 */
  UINT32 u32Offset;             /* source offset bits 0-14, destination offset bits 16-30, bit 31 last */
  UINT32 u32NextSGTblAddr;
} S_EDMADRV_DESCRIPT_FORMAT;

typedef void (*PFN_EDMADRV_CALLBACK)(UINT32 u32Arg);

UINT32 EdmaDrv_Open(void);
void EdmaDrv_Close(void);

INT32 EdmaDrv_EnableCH(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_OPERATION eOP);
INT32 EdmaDrv_IsEnabledCH(E_EDMADRV_CHANNEL_INDEX eChannel);
INT32 EdmaDrv_IsCHBusy(E_EDMADRV_CHANNEL_INDEX eChannel);
INT32 EdmaDrv_CHSoftwareReset(E_EDMADRV_CHANNEL_INDEX eChannel);
INT32 EdmaDrv_CHEnablelTransfer(E_EDMADRV_CHANNEL_INDEX eChannel);

INT32 EdmaDrv_SetTransferSetting(E_EDMADRV_CHANNEL_INDEX eChannel, S_EDMADRV_CH_ADDR_SETTING *psSrcAddr,
                                 S_EDMADRV_CH_ADDR_SETTING *psDestAddr, UINT32 u32TransferLength);
INT32 EdmaDrv_GetTransferSetting(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_TARGET eTarget, UINT32 *pu32Addr,
                                 E_EDMADRV_DIRECTION_SELECT *peDirection);
INT32 EdmaDrv_GetTransferLength(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 *pu32TransferLength);

/* PDMA channels 1..4. */
INT32 EdmaDrv_SetAPBTransferWidth(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_TRANSFER_WIDTH eTransferWidth);
UINT32 EdmaDrv_GetAPBTransferWidth(E_EDMADRV_CHANNEL_INDEX eChannel);
INT32 EdmaDrv_SetCHForAPBDevice(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_APB_DEVICE eDevice,
                                E_EDMADRV_APB_RW eRWAPB);
/* The channel 1..4 bound to the device in that direction, 0 when none. */
UINT32 EdmaDrv_GetCHForAPBDevice(E_EDMADRV_APB_DEVICE eDevice, E_EDMADRV_APB_RW eRWAPB);
INT32 EdmaDrv_SetWrapIntType(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Type);
UINT32 EdmaDrv_GetWrapIntType(E_EDMADRV_CHANNEL_INDEX eChannel);
UINT32 EdmaDrv_GetInternalBufPointer(E_EDMADRV_CHANNEL_INDEX eChannel);

UINT32 EdmaDrv_GetCurrentSourceAddr(E_EDMADRV_CHANNEL_INDEX eChannel);
UINT32 EdmaDrv_GetCurrentDestAddr(E_EDMADRV_CHANNEL_INDEX eChannel);
UINT32 EdmaDrv_GetCurrentTransferCount(E_EDMADRV_CHANNEL_INDEX eChannel);
/* Shared buffer word 0..3. */
UINT32 EdmaDrv_GetSharedBufData(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Index);

/* Interrupt sources: any combination of E_EDMADRV_INT_ENABLE (1..15). */
INT32 EdmaDrv_EnableInt(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Sources);
INT32 EdmaDrv_DisableInt(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Sources);
/* The enable bit of one source (1, 2, 4 or 8). */
UINT32 EdmaDrv_IsIntEnabled(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Source);
void EdmaDrv_ClearInt(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Flags);
/* TRUE when any of the given flags is set. */
BOOL EdmaDrv_PollInt(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Flags);

/* Channel 0 only. */
INT32 EdmaDrv_SetColorTransformFormat(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_COLOR_FORMAT eSourceFormat,
                                      E_EDMADRV_COLOR_FORMAT eDestFormat);
INT32 EdmaDrv_GetColorTransformFormat(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_COLOR_FORMAT *peSourceFormat,
                                      E_EDMADRV_COLOR_FORMAT *peDestFormat);
INT32 EdmaDrv_SetColorTransformOperation(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_OPERATION eColorSpaceTran,
                                         E_EDMADRV_OPERATION eStrideMode);
INT32 EdmaDrv_GetColorTransformOperation(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_OPERATION *peColorSpaceTran,
                                         E_EDMADRV_OPERATION *peStrideMode);
INT32 EdmaDrv_SetSourceStride(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32StrideByteCount, UINT32 u32Offset);
INT32 EdmaDrv_GetSourceStride(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 *pu32StrideByteCount, UINT32 *pu32Offset);
INT32 EdmaDrv_SetDestinationStrideOffset(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Offset);
UINT32 EdmaDrv_GetDestinationStrideOffset(E_EDMADRV_CHANNEL_INDEX eChannel);
INT32 EdmaDrv_SetClamping(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_OPERATION eOP);
UINT32 EdmaDrv_GetClamping(E_EDMADRV_CHANNEL_INDEX eChannel);

/* Stores the callback of one source (1, 2, 4 or 8), the previous one into
 *pfnOldCallback when that is not null, and installs the interrupt handler. */
INT32 EdmaDrv_InstallCallBack(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Source, PFN_EDMADRV_CALLBACK pfnCallback,
                              PFN_EDMADRV_CALLBACK *pfnOldCallback);
void EdmaDrv_ISR(void);

void EdmaDrv_GetScatterGatherInfo(UINT32 *pu32TblSize, UINT32 *pu32MaxTransferBytePerTbl);
INT32 EdmaDrv_SetScatterGatherTblStartAddr(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32TblStartAddr);
INT32 EdmaDrv_EnableScatterGather(E_EDMADRV_CHANNEL_INDEX eChannel);
INT32 EdmaDrv_DisableScatterGather(E_EDMADRV_CHANNEL_INDEX eChannel);
/* Fills a descriptor table at u32SGTblStartAddr (room for the whole transfer
   in pieces of at most EDMADRV_SG_MAX_PIECE bytes) and points the channel at
   it. A stride above 0x7FFF does not fit a descriptor and is refused. */
INT32 EdmaDrv_SetScatterGatherSetting(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32SGTblStartAddr,
                                      S_EDMADRV_DESCRIPT_SETTING *psDescript);

K5T40_EXTERN_C_END

#endif /* K5T40_EDMADRV_H */
