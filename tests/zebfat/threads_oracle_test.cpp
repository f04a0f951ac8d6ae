// Two threads working on different files of one volume through the public
// calls: the library mutex keeps the volume sound.
#include <string>
#include <thread>

#include "fat_fixtures.h"
#include "fat_test_util.h"

using sim::storage::TestDisk;
using zt::Wide;

namespace {

class ThreadsOracleTest : public zt::FatTest {};

// Creates, grows, reads back and deletes files in its own directory; the
// number of mismatches and failures is the result.
int worker(const std::string& dir, char fill) {
  int failures = 0;
  if (fsMakeDirectory(Wide(dir), nullptr) != 0) return 1;
  for (int i = 0; i < 60; ++i) {
    std::string path = dir + "\\file " + std::to_string(i % 7) + ".dat";
    std::string content(500 + 97 * i, (char)(fill + i % 5));
    if (zt::write_all(path, content) != 0) ++failures;
    if (zt::write_all(path, "+", FS_OPEN_APPEND) != 0) ++failures;
    if (zt::read_all(path) != content + "+") ++failures;
    if (i % 3 == 2 && fsDeleteFile(Wide(path), nullptr) != 0) ++failures;
  }
  return failures;
}

TEST_F(ThreadsOracleTest, TwoThreadsOnDifferentFilesLeaveASoundVolume) {
  std::string img = fixtures::temp_dir() + "/threads.img";
  fixtures::blank_image(img, 65536);
  fixtures::mkfs(img, 0, 65536, "-F 16 -s 2");
  auto disk = TestDisk::open_file(img);
  ASSERT_EQ(connect(*disk), 0);
  int failures_a = -1, failures_b = -1;
  std::thread a([&] { failures_a = worker("C:\\thread A", 'a'); });
  std::thread b([&] { failures_b = worker("C:\\thread B", 'A'); });
  a.join();
  b.join();
  EXPECT_EQ(failures_a, 0);
  EXPECT_EQ(failures_b, 0);
  ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  EXPECT_EQ(fixtures::fsck_problems(img), "");
  EXPECT_EQ(fixtures::get_file(img, "/thread A/file 2.dat"), std::string(500 + 97 * 58, (char)('a' + 3)) + "+");
}

}  // namespace
