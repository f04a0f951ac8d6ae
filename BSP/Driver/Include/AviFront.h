/*
 * The AVI playback front end of the media library (MFL_AviFront): plays an
 * AVI file with Motion-JPEG video on the LCD and its sound on the audio unit.
 *
 * Frames are decoded by the JPEG codec into two overlay buffers in turn; at
 * each vertical sync of the display controller the newest completely decoded
 * frame is copied into the frame buffer by DMA channel 0, placed at (x, y)
 * or centred, and clipped to the display. A frame, once decoded, is shown:
 * the decoder takes the next one only after the last was copied (frames that
 * fall behind meanwhile are dropped by the player and counted as skipped).
 *
 * Builds for the chip and sim only (32-bit DMA and frame-buffer addresses),
 * but for ParsingJPEG and TransparentConvert (MFL_AviJpegTools), which build
 * everywhere.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_AVIFRONT_H
#define K5T40_AVIFRONT_H

#include "ColorConv.h"
#include "MediaLib.h"
#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

typedef UINT8 AU_TYPE_E;
enum { AU_CODEC_UNKNOWN = 0, AU_CODEC_PCM = 1, AU_CODEC_IMA_ADPCM = 2, AU_CODEC_MP3 = 3 };

/* Output modes of aviPlayFile; any other value decodes RGB555. */
typedef UINT8 JV_MODE_E;
enum { DIRECT_RGB555 = 0, DIRECT_RGB565 = 1, DIRECT_RGB888 = 2, DIRECT_YUV422 = 3, PLANAR_YUV420 = 4 };

/* What the application's callback is told, and what aviGetFileInfo fills.
   Times in hundredths of a second. */
typedef struct {
  UINT32 uMovieLength;
  UINT32 uPlayCurTimePos;
  AU_TYPE_E eAuCodec;
  INT nAuPlayChnNum;
  INT nAuPlaySRate;
  UINT32 uVideoFrameRate;
  UINT16 usImageWidth;
  UINT16 usImageHeight;
  UINT32 uVidTotalFrames;
  UINT32 uVidFramesPlayed;
  UINT32 uVidFramesSkipped;
} AVI_INFO_T;

/* Called once per round of the player with the movie's figures; it may call
   aviPlayControl and the volume calls. */
typedef VOID(AVI_CB)(AVI_INFO_T *ptAviInfo);

/* Plays the UTF-16 file name to its end: 0, or a negative media-library
   code. x = y = 0 centres the picture; a negative x or y puts it at the
   top-left corner. cb_func may be null. */
int aviPlayFile(char *suFileName, int x, int y, JV_MODE_E mode, AVI_CB *cb_func);
/* Fills the record from the file's headers: 0, or the preview's code. */
int aviGetFileInfo(char *suFileName, AVI_INFO_T *ptAviInfo);
/* Controls of the playing movie (nothing when none plays); the parameter of
   fast forward, fast backward and seek is 0 seconds. */
VOID aviPlayControl(PLAY_CTRL_E cmd);
VOID aviStopPlayFile(VOID);
/* Output volume 0..100 (other values are ignored), kept for the next play. */
VOID aviSetPlayVolume(int vol);
/* One side's volume 1..100, or 0 for that side silent; above 100 ignored. */
VOID aviSetRightChannelVolume(int vol);
VOID aviSetLeftChannelVolume(int vol);
/* The overlay buffer the decoder was last handed. */
char *mfl_get_last_buf(VOID);

/* DMA channel 0 for the frame copy: reset and clock, then copies of
   u32Size bytes into the frame buffer at the play's placement (nothing while
   a copy runs). */
VOID VDMA_Init(VOID);
VOID VDMA_Transfer(UINT32 u32SrcAddr, UINT32 u32Size);
/* The display's vertical-sync handler while a movie plays. */
VOID VsyncCallback(VOID);

/* Checks a Motion-JPEG frame's markers up to its scan: the number of
   quantisation tables, -1 for a frame that is not baseline (a frame marker
   C1 to CF, but for DHT C4 and DAC CC), -2 for one truncated or malformed.
   Table 0 (8-bit) goes to QT_Buffer (64 bytes) in natural order. The frame
   is prepared for the codec: a stuffed FF 00 right after the scan header is
   removed by moving the bytes before it two on; an SOI marker is written
   right in front of the first segment, in the frame's own SOI or in front
   of JPEG_Buffer; and when the scan uses Huffman tables the frame does not
   define (Motion-JPEG frames leave out the standard ones), a DHT segment
   with the standard tables of the missing ones goes between that SOI and
   the first segment. The prepared frame starts at that SOI, at most
   PARSING_JPEG_FRONT_BYTES in front of JPEG_Buffer: the buffer keeps that
   room (the player's video chunks have it). */
#define PARSING_JPEG_FRONT_BYTES 422
int ParsingJPEG(unsigned char *JPEG_Buffer, int Length, unsigned char *QT_Buffer);
/* Sets (bSetClear) or clears bit 15 of every RGB555 pixel of a rectangle
   of a uWidth x uHeight picture (the part of it inside the picture). */
VOID TransparentConvert(UINT16 *p_xBuffer, UINT16 uWidth, UINT16 uHeight, UINT16 uStartX, UINT16 uStartY,
                        UINT16 uTargetWidth, UINT16 uTargetHeight, BOOL bSetClear);

K5T40_EXTERN_C_END

#endif /* K5T40_AVIFRONT_H */
