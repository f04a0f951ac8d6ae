// The media library's audio output: one ring of 16-bit PCM in an uncached
// buffer, fed by the player and played by the SPU on channel 0 (and 1 for
// stereo), with the count of played bytes that clocks the video.
//
// The ring never holds stale sound. Bytes the SPU's read head has passed are
// zeroed as soon as the output sees the head move: at every free-space, count
// or delivery call, and, while the output plays, at channel 0's threshold and
// end-address events, which come twice a ring. So a feed that falls behind,
// or stops for any length of time, plays silence, not the last sound again.
// The output counts the bytes fed and not yet played: a delivery that does
// not fit is refused, never written over unplayed samples, and an empty ring
// takes a whole ring's worth at the head.
//
// The event handler runs at interrupt level and shares the ring and its
// bookkeeping (s_uUnplayed, s_uHeadSeen, _uPlayDataPtr) with the player's
// task, which therefore works on them with interrupts off (SysIrqGuard).

#include <string.h>

#include "MediaLib.h"
#include "SpuDrv.h"
#include "irq_guard.h"
#include "spu_layer.h"
#include "syslib.h"

namespace {

constexpr UINT32 kPoolSize = 81920;
constexpr UINT32 kDecodeOffset = 0x10000;
constexpr UINT32 kRingStep = 512;
constexpr INT kMaxVolume = 63;
constexpr INT kDefaultVolume = 15;
constexpr UINT16 kBothSidesFull = 0x1F1F;
constexpr UINT32 kStopExtraTicks = 10;
constexpr UINT32 kStopMaxTicks = 300;
constexpr UINT32 kSilenceStep = 8;
constexpr UINT32 kHeadEvents = SPUDRV_THRESHOLD_EVENT | SPUDRV_END_ADDRESS_EVENT;

alignas(32) UINT8 _pucAudioBuffPool[kPoolSize];
UINT8* _pucPlayAudioBuffEx;
UINT32 _uPlayBuffSize;
UINT32 _uPlayDataPtr;    // write offset in the ring
UINT32 _uLastHwPlayPos;  // SPU address at the last count
UINT32 _uTotalPlayData;  // played bytes
BOOL _bIsAudioDeviceStarted;

UINT32 s_uUnplayed;  // bytes fed and not yet passed by the read head
UINT32 s_uHeadSeen;  // ring offset of the read head when last looked at

UINT32 ring_address() { return (UINT32)(UINTPTR)_pucPlayAudioBuffEx; }

// A fifth of a second of the stream, rounded up to the next multiple of 512
// above it, and never more than the pool holds before the decode buffer.
UINT32 ring_size(UINT32 rate, INT channels) {
  UINT64 size = (UINT64)rate * (UINT64)(channels > 0 ? channels : 0) * 2 / 5;
  size = size + kRingStep - size % kRingStep;
  return size > MFL_AU_MAX_RING_SIZE ? MFL_AU_MAX_RING_SIZE : (UINT32)size;
}

INT clamp_volume(INT volume) { return volume < 0 ? 0 : volume > kMaxVolume ? kMaxVolume : volume; }

// The read head's offset in the ring (where it was last seen when the unit
// reports an address outside the ring).
UINT32 head_offset() {
  UINT32 offset = SpuDrv_GetCurrentAddress(eSPUDRV_CHANNEL_0) - ring_address();
  return offset < _uPlayBuffSize ? offset : s_uHeadSeen;
}

// Zeroes n ring bytes from 'offset', wrapping at the ring's end.
void zero_ring(UINT32 offset, UINT32 n) {
  UINT32 first = n < _uPlayBuffSize - offset ? n : _uPlayBuffSize - offset;
  memset(_pucPlayAudioBuffEx + offset, 0, first);
  memset(_pucPlayAudioBuffEx, 0, n - first);
}

// Accounts for what the read head played since it was last seen: fed bytes
// it passed are zeroed and leave the unplayed count. Once everything fed is
// played, new data goes in right at the head. Callers hold interrupts off
// (the event handler runs with them off).
void follow_head() {
  if (_uPlayBuffSize == 0) return;
  UINT32 head = head_offset();
  UINT32 moved = (_uPlayBuffSize + head - s_uHeadSeen) % _uPlayBuffSize;
  UINT32 played = moved < s_uUnplayed ? moved : s_uUnplayed;
  zero_ring(s_uHeadSeen, played);
  s_uUnplayed -= played;
  s_uHeadSeen = head;
  if (s_uUnplayed == 0) _uPlayDataPtr = head;
}

void select_channels(INT channels) {
  if (channels == 1) {
    SPU_MONO();
    SpuDrv_ChannelClose(eSPUDRV_CHANNEL_1);
  } else {
    SPU_STEREO();
    SpuDrv_ChannelOpen(eSPUDRV_CHANNEL_1);
  }
}

void set_rate(UINT32 rate) {
  SPU_SET_SAMPLE_RATE(sysGetPLLOutputKhz(eSYS_UPLL, sysGetExternalClock()) * 1000, rate);
}

// Channels 0 and 1 loop over the ring, with the first threshold at its half.
void set_ring(UINT32 base, UINT32 size) {
  SpuDrv_SetPAN(eSPUDRV_CHANNEL_0, kBothSidesFull);
  SpuDrv_SetPAN(eSPUDRV_CHANNEL_1, kBothSidesFull);
  SpuDrv_ChannelOpen(eSPUDRV_CHANNEL_0);
  SPU_SET_BASE_ADDRESS(base);
  SPU_SET_TH1_ADDRESS(base + size / 2);
  SPU_SET_TH2_ADDRESS(base + size);
}

// Channel 0's threshold and end-address events: the head has played half
// the ring since the last one. The pointer (the half just played) is not
// needed: the head itself tells what was played.
INT on_head_event(UINT8* pucHalf) {
  (void)pucHalf;
  follow_head();
  return 0;
}

// While the output plays, the head events zero what the head leaves behind
// even when the player makes no call. The unit's handler is the one an
// application installs for IRQ_SPU; the output makes sure it is there.
void follow_head_on_events() {
  SpuDrv_ClearInt(eSPUDRV_CHANNEL_0, kHeadEvents);
  SpuDrv_EnableInt(eSPUDRV_CHANNEL_0, SPUDRV_THRESHOLD_EVENT, on_head_event);
  SpuDrv_EnableInt(eSPUDRV_CHANNEL_0, SPUDRV_END_ADDRESS_EVENT, on_head_event);
  sysInstallISR(IRQ_LEVEL_1, IRQ_SPU, (PVOID)SpuDrv_IntHandler);
  sysEnableInterrupt(IRQ_SPU);
}

void stop_unit() {
  SpuDrv_DisableInt(eSPUDRV_CHANNEL_0, kHeadEvents);
  audioStopPlay();
  _bIsAudioDeviceStarted = FALSE;
}

// Fades the rm unplayed bytes linearly to silence, from 'head' on. One sample
// at a time with interrupts off: the events zero samples as the head passes
// them, and a faded copy written back over a zeroed one would play again a
// ring later.
void fade_out(UINT32 head, UINT32 rm) {
  for (UINT32 i = 0; i + 1 < rm; i += 2) {
    SysIrqGuard ring_held;
    UINT32 at = (head + i) % _uPlayBuffSize;
    INT16 sample;
    memcpy(&sample, _pucPlayAudioBuffEx + at, 2);
    sample = (INT16)((INT64)sample * (INT64)(rm - i) / (INT64)rm);
    memcpy(_pucPlayAudioBuffEx + at, &sample, 2);
  }
}

bool sbc_stops_unit(MEDIA_TYPE_E type) {
  return type == MFL_MEDIA_M4A || type == MFL_MEDIA_MP4 || type == MFL_MEDIA_3GP;
}

}  // namespace

extern "C" {

UINT8* _mfl_pucAuDecodeBuff = _pucAudioBuffPool + kDecodeOffset;
INT _gAudioLeftVolume = -1;
INT _gAudioRightVolume = -1;

INT mfl_au_init_device(MV_CFG_T* ptMvCfg, BOOL bPlay, BOOL bRecord) {
  (void)bRecord;
  if (!bPlay) return 0;
  const MV_INFO_T* info = ptMvCfg->data_info;
  UINT32 rate = info->eAuPlaySRate;
  INT channels = info->nAuPlayChnNum;
  sysprintf("Audio play - srate=%d, ch=%d\n", (int)rate, (int)channels);
  _mfl_pucAuDecodeBuff = _pucAudioBuffPool + kDecodeOffset;
  {
    SysIrqGuard ring_held;
    _uPlayBuffSize = ring_size(rate, channels);
    _pucPlayAudioBuffEx = static_cast<UINT8*>(SYS_UNCACHED(_pucAudioBuffPool));
    memset(_pucPlayAudioBuffEx, 0, _uPlayBuffSize);
    _uPlayDataPtr = 0;
    s_uUnplayed = 0;
    s_uHeadSeen = 0;
  }
  sysprintf("Audio play buf addr=%x, size=%d\n", (unsigned)ring_address(), (int)_uPlayBuffSize);
  set_rate(rate);
  select_channels(channels);
  set_ring(ring_address(), _uPlayBuffSize);
  if (ptMvCfg->bIsSbcMode && ptMvCfg->au_sbc_init != nullptr) ptMvCfg->au_sbc_init(ptMvCfg);
  return 0;
}

INT mfl_au_start_play(MV_CFG_T* ptMvCfg) {
  if (ptMvCfg->bIsSbcMode || _bIsAudioDeviceStarted) return 0;
  _bIsAudioDeviceStarted = TRUE;
  _uLastHwPlayPos = ring_address();
  const MV_INFO_T* info = ptMvCfg->data_info;
  sysprintf("audioStartPlay - %d %d\n", (int)info->eAuPlaySRate, (int)info->nAuPlayChnNum);
  if (ptMvCfg->nAudioPlayVolume > kMaxVolume || ptMvCfg->nAudioPlayVolume < 0)
    ptMvCfg->nAudioPlayVolume = kDefaultVolume;
  INT volume = ptMvCfg->nAudioPlayVolume;
  if (_gAudioRightVolume >= 0) {
    SPU_SET_VOLUME(clamp_volume(_gAudioRightVolume), volume);
  } else if (_gAudioLeftVolume >= 0) {
    SPU_SET_VOLUME(volume, clamp_volume(_gAudioLeftVolume));
  } else {
    SPU_SET_VOLUME(volume, volume);
  }
  follow_head_on_events();
  SpuDrv_StartPlay();
  return 0;
}

VOID mfl_au_stop_device(MV_CFG_T* ptMvCfg, BOOL bPlay, BOOL bPlayRemaining, BOOL bRecord) {
  (void)bPlayRemaining;
  (void)bRecord;
  if (!_bIsAudioDeviceStarted) return;
  if (!bPlay) {
    _bIsAudioDeviceStarted = FALSE;
    return;
  }
  if (ptMvCfg->bIsSbcMode) {
    if (sbc_stops_unit(ptMvCfg->eInMediaType)) stop_unit();
    return;
  }
  UINT32 rm, head;
  {
    SysIrqGuard ring_held;
    follow_head();
    rm = s_uUnplayed;
    head = s_uHeadSeen;
  }
  sysprintf("AU rm=%d, all=%d\n", (int)rm, (int)_uPlayBuffSize);
  const MV_INFO_T* info = ptMvCfg->data_info;
  UINT64 bytes_per_second = (UINT64)(info->nAuPlayChnNum > 0 ? info->nAuPlayChnNum : 0) * info->eAuPlaySRate * 2;
  UINT32 t = bytes_per_second != 0 ? (UINT32)((UINT64)rm * 100 / bytes_per_second) : 0;
  if (t < 5) t = 0;
  if (t > kStopMaxTicks) t = kStopMaxTicks;
  sysprintf("AU rm=%d, all=%d, t=%d\n", (int)rm, (int)_uPlayBuffSize, (int)t);
  fade_out(head, rm);
  // What is left plays out; behind it goes silence, from a zeroed decode
  // buffer (never the last decoded frame again).
  UINT32 wait = kStopExtraTicks + t;
  UINT32 start = sysGetTicks(TIMER0);
  while (sysGetTicks(TIMER0) - start < wait) {
    if (mfl_au_play_buff_free_space() > kRingStep) {
      memset(_mfl_pucAuDecodeBuff, 0, kSilenceStep);
      mfl_au_post_processing(ptMvCfg, nullptr, kSilenceStep, kSilenceStep / 2);
    }
    if (ptMvCfg->ap_time != nullptr) ptMvCfg->ap_time(ptMvCfg);
    SYS_SPIN();
  }
  stop_unit();
}

INT mfl_au_post_processing(MV_CFG_T* ptMvCfg, UINT8* pucOutBuff, INT nFrameSize, INT nSamples) {
  (void)nSamples;
  if (nFrameSize <= 0) return 0;
  UINT32 n = (UINT32)nFrameSize;
  if (n > MFL_AU_DECODE_BUFF_SIZE) return MFL_ERR_AUDIO_RING_FULL;
  if (ptMvCfg != nullptr && ptMvCfg->bIsSbcMode) {
    if (ptMvCfg->au_sbc_encode != nullptr) ptMvCfg->au_sbc_encode(ptMvCfg, _mfl_pucAuDecodeBuff, nFrameSize);
    return 0;
  }
  if (pucOutBuff != nullptr) {
    memcpy(pucOutBuff, _mfl_pucAuDecodeBuff, n);
    return 0;
  }
  SysIrqGuard ring_held;
  follow_head();
  if (n > _uPlayBuffSize - s_uUnplayed) return MFL_ERR_AUDIO_RING_FULL;
  UINT32 first = n < _uPlayBuffSize - _uPlayDataPtr ? n : _uPlayBuffSize - _uPlayDataPtr;
  memcpy(_pucPlayAudioBuffEx + _uPlayDataPtr, _mfl_pucAuDecodeBuff, first);
  memcpy(_pucPlayAudioBuffEx, _mfl_pucAuDecodeBuff + first, n - first);
  _uPlayDataPtr = (_uPlayDataPtr + n) % _uPlayBuffSize;
  s_uUnplayed += n;
  return 0;
}

UINT32 mfl_au_play_buff_free_space(VOID) {
  SysIrqGuard ring_held;
  follow_head();
  return _uPlayBuffSize - s_uUnplayed;
}

UINT32 mfl_au_play_data_cnt(MV_CFG_T* ptMvCfg) {
  const MV_INFO_T* info = ptMvCfg != nullptr ? ptMvCfg->data_info : nullptr;
  if (_bIsAudioDeviceStarted && info != nullptr && info->nAuPlayChnNum != 0 && _uPlayBuffSize != 0) {
    SysIrqGuard ring_held;
    UINT32 now = SpuDrv_GetCurrentAddress(eSPUDRV_CHANNEL_0);
    _uTotalPlayData += (_uPlayBuffSize + now - _uLastHwPlayPos) % _uPlayBuffSize;
    _uLastHwPlayPos = now;
    follow_head();
  }
  return _uTotalPlayData;
}

VOID mfl_au_set_play_cnt(UINT32 uCount) { _uTotalPlayData = uCount; }

UINT32 mfl_au_play_buff_size(VOID) { return _uPlayBuffSize; }

UINT32 mfl_au_play_space_to_end(VOID) { return _uPlayBuffSize - _uPlayDataPtr; }

VOID mfl_au_clear_play_buff(MV_CFG_T* ptMvCfg) {
  if (ptMvCfg->bIsSbcMode) {
    if (ptMvCfg->au_sbc_reset_buff != nullptr) ptMvCfg->au_sbc_reset_buff();
    return;
  }
  SysIrqGuard ring_held;
  follow_head();
  memset(_pucPlayAudioBuffEx, 0, _uPlayBuffSize);
  s_uUnplayed = 0;
  _uPlayDataPtr = s_uHeadSeen;
}

VOID mflSetAudioPlayVolume(MV_CFG_T* ptMvCfg, INT volume) {
  if (volume < 0 || volume > 31) return;
  SPU_SET_VOLUME(volume, volume);
  ptMvCfg->nAudioPlayVolume = volume;
}

VOID audioSetPlayBuff(INT audio_io_base, UINT32 play_io_buf_size) { set_ring((UINT32)audio_io_base, play_io_buf_size); }

VOID audioStartPlay(PFN_SPUDRV_CB_FUNC* fnCallBack, UINT32 samplerate, UINT32 channels) {
  set_rate(samplerate);
  select_channels((INT)channels);
  SpuDrv_EnableInt(eSPUDRV_CHANNEL_0, SPUDRV_THRESHOLD_EVENT, fnCallBack);
  SpuDrv_EnableInt(eSPUDRV_CHANNEL_0, SPUDRV_END_ADDRESS_EVENT, fnCallBack);
  SpuDrv_StartPlay();
}

// The channels are paused around the stop, so that the next start plays.
VOID audioStopPlay(VOID) {
  SpuDrv_ChannelPause(eSPUDRV_CHANNEL_0);
  SpuDrv_ChannelPause(eSPUDRV_CHANNEL_1);
  SpuDrv_StopPlay();
  SpuDrv_ChannelResume(eSPUDRV_CHANNEL_0);
  SpuDrv_ChannelResume(eSPUDRV_CHANNEL_1);
}

}  // extern "C"
