/*
 * The JPEG codec driver: the chip's baseline JPEG decoder, which decodes a
 * bitstream in memory into an output buffer while the processor goes on. It
 * lies outside this package; these are the calls the AVI front end and the
 * colour conversion rely on. On the host the stand-in
 * (BSP/Platform/Host/jpeg) decodes on the virtual clock.
 *
 * A decode: jpegInit() (every setting back to its default), jpegIoctl() to
 * set the output buffer, the bitstream, the output format and optionally the
 * stride, a scaled size and the header callback, then the trigger. The codec
 * parses the header, calls the header callback (which may still ask for a
 * scaled size, or refuse the frame), then decodes. jpegIsReady() tells
 * whether it is idle; jpegWait() waits for the end of the decode.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_JPEG_CODEC_H
#define K5T40_JPEG_CODEC_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

/* jpegIoctl commands and their arguments. */
#define JPEG_IOCTL_SET_OUTPUT_ADDR 0      /* arg0: output buffer address */
#define JPEG_IOCTL_SET_BITSTREAM_ADDR 4   /* arg0: address of the JPEG data (from its SOI marker) */
#define JPEG_IOCTL_SET_OUTPUT_FORMAT 8    /* arg0: one of the output-format words below */
#define JPEG_IOCTL_DECODE_TRIGGER 12      /* starts decoding */
#define JPEG_IOCTL_SET_DECODE_STRIDE 14   /* arg0: output row stride in pixels (0: the output width) */
#define JPEG_IOCTL_SET_DECODE_DOWNSCALE 15 /* arg0: output height, arg1: output width (0: coded size) */
#define JPEG_IOCTL_SET_HEADER_CALLBACK 17 /* arg0: a PFN_JPEG_HEADER_CALLBACK, 0 for none */

/* Output-format words. */
#define JPEG_OUT_YUV422 0x21u         /* packed, bytes Y0 Cb Y1 Cr */
#define JPEG_OUT_RGB555 0x4021u       /* 16-bit words */
#define JPEG_OUT_RGB565 0x6021u       /* 16-bit words */
#define JPEG_OUT_YUV420_PLANAR 0x8021u /* Y plane, then Cb and Cr planes of half width and height */
#define JPEG_OUT_RGB888 0x14021u      /* 32-bit words 0x00RRGGBB */

/* Chroma sampling of a decoded JPEG (JPEG_INFO_T yuvformat). */
#define JPEG_SAMPLING_420 0
#define JPEG_SAMPLING_422 1
#define JPEG_SAMPLING_444 2
#define JPEG_SAMPLING_GRAY 3
#define JPEG_SAMPLING_OTHER 4

/* What the codec tells of the last header it parsed. */
typedef struct {
  UINT32 yuvformat;   /* JPEG_SAMPLING_... */
  UINT32 width;       /* output size */
  UINT32 height;
  UINT32 jpeg_width;  /* coded size */
  UINT32 jpeg_height;
  UINT32 stride;      /* output row stride in pixels */
  UINT32 bufferend;   /* low 32 bits of the address after the last output byte */
  UINT32 image_size[2]; /* output bytes, bitstream bytes */
} JPEG_INFO_T;

/* Called in interrupt context once the header is parsed; jpegGetInfo and the
   scale command may be used. FALSE stops the decode (nothing is written, the
   decode fails). */
typedef BOOL (*PFN_JPEG_HEADER_CALLBACK)(VOID);

/* Opens and closes the codec around a series of decodes; 0, or negative. */
INT jpegOpen(VOID);
VOID jpegClose(VOID);
/* Every setting back to its default: no stride, no scaling, no callback. */
VOID jpegInit(VOID);
/* 0, or -1 for an unknown command or one refused while a decode runs. */
INT jpegIoctl(UINT32 uCommand, UINTPTR uArg0, UINTPTR uArg1);
/* Waits for the decode to end: non-zero when it decoded without error. */
BOOL jpegWait(VOID);
/* 1 when the codec is idle. */
BOOL jpegIsReady(VOID);
VOID jpegGetInfo(JPEG_INFO_T *ptInfo);

/* The planes of the last planar output. */
UINTPTR jpegGetPlaneAddress(INT nPlane); /* 0 Y, 1 Cb (U), 2 Cr (V) */
#define JPEG_GET_YADDR() jpegGetPlaneAddress(0)
#define JPEG_GET_UADDR() jpegGetPlaneAddress(1)
#define JPEG_GET_VADDR() jpegGetPlaneAddress(2)

K5T40_EXTERN_C_END

#endif /* K5T40_JPEG_CODEC_H */
