/*
 * Serves the FAT library a disk whose sectors lie in mapped memory or in a work file. Create fills
 * the storage and connects it; from then on the library calls the static driver functions, which
 * find their object through 'pvPrivate' and end in LoadSectors or StoreSectors for sector
 * transfers. Disconnect comes before Dump, which writes a RAM image out and closes the work file's
 * descriptor, so that in file mode no sector can be read or written afterwards.
 */
#include "image_disk.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "zebfat_pc.h"

namespace quillmark {

namespace {

// pread/pwrite of the whole range, resuming after short transfers.
bool FullPread(int fd, uint8_t* out, size_t n, uint64_t offset) {
  while (n > 0) {
    ssize_t got = ::pread(fd, out, n, (off_t)offset);
    // A return of 0 is the end of the file: it counts as a failure, or the loop would never end.
    if (got <= 0) return false;
    out += got;
    n -= (size_t)got;
    offset += (uint64_t)got;
  }
  return true;
}

bool FullPwrite(int fd, const uint8_t* in, size_t n, uint64_t offset) {
  while (n > 0) {
    ssize_t put = ::pwrite(fd, in, n, (off_t)offset);
    if (put <= 0) return false;
    in += put;
    n -= (size_t)put;
    offset += (uint64_t)put;
  }
  return true;
}

ImageDisk* Self(PDISK_T* disk) { return static_cast<ImageDisk*>(disk->pvPrivate); }

// The RAM image is mapped straight from the system, asking for large pages:
// a 128 MB buffer then costs dozens of page faults instead of thousands.
uint8_t* MapImage(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Failure is MAP_FAILED, not null; it is turned into null for Create's test.
  if (p == MAP_FAILED) return nullptr;
  ::madvise(p, bytes, MADV_HUGEPAGE);
  return static_cast<uint8_t*>(p);
}

}  // namespace

ImageDisk::ImageDisk(uint64_t bytes, std::string work_file, CrtRand& rand, bool prefill, Print print)
    : bytes_(bytes), work_file_(std::move(work_file)), rand_(rand), prefill_(prefill), print_(std::move(print)) {}

void ImageDisk::RamFree::operator()(uint8_t* p) const { ::munmap(p, bytes); }

// The library lets go first, while the storage still exists: the mapping is freed with the
// members, after this body.
ImageDisk::~ImageDisk() {
  Disconnect();
  if (fd_ >= 0) ::close(fd_);
}

STORAGE_DRIVER_T* ImageDisk::Driver() {
  static STORAGE_DRIVER_T table = {FS_PREFILL_SLOT(&ImageDisk::Prefill), &ImageDisk::Read, &ImageDisk::Write,
                                   &ImageDisk::Ioctl};
  return &table;
}

ImageDisk::Status ImageDisk::Create(const std::function<void(int)>& progress) {
  disk_ = PDISK_T{};
  disk_.nDiskType = FS_DISK_IMAGE;
  disk_.nSectorSize = kSectorSize;
  disk_.uTotalSectorN = TotalSectors();
  disk_.uDiskSize = (UINT32)(bytes_ / 1024);
  disk_.ptDriver = Driver();
  disk_.pvPrivate = this;
  if (InRam()) {
    ram_ = std::unique_ptr<uint8_t[], RamFree>(MapImage(bytes_), RamFree{bytes_});
    if (!ram_) return Status::kNoMemory;
  } else {
    fd_ = ::open(work_file_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) return Status::kWorkFileFailed;
  }
  Status status = Fill(progress);
  if (status != Status::kOk) return status;
  // Random sector 0 holds no table or volume: nothing is mounted yet.
  if (fsPhysicalDiskConnected(&disk_) < 0) return Status::kWriteFailed;
  // Set only on success, so that Disconnect never unmounts a disk that the library did not take.
  connected_ = true;
  return Status::kOk;
}

ImageDisk::Status ImageDisk::Fill(const std::function<void(int)>& progress) {
  uint32_t total = TotalSectors();
  // For 64 MB, 131072 / 20 is 6553, and 'progress' is called 20 times, with 0 to 19. The 1 keeps
  // the modulo below from dividing by zero on a tiny disk.
  uint32_t step = total / 20 != 0 ? total / 20 : 1;
  std::unique_ptr<uint8_t[]> buffer;
  if (!InRam()) {
    buffer.reset(new (std::nothrow) uint8_t[kFileBuffer]);
    if (!buffer) return Status::kNoMemory;
  }
  size_t used = 0;
  uint64_t written = 0, repeated = 0;
  int k = 0;
  for (uint32_t s = 0; s < total; ++s) {
    if (InRam()) {
      // Past the generator's byte period the image repeats what it holds.
      uint64_t at = (uint64_t)s * kSectorSize;
      if (at >= CrtRand::kBytePeriod) {
        std::memcpy(ram_.get() + at, ram_.get() + at - CrtRand::kBytePeriod, kSectorSize);
        repeated += kSectorSize;
      } else {
        rand_.Fill(ram_.get() + at, kSectorSize);
      }
    } else {
      rand_.Fill(buffer.get() + used, kSectorSize);
      used += kSectorSize;
      // The buffer holds exactly 512 sectors, so 'used' meets its size without passing it.
      if (used == kFileBuffer) {
        if (!FullPwrite(fd_, buffer.get(), used, written)) return Status::kWriteFailed;
        written += used;
        used = 0;
      }
    }
    if ((s + 1) % step == 0) progress(k++);
  }
  // The copied bytes were not drawn; the generator moves on by their count, so that later users of
  // the sequence go on behind them.
  rand_.Skip(repeated);
  if (used > 0 && !FullPwrite(fd_, buffer.get(), used, written)) return Status::kWriteFailed;
  return Status::kOk;
}

ImageDisk::Status ImageDisk::Dump(uint32_t sectors, const std::function<void(int)>& progress) {
  int out = -1;
  if (InRam()) {
    out = ::open(work_file_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) return Status::kWorkFileFailed;
  }
  progress(60);
  // For 64 MB the step is 1297 sectors: 101 full steps add 40 hundredths each, 4040 in all, and
  // the bar ends at 100. The short last step is written but not counted, and with fewer 'sectors'
  // the bar stops earlier.
  uint32_t step = TotalSectors() / 101 != 0 ? TotalSectors() / 101 : 1;
  int counter = 0;
  bool ok = true;
  for (uint32_t s = 0; s < sectors && ok; s += step) {
    uint32_t n = sectors - s < step ? sectors - s : step;
    uint64_t offset = (uint64_t)s * kSectorSize;
    if (out >= 0) ok = FullPwrite(out, ram_.get() + offset, (size_t)n * kSectorSize, offset);
    if (n == step) {
      counter += 40;
      progress(60 + counter / 100);
      char text[32];
      std::snprintf(text, sizeof text, "pos=%d  \r", 60 + counter / 100);
      print_(text);
    }
  }
  // Closing can report a write error that came late, so it counts too.
  if (out >= 0 && ::close(out) != 0) ok = false;
  if (fd_ >= 0) {
    if (::close(fd_) != 0) ok = false;
    // Keeps the destructor from closing the descriptor twice.
    fd_ = -1;
  }
  return ok ? Status::kOk : Status::kWriteFailed;
}

void ImageDisk::Disconnect() {
  // RunPass disconnects and the destructor calls this again; the flag makes the second call do
  // nothing.
  if (!connected_) return;
  fsUnmountPhysicalDisk(&disk_);
  connected_ = false;
}

bool ImageDisk::LoadSectors(uint32_t first, uint32_t count, uint8_t* out) const {
  // Added in 64 bits: in 32 bits, sector 0xFFFFFFFF and a count of 1 would wrap to 0 and pass.
  if ((uint64_t)first + count > TotalSectors()) return false;
  uint64_t offset = (uint64_t)first * kSectorSize;
  size_t n = (size_t)count * kSectorSize;
  if (InRam()) {
    if (!ram_) return false;
    std::memcpy(out, ram_.get() + offset, n);
    return true;
  }
  return fd_ >= 0 && FullPread(fd_, out, n, offset);
}

bool ImageDisk::StoreSectors(uint32_t first, uint32_t count, const uint8_t* in) {
  if ((uint64_t)first + count > TotalSectors()) return false;
  uint64_t offset = (uint64_t)first * kSectorSize;
  size_t n = (size_t)count * kSectorSize;
  if (InRam()) {
    std::memcpy(ram_.get() + offset, in, n);
    return true;
  }
  return fd_ >= 0 && FullPwrite(fd_, in, n, offset);
}

INT ImageDisk::Prefill(PDISK_T* disk, INT bytes, UINT8* buffer) {
  ImageDisk* self = Self(disk);
  if (self->prefill_ && bytes > 0) self->rand_.Fill(buffer, (size_t)bytes);
  return 0;
}

INT ImageDisk::Read(PDISK_T* disk, UINT32 first, INT count, UINT8* buffer) {
  if (count < 0) return FAT_ERR_DISK_IO;
  return Self(disk)->LoadSectors(first, (uint32_t)count, buffer) ? 0 : FAT_ERR_DISK_IO;
}

INT ImageDisk::Write(PDISK_T* disk, UINT32 first, INT count, UINT8* buffer, BOOL) {
  ImageDisk* self = Self(disk);
  if (count < 0) return FAT_ERR_DISK_IO;
  // A write of 8 sectors from 100 sets the mark to 108; a later one of 4 from 20 ends at 24 and
  // leaves it.
  if (self->count_mark_ && first + (uint32_t)count > self->mark_) self->mark_ = first + (uint32_t)count;
  // A host write that fails (a full disk under the work file) fails the
  // library's write, so no image is built on lost sectors.
  return self->StoreSectors(first, (uint32_t)count, buffer) ? 0 : FAT_ERR_DISK_IO;
}

INT ImageDisk::Ioctl(PDISK_T*, INT, VOID*) { return 0; }

}  // namespace quillmark
