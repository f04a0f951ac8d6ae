// Stream operations: calls through a stream's operations table, big-endian
// values, bit-level I/O and copies between streams.

#include <stdlib.h>

#include "mfl_internal.h"

namespace {

constexpr INT kCopyPiece = 32;

// A stream's table, or null for a record that was never opened (or was
// closed): calls on it report a stream that is not open.
STRM_FUN_T* table(STREAM_T* ptStream) { return ptStream != nullptr ? ptStream->ptStrmFun : nullptr; }

// Reads n (1..4) bytes, most significant first. A stream that ends before
// the value does gives end of stream, never a value with stale bytes.
INT read_be(STREAM_T* ptStream, INT n, UINT32* puValue) {
  UINT8 bytes[4];
  INT ret = mfl_read_stream_raw(ptStream, bytes, n, FALSE);
  if (ret < 0) return ret;
  if (ret < n) return MFL_ERR_END_OF_STREAM;
  UINT32 value = 0;
  for (INT i = 0; i < n; ++i) value = value << 8 | bytes[i];
  *puValue = value;
  return ret;
}

INT write_be(STREAM_T* ptStream, INT n, UINT32 uValue) {
  UINT8 bytes[4];
  for (INT i = 0; i < n; ++i) bytes[i] = (UINT8)(uValue >> (8 * (n - 1 - i)));
  return mfl_write_stream_raw(ptStream, bytes, n);
}

INT value_bytes(INT bitCnt) { return (bitCnt + 7) / 8; }

bool valid_bit_count(INT bitCnt) { return bitCnt >= 1 && bitCnt <= 32; }

void store_be(UINT8* pucBuff, INT n, UINT32 uValue) {
  for (INT i = 0; i < n; ++i) pucBuff[i] = (UINT8)(uValue >> (8 * (n - 1 - i)));
}

UINT32 load_be(const UINT8* pucBuff, INT n) {
  UINT32 value = 0;
  for (INT i = 0; i < n; ++i) value = value << 8 | pucBuff[i];
  return value;
}

UINT32 low_bits(UINT32 value, INT count) { return count >= 32 ? value : value & ((1u << count) - 1); }

// One copy of up to a piece: what was read is what gets written.
INT copy_piece(STREAM_T* tInStrm, STREAM_T* tOutStrm, UINT8* pucBuff, INT n) {
  INT got = mfl_read_stream_raw(tInStrm, pucBuff, n, FALSE);
  if (got <= 0) return got;
  INT put = mfl_write_stream_raw(tOutStrm, pucBuff, got);
  return put < 0 ? put : got;
}

}  // namespace

extern "C" {

INT mfl_open_stream(STREAM_T* ptStream, STRM_FUN_T* ptStrmFun, CHAR* suFileName, CHAR* szAsciiName,
                    UINT8* pucMemBase, UINT32 ulMemLen, INT access) {
  if (ptStrmFun == nullptr || ptStrmFun->open == nullptr) {
    mfl_clear_stream(ptStream);
    return MFL_ERR_NO_STREAM_TABLE;
  }
  ptStream->ptStrmFun = ptStrmFun;
  INT ret = ptStrmFun->open(ptStream, suFileName, szAsciiName, pucMemBase, ulMemLen, access);
  // A failed open leaves nothing behind: closing the record again is harmless.
  if (ret < 0) mfl_clear_stream(ptStream);
  return ret;
}

INT mfl_close_stream(STREAM_T* ptStream) {
  STRM_FUN_T* fun = table(ptStream);
  return fun != nullptr ? fun->close(ptStream) : 0;
}

BOOL mfl_is_stream_opened(STREAM_T* ptStream) {
  STRM_FUN_T* fun = table(ptStream);
  return fun != nullptr ? fun->is_opened(ptStream) : FALSE;
}

INT mfl_seek_stream(STREAM_T* ptStream, INT offset, INT seek) {
  STRM_FUN_T* fun = table(ptStream);
  return fun != nullptr ? fun->seek(ptStream, offset, seek) : MFL_ERR_STREAM_NOT_OPENED;
}

INT mfl_strm_pos(STREAM_T* ptStream) {
  STRM_FUN_T* fun = table(ptStream);
  return fun != nullptr ? fun->get_pos(ptStream) : MFL_ERR_STREAM_NOT_OPENED;
}

INT mfl_read_stream_raw(STREAM_T* ptStream, UINT8* pucBuff, INT nCount, BOOL bIsSkip) {
  STRM_FUN_T* fun = table(ptStream);
  return fun != nullptr ? fun->read(ptStream, pucBuff, nCount, bIsSkip) : MFL_ERR_STREAM_NOT_OPENED;
}

INT mfl_peek_stream_raw(STREAM_T* ptStream, UINT8* pucBuff, INT nCount) {
  STRM_FUN_T* fun = table(ptStream);
  return fun != nullptr ? fun->peek(ptStream, pucBuff, nCount) : MFL_ERR_STREAM_NOT_OPENED;
}

INT mfl_write_stream_raw(STREAM_T* ptStream, UINT8* pucBuff, INT nCount) {
  STRM_FUN_T* fun = table(ptStream);
  return fun != nullptr ? fun->write(ptStream, pucBuff, nCount) : MFL_ERR_STREAM_NOT_OPENED;
}

INT mfl_read_stream_byte(STREAM_T* ptStream, UINT8* pucValue) {
  UINT32 value = 0;
  INT ret = read_be(ptStream, 1, &value);
  if (ret > 0) *pucValue = (UINT8)value;
  return ret;
}

INT mfl_read_stream16(STREAM_T* ptStream, UINT16* pusValue) {
  UINT32 value = 0;
  INT ret = read_be(ptStream, 2, &value);
  if (ret > 0) *pusValue = (UINT16)value;
  return ret;
}

INT mfl_read_stream24(STREAM_T* ptStream, UINT32* puValue) { return read_be(ptStream, 3, puValue); }

INT mfl_read_stream32(STREAM_T* ptStream, UINT32* puValue) { return read_be(ptStream, 4, puValue); }

INT mfl_write_stream_byte(STREAM_T* ptStream, UINT8 ucValue) { return write_be(ptStream, 1, ucValue); }

INT mfl_write_stream16(STREAM_T* ptStream, UINT16 usValue) { return write_be(ptStream, 2, usValue); }

INT mfl_write_stream24(STREAM_T* ptStream, UINT32 uValue) { return write_be(ptStream, 3, uValue); }

INT mfl_write_stream32(STREAM_T* ptStream, UINT32 uValue) { return write_be(ptStream, 4, uValue); }

// The pending bits are the low ucBitRemainder bits of ucByte, the rest of
// the byte last read; whole bytes follow through the stream's read.
INT mfl_read_stream_bits(STREAM_T* ptStream, UINT8* pucBuff, INT bitCnt, INT* readCnt) {
  if (!valid_bit_count(bitCnt)) return 0;
  UINT32 value = 0;
  INT need = bitCnt;
  INT result = 0;
  INT pending = ptStream->ucBitRemainder;
  while (need > 0) {
    if (pending == 0) {
      UINT8 byte = 0;
      result = mfl_read_stream_raw(ptStream, &byte, 1, FALSE);
      if (result < 1) {
        ptStream->ucBitRemainder = 0;
        return result;
      }
      if (readCnt != nullptr) ++*readCnt;
      ptStream->ucByte = byte;
      pending = 8;
    }
    INT take = need < pending ? need : pending;
    value = value << take | low_bits(ptStream->ucByte >> (pending - take), take);
    pending -= take;
    need -= take;
  }
  ptStream->ucBitRemainder = (UINT8)pending;
  store_be(pucBuff, value_bytes(bitCnt), value);
  return result;
}

// Bits to write gather right-aligned in ucByte; each completed byte is
// written.
INT mfl_write_stream_bits(STREAM_T* ptStream, UINT8* pucBuff, INT bitCnt) {
  if (!valid_bit_count(bitCnt)) return 0;
  UINT32 value = low_bits(load_be(pucBuff, value_bytes(bitCnt)), bitCnt);
  INT result = 0;
  for (INT i = bitCnt - 1; i >= 0; --i) {
    if (ptStream->ucBitRemainder == 0) ptStream->ucByte = 0;
    ptStream->ucByte = (UINT8)(ptStream->ucByte << 1 | ((value >> i) & 1));
    if (++ptStream->ucBitRemainder < 8) continue;
    INT ret = mfl_write_stream_raw(ptStream, &ptStream->ucByte, 1);
    if (ret < 0 && result == 0) result = ret;
    ptStream->ucBitRemainder = 0;
  }
  return result;
}

INT mfl_read_stream_force_byte_align(STREAM_T* ptStream) {
  ptStream->ucBitRemainder = 0;
  return 0;
}

INT mfl_write_stream_force_byte_align(STREAM_T* ptStream) {
  if (ptStream->ucBitRemainder == 0) return 0;
  UINT8 byte = (UINT8)(ptStream->ucByte << (8 - ptStream->ucBitRemainder));
  ptStream->ucByte = 0;
  ptStream->ucBitRemainder = 0;
  INT ret = mfl_write_stream_raw(ptStream, &byte, 1);
  return ret < 0 ? ret : 0;
}

// Large copies go in one piece through a buffer of their own; small ones,
// or large ones when that buffer cannot be had, in pieces of 32 bytes. Only
// what was read is written; the copy stops at the end of the input or at
// the first failure, whose code it returns. Otherwise the result is the
// count of the last read.
INT mfl_copy_stream(STREAM_T* tInStrm, STREAM_T* tOutStrm, INT nCount) {
  if (nCount <= 0) return 0;
  if (nCount > kCopyPiece) {
    UINT8* buffer = static_cast<UINT8*>(malloc((size_t)nCount));
    if (buffer != nullptr) {
      INT ret = copy_piece(tInStrm, tOutStrm, buffer, nCount);
      free(buffer);
      return ret;
    }
  }
  UINT8 piece[kCopyPiece];
  INT ret = 0;
  while (nCount > 0) {
    INT n = nCount < kCopyPiece ? nCount : kCopyPiece;
    ret = copy_piece(tInStrm, tOutStrm, piece, n);
    if (ret < n) break;
    nCount -= n;
  }
  return ret;
}

}  // extern "C"
