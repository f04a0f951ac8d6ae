// The AVI engine's player: feeds audio to the audio output in small steps,
// hands video chunks to the application's decoder when the audio clock says
// they are due (dropping frames that fell more than two behind), and obeys
// the play controls.
//
// The audio clock is the count of bytes the audio unit has played. Audio
// goes to the ring in steps that leave room for the next one, never larger
// than a quarter of the ring, so a decoded ADPCM block larger than that is
// delivered over several steps.

#include <stdlib.h>
#include <string.h>

#include "AviFront.h"
#include "avi_engine.h"
#include "avi_shared.h"
#include "ima_adpcm.h"
#include "jpeg_codec.h"
#include "syslib.h"

namespace {

constexpr INT kPcmStep = 160;
constexpr INT kAdpcmStepBeforeSetUp = 1010;
constexpr UINT32 kMaxAdpcmBlock = 2048;
constexpr UINT32 kMinAuChunkBuff = 0x10000;
constexpr UINT32 kStatTicks = 100;
constexpr INT kSilentRate = 16000;
constexpr INT kSilentChannels = 2;
constexpr UINT32 kOverlayAlign = 256;

constexpr UINT32 REG_LCM_TCON3 = 0xB1002018;
constexpr UINT32 REG_LCM_TCON4 = 0xB100201C;
constexpr UINT32 REG_LCM_TVCtl = 0xB1002040;

// A decoder callback may prepare a frame with ParsingJPEG in place.
static_assert(AVI_VID_CHUNK_OFFSET >= PARSING_JPEG_FRONT_BYTES, "room in front of a video chunk");

AVI_T s_tAvi;

// Buffers of one play.
VOID* s_pvOverlayBlock0;
VOID* s_pvOverlayBlock1;

// Audio: the step, the rest of the current chunk, the ADPCM decoder and the
// decoded PCM of its current block.
INT _nAudioChunkSize;
INT _nAuChunkRemainBytes;
INT _nAuChunkOffset;
BOOL _AdpcmInited;
INT _AdpcmSamples;
INT _AdpcmBlock;
INT _AdpcmPcmSize;
alignas(4) UINT8 s_aucAdpcmPcm[MFL_AU_DECODE_BUFF_SIZE];
INT s_nAdpcmPcmBytes;
INT s_nAdpcmPcmOffset;

BOOL bIsAuStarted;
BOOL bIsVidStarted;
// Silence follows the file's sound, which is all heard at this audio clock.
BOOL s_bAudioSilence;
UINT32 s_uAudioEndCount;

// Rate statistics.
UINT32 s_uStatTicks;
UINT32 s_uStatVidBytes;
UINT32 s_uStatAuBytes;

STREAM_T* input(MV_CFG_T* cfg) { return &cfg->data_mv->tInMediaStrm; }

bool is_adpcm(const MV_INFO_T* info) { return info->eAuCodecType == MFL_CODEC_ADPCM; }

INT frame_bytes(const MV_INFO_T* info) { return info->nAuPlayChnNum * 2; }

UINT64 bytes_per_second(const MV_INFO_T* info) { return (UINT64)info->nAuPlayChnNum * info->eAuPlaySRate * 2; }

// The step of the play: 160 bytes of PCM or one ADPCM block of PCM, at most
// a quarter of the ring, in whole sample frames.
INT audio_step(const MV_INFO_T* info) {
  INT step = is_adpcm(info) ? (_AdpcmInited ? _AdpcmPcmSize : kAdpcmStepBeforeSetUp) : kPcmStep;
  INT quarter = (INT)(mfl_au_play_buff_size() / 4);
  if (step > quarter) step = quarter;
  INT frame = frame_bytes(info);
  return step / frame * frame;
}

void clear_audio_position() {
  s_bAudioSilence = FALSE;
  s_uAudioEndCount = 0;
  _nAuChunkRemainBytes = 0;
  _nAuChunkOffset = 0;
  s_nAdpcmPcmBytes = 0;
  s_nAdpcmPcmOffset = 0;
}

INT deliver(MV_CFG_T* cfg, INT bytes) {
  return mfl_au_post_processing(cfg, nullptr, bytes, bytes / frame_bytes(cfg->data_info));
}

// The clock once what the ring holds is heard: where it goes on after the
// output stops (its stop plays the ring out, faded) and starts again, and
// where the file's sound has all been heard.
UINT32 heard_count(MV_CFG_T* cfg) {
  UINT32 count = mfl_au_play_data_cnt(cfg);
  if (bIsAuStarted) count += mfl_au_play_buff_size() - mfl_au_play_buff_free_space();
  return count;
}

// Decodes the next ADPCM block of the chunk; false when none could be.
bool decode_adpcm_block(const MV_INFO_T* info, const AVI_T* avi) {
  if (!_AdpcmInited) {
    if (imaadpcmInit(info->nAuPlayChnNum, info->eAuPlaySRate, avi->tAuStrf.nBlockAlign) < 0) return false;
    _AdpcmSamples = imaadpcmSamplePerBlock();
    _AdpcmBlock = imaadpcmWavBlockAlign();
    _AdpcmPcmSize = _AdpcmSamples * frame_bytes(info);
    _AdpcmInited = TRUE;
  }
  INT n = _nAuChunkRemainBytes < _AdpcmBlock ? _nAuChunkRemainBytes : _AdpcmBlock;
  INT bytes = 0;
  imaadpcmBlockDec(_pucAuChunkBuff + _nAuChunkOffset, n, (INT16*)s_aucAdpcmPcm, &bytes);
  _nAuChunkOffset += n;
  _nAuChunkRemainBytes -= n;
  s_nAdpcmPcmBytes = bytes;
  s_nAdpcmPcmOffset = 0;
  return true;
}

// One step of audio: 0 when sound from the file went to the ring,
// MFL_ERR_AUDIO_RING_FULL when there is no room, MFL_ERR_END_OF_MEDIA once
// the audio has ended (a step of silence goes in instead).
INT feed_audio(MV_CFG_T* cfg, AVI_T* avi) {
  MV_INFO_T* info = cfg->data_info;
  INT step = audio_step(info);
  _nAudioChunkSize = step;
  if (step <= 0) return MFL_ERR_AUDIO_RING_FULL;
  if (bIsAuStarted && mfl_au_play_buff_free_space() < (UINT32)(2 * step)) return MFL_ERR_AUDIO_RING_FULL;
  bool staged = s_nAdpcmPcmOffset < s_nAdpcmPcmBytes;
  if ((avi->uFlag & AVI_FLAG_AUDIO_END) && _nAuChunkRemainBytes == 0 && !staged) {
    if (!s_bAudioSilence) {
      s_bAudioSilence = TRUE;
      s_uAudioEndCount = heard_count(cfg);
    }
    memset(_mfl_pucAuDecodeBuff, 0, (size_t)step);
    deliver(cfg, step);
    return MFL_ERR_END_OF_MEDIA;
  }
  if (_nAuChunkRemainBytes == 0 && !staged) {
    UINT32 size = 0;
    if (avi_get_next_chunk(avi, TRUE, input(cfg), &size, FALSE) < 0) return MFL_ERR_END_OF_MEDIA;
    info->uAuPlayMediaLen += size;
    _nAuChunkRemainBytes = (INT)size;
    _nAuChunkOffset = 0;
    if (size == 0) return 0;
  }
  INT n;
  if (is_adpcm(info)) {
    if (!staged && !decode_adpcm_block(info, avi)) {
      avi->uFlag |= AVI_FLAG_AUDIO_END;  // a format the decoder refuses
      clear_audio_position();
      return MFL_ERR_END_OF_MEDIA;
    }
    n = s_nAdpcmPcmBytes - s_nAdpcmPcmOffset;
    if (n > step) n = step;
    memcpy(_mfl_pucAuDecodeBuff, s_aucAdpcmPcm + s_nAdpcmPcmOffset, (size_t)n);
    s_nAdpcmPcmOffset += n;
  } else {
    // Whole sample frames only: a chunk's odd tail is dropped.
    n = _nAuChunkRemainBytes < step ? _nAuChunkRemainBytes : step;
    n = n / frame_bytes(info) * frame_bytes(info);
    memcpy(_mfl_pucAuDecodeBuff, _pucAuChunkBuff + _nAuChunkOffset, (size_t)n);
    _nAuChunkOffset += n;
    _nAuChunkRemainBytes = n == 0 ? 0 : _nAuChunkRemainBytes - n;
  }
  return n > 0 ? deliver(cfg, n) : 0;
}

// The frame the audio clock says is due.
UINT64 due_frame(MV_CFG_T* cfg, const AVI_T* avi) {
  UINT64 played = mfl_au_play_data_cnt(cfg);
  const STRL_T& v = avi->tVidStrl;
  return played * v.uRate / v.uScale / bytes_per_second(cfg->data_info);
}

INT decode_next_video_chunk(MV_CFG_T* cfg, AVI_T* avi, BOOL bCheckDecodeTime) {
  MV_INFO_T* info = cfg->data_info;
  if (info->uVidFramesPlayed >= info->uVidTotalFrames) return MFL_ERR_END_OF_MEDIA;
  UINT64 due = due_frame(cfg, avi);
  if (bCheckDecodeTime && info->uVidFramesPlayed >= due) return MFL_ERR_FRAME_NOT_DUE;
  UINT32 size = 0;
  while (bIsVidStarted && due > (UINT64)info->uVidFramesPlayed + 2) {
    if (avi_get_next_chunk(avi, FALSE, input(cfg), &size, TRUE) < 0) return MFL_ERR_END_OF_MEDIA;
    sysprintf("Skip Frame %d\n", (int)info->uVidFramesSkipped);
    ++info->uVidFramesSkipped;
    if (++info->uVidFramesPlayed >= info->uVidTotalFrames) return MFL_ERR_END_OF_MEDIA;
  }
  if (avi_get_next_chunk(avi, FALSE, input(cfg), &size, FALSE) < 0) return MFL_ERR_END_OF_MEDIA;
  ++info->uVidFramesPlayed;
  if (size == 0) return 0;
  info->uVidPlayMediaLen += size;
  UINT8* chunk = _pucVidChunkBuff + AVI_VID_CHUNK_OFFSET;
  if (!_bCanDecodeVideo) {
    INT ret = cfg->vid_init_decode(info->eVidCodecType, chunk, size, &info->bIsShortHeader, &info->usImageWidth,
                                   &info->usImageHeight);
    if (ret < 0) return ret;
    _bCanDecodeVideo = info->usImageWidth != 0 && info->usImageHeight != 0;
  }
  bIsVidStarted = TRUE;
  return _bCanDecodeVideo ? cfg->vid_dec_frame(info->eVidCodecType, FALSE, chunk, &size) : 1;
}

// Decodes every frame that is due while the decoder can take one.
INT feed_video(MV_CFG_T* cfg, AVI_T* avi) {
  INT ret = 0;
  while (!bIsVidStarted || cfg->vid_dec_state() == 0) {
    ret = decode_next_video_chunk(cfg, avi, TRUE);
    if (ret < 0) break;
  }
  if (ret == MFL_ERR_FRAME_NOT_DUE || ret == MFL_ERR_DECODER_BUSY || ret == MFL_ERR_END_OF_MEDIA) return 0;
  return ret < 0 ? ret : 0;
}

void update_statistics(MV_INFO_T* info) {
  UINT32 now = sysGetTicks(TIMER0);
  UINT32 ticks = now - s_uStatTicks;
  if (ticks < kStatTicks) return;
  info->uVidMP4AvgBitRate = (info->uVidPlayMediaLen - s_uStatVidBytes) * 8 / 1024 * 100 / ticks;
  if (_bCanDecodeAudio) info->uAuPlayBitRate = (info->uAuPlayMediaLen - s_uStatAuBytes) * 8 / 1024 * 100 / ticks;
  s_uStatTicks = now;
  s_uStatVidBytes = info->uVidPlayMediaLen;
  s_uStatAuBytes = info->uAuPlayMediaLen;
}

UINT32 play_time(MV_CFG_T* cfg, UINT32 played) {
  const MV_INFO_T* info = cfg->data_info;
  return (UINT32)((UINT64)played / frame_bytes(info) * 100 / info->eAuPlaySRate);
}

void start_audio(MV_CFG_T* cfg) {
  mfl_au_init_device(cfg, TRUE, FALSE);
  mfl_au_start_play(cfg);
  bIsAuStarted = TRUE;
}

void stop_audio(MV_CFG_T* cfg) {
  mfl_au_stop_device(cfg, TRUE, FALSE, FALSE);
  bIsAuStarted = FALSE;
}

// Fast forward, fast backward and seek (the parameter in seconds) land on a
// key frame and the audio at its time; the frame there is shown at once.
void avi_check_fast_seek(MV_CFG_T* cfg, AVI_T* avi) {
  MV_INFO_T* info = cfg->data_info;
  INT action = cfg->data_play_action;
  INT64 seconds = cfg->data_play_param;
  cfg->data_play_action = MFL_NO_ACTION;
  INT64 target = action == PLAY_CTRL_FF   ? (INT64)info->uPlayCurTimePos + 100 * seconds
                 : action == PLAY_CTRL_FB ? (INT64)info->uPlayCurTimePos - 100 * seconds
                                          : 100 * seconds;
  if (target < 0 || target >= (INT64)info->uMovieLength) return;
  BOOL was_playing = bIsAuStarted;
  UINT32 heard = heard_count(cfg);  // where the clock goes on if the seek finds nothing
  if (was_playing) stop_audio(cfg);
  AVI_SEEK_T pos = avi_start_position(avi);
  bool found = target == 0 || avi_find_seek_position(avi, input(cfg), info, (UINT32)target, &pos) == 0;
  if (found) {
    avi_set_position(avi, &pos);
    clear_audio_position();
    info->uAuPlayMediaLen = pos.uAuBytes;
    info->uVidFramesPlayed = pos.uFrame;
  }
  if (was_playing) start_audio(cfg);
  if (!found) {
    mfl_au_set_play_cnt(heard);
    return;
  }
  UINT32 count = (UINT32)((UINT64)pos.uTime * info->eAuPlaySRate * info->nAuPlayChnNum / 50);
  mfl_au_set_play_cnt(count);
  info->uPlayCurTimePos = play_time(cfg, count);
  decode_next_video_chunk(cfg, avi, FALSE);
}

bool is_seek(INT action) { return action == PLAY_CTRL_FF || action == PLAY_CTRL_FB || action == PLAY_CTRL_FS; }

// Pause: the audio stops; stop ends the play, resume goes on. A seek asked
// for meanwhile is served and its frame shown. True when the play goes on.
bool pause_loop(MV_CFG_T* cfg, AVI_T* avi) {
  cfg->data_play_action = MFL_NO_ACTION;
  UINT32 kept = heard_count(cfg);
  stop_audio(cfg);
  for (;;) {
    INT action = cfg->data_play_action;
    if (action == PLAY_CTRL_STOP) return false;
    if (action == PLAY_CTRL_RESUME) {
      start_audio(cfg);
      mfl_au_set_play_cnt(kept);
      cfg->data_play_action = MFL_NO_ACTION;
      return true;
    }
    if (is_seek(action) && _bCanDecodeAudio) {
      avi_check_fast_seek(cfg, avi);
      kept = mfl_au_play_data_cnt(cfg);
    } else if (action != MFL_NO_ACTION) {
      cfg->data_play_action = MFL_NO_ACTION;
    }
    if (cfg->ap_time != nullptr) cfg->ap_time(cfg);
    SYS_SPIN();
  }
}

// Frees what a play allocated; safe to call at any stage.
void release_play(AVI_T* avi) {
  avi_close_cursors(avi);
  free(_pucAuChunkBuff);
  _pucAuChunkBuff = nullptr;
  _uAuChunkBuffSize = 0;
  free(s_pvOverlayBlock0);
  free(s_pvOverlayBlock1);
  s_pvOverlayBlock0 = s_pvOverlayBlock1 = nullptr;
  _OverlayBufferPool0 = _OverlayBufferPool1 = nullptr;
}

UINT8* align_up(VOID* block) {
  UINTPTR at = (UINTPTR)block;
  return (UINT8*)SYS_UNCACHED((at + kOverlayAlign - 1) / kOverlayAlign * kOverlayAlign);
}

// The audio chunk buffer, the display size and the two overlay buffers.
INT allocate_buffers(AVI_T* avi) {
  UINT32 suggested = avi->tAuStrl.uSuggestedBufferSize;
  _uAuChunkBuffSize = suggested > kMinAuChunkBuff ? suggested : kMinAuChunkBuff;
  _pucAuChunkBuff = static_cast<UINT8*>(malloc(_uAuChunkBuffSize));
  if (_pucAuChunkBuff == nullptr) return MFL_ERR_NO_MEMORY;

  UINT32 width, height;
  avi_display_size(&width, &height);
  _vpost_width = width;
  _vpost_height = (height + 15) / 16 * 16;
  UINT64 pixels = (UINT64)_vpost_width * _vpost_height;
  UINT64 size = _JpegOutputMode == JPEG_OUT_RGB888 ? (pixels + 64) * 4 : (pixels + 128) * 2;
  sysprintf("AVI : vpost width=%d, heigh=%d, allocate buffer =%d\n", (int)_vpost_width, (int)_vpost_height, (int)size);
  if (size > 0x7FFFFFFF) return MFL_ERR_NO_MEMORY;
  _JPEG_OUTPUT_BUFSZ = (UINT32)size - kOverlayAlign;
  s_pvOverlayBlock0 = malloc((size_t)size);
  s_pvOverlayBlock1 = malloc((size_t)size);
  if (s_pvOverlayBlock0 == nullptr || s_pvOverlayBlock1 == nullptr) return MFL_ERR_NO_MEMORY;
  _OverlayBufferPool0 = align_up(s_pvOverlayBlock0);
  _OverlayBufferPool1 = align_up(s_pvOverlayBlock1);
  return 0;
}

// The audio of the file, or a silent 16 kHz stereo clock when it cannot be
// decoded.
void choose_audio(MV_INFO_T* info, AVI_T* avi) {
  _AdpcmInited = FALSE;
  _AdpcmPcmSize = kAdpcmStepBeforeSetUp;
  if (is_adpcm(info) && avi->tAuStrf.nBlockAlign > kMaxAdpcmBlock) _bCanDecodeAudio = FALSE;
  if (!_bCanDecodeAudio) {
    s_bAudioSilence = TRUE;  // nothing to hear
    info->nAuPlayChnNum = kSilentChannels;
    info->eAuPlaySRate = kSilentRate;
    avi->uFlag &= ~AVI_FLAG_AUDIO;
    avi->uFlag |= AVI_FLAG_AUDIO_END;
  }
}

enum class Control { None, Taken, End };

// Takes the round's control action, if any.
Control take_control(MV_CFG_T* cfg, AVI_T* avi) {
  INT action = cfg->data_play_action;
  if (action == MFL_NO_ACTION) return Control::None;
  if (action == PLAY_CTRL_STOP) return Control::End;
  if (is_seek(action) && _bCanDecodeAudio) {
    avi_check_fast_seek(cfg, avi);
    return Control::Taken;
  }
  if (action == PLAY_CTRL_PAUSE) return pause_loop(cfg, avi) ? Control::Taken : Control::End;
  cfg->data_play_action = MFL_NO_ACTION;
  return Control::Taken;
}

INT play_loop(MV_CFG_T* cfg, AVI_T* avi) {
  MV_INFO_T* info = cfg->data_info;
  BOOL pause_after_first_frame = cfg->bStartAndPause;
  for (;;) {
    if (cfg->ap_time != nullptr) cfg->ap_time(cfg);
    INT audio = MFL_ERR_AUDIO_RING_FULL;
    if (cfg->data_play_action == MFL_NO_ACTION) {
      if (_bCanDecodeAudio) {
        audio = feed_audio(cfg, avi);
        if (audio < 0 && audio != MFL_ERR_END_OF_MEDIA && audio != MFL_ERR_AUDIO_RING_FULL) return audio;
      }
      INT video = feed_video(cfg, avi);
      if (video < 0) return video;
      update_statistics(info);
      info->uPlayCurTimePos = play_time(cfg, mfl_au_play_data_cnt(cfg));
      // The end: the last frame, or both kinds read and the sound heard.
      const UINT32 both_ended = AVI_FLAG_AUDIO_END | AVI_FLAG_VIDEO_END;
      if (info->uVidFramesPlayed >= info->uVidTotalFrames) return 0;
      if ((avi->uFlag & both_ended) == both_ended && s_bAudioSilence && mfl_au_play_data_cnt(cfg) >= s_uAudioEndCount)
        return 0;
      if (pause_after_first_frame && bIsVidStarted && _bCanDecodeVideo) {
        pause_after_first_frame = FALSE;
        mflPlayControl(cfg, PLAY_CTRL_PAUSE, 0);
      }
    }
    Control control = take_control(cfg, avi);
    if (control == Control::End) return 0;
    if (control == Control::None && audio != 0) SYS_SPIN();  // nothing to do: wait for the unit
  }
}

}  // namespace

UINT32 _vpost_width = 320;
UINT32 _vpost_height = 240;
UINT32 _JPEG_OUTPUT_BUFSZ;
UINT8* _OverlayBufferPool0;
UINT8* _OverlayBufferPool1;

VOID avi_display_size(UINT32* puWidth, UINT32* puHeight) {
  static const UINT32 kTvSizes[4][2] = {{320, 240}, {640, 240}, {640, 480}, {720, 480}};
  UINT32 tv = inp32(REG_LCM_TVCtl);
  if ((tv & 1) && ((tv >> 8) & 3) == 1) {
    *puWidth = kTvSizes[(tv >> 14) & 3][0];
    *puHeight = kTvSizes[(tv >> 14) & 3][1];
    return;
  }
  *puWidth = (inp32(REG_LCM_TCON4) >> 16) & 0x3FF;
  *puHeight = inp32(REG_LCM_TCON3) & 0xFFFF;
}

extern "C" {

INT mfl_avi_player(MV_CFG_T* ptMvCfg) {
  MV_INFO_T* info = ptMvCfg->data_info;
  AVI_T* avi = &s_tAvi;
  if (ptMvCfg->vid_init_decode == nullptr || ptMvCfg->vid_dec_frame == nullptr || ptMvCfg->vid_dec_state == nullptr)
    return MFL_ERR_MEDIA_NOT_SUPPORTED;
  _nAudioChunkSize = kPcmStep;
  _bCanDecodeVideo = FALSE;
  bIsAuStarted = bIsVidStarted = FALSE;
  clear_audio_position();
  INT ret = avi_file_parser(ptMvCfg, avi, input(ptMvCfg));
  if (ret < 0) return ret;
  ret = allocate_buffers(avi);
  if (ret >= 0) ret = avi_open_cursors(ptMvCfg, avi);
  if (ret < 0) {
    release_play(avi);
    return MFL_ERR_NO_MEMORY;
  }
  choose_audio(info, avi);

  VDMA_Init();
  mfl_au_set_play_cnt(0);
  mfl_au_init_device(ptMvCfg, TRUE, FALSE);
  mfl_au_set_play_cnt(0);
  ret = mfl_au_start_play(ptMvCfg);
  if (ret >= 0) {
    bIsAuStarted = TRUE;
    s_uStatTicks = sysGetTicks(TIMER0);
    s_uStatVidBytes = s_uStatAuBytes = 0;
    ret = play_loop(ptMvCfg, avi);
  }
  if (ptMvCfg->the_end != nullptr) ptMvCfg->the_end(ptMvCfg);
  stop_audio(ptMvCfg);
  release_play(avi);
  return ret;
}

}  // extern "C"
