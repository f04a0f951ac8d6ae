// Throughput and timing of the FAT library on a RAM disk, beside the raw
// driver doing the same transfers (the ceiling) and mtools doing the same
// jobs on an image file. Prints one table; see README.md for how to build it
// without sanitizers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "sim/sim.h"
#include "zebfat.h"

namespace {

// ---- A sparse RAM disk: 64 KB chunks made on first write ----------------------------------

constexpr UINT32 kSector = 512;
constexpr UINT32 kChunkSectors = 128;

// A driver call, kept for the raw reference to make again.
struct Call {
  UINT32 sector;
  INT count;
  bool write;
};

struct RamDisk {
  PDISK_T pdisk{};
  std::vector<std::unique_ptr<UINT8[]>> chunks;
  UINT64 read_sectors = 0, written_sectors = 0;  // what the driver was asked to move
  // Sectors read inside [fat_lo, fat_hi): the FAT copies of the volume.
  UINT32 fat_lo = 0, fat_hi = 0;
  UINT64 fat_read_sectors = 0;
  std::vector<Call>* log = nullptr;  // when set, every call is added
};

UINT8* chunk_for(RamDisk& d, UINT32 sector, bool create) {
  auto& c = d.chunks[sector / kChunkSectors];
  if (!c && create) {
    c.reset(new UINT8[kChunkSectors * kSector]);
    memset(c.get(), 0, kChunkSectors * kSector);
  }
  return c ? c.get() + (sector % kChunkSectors) * kSector : nullptr;
}

INT ram_transfer(PDISK_T* pd, UINT32 sector, INT count, UINT8* buf, bool write) {
  auto& d = *static_cast<RamDisk*>(pd->pvPrivate);
  if (count <= 0 || (UINT64)sector + (UINT64)count > pd->uTotalSectorN) return -1;
  (write ? d.written_sectors : d.read_sectors) += (UINT64)count;
  if (d.log != nullptr) d.log->push_back({sector, count, write});
  if (!write && sector < d.fat_hi && sector + (UINT32)count > d.fat_lo) {
    UINT32 lo = std::max(sector, d.fat_lo), hi = std::min(sector + (UINT32)count, d.fat_hi);
    d.fat_read_sectors += hi - lo;
  }
  while (count > 0) {
    UINT32 n = kChunkSectors - sector % kChunkSectors;
    if (n > (UINT32)count) n = (UINT32)count;
    UINT8* p = chunk_for(d, sector, write);
    if (write)
      memcpy(p, buf, n * kSector);
    else if (p != nullptr)
      memcpy(buf, p, n * kSector);
    else
      memset(buf, 0, n * kSector);
    sector += n;
    count -= (INT)n;
    buf += n * kSector;
  }
  return 0;
}

INT ram_read(PDISK_T* pd, UINT32 sector, INT count, UINT8* buf) { return ram_transfer(pd, sector, count, buf, false); }
INT ram_write(PDISK_T* pd, UINT32 sector, INT count, UINT8* buf, BOOL) {
  return ram_transfer(pd, sector, count, buf, true);
}

STORAGE_DRIVER_T g_driver = {nullptr, ram_read, ram_write, nullptr};

// The first 'touched' sectors are backed by memory from the start: the
// library places each new copy of a file after the last one (next-fit), so
// without this its writes would pay for fresh pages that the raw driver,
// going over the file's sectors afterwards, never pays for.
std::unique_ptr<RamDisk> make_disk(UINT32 sectors, UINT32 touched) {
  auto d = std::make_unique<RamDisk>();
  d->chunks.resize((sectors + kChunkSectors - 1) / kChunkSectors);
  for (UINT32 s = 0; s < touched && s < sectors; s += kChunkSectors) chunk_for(*d, s, true);
  d->pdisk.nDiskType = FS_DISK_CARD;
  d->pdisk.uTotalSectorN = sectors;
  d->pdisk.nSectorSize = kSector;
  d->pdisk.uDiskSize = sectors / 2;
  d->pdisk.ptDriver = &g_driver;
  d->pdisk.pvPrivate = d.get();
  return d;
}

// ---- Timing and paths ------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

template <typename F>
double seconds(F&& f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Pushes the RAM disk out of the processor's caches: every timed run starts
// cold. Otherwise the raw driver, going over the sectors the library has
// just written, would find them cached, while the library writes each new
// copy of a file to other sectors.
volatile UINT32 g_evict_sum;

void evict_caches() {
  // Read, not written: a large memset may store around the caches.
  static std::vector<UINT8> scratch(64u << 20, 1);
  UINT32 sum = 0;
  for (size_t i = 0; i < scratch.size(); i += 64) sum += scratch[i];
  g_evict_sum = sum;
}

// Timed runs per measurement.
constexpr int kRuns = 5;

void keep_best(double& best, double t, int run) {
  if (run == 0 || t < best) best = t;
}

// The timed runs of one job on both sides, taken in turns: the library's
// and the reference's (the raw driver or mtools). Each side's speed is its
// best run. The ratio is the median of the ratios of each library run and
// the reference run beside it: the machine's speed drifts over seconds, and
// two runs side by side meet the same spell of it where two best runs need
// not.
struct Turns {
  std::vector<double> lib, ref;  // seconds

  void add(double lib_s, double ref_s) {
    lib.push_back(lib_s);
    ref.push_back(ref_s);
  }
  double best_lib() const { return *std::min_element(lib.begin(), lib.end()); }
  double best_ref() const { return *std::min_element(ref.begin(), ref.end()); }
  double ratio() const {
    std::vector<double> r;
    for (size_t i = 0; i < lib.size(); ++i) r.push_back(ref[i] / lib[i]);
    std::sort(r.begin(), r.end());
    size_t n = r.size();
    return n % 2 != 0 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
  }
};

// Runs of a job creating 'count' files. Under qemu-arm (the sim build) the
// library's 5,000-file create takes seconds a run: fewer runs there.
int create_runs(int count) {
#if defined(__arm__)
  return count >= 5000 ? 2 : 3;
#else
  (void)count;
  return kRuns;
#endif
}

// Keeps the whole program on the processor it started on, so that neither
// the library nor the raw reference runs are moved between processors (and
// their caches) part way. Both sides run under it alike.
void pin_to_one_cpu() {
  int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

struct Wide {
  explicit Wide(const std::string& s) : units(s.size() + 1, 0) {
    for (size_t i = 0; i < s.size(); ++i) units[i] = (UINT8)s[i];
  }
  CHAR* get() { return reinterpret_cast<CHAR*>(units.data()); }
  std::vector<UINT16> units;
};

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "bench: %s failed\n", what);
    exit(1);
  }
}

constexpr double kMB = 1024.0 * 1024.0;

// ---- Library jobs ----------------------------------------------------------------------------

double lib_write(const std::string& path, UINT64 total, UINT32 chunk) {
  std::vector<UINT8> buf(chunk, 0x5A);
  return seconds([&] {
    INT h = fsOpenFile(Wide(path).get(), nullptr, FS_OPEN_CREATE | FS_OPEN_TRUNCATE | FS_OPEN_WRITE);
    check(h >= 0, "open for write");
    for (UINT64 done = 0; done < total; done += chunk) {
      INT put = 0;
      check(fsWriteFile(h, buf.data(), (INT)chunk, &put) == 0 && put == (INT)chunk, "write");
    }
    check(fsCloseFile(h) == 0, "close");
    fsFlushIOCache();
  });
}

double lib_read(const std::string& path, UINT64 total, UINT32 chunk) {
  std::vector<UINT8> buf(chunk);
  return seconds([&] {
    INT h = fsOpenFile(Wide(path).get(), nullptr, FS_OPEN_READ);
    check(h >= 0, "open for read");
    for (UINT64 done = 0; done < total; done += chunk) {
      INT got = 0;
      check(fsReadFile(h, buf.data(), (INT)chunk, &got) == 0 && got == (INT)chunk, "read");
    }
    fsCloseFile(h);
  });
}

// A driver call of the raw reference: first sector and count.
struct Piece {
  UINT32 sector;
  INT count;
};

// The driver calls that move 'total' bytes of the file in 'chunk'-byte
// pieces over the file's own sectors: the cluster chain is read from the RAM
// disk's FAT, and a piece that spans two runs of clusters takes two calls.
const FAT_INFO_T& fat_info(RamDisk& d) { return d.pdisk.ptPartList->ptLDisk->tFatInfo; }

// The clusters of a file in file order, read from the RAM disk's FAT.
std::vector<UINT32> file_clusters(RamDisk& d, const std::string& path) {
  FILE_STAT_T st{};
  check(fsGetFileStatus(-1, Wide(path).get(), nullptr, &st) == 0, "status");
  const FAT_INFO_T& fi = fat_info(d);
  std::vector<UINT32> clusters;
  UINT8 fat[kSector];
  for (UINT32 c = st.uUnique; c >= 2 && c <= fi.uLastClusNo;) {
    clusters.push_back(c);
    UINT32 at = c * (fi.ucFatType == 32 ? 4 : 2);
    check(ram_read(&d.pdisk, fi.uFatSecStart + at / kSector, 1, fat) == 0, "FAT read");
    const UINT8* e = fat + at % kSector;
    c = fi.ucFatType == 32 ? (UINT32)(e[0] | e[1] << 8 | e[2] << 16 | e[3] << 24) & 0x0FFFFFFF : (UINT32)(e[0] | e[1] << 8);
    if (fi.ucFatType == 16 && c >= 0xFFF8) break;
  }
  return clusters;
}

UINT32 cluster_sector(const FAT_INFO_T& fi, UINT32 c) { return (c - 2) * fi.uBpbSecPerClus + fi.uDataSecStart; }

std::vector<Piece> file_pieces(RamDisk& d, const std::string& path, UINT64 total, UINT32 chunk) {
  const FAT_INFO_T& fi = fat_info(d);
  std::vector<UINT32> sectors;  // the first sector of each cluster, in file order
  for (UINT32 c : file_clusters(d, path)) sectors.push_back(cluster_sector(fi, c));
  std::vector<Piece> pieces;
  UINT32 per_clus = fi.uBpbSecPerClus;
  for (UINT64 s = 0; s < total / kSector;) {
    UINT64 end = s + chunk / kSector;
    while (s < end) {
      check(s / per_clus < sectors.size(), "file shorter than written");
      UINT32 sector = sectors[s / per_clus] + (UINT32)(s % per_clus);
      INT n = 0;
      do {
        ++n;
        ++s;
      } while (s < end && sectors[s / per_clus] + (UINT32)(s % per_clus) == sector + (UINT32)n);
      pieces.push_back({sector, n});
    }
  }
  return pieces;
}

double raw_transfer(RamDisk& d, const std::vector<Piece>& pieces, UINT32 chunk, bool write) {
  std::vector<UINT8> buf(chunk, 0x5A);
  return seconds([&] {
    UINT32 at = 0;
    for (const Piece& p : pieces) {
      UINT8* b = buf.data() + at;
      check((write ? ram_write(&d.pdisk, p.sector, p.count, b, TRUE) : ram_read(&d.pdisk, p.sector, p.count, b)) == 0,
            "raw transfer");
      at = (at + (UINT32)p.count * kSector) % chunk;
    }
  });
}

std::string file_name(int i) {
  char name[32];
  snprintf(name, sizeof name, "FILE%04d.TXT", i);
  return name;
}

double create_files(const std::string& dir, int count) {
  check(fsMakeDirectory(Wide(dir).get(), nullptr) == 0, "mkdir");
  std::string body(100, 'f');
  return seconds([&] {
    for (int i = 0; i < count; ++i) {
      INT h = fsOpenFile(Wide(dir + "\\" + file_name(i)).get(), nullptr, FS_OPEN_CREATE | FS_OPEN_WRITE);
      check(h >= 0, "create");
      INT put = 0;
      fsWriteFile(h, (UINT8*)body.data(), (INT)body.size(), &put);
      fsCloseFile(h);
    }
    fsFlushIOCache();
  });
}

// Runs a command of an outside tool (mtools, mkfs.fat); its time.
double shell(const std::string& cmd) {
  return seconds([&] { check(system(("MTOOLS_SKIP_CHECK=1 " + cmd + " >/dev/null 2>&1").c_str()) == 0, cmd.c_str()); });
}

// ---- Directory jobs on mkfs.fat volumes --------------------------------------------------------

// A RAM disk holding an image file: only the extents the file has data in
// are read (mkfs.fat writes the boot area, the FATs and the root). The first
// 'touched' sectors are backed by memory from the start, as in make_disk.
std::unique_ptr<RamDisk> disk_from_image(const std::string& path, UINT32 sectors, UINT32 touched) {
  auto d = make_disk(sectors, touched);
  FILE* f = fopen(path.c_str(), "rb");
  check(f != nullptr, "image open");
  int fd = fileno(f);
  std::vector<UINT8> chunk(kChunkSectors * kSector);
  for (off_t at = lseek(fd, 0, SEEK_DATA); at >= 0 && at < (off_t)sectors * kSector; at = lseek(fd, at, SEEK_DATA)) {
    at -= at % (off_t)chunk.size();
    check(pread(fd, chunk.data(), chunk.size(), at) == (ssize_t)chunk.size(), "image read");
    check(ram_write(&d->pdisk, (UINT32)(at / kSector), (INT)kChunkSectors, chunk.data(), TRUE) == 0, "image load");
    at += (off_t)chunk.size();
  }
  fclose(f);
  return d;
}

std::string long_file_name(int i) {
  char name[40];
  snprintf(name, sizeof name, "Long file name number %05d.txt", i);
  return name;
}

// The paths of 'count' files with long names in a directory.
std::vector<Wide> long_named_paths(const std::string& dir, int count) {
  std::vector<Wide> paths;
  for (int i = 0; i < count; ++i) paths.emplace_back(dir + "\\" + long_file_name(i));
  return paths;
}

// Creates each file with 'body'.
void create_each(std::vector<Wide>& paths, const std::string& body) {
  for (Wide& p : paths) {
    INT h = fsOpenFile(p.get(), nullptr, FS_OPEN_CREATE | FS_OPEN_WRITE);
    check(h >= 0, "create");
    INT put = 0;
    check(fsWriteFile(h, (UINT8*)body.data(), (INT)body.size(), &put) == 0, "write");
    check(fsCloseFile(h) == 0, "close");
  }
}

// Sectors the driver read and wrote during one job, and its time.
struct JobIo {
  double seconds = 0;
  UINT64 read = 0, written = 0;
};

template <typename F>
JobIo counted(RamDisk& d, F&& job) {
  UINT64 r = d.read_sectors, w = d.written_sectors;
  JobIo io;
  io.seconds = seconds(job);
  io.read = d.read_sectors - r;
  io.written = d.written_sectors - w;
  return io;
}

// In a new directory of the volume: 'count' files of 100 bytes with long
// names created one by one, then each opened by name, then each deleted, all
// in the order of creation. Prints the time per file of each job and the
// sectors per file the driver moved.
void directory_jobs(RamDisk& d, const char* type, int count) {
  char drive = (char)d.pdisk.ptPartList->ptLDisk->nDriveNo;
  std::string dir = std::string(1, drive) + ":\\DIR" + std::to_string(count);
  check(fsMakeDirectory(Wide(dir).get(), nullptr) == 0, "mkdir");
  std::vector<Wide> paths = long_named_paths(dir, count);
  JobIo create = counted(d, [&] { create_each(paths, std::string(100, 'f')); });
  INT h = fsOpenFile(Wide(dir).get(), nullptr, FS_OPEN_DIRECTORY);
  check(h >= 0, "directory open");
  UINT64 dir_sectors = (UINT64)fsGetFileSize(h) / kSector;
  fsCloseFile(h);
  JobIo open = counted(d, [&] {
    for (Wide& p : paths) {
      INT f = fsOpenFile(p.get(), nullptr, FS_OPEN_READ);
      check(f >= 0, "open");
      fsCloseFile(f);
    }
  });
  JobIo del = counted(d, [&] {
    for (Wide& p : paths) check(fsDeleteFile(p.get(), nullptr) == 0, "delete");
  });
  auto per_file_us = [count](const JobIo& io) { return io.seconds * 1e6 / count; };
  printf("  %s, %5d files: create %8.1f us, open by name %8.1f us, delete %8.1f us per file\n", type, count,
         per_file_us(create), per_file_us(open), per_file_us(del));
  auto avg = [count](UINT64 sectors) { return (double)sectors / count; };
  printf("dirio %s n=%d dir_sectors=%llu create_read=%.1f create_written=%.1f open_read=%.1f delete_read=%.1f "
         "delete_written=%.1f\n",
         type, count, (unsigned long long)dir_sectors, avg(create.read), avg(create.written), avg(open.read),
         avg(del.read), avg(del.written));
}

// FAT16 of 256 MB and FAT32 of 512 MB with 4 KB clusters, made by mkfs.fat.
void directory_benchmark(const std::string& tmp) {
  printf("\n  Directory jobs on mkfs.fat volumes (4 KB clusters), per file; sectors counted at the driver\n");
  struct Kind {
    const char* type;
    const char* options;
    UINT32 sectors;
  };
  for (Kind k : {Kind{"fat16", "-F 16 -s 8", 524288}, Kind{"fat32", "-F 32 -s 8", 1048576}}) {
    std::string img = tmp + "/" + k.type + ".img";
    char command[256];
    snprintf(command, sizeof command, "rm -f %s && mkfs.fat -C %s %s %u", img.c_str(), k.options, img.c_str(),
             k.sectors / 2);
    shell(command);
    auto d = disk_from_image(img, k.sectors, 131072);
    std::filesystem::remove(img);
    check(fsPhysicalDiskConnected(&d->pdisk) == 0, "connect");
    for (int count : {1000, 5000}) directory_jobs(*d, k.type, count);
    check(fsUnmountPhysicalDisk(&d->pdisk) == 0, "unmount");
  }
}

// ---- mtools jobs -----------------------------------------------------------------------------

struct Volume {
  const char* name;
  UINT32 sectors;
  std::unique_ptr<RamDisk> disk;
};

void print_row(const char* what, double lib, double raw_or_tool, const char* unit, const char* other, double ratio) {
  printf("  %-44s %10.2f %-6s %10.2f %-6s  %s %5.2f\n", what, lib, unit, raw_or_tool, unit, other, ratio);
}

// A row for the runs of a job that moves 'amount' units each run.
void print_turns(const char* what, const Turns& t, double amount, const char* unit, const char* other) {
  print_row(what, amount / t.best_lib(), amount / t.best_ref(), unit, other, t.ratio());
}

// The small files an mtools job copies in, made once per count.
std::string small_files(const std::string& dir, int count) {
  std::string from = dir + "/small" + std::to_string(count);
  std::filesystem::create_directories(from);
  for (int i = 0; i < count; ++i) std::ofstream(from + "/" + file_name(i)) << std::string(100, 'f');
  return from;
}

char drive_of(const Volume& v) { return (char)v.disk->pdisk.ptPartList->ptLDisk->nDriveNo; }

// Library and raw runs take turns (see Turns), each from cold caches. A raw
// run goes over the sectors of the copy of the file the library run just
// before it made.
void sequential_jobs(Volume& v, UINT64 total) {
  const UINT32 kChunks[] = {512, 2048, 4096, 16384, 65536, 262144, 1048576};
  std::string file = std::string(1, drive_of(v)) + ":\\SEQ.BIN";
  for (UINT32 chunk : kChunks) {
    Turns w, r;
    for (int run = 0; run < kRuns; ++run) {
      evict_caches();
      double lib = lib_write(file, total, chunk);
      std::vector<Piece> pieces = file_pieces(*v.disk, file, total, chunk);
      evict_caches();
      w.add(lib, raw_transfer(*v.disk, pieces, chunk, true));
      evict_caches();
      lib = lib_read(file, total, chunk);
      evict_caches();
      r.add(lib, raw_transfer(*v.disk, pieces, chunk, false));
    }
    char label[64];
    snprintf(label, sizeof label, "%s write, %u B transfers", v.name, chunk);
    print_turns(label, w, total / kMB, "MB/s", "ratio");
    snprintf(label, sizeof label, "%s read,  %u B transfers", v.name, chunk);
    print_turns(label, r, total / kMB, "MB/s", "ratio");
  }
  fsDeleteFile(Wide(file).get(), nullptr);
}

// Seeks per run of the seek job.
constexpr int kSeeks = 2000;

// Seeks to random sector-aligned offsets of a 16 MB file, each followed by
// a 512-byte read, on a handle opened for reading (no cluster-run cache: a
// seek to another cluster walks the chain from the first cluster). The raw
// driver reads the same sectors of the file. Prints the FAT sectors read at
// the driver per seek and the FAT sectors the walks pass through, which a
// library that kept one FAT sector at a time would read.
void seek_jobs(Volume& v, UINT64 total) {
  RamDisk& d = *v.disk;
  const FAT_INFO_T& fi = fat_info(d);
  std::string file = std::string(1, drive_of(v)) + ":\\SEEK.BIN";
  lib_write(file, total, 65536);
  std::vector<UINT32> clusters = file_clusters(d, file);
  check(clusters.size() * fi.uBytesPerClus >= total, "seek file");
  std::mt19937 random(51);
  std::vector<UINT64> offsets;
  std::vector<UINT32> sectors;
  double walked = 0;  // FAT sectors the walks pass through
  UINT32 entry_bytes = fi.ucFatType == 32 ? 4 : 2;
  UINT64 position = 0;
  for (int i = 0; i < kSeeks; ++i) {
    UINT64 at = (UINT64)(random() % (UINT32)(total / kSector)) * kSector;
    offsets.push_back(at);
    UINT64 index = at / fi.uBytesPerClus;
    sectors.push_back(cluster_sector(fi, clusters[index]) + (UINT32)(at % fi.uBytesPerClus / kSector));
    if (index != position / fi.uBytesPerClus) {
      UINT32 seen = 0, last = 0xFFFFFFFFu;
      for (UINT64 k = 0; k < index; ++k) {
        UINT32 s = clusters[k] * entry_bytes / kSector;
        if (s != last) ++seen;
        last = s;
      }
      walked += seen;
    }
    position = at + kSector;
  }
  d.fat_lo = fi.uFatSecStart;
  d.fat_hi = fi.uFatSecStart + fi.ucBpbNumFATs * fi.uBpbFatSize;
  Turns t;
  UINT64 fat_reads = 0;
  std::vector<UINT8> buf(kSector);
  for (int run = 0; run < kRuns; ++run) {
    INT h = fsOpenFile(Wide(file).get(), nullptr, FS_OPEN_READ);
    check(h >= 0, "open for seeks");
    UINT64 fat_before = d.fat_read_sectors;
    evict_caches();
    double lib = seconds([&] {
      for (UINT64 at : offsets) {
        INT got = 0;
        check(fsFileSeek(h, (INT64)at, 0) == (INT64)at, "seek");
        check(fsReadFile(h, buf.data(), (INT)kSector, &got) == 0 && got == (INT)kSector, "read after seek");
      }
    });
    fat_reads += d.fat_read_sectors - fat_before;
    fsCloseFile(h);
    evict_caches();
    double raw = seconds([&] {
      for (UINT32 s : sectors) check(ram_read(&d.pdisk, s, 1, buf.data()) == 0, "raw read");
    });
    t.add(lib, raw);
  }
  d.fat_lo = d.fat_hi = 0;
  char label[64];
  snprintf(label, sizeof label, "%s seek + 512 B read, %llu MB file", v.name, (unsigned long long)(total >> 20));
  print_turns(label, t, kSeeks, "seek/s", "ratio");
  printf("    %zu clusters of %u B; FAT sectors per seek: %.2f read at the driver, %.1f passed by the walk\n",
         clusters.size(), (unsigned)fi.uBytesPerClus, (double)fat_reads / (kRuns * kSeeks), walked / kSeeks);
  fsDeleteFile(Wide(file).get(), nullptr);
}

// Files per run of the delete job.
constexpr int kDeletes = 1000;

// 1,000 files of 100 bytes with long names ("Long file name number
// NNNNN.txt", three long-name entries each) created in a new directory
// (not timed), then deleted one by one in the order of creation: each
// delete passes the entries of the files deleted before it. The raw driver
// makes the driver calls the library made during the deletes again (the
// sectors written take what the library left on them).
void delete_jobs(Volume& v) {
  RamDisk& d = *v.disk;
  Turns t;
  for (int run = 0; run < kRuns; ++run) {
    std::string dir = std::string(1, drive_of(v)) + ":\\DEL" + std::to_string(run);
    check(fsMakeDirectory(Wide(dir).get(), nullptr) == 0, "mkdir");
    std::vector<Wide> paths = long_named_paths(dir, kDeletes);
    create_each(paths, std::string(100, 'f'));
    check(fsFlushIOCache() == 0, "flush");
    std::vector<Call> calls;
    evict_caches();
    d.log = &calls;
    double lib = seconds([&] {
      for (Wide& p : paths) check(fsDeleteFile(p.get(), nullptr) == 0, "delete");
    });
    d.log = nullptr;
    // What the raw calls write: the sectors as the library left them.
    size_t bytes = 0;
    for (const Call& c : calls) bytes = std::max(bytes, (size_t)c.count * kSector);
    std::vector<UINT8> scratch(bytes);
    std::vector<std::vector<UINT8>> written;
    for (const Call& c : calls) {
      if (!c.write) continue;
      written.emplace_back((size_t)c.count * kSector);
      check(ram_read(&d.pdisk, c.sector, c.count, written.back().data()) == 0, "raw copy");
    }
    evict_caches();
    double raw = seconds([&] {
      size_t w = 0;
      for (const Call& c : calls) {
        INT ret = c.write ? ram_write(&d.pdisk, c.sector, c.count, written[w++].data(), TRUE)
                          : ram_read(&d.pdisk, c.sector, c.count, scratch.data());
        check(ret == 0, "raw call");
      }
    });
    t.add(lib, raw);
    check(fsRemoveDirectory(Wide(dir).get(), nullptr) == 0, "rmdir");
  }
  char label[64];
  snprintf(label, sizeof label, "%s delete %d long-named files", v.name, kDeletes);
  print_turns(label, t, kDeletes, "file/s", "ratio");
}

}  // namespace

// With the argument "dirio" only the directory jobs run.
int main(int argc, char** argv) {
  pin_to_one_cpu();
  sim::reset();
  check(fsInitFileSystem() == 0, "init");
  std::string dir = "/dev/shm/zebfat-bench-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  if (argc > 1 && strcmp(argv[1], "dirio") == 0) {
    directory_benchmark(dir);
    std::filesystem::remove_all(dir);
    fsCloseFileSystem();
    return 0;
  }
  const UINT64 kSeq = 16ull << 20;

  printf("zebfat benchmark: RAM disk, sequential files of %llu MB, one processor, library and raw runs in turn, "
         "%d runs each from cold caches;\n  speeds: the best run of each side; ratios: the median of the ratios of "
         "runs side by side\n\n",
         (unsigned long long)(kSeq >> 20), kRuns);
  printf("  %-44s %17s %17s  %s\n", "job", "library", "raw driver", "library/raw");

  Volume vols[] = {{"FAT16 (64 MB)", 131072, nullptr}, {"FAT32 (4 GB)", 8388608, nullptr}};
  for (Volume& v : vols) {
    // Room for every copy of the sequential file (7 sizes, kRuns runs
    // each), then for the seek file, the delete jobs' files (1,000 a run),
    // the 64 MB file and the create jobs' files (up to 6,100 a run), a
    // 4 KB cluster each, and their directories.
    const UINT64 kLaterJobs = 320ull << 20;
    v.disk = make_disk(v.sectors, (UINT32)(((7 * kRuns + 1) * kSeq + kLaterJobs) / kSector));
    check(fsPhysicalDiskConnected(&v.disk->pdisk) == 0, "connect");
    double t = seconds([&] { check(fsFormatFlashMemoryCard(&v.disk->pdisk) == 0, "format"); });
    printf("  format %-37s %10.1f ms\n", v.name, t * 1000);
  }
  for (Volume& v : vols) {
    sequential_jobs(v, kSeq);
    seek_jobs(v, kSeq);
    delete_jobs(v);
  }

  // A create job runs in a new directory each time (a run directory), on
  // the same volume or image, library and mtools runs taking turns as in
  // sequential_jobs.
  auto run_dir = [](const std::string& name, int run) { return name + "R" + std::to_string(run); };
  const std::string d(1, drive_of(vols[1]));
  printf("\n  Creates on FAT32: %d runs a side (%d for 5000 files), each run in a new directory\n", create_runs(1000),
         create_runs(5000));
  printf("  %-44s %17s\n", "directory job", "library");
  double t = 0;
  for (int run = 0; run < create_runs(100); ++run) keep_best(t, create_files(d + ":\\" + run_dir("D100", run), 100), run);
  printf("  create 100   files of 100 B in one directory %10.0f files/s\n", 100 / t);

  // mtools on an image file in RAM (/dev/shm), the same jobs. It runs as a
  // native program even when this one runs under an emulator.
  std::string img = dir + "/fat32.img", big = dir + "/big.bin";
  {
    std::ofstream out(big, std::ios::binary);
    std::vector<char> block(1 << 20, 'Z');
    for (int i = 0; i < 64; ++i) out.write(block.data(), (std::streamsize)block.size());
  }
  // The image's first 512 MB, where mtools places the files of these jobs,
  // are backed by memory from the start, as the library's RAM disk is.
  shell("truncate -s 4G " + img + " && mkfs.fat -F 32 " + img + " && fallocate -l 512M " + img);
  const UINT64 k64 = 64ull << 20;
  printf("\n  %-44s %17s %17s  %s\n", "job", "library", "mtools", "library/mtools");
  double lw = lib_write(d + ":\\BIG.BIN", k64, 65536), lr = lib_read(d + ":\\BIG.BIN", k64, 65536);
  double mw = shell("mcopy -i " + img + " " + big + " ::/BIG.BIN");
  double mr = shell("mcopy -n -i " + img + " ::/BIG.BIN " + dir + "/out.bin");
  print_row("copy a 64 MB file in", k64 / kMB / lw, k64 / kMB / mw, "MB/s", "speed", mw / lw);
  print_row("copy a 64 MB file out", k64 / kMB / lr, k64 / kMB / mr, "MB/s", "speed", mr / lr);
  for (int count : {1000, 5000}) {
    std::string from = small_files(dir, count), name = std::string("D") += std::to_string(count);
    Turns turns;
    for (int run = 0; run < create_runs(count); ++run) {
      std::string sub = run_dir(name, run);
      shell("mmd -i " + img + " ::/" + sub);
      double ms = shell("mcopy -i " + img + " " + from + "/* ::/" + sub + "/");
      turns.add(create_files(d + ":\\" + sub, count), ms);
    }
    char label[64];
    snprintf(label, sizeof label, "create %d files of 100 B in one directory", count);
    print_turns(label, turns, count, "files/s", "speed");
    if (count == 5000) {
      const int lookups = 50;
      double f = seconds([&] {
        for (int i = 0; i < lookups; ++i) {
          INT h = fsOpenFile(Wide(d + ":\\" + run_dir(name, 0) + "\\" + file_name(4999 - i)).get(), nullptr,
                             FS_OPEN_READ);
          check(h >= 0, "find");
          fsCloseFile(h);
        }
      });
      printf("  find a file among 5000 (open by name)        %10.3f ms\n", f / lookups * 1000);
    }
  }
  directory_benchmark(dir);
  std::filesystem::remove_all(dir);
  fsCloseFileSystem();
  return 0;
}
