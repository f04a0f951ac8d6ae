// Files written and read through the FAT library's public calls, for the
// tests of the storage glues: contents that differ from file to file, the
// directories a path needs, and the path as mtools names it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fat_test_util.h"

namespace zt {

struct FatFile {
  std::string path;  // from the drive letter, e.g. "C:\\dir\\name.txt"
  std::string content;
};

// 'size' bytes that differ from file to file ('seed').
inline std::string file_content(int seed, size_t size) {
  std::string s(size, '\0');
  UINT32 x = 2463534242u + static_cast<UINT32>(seed) * 7919u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// Makes the sub-directories the files need and writes each file whole.
inline testing::AssertionResult write_files(const std::vector<FatFile>& files) {
  for (const FatFile& f : files) {
    const size_t slash = f.path.rfind('\\');
    if (slash > 2) {
      // An existing directory gives FAT_ERR_MKDIR_FAILED.
      const INT made = fsMakeDirectory(Wide(f.path.substr(0, slash)), nullptr);
      if (made != 0 && made != FAT_ERR_MKDIR_FAILED) return testing::AssertionFailure() << "mkdir " << made;
    }
    const INT written = write_all(f.path, f.content);
    if (written != 0) return testing::AssertionFailure() << f.path << ": " << written;
  }
  return testing::AssertionSuccess();
}

inline testing::AssertionResult files_read_back(const std::vector<FatFile>& files) {
  for (const FatFile& f : files) {
    INT result = 0;
    const std::string got = read_all(f.path, &result);
    if (result != 0) return testing::AssertionFailure() << f.path << ": " << result;
    if (got != f.content) return testing::AssertionFailure() << f.path << " differs";
  }
  return testing::AssertionSuccess();
}

// Files whose names begin with a dot, in the root and in a directory of
// drive C: their short names are made without the base the name lacks.
inline std::vector<FatFile> dot_named_files() {
  std::vector<FatFile> files;
  int seed = 0;
  for (const char* dir : {"C:\\", "C:\\Dot Names\\"})
    for (const char* name : {".hidden", ".hidden2", "..x", ".a.b", ".config.json", ". leading space"})
      files.push_back({std::string(dir) + name, file_content(++seed, 100)});
  return files;
}

// "C:\\DATA\\x" as mtools names it: "/DATA/x".
inline std::string dos_path(const std::string& path) {
  std::string p = path.substr(2);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// A disk's sectors saved as an image file, and the FAT volume its first
// partition-table entry names saved alone, for fsck.fat.
struct DiskImage {
  std::string disk;    // the whole disk
  std::string volume;  // the partition alone, for fsck.fat
  UINT32 start = 0;    // first sector of the partition
};

inline UINT32 le32(const std::vector<UINT8>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<UINT32>(b[at + 3]) << 24);
}

inline DiskImage save_disk_image(const std::vector<UINT8>& dumped, const std::string& dir) {
  DiskImage image;
  image.disk = dir + "/disk.img";
  image.volume = dir + "/volume.img";
  std::ofstream(image.disk, std::ios::binary).write(reinterpret_cast<const char*>(dumped.data()), dumped.size());
  image.start = le32(dumped, 446 + 8);
  const UINT32 count = le32(dumped, 446 + 12);
  EXPECT_LE((static_cast<size_t>(image.start) + count) * 512, dumped.size());
  std::ofstream(image.volume, std::ios::binary)
      .write(reinterpret_cast<const char*>(dumped.data()) + static_cast<size_t>(image.start) * 512,
             static_cast<std::streamsize>(count) * 512);
  return image;
}

}  // namespace zt
