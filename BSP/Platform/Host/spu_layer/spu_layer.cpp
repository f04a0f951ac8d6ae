// Host stand-in of the audio unit's convenience layer, over the SPU driver:
// channels 0 and 1 play one ring, mono on channel 0 or an interleaved pair
// (left on 0, right on 1). The source types are those the SPU model plays.

#include "spu_layer.h"

#include "SpuDrv.h"
#include "sim/spu.h"

namespace {

constexpr E_SPUDRV_CHANNEL kLeft = eSPUDRV_CHANNEL_0, kRight = eSPUDRV_CHANNEL_1;

UINT32 volume_field(UINT32 volume) { return volume & 0x3F; }

}  // namespace

extern "C" {

VOID SPU_SET_SAMPLE_RATE(UINT32 u32SystemClock, UINT32 u32SampleRate) {
  SpuDrv_SetSampleRate(u32SystemClock, u32SampleRate);
}

VOID SPU_MONO(VOID) { SpuDrv_SetSrcType(kLeft, sim::spu::kSourceMono); }

VOID SPU_STEREO(VOID) {
  SpuDrv_SetSrcType(kLeft, sim::spu::kSourceLeft);
  SpuDrv_SetSrcType(kRight, sim::spu::kSourceRight);
}

VOID SPU_SET_BASE_ADDRESS(UINT32 u32Address) {
  SpuDrv_SetBaseAddress(kLeft, u32Address);
  SpuDrv_SetBaseAddress(kRight, u32Address);
}

VOID SPU_SET_TH1_ADDRESS(UINT32 u32Address) {
  SpuDrv_SetThresholdAddress(kLeft, u32Address);
  SpuDrv_SetThresholdAddress(kRight, u32Address);
}

VOID SPU_SET_TH2_ADDRESS(UINT32 u32Address) {
  SpuDrv_SetEndAddress(kLeft, u32Address);
  SpuDrv_SetEndAddress(kRight, u32Address);
}

// The hardware takes the low six bits of each side.
VOID SPU_SET_VOLUME(UINT32 u32Right, UINT32 u32Left) {
  SpuDrv_SetVolume((UINT16)(volume_field(u32Right) | volume_field(u32Left) << 8));
}

}  // extern "C"
