// Several handles on one file at once, against an in-memory model of its
// bytes, on fragmented FAT12, FAT16 and FAT32 volumes.
//
// The library lets any number of readers share a file, and lets readers
// join a handle that writes, but a handle that may write must be the only
// one when it opens. A handle keeps its own size and buffer window, so what
// a reader that joined a writer sees is not defined; every other handle
// (the writer itself, readers while no writer is open) reads exactly the
// model after every step. Reads and writes of odd lengths at odd positions
// mix the buffer window with whole sectors moved straight to the driver;
// a second file grows and shrinks and small files come and go between the
// steps, so that the chains interleave. At the end the model meets fsck.fat
// and mcopy, and the free space the library kept meets a fresh count.
#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fat_fixtures.h"
#include "fat_test_util.h"

using sim::storage::TestDisk;
using zt::Wide;

namespace {

struct VolumeKind {
  const char* name;
  const char* mkfs;
  std::uint64_t sectors;
  INT steps;
  INT free_clusters;  // 0: room enough; else what a ballast file leaves free
};

std::ostream& operator<<(std::ostream& os, const VolumeKind& k) { return os << k.name; }

// Where two byte strings first differ, for a message that does not print
// whole files.
std::string difference(const std::string& got, const std::string& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "";
  return "first difference at byte " + std::to_string(i) + " of " + std::to_string(got.size()) + " read, " +
         std::to_string(want.size()) + " expected";
}

struct Handle {
  INT h;
  INT64 pos;
  bool writer;
  bool readable;
  bool promised;  // reads are checked against the model
  UINT32 flags;
};

constexpr UINT32 kWriterFlags[] = {
    FS_OPEN_READ | FS_OPEN_WRITE,
    FS_OPEN_READ | FS_OPEN_WRITE | FS_OPEN_CLUSTER_CACHE,
    FS_OPEN_APPEND,
    FS_OPEN_APPEND | FS_OPEN_CLUSTER_CACHE,
    FS_OPEN_WRITE,
    FS_OPEN_READ | FS_OPEN_WRITE | FS_OPEN_NO_FLUSH,
    FS_OPEN_READ | FS_OPEN_CREATE,
    FS_OPEN_READ | FS_OPEN_WRITE | FS_OPEN_TRUNCATE | FS_OPEN_CLUSTER_CACHE,
};
constexpr UINT32 kReaderFlags[] = {FS_OPEN_READ, FS_OPEN_READ | FS_OPEN_CLUSTER_CACHE,
                                   FS_OPEN_READ | FS_OPEN_NO_FLUSH};
constexpr UINT32 kRefusedFlags[] = {FS_OPEN_WRITE,    FS_OPEN_APPEND,    FS_OPEN_CREATE,
                                    FS_OPEN_TRUNCATE, FS_OPEN_EXCLUSIVE, FS_OPEN_NOT_SHARED};

class SharedHandlesOracleTest : public zt::FatTest, public testing::WithParamInterface<VolumeKind> {
 protected:
  const std::string path_ = "C:\\Shared Data File.bin";
  const std::string other_path_ = "C:\\Neighbour.bin";
  std::mt19937 rng_{20261217};
  std::string model_, other_;
  std::map<std::string, std::string> fillers_;  // name -> content
  std::vector<Handle> handles_;
  std::unique_ptr<TestDisk> disk_;  // outlives the library's close in TearDown
  INT other_handle_ = -1;
  INT64 cluster_ = 0;
  INT64 max_size_ = 0;
  bool may_fill_ = false;  // writes and growth may meet a full volume

  // A call that adds clusters: done, or refused on a full volume.
  void expect_grown(INT64 ret, INT64 done) {
    if (may_fill_ && ret == FAT_ERR_DISK_FULL) return;
    ASSERT_EQ(ret, done);
  }

  INT64 pick(INT64 n) { return n <= 0 ? 0 : (INT64)(rng_() % (std::uint64_t)n); }
  std::string random_bytes(INT64 n) {
    std::string s((size_t)n, 0);
    for (char& c : s) c = (char)rng_();
    return s;
  }
  bool writer_open() const {
    return std::any_of(handles_.begin(), handles_.end(), [](const Handle& h) { return h.writer; });
  }

  // Lengths that straddle sectors, the 4 KB window and clusters, or cover
  // whole sectors.
  INT64 any_length() {
    switch (pick(6)) {
      case 0: return 1 + pick(700);
      case 1: return 512 * (1 + pick(20));
      case 2: return cluster_ + pick(5) - 2;
      case 3: return 4096 + pick(1025) - 512;
      case 4: return 1 + pick(3 * cluster_ + 3000);
      default: return 512 * (1 + pick(3 * cluster_ / 512 + 8)) + (pick(2) ? 0 : pick(512));
    }
  }
  // Positions at and around sector, window and cluster boundaries.
  INT64 any_position(INT64 size) {
    INT64 p;
    switch (pick(5)) {
      case 0: p = pick(size + 1); break;
      case 1: p = pick(size / 512 + 1) * 512; break;
      case 2: p = pick(size / cluster_ + 2) * cluster_ + pick(5) - 2; break;
      case 3: p = pick(size / 4096 + 2) * 4096 + (pick(2) ? 0 : 512 * (pick(3) - 1)); break;
      default: p = size + (pick(2) ? 0 : pick(2 * cluster_));
    }
    return std::clamp<INT64>(p, 0, max_size_);
  }

  void open_writer() {
    UINT32 flags = kWriterFlags[pick(std::size(kWriterFlags))];
    if (!handles_.empty()) {
      // A handle that may write needs the file alone, whatever case the name takes.
      std::string name = path_;
      if (pick(2)) std::transform(name.begin(), name.end(), name.begin(), ::toupper);
      ASSERT_EQ(fsOpenFile(Wide(name), nullptr, kRefusedFlags[pick(std::size(kRefusedFlags))] | FS_OPEN_READ),
                FAT_ERR_ALREADY_OPEN);
      return;
    }
    INT h = fsOpenFile(Wide(path_), nullptr, flags);
    ASSERT_GT(h, 0) << flags;
    if (flags & (FS_OPEN_CREATE | FS_OPEN_TRUNCATE)) model_.clear();
    INT64 pos = (flags & FS_OPEN_APPEND) ? (INT64)model_.size() : 0;
    bool readable = (flags & (FS_OPEN_READ | FS_OPEN_APPEND)) != 0;
    handles_.push_back({h, pos, true, readable, true, flags});
  }

  void open_reader() {
    if (handles_.size() >= 6) return;
    UINT32 flags = kReaderFlags[pick(std::size(kReaderFlags))];
    INT h = fsOpenFile(Wide(path_), nullptr, flags);
    ASSERT_GT(h, 0) << flags;
    handles_.push_back({h, 0, false, true, !writer_open(), flags});
  }

  void write(Handle& f) {
    INT64 n = std::min(any_length(), max_size_ - f.pos);
    if (n <= 0) return;
    std::string data = random_bytes(n);
    INT put = -1;
    INT ret = fsWriteFile(f.h, (UINT8*)data.data(), (INT)n, &put);
    ASSERT_NO_FATAL_FAILURE(expect_grown(ret, 0));
    // On a full volume the bytes counted are written, and no others.
    ASSERT_TRUE(put == n || (ret != 0 && put >= 0 && put < n)) << put;
    if ((INT64)model_.size() < f.pos + put) model_.resize((size_t)(f.pos + put));
    model_.replace((size_t)f.pos, (size_t)put, data, 0, (size_t)put);
    f.pos += put;
  }

  // Reads at the handle's position; a promised handle reads the model.
  void read(Handle& f, INT64 n) {
    std::string buf((size_t)n, '\x5A');
    INT got = -1;
    INT ret = fsReadFile(f.h, (UINT8*)buf.data(), (INT)n, &got);
    if (!f.readable) {
      ASSERT_EQ(ret, f.pos >= (INT64)model_.size() ? FAT_ERR_EOF : FAT_ERR_READ_DENIED);
      return;
    }
    if (!f.promised) {
      // What it sees is not defined; the call stays inside the buffer.
      ASSERT_TRUE(ret == 0 || ret < 0) << ret;
      ASSERT_TRUE(got >= 0 && got <= n) << got;
      INT64 size = fsGetFileSize(f.h);
      ASSERT_GE(size, 0);
      f.pos = std::min(f.pos + got, size);
      return;
    }
    std::string want = f.pos < (INT64)model_.size() ? model_.substr((size_t)f.pos, (size_t)n) : "";
    if (want.empty()) {
      ASSERT_EQ(ret, FAT_ERR_EOF) << "at " << f.pos;
    } else {
      ASSERT_EQ(ret, 0) << "at " << f.pos;
      ASSERT_EQ(difference(buf.substr(0, (size_t)got), want), "")
          << "read of " << n << " at " << f.pos << ", flags " << f.flags;
    }
    f.pos += got;
  }

  void seek(Handle& f) {
    INT64 target = any_position((INT64)model_.size());
    INT64 size = (INT64)model_.size();
    INT16 whence = (INT16)pick(3);
    INT64 offset = whence == 0 ? target : whence == 1 ? target - f.pos : target - size;
    INT64 ret = fsFileSeek(f.h, offset, whence);
    if (!f.promised) return;
    if (target > size && !f.writer) {
      ASSERT_EQ(ret, FAT_ERR_SEEK_BEYOND_END);
      return;
    }
    ASSERT_NO_FATAL_FAILURE(expect_grown(ret, target)) << "whence " << whence;
    if (ret < 0) return;
    if (target > size) model_.resize((size_t)target, '\0');
    f.pos = target;
  }

  void set_size(Handle& f) {
    INT64 size = any_position((INT64)model_.size());
    if (pick(4) == 0) size = pick(model_.size() + 1);
    if (size < f.pos) {
      if (pick(2)) {
        ASSERT_EQ(fsSetFileSize(f.h, nullptr, nullptr, size), FAT_ERR_SIZE_BELOW_POSITION);
        return;
      }
      // To the new end first: the position then sits at the size.
      ASSERT_EQ(fsFileSeek(f.h, size, 0), size);
      f.pos = size;
    }
    INT ret = fsSetFileSize(f.h, nullptr, nullptr, size);
    ASSERT_NO_FATAL_FAILURE(expect_grown(ret, 0)) << size;
    if (ret == 0) model_.resize((size_t)size, '\0');
  }

  void close(size_t i) {
    ASSERT_EQ(fsCloseFile(handles_[i].h), 0);
    handles_.erase(handles_.begin() + (long)i);
  }

  // The neighbour file takes clusters between the shared file's, and gives
  // runs of them back.
  void grow_neighbour() {
    if ((INT64)other_.size() > 40 * cluster_) {
      INT64 size = pick((INT64)other_.size() / 2);
      ASSERT_EQ(fsFileSeek(other_handle_, size, 0), size);
      ASSERT_EQ(fsSetFileSize(other_handle_, nullptr, nullptr, size), 0);
      other_.resize((size_t)size);
    }
    ASSERT_EQ(fsFileSeek(other_handle_, 0, 2), (INT64)other_.size());
    std::string data = random_bytes(1 + pick(2 * cluster_));
    INT put = 0;
    INT ret = fsWriteFile(other_handle_, (UINT8*)data.data(), (INT)data.size(), &put);
    ASSERT_NO_FATAL_FAILURE(expect_grown(ret, 0));
    other_ += data.substr(0, (size_t)put);
  }

  void step() {
    INT64 op = pick(20);
    if (handles_.empty() || op < 2) {
      if (pick(2)) {
        ASSERT_NO_FATAL_FAILURE(open_writer());
      } else {
        ASSERT_NO_FATAL_FAILURE(open_reader());
      }
      return;
    }
    Handle& f = handles_[(size_t)pick(handles_.size())];
    if (op < 8 && f.writer) {
      ASSERT_NO_FATAL_FAILURE(write(f));
    } else if (op < 12) {
      ASSERT_NO_FATAL_FAILURE(read(f, any_length()));
    } else if (op < 15) {
      ASSERT_NO_FATAL_FAILURE(seek(f));
    } else if (op < 16 && f.writer) {
      ASSERT_NO_FATAL_FAILURE(set_size(f));
    } else if (op < 17) {
      ASSERT_NO_FATAL_FAILURE(grow_neighbour());
    } else if (op < 18) {
      ASSERT_NO_FATAL_FAILURE(change_fillers());
    } else if (op < 19) {
      ASSERT_NO_FATAL_FAILURE(close((size_t)pick(handles_.size())));
    } else if (pick(2)) {
      ASSERT_EQ(fsFlushIOCache(), 0);
    } else {
      // Name calls leave an open file alone.
      ASSERT_EQ(fsDeleteFile(Wide(path_), nullptr), FAT_ERR_ALREADY_OPEN);
      ASSERT_EQ(fsRenameFile(Wide(path_), nullptr, Wide("C:\\Renamed.bin"), nullptr, FALSE), FAT_ERR_ALREADY_OPEN);
    }
  }

  // Every handle with a defined view reads at its position, and sees the
  // model's size.
  void check_handles() {
    for (Handle& f : handles_) {
      if (!f.promised) continue;
      ASSERT_EQ(fsGetFileSize(f.h), (INT64)model_.size()) << "flags " << f.flags;
      if (!f.readable) continue;
      if (pick(2)) {
        ASSERT_NO_FATAL_FAILURE(read(f, 1 + pick(2 * cluster_)));
        continue;
      }
      // Elsewhere, then back: the handles do not all sit at the end.
      INT64 back = f.pos;
      f.pos = pick((INT64)model_.size() + 1);
      ASSERT_EQ(fsFileSeek(f.h, f.pos, 0), f.pos);
      ASSERT_NO_FATAL_FAILURE(read(f, any_length()));
      ASSERT_EQ(fsFileSeek(f.h, back, 0), back);
      f.pos = back;
    }
  }

  // A ballast file takes all but 'keep' free clusters.
  void squeeze(INT keep) {
    UINT32 block = 0, free_kb = 0;
    ASSERT_EQ(fsDiskFreeSpace('C', &block, &free_kb, nullptr), 0);
    INT64 ballast = (INT64)free_kb * 1024 / cluster_ - keep;
    ASSERT_GT(ballast, 0);
    INT h = fsOpenFile(Wide("C:\\ballast.bin"), nullptr, FS_OPEN_READ | FS_OPEN_WRITE | FS_OPEN_CREATE);
    ASSERT_GT(h, 0);
    ASSERT_EQ(fsSetFileSize(h, nullptr, nullptr, ballast * cluster_), 0);
    ASSERT_EQ(fsCloseFile(h), 0);
    may_fill_ = true;
  }

  // Small files with every other one deleted: free space in holes.
  void fragment() {
    ASSERT_NO_FATAL_FAILURE(reach_fat_group_end());
    for (int i = 0; i < 48; ++i) ASSERT_NO_FATAL_FAILURE(make_filler(i));
    for (int i = 0; i < 48; i += 2) ASSERT_NO_FATAL_FAILURE(drop_filler(i));
  }

  // FAT16 and FAT32 chains are followed, grown and freed a cached group of
  // FAT sectors at a time: a spacer file moves the files of the run to the
  // end of the first group after the first hundred clusters, so that their
  // chains cross into the next.
  void reach_fat_group_end() {
    const FAT_INFO_T& fi = drive('C')->tFatInfo;
    if (fi.ucFatType == 12) return;
    UINT32 per_sector = fi.ucFatType == 16 ? 256 : 128;
    UINT32 group = (fi.uFatSecStart + 100 / per_sector + 8) & ~7u;
    INT64 spacer = (INT64)(group - fi.uFatSecStart) * per_sector - 40;
    INT h = fsOpenFile(Wide("C:\\spacer.bin"), nullptr, FS_OPEN_READ | FS_OPEN_WRITE | FS_OPEN_CREATE);
    ASSERT_GT(h, 0);
    ASSERT_EQ(fsSetFileSize(h, nullptr, nullptr, spacer * cluster_), 0);
    ASSERT_EQ(fsCloseFile(h), 0);
  }

  // Small files beside the shared one, made and deleted between the steps
  // too: entries change in its directory and holes open in the free space.
  void make_filler(int i) {
    std::string name = "filler " + std::to_string(i) + ".bin";
    std::string content = random_bytes(1 + pick(3 * cluster_));
    INT ret = zt::write_all("C:\\" + name, content);
    if (may_fill_ && ret == FAT_ERR_DISK_FULL) {
      // Made with part of its bytes, or not made at all.
      INT gone = fsDeleteFile(Wide("C:\\" + name), nullptr);
      ASSERT_TRUE(gone == 0 || gone == FAT_ERR_FILE_NOT_FOUND) << gone;
      return;
    }
    ASSERT_EQ(ret, 0);
    fillers_[name] = content;
  }
  void drop_filler(int i) {
    std::string name = "filler " + std::to_string(i) + ".bin";
    ASSERT_EQ(fsDeleteFile(Wide("C:\\" + name), nullptr), 0);
    fillers_.erase(name);
  }
  void change_fillers() {
    int i = (int)pick(64);
    if (fillers_.count("filler " + std::to_string(i) + ".bin")) {
      ASSERT_NO_FATAL_FAILURE(drop_filler(i));
    } else {
      ASSERT_NO_FATAL_FAILURE(make_filler(i));
    }
  }
};

TEST_P(SharedHandlesOracleTest, EveryHandleWithADefinedViewReadsTheModel) {
  const VolumeKind& kind = GetParam();
  std::string img = fixtures::temp_dir() + "/shared.img";
  fixtures::blank_image(img, kind.sectors);
  fixtures::mkfs(img, 0, kind.sectors, kind.mkfs);
  disk_ = TestDisk::open_file(img);
  ASSERT_EQ(connect(*disk_), 0);
  LDISK_T* ld = drive('C');
  ASSERT_NE(ld, nullptr);
  cluster_ = ld->tFatInfo.uBytesPerClus;
  max_size_ = 48 * cluster_;
  ASSERT_NO_FATAL_FAILURE(fragment());
  if (kind.free_clusters != 0) {
    ASSERT_NO_FATAL_FAILURE(squeeze(kind.free_clusters));
  }
  ASSERT_EQ(zt::write_all(path_, ""), 0);
  other_handle_ = fsOpenFile(Wide(other_path_), nullptr, FS_OPEN_READ | FS_OPEN_WRITE | FS_OPEN_CREATE);
  ASSERT_GT(other_handle_, 0);
  for (INT i = 0; i < kind.steps; ++i) {
    ASSERT_NO_FATAL_FAILURE(step()) << "step " << i;
    ASSERT_NO_FATAL_FAILURE(check_handles()) << "after step " << i;
  }
  while (!handles_.empty()) ASSERT_NO_FATAL_FAILURE(close(0));
  ASSERT_EQ(fsCloseFile(other_handle_), 0);
  EXPECT_EQ(difference(zt::read_all(path_), model_), "");
  EXPECT_EQ(difference(zt::read_all(other_path_), other_), "");
  for (auto& [name, content] : fillers_) EXPECT_EQ(difference(zt::read_all("C:\\" + name), content), "") << name;
  // The free space kept up to date through it all is what a fresh mount
  // counts.
  UINT32 block = 0, kept_kb = 0, counted_kb = 0;
  ASSERT_EQ(fsDiskFreeSpace('C', &block, &kept_kb, nullptr), 0);
  ASSERT_EQ(fsUnmountPhysicalDisk(disk_->pdisk()), 0);
  ASSERT_EQ(connect(*disk_), 0);
  ASSERT_EQ(fsDiskFreeSpace('C', &block, &counted_kb, nullptr), 0);
  EXPECT_EQ(kept_kb, counted_kb);
  ASSERT_EQ(fsUnmountPhysicalDisk(disk_->pdisk()), 0);
  EXPECT_EQ(fixtures::fsck_problems(img), "");
  EXPECT_EQ(difference(fixtures::get_file(img, "/Shared Data File.bin"), model_), "");
  EXPECT_EQ(difference(fixtures::get_file(img, "/Neighbour.bin"), other_), "");
  for (auto& [name, content] : fillers_) EXPECT_EQ(difference(fixtures::get_file(img, "/" + name), content), "") << name;
}

// Clusters of one sector, below, at and above the 4 KB window (and eight
// windows), on volumes
// of the sizes FAT12, FAT16 and FAT32 need; on two small ones the two files
// together outgrow the room left.
INSTANTIATE_TEST_SUITE_P(Volumes, SharedHandlesOracleTest,
                         testing::Values(VolumeKind{"FAT12_2K", "-F 12 -s 4", 8192, 12000, 0},
                                         VolumeKind{"FAT12_2K_full", "-F 12 -s 4", 8192, 12000, 60},
                                         VolumeKind{"FAT12_32K", "-F 12 -s 64", 131072, 2000, 0},
                                         VolumeKind{"FAT16_8K", "-F 16 -s 16", 131072, 12000, 0},
                                         VolumeKind{"FAT16_4K", "-F 16 -s 8", 65536, 12000, 0},
                                         VolumeKind{"FAT32_512", "-F 32 -s 1", 140000, 12000, 0},
                                         VolumeKind{"FAT32_1K", "-F 32 -s 2", 140000, 12000, 0},
                                         VolumeKind{"FAT16_512_full", "-F 16 -s 1", 8400, 12000, 60}),
                         [](const testing::TestParamInfo<VolumeKind>& info) { return std::string(info.param.name); });

}  // namespace
