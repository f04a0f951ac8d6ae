// Memory back end of the streams: the caller's block, or a block of the
// stream's own that grows in steps of 4096 bytes as it is written.

#include <stdlib.h>
#include <string.h>

#include "mfl_internal.h"

namespace {

constexpr UINT32 kGrowStep = 4096;

UINT32 position(const STREAM_T* s) { return (UINT32)(s->pucMemPtr - s->pucMemBase); }

// Relies on the position staying at or below uMemValidSize, which msm_seek and msm_write both
// keep; past it the unsigned difference would wrap to a huge count.
UINT32 remaining(const STREAM_T* s) { return s->uMemValidSize - position(s); }

INT msm_open(STREAM_T* s, CHAR* suFileName, CHAR* szAsciiName, UINT8* pucMemBase, UINT32 ulMemLen, INT access) {
  (void)suFileName;
  (void)szAsciiName;
  INT ret = mfl_begin_open(s, MFL_STRM_MEMORY);
  if (ret < 0) return ret;
  if (access == MFL_ACCESS_READ || pucMemBase != nullptr) {
    s->pucMemBase = pucMemBase;
    s->pucMemEnd = pucMemBase + (pucMemBase != nullptr ? ulMemLen : 0);
    // Data in a block opened for reading is valid at once. A caller's block opened for writing
    // starts with none: ulMemLen only sets pucMemEnd, and the valid size rises as msm_write fills
    // it.
    s->uMemValidSize = access == MFL_ACCESS_READ && pucMemBase != nullptr ? ulMemLen : 0;
  } else {
    s->pucMemBase = static_cast<UINT8*>(malloc(kGrowStep));
    if (s->pucMemBase == nullptr) {
      mfl_clear_stream(s);
      return MFL_ERR_NO_MEMORY;
    }
    s->pucMemEnd = s->pucMemBase + kGrowStep;
    // Marks the block as the stream's own, so that msm_write may replace it and msm_close frees
    // it; a caller's block is never freed here.
    s->bIsRealocable = TRUE;
  }
  s->pucMemPtr = s->pucMemBase;
  return 0;
}

BOOL msm_is_opened(STREAM_T* s) { return s->pucMemBase != nullptr ? TRUE : FALSE; }

INT msm_seek(STREAM_T* s, INT offset, INT whence) {
  if (s->pucMemBase == nullptr) return MFL_ERR_STREAM_NOT_OPENED;
  INT64 target;
  switch (whence) {
    case 0:
      target = offset;
      break;
    case 1:
      target = (INT64)position(s) + offset;
      break;
    case 2:
      target = (INT64)s->uMemValidSize + offset;
      break;
    default:
      return MFL_ERR_SEEK;
  }
  // The end of the valid data itself is a legal target, so writing can go on from there.
  if (target < 0 || target > (INT64)s->uMemValidSize) return MFL_ERR_SEEK;
  s->pucMemPtr = s->pucMemBase + target;
  s->ucBitRemainder = 0;
  return 0;
}

INT msm_get_pos(STREAM_T* s) { return (INT)position(s); }

INT msm_close(STREAM_T* s) {
  if (s->bIsRealocable) free(s->pucMemBase);
  mfl_clear_stream(s);
  return 0;
}

INT msm_read(STREAM_T* s, UINT8* pucBuff, INT n, BOOL bIsSkip) {
  if (s->pucMemBase == nullptr) return MFL_ERR_STREAM_NOT_OPENED;
  // Tested before n, so even a read of 0 bytes gives end of stream here, while msm_peek returns 0
  // for it.
  if (position(s) >= s->uMemValidSize) return MFL_ERR_END_OF_STREAM;
  if (n <= 0) return 0;
  UINT32 count = (UINT32)n < remaining(s) ? (UINT32)n : remaining(s);
  if (!bIsSkip) memcpy(pucBuff, s->pucMemPtr, count);
  s->pucMemPtr += count;
  return (INT)count;
}

// Copies what is there of the n bytes; fewer than n before the end of the
// valid data gives end of stream.
INT msm_peek(STREAM_T* s, UINT8* pucBuff, INT n) {
  if (s->pucMemBase == nullptr) return MFL_ERR_STREAM_NOT_OPENED;
  if (n <= 0) return 0;
  UINT32 count = (UINT32)n < remaining(s) ? (UINT32)n : remaining(s);
  memcpy(pucBuff, s->pucMemPtr, count);
  return count == (UINT32)n ? 0 : MFL_ERR_END_OF_STREAM;
}

// Makes room for 'needed' bytes from the base: whole steps of 4096 bytes,
// the valid content carried over.
INT grow(STREAM_T* s, UINT32 needed) {
  // Rounds up to whole steps: 4096 stays 4096, 4097 gives 8192. 'needed' must be at least 1, or
  // the subtraction wraps.
  UINT32 size = (needed - 1) / kGrowStep * kGrowStep + kGrowStep;
  UINT8* block = static_cast<UINT8*>(malloc(size));
  if (block == nullptr) return MFL_ERR_NO_MEMORY;
  // The offset is taken while the old base still stands, since pucMemPtr has to be rebuilt in the
  // new block. A failed malloc above leaves the stream as it was.
  UINT32 pos = position(s);
  memcpy(block, s->pucMemBase, s->uMemValidSize);
  free(s->pucMemBase);
  s->pucMemBase = block;
  s->pucMemEnd = block + size;
  s->pucMemPtr = block + pos;
  return 0;
}

INT msm_write(STREAM_T* s, UINT8* pucBuff, INT n) {
  if (s->pucMemBase == nullptr) return MFL_ERR_STREAM_NOT_OPENED;
  if (n <= 0) return 0;
  // Summed in 64 bits so that a large position plus n can't wrap and pass the capacity check.
  UINT64 needed = (UINT64)position(s) + (UINT32)n;
  if (needed > (UINT64)(s->pucMemEnd - s->pucMemBase)) {
    if (!s->bIsRealocable) return MFL_ERR_MEMORY_BLOCK_FULL;
    if (needed > 0x7FFFFFFF) return MFL_ERR_NO_MEMORY;
    INT ret = grow(s, (UINT32)needed);
    if (ret < 0) return ret;
  }
  memcpy(s->pucMemPtr, pucBuff, (size_t)n);
  s->pucMemPtr += n;
  // Overwriting earlier data after a seek back leaves the valid size alone; only writing past it
  // extends it.
  if (position(s) > s->uMemValidSize) s->uMemValidSize = position(s);
  return 0;
}

}  // namespace

extern "C" {

STRM_FUN_T _mfl_tMemStrmFun = {msm_open, msm_is_opened, msm_seek, msm_get_pos, msm_close,
                               msm_read, msm_write,     msm_peek, nullptr};

}  // extern "C"
