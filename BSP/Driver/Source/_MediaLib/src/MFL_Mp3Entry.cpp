// The MP3 player entry: this library plays no MP3.

#include "MediaLib.h"

extern "C" INT mfl_mp3_player(MV_CFG_T* ptMvCfg) {
  (void)ptMvCfg;
  return MFL_ERR_MP3_NOT_SUPPORTED;
}
