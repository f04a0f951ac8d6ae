// A seeded run of random operations through the public calls against an
// in-memory model: every read, every file's content and every listing
// match the model, and fsck.fat finds nothing at the end.
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fat_fixtures.h"
#include "fat_test_util.h"

using sim::storage::TestDisk;
using zt::Wide;

namespace {

// Runs random file operations on a mounted volume and repeats each one on a model: files_ holds
// the contents, dirs_ the directories and open_ the handles with their positions. step picks one
// operation, makes the call and updates the model, checking first that the call ought to succeed.
// Listings are compared every thousand operations; at the end all files are closed and read back,
// the disk is unmounted and fsck looks at the image. A step whose conditions are not met does
// nothing but still counts.
struct OpenFile {
  INT handle;
  std::string path;
  INT64 pos;
};

class ModelOracleTest : public zt::FatTest {
 protected:
  // The fixed seed repeats the same choices on each run, so a failing operation number can be
  // reached again.
  std::mt19937 rng_{20261217};
  std::map<std::string, std::string> files_;  // path -> content
  // The root has no trailing backslash, so a backslash and a name can be appended to it as to any
  // other directory.
  std::set<std::string> dirs_{"C:"};
  std::vector<OpenFile> open_;

  // n must be above 0, since the remainder by 0 is undefined; callers check for empty containers
  // first.
  int pick(int n) { return (int)(rng_() % (unsigned)n); }
  std::string any_dir() {
    auto it = dirs_.begin();
    std::advance(it, pick((int)dirs_.size()));
    return *it;
  }
  bool is_open(const std::string& path) {
    return std::any_of(open_.begin(), open_.end(), [&](const OpenFile& f) { return f.path == path; });
  }
  // Returns an empty string when there is no closed file, and callers must test for that.
  std::string any_closed_file() {
    std::vector<std::string> closed;
    for (auto& [p, c] : files_)
      if (!is_open(p)) closed.push_back(p);
    return closed.empty() ? "" : closed[pick((int)closed.size())];
  }
  // Too long for an 8.3 name and with spaces, so each file needs a long name entry. A number can
  // come up twice, and callers allow for it.
  std::string new_name() { return "File Number " + std::to_string(rng_() % 100000) + ".bin"; }

  void step() {
    // Weights: open 4, write 5, seek 2, read 3, truncate or close 3, delete 1,
    // rename 1, mkdir 1 (of 20).
    static constexpr int kOp[20] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 4, 4, 5, 5, 5, 6, 6, 6, 7, 8, 9};
    int op = kOp[pick(20)];
    if (op == 0 && open_.size() < 4) {  // open or create
      // One time in three a closed file is opened again, otherwise a name is drawn; with no files
      // yet it is always drawn.
      std::string path = files_.empty() || pick(3) != 0 ? any_dir() + "\\" + new_name() : any_closed_file();
      // A file is opened once at a time, so one position per path is enough for the model.
      if (path.empty() || is_open(path) || dirs_.count(path)) return;
      // Creation is asked for only when the model lacks the file, so a file the volume has lost
      // shows up as a failed open.
      INT h = fsOpenFile(Wide(path), nullptr, FS_OPEN_READ | FS_OPEN_WRITE | (files_.count(path) ? 0 : FS_OPEN_CREATE));
      ASSERT_GT(h, 0) << path;
      // Adds an empty entry for a new file and leaves an existing one's content alone.
      files_[path];
      open_.push_back({h, path, 0});
    } else if (op == 1 && !open_.empty()) {  // write
      OpenFile& f = open_[pick((int)open_.size())];
      // Clusters are 1024 bytes here, so a write of up to 3000 can touch four of them.
      std::string data(1 + pick(3000), (char)('a' + pick(26)));
      INT n;
      ASSERT_EQ(fsWriteFile(f.handle, (UINT8*)data.data(), (INT)data.size(), &n), 0);
      std::string& content = files_[f.path];
      // The string grows first, so that replace finds all the bytes it is to swap.
      if (content.size() < f.pos + data.size()) content.resize(f.pos + data.size());
      content.replace((size_t)f.pos, data.size(), data);
      f.pos += (INT64)data.size();
    } else if (op == 4 && !open_.empty()) {  // seek, possibly past the end
      OpenFile& f = open_[pick((int)open_.size())];
      INT64 target = pick((int)files_[f.path].size() + 2000);
      ASSERT_EQ(fsFileSeek(f.handle, target, 0), target);
      // A seek past the end grows the file at once, filled with zeros: from 500 bytes, a seek to
      // 1800 adds 1300.
      if ((size_t)target > files_[f.path].size()) files_[f.path].resize((size_t)target, '\0');
      f.pos = target;
    } else if (op == 5 && !open_.empty()) {  // read
      OpenFile& f = open_[pick((int)open_.size())];
      std::string buf(1 + pick(4000), 0);
      INT n = 0;
      INT ret = fsReadFile(f.handle, (UINT8*)buf.data(), (INT)buf.size(), &n);
      const std::string& content = files_[f.path];
      // The start is clamped because substr throws when it lies beyond the end. An empty result
      // means the position is at the end, where the read must return FAT_ERR_EOF.
      std::string expected = content.substr(std::min((size_t)f.pos, content.size()), buf.size());
      if (expected.empty()) {
        ASSERT_EQ(ret, FAT_ERR_EOF);
      } else {
        ASSERT_EQ(ret, 0);
        // Comparing n bytes with the expected text also checks the count, so a short read fails.
        ASSERT_EQ(buf.substr(0, (size_t)n), expected) << f.path;
      }
      f.pos += n;
    } else if (op == 6 && !open_.empty()) {  // truncate at or above the position, or close
      size_t i = (size_t)pick((int)open_.size());
      OpenFile& f = open_[i];
      if (pick(2) == 0) {
        // Never below the position, which so stays inside the file. At position 1000 the new size
        // is 1000 to 1099: a file of 5000 bytes shrinks, one of 1000 may grow.
        INT64 size = f.pos + pick(100);
        ASSERT_EQ(fsSetFileSize(f.handle, nullptr, nullptr, size), 0);
        files_[f.path].resize((size_t)size, '\0');
      } else {
        ASSERT_EQ(fsCloseFile(f.handle), 0);
        // The erase ends the life of f, so the handle is closed before it.
        open_.erase(open_.begin() + (long)i);
      }
    } else if (op == 7) {  // delete
      std::string path = any_closed_file();
      if (path.empty()) return;
      ASSERT_EQ(fsDeleteFile(Wide(path), nullptr), 0) << path;
      files_.erase(path);
    } else if (op == 8) {  // rename into any directory
      std::string path = any_closed_file();
      std::string target = any_dir() + "\\" + new_name();
      // A target that already exists is skipped, which also rules out renaming a file to itself.
      if (path.empty() || files_.count(target)) return;
      ASSERT_EQ(fsRenameFile(Wide(path), nullptr, Wide(target), nullptr, FALSE), 0) << path << " -> " << target;
      files_[target] = files_[path];
      files_.erase(path);
    } else if (op == 9 && dirs_.size() < 6) {
      // Directories are never removed, so the count gives a new number each time. The limit of six
      // includes the root.
      std::string dir = any_dir() + "\\Dir " + std::to_string(dirs_.size());
      if (dirs_.count(dir)) return;
      ASSERT_EQ(fsMakeDirectory(Wide(dir), nullptr), 0);
      dirs_.insert(dir);
    }
  }

  void check_listings() {
    for (const std::string& dir : dirs_) {
      std::set<std::string> expected, found;
      // A file belongs to dir if its path starts with dir and a backslash and has no further
      // backslash: C:\Dir 1\x.bin is listed in C:\Dir 1, not in C:.
      for (auto& [p, c] : files_)
        if (p.rfind(dir + "\\", 0) == 0 && p.find('\\', dir.size() + 1) == std::string::npos)
          expected.insert(p.substr(dir.size() + 1));
      FILE_FIND_T find{};
      // Any result but 0 ends the loop, so an error halfway shows up as missing names. Directories
      // are left out, as expected holds files only.
      for (INT r = fsFindFirst(Wide(dir + "\\"), nullptr, &find); r == 0; r = fsFindNext(&find))
        if (!(find.ucAttrib & FA_DIR)) found.insert(zt::narrow(find.suLongName));
      EXPECT_EQ(found, expected) << dir;
    }
  }
};

TEST_F(ModelOracleTest, TenThousandRandomOperationsMatchTheModel) {
  std::string img = fixtures::temp_dir() + "/model.img";
  fixtures::blank_image(img, 65536);
  fixtures::mkfs(img, 0, 65536, "-F 16 -s 2");
  auto disk = TestDisk::open_file(img);
  ASSERT_EQ(connect(*disk), 0);
  for (int i = 0; i < 10000; ++i) {
    // A failed ASSERT_ inside step only leaves step; this wrapper ends the test, before the model
    // and the volume drift further apart.
    ASSERT_NO_FATAL_FAILURE(step()) << "operation " << i;
    if (i % 1000 == 999) check_listings();
  }
  for (OpenFile& f : open_) ASSERT_EQ(fsCloseFile(f.handle), 0);
  open_.clear();
  for (auto& [path, content] : files_) EXPECT_EQ(zt::read_all(path), content) << path;
  check_listings();
  // fsck reads the image file itself, so everything must have been written to it first.
  ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  EXPECT_EQ(fixtures::fsck_problems(img), "");
}

}  // namespace
