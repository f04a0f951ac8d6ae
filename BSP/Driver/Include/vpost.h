/*
 * Display controller (VPOST) of the K5T40: the register driver
 * (K5T40_VPOST_Driver) and the top level of a one-panel build (K5T40_VPOST).
 *
 * The controller scans a frame buffer in SDRAM out to an LCD module. Every
 * setter is a read-modify-write of one field and keeps the register's other
 * bits; values wider than their field are masked to it. The only asynchronous
 * code is the display interrupt handler, which runs the installed callbacks.
 *
 * The enumerations are one byte wide: each type is a UINT8 and its values
 * are constants, so records keep the layout the LCD descriptions rely on.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_VPOST_H
#define K5T40_VPOST_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

/* ---- Error codes of the display modules --------------------------------- */

#define LCM_ERR_ID 0xFFF06000
#define ERR_NULL_BUF (LCM_ERR_ID | 0x04)      /* frame-buffer allocation failed */
#define ERR_NO_DEVICE (LCM_ERR_ID | 0x05)     /* reserved */
#define ERR_BAD_PARAMETER (LCM_ERR_ID | 0x06) /* reserved */
#define ERR_POWER_STATE (LCM_ERR_ID | 0x07)   /* reserved */

/* ---- LCD module model --------------------------------------------------- */

typedef UINT8 E_DRVVPOST_LCM_TYPE;
enum { eDRVVPOST_HIGH_RESOLUTINO_SYNC = 0, eDRVVPOST_SYNC = 1, eDRVVPOST_MPU = 3 };

typedef UINT8 E_DRVVPOST_TIMING_TYPE;
enum { eDRVVPOST_SYNC_TV = 0, eDRVVPOST_ASYNC_TV = 1 };

typedef UINT8 E_DRVVPOST_IMAGE_SOURCE;
enum { eDRVVPOST_RESERVED = 0, eDRVVPOST_FRAME_BUFFER = 1, eDRVVPOST_REGISTER_SETTING = 2, eDRVVPOST_COLOR_BAR = 3 };

typedef UINT8 E_DRVVPOST_8BIT_SYNCLCM_INTERFACE;
enum {
  eDRVVPOST_SRGB_YUV422 = 0,
  eDRVVPOST_SRGB_RGBDUMMY = 1,
  eDRVVPOST_SRGB_CCIR656 = 2,
  eDRVVPOST_SRGB_RGBTHROUGH = 3
};

typedef UINT8 E_DRVVPOST_SERAIL_SYNCLCM_COLOR_ORDER;
enum { eDRVVPOST_SRGB_RGB = 0, eDRVVPOST_SRGB_BGR = 1, eDRVVPOST_SRGB_GBR = 2, eDRVVPOST_SRGB_RBG = 3 };

typedef UINT8 E_DRVVPOST_CCIR656_MODE;
enum { eDRVVPOST_CCIR656_360 = 0, eDRVVPOST_CCIR656_320 = 1 };

typedef UINT8 E_DRVVPOST_PARALLEL_SYNCLCM_INTERFACE;
enum { eDRVVPOST_PRGB_16BITS = 0, eDRVVPOST_PRGB_18BITS = 1, eDRVVPOST_PRGB_24BITS = 2 };

typedef UINT8 E_DRVVPOST_FRAME_DATA_TYPE;
enum {
  eDRVVPOST_FRAME_RGB555 = 0,
  eDRVVPOST_FRAME_RGB565 = 1,
  eDRVVPOST_FRAME_RGBx888 = 2,
  eDRVVPOST_FRAME_RGB888x = 3,
  eDRVVPOST_FRAME_CBYCRY = 4,
  eDRVVPOST_FRAME_YCBYCR = 5,
  eDRVVPOST_FRAME_CRYCBY = 6,
  eDRVVPOST_FRAME_YCRYCB = 7
};

typedef UINT8 E_DRVVPOST_ENDIAN;
enum { eDRVVPOST_YUV_BIG_ENDIAN = 0, eDRVVPOST_YUV_LITTLE_ENDIAN = 1 };

typedef UINT8 E_DRVVPOST_DATABUS;
enum {
  eDRVVPOST_DATA_8BITS = 0,
  eDRVVPOST_DATA_9BITS = 1,
  eDRVVPOST_DATA_16BITS = 2,
  eDRVVPOST_DATA_18BITS = 3,
  eDRVVPOST_DATA_24BITS = 4
};

typedef UINT8 E_DRVVPOST_SYNCLCM_DATABUS;
enum {
  eDRVVPOST_SYNC_8BITS = 0,
  eDRVVPOST_SYNC_9BITS = 1,
  eDRVVPOST_SYNC_16BITS = 2,
  eDRVVPOST_SYNC_18BITS = 3,
  eDRVVPOST_SYNC_24BITS = 4
};

typedef UINT8 E_DRVVPOST_MPU_TYPE;
enum { eDRVVPOST_I80 = 0, eDRVVPOST_M68 = 1 };

typedef UINT8 E_DRVVPOST_MPULCM_DATABUS;
enum {
  eDRVVPOST_MPU_8_8 = 0,
  eDRVVPOST_MPU_2_8_8 = 1,
  eDRVVPOST_MPU_6_6_6 = 2,
  eDRVVPOST_MPU_8_8_8 = 3,
  eDRVVPOST_MPU_9_9 = 4,
  eDRVVPOST_MPU_16 = 5,
  eDRVVPOST_MPU_16_2 = 6,
  eDRVVPOST_MPU_2_16 = 7,
  eDRVVPOST_MPU_16_8 = 8,
  eDRVVPOST_MPU_18 = 9,
  eDRVVPOST_MPU_18_6 = 10,
  eDRVVPOST_MPU_24 = 11
};

typedef UINT8 E_DRVVPOST_INT;
enum { eDRVVPOST_HINT = 1, eDRVVPOST_VINT = 2, eDRVVPOST_TVFIELDINT = 4, eDRVVPOST_MPUCPLINT = 16 };

typedef UINT8 E_DRVVPOST_OSD_DATA_TYPE;
enum {
  eDRVVPOST_OSD_CB0Y0CR0Y1 = 0,
  eDRVVPOST_OSD_Y0CB0Y1CR0 = 1,
  eDRVVPOST_OSD_CR0Y0CB0Y1 = 2,
  eDRVVPOST_OSD_Y0CR0Y1CB0 = 3,
  eDRVVPOST_OSD_Y1CR0Y0CB0 = 4,
  eDRVVPOST_OSD_CR0Y1CB0Y0 = 5,
  eDRVVPOST_OSD_Y1CB0Y0CR0 = 6,
  eDRVVPOST_OSD_CB0Y1CR0Y0 = 7,
  eDRVVPOST_OSD_RGB555 = 8,
  eDRVVPOST_OSD_RGB565 = 9,
  eDRVVPOST_OSD_RGBx888 = 10,
  eDRVVPOST_OSD_RGB888x = 11,
  eDRVVPOST_OSD_ARGB888 = 12
};

typedef UINT8 E_DRVVPOST_OSD_TRANSPARENT_DATA_TYPE;
enum { eDRVVPOST_OSD_TRANSPARENT_RGB565 = 0, eDRVVPOST_OSD_TRANSPARENT_YUV = 1, eDRVVPOST_OSD_TRANSPARENT_RGB888 = 2 };

/* The argument of every panel init. */
typedef struct {
  UINT32 ucVASrcFormat;    /* E_DRVVPOST_FRAME_DATA_TYPE */
  UINT32 nScreenWidth;     /* pixels */
  UINT32 nScreenHeight;    /* lines */
  UINT32 nFrameBufferSize; /* bytes */
  UINT8 ucROT90;           /* 90-degree rotation flag, carried only */
} LCDFORMATEX, *PLCDFORMATEX;

typedef struct {
  UINT8 u8PulseWidth; /* pixel clocks */
  UINT8 u8BackPorch;
  UINT8 u8FrontPorch;
} S_DRVVPOST_SYNCLCM_HTIMING;

typedef struct {
  UINT8 u8PulseWidth; /* lines */
  UINT8 u8BackPorch;
  UINT8 u8FrontPorch;
} S_DRVVPOST_SYNCLCM_VTIMING;

typedef struct {
  UINT16 u16ClockPerLine;
  UINT16 u16LinePerPanel;
  UINT16 u16PixelPerLine;
} S_DRVVPOST_SYNCLCM_WINDOW;

/* One-byte flags. */
typedef struct {
  UINT8 bIsVsyncActiveLow;
  UINT8 bIsHsyncActiveLow;
  UINT8 bIsVDenActiveLow;
  UINT8 bIsDClockRisingEdge;
} S_DRVVPOST_SYNCLCM_POLARITY;

typedef struct {
  UINT16 u16LinePerPanel;
  UINT16 u16PixelPerLine;
} S_DRVVPOST_MPULCM_WINDOW;

/* Bus clocks. */
typedef struct {
  UINT8 u8CSnF2DCt;
  UINT8 u8WRnR2CSnRt;
  UINT8 u8WRnLWt;
  UINT8 u8CSnF2WRnFt;
} S_DRVVPOST_MPULCM_TIMING;

typedef struct {
  UINT16 u16VSize;
  UINT16 u16HSize;
} S_DRVVPOST_OSD_SIZE;

typedef struct {
  UINT16 u16VStart_1st;
  UINT16 u16VEnd_1st;
  UINT16 u16VOffset_2nd;
  UINT16 u16HStart_1st;
  UINT16 u16HEnd_1st;
  UINT16 u16HOffset_2nd;
} S_DRVVPOST_OSD_POS;

/* Interrupt callback: the driver passes a null buffer and the source's
   E_DRVVPOST_INT value. Runs in interrupt context. */
typedef int (*PFN_DRVVPOST_INT_CALLBACK)(UINT8 *buffer, UINT32 source);

/* ---- Refresh and triggers ----------------------------------------------- */

void vpostVAStartTrigger(void);
void vpostVAStopTrigger(void);
void vpostVAStartTrigger_MPUContinue(void);
void vpostVAStartTrigger_MPUSingle(void);
void vpostVAStopTriggerMPU(void);

/* ---- Frame buffer ------------------------------------------------------- */

/* Allocates nFrameBufferSize + 256 bytes, aligns to 256, clears it and points
   the controller at it; FALSE when the heap has no room. */
BOOL vpostAllocVABuffer(PLCDFORMATEX plcdformatex, UINT32 nBytesPixel);
/* Scans the application's buffer instead; the driver never frees it. */
BOOL vpostAllocVABufferFromAP(UINT32 *pFramebuf);
BOOL vpostFreeVABuffer(void);
BOOL vpostClearVABuffer(void);
void vpostSetFrameBuffer_BaseAddress(UINT32 u32BufferAddress);

/* ---- LCD type and interface --------------------------------------------- */

void vpostSetLCDEnable(BOOL bYUVBL, UINT8 ucVASrcType, BOOL bLCDRun);
void vpostSetLCDConfig(BOOL bLCDSynTv, UINT8 u8LCDDataSel, UINT8 u8LCDTYPE);
void vpostsetLCM_TimingType(E_DRVVPOST_TIMING_TYPE eTimingTpye);
void vpostSetLCM_TypeSelect(E_DRVVPOST_LCM_TYPE eType);
void vpostSetSerialSyncLCM_Interface(E_DRVVPOST_8BIT_SYNCLCM_INTERFACE eInterface);
void vpostSetSerialSyncLCM_ColorOrder(E_DRVVPOST_SERAIL_SYNCLCM_COLOR_ORDER eEvenLineOrder,
                                      E_DRVVPOST_SERAIL_SYNCLCM_COLOR_ORDER eOddLineOrder);
void vpostSetSerialSyncLCM_CCIR656ModeSelect(E_DRVVPOST_CCIR656_MODE eMode);
void vpostSetParalelSyncLCM_Interface(E_DRVVPOST_PARALLEL_SYNCLCM_INTERFACE eInterface);
void vpostSetFrameBuffer_DataType(E_DRVVPOST_FRAME_DATA_TYPE eType);
void vpostSetYUVEndianSelect(E_DRVVPOST_ENDIAN eEndian);
void vpostSetLCM_ImageSource(E_DRVVPOST_IMAGE_SOURCE eSource);
void vpostSetTVEnableConfig(UINT8 u8FBSIZE, UINT8 u8LCDSource, UINT8 u8TVSource, BOOL bNotchEnable, BOOL bTvDAC,
                            BOOL bTvInter, BOOL bTvSystem, BOOL bTvEncoderEnable);

/* ---- Sync LCD timing ---------------------------------------------------- */

void vpostSetSyncLCM_HTiming(S_DRVVPOST_SYNCLCM_HTIMING *psHTiming);
void vpostSetSyncLCM_VTiming(S_DRVVPOST_SYNCLCM_VTIMING *psVTiming);
void vpostSetSyncLCM_ImageWindow(S_DRVVPOST_SYNCLCM_WINDOW *psWindow);
void vpostSetSyncLCM_SignalPolarity(S_DRVVPOST_SYNCLCM_POLARITY *psPolarity);

/* ---- MPU (8080/6800-bus) LCDs ------------------------------------------- */

void vpostSetMPULCM_ImageWindow(S_DRVVPOST_MPULCM_WINDOW *psWindow);
void vpostSetMPULCM_TimingConfig(S_DRVVPOST_MPULCM_TIMING *psTiming);
void vpostSetMPULCM_BusModeSelect(E_DRVVPOST_MPULCM_DATABUS eBusMode);
/* One register cycle each on the MPU bus; they wait for the controller. */
void vpostMPULCDWriteAddr16Bit(unsigned short u16AddrIndex);
void vpostMPULCDWriteData16Bit(unsigned short u16WriteData);
UINT16 vpostMPULCDReadData16Bit(void);

/* ---- Data-bus pins ------------------------------------------------------ */

void vpostSetDataBusPin(E_DRVVPOST_DATABUS eDataBus);        /* with HSYNC, VSYNC and DE */
void vpostSetDataBusPin_noDE(E_DRVVPOST_DATABUS eDataBus);   /* HSYNC and VSYNC only */
void vpostSetDataBusPin_onlyDE(E_DRVVPOST_DATABUS eDataBus); /* DE only */

/* ---- Interrupts --------------------------------------------------------- */

void vpostEnableInt(E_DRVVPOST_INT eInt);
void vpostDisableInt(E_DRVVPOST_INT eInt);
void vpostClearInt(E_DRVVPOST_INT eInt);
BOOL vpostIsIntEnabled(E_DRVVPOST_INT eInt);
/* 0 for the sources HINT, VINT, TV field and MPU complete, 1 (and nothing
   changed) for any other value. */
int vpostInstallCallBack(E_DRVVPOST_INT eIntSource, PFN_DRVVPOST_INT_CALLBACK pfnCallback,
                         PFN_DRVVPOST_INT_CALLBACK *pfnOldCallback);
void vpostISR(void);

/* ---- On-screen display layer -------------------------------------------- */

void vpostSetOSD_Enable(void);
void vpostSetOSD_Disable(void);
void vpostSetOSD_Transparent_Enable(void);
void vpostSetOSD_Transparent_Disable(void);
void vpostSetOSD_DataType(E_DRVVPOST_OSD_DATA_TYPE eType);
/* 0, or -1 for an unknown type. */
int vpostSetOSD_Transparent(E_DRVVPOST_OSD_TRANSPARENT_DATA_TYPE eType, UINT32 u32Pattern);
void vpostSetOSD_Size(S_DRVVPOST_OSD_SIZE *psSize);
void vpostSetOSD_Pos(S_DRVVPOST_OSD_POS *psPos);
void vpostSetOSD_BaseAddress(UINT32 u32BufferAddress);

/* ---- Top level (K5T40_VPOST) -------------------------------------------- */

/* The current frame buffer, always as its uncached alias, and the block the
   driver allocated (null when the buffer is the application's). */
extern UINT32 *g_VAFrameBuf;
extern UINT32 *g_VAOrigFrameBuf;

/* Bring-up and shut-down of the built-in panel (D395T9375V0, 480x480). */
INT32 vpostLCMInit(PLCDFORMATEX plcdformatex, UINT32 *pFramebuf);
INT32 vpostLCMDeinit(void);
UINT32 *vpostGetFrameBuffer(void);
void vpostSetFrameBuffer(UINT32 pFramebuf);
/* Busy wait of nCount rounds of ten empty iterations. */
void LCDDelay(UINT32 nCount);

K5T40_EXTERN_C_END

#endif /* K5T40_VPOST_H */
