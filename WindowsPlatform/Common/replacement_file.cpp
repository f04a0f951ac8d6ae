/*
 * Writes a new file under a temporary name and moves it over the target at the end. The order is
 * Open, any number of Writes, then Commit; Discard undoes an unfinished run and is also called by
 * Open, a failed Commit and the destructor.
 */
#include "replacement_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace pc {

namespace {

constexpr int kNameTries = 100;

// ".<name>.<random>": hidden beside the target, unlikely to be taken; a
// taken name is simply tried again with another.
std::filesystem::path FreshName(const std::filesystem::path& target, std::mt19937_64& random) {
  char suffix[20];
  // The mask keeps 48 bits, which fit the 12 hexadecimal digits.
  std::snprintf(suffix, sizeof suffix, ".%012llx", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
  std::string name(1, '.');
  name.append(target.filename().string()).append(suffix);
  // Staying in the target's folder lets rename replace it in one step.
  return target.parent_path() / name;
}

}  // namespace

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Open() {
  Discard();
  std::random_device seed;
  std::mt19937_64 random((uint64_t{seed()} << 32) ^ seed());
  for (int i = 0; i < kNameTries; ++i) {
    const auto name = FreshName(target_, random);
    // O_EXCL: a new file or nothing; a link at this name is not followed.
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      fresh_ = name;
      return true;
    }
    // Only a taken name is worth another try; other errors would repeat.
    if (errno != EEXIST) return false;
  }
  return false;
}

bool ReplacementFile::Write(const void* data, size_t n) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (fd_ >= 0 && n > 0) {
    const ssize_t w = ::write(fd_, bytes, n);
    // An interrupted write is retried, and a short one continues with the remaining bytes.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  return fd_ >= 0;
}

bool ReplacementFile::Commit() {
  if (fd_ < 0) return false;
  const bool closed = ::close(fd_) == 0;
  // Cleared even when close fails, so Discard cannot close the descriptor twice.
  fd_ = -1;
  if (closed && ::rename(fresh_.c_str(), target_.c_str()) == 0) {
    fresh_.clear();
    return true;
  }
  Discard();
  return false;
}

void ReplacementFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!fresh_.empty()) ::unlink(fresh_.c_str());
  fresh_.clear();
}

}  // namespace pc
