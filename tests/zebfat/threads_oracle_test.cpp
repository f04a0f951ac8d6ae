// Two threads working on different files of one volume through the public
// calls: the library mutex keeps the volume sound.
#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "fat_fixtures.h"
#include "fat_test_util.h"

using sim::storage::TestDisk;
using zt::Wide;

namespace {

// Starts two or three threads on one mounted FAT16 image and judges the volume afterwards. The
// thread functions count failures instead of asserting and hand back the tally, so that most
// failed calls let the run go on. The main thread joins them before it reads a tally or a model,
// then unmounts before fsck.fat and the image reader open the image from outside the library.
class ThreadsOracleTest : public zt::FatTest {};

// Creates, grows, reads back and deletes files in its own directory; the
// number of mismatches and failures is the result.
int worker(const std::string& dir, char fill) {
  int failures = 0;
  if (fsMakeDirectory(Wide(dir), nullptr) != 0) return 1;
  for (int i = 0; i < 60; ++i) {
    // Seven names serve sixty rounds, so a round can meet a file an earlier one left. The
    // comparison below expects this round's bytes alone: the first write must replace old content,
    // and the append must add one byte.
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
  // The fills 'A' to 'E' differ from thread A's 'a' to 'e', so data that strays into the other
  // thread's file shows as a mismatch.
  std::thread b([&] { failures_b = worker("C:\\thread B", 'A'); });
  a.join();
  b.join();
  EXPECT_EQ(failures_a, 0);
  EXPECT_EQ(failures_b, 0);
  ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  EXPECT_EQ(fixtures::fsck_problems(img), "");
  // Round 58 is the last to write file 2 (58 % 7 = 2) and does not delete it (58 % 3 = 1): 6126
  // bytes of 'd', then the '+'.
  EXPECT_EQ(fixtures::get_file(img, "/thread A/file 2.dat"), std::string(500 + 97 * 58, (char)('a' + 3)) + "+");
}

// Writes a file in pieces of odd lengths, now and then going back to
// overwrite or to read what it wrote; 'content' is what the file holds.
int writer(const std::string& path, std::string* content) {
  std::mt19937 rng(7);
  INT h = fsOpenFile(Wide(path), nullptr, FS_OPEN_READ | FS_OPEN_WRITE | FS_OPEN_CREATE);
  if (h < 0) return 1;
  int failures = 0;
  INT64 pos = 0;
  for (int i = 0; i < 300; ++i) {
    if (i % 5 == 4) {
      // The + 1 lets the position be the very end and avoids a division by zero while the content
      // is empty. It also keeps pos within the content, which the subtraction below depends on.
      pos = (INT64)(rng() % (content->size() + 1));
      if (fsFileSeek(h, pos, 0) != pos) ++failures;
    }
    if (i % 7 == 6) {
      // At the end of the file nothing is left: no read is made and got stays 0.
      std::string back(std::min<size_t>(3000, content->size() - (size_t)pos), 0);
      INT got = 0;
      if (!back.empty() && (fsReadFile(h, (UINT8*)back.data(), (INT)back.size(), &got) != 0 ||
                            back != content->substr((size_t)pos, back.size())))
        ++failures;
      pos += got;
      continue;
    }
    std::string data(1 + rng() % 5000, 0);
    for (char& c : data) c = (char)rng();
    INT put = 0;
    if (fsWriteFile(h, (UINT8*)data.data(), (INT)data.size(), &put) != 0) ++failures;
    // With 5000 bytes held, 2000 more at position 4000 make 6000; a write that ends inside leaves
    // the size alone.
    if (content->size() < (size_t)pos + data.size()) content->resize((size_t)pos + data.size());
    content->replace((size_t)pos, data.size(), data);
    pos += (INT64)data.size();
  }
  if (fsCloseFile(h) != 0) ++failures;
  return failures;
}

// Reads a file that stays as it is through two handles, at random places.
int reader(const std::string& path, const std::string& content) {
  std::mt19937 rng(11);
  INT handles[2] = {fsOpenFile(Wide(path), nullptr, FS_OPEN_READ),
                    fsOpenFile(Wide(path), nullptr, FS_OPEN_READ | FS_OPEN_CLUSTER_CACHE)};
  if (handles[0] < 0 || handles[1] < 0) return 1;
  int failures = 0;
  for (int i = 0; i < 400; ++i) {
    INT h = handles[i % 2];
    INT64 pos = (INT64)(rng() % content.size());
    // One read in three is whole sectors, 512 to 8192 bytes, and both handles get some. Near the
    // end the expected substr is cut short, so got must be the shorter count too.
    size_t n = i % 3 == 0 ? 512 * (1 + rng() % 16) : 1 + rng() % 6000;
    std::string buf(n, 0);
    INT got = 0;
    if (fsFileSeek(h, pos, 0) != pos || fsReadFile(h, (UINT8*)buf.data(), (INT)n, &got) != 0 ||
        buf.substr(0, (size_t)got) != content.substr((size_t)pos, n))
      ++failures;
  }
  for (INT h : handles)
    if (fsCloseFile(h) != 0) ++failures;
  return failures;
}

// Creates files in a directory and deletes some; 'names' is what stays.
int creator(const std::string& dir, std::set<std::string>* names) {
  int failures = 0;
  for (int i = 0; i < 60; ++i) {
    std::string name = "entry number " + std::to_string(i) + ".txt";
    if (zt::write_all(dir + "\\" + name, std::string(100 + 37 * i, (char)('a' + i % 26))) != 0) ++failures;
    names->insert(name);
    // Rounds 3, 7, 11 and so on delete the file made two rounds before: 1, 5, 9, up to 57.
    // Forty-five names stay.
    if (i % 4 == 3) {
      std::string gone = "entry number " + std::to_string(i - 2) + ".txt";
      if (fsDeleteFile(Wide(dir + "\\" + gone), nullptr) != 0) ++failures;
      names->erase(gone);
    }
  }
  return failures;
}

TEST_F(ThreadsOracleTest, AWriterAReaderAndACreatorAtOnceLeaveASoundVolume) {
  std::string img = fixtures::temp_dir() + "/three.img";
  fixtures::blank_image(img, 65536);
  fixtures::mkfs(img, 0, 65536, "-F 16 -s 4");
  auto disk = TestDisk::open_file(img);
  ASSERT_EQ(connect(*disk), 0);
  std::mt19937 rng(3);
  std::string still(150000, 0);
  for (char& c : still) c = (char)rng();
  ASSERT_EQ(zt::write_all("C:\\still file.bin", still), 0);
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\new entries"), nullptr), 0);
  // Until the joins these two belong to the writer and the creator thread; the main thread reads
  // them afterwards, without a lock.
  std::string written;
  std::set<std::string> names;
  int failures[3] = {-1, -1, -1};
  // The three start together, so that their calls interleave.
  std::atomic<int> ready{0};
  auto start = [&ready] {
    ++ready;
    while (ready.load() < 3) std::this_thread::yield();
  };
  std::thread w([&] { start(), failures[0] = writer("C:\\written file.bin", &written); });
  std::thread r([&] { start(), failures[1] = reader("C:\\still file.bin", still); });
  std::thread c([&] { start(), failures[2] = creator("C:\\new entries", &names); });
  w.join();
  r.join();
  c.join();
  EXPECT_EQ(failures[0], 0) << "writer";
  EXPECT_EQ(failures[1], 0) << "reader";
  EXPECT_EQ(failures[2], 0) << "creator";
  EXPECT_TRUE(zt::read_all("C:\\written file.bin") == written);
  std::set<std::string> found;
  FILE_FIND_T find{};
  for (INT ret = fsFindFirst(Wide("C:\\new entries\\"), nullptr, &find); ret == 0; ret = fsFindNext(&find))
    if (!(find.ucAttrib & FA_DIR)) found.insert(zt::narrow(find.suLongName));
  EXPECT_EQ(found, names);
  ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  EXPECT_EQ(fixtures::fsck_problems(img), "");
  EXPECT_TRUE(fixtures::get_file(img, "/written file.bin") == written);
  EXPECT_TRUE(fixtures::get_file(img, "/still file.bin") == still);
  // Number 58 outlives the deletions: 100 + 37 * 58 = 2246 bytes of 'g' (58 % 26 = 6).
  EXPECT_EQ(fixtures::get_file(img, "/new entries/entry number 58.txt"), std::string(100 + 37 * 58, 'a' + 58 % 26));
}

}  // namespace
