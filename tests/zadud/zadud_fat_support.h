// What the tests of the FAT glue share: a ZADUD disk handed to the FAT
// library, a set of files written through the library's public calls and a
// dump of the disk's sectors read through ZADUD.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fat_files.h"
#include "fat_test_util.h"
#include "zadud_support.h"
#include "zebfat.h"

namespace zadud_test {

using zt::dos_path;
using zt::FatFile;
using zt::file_content;
using zt::files_read_back;
using zt::write_files;

// Short and long names, an empty file, files over many clusters, a
// sub-directory.
inline std::vector<FatFile> sample_files() {
  return {
      {"C:\\README.TXT", "ZADUD disk under the FAT library\r\n"}, {"C:\\A long file name.bin", file_content(1, 70000)},
      {"C:\\DATA\\part one.dat", file_content(2, 33000)},         {"C:\\DATA\\EMPTY.TXT", ""},
      {"C:\\DATA\\cluster.raw", file_content(3, 4096)},
  };
}

inline PDISK_T* pdisk_of(Flash& flash) { return static_cast<PDISK_T*>(flash.disk().pDisk); }

// Every sector of the FAT library's view of the disk, read through ZADUD.
inline Bytes dump(Flash& flash) {
  const UINT32 sectors = pdisk_of(flash)->uTotalSectorN;
  Bytes image(static_cast<size_t>(sectors) * kSector);
  constexpr UINT32 kRun = 64;
  for (UINT32 s = 0; s < sectors; s += kRun) {
    const INT n = static_cast<INT>(sectors - s < kRun ? sectors - s : kRun);
    EXPECT_EQ(ZADUD_read(&flash.disk(), s, n, image.data() + static_cast<size_t>(s) * kSector), 0) << s;
  }
  return image;
}

// The FAT library runs for each test; ZADUD disks are handed to it.
class FatOnNand : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fsInitFileSystem(), 0); }
  void TearDown() override { fsCloseFileSystem(); }

  // Prepares the chip and hands the disk to the library.
  testing::AssertionResult mount(Flash& flash) {
    const INT prepared = flash.mount();
    if (prepared != 0) return testing::AssertionFailure() << "ZADUD_PrepNAND " << prepared;
    const INT mounted = ZADUD_MountNandDisk(&flash.disk());
    if (mounted != 0) return testing::AssertionFailure() << "ZADUD_MountNandDisk " << mounted;
    return testing::AssertionSuccess();
  }
  // A fresh ZADUD disk formatted by the FAT library and filled with files.
  testing::AssertionResult format_and_fill(Flash& flash, const std::vector<FatFile>& files) {
    testing::AssertionResult mounted = mount(flash);
    if (!mounted) return mounted;
    const INT formatted = fsFormatFlashMemoryCard(pdisk_of(flash));
    if (formatted != 0) return testing::AssertionFailure() << "fsFormatFlashMemoryCard " << formatted;
    return write_files(files);
  }
};

}  // namespace zadud_test
