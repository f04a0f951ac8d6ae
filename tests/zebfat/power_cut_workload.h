// What the power-cut tests share, whatever disk the volume lies on (a RAM
// disk, a ZADUD disk on the simulated NAND chip): a workload of file steps on
// drive C:, an independent walk of the volume read sector by sector, fsck.fat
// with the findings a cut may leave filtered out, and the judgement of a disk
// a cut left: the volume walked, files closed before the cut read back,
// flushed data, a rename under one name at most, then a follow-up and the
// same checks again.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fat_fixtures.h"
#include "fat_test_util.h"

namespace power_cut {

using zt::Wide;

// Reads 'count' sectors of the volume from its sector 'first'; false when
// the disk cannot give them.
using ReadSectors = std::function<bool(UINT32 first, INT count, UINT8* out)>;

// ---- An independent look at a FAT volume ---------------------------------------------

class VolumeCheck {
 public:
  explicit VolumeCheck(ReadSectors read) : read_(std::move(read)) {
    UINT8 b[512];
    if (!read_(0, 1, b)) {
      found_.push_back("boot sector unreadable");
      return;
    }
    spc_ = b[13];
    UINT32 reserved = get16(b + 14), fats = b[16], root_entries = get16(b + 17);
    total_ = get16(b + 19) != 0 ? get16(b + 19) : get32(b + 32);
    UINT32 fat_sectors = get16(b + 22) != 0 ? get16(b + 22) : get32(b + 36);
    root_start_ = reserved + fats * fat_sectors;
    data_start_ = root_start_ + (root_entries * 32 + 511) / 512;
    root_sectors_ = data_start_ - root_start_;
    if (spc_ == 0 || total_ <= data_start_) {
      found_.push_back("boot sector gives no data area");
      return;
    }
    clusters_ = (total_ - data_start_) / spc_;
    type_ = clusters_ < 4085 ? 12 : clusters_ < 65525 ? 16 : 32;
    root_cluster_ = type_ == 32 ? get32(b + 44) : 0;
    fat_.resize((size_t)fat_sectors * 512);
    if (!read_(reserved, (INT)fat_sectors, fat_.data())) found_.push_back("FAT unreadable");
    sound_ = found_.empty();
  }

  // Every problem found, one line each; empty for a sound volume.
  std::vector<std::string> problems() {
    if (!sound_) return found_;
    found_.clear();
    owner_.clear();
    dir_sectors_.clear();
    walk_dir("", root_cluster_, true);
    return found_;
  }

  // The volume's size in sectors, as its boot sector gives it.
  UINT32 sectors() const { return total_; }
  // The sectors of every directory the last walk went through.
  const std::set<UINT32>& directory_sectors() const { return dir_sectors_; }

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

  // Reads 'count' sectors of a directory into 'bytes', noting them.
  void read_dir(const std::string& path, UINT32 first, UINT32 count, std::vector<UINT8>& bytes) {
    size_t at = bytes.size();
    bytes.resize(at + (size_t)count * 512);
    if (!read_(first, (INT)count, bytes.data() + at)) found_.push_back(path + ": sectors unreadable");
    for (UINT32 s = 0; s < count; ++s) dir_sectors_.insert(first + s);
  }

  std::vector<UINT8> dir_bytes(const std::string& path, UINT32 first, bool root) {
    std::vector<UINT8> bytes;
    if (root && type_ != 32) {
      read_dir("/", root_start_, root_sectors_, bytes);
      return bytes;
    }
    const std::string name = path.empty() ? "/" : path;
    for (UINT32 c : chain(name, first)) read_dir(name, data_start_ + (c - 2) * spc_, spc_, bytes);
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

  ReadSectors read_;
  bool sound_ = false;  // the boot sector and the FAT could be read
  UINT32 spc_ = 0, total_ = 0, root_start_ = 0, root_sectors_ = 0, data_start_ = 0, clusters_ = 0, root_cluster_ = 0;
  int type_ = 0;
  std::vector<UINT8> fat_;
  std::map<UINT32, std::string> owner_;
  std::set<UINT32> visited_;
  std::set<UINT32> dir_sectors_;
  std::vector<std::string> found_;
};

// The bytes of every directory sector of the volume.
inline std::map<UINT32, std::vector<UINT8>> directory_bytes(const ReadSectors& read) {
  VolumeCheck volume(read);
  volume.problems();
  std::map<UINT32, std::vector<UINT8>> bytes;
  for (UINT32 s : volume.directory_sectors()) {
    bytes[s].resize(512);
    read(s, 1, bytes[s].data());
  }
  return bytes;
}

// The directory sectors that differ between two views of the volume.
inline size_t sectors_changed(const std::map<UINT32, std::vector<UINT8>>& before,
                              const std::map<UINT32, std::vector<UINT8>>& after) {
  std::set<UINT32> changed;
  for (const auto& [s, bytes] : before)
    if (!after.count(s) || after.at(s) != bytes) changed.insert(s);
  for (const auto& [s, bytes] : after)
    if (!before.count(s)) changed.insert(s);
  return changed.size();
}

// ---- fsck.fat ---------------------------------------------------------------------------

// Parts of fsck.fat's lines that tell of what a cut may leave.
inline const char* const kHarmlessFsckLines[] = {"fsck.fat ",
                                                 "FATs differ",
                                                 "  Using first FAT",
                                                 "Reclaimed ",
                                                 "Free cluster summary",
                                                 "  Auto-correcting",
                                                 "Leaving filesystem unchanged",
                                                 "Orphaned long file name",
                                                 "cluster chain length is >"};

// What fsck.fat -n reports of the volume beyond what a cut may leave, or ""
// when that is nothing. Lost clusters, differing FAT copies, a wrong free
// count and long-name entries without their short entry are what a cut may
// leave: they cost space, never data. 'image' is where the volume is saved.
inline std::string fsck_findings(const ReadSectors& read, UINT32 sectors, const std::string& image) {
  fixtures::blank_image(image, sectors);
  {
    auto file = sim::storage::TestDisk::open_file(image);
    constexpr UINT32 kRun = 64;
    std::vector<UINT8> run(kRun * 512);
    for (UINT32 s = 0; s < sectors; s += kRun) {
      const INT n = (INT)std::min(kRun, sectors - s);
      if (!read(s, n, run.data())) return "sectors from " + std::to_string(s) + " unreadable";
      for (INT i = 0; i < n; ++i) {
        const UINT8* p = run.data() + i * 512;
        if (std::any_of(p, p + 512, [](UINT8 b) { return b != 0; })) file->store(s + (UINT32)i, 1, p);
      }
    }
  }
  const std::string report = fixtures::fsck_problems(image);
  std::remove(image.c_str());
  std::string bad;
  bool longer_chain = false;  // the line before: a chain longer than its file
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(at, end - at);
    at = end + 1;
    bool harmless = line.empty() || line[0] == '/' || (longer_chain && line.find("  Truncating file to") == 0);
    for (const char* h : kHarmlessFsckLines) harmless = harmless || line.find(h) != std::string::npos;
    longer_chain = line.find("cluster chain length is >") != std::string::npos;
    if (!harmless) bad += line + "\n";
  }
  return bad.empty() ? "" : report;
}

// ---- The workload ---------------------------------------------------------------------

inline std::string data(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = (char)(x >> 16);
  }
  return s;
}

inline INT write_pieces(INT h, const std::string& content, size_t piece) {
  for (size_t at = 0; at < content.size(); at += piece) {
    INT n = (INT)std::min(piece, content.size() - at), put = 0;
    INT ret = fsWriteFile(h, (UINT8*)content.data() + at, n, &put);
    if (ret < 0) return ret;
  }
  return 0;
}

inline INT put(const std::string& path, const std::string& content, size_t piece, UINT32 flags = FS_OPEN_CREATE) {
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
  // A rename or move: the file's path before and after. No cut leaves it
  // under both; where the rename changes one directory sector (that sector
  // written once), a whole cut leaves it under exactly one.
  std::string renamed_from{}, renamed_to{};
  bool in_one_sector = false;  // the workload is laid out so that it does
};

// What the workload asks of the disk it runs on.
struct Hooks {
  std::function<INT()> unmount;           // the last step: the library lets go of the disk
  std::function<void()> flushed = [] {};  // the flush call has returned
};

inline const char* const kLong = "C:\\Dir1\\A rather long file name for a test.txt";
inline const char* const kFlushed = "C:\\wf.bin";
inline const std::string kFirstFlushed = data(6000, 11);  // what the flush makes durable

inline Step rename_step(const std::string& what, const std::string& from, const std::string& to, bool move) {
  Step s{what, {from, to}, [=](Model& m) {
           m[to] = m[from];
           m.erase(from);
           return move ? fsMoveFile(Wide(from), nullptr, Wide(to), nullptr, FALSE)
                       : fsRenameFile(Wide(from), nullptr, Wide(to), nullptr, FALSE);
         }};
  s.renamed_from = from;
  s.renamed_to = to;
  return s;
}

// Nested folders, files of many sizes written in pieces, a long name, renames
// inside a folder (in one directory sector and across two), a move between
// folders, delete, append, overwrite in the middle, truncate, write, flush,
// write and close, overwrite with create, a folder made, filled, emptied and
// removed, and the unmount.
inline std::vector<Step> workload(const Hooks& hooks) {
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
  // The root holds a few groups here: the old and the new group of the
  // rename share its first sector.
  file("C:\\ONE.TXT", 700, 700, 15);
  s.push_back(rename_step("rename in one sector", "C:\\ONE.TXT", "C:\\One renamed.txt", false));
  s.back().in_one_sector = true;
  // Dir1's first sector is full: the new group goes to the next one.
  s.push_back(rename_step("rename", "C:\\Dir1\\b1.bin", "C:\\Dir1\\renamed one.bin", false));
  s.push_back(rename_step("move", "C:\\Dir1\\b511.bin", "C:\\Dir1\\Sub\\moved.bin", true));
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
  s.push_back({"write, flush, write, close", {kFlushed}, [flushed = hooks.flushed](Model& m) {
                 std::string second = data(3000, 12);
                 m[kFlushed] = kFirstFlushed + second;
                 INT h = fsOpenFile(Wide(kFlushed), nullptr, FS_OPEN_CREATE | FS_OPEN_WRITE);
                 if (h < 0) return h;
                 INT ret = write_pieces(h, kFirstFlushed, 1500);
                 if (ret == 0) ret = fsFlushIOCache();
                 if (ret == 0) flushed();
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
  s.push_back({"unmount", {}, [unmount = hooks.unmount](Model&) { return unmount(); }});
  return s;
}

// The files written by the follow-up after a cut; the second is deleted again.
inline const std::vector<std::string> kFollowUp = {"C:\\f1.bin", "C:\\Dir1\\f2.bin", "C:\\Dir1\\Sub\\f3.bin",
                                                   "C:\\f4.bin"};
inline std::string follow_up_data(size_t i) { return data(1500, 100 + (unsigned)i); }

// ---- A run of the workload, and the disk a cut in it leaves ----------------------------

// The workload run whole, and what judging a cut in it needs to know.
struct WorkloadRun {
  std::vector<Step> steps;    // for their description: their hooks are gone
  std::vector<Model> before;  // the files before each step
  std::vector<size_t> end;    // operations done by the end of each step
  size_t flushed = 0;         // operations done when the flush call had returned
  Model model;                // the files after the last step

  size_t total() const { return end.empty() ? 0 : end.back(); }
  // The step in flight when operation 'k' (from 1) reaches the disk.
  size_t step_of(size_t k) const {
    size_t step = 0;
    while (step < end.size() && end[step] < k) ++step;
    return step;
  }
};

// Runs the workload on drive C:, every step succeeding. 'operations' counts
// what the disk has done (writes, or programs and erases); 'volume' reads the
// volume, to make sure by its bytes that a rename meant to stay in one
// directory sector does.
inline testing::AssertionResult record_run(WorkloadRun& run, const std::function<size_t()>& operations,
                                           const std::function<INT()>& unmount, const ReadSectors& volume) {
  run = WorkloadRun{};
  run.steps = workload({unmount, [&] { run.flushed = operations(); }});
  for (Step& step : run.steps) {
    run.before.push_back(run.model);
    std::map<UINT32, std::vector<UINT8>> dirs_before;
    if (step.in_one_sector) dirs_before = directory_bytes(volume);
    const INT result = step.run(run.model);
    if (result != 0) return testing::AssertionFailure() << step.what << ": " << result;
    run.end.push_back(operations());
    if (step.in_one_sector) {
      const size_t changed = sectors_changed(dirs_before, directory_bytes(volume));
      if (changed != 1)
        return testing::AssertionFailure() << step.what << " changed " << changed << " directory sectors";
    }
  }
  if (run.flushed == 0) return testing::AssertionFailure() << "the flush was not seen";
  return testing::AssertionSuccess();
}

// The disk a cut left, as the test brings it back.
class CutDisk {
 public:
  virtual ~CutDisk() = default;
  // The disk brought up as the board brings it up when the power returns
  // (on NAND, the translation layer prepares it); false, and why in
  // 'found', when that fails.
  virtual bool bring_up(std::vector<std::string>& found) {
    (void)found;
    return true;
  }
  // The volume's sectors as the disk holds them, the library not holding it.
  virtual ReadSectors volume() = 0;
  // The library started afresh with the disk handed to it; false, and why
  // in 'found', when that fails.
  virtual bool mount(std::vector<std::string>& found) = 0;
  // The library lets go of the disk, writing back what it holds.
  virtual void unmount() = 0;
};

// Where a cut fell and what to judge of it.
struct CutPoint {
  size_t step;        // the step in flight
  bool whole;         // no operation was left half done
  bool after_flush;   // the flush call had returned before the cut
  bool fsck;          // fsck.fat judges this one
  std::string image;  // where to save the volume for fsck.fat
};

// The files as they must read on a mounted volume: those no step in flight
// touches unchanged, flushed data still there, and a renamed file under one
// of its names at most (after a whole cut of a rename in one directory
// sector, exactly one) with its content.
inline void check_files(const WorkloadRun& run, const CutPoint& cut, const std::string& when,
                        std::vector<std::string>& found) {
  const bool in_flight = cut.step < run.steps.size();
  const Model& stable = in_flight ? run.before[cut.step] : run.model;
  const Step* step = in_flight ? &run.steps[cut.step] : nullptr;
  for (const auto& [path, content] : stable) {
    bool touched = step && std::count(step->touches.begin(), step->touches.end(), path);
    if (!touched && zt::read_all(path) != content) found.push_back(path + ": content changed" + when);
  }
  if (step && cut.after_flush && std::count(step->touches.begin(), step->touches.end(), kFlushed)) {
    std::string got = zt::read_all(kFlushed);
    if (got != kFirstFlushed && got != run.model.at(kFlushed))
      found.push_back("data flushed before the cut is gone" + when);
  }
  if (step && !step->renamed_from.empty()) {
    INT at_old = 0, at_new = 0;
    const std::string old_content = zt::read_all(step->renamed_from, &at_old);
    const std::string new_content = zt::read_all(step->renamed_to, &at_new);
    const std::string& content = run.before[cut.step].at(step->renamed_from);
    const std::string names = step->renamed_from + " / " + step->renamed_to;
    if (at_old == 0 && at_new == 0) {
      found.push_back(names + ": under both names" + when);
    } else if (at_old != 0 && at_new != 0) {
      if (step->in_one_sector && cut.whole) found.push_back(names + ": under neither name" + when);
    } else if ((at_old == 0 ? old_content : new_content) != content) {
      found.push_back(names + ": content changed" + when);
    }
  }
}

// Everything found wrong with the disk a cut left: the volume as the cut
// left it, the files on it, then after a follow-up (four files written, one
// deleted again) the volume and the files once more.
inline std::vector<std::string> judge(CutDisk& disk, const WorkloadRun& run, const CutPoint& cut) {
  std::vector<std::string> found;
  auto look_at_volume = [&](const std::string& when) {
    VolumeCheck volume(disk.volume());
    for (const std::string& p : volume.problems()) found.push_back(when + p);
    if (!cut.fsck) return;
    const std::string f = fsck_findings(disk.volume(), volume.sectors(), cut.image);
    if (!f.empty()) found.push_back(when + "fsck.fat:\n" + f);
  };
  if (!disk.bring_up(found)) return found;
  look_at_volume("");
  if (!disk.mount(found)) return found;
  check_files(run, cut, "", found);
  // What the follow-up leaves must stay (its folders may not be there yet).
  std::map<std::string, std::string> followed;
  for (size_t i = 0; i < kFollowUp.size(); ++i)
    if (put(kFollowUp[i], follow_up_data(i), 1500) == 0) followed[kFollowUp[i]] = follow_up_data(i);
  if (followed.count(kFollowUp[1]) && fsDeleteFile(Wide(kFollowUp[1]), nullptr) == 0) followed[kFollowUp[1]] = "";
  disk.unmount();
  if (!disk.bring_up(found)) return found;
  look_at_volume("after the follow-up: ");
  if (!disk.mount(found)) return found;
  check_files(run, cut, " after the follow-up", found);
  for (const auto& [path, content] : followed) {
    INT result = 0;
    const std::string got = zt::read_all(path, &result);
    if (content.empty() ? result == 0 : got != content) found.push_back(path + ": not as the follow-up left it");
  }
  disk.unmount();
  return found;
}

inline std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += "  " + l + "\n";
  return s;
}

}  // namespace power_cut
