// Helpers of the FAT library's tests: UTF-16 paths, a library started for
// each test, and a volume made from a fixture or a test disk.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fat_images.h"
#include "fat_internal.h"
#include "storage/test_disk.h"

namespace zt {

// A UTF-16LE string built from 8-bit text (each byte one unit).
class Wide {
 public:
  Wide(const std::string& text) : bytes_(text.size() * 2 + 2, 0) {  // NOLINT: implicit on purpose
    for (size_t i = 0; i < text.size(); ++i) bytes_[2 * i] = text[i];
  }
  operator CHAR*() { return bytes_.data(); }  // NOLINT
  CHAR* get() { return bytes_.data(); }

 private:
  std::vector<CHAR> bytes_;
};

// 8-bit text of a UTF-16 string (units below 256 only).
inline std::string narrow(const CHAR* wide) {
  std::string s;
  for (const auto* p = reinterpret_cast<const UINT8*>(wide); p[0] != 0 || p[1] != 0; p += 2) s += (char)p[0];
  return s;
}

// The partition records of a disk, in list order.
inline std::vector<PARTITION_T*> partitions_of(PDISK_T* disk) {
  std::vector<PARTITION_T*> v;
  for (PARTITION_T* p = disk->ptPartList; p != nullptr; p = p->ptNextPart) v.push_back(p);
  return v;
}

// The library is started before and closed after each test.
class FatTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fsInitFileSystem(), 0); }
  void TearDown() override {
    fsCloseFileSystem();
    fsInstallDiskMountCallBack(nullptr);
    fsInstallDiskUnmountCallBack(nullptr);
    fsInstallFileDelCallBack(nullptr);
  }
  // Connects a test disk; its record stays with the disk object.
  INT connect(sim::storage::TestDisk& disk) { return fsPhysicalDiskConnected(disk.pdisk()); }
  static LDISK_T* drive(char letter) {
    LDISK_T* ld = nullptr;
    return fs_lookup_drive(letter, &ld) == 0 ? ld : nullptr;
  }
};

// Whole file content through the public calls ("" and a failure code when it
// cannot be opened).
inline std::string read_all(const std::string& path, INT* result = nullptr) {
  Wide w(path);
  INT h = fsOpenFile(w, nullptr, FS_OPEN_READ);
  if (result != nullptr) *result = h < 0 ? h : 0;
  if (h < 0) return "";
  std::string out;
  std::vector<UINT8> buf(8192);
  INT got = 0;
  while (fsReadFile(h, buf.data(), (INT)buf.size(), &got) == 0 && got > 0) out.append((char*)buf.data(), got);
  fsCloseFile(h);
  return out;
}

inline INT write_all(const std::string& path, const std::string& content, UINT32 flags = FS_OPEN_CREATE) {
  Wide w(path);
  INT h = fsOpenFile(w, nullptr, flags);
  if (h < 0) return h;
  INT put = 0;
  INT ret = content.empty() ? 0 : fsWriteFile(h, (UINT8*)content.data(), (INT)content.size(), &put);
  INT closed = fsCloseFile(h);
  return ret < 0 ? ret : closed;
}

// A FAT16 volume of 1 KB clusters on a RAM disk, mounted as C:.
class VolumeTest : public FatTest {
 protected:
  void SetUp() override {
    FatTest::SetUp();
    Bpb b;
    b.clusters = 4000;
    b.sec_per_clus = 2;
    disk_ = sim::storage::TestDisk::ram(b.total() + 16);
    write_volume(*disk_, 0, b);
    ASSERT_EQ(connect(*disk_), 0);
    ld_ = drive('C');
  }
  INT open(const std::string& path, UINT32 flags) { return fsOpenFile(Wide(path), nullptr, flags); }
  // The clusters of a file's chain.
  std::vector<UINT32> chain_of(const std::string& path) {
    std::vector<UINT32> v;
    INT h = open(path, FS_OPEN_READ | FS_OPEN_DIR_AS_FILE);
    if (h < 0) return v;
    UINT32 c = fsHandleToDescriptor(h)->tFatFcb.uFirstClusNo;
    while (fs_is_valid_cluster(ld_->tFatInfo, c) && v.size() < 100000) {
      v.push_back(c);
      fs_read_fat_table(ld_, c, &c);
    }
    fsCloseFile(h);
    return v;
  }
  std::unique_ptr<sim::storage::TestDisk> disk_;
  LDISK_T* ld_ = nullptr;
};

}  // namespace zt
