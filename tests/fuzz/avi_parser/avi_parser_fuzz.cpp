// Fuzz target of the AVI engine's parser and index: an input is previewed as
// a movie in memory; when it parses, every chunk of both kinds is read as
// the player reads them (ADPCM blocks decoded), and seeks to the start, the
// middle and the end walk the index and read from where they land.

#include <stdint.h>
#include <string.h>

#include <vector>

#include "avi_engine.h"
#include "ima_adpcm.h"

namespace {

constexpr UINT32 kAudioBuffer = 0x10000;
constexpr UINT32 kMaxBlock = 2048;

void read_all(AVI_T* avi, STREAM_T* in, BOOL audio, bool adpcm, const AU_STRF_T& fmt) {
  static INT16 pcm[MFL_AU_DECODE_BUFF_SIZE / 2];
  UINT32 size = 0;
  while (avi_get_next_chunk(avi, audio, in, &size, FALSE) == 0) {
    if (!audio || !adpcm || fmt.nBlockAlign == 0 || fmt.nBlockAlign > kMaxBlock) continue;
    if (imaadpcmInit(fmt.nChannels, (INT)fmt.uSamplesPerSec, fmt.nBlockAlign) < 0) continue;
    for (UINT32 at = 0; at < size; at += fmt.nBlockAlign) {
      INT bytes = 0;
      UINT32 n = size - at < fmt.nBlockAlign ? size - at : fmt.nBlockAlign;
      imaadpcmBlockDec(_pucAuChunkBuff + at, (INT)n, pcm, &bytes);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<UINT8> movie(data, data + size);
  MV_CFG_T cfg;
  memset(&cfg, 0, sizeof cfg);
  cfg.eInMediaType = MFL_MEDIA_AVI;
  cfg.eInStrmType = MFL_STRM_MEMORY;
  cfg.uInMediaMemAddr = (UINTPTR)movie.data();
  cfg.uInMediaMemSize = (UINT32)movie.size();
  MV_INFO_T info;
  if (mfl_avi_preview(&cfg, &info) < 0) return 0;

  STREAM_T* in = &cfg.data_mv->tInMediaStrm;
  static AVI_T avi;
  if (avi_file_parser(&cfg, &avi, in) == 0 && avi_open_cursors(&cfg, &avi) == 0) {
    std::vector<UINT8> audio(kAudioBuffer);
    _pucAuChunkBuff = audio.data();
    _uAuChunkBuffSize = kAudioBuffer;
    bool adpcm = info.eAuCodecType == MFL_CODEC_ADPCM;
    read_all(&avi, in, TRUE, adpcm, avi.tAuStrf);
    read_all(&avi, in, FALSE, adpcm, avi.tAuStrf);
    for (UINT32 target : {0u, info.uMovieLength / 2, info.uMovieLength > 0 ? info.uMovieLength - 1 : 0u}) {
      AVI_SEEK_T pos = avi_start_position(&avi);
      if (avi_find_seek_position(&avi, in, &info, target, &pos) == 0) {
        avi_set_position(&avi, &pos);
        UINT32 chunk = 0;
        avi_get_next_chunk(&avi, TRUE, in, &chunk, FALSE);
        avi_get_next_chunk(&avi, FALSE, in, &chunk, FALSE);
      }
    }
    avi_close_cursors(&avi);
    _pucAuChunkBuff = nullptr;
    _uAuChunkBuffSize = 0;
  }
  mfl_destroy_movie(cfg.data_mv);
  return 0;
}
