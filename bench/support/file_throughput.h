// What the benchmarks of whole storage stacks share: host time beside the
// simulated bus's virtual time of a job, and a file written and read in 64 KB
// pieces through the FAT library's public calls.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/clock.h"
#include "zebfat.h"

namespace bench {

constexpr double kMB = 1024.0 * 1024.0;
constexpr UINT32 kPiece = 65536;

inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark: %s failed\n", what);
    std::exit(1);
  }
}

struct Timing {
  double host_seconds;
  double bus_seconds;  // virtual time of the simulated bus
};

template <typename F>
Timing measure(F&& job) {
  using Clock = std::chrono::steady_clock;
  const sim::clock::Micros virtual_start = sim::clock::now();
  const auto start = Clock::now();
  job();
  return {std::chrono::duration<double>(Clock::now() - start).count(),
          static_cast<double>(sim::clock::now() - virtual_start) / 1e6};
}

inline std::vector<UINT16> wide(const std::string& text) {
  std::vector<UINT16> units(text.begin(), text.end());
  units.push_back(0);
  return units;
}

inline Timing write_file(const std::string& path, UINT64 total) {
  std::vector<UINT8> piece(kPiece, 0x5A);
  auto name = wide(path);
  return measure([&] {
    INT h = fsOpenFile(reinterpret_cast<CHAR*>(name.data()), nullptr, FS_OPEN_CREATE | FS_OPEN_TRUNCATE | FS_OPEN_WRITE);
    check(h >= 0, "open for write");
    for (UINT64 done = 0; done < total; done += kPiece) {
      INT put = 0;
      check(fsWriteFile(h, piece.data(), (INT)kPiece, &put) == 0 && put == (INT)kPiece, "write");
    }
    check(fsCloseFile(h) == 0, "close");
    check(fsFlushIOCache() == 0, "flush");
  });
}

inline Timing read_file(const std::string& path, UINT64 total) {
  std::vector<UINT8> piece(kPiece);
  auto name = wide(path);
  return measure([&] {
    INT h = fsOpenFile(reinterpret_cast<CHAR*>(name.data()), nullptr, FS_OPEN_READ);
    check(h >= 0, "open for read");
    for (UINT64 done = 0; done < total; done += kPiece) {
      INT got = 0;
      check(fsReadFile(h, piece.data(), (INT)kPiece, &got) == 0 && got == (INT)kPiece, "read");
    }
    fsCloseFile(h);
  });
}

inline void print_header() {
  std::printf("  %-18s %12s %12s %10s %14s\n", "job", "stack MB/s", "raw MB/s", "stack/raw", "bus MB/s");
}

// One job: the stack's rate in host time beside the raw reference's, their
// ratio, and the simulated bus's rate.
inline void row(const char* job, UINT64 bytes, const Timing& stack, double raw_seconds) {
  const double mb = (double)bytes / kMB;
  std::printf("  %-18s %12.2f %12.1f %10.4f %14.1f\n", job, mb / stack.host_seconds, mb / raw_seconds,
              raw_seconds / stack.host_seconds, mb / stack.bus_seconds);
}

}  // namespace bench
