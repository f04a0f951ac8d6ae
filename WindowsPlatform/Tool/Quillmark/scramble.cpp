/*
 * XORs a file in place with a repeating 32-byte key, piece by piece, and reports the outcome as a
 * status that a second function turns into text. The key is read before the output is opened, so a
 * missing key leaves the output untouched.
 */
#include "scramble.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace quillmark {

namespace {

// Must stay a multiple of the key length: 32768 is 1024 keys, so the byte at file offset 32769,
// index 1 of the second piece, takes key[1].
constexpr size_t kScramblePiece = 32768;

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool ReadScrambleKey(const std::string& path, ScrambleKey& key) {
  Fd file{::open(path.c_str(), O_RDONLY)};
  if (file.fd < 0) return false;
  // The caller's array arrives uninitialized, and a short file does not fill it.
  key.fill(0);
  size_t have = 0;
  // A read may return fewer bytes than asked for, so it is repeated until the key is full or the
  // file ends.
  while (have < key.size()) {
    ssize_t got = ::read(file.fd, key.data() + have, key.size() - have);
    if (got < 0) return false;
    if (got == 0) break;
    have += (size_t)got;
  }
  key[31] = 0;  // a 32-byte key is the first 31 bytes and a zero
  return true;
}

ScrambleStatus ScrambleFile(const std::string& key_path, const std::string& output,
                            const pc::ManualResetEvent* cancel) {
  ScrambleKey key;
  if (!ReadScrambleKey(key_path, key)) return ScrambleStatus::kNoKey;
  Fd file{::open(output.c_str(), O_RDWR)};
  if (file.fd < 0) return ScrambleStatus::kNoOutput;
  std::vector<uint8_t> piece(kScramblePiece);
  for (off_t offset = 0;; offset += (off_t)kScramblePiece) {
    // Pieces already written stay scrambled after a cancel or an error, so the file is then only
    // partly converted.
    if (cancel != nullptr && cancel->IsSet()) return ScrambleStatus::kCancelled;
    ssize_t got = ::pread(file.fd, piece.data(), kScramblePiece, offset);
    if (got < 0) return ScrambleStatus::kReadFailed;
    if (got == 0) break;
    // Pieces start at multiples of 32: byte i of the piece takes key[i % 32].
    for (ssize_t i = 0; i < got; ++i) piece[(size_t)i] ^= key[(size_t)i % key.size()];
    if (::pwrite(file.fd, piece.data(), (size_t)got, offset) != got) return ScrambleStatus::kWriteFailed;
  }
  return ScrambleStatus::kDone;
}

std::string ScrambleMessage(ScrambleStatus status) {
  switch (status) {
    case ScrambleStatus::kNoKey:
      return "No password file found";
    case ScrambleStatus::kNoOutput:
      return "No result file found";
    case ScrambleStatus::kReadFailed:
      return "Read file to be failed\n";
    case ScrambleStatus::kWriteFailed:
      return "Write file to be failed\n";
    default:
      return "";
  }
}

}  // namespace quillmark
