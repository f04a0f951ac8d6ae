/*
 * Register driver of the sound processing unit (SPU): up to 32 channels, each
 * fetching samples by DMA from a ring between a base and an end address,
 * mixed to a two-sided output with volume and equaliser, and six events per
 * channel with one callback each.
 *
 * A channel's registers are reached through one window: every per-channel
 * call loads the channel into it, changes a window register and stores the
 * part it changed. Calls taking a channel above 31 return -1 (setters) or 0
 * (getters) and touch nothing. Setters keep the other bits of a register and
 * mask values to their field.
 *
 * The enumerations are one byte wide: each type is a UINT8 with constant
 * values.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_SPUDRV_H
#define K5T40_SPUDRV_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

typedef UINT8 E_SPUDRV_CHANNEL;
enum {
  eSPUDRV_CHANNEL_0 = 0,
  eSPUDRV_CHANNEL_1,
  eSPUDRV_CHANNEL_2,
  eSPUDRV_CHANNEL_3,
  eSPUDRV_CHANNEL_4,
  eSPUDRV_CHANNEL_5,
  eSPUDRV_CHANNEL_6,
  eSPUDRV_CHANNEL_7,
  eSPUDRV_CHANNEL_8,
  eSPUDRV_CHANNEL_9,
  eSPUDRV_CHANNEL_10,
  eSPUDRV_CHANNEL_11,
  eSPUDRV_CHANNEL_12,
  eSPUDRV_CHANNEL_13,
  eSPUDRV_CHANNEL_14,
  eSPUDRV_CHANNEL_15,
  eSPUDRV_CHANNEL_16,
  eSPUDRV_CHANNEL_17,
  eSPUDRV_CHANNEL_18,
  eSPUDRV_CHANNEL_19,
  eSPUDRV_CHANNEL_20,
  eSPUDRV_CHANNEL_21,
  eSPUDRV_CHANNEL_22,
  eSPUDRV_CHANNEL_23,
  eSPUDRV_CHANNEL_24,
  eSPUDRV_CHANNEL_25,
  eSPUDRV_CHANNEL_26,
  eSPUDRV_CHANNEL_27,
  eSPUDRV_CHANNEL_28,
  eSPUDRV_CHANNEL_29,
  eSPUDRV_CHANNEL_30,
  eSPUDRV_CHANNEL_31
};

typedef UINT8 E_SPUDRV_EQ_BAND;
enum {
  eSPUDRV_EQBAND_DC = 0,
  eSPUDRV_EQBAND_1,
  eSPUDRV_EQBAND_2,
  eSPUDRV_EQBAND_3,
  eSPUDRV_EQBAND_4,
  eSPUDRV_EQBAND_5,
  eSPUDRV_EQBAND_6,
  eSPUDRV_EQBAND_7,
  eSPUDRV_EQBAND_8,
  eSPUDRV_EQBAND_9,
  eSPUDRV_EQBAND_10
};

/* Gains in 1 dB steps. */
typedef UINT8 E_SPUDRV_EQ_GAIN;
enum {
  eSPUDRV_EQGAIN_M7DB = 0,
  eSPUDRV_EQGAIN_M6DB,
  eSPUDRV_EQGAIN_M5DB,
  eSPUDRV_EQGAIN_M4DB,
  eSPUDRV_EQGAIN_M3DB,
  eSPUDRV_EQGAIN_M2DB,
  eSPUDRV_EQGAIN_M1DB,
  eSPUDRV_EQGAIN_M0DB,
  eSPUDRV_EQGAIN_P1DB,
  eSPUDRV_EQGAIN_P2DB,
  eSPUDRV_EQGAIN_P3DB,
  eSPUDRV_EQGAIN_P4DB,
  eSPUDRV_EQGAIN_P5DB,
  eSPUDRV_EQGAIN_P6DB,
  eSPUDRV_EQGAIN_P7DB,
  eSPUDRV_EQGAIN_P8DB
};

/* Channel events: the flag values the interrupt calls take (each is the
   event's status bit in the event register; its enable bit is 8 lower). */
#define SPUDRV_THRESHOLD_EVENT 0x100u
#define SPUDRV_END_ADDRESS_EVENT 0x200u
#define SPUDRV_END_EVENT 0x400u
#define SPUDRV_LOOP_START_EVENT 0x800u
#define SPUDRV_SILENT_EVENT 0x1000u
#define SPUDRV_USER_EVENT 0x2000u

/* An event callback; the threshold callback gets the ring's first half, the
   end-address callback its second half (the half just played). */
typedef INT(PFN_SPUDRV_CB_FUNC)(UINT8 *pucBuff);

typedef struct {
  UINT32 u32ChannelIndex;
  UINT8 u8ChannelVolume;
  UINT16 u16PAN;
  UINT8 u8DataFormat; /* source type */
  UINT16 u16DFA;
  UINT32 u32SrcBaseAddr;
  UINT32 u32SrcThresholdAddr;
  UINT32 u32SrcEndAddr;
  UINT16 u16SrcSampleRate;
  UINT16 u16OutputSampleRate;
} S_CHANNEL_CTRL;

/* The unit: clocks, reset, every channel disabled with its events cleared. */
INT32 SpuDrv_Open(VOID);
VOID SpuDrv_Close(VOID);

INT32 SpuDrv_ChannelOpen(E_SPUDRV_CHANNEL ch);
INT32 SpuDrv_ChannelClose(E_SPUDRV_CHANNEL ch);
BOOL SpuDrv_IsChannelEnabled(E_SPUDRV_CHANNEL ch);
INT32 SpuDrv_ChannelPause(E_SPUDRV_CHANNEL ch);
INT32 SpuDrv_ChannelResume(E_SPUDRV_CHANNEL ch);
VOID SpuDrv_StartPlay(VOID);
VOID SpuDrv_StopPlay(VOID);

INT32 SpuDrv_SetBaseAddress(E_SPUDRV_CHANNEL ch, UINT32 u32Address);
INT32 SpuDrv_SetThresholdAddress(E_SPUDRV_CHANNEL ch, UINT32 u32Address);
INT32 SpuDrv_SetEndAddress(E_SPUDRV_CHANNEL ch, UINT32 u32Address);
UINT32 SpuDrv_GetBaseAddress(E_SPUDRV_CHANNEL ch);
UINT32 SpuDrv_GetThresholdAddress(E_SPUDRV_CHANNEL ch);
UINT32 SpuDrv_GetEndAddress(E_SPUDRV_CHANNEL ch);
INT32 SpuDrv_SetToneAmp(E_SPUDRV_CHANNEL ch, UINT32 u32Amp);
INT32 SpuDrv_SetTonePulse(E_SPUDRV_CHANNEL ch, UINT32 u32Pulse);
UINT32 SpuDrv_GetCurrentAddress(E_SPUDRV_CHANNEL ch);
UINT32 SpuDrv_GetLoopStartAddress(E_SPUDRV_CHANNEL ch);
INT32 SpuDrv_SetPauseAddress_PCM16(E_SPUDRV_CHANNEL ch, UINT32 u32Address);
/* The pause-address register reads back the loop-start address. */
UINT32 SpuDrv_GetPauseAddress_PCM16(E_SPUDRV_CHANNEL ch);
INT32 SpuDrv_SetDFA(E_SPUDRV_CHANNEL ch, UINT16 u16DFA);
UINT16 SpuDrv_GetDFA(E_SPUDRV_CHANNEL ch);
/* u16PAN: right in bits 0-4, left in bits 8-12. */
INT32 SpuDrv_SetPAN(E_SPUDRV_CHANNEL ch, UINT16 u16PAN);
UINT16 SpuDrv_GetPAN(E_SPUDRV_CHANNEL ch);
INT32 SpuDrv_SetSrcType(E_SPUDRV_CHANNEL ch, UINT8 u8SrcType);
UINT16 SpuDrv_GetSrcType(E_SPUDRV_CHANNEL ch);
INT32 SpuDrv_SetChannelVolume(E_SPUDRV_CHANNEL ch, UINT8 u8Volume);
UINT8 SpuDrv_GetChannelVolume(E_SPUDRV_CHANNEL ch);

VOID SpuDrv_EqOpen(E_SPUDRV_EQ_BAND eBand, E_SPUDRV_EQ_GAIN eGain);
VOID SpuDrv_EqClose(VOID);
/* The two output volumes: right in bits 0-5, left in bits 8-13. */
VOID SpuDrv_SetVolume(UINT16 u16Volume);
UINT16 SpuDrv_GetVolume(VOID);
/* Sets the output rate nearest SampleRate from the system clock (Hz) and
   returns the rate obtained (0 for a rate of 0, which changes nothing). */
UINT32 SpuDrv_SetSampleRate(UINT32 u32SystemClock, UINT32 SampleRate);

INT32 SpuDrv_UploadChannelContents(E_SPUDRV_CHANNEL ch);
INT32 SpuDrv_ChannelCtrl(S_CHANNEL_CTRL *psChannelCtrl);

/* Enables one event (the first of user, silent, loop start, end, end address,
   threshold in flags) with its callback. */
INT32 SpuDrv_EnableInt(E_SPUDRV_CHANNEL ch, UINT32 u32Flags, PFN_SPUDRV_CB_FUNC *pfnCallBack);
INT32 SpuDrv_DisableInt(E_SPUDRV_CHANNEL ch, UINT32 u32Flags);
INT32 SpuDrv_ClearInt(E_SPUDRV_CHANNEL ch, UINT32 u32Flags);
/* The status of one event (0 or 1); -2 for a value that is not one event. */
INT32 SpuDrv_PollInt(E_SPUDRV_CHANNEL ch, UINT32 u32Flag);
BOOL SpuDrv_IsIntEnabled(E_SPUDRV_CHANNEL ch, UINT32 u32Flag);
/* The handler of IRQ_SPU; the application installs it (the media audio
   output does so at its start). */
VOID SpuDrv_IntHandler(VOID);

K5T40_EXTERN_C_END

#endif /* K5T40_SPUDRV_H */
