// The image disk: the physical disk that the FAT library builds a volume on,
// held in RAM up to 128 MB and in a work file above. New image disks are
// filled with the program's random sequence before the library sees them.
// The driver's first slot fills the buffers that the format passes it with
// the same sequence when the image is to be scrambled.
//
// One image disk is connected at a time; it runs on the dialog's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "crt_rand.h"
#include "zebfat.h"

namespace quillmark {

class ImageDisk {
 public:
  static constexpr uint64_t kRamLimit = 0x8000000;  // 128 MB
  static constexpr size_t kFileBuffer = 0x40000;    // 256 KB
  static constexpr int kSectorSize = 512;

  enum class Status { kOk, kNoMemory, kWorkFileFailed, kWriteFailed };
  using Print = std::function<void(const std::string&)>;

  // 'bytes' of image; 'work_file' is used above the RAM limit (and receives
  // the image from RAM). With 'prefill' the driver's first slot fills
  // buffers from 'rand'. Progress texts go to 'print'.
  ImageDisk(uint64_t bytes, std::string work_file, CrtRand& rand, bool prefill, Print print);
  // Takes the disk back from the library when it is still connected.
  ~ImageDisk();
  ImageDisk(const ImageDisk&) = delete;
  ImageDisk& operator=(const ImageDisk&) = delete;

  // Sets up the storage, fills every sector with random bytes (progress 0
  // to 20 on the way) and connects the disk to the library.
  Status Create(const std::function<void(int)>& progress);
  // Writes the image (its first 'sectors' sectors) to the work file in RAM
  // mode; in file mode the work file holds it already. Progress 60 to 100.
  Status Dump(uint32_t sectors, const std::function<void(int)>& progress);
  // Takes the disk back from the library.
  void Disconnect();

  bool InRam() const { return bytes_ <= kRamLimit; }
  PDISK_T* Disk() { return &disk_; }
  uint32_t TotalSectors() const { return (uint32_t)(bytes_ / kSectorSize); }
  // The high-water mark: the highest sector + 1 written through the driver
  // while counting is on.
  void CountMark(bool on) { count_mark_ = on; }
  uint32_t Mark() const { return mark_; }
  // The storage, for tests.
  bool LoadSectors(uint32_t first, uint32_t count, uint8_t* out) const;

 private:
  static INT Prefill(PDISK_T* disk, INT bytes, UINT8* buffer);
  static INT Read(PDISK_T* disk, UINT32 first, INT count, UINT8* buffer);
  static INT Write(PDISK_T* disk, UINT32 first, INT count, UINT8* buffer, BOOL blocking);
  static INT Ioctl(PDISK_T* disk, INT control, VOID* param);
  static STORAGE_DRIVER_T* Driver();

  Status Fill(const std::function<void(int)>& progress);
  bool StoreSectors(uint32_t first, uint32_t count, const uint8_t* in);

  uint64_t bytes_;
  std::string work_file_;
  CrtRand& rand_;
  bool prefill_;
  Print print_;
  PDISK_T disk_{};
  struct RamFree {
    size_t bytes;
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], RamFree> ram_{nullptr, RamFree{0}};
  int fd_ = -1;
  bool connected_ = false;
  bool count_mark_ = false;
  uint32_t mark_ = 0;
};

}  // namespace quillmark
