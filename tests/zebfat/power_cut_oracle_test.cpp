// Power cuts at every write of a workload. Whatever write the power fails
// after (whole or torn), the volume holds no entry that points at a free
// cluster or past the end of its chain, no directory without its dot
// entries and no cluster of two files; files closed before the cut read back
// as they were, data flushed before the cut is still there, and using the
// volume afterwards keeps all of that true. fsck.fat judges a sample of the
// cut points as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fat_fixtures.h"
#include "fat_test_util.h"

namespace {

using sim::storage::TestDisk;
using zt::Wide;

// ---- An independent look at a whole-disk FAT volume ------------------------------

class VolumeCheck {
 public:
  explicit VolumeCheck(TestDisk& disk) : disk_(disk) {
    UINT8 b[512];
    disk.load(0, 1, b);
    spc_ = b[13];
    UINT32 reserved = get16(b + 14), fats = b[16], root_entries = get16(b + 17);
    UINT32 total = get16(b + 19) != 0 ? get16(b + 19) : get32(b + 32);
    fat_sectors_ = get16(b + 22) != 0 ? get16(b + 22) : get32(b + 36);
    root_start_ = reserved + fats * fat_sectors_;
    data_start_ = root_start_ + (root_entries * 32 + 511) / 512;
    root_sectors_ = data_start_ - root_start_;
    clusters_ = (total - data_start_) / spc_;
    type_ = clusters_ < 4085 ? 12 : clusters_ < 65525 ? 16 : 32;
    root_cluster_ = type_ == 32 ? get32(b + 44) : 0;
    fat_.resize((size_t)fat_sectors_ * 512);
    disk.load(reserved, (INT)fat_sectors_, fat_.data());
  }

  // Every problem found, one line each; empty for a sound volume.
  std::vector<std::string> problems() {
    found_.clear();
    owner_.clear();
    if (type_ == 32) walk_dir("", root_cluster_, true);
    else walk_dir("", 0, true);
    return found_;
  }

  std::set<std::string> files() const { return files_; }

 private:
  UINT32 entry(UINT32 n) const {
    if (type_ == 12) {
      UINT32 w = get16(&fat_[n * 3 / 2]);
      return (n & 1) ? w >> 4 : w & 0xFFF;
    }
    if (type_ == 16) return get16(&fat_[n * 2]);
    return get32(&fat_[n * 4]) & 0x0FFFFFFF;
  }
  bool is_end(UINT32 v) const { return v >= (type_ == 12 ? 0xFF8u : type_ == 16 ? 0xFFF8u : 0x0FFFFFF8u); }
  bool valid(UINT32 c) const { return c >= 2 && c < clusters_ + 2; }

  // The chain of 'path' from 'first', each cluster claimed for it.
  std::vector<UINT32> chain(const std::string& path, UINT32 first) {
    std::vector<UINT32> out;
    for (UINT32 c = first;;) {
      if (!valid(c)) {
        found_.push_back(path + ": chain leads to cluster " + std::to_string(c));
        break;
      }
      if (entry(c) == 0) found_.push_back(path + ": cluster " + std::to_string(c) + " is free in the FAT");
      auto [it, fresh] = owner_.emplace(c, path);
      if (!fresh) {
        found_.push_back(path + ": cluster " + std::to_string(c) + " also belongs to " + it->second);
        break;
      }
      out.push_back(c);
      UINT32 next = entry(c);
      if (next == 0 || is_end(next)) break;
      c = next;
    }
    return out;
  }

  std::vector<UINT8> dir_bytes(const std::string& path, UINT32 first, bool root) {
    std::vector<UINT8> bytes;
    if (root && type_ != 32) {
      bytes.resize((size_t)root_sectors_ * 512);
      disk_.load(root_start_, (INT)root_sectors_, bytes.data());
      return bytes;
    }
    for (UINT32 c : chain(path.empty() ? "/" : path, first)) {
      size_t at = bytes.size();
      bytes.resize(at + (size_t)spc_ * 512);
      disk_.load(data_start_ + (c - 2) * spc_, (INT)spc_, bytes.data() + at);
    }
    return bytes;
  }

  void walk_dir(const std::string& path, UINT32 first, bool root) {
    std::vector<UINT8> bytes = dir_bytes(path, first, root);
    if (!root && (bytes.size() < 64 || memcmp(&bytes[0], ".          ", 11) != 0 ||
                  memcmp(&bytes[32], "..         ", 11) != 0)) {
      found_.push_back(path + ": no dot entries");
      return;
    }
    for (size_t at = root ? 0 : 64; at + 32 <= bytes.size(); at += 32) {
      const UINT8* e = &bytes[at];
      if (e[0] == 0) break;
      UINT8 attr = e[11];
      if (e[0] == 0xE5 || (attr & 0x3F) == 0x0F || (attr & 0x18) == 0x08) continue;
      std::string name(reinterpret_cast<const char*>(e), 11);
      std::string child = path + "/" + name;
      UINT32 cluster = get16(e + 26) | (type_ == 32 ? (UINT32)get16(e + 20) << 16 : 0);
      UINT32 size = get32(e + 28);
      if (attr & 0x10) {
        if (cluster == 0) {
          found_.push_back(child + ": directory without a cluster");
          continue;
        }
        if (!visited_.insert(cluster).second) continue;
        walk_dir(child, cluster, false);
        visited_.erase(cluster);
        continue;
      }
      files_.insert(child);
      if (cluster == 0) {
        if (size != 0) found_.push_back(child + ": size " + std::to_string(size) + " without a cluster");
        continue;
      }
      UINT64 bytes_in_chain = (UINT64)chain(child, cluster).size() * spc_ * 512;
      if (size > bytes_in_chain)
        found_.push_back(child + ": size " + std::to_string(size) + " beyond its chain of " +
                         std::to_string(bytes_in_chain) + " bytes");
    }
  }

  TestDisk& disk_;
  UINT32 spc_, fat_sectors_, root_start_, root_sectors_, data_start_, clusters_, root_cluster_;
  int type_;
  std::vector<UINT8> fat_;
  std::map<UINT32, std::string> owner_;
  std::set<UINT32> visited_;
  std::vector<std::string> found_;
  std::set<std::string> files_;
};

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += "  " + l + "\n";
  return s;
}

// ---- The workload ---------------------------------------------------------------------

std::string data(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = (char)(x >> 16);
  }
  return s;
}

INT write_pieces(INT h, const std::string& content, size_t piece) {
  for (size_t at = 0; at < content.size(); at += piece) {
    INT n = (INT)std::min(piece, content.size() - at), put = 0;
    INT ret = fsWriteFile(h, (UINT8*)content.data() + at, n, &put);
    if (ret < 0) return ret;
  }
  return 0;
}

INT put(const std::string& path, const std::string& content, size_t piece, UINT32 flags = FS_OPEN_CREATE) {
  INT h = fsOpenFile(Wide(path), nullptr, flags | FS_OPEN_WRITE);
  if (h < 0) return h;
  INT ret = write_pieces(h, content, piece);
  INT closed = fsCloseFile(h);
  return ret < 0 ? ret : closed;
}

// The files of the volume as they stand after the steps so far.
using Model = std::map<std::string, std::string>;

struct Step {
  std::string what;
  std::vector<std::string> touches;  // files the step changes, moves or removes
  std::function<INT(Model&)> run;
};

const char* const kLong = "C:\\Dir1\\A rather long file name for a test.txt";
const char* const kFlushed = "C:\\wf.bin";

std::vector<Step> workload() {
  std::vector<Step> s;
  auto file = [&s](std::string path, size_t size, size_t piece, unsigned seed) {
    s.push_back({"write " + path, {path}, [=](Model& m) {
                   m[path] = data(size, seed);
                   return put(path, m[path], piece);
                 }});
  };
  s.push_back({"mkdir Dir1", {}, [](Model&) { return fsMakeDirectory(Wide("C:\\Dir1"), nullptr); }});
  s.push_back({"mkdir Dir1\\Sub", {}, [](Model&) { return fsMakeDirectory(Wide("C:\\Dir1\\Sub"), nullptr); }});
  file("C:\\Dir1\\e0.bin", 0, 1, 1);
  file("C:\\Dir1\\b1.bin", 1, 1, 2);
  file("C:\\Dir1\\b511.bin", 511, 100, 3);
  file("C:\\Dir1\\b512.bin", 512, 200, 4);
  file("C:\\Dir1\\Sub\\b513.bin", 513, 513, 5);
  file("C:\\Dir1\\Sub\\b4096.bin", 4096, 1000, 6);
  file("C:\\big.bin", 100 * 1024, 7000, 7);
  file(kLong, 3000, 999, 8);
  s.push_back({"rename", {"C:\\Dir1\\b1.bin", "C:\\Dir1\\renamed one.bin"}, [](Model& m) {
                 m["C:\\Dir1\\renamed one.bin"] = m["C:\\Dir1\\b1.bin"];
                 m.erase("C:\\Dir1\\b1.bin");
                 return fsRenameFile(Wide("C:\\Dir1\\b1.bin"), nullptr, Wide("C:\\Dir1\\renamed one.bin"), nullptr, FALSE);
               }});
  s.push_back({"move", {"C:\\Dir1\\b511.bin", "C:\\Dir1\\Sub\\moved.bin"}, [](Model& m) {
                 m["C:\\Dir1\\Sub\\moved.bin"] = m["C:\\Dir1\\b511.bin"];
                 m.erase("C:\\Dir1\\b511.bin");
                 return fsMoveFile(Wide("C:\\Dir1\\b511.bin"), nullptr, Wide("C:\\Dir1\\Sub\\moved.bin"), nullptr, FALSE);
               }});
  s.push_back({"delete", {"C:\\Dir1\\b512.bin"}, [](Model& m) {
                 m.erase("C:\\Dir1\\b512.bin");
                 return fsDeleteFile(Wide("C:\\Dir1\\b512.bin"), nullptr);
               }});
  s.push_back({"append", {"C:\\Dir1\\Sub\\b4096.bin"}, [](Model& m) {
                 std::string more = data(7000, 9);
                 m["C:\\Dir1\\Sub\\b4096.bin"] += more;
                 return put("C:\\Dir1\\Sub\\b4096.bin", more, 3000, FS_OPEN_APPEND);
               }});
  s.push_back({"overwrite in the middle", {"C:\\big.bin"}, [](Model& m) {
                 std::string part = data(1000, 10);
                 m["C:\\big.bin"].replace(50000, part.size(), part);
                 INT h = fsOpenFile(Wide("C:\\big.bin"), nullptr, FS_OPEN_READ | FS_OPEN_WRITE);
                 if (h < 0) return h;
                 INT ret = fsFileSeek(h, 50000, 0) < 0 ? FAT_ERR_GENERAL : write_pieces(h, part, 600);
                 INT closed = fsCloseFile(h);
                 return ret < 0 ? ret : closed;
               }});
  s.push_back({"truncate", {"C:\\big.bin"}, [](Model& m) {
                 m["C:\\big.bin"].resize(30000);
                 INT h = fsOpenFile(Wide("C:\\big.bin"), nullptr, FS_OPEN_READ | FS_OPEN_WRITE);
                 if (h < 0) return h;
                 INT ret = fsSetFileSize(h, nullptr, nullptr, 30000);
                 INT closed = fsCloseFile(h);
                 return ret < 0 ? ret : closed;
               }});
  s.push_back({"write, flush, write, close", {kFlushed}, [](Model& m) {
                 std::string first = data(6000, 11), second = data(3000, 12);
                 m[kFlushed] = first + second;
                 INT h = fsOpenFile(Wide(kFlushed), nullptr, FS_OPEN_CREATE | FS_OPEN_WRITE);
                 if (h < 0) return h;
                 INT ret = write_pieces(h, first, 1500);
                 if (ret == 0) ret = fsFlushIOCache();
                 if (ret == 0) ret = write_pieces(h, second, 1500);
                 INT closed = fsCloseFile(h);
                 return ret < 0 ? ret : closed;
               }});
  s.push_back({"overwrite with create", {"C:\\Dir1\\Sub\\b513.bin"}, [](Model& m) {
                 m["C:\\Dir1\\Sub\\b513.bin"] = data(200, 13);
                 return put("C:\\Dir1\\Sub\\b513.bin", m["C:\\Dir1\\Sub\\b513.bin"], 200);
               }});
  s.push_back({"folder made and removed", {"C:\\Tmp\\x.bin"}, [](Model&) {
                 INT ret = fsMakeDirectory(Wide("C:\\Tmp"), nullptr);
                 if (ret == 0) ret = put("C:\\Tmp\\x.bin", data(700, 14), 700);
                 if (ret == 0) ret = fsDeleteFile(Wide("C:\\Tmp\\x.bin"), nullptr);
                 if (ret == 0) ret = fsRemoveDirectory(Wide("C:\\Tmp"), nullptr);
                 return ret;
               }});
  return s;
}

// The data written by the follow-up after a cut.
const std::vector<std::string> kFollowUp = {"C:\\f1.bin", "C:\\Dir1\\f2.bin", "C:\\Dir1\\Sub\\f3.bin", "C:\\f4.bin"};

// ---- The test -------------------------------------------------------------------------

struct Geometry {
  const char* name;
  UINT32 sectors;
  const char* mkfs;
};

class PowerCut : public zt::FatTest, public testing::WithParamInterface<Geometry> {
 protected:
  // The volume mkfs.fat makes, 512-byte clusters, as a sparse test disk.
  std::unique_ptr<TestDisk> fresh_volume() {
    dir_ = fixtures::temp_dir();
    std::string img = dir_ + "/vol.img";
    fixtures::blank_image(img, GetParam().sectors);
    fixtures::mkfs(img, 0, GetParam().sectors, GetParam().mkfs);
    auto file = TestDisk::open_file(img);
    auto disk = TestDisk::sparse(GetParam().sectors);
    std::vector<UINT8> buf(512 * 64);
    for (UINT32 s = 0; s < GetParam().sectors; s += 64) {
      INT n = (INT)std::min<UINT32>(64, GetParam().sectors - s);
      file->load(s, n, buf.data());
      for (INT i = 0; i < n; ++i) {
        const UINT8* p = buf.data() + i * 512;
        bool blank = true;
        for (int k = 0; k < 512 && blank; ++k) blank = p[k] == 0;
        if (!blank) disk->store(s + (UINT32)i, 1, p);
      }
    }
    return disk;
  }

  // Starts the library afresh on 'disk' (the board after the power returns).
  void restart(TestDisk& disk) {
    fsCloseFileSystem();
    ASSERT_EQ(fsInitFileSystem(), 0);
    ASSERT_EQ(connect(disk), 0);
  }

  // fsck.fat -n of the disk; empty when it finds nothing it must repair.
  // Lost clusters, differing FAT copies, a wrong free count and long-name
  // entries without their short entry are what a cut may leave: they cost
  // space, never data.
  std::string fsck(TestDisk& disk) {
    std::string img = dir_ + "/cut.img";
    fixtures::blank_image(img, disk.sectors());
    auto file = TestDisk::open_file(img);
    std::vector<UINT8> sector(512);
    for (UINT32 s = 0; s < disk.sectors(); ++s) {
      disk.load(s, 1, sector.data());
      bool blank = true;
      for (UINT8 b : sector) blank = blank && b == 0;
      if (!blank) file->store(s, 1, sector.data());
    }
    file.reset();
    fixtures::Result r = fixtures::run("fsck.fat -n " + img);
    std::remove(img.c_str());
    if (r.status == 0) return "";
    std::string bad;
    bool longer_chain = false;  // the line before: a chain longer than its file
    size_t at = 0;
    while (at < r.out.size()) {
      size_t end = r.out.find('\n', at);
      if (end == std::string::npos) end = r.out.size();
      std::string line = r.out.substr(at, end - at);
      at = end + 1;
      static const char* const kHarmless[] = {"fsck.fat ", "FATs differ", "  Using first FAT", "Reclaimed ",
                                              "Free cluster summary", "  Auto-correcting", "Leaving filesystem unchanged",
                                              "Orphaned long file name", "cluster chain length is >"};
      bool harmless = line.empty() || line[0] == '/' || (longer_chain && line.find("  Truncating file to") == 0);
      for (const char* h : kHarmless) harmless = harmless || line.find(h) != std::string::npos;
      longer_chain = line.find("cluster chain length is >") != std::string::npos;
      if (!harmless) bad += line + "\n";
    }
    return bad.empty() ? "" : r.out;
  }

  std::string dir_;
};

TEST_P(PowerCut, NoCutLeavesAnEntryOverFreeOrSharedClusters) {
  auto disk = fresh_volume();
  restart(*disk);
  disk->keep_writes();
  std::vector<Step> steps = workload();
  std::vector<Model> before;  // the files before each step
  std::vector<size_t> end_writes;  // writes made by the end of each step
  size_t flushed_at = 0;  // writes made when the flush call had returned
  Model model;
  for (Step& step : steps) {
    before.push_back(model);
    // The flush step is split at the flush: a cut after it must find the
    // flushed data.
    if (step.what.rfind("write, flush", 0) == 0) {
      INT h = fsOpenFile(Wide(kFlushed), nullptr, FS_OPEN_CREATE | FS_OPEN_WRITE);
      ASSERT_GE(h, 0);
      ASSERT_EQ(write_pieces(h, data(6000, 11), 1500), 0);
      ASSERT_EQ(fsFlushIOCache(), 0);
      flushed_at = disk->writes_kept();
      ASSERT_EQ(write_pieces(h, data(3000, 12), 1500), 0);
      ASSERT_EQ(fsCloseFile(h), 0);
      model[kFlushed] = data(6000, 11) + data(3000, 12);
    } else {
      ASSERT_EQ(step.run(model), 0) << step.what;
    }
    end_writes.push_back(disk->writes_kept());
  }
  ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  size_t total = disk->writes_kept();
  ASSERT_GT(total, 100u);
  int fsck_every = std::max<int>(1, (int)total / 12);
  int failures = 0;
  for (size_t k = 1; k <= total && failures < 100000; ++k) {
    size_t step = 0;
    while (step < steps.size() && end_writes[step] < k) ++step;
    for (bool torn : {false, true}) {
      std::string where = std::string(GetParam().name) + ", cut after write " + std::to_string(k) + " of " +
                          std::to_string(total) + (torn ? " (torn)" : "") + ", during \"" +
                          (step < steps.size() ? steps[step].what : "the unmount") + "\"";
      auto cut = disk->cut_after(k, torn);
      std::vector<std::string> found = VolumeCheck(*cut).problems();
      if (k % fsck_every == 0 && !torn) {
        std::string f = fsck(*cut);
        if (!f.empty()) found.push_back("fsck.fat:\n" + f);
      }
      restart(*cut);
      // Files no step in flight touches read back as they were.
      const Model& stable = step < steps.size() ? before[step] : model;
      for (const auto& [path, content] : stable) {
        bool touched = step < steps.size() && std::count(steps[step].touches.begin(), steps[step].touches.end(), path);
        if (!touched && zt::read_all(path) != content) found.push_back(path + ": content changed");
      }
      if (flushed_at != 0 && k >= flushed_at && step < steps.size() && steps[step].what.rfind("write, flush", 0) == 0) {
        std::string got = zt::read_all(kFlushed);
        if (got != data(6000, 11) && got != model[kFlushed]) found.push_back("data flushed before the cut is gone");
      }
      // Using the volume afterwards: four new files, one deleted again.
      for (size_t i = 0; i < kFollowUp.size(); ++i) put(kFollowUp[i], data(1500, 100 + (unsigned)i), 1500);
      fsDeleteFile(Wide(kFollowUp[1]), nullptr);
      fsUnmountPhysicalDisk(cut->pdisk());
      for (const std::string& p : VolumeCheck(*cut).problems()) found.push_back("after the follow-up: " + p);
      restart(*cut);
      for (const auto& [path, content] : stable) {
        bool touched = step < steps.size() && std::count(steps[step].touches.begin(), steps[step].touches.end(), path);
        if (!touched && zt::read_all(path) != content) found.push_back(path + ": changed by the follow-up");
      }
      fsUnmountPhysicalDisk(cut->pdisk());
      if (!found.empty()) {
        ADD_FAILURE() << where << ":\n" << join(found);
        ++failures;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, PowerCut,
                         testing::Values(Geometry{"FAT12", 4096, "-F 12 -s 1"}, Geometry{"FAT16", 16384, "-F 16 -s 1"},
                                         Geometry{"FAT32", 80000, "-F 32 -s 1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
