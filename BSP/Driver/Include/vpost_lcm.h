/*
 * Data-driven LCD module set-up: an LCD described in a table of 32-bit words
 * (the LCM description) instead of a panel module.
 *
 *   K5T40_VPOST_LCM_Init   K5TxxLCMInit: reads the description, prints each
 *                          setting and runs one of the two generic set-ups
 *   K5T40_VPOST_Sync_LCM   vpostSyncLCMInit: RGB and CCIR LCDs, reset and
 *                          backlight lines on GPIO, the LCD's registers over
 *                          a bit-banged 3-wire serial bus
 *   K5T40_VPOST_Mpu_LCM    vpostMpuLCMInit: 8080-bus LCDs, registers through
 *                          the controller's MPU command register
 *
 * The description is word aligned and must stay in memory while the set-up
 * runs: the descriptors point into it. Byte fields use the low byte of their
 * word; records of several bytes lie packed from the first byte of their
 * first word (little-endian memory order).
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_VPOST_LCM_H
#define K5T40_VPOST_LCM_H

#include "vpost.h"

K5T40_EXTERN_C_BEGIN

/* ---- The LCM description ------------------------------------------------ */

/* Word index of each field. Words 22 to 51 are not read. */
typedef UINT32 E_DRVVPOST_INIT_OFFSET;
enum {
  eDRVVPOST_LCM_TYPE_OFFSET = 0,          /* 1 sync (low byte), 3 MPU (whole word) */
  eDRVVPOST_RESOLUTION_OFFSET = 1,        /* S_DRVVPOST_LCM_WINDOW: pixels, lines */
  eDRVVPOST_CLOCK_FREQ_OFFSET = 3,        /* pixel clock, kHz */
  eDRVVPOST_DATA_TYPE_OFFSET = 4,         /* E_DRVVPOST_FRAME_DATA_TYPE */
  eDRVVPOST_HTIMING_OFFSET = 5,           /* pulse, back porch, front porch: a word each */
  eDRVVPOST_VTIMING_OFFSET = 8,           /* S_DRVVPOST_SYNCLCM_VTIMING packed */
  eDRVVPOST_SYNC_INTERFACE_OFFSET = 9,    /* E_DRVVPOST_SYNCLCM_INTERFACE */
  eDRVVPOST_MPU_INTERFACE_OFFSET = 10,    /* E_DRVVPOST_MPULCM_DATABUS */
  eDRVVPOST_POLARITY_OFFSET = 11,         /* S_DRVVPOST_CLK_POLARITY packed */
  eDRVVPOST_CONFIG_INTERFACE_OFFSET = 12, /* E_DRVVPOST_CONFIG_INTERFACE */
  eDRVVPOST_SPI_CONFIG_OFFSET = 13,       /* S_DRVVPOST_SPI_CONFIGURE packed */
  eDRVVPOST_I2C_CONFIG_OFFSET = 16,       /* S_DRVVPOST_I2C_CONFIGURE packed */
  eDRVVPOST_BACKLIGHT_CTRL_OFFSET = 18,   /* S_DRVVPOST_BACKLIGHT_CTRL packed */
  eDRVVPOST_RESET_CTRL_OFFSET = 20,       /* S_DRVVPOST_RESET_CTRL packed */
  eDRVVPOST_HSYNC_VSYNC_DE_OFFSET = 21,   /* E_DRVVPOST_HSYNC_VSYNC_DE_MODE */
  eDRVVPOST_REG_NUM_OFFSET = 52,          /* number N of register entries */
  eDRVVPOST_REG_OFFSET = 53               /* N entries of S_DRVVPOST_LCM_REG */
};

typedef UINT8 E_DRVVPOST_SYNCLCM_INTERFACE;
enum {
  eDRVVPOST_RGB565 = 0,
  eDRVVPOST_RGB666 = 1,
  eDRVVPOST_RGB888 = 2,
  eDRVVPOST_CCIR601 = 3,
  eDRVVPOST_RGBDummy = 4,
  eDRVVPOST_CCIR656 = 5,
  eDRVVPOST_RGBThrough = 6
};

typedef UINT8 E_DRVVPOST_CONFIG_INTERFACE;
enum { eDRVVPOST_SPI = 0, eDRVVPOST_I2C = 1, eDRVVPOST_NONE = 2 };

typedef UINT8 E_DRVVPOST_PORT_SELECT;
enum {
  eDRVVPOST_GPA = 0,
  eDRVVPOST_GPB = 1,
  eDRVVPOST_GPC = 2,
  eDRVVPOST_GPD = 3,
  eDRVVPOST_GPE = 4,
  eDRVVPOST_GPF = 5,
  eDRVVPOST_GPG = 6,
  eDRVVPOST_GPH = 7
};

typedef UINT8 E_DRVVPOST_PIN_SELECT; /* eDRVVPOST_PIN_0 .. eDRVVPOST_PIN_15 */
enum {
  eDRVVPOST_PIN_0 = 0,
  eDRVVPOST_PIN_1,
  eDRVVPOST_PIN_2,
  eDRVVPOST_PIN_3,
  eDRVVPOST_PIN_4,
  eDRVVPOST_PIN_5,
  eDRVVPOST_PIN_6,
  eDRVVPOST_PIN_7,
  eDRVVPOST_PIN_8,
  eDRVVPOST_PIN_9,
  eDRVVPOST_PIN_10,
  eDRVVPOST_PIN_11,
  eDRVVPOST_PIN_12,
  eDRVVPOST_PIN_13,
  eDRVVPOST_PIN_14,
  eDRVVPOST_PIN_15
};

typedef UINT8 E_DRVVPOST_PIN_STATE;
enum { eDRVVPOST_PIN_LOW = 0, eDRVVPOST_PIN_HI = 1 };

typedef UINT8 E_DRVVPOST_SPI_TYPE; /* stored, not acted on */
enum { eDRVVPOST_SPI_RW_ADDR_DATA = 0, eDRVVPOST_SPI_ADDR_RW_DATA = 1, eDRVVPOST_SPI_RESERVED = 2 };

typedef UINT8 E_DRVVPOST_HSYNC_VSYNC_DE_MODE;
enum { eDRVVPOST_HSYNC_VSYNC_DE = 0, eDRVVPOST_HSYNC_VSYNC_ONLY = 1, eDRVVPOST_DE_ONLY = 2 };

/* Special register entries. */
#define DRVVPOST_REG_DELAY 0xFFDD    /* index (low 16 bits): entry skipped */
#define DRVVPOST_REG_NO_INDEX 0xFFCC /* MPU index: the data alone */
#define DRVVPOST_REG_NO_DATA 0xFFCD  /* MPU data (whole word): the index alone */

typedef struct {
  UINT32 u32PixelPerLine;
  UINT32 u32LinePerPanel;
} S_DRVVPOST_LCM_WINDOW;

/* 0 low, 1 high. */
typedef struct {
  UINT8 bHClock;
  UINT8 bVClock;
  UINT8 bVDenClock;
  UINT8 bPixelClock;
} S_DRVVPOST_CLK_POLARITY;

typedef struct {
  E_DRVVPOST_PORT_SELECT eCSPort;
  E_DRVVPOST_PIN_SELECT eCSPin;
  E_DRVVPOST_PORT_SELECT eClkPort;
  E_DRVVPOST_PIN_SELECT eClkPin;
  E_DRVVPOST_PORT_SELECT eDataPort;
  E_DRVVPOST_PIN_SELECT eDataPin;
  E_DRVVPOST_SPI_TYPE eSpiType;
  UINT8 u8RegIndexWidth; /* bits, up to 16 */
  UINT8 u8RegDataWidth;  /* bits, up to 16 */
} S_DRVVPOST_SPI_CONFIGURE;

typedef struct {
  UINT8 u8I2C_ID;
  E_DRVVPOST_PORT_SELECT eClkPort;
  E_DRVVPOST_PIN_SELECT eClkPin;
  E_DRVVPOST_PORT_SELECT eDataPort;
  E_DRVVPOST_PIN_SELECT eDataPin;
  UINT8 u8RegIndexWidth;
  UINT8 u8RegDataWidth;
} S_DRVVPOST_I2C_CONFIGURE;

typedef struct {
  UINT8 bDoNeedEnaPort;
  E_DRVVPOST_PORT_SELECT eEnaPort;
  E_DRVVPOST_PIN_SELECT eEnaPin;
  E_DRVVPOST_PIN_STATE eEnaStae;
  UINT8 bDoNeedPWMPort;
  E_DRVVPOST_PORT_SELECT ePWMPort;
  E_DRVVPOST_PIN_SELECT ePWMPin;
  E_DRVVPOST_PIN_STATE ePWMState;
} S_DRVVPOST_BACKLIGHT_CTRL;

typedef struct {
  UINT8 bDoNeedReset;
  E_DRVVPOST_PORT_SELECT eResetPort;
  E_DRVVPOST_PIN_SELECT eResetPin;
  E_DRVVPOST_PIN_STATE eResetStae;
} S_DRVVPOST_RESET_CTRL;

typedef struct {
  UINT32 u32RegIndex;
  UINT32 u32RegData;
} S_DRVVPOST_LCM_REG;

/* ---- Descriptors of the generic set-ups --------------------------------- */

typedef struct {
  E_DRVVPOST_CONFIG_INTERFACE eInterface;
  S_DRVVPOST_SPI_CONFIGURE *psSpiConfig;
  S_DRVVPOST_I2C_CONFIGURE *psI2cConfig;
  S_DRVVPOST_LCM_REG *psLcmReg;
  UINT32 u32RegNum;
} S_DRVVPOST_CONFIGURE;

typedef struct {
  UINT32 u32BufAddr; /* frame buffer, as given to the controller */
  UINT16 u16HSize;
  UINT16 u16VSize;
  UINT32 u32PixClock; /* kHz */
  E_DRVVPOST_FRAME_DATA_TYPE eDataFormat;
  S_DRVVPOST_SYNCLCM_HTIMING *psHTiming;
  S_DRVVPOST_SYNCLCM_VTIMING *psVTiming;
  S_DRVVPOST_CLK_POLARITY *psClockPolarity;
  E_DRVVPOST_SYNCLCM_INTERFACE eSyncInterface;
  BOOL bDoNeedConfigLcm;
  S_DRVVPOST_CONFIGURE *psConfig;
  BOOL bDoNeedCtrlBacklight;
  S_DRVVPOST_BACKLIGHT_CTRL *psBacklight;
  S_DRVVPOST_RESET_CTRL *psReset;
  E_DRVVPOST_HSYNC_VSYNC_DE_MODE eHVDeMode;
} S_DRVVPOST_SYNCLCM_INIT;

typedef struct {
  UINT32 u32BufAddr;
  UINT16 u16HSize;
  UINT16 u16VSize;
  UINT32 u32PixClock; /* kHz; the MPU set-up runs at a fixed 40000 */
  E_DRVVPOST_FRAME_DATA_TYPE eDataFormat;
  E_DRVVPOST_MPULCM_DATABUS eBusType;
  BOOL bDoNeedCtrlBacklight;
  S_DRVVPOST_BACKLIGHT_CTRL *psBacklight;
  S_DRVVPOST_RESET_CTRL *psReset;
  S_DRVVPOST_LCM_REG *psLcmReg;
  UINT32 u32RegNum;
} S_DRVVPOST_MPULCM_INIT;

typedef void (*LCMDEBUG)(void *ptr);
typedef void (*LCMBUSTYPE)(E_DRVVPOST_DATABUS eBus);

/* ---- K5T40_VPOST_LCM_Init ----------------------------------------------- */

/* The largest description K5TxxLCMInit reads: a register count (word 52)
   whose entries would run past it is cut to the entries that fit. */
#define DRVVPOST_LCM_DATA_MAX_SIZE 4096u

/* Brings up the described LCD on 'Vpost_Frame' (its address goes to the
   controller as given). */
void K5TxxLCMInit(UINT32 *Vpost_Frame, UINT8 *Lcm_Data);
/* The same for a description of u32DataSize bytes: the register entries
   read are those that lie within it. A description too short to hold the
   register count (53 words) sets nothing up. */
void K5TxxLCMInitEx(UINT32 *Vpost_Frame, UINT8 *Lcm_Data, UINT32 u32DataSize);
void K5TxxLCMStop(UINT8 *Lcm_Data);
void lcm_debug(void *ptr, LCMDEBUG funptr);

/* ---- K5T40_VPOST_Sync_LCM ----------------------------------------------- */

void vpostSyncLCMInit(S_DRVVPOST_SYNCLCM_INIT *pLCM);
/* Writes the listed registers over the serial bus (SPI only). */
void vpostLcmConfigure(S_DRVVPOST_CONFIGURE *psConfig);
/* Reads each listed register back into its u32RegData (SPI only). */
void vpostLcmReadInternalReg(S_DRVVPOST_CONFIGURE *psConfig);
void SetSyncLcmDataBus(E_DRVVPOST_DATABUS eBus, LCMBUSTYPE funptr);

/* ---- K5T40_VPOST_Mpu_LCM ------------------------------------------------ */

void vpostMpuLCMInit(S_DRVVPOST_MPULCM_INIT *pMpuLCM);
void vpostMpuLcmConfigure(S_DRVVPOST_LCM_REG *psLcmReg, UINT32 u32RegNum);

K5T40_EXTERN_C_END

#endif /* K5T40_VPOST_LCM_H */
