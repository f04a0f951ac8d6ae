// Sequential throughput of a file through the whole USB host stack (FAT
// library, UMAS disk glue, Bulk-only transport, the host core stand-in and
// a simulated high-speed stick over a RAM image) beside the raw copy of the
// same bytes in and out of the image. Prints host time for both, their
// ratio, and the rate the simulated bus itself would give (virtual time).
//
//   umas_bench [file MB]     (default 32 MB in the pc build, 8 MB under qemu)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "umas.h"
#include "usbh_peers/mass_storage_device.h"
#include "zebfat.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMB = 1024.0 * 1024.0;
constexpr UINT32 kPiece = 65536;

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "umas_bench: %s failed\n", what);
    exit(1);
  }
}

struct Timing {
  double host_seconds;
  double bus_seconds;  // virtual time of the simulated bus
};

template <typename F>
Timing measure(F&& job) {
  const sim::clock::Micros virtual_start = sim::clock::now();
  const auto start = Clock::now();
  job();
  return {std::chrono::duration<double>(Clock::now() - start).count(),
          static_cast<double>(sim::clock::now() - virtual_start) / 1e6};
}

std::vector<UINT16> wide(const std::string& text) {
  std::vector<UINT16> units(text.begin(), text.end());
  units.push_back(0);
  return units;
}

Timing write_file(const std::string& path, UINT64 total) {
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

Timing read_file(const std::string& path, UINT64 total) {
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

// The same bytes copied straight in or out of the image, piece by piece.
double raw_copy(sim::storage::TestDisk& image, UINT64 total, bool write) {
  std::vector<UINT8> piece(kPiece, 0x5A);
  const INT sectors = (INT)(kPiece / 512);
  return measure([&] {
           UINT32 sector = 0;
           for (UINT64 done = 0; done < total; done += kPiece, sector += (UINT32)sectors) {
             if (write)
               image.store(sector, sectors, piece.data());
             else
               image.load(sector, sectors, piece.data());
           }
         })
      .host_seconds;
}

void row(const char* job, UINT64 bytes, const Timing& stack, double raw) {
  const double mb = (double)bytes / kMB;
  printf("  %-18s %12.1f %12.1f %10.3f %14.1f\n", job, mb / stack.host_seconds, mb / raw, raw / stack.host_seconds,
         mb / stack.bus_seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const UINT64 file_mb = argc > 1 ? strtoull(argv[1], nullptr, 10) : (sizeof(void*) == 4 ? 8 : 32);
  const UINT64 total = file_mb << 20;
  const UINT32 sectors = (UINT32)((total * 2 + (8u << 20)) / 512);  // room for the file and the FAT

  sim::reset();
  sim::clock::set_watchdog(UINT64_MAX);
  check(fsInitFileSystem() == 0, "fsInitFileSystem");
  check(UMAS_InitUmasCore() == 0, "UMAS_InitUmasCore");

  auto image = sim::storage::TestDisk::ram(sectors);
  sim::usbh::ScsiTarget target;
  target.add_lun(*image);
  sim::usbh::BulkOnlyDevice stick(target);
  const sim::usbh::Port port = sim::usbh::plug(stick);
  check(sim::usbh::device(port) != nullptr, "plug");
  PDISK_T* list = fsGetFullDiskInfomation();
  check(list != nullptr, "a disk of the stick");
  PDISK_T* disk = list->ptSelf;
  fsReleaseDiskInformation(list);
  check(fsFormatFlashMemoryCard(disk) == 0, "format");
  check(disk->ptPartList != nullptr && disk->ptPartList->ptLDisk != nullptr, "a volume");
  const std::string file = std::string(1, (char)disk->ptPartList->ptLDisk->nDriveNo) + ":\\SEQ.BIN";

  printf("umas benchmark: Bulk-only stick of %u MB on the simulated high-speed bus, a file of %llu MB in %u KB pieces\n\n",
         (unsigned)(sectors / 2048), (unsigned long long)file_mb, (unsigned)(kPiece / 1024));
  printf("  %-18s %12s %12s %10s %14s\n", "job", "stack MB/s", "raw MB/s", "stack/raw", "bus MB/s");
  const Timing w = write_file(file, total);
  const Timing r = read_file(file, total);
  row("sequential write", total, w, raw_copy(*image, total, true));
  row("sequential read", total, r, raw_copy(*image, total, false));
  printf("\n  stack and raw: host time; bus: the simulated bus's own time for the same transfers\n");

  UMAS_RemoveUmasCore();
  sim::usbh::unplug(port);
  fsCloseFileSystem();
  return 0;
}
