// The files a ROM builder writes and reads.
//
// RomFile: the ROM file is written under a temporary name in the target's
// folder and takes the target's name only when the build has succeeded, so
// a build that fails leaves no partial ROM and an earlier file of that name
// as it was.
//
// ImageFile: an image file whose size is taken when it is opened; reading
// it must give exactly that many bytes, so a file that changes size while
// it is read (or cannot be read) fails the build instead of leaving data
// that disagrees with the sizes written in tables and footers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "ui_services.h"

namespace brantwick {

// Texts of the builders' outcomes.
constexpr const char* kScriptFileError = "ERROR: Can't open script file !";
constexpr const char* kTargetFileError = "ERROR: Can't open  target file !";
constexpr const char* kBootloaderFileError = "ERROR: Can't open bootloader file !";
constexpr const char* kImageFileError = "ERROR: Can't open image file !";
constexpr const char* kArrangementError =
    "ERROR:\nImage arrangement error.\nPlease check image size, base address and arrangement!\n";
constexpr const char* kCreationSuccess = "creation success !!";
// An image file that gave other bytes than its size, and a ROM file that
// could not be written whole.
constexpr const char* kReadImageError = "ERROR: Can't read image file !";
constexpr const char* kWriteTargetError = "ERROR: Can't write target file !";

class RomFile {
 public:
  RomFile() = default;
  RomFile(const RomFile&) = delete;
  RomFile& operator=(const RomFile&) = delete;
  // Removes the temporary file unless Commit succeeded.
  ~RomFile();

  // False when the target cannot be written (its folder missing or not
  // writable, the target a folder or read-only).
  bool Create(const std::string& target);
  // Appends; false once any write failed.
  bool Write(const void* data, size_t size);
  bool Fill(uint8_t byte, uint64_t count);
  // Moves the write position (within what was written).
  bool Seek(uint64_t position);
  uint64_t Position() const { return position_; }
  uint64_t Size() const { return size_; }
  // Reads back `n` bytes written at `position` (the write position stays);
  // false when they are not all there.
  bool ReadBack(uint64_t position, void* out, size_t n);
  // True once a write failed.
  bool Failed() const { return failed_; }
  // Flushes and gives the file the target's name.
  bool Commit();

 private:
  std::FILE* file_ = nullptr;
  std::string target_, temporary_;
  uint64_t position_ = 0, size_ = 0;
  bool failed_ = false;
};

// Shows `text` and gives -1, the builders' failure.
int FailBuild(pc::UiServices& ui, const char* text);
// The failure of a copy: the ROM file could not be written, or the image
// not read as it was measured.
int FailCopy(pc::UiServices& ui, const RomFile& rom);
// Gives the ROM file its name and shows the success; 0, or -1 after the
// failure.
int FinishBuild(pc::UiServices& ui, RomFile& rom);

class ImageFile {
 public:
  ImageFile() = default;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  ~ImageFile();

  // False when it cannot be opened or is no regular file (a folder, a
  // device or a pipe has no size to copy).
  bool Open(const std::string& path);
  uint64_t Size() const { return size_; }
  // Copies the whole file into `rom` at its position in pieces of `piece`
  // bytes, handing each piece to `on_piece` (may be empty) before it is
  // written. False when the file gives more or fewer bytes than its size,
  // or a write fails (rom.Write tells which).
  bool CopyTo(RomFile& rom, size_t piece, const std::function<void(uint8_t*, size_t&)>& on_piece = {});

 private:
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace brantwick
