/*
 * LCD panel modules: each brings up one panel on the display controller
 * (clock, pixel clock, the panel's own registers where it has them, the
 * controller set-up) and starts refresh.
 *
 * Each panel is its own library and they are alternatives: an application
 * links exactly one, since every module defines vpostEnaBacklight (and the
 * two serial-bus panels define SpiInit, SpiDelay and ILI_RdWtRegInit).
 *
 * Init: 0, or ERR_NULL_BUF when no frame buffer is given and the allocation
 * fails. Deinit: stops refresh, frees a buffer the driver allocated, stops
 * the controller clock; 0.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_VPOST_PANEL_H
#define K5T40_VPOST_PANEL_H

#include "vpost.h"

K5T40_EXTERN_C_BEGIN

/* ---- Every panel module ------------------------------------------------- */

/* Backlight on through GPIO (nothing for panels without a backlight line). */
void vpostEnaBacklight(void);

/* FW043TFT, 480x272, parallel 24-bit sync. */
INT vpostLCMInit_FW043TFT_480x272(PLCDFORMATEX plcdformatex, UINT32 *pFramebuf);
INT vpostLCMDeinit_FW043TFT_480x272(void);

/* FW050TFT, 800x480, parallel 24-bit sync. */
INT vpostLCMInit_FW050TFT_800x480(PLCDFORMATEX plcdformatex, UINT32 *pFramebuf);
INT vpostLCMDeinit_FW050TFT_800x480(void);

/* GoWorld GW8973, 480x272, parallel 18-bit sync. */
INT vpostLCMInit_GOWORLD_GW8973(PLCDFORMATEX plcdformatex, UINT32 *pFramebuf);
INT vpostLCMDeinit_GOWORLD_GW8973(void);

/* GiantPlus GPM1006D0, 320x240 serial RGB. */
INT vpostLCMInit_GIANTPLUS_GPM1006D0(PLCDFORMATEX plcdformatex, UINT32 *pFramebuf);
INT vpostLCMDeinit_GIANTPLUS_GPM1006D0(void);

/* D395T9375V0, 480x480, parallel 18-bit sync, set up over a 3-wire bus. */
INT vpostLCMInit_D395T9375V0_480x480(PLCDFORMATEX plcdformatex, UINT32 *pFramebuf);
INT vpostLCMDeinit_D395T9375V0_480x480(void);

/* Tianma TM022HDH31, 320x240 on the 8080 bus. */
INT vpostLCMInit_TIANMA_TM022HDH31(PLCDFORMATEX plcdformatex, UINT32 *pFramebuf);
INT vpostLCMDeinit_TIANMA_TM022HDH31(void);

/* ---- Serial panel buses on GPIO (D395T9375V0 and GPM1006D0) ------------- */

/* The bus pins to GPIO outputs with pull-up at their idle levels. */
void ILI_RdWtRegInit(void);
/* A short wait of 'nRounds' empty rounds between bus edges. */
void SpiDelay(UINT32 nRounds);
/* D395T9375V0: the panel's whole register sequence (pins first).
   GPM1006D0: the bus pins only. */
void SpiInit(void);

/* GPM1006D0: one 16-bit register write (0, 7 address bits, 8 data bits) and
   the two register tables of its controller. */
void ILITek_WtReg(UINT32 nRegAddr, UINT32 nData);
void ILI_I9322_RGBDummy_NTSC_INIT(void);
void ILI_I9322_RGBThrough_NTSC_INIT(void);

/* ---- 8080 bus on GPIO (TM022HDH31) -------------------------------------- */

/* Set while the bus pins are the controller's; nothing in the package sets it. */
extern INT s_mpu_init;

void TFT_WriteData(UINT8 ucData); /* the byte on the data pins */
UINT8 TFT_ReadData(void);         /* the data pins' levels */
UINT8 LCD_ReadData(void);         /* one read cycle */
UINT32 LCD_Identification(void);  /* the three identification bytes */
UINT8 LCD_DisplayPwrMode(void);
UINT32 LCD_DisplayStatus(void); /* the four status bytes */
void LCD_LandModeOn(void);
void LCD_Reset(void);
void LCD_PowerOn(void);
void LCD_SetDisplayRegion(UINT16 x, UINT16 y, UINT16 w, UINT16 h);
void LCD_FillArea(UINT16 x, UINT16 y, UINT16 w, UINT16 h, UINT16 colour);
void LCD_DelayMs(UINT32 nMs);

K5T40_EXTERN_C_END

#endif /* K5T40_VPOST_PANEL_H */
