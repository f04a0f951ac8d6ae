/*
 * The audio unit's convenience layer: a few calls over the SPU that set up
 * channels 0 and 1 as one playing ring. It lies outside this package; these
 * are the calls the media library's audio output relies on. On the host the
 * stand-in (BSP/Platform/Host/spu_layer.cpp) works through the SPU driver.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_SPU_LAYER_H
#define K5T40_SPU_LAYER_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

/* Programs the unit's output rate nearest u32SampleRate from the system
   clock (Hz). */
VOID SPU_SET_SAMPLE_RATE(UINT32 u32SystemClock, UINT32 u32SampleRate);
/* One channel (0) plays 16-bit samples. */
VOID SPU_MONO(VOID);
/* Channels 0 and 1 play the left and right halves of interleaved 16-bit
   pairs. */
VOID SPU_STEREO(VOID);
/* Ring start, first threshold and end of the ring for the playing channels,
   which loop over it. */
VOID SPU_SET_BASE_ADDRESS(UINT32 u32Address);
VOID SPU_SET_TH1_ADDRESS(UINT32 u32Address);
VOID SPU_SET_TH2_ADDRESS(UINT32 u32Address);
/* The two output volumes, 0..63 each. */
VOID SPU_SET_VOLUME(UINT32 u32Right, UINT32 u32Left);

K5T40_EXTERN_C_END

#endif /* K5T40_SPU_LAYER_H */
