// Storage drivers for tests: a disk behind STORAGE_DRIVER_T, held in memory
// (whole or sparse) or in a sparse file (for multi-gigabyte volumes), with a log of every
// driver call, failure switches by call number or by sector, and power cuts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zebfat.h"

namespace sim::storage {

enum class Op : std::uint8_t { Read, Write };

struct Call {
  Op op;
  UINT32 sector;
  INT count;
  bool operator==(const Call&) const = default;
};

class TestDisk {
 public:
  // 'sectors' sectors of 512 bytes, all zero.
  static std::unique_ptr<TestDisk> ram(UINT32 sectors, INT disk_type = FS_DISK_CARD);
  // The same in memory, holding only the sectors written (large disks with
  // little data, e.g. FAT32 volumes built from a short description).
  static std::unique_ptr<TestDisk> sparse(UINT32 sectors, INT disk_type = FS_DISK_CARD);
  // A file of 'sectors' sectors (created sparse when missing or shorter),
  // e.g. an image an outside tool made.
  static std::unique_ptr<TestDisk> file(const std::string& path, UINT32 sectors, INT disk_type = FS_DISK_CARD);
  // The whole file at 'path', which must exist.
  static std::unique_ptr<TestDisk> open_file(const std::string& path, INT disk_type = FS_DISK_CARD);
  virtual ~TestDisk();

  // The physical-disk record for fsPhysicalDiskConnected (from the heap).
  PDISK_T* pdisk() { return pdisk_; }
  // After fsPhysicalDiskDisconnected the library has freed the record.
  void forget_pdisk() { pdisk_ = nullptr; }

  UINT32 sectors() const { return sectors_; }
  // Direct access to the contents, outside the driver (not logged).
  virtual void load(UINT32 sector, INT count, UINT8* out) = 0;
  virtual void store(UINT32 sector, INT count, const UINT8* in) = 0;

  const std::vector<Call>& calls() const { return calls_; }
  void clear_calls() { calls_.clear(); }
  std::vector<Call> writes() const;

  // The n-th driver call from now (1 = the next) fails.
  void fail_call(int n) { fail_after_ = n; }
  // Every transfer of 'op' that covers 'sector' fails.
  void fail_sector(Op op, UINT32 sector) { bad_sectors_.push_back({op, sector, 1}); }
  void clear_faults();

  // Power cuts. From keep_writes() on, the disk remembers what it held then
  // and every write that lands, with its data. cut_after(k, torn) is the disk
  // a power cut right after the k-th of those writes leaves: a new sparse
  // disk with the first k writes, the k-th whole or torn (only the first half
  // of its bytes landed, as when the power fails in mid-transfer).
  void keep_writes();
  size_t writes_kept() const { return kept_.size(); }
  std::unique_ptr<TestDisk> cut_after(size_t k, bool torn) const;

  // The driver table shared by every test disk.
  static STORAGE_DRIVER_T* driver();

 protected:
  TestDisk(UINT32 sectors, INT disk_type);

 private:
  static INT read_op(PDISK_T* disk, UINT32 sector, INT count, UINT8* buff);
  static INT write_op(PDISK_T* disk, UINT32 sector, INT count, UINT8* buff, BOOL blocking);
  bool should_fail(Op op, UINT32 sector, INT count);

  struct KeptWrite {
    UINT32 sector;
    std::vector<UINT8> data;
  };

  UINT32 sectors_;
  PDISK_T* pdisk_;
  bool keeping_ = false;
  std::vector<KeptWrite> start_;  // the non-zero sectors when keeping began
  std::vector<KeptWrite> kept_;
  std::vector<Call> calls_;
  std::vector<Call> bad_sectors_;
  int fail_after_ = 0;
};

}  // namespace sim::storage
