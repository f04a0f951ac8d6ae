/*
 * Writes a ROM through a temporary file and copies image files into it. Create must succeed before
 * anything is written, and Commit closes the file, so no write can follow it. A failed write sets
 * failed_, which makes later writes and Commit refuse; callers may therefore test late, and
 * FailCopy uses the same flag to tell a write failure from a read failure.
 */
#include "rom_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace brantwick {

RomFile::~RomFile() {
  if (file_) std::fclose(file_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool RomFile::Create(const std::string& target) {
  if (target.empty()) return false;
  struct stat info {};
  // A missing target is fine. An existing one is checked for write permission because rename
  // depends on the folder's permissions and would replace a read-only file.
  if (::stat(target.c_str(), &info) == 0 && (S_ISDIR(info.st_mode) || ::access(target.c_str(), W_OK) != 0)) {
    return false;
  }
  // mkstemp replaces the six X with a unique ending. Staying in the target's folder keeps the
  // later rename within one file system.
  std::string name = target + ".XXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "w+b");
  if (!file_) {
    ::close(fd);
    ::unlink(name.c_str());
    return false;
  }
  // The ROM gets the permissions a newly created file would have.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  target_ = target;
  // Set only once the file is open, as the destructor unlinks whatever is named here; the failures
  // above clean up for themselves.
  temporary_ = name;
  return true;
}

bool RomFile::Write(const void* data, size_t size) {
  if (failed_ || !file_) return false;
  if (size && std::fwrite(data, 1, size, file_) != size) failed_ = true;
  if (failed_) return false;
  position_ += size;
  // Writing after a Seek back need not grow the file: at size 100, a Seek to 10 and 4 bytes leave
  // position 14 and size 100.
  if (position_ > size_) size_ = position_;
  return true;
}

bool RomFile::Fill(uint8_t byte, uint64_t count) {
  std::vector<uint8_t> block(4096, byte);
  while (count > 0) {
    size_t n = count < block.size() ? static_cast<size_t>(count) : block.size();
    if (!Write(block.data(), n)) return false;
    count -= n;
  }
  return true;
}

bool RomFile::Seek(uint64_t position) {
  // A position past the end is refused without setting failed_, so writing can go on where it was.
  if (failed_ || !file_ || position > size_) return false;
  if (::fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) {
    failed_ = true;
    return false;
  }
  position_ = position;
  return true;
}

bool RomFile::ReadBack(uint64_t position, void* out, size_t n) {
  if (failed_ || !file_ || position > size_ || n > size_ - position) return false;
  // A stream open for both needs a flush or a seek between writing and reading, and a seek again
  // before the next write.
  const bool read = std::fflush(file_) == 0 && ::fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0 &&
                    std::fread(out, 1, n, file_) == n;
  // Back to where the next write goes.
  if (::fseeko(file_, static_cast<off_t>(position_), SEEK_SET) != 0) failed_ = true;
  return read && !failed_;
}

bool RomFile::Commit() {
  if (failed_ || !file_) return false;
  // The data is forced to disk before the rename, so that after a crash the target's name does not
  // stand for content that was never stored.
  bool flushed = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
  // fclose stands first in the condition so that the file is closed even when the flush failed.
  flushed = std::fclose(file_) == 0 && flushed;
  file_ = nullptr;
  // On failure temporary_ keeps its name, and the destructor removes the file.
  if (!flushed || ::rename(temporary_.c_str(), target_.c_str()) != 0) return false;
  temporary_.clear();
  return true;
}

int FailBuild(pc::UiServices& ui, const char* text) {
  ui.MessageBox(text);
  return -1;
}

int FailCopy(pc::UiServices& ui, const RomFile& rom) {
  return FailBuild(ui, rom.Failed() ? kWriteTargetError : kReadImageError);
}

int FinishBuild(pc::UiServices& ui, RomFile& rom) {
  if (!rom.Commit()) return FailBuild(ui, kWriteTargetError);
  ui.MessageBox(kCreationSuccess);
  return 0;
}

ImageFile::~ImageFile() {
  if (file_) std::fclose(file_);
}

bool ImageFile::Open(const std::string& path) {
  // Not blocking: opening a pipe must not wait for a writer.
  int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !(file_ = ::fdopen(fd, "rb"))) {
    ::close(fd);
    return false;
  }
  size_ = static_cast<uint64_t>(info.st_size);
  return true;
}

bool ImageFile::CopyTo(RomFile& rom, size_t piece, const std::function<void(uint8_t*, size_t&)>& on_piece) {
  if (!file_) return false;
  std::vector<uint8_t> buffer(piece);
  uint64_t left = size_;
  while (left > 0) {
    size_t want = left < piece ? static_cast<size_t>(left) : piece;
    if (std::fread(buffer.data(), 1, want, file_) != want) return false;  // shorter than its size
    // Taken off before on_piece can enlarge want, because left counts bytes of the image, not of
    // the ROM.
    left -= want;
    if (on_piece) on_piece(buffer.data(), want);
    if (!rom.Write(buffer.data(), want)) return false;
  }
  // Anything behind the size taken at opening means the file grew.
  return std::fgetc(file_) == EOF && !std::ferror(file_);
}

}  // namespace brantwick
