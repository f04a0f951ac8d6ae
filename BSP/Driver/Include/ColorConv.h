/*
 * Colour conversion of the media library (MFL_ColorConv): software renderers
 * from the JPEG codec's YUV outputs to an RGB565 display buffer, and an
 * overlay copy, for applications that decode frames to YUV.
 *
 * Each renderer writes the image at (X0, Y0) of the display buffer, whose
 * rows are nVpostWidth pixels, clipped to the display: the part of the image
 * left of or above the display, or past its right or bottom edge, is not
 * drawn.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_COLORCONV_H
#define K5T40_COLORCONV_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

/* Image placement. */
typedef struct {
  UINT8 *pImageBuff; /* the source image */
  UINT8 *pVpostBuff; /* the display buffer */
  INT nImageWidth;
  INT nImageHeight;
  INT nVpostWidth;
  INT nVpostHeight;
  INT X0;
  INT Y0;
} VPE_T;

/* Packed YUV 4:2:2 at pImageBuff, bytes Y0 Cb Y1 Cr, rows of nImageWidth x 2
   bytes. */
VOID YUV422ToRGB565Render(VPE_T *ptVpe);
/* Planar YUV 4:2:0 from the JPEG codec's plane addresses (JPEG_GET_YADDR,
   JPEG_GET_UADDR, JPEG_GET_VADDR): chroma of pixel (x, y) at
   (nImageWidth / 2) x (y / 2) + x / 2. */
VOID PlanarYUV420ToRGB565Render(VPE_T *ptVpe);
/* Planar YUV 4:2:2: the same with a chroma row of nImageWidth / 2 bytes for
   every line. */
VOID PlanarYUV422ToRGB565Render(VPE_T *ptVpe);
/* Copies the RGB565 image at pImageBuff (rows of nImageWidth x 2 bytes) to
   the overlay buffer: row r of the clipped image at (X0 + r x nVpostWidth) x
   2, so the overlay's own position places it vertically. */
VOID OverlayRender(VPE_T *ptVpe, UINT8 *pOverlayBuff);

K5T40_EXTERN_C_END

#endif /* K5T40_COLORCONV_H */
