// Host stand-in of the IMA ADPCM block decoder (ima_adpcm.h). Each code
// moves the predictor by (2 x magnitude + 1) x step / 8, the way common
// players decode WAV and AVI files, so the samples match theirs exactly.

#include "ima_adpcm.h"

#include <stdint.h>

namespace {

constexpr INT kHeaderBytes = 4;  // per channel
constexpr INT kGroupBytes = 4;   // codes of one channel in a row: 8 samples
constexpr INT kMaxStepIndex = 88;

constexpr INT16 kStepTable[kMaxStepIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr INT kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct Format {
  INT channels = 0;
  INT block_align = 0;
  INT samples = 0;  // per channel in a whole block
};
Format s_format;

struct Channel {
  INT predictor;
  INT step_index;
};

INT clamp(INT v, INT lo, INT hi) { return v < lo ? lo : v > hi ? hi : v; }

INT16 expand(Channel& c, UINT8 code) {
  INT step = kStepTable[c.step_index];
  INT diff = ((2 * (code & 7) + 1) * step) >> 3;
  c.predictor = clamp((code & 8) ? c.predictor - diff : c.predictor + diff, -32768, 32767);
  c.step_index = clamp(c.step_index + kIndexTable[code], 0, kMaxStepIndex);
  return (INT16)c.predictor;
}

// Samples per channel that 'bytes' of a block hold: the header's sample and
// eight for every whole group of codes of every channel.
INT samples_in(INT bytes, INT channels) {
  INT groups = (bytes - kHeaderBytes * channels) / (kGroupBytes * channels);
  return 1 + groups * 8;
}

}  // namespace

extern "C" {

INT imaadpcmInit(INT nChannels, INT nSampleRate, INT nBlockAlign) {
  s_format = Format{};
  if (nChannels < 1 || nChannels > 2 || nSampleRate <= 0 || nBlockAlign < kHeaderBytes * nChannels) return -1;
  s_format.channels = nChannels;
  s_format.block_align = nBlockAlign;
  s_format.samples = samples_in(nBlockAlign, nChannels);
  return 0;
}

INT imaadpcmSamplePerBlock(VOID) { return s_format.samples; }

INT imaadpcmWavBlockAlign(VOID) { return s_format.block_align; }

INT imaadpcmBlockDec(UINT8* pucBlock, INT nBlockSize, INT16* psOutput, INT* pnPcmBytes) {
  *pnPcmBytes = 0;
  const INT channels = s_format.channels;
  if (channels == 0 || nBlockSize < kHeaderBytes * channels) return -1;
  if (nBlockSize > s_format.block_align) nBlockSize = s_format.block_align;
  Channel state[2];
  for (INT ch = 0; ch < channels; ++ch) {
    const UINT8* h = pucBlock + kHeaderBytes * ch;
    UINT32 index = (UINT32)h[2] | (UINT32)h[3] << 8;  // the reserved byte must be 0
    if (index > kMaxStepIndex) return -1;
    state[ch] = Channel{(INT)(INT16)(h[0] | h[1] << 8), (INT)index};
  }
  for (INT ch = 0; ch < channels; ++ch) psOutput[ch] = (INT16)state[ch].predictor;
  const INT samples = samples_in(nBlockSize, channels);
  const UINT8* codes = pucBlock + kHeaderBytes * channels;
  for (INT group = 0; group < (samples - 1) / 8; ++group) {
    for (INT ch = 0; ch < channels; ++ch) {
      INT16* out = psOutput + (1 + group * 8) * channels + ch;
      for (INT i = 0; i < kGroupBytes; ++i) {
        UINT8 byte = *codes++;
        out[(2 * i) * channels] = expand(state[ch], byte & 0x0F);
        out[(2 * i + 1) * channels] = expand(state[ch], byte >> 4);
      }
    }
  }
  *pnPcmBytes = samples * channels * 2;
  return 0;
}

}  // extern "C"
