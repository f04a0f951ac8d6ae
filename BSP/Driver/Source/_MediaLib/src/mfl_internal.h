// What the media library's modules share beyond the public header.
#pragma once

#include <string.h>

#include "MediaLib.h"

// A stream record with nothing in it: no table, no block, no file.
inline void mfl_clear_stream(STREAM_T* ptStream) { memset(ptStream, 0, sizeof(*ptStream)); }

// The temporary directory as an 8-bit string (MFL_TEMP_DIR).
extern CHAR TEMP_DIR_ASCII[32];
