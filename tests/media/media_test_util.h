// The three stream back ends over the same bytes, for tests that run one
// table of operations on each: a memory block, a file on a FAT volume (C:
// on a RAM test disk) and an application table (a host buffer per stream).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "MediaLib.h"
#include "fat_test_util.h"

namespace media_test {

// An application's stream table: each stream's hFile names a host buffer.
struct HostStream {
  std::vector<UINT8> data;
  size_t pos = 0;
};
extern STRM_FUN_T user_table;
std::map<INT, HostStream>& host_streams();

enum class Backend { Memory, File, User };
const char* name(Backend b);
constexpr Backend kBackends[] = {Backend::Memory, Backend::File, Backend::User};

// A mounted C: (the FAT library's RAM-disk fixture) for the file back end.
class MediaTest : public zt::VolumeTest {
 protected:
  // Opens 'stream' for reading over 'bytes' on a back end; the file is
  // C:\data.bin.
  INT open_over(Backend b, STREAM_T* stream, const std::vector<UINT8>& bytes);
  std::vector<UINT8> block_;  // the memory back end's block
};

// The content of a file of C: ("" when it cannot be opened).
std::string file_content(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace media_test
