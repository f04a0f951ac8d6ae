// Helpers of Quillmark's tests: host trees to convert, files as bytes, and a
// FAT library started for each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zebfat.h"

namespace qt {

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A named pipe: a reader that opens it waits there until a writer comes
// (WriteToPipe), which holds a program at a known point without a hook.
inline void MakePipe(const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

// Writes 'bytes' into a named pipe once a reader has opened it.
inline void WriteToPipe(const std::filesystem::path& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
  ::close(fd);
}

// 'size' bytes that differ from file to file.
inline std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, 0);
  unsigned x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = (char)(x >> 16);
  }
  return bytes;
}

// The FAT library started before and closed after each test.
class LibraryTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fsInitFileSystem(), 0); }
  void TearDown() override { fsCloseFileSystem(); }
};

}  // namespace qt
