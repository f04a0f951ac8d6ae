// Test storage drivers: RAM and sparse-file disks with a call log and
// failure switches.

#include "storage/test_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

namespace sim::storage {
namespace {

// Sector requests reach two static functions through a driver table; they find their disk by the
// record's private pointer, log the call, check the range and the failure switches, and then use
// the disk's own load or store. The contents live in one block of memory, in a map of written
// sectors or in a file. While writes are being kept, each one that succeeds is copied with its
// data, and replaying the copies on a new sparse disk gives the state after a power cut. Direct
// calls of load and store pass by the log, the checks and the keeping, so their range is up to the
// caller.
constexpr UINT64 kSector = 512;

class RamDisk : public TestDisk {
 public:
  RamDisk(UINT32 sectors, INT type) : TestDisk(sectors, type), data_((size_t)sectors * kSector) {}
  void load(UINT32 sector, INT count, UINT8* out) override {
    memcpy(out, data_.data() + (size_t)sector * kSector, (size_t)count * kSector);
  }
  void store(UINT32 sector, INT count, const UINT8* in) override {
    memcpy(data_.data() + (size_t)sector * kSector, in, (size_t)count * kSector);
  }

 private:
  std::vector<UINT8> data_;
};

class SparseDisk : public TestDisk {
 public:
  SparseDisk(UINT32 sectors, INT type) : TestDisk(sectors, type) {}
  void load(UINT32 sector, INT count, UINT8* out) override {
    for (INT i = 0; i < count; ++i, out += kSector) {
      // Reading uses find, so a sector never written gives zeros without taking up an entry.
      auto it = data_.find(sector + (UINT32)i);
      if (it == data_.end())
        memset(out, 0, kSector);
      else
        memcpy(out, it->second.data(), kSector);
    }
  }
  void store(UINT32 sector, INT count, const UINT8* in) override {
    // The first write to a sector creates its entry; even a sector of zeros takes up memory from
    // then on.
    for (INT i = 0; i < count; ++i, in += kSector) memcpy(data_[sector + (UINT32)i].data(), in, kSector);
  }

 private:
  std::unordered_map<UINT32, std::array<UINT8, kSector>> data_;
};

// Owns the descriptor it is given and closes it at the end.
class FileDisk : public TestDisk {
 public:
  FileDisk(int fd, UINT32 sectors, INT type) : TestDisk(sectors, type), fd_(fd) {}
  ~FileDisk() override { close(fd_); }
  void load(UINT32 sector, INT count, UINT8* out) override {
    size_t n = (size_t)count * kSector;
    // kSector is a UINT64, so the offset does not wrap at 4 GiB: sector 8388608 starts at byte
    // 4294967296.
    ssize_t got = pread(fd_, out, n, (off_t)(sector * kSector));
    if (got < 0) throw std::runtime_error("test disk: read failed");
    // A file that ends early gives a short read, and the rest counts as zero: 1024 bytes asked and
    // 512 got leaves the second 512 zero.
    if ((size_t)got < n) memset(out + got, 0, n - (size_t)got);
  }
  void store(UINT32 sector, INT count, const UINT8* in) override {
    size_t n = (size_t)count * kSector;
    if (pwrite(fd_, in, n, (off_t)(sector * kSector)) != (ssize_t)n)
      throw std::runtime_error("test disk: write failed");
  }

 private:
  int fd_;
};

}  // namespace

static_assert(sizeof(off_t) == 8, "the sparse-file disk needs 64-bit file offsets");

TestDisk::TestDisk(UINT32 sectors, INT disk_type) : sectors_(sectors) {
  // calloc pairs with the free() in the destructor and leaves the fields not set below at zero.
  pdisk_ = static_cast<PDISK_T*>(calloc(1, sizeof(PDISK_T)));
  pdisk_->nDiskType = disk_type;
  strcpy(pdisk_->szManufacture, "K5T40");
  strcpy(pdisk_->szProduct, "Test disk");
  pdisk_->uTotalSectorN = sectors;
  pdisk_->nSectorSize = (INT)kSector;
  // Two sectors make one KiB, so 2880 sectors give 1440.
  pdisk_->uDiskSize = sectors / 2;
  pdisk_->ptDriver = driver();
  pdisk_->pvPrivate = this;
}

TestDisk::~TestDisk() {
  // Like a glue whose device goes away: the library gives the disk back
  // before its record and contents vanish.
  if (pdisk_ != nullptr && _fs_bIsFileSystemInited) fsUnmountPhysicalDisk(pdisk_);
  // After forget_pdisk() the pointer is null and free() does nothing, so a record the library
  // freed is not freed again.
  free(pdisk_);
}

std::unique_ptr<TestDisk> TestDisk::ram(UINT32 sectors, INT disk_type) {
  return std::make_unique<RamDisk>(sectors, disk_type);
}

std::unique_ptr<TestDisk> TestDisk::sparse(UINT32 sectors, INT disk_type) {
  return std::make_unique<SparseDisk>(sectors, disk_type);
}

std::unique_ptr<TestDisk> TestDisk::file(const std::string& path, UINT32 sectors, INT disk_type) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  if (fd < 0) throw std::runtime_error("test disk: cannot open " + path);
  off_t size = lseek(fd, 0, SEEK_END);
  // The file only ever grows: a longer one keeps its length and contents, and the disk covers its
  // first 'sectors' sectors. The added part reads as zeros.
  if (size < (off_t)(sectors * kSector) && ftruncate(fd, (off_t)(sectors * kSector)) != 0) {
    // No disk object owns the descriptor yet, so it must be closed here before the throw.
    close(fd);
    throw std::runtime_error("test disk: cannot size " + path);
  }
  return std::unique_ptr<TestDisk>(new FileDisk(fd, sectors, disk_type));
}

std::unique_ptr<TestDisk> TestDisk::open_file(const std::string& path, INT disk_type) {
  int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) throw std::runtime_error("test disk: cannot open " + path);
  off_t size = lseek(fd, 0, SEEK_END);
  // A last piece shorter than a sector is left out: 1300 bytes give 2 sectors.
  return std::unique_ptr<TestDisk>(new FileDisk(fd, (UINT32)(size / (off_t)kSector), disk_type));
}

std::vector<Call> TestDisk::writes() const {
  std::vector<Call> out;
  for (const Call& c : calls_)
    if (c.op == Op::Write) out.push_back(c);
  return out;
}

// Calling it again starts over and drops the writes kept before. It reads every sector, so the
// time grows with the disk's size even when little is stored.
void TestDisk::keep_writes() {
  keeping_ = true;
  kept_.clear();
  start_.clear();
  std::vector<UINT8> sector(kSector);
  for (UINT32 s = 0; s < sectors_; ++s) {
    load(s, 1, sector.data());
    bool blank = true;
    for (UINT8 b : sector) blank = blank && b == 0;
    // Blank sectors need no copy, because the sparse disk that cut_after() builds reads them as
    // zeros anyway.
    if (!blank) start_.push_back({s, sector});
  }
}

std::unique_ptr<TestDisk> TestDisk::cut_after(size_t k, bool torn) const {
  auto disk = sparse(sectors_, pdisk_ != nullptr ? pdisk_->nDiskType : FS_DISK_CARD);
  for (const KeptWrite& w : start_) disk->store(w.sector, 1, w.data.data());
  for (size_t i = 0; i < k && i < kept_.size(); ++i) {
    const KeptWrite& w = kept_[i];
    // Only the k-th write can be torn: with k = 3 that is index 2, and of its 4096 bytes 2048
    // land. A k beyond the kept writes replays them all whole.
    size_t bytes = i + 1 == k && torn ? w.data.size() / 2 : w.data.size();
    // A torn sector keeps its old second half.
    std::vector<UINT8> data((bytes + kSector - 1) / kSector * kSector);
    // The old contents are loaded first because half a write may end inside a sector. Of a
    // three-sector write 768 bytes land, the buffer is rounded up to 1024, and its last 256 bytes
    // keep what the disk held.
    disk->load(w.sector, (INT)(data.size() / kSector), data.data());
    memcpy(data.data(), w.data.data(), bytes);
    disk->store(w.sector, (INT)(data.size() / kSector), data.data());
  }
  return disk;
}

void TestDisk::clear_faults() {
  fail_after_ = 0;
  bad_sectors_.clear();
}

bool TestDisk::should_fail(Op op, UINT32 sector, INT count) {
  // fail_call(1) sets the counter to 1, so this call brings it to 0 and fails; at 0 the switch is
  // off. Calls refused for their range never get here and are not counted.
  if (fail_after_ > 0 && --fail_after_ == 0) return true;
  // One bad sector fails the whole transfer: with sector 10 bad, 4 sectors from 8 fail, while 2
  // from 8 pass.
  for (const Call& bad : bad_sectors_)
    if (bad.op == op && bad.sector >= sector && bad.sector < sector + (UINT32)count) return true;
  return false;
}

INT TestDisk::read_op(PDISK_T* disk, UINT32 sector, INT count, UINT8* buff) {
  auto* self = static_cast<TestDisk*>(disk->pvPrivate);
  // Logged before the checks, so refused and failed calls appear in the log as well.
  self->calls_.push_back({Op::Read, sector, count});
  // The sum is made in 64 bits: sector 0xFFFFFFFF plus 1 would wrap to 0 in 32 bits and pass.
  if (count <= 0 || (UINT64)sector + (UINT64)count > self->sectors_) return -1;
  if (self->should_fail(Op::Read, sector, count)) return -1;
  self->load(sector, count, buff);
  return 0;
}

INT TestDisk::write_op(PDISK_T* disk, UINT32 sector, INT count, UINT8* buff, BOOL) {
  auto* self = static_cast<TestDisk*>(disk->pvPrivate);
  self->calls_.push_back({Op::Write, sector, count});
  if (count <= 0 || (UINT64)sector + (UINT64)count > self->sectors_) return -1;
  if (self->should_fail(Op::Write, sector, count)) return -1;
  self->store(sector, count, buff);
  // Kept only after the store, so a failed write does not count towards the k of cut_after(). The
  // data is copied because the buffer belongs to the caller.
  if (self->keeping_) self->kept_.push_back({sector, std::vector<UINT8>(buff, buff + (size_t)count * kSector)});
  return 0;
}

STORAGE_DRIVER_T* TestDisk::driver() {
  static STORAGE_DRIVER_T table = {nullptr, read_op, write_op, nullptr};
  return &table;
}

}  // namespace sim::storage
