/*
 * ADC driver: the 4-wire resistive touch screen (pen-down detection, X/Y
 * conversions with software filtering), single conversions of the analogue
 * inputs, the low-voltage detector and the audio recording path (microphone
 * ADC with gain, automatic gain control, noise gate and offset cancellation).
 * One callback per interrupt source, called from the interrupt handler.
 *
 * A refused call changes nothing.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_ADCDRV_H
#define K5T40_ADCDRV_H

#include "k5t40_base.h"
#include "syslib.h"

K5T40_EXTERN_C_BEGIN

#define ADC_ERR_INT_TYPE 0xFFFFB8E0u /* unknown interrupt type */
#define ADC_ERR_TSC_AUTO 0xFFFFB8E2u /* normal conversion while the touch screen runs in automatic mode */

typedef enum { eADC_ADC_INT = 0, eADC_AUD_INT = 1, eADC_LVD_INT = 2, eADC_WT_INT = 3 } E_ADC_INT;

typedef enum {
  eADC_TSCREEN_NORMAL = 0,
  eADC_TSCREEN_SEMI = 1,
  eADC_TSCREEN_AUTO = 2,
  eADC_TSCREEN_TRIG = 3
} E_ADC_TSC_MODE;

typedef enum {
  eADC_TSCREEN_4WIRE = 0,
  eADC_TSCREEN_5WIRE = 1,
  eADC_TSCREEN_8WIRE = 2,
  eADC_TSCREEN_UNUSED = 3
} E_ADC_TSC_TYPE;

/* Microphone pre-gain in dB. */
typedef enum { eADC_PRE_P0 = 0, eADC_PRE_P8 = 1, eADC_PRE_P14 = 2, eADC_PRE_P20 = 3 } E_ADC_PREGAIN;

/* Post-gain from -12 dB to +35.25 dB in steps of 0.75 dB. */
typedef enum {
  eADC_POST_N12 = 0,
  eADC_POST_N11P25 = 1,
  eADC_POST_N10P5 = 2,
  eADC_POST_N9P75 = 3,
  eADC_POST_N9 = 4,
  eADC_POST_N8P25 = 5,
  eADC_POST_N7P5 = 6,
  eADC_POST_N6P75 = 7,
  eADC_POST_N6 = 8,
  eADC_POST_N5P25 = 9,
  eADC_POST_N4P5 = 10,
  eADC_POST_N3P75 = 11,
  eADC_POST_N3 = 12,
  eADC_POST_N2P25 = 13,
  eADC_POST_N1P5 = 14,
  eADC_POST_N0P75 = 15,
  eADC_POST_P0 = 16,
  eADC_POST_P0P75 = 17,
  eADC_POST_P1P5 = 18,
  eADC_POST_P2P25 = 19,
  eADC_POST_P3 = 20,
  eADC_POST_P3P75 = 21,
  eADC_POST_P4P5 = 22,
  eADC_POST_P5P25 = 23,
  eADC_POST_P6 = 24,
  eADC_POST_P6P75 = 25,
  eADC_POST_P7P5 = 26,
  eADC_POST_P8P25 = 27,
  eADC_POST_P9 = 28,
  eADC_POST_P9P75 = 29,
  eADC_POST_P10P5 = 30,
  eADC_POST_P11P25 = 31,
  eADC_POST_P12 = 32,
  eADC_POST_P12P75 = 33,
  eADC_POST_P13P5 = 34,
  eADC_POST_P14P25 = 35,
  eADC_POST_P15 = 36,
  eADC_POST_P15P75 = 37,
  eADC_POST_P16P5 = 38,
  eADC_POST_P17P25 = 39,
  eADC_POST_P18 = 40,
  eADC_POST_P18P75 = 41,
  eADC_POST_P19P5 = 42,
  eADC_POST_P20P25 = 43,
  eADC_POST_P21 = 44,
  eADC_POST_P21P75 = 45,
  eADC_POST_P22P5 = 46,
  eADC_POST_P23P25 = 47,
  eADC_POST_P24 = 48,
  eADC_POST_P24P75 = 49,
  eADC_POST_P25P5 = 50,
  eADC_POST_P26P25 = 51,
  eADC_POST_P27 = 52,
  eADC_POST_P27P75 = 53,
  eADC_POST_P28P5 = 54,
  eADC_POST_P29P25 = 55,
  eADC_POST_P30 = 56,
  eADC_POST_P30P75 = 57,
  eADC_POST_P31P5 = 58,
  eADC_POST_P32P25 = 59,
  eADC_POST_P33 = 60,
  eADC_POST_P33P75 = 61,
  eADC_POST_P34P5 = 62,
  eADC_POST_P35P25 = 63
} E_ADC_POSTGAIN;

typedef enum { eADC_NG_N30 = 0, eADC_NG_N36 = 1, eADC_NG_N42 = 2, eADC_NG_N48 = 3 } E_ADC_NOISEGATE;
typedef enum { eADC_BAND_P0P5 = 0, eADC_BAND_P0P75 = 1 } E_ADC_UPBAND;
typedef enum { eADC_BAND_N0P5 = 0, eADC_BAND_N0P75 = 1 } E_ADC_DOWNBAND;

typedef void (*PFN_ADC_CALLBACK)(void);

/* ---- Touch screen and conversions --------------------------------------- */

void adc_init(void);
/* Opens the touch screen (eADC_TSCREEN_4WIRE only); hr and vr are unused. */
int adc_open(unsigned char type, unsigned short hr, unsigned short vr);
void adc_close(void);
/* Mode 0: the pen-down state after one reading (0 at once with no pen).
   Mode 1: waits for the pen; TRUE when the point lies within 15 of the last
   one. The point goes to *x and *y. -1 when not open or for another mode. */
int adc_read(unsigned char mode, unsigned short *x, unsigned short *y);
/* One conversion of input channel 0..7: 0, ADC_ERR_TSC_AUTO, or (UINT32)-1
   for a channel that does not exist. */
UINT32 adc_normalread(UINT32 u32Channel, PUINT16 pu16Data);
void adc_setTouchScreen(E_ADC_TSC_MODE eTscMode, UINT32 u32DleayCycle, BOOL bIsPullup, BOOL bMAVFilter);
/* ADC clock in kHz; 0 is refused. */
void adc_setWorkingFreq(UINT32 u32WorkingFreq);

UINT32 adc_installCallback(E_ADC_INT eIntType, PFN_ADC_CALLBACK pfnCallback, PFN_ADC_CALLBACK *pfnOldCallback);
UINT32 adc_enableInt(E_ADC_INT eIntType);
UINT32 adc_disableInt(E_ADC_INT eIntType);
void adc_isr(void);

void AdcDrv_Conversion(void);
void AdcDrv_GetNormalData(PUINT16 pu16Data);
void AdcDrv_GetTscData(PUINT16 pu16XData, PUINT16 pu16YData);
void AdcDrv_PollingADC(void);

/* The filter's sort: ascending, middle element as pivot. */
void swap(UINT16 *x, UINT16 *y);
int choose_pivot(int i, int j);
void quicksort(UINT16 *list, int m, int n);
void printlist(UINT16 *list, int n);

/* ---- Recording ----------------------------------------------------------- */

/* Conversion clock in kHz (PLL sources are divided down to u32ConvClock x
   1280 kHz). 0, or -1 when no divider reaches it. */
INT32 audio_Open(E_SYS_SRC_CLK eSrcClock, UINT32 u32ConvClock);
void audio_StartRecord(void);
void audio_StopRecord(void);
/* The first of the four sample registers (two INT16 a word). */
PINT16 audio_GetRecordData(void);

/* Setters ignore a value too wide for its field. */
void AdcDrv_SetOffsetCancellation(BOOL bIsMuteEnable, BOOL bIsOffsetCalibration, BOOL bIsHardwareMode,
                                  UINT32 u32Offset);
void AdcDrv_GetOffsetCancellation(BOOL *pbIsMuteEnable, BOOL *pbIsOffsetCalibration, BOOL *pbIsHardwareMode,
                                  PUINT32 pu32Offset);
void AdcDrv_SetOffsetCancellationEx(UINT32 u32SampleNumber, UINT32 u32DelaySampleCount);
void AdcDrv_GetOffsetCancellationEx(PUINT32 pu32SampleNumber, PUINT32 pu32DelaySampleCount);
void ADC_SetNoiseGate(BOOL bIsEnable, E_ADC_NOISEGATE eNoiseGateLevel);
void ADC_GetNoiseGate(BOOL *pbIsEnable, E_ADC_NOISEGATE *peNoiseGateLevel);
void audio_SetAutoGainTiming(UINT32 u32Period, UINT32 u32Attack, UINT32 u32Recovery, UINT32 u32Hold);
void audio_GetAutoGainTiming(PUINT32 pu32Period, PUINT32 pu32Attack, PUINT32 pu32Recovery, PUINT32 pu32Hold);
void audio_SetGainControl(E_ADC_PREGAIN ePreGain, E_ADC_POSTGAIN ePostGain);
void audio_GetGainControl(E_ADC_PREGAIN *pePreGain, E_ADC_POSTGAIN *pePostGain);
void audio_SetAutoGainControl(BOOL bIsEnable, UINT32 u32OutputLevel, E_ADC_UPBAND eAdcUpBand,
                              E_ADC_DOWNBAND eAdcDownBand);
void ADC_GetAutoGainControl(BOOL *pbIsEnable, PUINT32 pu32OutputLevel, E_ADC_UPBAND *peAdcUpBand,
                            E_ADC_DOWNBAND *peAdcDownBand);

K5T40_EXTERN_C_END

#endif /* K5T40_ADCDRV_H */
