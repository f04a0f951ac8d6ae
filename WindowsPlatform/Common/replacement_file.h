// A file that takes the place of another only once it is whole. It is
// written under a fresh name in the target's folder, created exclusively
// (never an existing file, never through a link someone left at a name one
// could guess), and renamed over the target by Commit. Until then the
// target keeps what it held; a file never committed is removed.
//
// What the writer programs write for the user beside their files (a verify's
// copy of the board's data, a read of the flash, a converted ROM file) goes
// through it, so a shared folder cannot redirect the write and a job that
// fails half way loses nothing.
#pragma once

#include <cstddef>
#include <filesystem>

namespace pc {

class ReplacementFile {
 public:
  explicit ReplacementFile(std::filesystem::path target) : target_(std::move(target)) {}
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the fresh file (mode 0666 less the umask, as any new file);
  // false when the folder takes none.
  bool Open();
  bool IsOpen() const { return fd_ >= 0; }
  // False when not every byte was written.
  bool Write(const void* data, size_t n);
  // Closes the file and renames it over the target; false (the fresh file
  // removed) when either fails.
  bool Commit();
  // Closes and removes the fresh file; the target stays as it was.
  void Discard();

  const std::filesystem::path& Target() const { return target_; }
  // The fresh file while it is open, for work that reads or rewrites it in
  // place by name before Commit (empty otherwise).
  const std::filesystem::path& Path() const { return fresh_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path fresh_;
  int fd_ = -1;
};

}  // namespace pc
