// Fuzz target: a hostile disk connected to the FAT library and used through
// its public calls (mount, list, read every file, create and write, rename,
// merge, delete, directory information, sorted find, label, scan, unmount).
// Every call may fail; none may crash, leak or hang.
//
// Input: a short description of a disk, so that FAT32 volumes (65,525
// clusters and more) fit in a few kilobytes:
//   4 bytes   size of the disk in sectors (little-endian, taken modulo 2^18)
//   then runs until the input ends:
//   4 bytes   first sector of the run (modulo the disk size)
//   2 bytes   number of sectors N
//   N x 512   their contents (a short last run is padded with zeros)
// Sectors no run names read as zeros. make_seeds.sh turns images made by
// mkfs.fat, sfdisk and mtools into this form.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "storage/test_disk.h"
#include "zebfat.h"

namespace {

using sim::storage::TestDisk;

constexpr UINT32 kMaxSectors = 1u << 18;
constexpr UINT32 kSector = 512;
constexpr int kMaxDepth = 4;
constexpr int kMaxDirectories = 64;  // listed per drive: hostile trees may share or repeat directories
constexpr int kMaxEntriesPerDirectory = 48;
constexpr int kMaxSortedResults = 24;
constexpr INT kMaxBytesPerFile = 128 * 1024;
constexpr size_t kMaxPathBytes = 519;

UINT32 le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((UINT32)p[3] << 24); }

std::unique_ptr<TestDisk> build_disk(const uint8_t* data, size_t size) {
  if (size < 4) return nullptr;
  UINT32 sectors = 1 + le32(data) % kMaxSectors;
  auto disk = TestDisk::sparse(sectors);
  std::vector<UINT8> sector(kSector);
  size_t at = 4;
  while (at + 6 <= size) {
    UINT32 first = le32(data + at) % sectors;
    UINT32 count = data[at + 4] | (data[at + 5] << 8);
    at += 6;
    for (UINT32 i = 0; i < count && at < size && first + i < sectors; ++i) {
      size_t n = size - at < kSector ? size - at : kSector;
      memset(sector.data(), 0, kSector);
      memcpy(sector.data(), data + at, n);
      disk->store(first + i, 1, sector.data());
      at += n;
    }
  }
  return disk;
}

// A UTF-16 path made from 8-bit text and other UTF-16 names.
class Path {
 public:
  explicit Path(const std::string& text) {
    for (char c : text) push((UINT8)c, 0);
  }
  // This path, a backslash and 'name' (UTF-16); false when too long.
  bool child(const CHAR* name, Path* out) const {
    *out = *this;
    if (units_.size() < 2 || units_[units_.size() - 2] != '\\') out->push('\\', 0);
    for (const auto* u = reinterpret_cast<const UINT8*>(name); u[0] != 0 || u[1] != 0; u += 2) out->push(u[0], u[1]);
    return out->units_.size() <= kMaxPathBytes;
  }
  Path child(const std::string& text) const {
    Path out = *this;
    Path name(text);
    name.units_.push_back(0);
    name.units_.push_back(0);
    child(name.units_.data(), &out);
    return out;
  }
  bool empty() const { return units_.empty(); }
  CHAR* get() {
    terminated_ = units_;
    terminated_.push_back(0);
    terminated_.push_back(0);
    return terminated_.data();
  }

 private:
  void push(UINT8 lo, UINT8 hi) {
    units_.push_back((CHAR)lo);
    units_.push_back((CHAR)hi);
  }
  std::vector<CHAR> units_;
  std::vector<CHAR> terminated_;
};

bool is_dot(const CHAR* name) {
  const auto* u = reinterpret_cast<const UINT8*>(name);
  return u[0] == '.' && u[1] == 0 && ((u[2] == 0 && u[3] == 0) || (u[2] == '.' && u[3] == 0 && u[4] == 0));
}

void read_file(Path& path) {
  INT h = fsOpenFile(path.get(), nullptr, FS_OPEN_READ);
  if (h < 0) return;
  std::vector<UINT8> buf(4096);
  INT got = 0, total = 0;
  while (total < kMaxBytesPerFile && fsReadFile(h, buf.data(), (INT)buf.size(), &got) == 0 && got > 0) total += got;
  INT64 size = fsGetFileSize(h);
  if (size > 1 && fsFileSeek(h, size - 1, 0) >= 0) fsReadFile(h, buf.data(), 1, &got);
  fsIsEOF(h);
  FILE_STAT_T st;
  fsGetFileStatus(h, nullptr, nullptr, &st);
  fsCloseFile(h);
}

// Lists a directory, reads its files, then walks its subdirectories; the
// first file and directory seen are kept for the changes that follow.
void walk(Path& dir, int depth, int* budget, Path* first_file, Path* first_dir) {
  if (--*budget < 0) return;
  FILE_FIND_T find;
  memset(&find, 0, sizeof find);
  std::vector<Path> files, dirs;
  INT ret = fsFindFirst(dir.get(), nullptr, &find);
  for (int n = 0; ret == 0 && n < kMaxEntriesPerDirectory; ++n, ret = fsFindNext(&find)) {
    Path child("");
    if (is_dot(find.suLongName) || !dir.child(find.suLongName, &child)) continue;
    ((find.ucAttrib & FA_DIR) ? dirs : files).push_back(child);
  }
  if (ret == 0) fsFindClose(&find);
  for (Path& f : files) {
    read_file(f);
    if (first_file->empty()) *first_file = f;
  }
  for (Path& d : dirs) {
    if (first_dir->empty()) *first_dir = d;
    if (depth < kMaxDepth) walk(d, depth + 1, budget, first_file, first_dir);
  }
}

void sorted_find(Path& dir, FILE_SORTING_T order, bool with_patterns) {
  FILE_FIND_T find;
  memset(&find, 0, sizeof find);
  Path txt("*.TXT"), any("*");
  if (with_patterns) {
    find.suPattern[0] = txt.get();
    find.suPattern[3] = any.get();
    find.bIsPatternExcludeDir = TRUE;
  }
  find.eFileSorting = order;
  INT ret = fsFindFirst(dir.get(), nullptr, &find);
  for (int n = 0; ret == 0 && n < kMaxSortedResults; ++n) ret = fsFindNext(&find);
  if (ret == 0) fsFindClose(&find);
}

INT write_text(Path path, UINT32 flags, INT bytes) {
  INT h = fsOpenFile(path.get(), nullptr, flags);
  if (h < 0) return h;
  std::vector<UINT8> data((size_t)bytes);
  for (size_t i = 0; i < data.size(); ++i) data[i] = (UINT8)('a' + i % 26);
  INT put = 0;
  INT ret = fsWriteFile(h, data.data(), bytes, &put);
  fsCloseFile(h);
  return ret;
}

void use_drive(char letter) {
  UINT32 block = 0, free_kb = 0, total_kb = 0, id = 0;
  if (fsDiskFreeSpace(letter, &block, &free_kb, &total_kb) < 0) return;
  CHAR label[11];
  fsGetVolumeLabel(letter, label, sizeof label);
  fsGetLDiskVolID(letter, &id);

  Path root(std::string(1, letter) + ":\\");
  Path first_file(""), first_dir("");
  int budget = kMaxDirectories;
  walk(root, 0, &budget, &first_file, &first_dir);
  INT files = 0, dirs = 0;
  UINT64 bytes = 0;
  fsGetDirectoryInfo(root.get(), nullptr, &files, &dirs, &bytes, TRUE);
  sorted_find(root, NAME_INCREASING, false);
  sorted_find(root, SIZE_DECREASING, true);
  if (!first_dir.empty()) sorted_find(first_dir, MDATE_INCREASING, false);

  // Changes: new entries beside hostile ones, and hostile files and
  // directories written, renamed, merged and deleted.
  Path fuzz_dir = root.child("fuzz dir"), made = fuzz_dir.child("a new file.txt"), small = root.child("small.txt");
  fsMakeDirectory(fuzz_dir.get(), nullptr);
  write_text(made, FS_OPEN_CREATE, 3000);
  write_text(small, FS_OPEN_CREATE, 10);
  write_text(small, FS_OPEN_APPEND, 700);
  fsSetFileSize(-1, small.get(), nullptr, 5000);
  Path renamed = fuzz_dir.child("renamed with a long name.txt");
  fsRenameFile(small.get(), nullptr, renamed.get(), nullptr, FALSE);
  fsMergeFile(made.get(), nullptr, renamed.get(), nullptr);
  if (!first_file.empty()) {
    write_text(first_file, FS_OPEN_APPEND, 100);
    fsSetFileSize(-1, first_file.get(), nullptr, 1);
    Path moved = root.child("moved.bin");
    if (fsMoveFile(first_file.get(), nullptr, moved.get(), nullptr, FALSE) == 0) fsDeleteFile(moved.get(), nullptr);
  }
  if (!first_dir.empty()) {
    write_text(first_dir.child("inside.txt"), FS_OPEN_CREATE, 200);
    fsDeleteDirTree(first_dir.get(), nullptr);
  }
  fsDeleteFile(made.get(), nullptr);
  fsDeleteDirTree(fuzz_dir.get(), nullptr);
  fsSetVolumeLabel(letter, (CHAR*)"FUZZED", 6);
  fsScanDisk(letter);
  fsDiskFreeSpace(letter, &block, &free_kb, &total_kb);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<TestDisk> disk = build_disk(data, size);
  if (disk == nullptr) return 0;
  fsInitFileSystem();
  if (fsPhysicalDiskConnected(disk->pdisk()) == 0) {
    for (char letter = 'C'; letter <= 'Z'; ++letter) use_drive(letter);
    fsUnmountPhysicalDisk(disk->pdisk());
  }
  fsCloseFileSystem();
  return 0;
}
