// Control entry points of the media library and its temporary files.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mfl_internal.h"
#include "zebfat.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// Applications built against the chip's records rely on their size.
static_assert(sizeof(MV_INFO_T) == 1596, "MV_INFO_T keeps its size on the chip");
#endif

namespace {

// The temporary file's name, 8-bit and UTF-16.
CHAR s_szTempName[32];
CHAR s_suTempName[64];
CHAR s_suTempDirName[64];

// Another thread (or the player's own callback) posts an action while the
// player loop polls it: the parameter is in place before the action shows.
void post(INT* action, INT* param, INT value, INT parameter) {
  *(volatile INT*)param = parameter;
  *(volatile INT*)action = value;
}

// "C:\mflx\" + name + the identifier in decimal, so that every identifier
// gives a name of its own; FAT_ERR_NAME_TOO_LONG when it does not fit.
INT temp_name(const CHAR* szFName, INT nId) {
  if (szFName == nullptr || nId < 0) return FAT_ERR_NO_FILE_NAME;
  int n = snprintf(s_szTempName, sizeof(s_szTempName), "%s\\%s%d", TEMP_DIR_ASCII, szFName, nId);
  if (n < 0 || (size_t)n >= sizeof(s_szTempName)) return FAT_ERR_NAME_TOO_LONG;
  fsAsciiToUnicode(s_szTempName, s_suTempName, TRUE);
  return 0;
}

// A temporary file for writing starts empty, even where an earlier run was
// cut short and left one of the same name.
void prepare_new_temp_file() {
  fsAsciiToUnicode(TEMP_DIR_ASCII, s_suTempDirName, TRUE);
  fsMakeDirectory(s_suTempDirName, nullptr);
  fsDeleteFile(s_suTempName, nullptr);
}

}  // namespace

extern "C" {

INT mfl_open_temp_file(BOOL bUseTempFile, STREAM_T* stream, CHAR* szFName, INT nId, INT nAccess) {
  if (bUseTempFile) {
    INT ret = temp_name(szFName, nId);
    if (ret < 0) return ret;
    if (nAccess != MFL_ACCESS_READ) prepare_new_temp_file();
    return mfl_open_stream(stream, &_mfl_tFileStrmFun, s_suTempName, nullptr, nullptr, 0, nAccess);
  }
  if (nAccess == MFL_ACCESS_READ) return mfl_seek_stream(stream, 0, 0);
  return mfl_open_stream(stream, &_mfl_tMemStrmFun, nullptr, nullptr, nullptr, 0, MFL_ACCESS_WRITE);
}

INT mflGetMovieInfo(MV_CFG_T* ptMvCfg, MV_INFO_T** ptMvInfo) {
  *ptMvInfo = ptMvCfg->data_info;
  return 0;
}

INT mflPlayControl(MV_CFG_T* ptMvCfg, PLAY_CTRL_E ePlayCtrl, INT nParam) {
  post(&ptMvCfg->data_play_action, &ptMvCfg->data_play_param, ePlayCtrl, nParam);
  return 0;
}

INT mflRecControl(MV_CFG_T* ptMvCfg, REC_CTRL_E eRecCtrl, INT nParam) {
  post(&ptMvCfg->data_rec_action, &ptMvCfg->data_rec_param, eRecCtrl, nParam);
  return 0;
}

INT mfl_common_init(MV_CFG_T* ptMvCfg) {
  MV_INFO_T* info = static_cast<MV_INFO_T*>(calloc(1, sizeof(MV_INFO_T)));
  if (info == nullptr) return MFL_ERR_NO_MEMORY;
  MOVIE_T* movie = mfl_new_movie();
  if (movie == nullptr) {
    free(info);
    return MFL_ERR_NO_MEMORY;
  }
  ptMvCfg->data_info = info;
  ptMvCfg->data_mv = movie;
  ptMvCfg->data_play_action = MFL_NO_ACTION;
  ptMvCfg->data_rec_action = MFL_NO_ACTION;
  return 0;
}

}  // extern "C"
