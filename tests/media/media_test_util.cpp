/*
 * Opens the same bytes as a memory block, a file on C: or an application's stream table, so one
 * test can run over each. The table's functions find a stream's host buffer by its hFile in the
 * map from host_streams(), which user_open fills and user_close empties. After a close, seek,
 * read, write and peek report that the stream isn't opened.
 */
#include "media_test_util.h"

#include <string.h>

namespace media_test {
namespace {

constexpr INT kNotOpened = MFL_ERR_STREAM_NOT_OPENED;

HostStream* host(STREAM_T* s) {
  auto it = host_streams().find(s->hFile);
  return it != host_streams().end() ? &it->second : nullptr;
}

INT user_open(STREAM_T* s, CHAR*, CHAR*, UINT8* base, UINT32 len, INT access) {
  // Keys start at 1, so a zeroed stream, as user_close leaves it, matches no buffer.
  static INT next_key = 1;
  // Saved because the memset would wipe the table pointer as well.
  STRM_FUN_T* fun = s->ptStrmFun;
  memset(s, 0, sizeof(*s));
  s->ptStrmFun = fun;
  s->eStrmType = MFL_STRM_USER;
  s->hFile = next_key++;
  HostStream& h = host_streams()[s->hFile];
  // The bytes are copied, so the caller may free its own; opened any other way, the buffer starts
  // empty.
  if (access == MFL_ACCESS_READ && base != nullptr) h.data.assign(base, base + len);
  return 0;
}
BOOL user_is_opened(STREAM_T* s) { return host(s) != nullptr; }
INT user_seek(STREAM_T* s, INT offset, INT whence) {
  HostStream* h = host(s);
  if (h == nullptr) return kNotOpened;
  // An unknown whence becomes -1 and fails below. From the end of 10 bytes, offset -3 lands on 7;
  // landing exactly on the end is allowed.
  long long base = whence == 0 ? 0 : whence == 1 ? (long long)h->pos : whence == 2 ? (long long)h->data.size() : -1;
  long long target = base + offset;
  if (base < 0 || target < 0 || target > (long long)h->data.size()) return MFL_ERR_SEEK;
  h->pos = (size_t)target;
  s->ucBitRemainder = 0;
  return 0;
}
INT user_get_pos(STREAM_T* s) {
  HostStream* h = host(s);
  return h != nullptr ? (INT)h->pos : 0;
}
INT user_close(STREAM_T* s) {
  host_streams().erase(s->hFile);
  memset(s, 0, sizeof(*s));
  return 0;
}
INT user_read(STREAM_T* s, UINT8* out, INT n, BOOL skip) {
  HostStream* h = host(s);
  if (h == nullptr) return kNotOpened;
  // The end is reported before n is looked at, even for a zero-byte read.
  if (h->pos >= h->data.size()) return MFL_ERR_END_OF_STREAM;
  if (n <= 0) return 0;
  // Reads may be short: 8 asked with 3 left returns 3. Skipping advances the same way without
  // touching 'out'.
  size_t count = std::min((size_t)n, h->data.size() - h->pos);
  if (!skip) memcpy(out, h->data.data() + h->pos, count);
  h->pos += count;
  return (INT)count;
}
INT user_write(STREAM_T* s, UINT8* in, INT n) {
  HostStream* h = host(s);
  if (h == nullptr) return kNotOpened;
  // Writing 4 bytes at position 2 of 5 grows the buffer to 6.
  if (h->pos + n > h->data.size()) h->data.resize(h->pos + n);
  memcpy(h->data.data() + h->pos, in, (size_t)n);
  h->pos += n;
  return 0;
}
INT user_peek(STREAM_T* s, UINT8* out, INT n) {
  HostStream* h = host(s);
  if (h == nullptr) return kNotOpened;
  // Copies what is left even when that is too little, then reports the end; the position stays
  // put.
  size_t count = std::min((size_t)std::max(n, 0), h->data.size() - h->pos);
  memcpy(out, h->data.data() + h->pos, count);
  return count == (size_t)std::max(n, 0) ? 0 : MFL_ERR_END_OF_STREAM;
}

}  // namespace

// Filled by position, so the order must match the members of STRM_FUN_T.
STRM_FUN_T user_table = {user_open, user_is_opened, user_seek, user_get_pos, user_close,
                         user_read, user_write,     user_peek, nullptr};

std::map<INT, HostStream>& host_streams() {
  static std::map<INT, HostStream> streams;
  return streams;
}

const char* name(Backend b) {
  switch (b) {
    case Backend::Memory:
      return "memory";
    case Backend::File:
      return "file";
    default:
      return "user";
  }
}

INT MediaTest::open_over(Backend b, STREAM_T* stream, const std::vector<UINT8>& bytes) {
  *stream = {};
  switch (b) {
    case Backend::Memory:
      // Held in the fixture so the address outlives this call; another memory open replaces it.
      block_ = bytes;
      return mfl_open_stream(stream, &_mfl_tMemStrmFun, nullptr, nullptr, block_.data(), (UINT32)block_.size(),
                             MFL_ACCESS_READ);
    case Backend::File: {
      INT ret = zt::write_all("C:\\data.bin", std::string(bytes.begin(), bytes.end()), FS_OPEN_CREATE | FS_OPEN_TRUNCATE);
      if (ret < 0) return ret;
      return mfl_open_stream(stream, &_mfl_tFileStrmFun, zt::Wide("C:\\data.bin"), nullptr, nullptr, 0,
                             MFL_ACCESS_READ);
    }
    default: {
      // A local copy is enough, since user_open takes its own.
      std::vector<UINT8> copy = bytes;
      return mfl_open_stream(stream, &user_table, nullptr, nullptr, copy.data(), (UINT32)copy.size(), MFL_ACCESS_READ);
    }
  }
}

std::string file_content(const std::string& path) { return zt::read_all(path); }

bool file_exists(const std::string& path) {
  // Any failure to open counts as absent; the handle is given back at once.
  INT h = fsOpenFile(zt::Wide(path), nullptr, FS_OPEN_READ);
  if (h < 0) return false;
  fsCloseFile(h);
  return true;
}

}  // namespace media_test
