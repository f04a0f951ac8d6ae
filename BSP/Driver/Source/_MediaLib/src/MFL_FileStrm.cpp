// File back end of the streams, on the FAT library's public calls. Reads,
// peeks and seeks keep within the file as the memory back end keeps within
// its valid data, so the two give the same results.

#include "mfl_internal.h"
#include "zebfat.h"

namespace {

constexpr UINT32 kReadFlags = FS_OPEN_READ | FS_OPEN_CLUSTER_CACHE;
constexpr UINT32 kWriteFlags = FS_OPEN_READ | FS_OPEN_CREATE;

bool opened(const STREAM_T* s) { return s->hFile > 0; }

INT64 position(const STREAM_T* s) {
  UINT32 pos = 0;
  return fsGetFilePosition(s->hFile, &pos) < 0 ? -1 : (INT64)pos;
}

INT fsm_open(STREAM_T* s, CHAR* suFileName, CHAR* szAsciiName, UINT8* pucMemBase, UINT32 ulMemLen, INT access) {
  (void)pucMemBase;
  (void)ulMemLen;
  INT ret = mfl_begin_open(s, MFL_STRM_FILE);
  if (ret < 0) return ret;
  INT h = fsOpenFile(suFileName, szAsciiName, access == MFL_ACCESS_READ ? kReadFlags : kWriteFlags);
  if (h < 0) {
    mfl_clear_stream(s);
    return h;
  }
  s->hFile = h;
  return 0;
}

BOOL fsm_is_opened(STREAM_T* s) { return opened(s) ? TRUE : FALSE; }

INT fsm_get_pos(STREAM_T* s) {
  if (!opened(s)) return 0;
  INT64 pos = position(s);
  return pos < 0 ? MFL_ERR_FILE_STREAM : (INT)pos;
}

// A target before the start or beyond the end of the file is refused, as in
// a memory stream (the FAT library would clamp the one and grow the file to
// the other).
INT fsm_seek(STREAM_T* s, INT offset, INT whence) {
  if (!opened(s)) return MFL_ERR_STREAM_NOT_OPENED;
  INT64 size = fsGetFileSize(s->hFile);
  INT64 pos = position(s);
  if (size < 0 || pos < 0) return MFL_ERR_SEEK;
  INT64 target;
  switch (whence) {
    case 0:
      target = offset;
      break;
    case 1:
      target = pos + offset;
      break;
    case 2:
      target = size + offset;
      break;
    default:
      return MFL_ERR_SEEK;
  }
  if (target < 0 || target > size || fsFileSeek(s->hFile, target, 0) < 0) return MFL_ERR_SEEK;
  s->ucBitRemainder = 0;
  return 0;
}

INT fsm_close(STREAM_T* s) {
  if (opened(s)) fsCloseFile(s->hFile);
  mfl_clear_stream(s);
  return 0;
}

// Skips at most to the end of the file.
INT skip(STREAM_T* s, INT n) {
  INT64 size = fsGetFileSize(s->hFile);
  INT64 pos = position(s);
  if (size < 0 || pos < 0) return MFL_ERR_FILE_STREAM;
  INT64 count = n < size - pos ? n : size - pos;
  if (fsFileSeek(s->hFile, count, 1) < 0) return MFL_ERR_FILE_STREAM;
  return (INT)count;
}

INT fsm_read(STREAM_T* s, UINT8* pucBuff, INT n, BOOL bIsSkip) {
  if (s->hFile < 1) return MFL_ERR_STREAM_NOT_OPENED;
  if (fsIsEOF(s->hFile)) return MFL_ERR_END_OF_STREAM;
  if (n <= 0) return 0;
  if (bIsSkip) return skip(s, n);
  INT count = 0;
  if (fsReadFile(s->hFile, pucBuff, n, &count) >= 0) return count;
  return fsIsEOF(s->hFile) ? MFL_ERR_END_OF_STREAM : MFL_ERR_FILE_STREAM;
}

// Reads and goes back by what was read; fewer than n bytes before the end of
// the file gives end of stream.
INT fsm_peek(STREAM_T* s, UINT8* pucBuff, INT n) {
  if (s->hFile < 1) return MFL_ERR_STREAM_NOT_OPENED;
  if (n <= 0) return 0;
  INT count = 0;
  if (!fsIsEOF(s->hFile)) {
    count = fsm_read(s, pucBuff, n, FALSE);
    if (count < 0) return count;
    if (fsFileSeek(s->hFile, -count, 1) < 0) return MFL_ERR_FILE_STREAM;
  }
  return count == n ? 0 : MFL_ERR_END_OF_STREAM;
}

INT fsm_write(STREAM_T* s, UINT8* pucBuff, INT n) {
  if (s->hFile <= 0) return MFL_ERR_STREAM_NOT_OPENED;
  if (n <= 0) return 0;
  INT count = 0;
  INT ret = fsWriteFile(s->hFile, pucBuff, n, &count);
  if (ret < 0) return ret;
  return count < n ? FAT_ERR_DISK_FULL : 0;
}

}  // namespace

extern "C" {

STRM_FUN_T _mfl_tFileStrmFun = {fsm_open, fsm_is_opened, fsm_seek, fsm_get_pos, fsm_close,
                                fsm_read, fsm_write,     fsm_peek, nullptr};

}  // extern "C"
