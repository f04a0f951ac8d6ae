// What the media library's modules share beyond the public header.
#pragma once

#include <string.h>

#include "MediaLib.h"

// A stream record with nothing in it: no table, no block, no file.
inline void mfl_clear_stream(STREAM_T* ptStream) { memset(ptStream, 0, sizeof(*ptStream)); }

// The start of a back end's open: the record is cleared but for its table
// and takes the back end's type; MFL_ERR_NO_STREAM_TABLE (and nothing kept)
// when it has no table.
inline INT mfl_begin_open(STREAM_T* ptStream, STRM_TYPE_E eType) {
  STRM_FUN_T* fun = ptStream->ptStrmFun;
  mfl_clear_stream(ptStream);
  if (fun == nullptr) return MFL_ERR_NO_STREAM_TABLE;
  ptStream->ptStrmFun = fun;
  ptStream->eStrmType = eType;
  return 0;
}

// The temporary directory as an 8-bit string (MFL_TEMP_DIR).
extern CHAR TEMP_DIR_ASCII[32];

// The stream table of the configured input: memory, file, or the
// application's own.
inline STRM_FUN_T* mfl_input_table(MV_CFG_T* ptMvCfg) {
  switch (ptMvCfg->eInStrmType) {
    case MFL_STRM_MEMORY:
      return &_mfl_tMemStrmFun;
    case MFL_STRM_FILE:
      return &_mfl_tFileStrmFun;
    default:
      return ptMvCfg->ptStrmUserFun;
  }
}

// Opens a stream on the configured input for reading.
inline INT mfl_open_input(MV_CFG_T* ptMvCfg, STREAM_T* ptStream) {
  return mfl_open_stream(ptStream, mfl_input_table(ptMvCfg), ptMvCfg->suInMediaFile, ptMvCfg->szIMFAscii,
                         (UINT8*)ptMvCfg->uInMediaMemAddr, ptMvCfg->uInMediaMemSize, MFL_ACCESS_READ);
}
