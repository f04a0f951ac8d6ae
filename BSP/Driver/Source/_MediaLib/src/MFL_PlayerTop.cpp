// The media player entry: opens the configured input, runs the player of its
// media type and ends the movie. Nothing of a play outlives it: the
// configuration's movie and information pointers are cleared again.

#include <stdlib.h>

#include "mfl_internal.h"
#include "zebfat.h"

namespace {

void end_movie(MV_CFG_T* ptMvCfg) {
  free(ptMvCfg->data_info);
  mfl_destroy_movie(ptMvCfg->data_mv);
  ptMvCfg->data_info = nullptr;
  ptMvCfg->data_mv = nullptr;
}

UINT32 input_size(MV_CFG_T* ptMvCfg, STREAM_T* ptIn) {
  if (ptMvCfg->eInStrmType == MFL_STRM_MEMORY) return ptMvCfg->uInMediaMemSize;
  if (ptMvCfg->eInStrmType != MFL_STRM_FILE) return 0;
  INT64 size = fsGetFileSize(ptIn->hFile);
  return size < 0 ? 0 : size > 0xFFFFFFFF ? 0xFFFFFFFFu : (UINT32)size;
}

}  // namespace

extern "C" {

INT mflMediaPlayer(MV_CFG_T* ptMvCfg) {
  INT ret = mfl_common_init(ptMvCfg);
  if (ret < 0) return ret;
  STREAM_T* in = &ptMvCfg->data_mv->tInMediaStrm;
  ret = mfl_open_input(ptMvCfg, in);
  if (ret < 0) {
    end_movie(ptMvCfg);
    return ret;
  }
  ptMvCfg->data_info->uInputFileSize = input_size(ptMvCfg, in);
  ret = ptMvCfg->eInMediaType == MFL_MEDIA_AVI ? mfl_avi_player(ptMvCfg) : MFL_ERR_MEDIA_NOT_SUPPORTED;
  end_movie(ptMvCfg);
  return ret < 0 ? ret : 0;
}

}  // extern "C"
