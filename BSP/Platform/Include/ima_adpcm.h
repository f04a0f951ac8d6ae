/*
 * IMA ADPCM block decoder of WAV and AVI files: the decoder the media
 * library plays IMA ADPCM audio with. It lies outside this package; these are
 * the calls the AVI player relies on. On the host the stand-in
 * (BSP/Platform/Host/ima_adpcm.cpp) decodes as common players do.
 *
 * A block holds, per channel, a four-byte header (the first sample, 16 bits
 * little-endian, then the step index and a reserved zero byte) and then the
 * channels' 4-bit codes in groups of four bytes, channel after channel, low
 * nibble first. The decoder keeps one format at a time.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_IMA_ADPCM_H
#define K5T40_IMA_ADPCM_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

/* Sets up the format: 1 or 2 channels, the sample rate in Hz and the block
   size in bytes. 0, or -1 for a format it cannot decode (then nothing is
   decoded until a good set-up). */
INT imaadpcmInit(INT nChannels, INT nSampleRate, INT nBlockAlign);
/* Samples per channel in a whole block: 1 + (block - 4 x channels) x 2 /
   channels, counting whole groups of codes only. */
INT imaadpcmSamplePerBlock(VOID);
/* The block size of the format. */
INT imaadpcmWavBlockAlign(VOID);
/* Decodes one block of nBlockSize bytes (a short block: as many whole groups
   of codes as it holds; a longer one: the format's block size) into
   interleaved 16-bit PCM at psOutput and gives the bytes written in
   *pnPcmBytes. 0, or -1 (nothing written, *pnPcmBytes 0) for a block shorter
   than its headers or with a step index above 88. */
INT imaadpcmBlockDec(UINT8 *pucBlock, INT nBlockSize, INT16 *psOutput, INT *pnPcmBytes);

K5T40_EXTERN_C_END

#endif /* K5T40_IMA_ADPCM_H */
