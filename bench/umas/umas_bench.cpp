// Sequential throughput of a file through the whole USB host stack (FAT
// library, UMAS disk glue, Bulk-only transport, the host core stand-in and
// a simulated high-speed stick over a RAM image) beside the raw copy of the
// same bytes in and out of the image. Prints host time for both, their
// ratio, and the rate the simulated bus itself would give (virtual time).
//
//   umas_bench [file MB]     (default 32 MB in the pc build, 8 MB under qemu)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "file_throughput.h"
#include "sim/sim.h"
#include "umas.h"
#include "usbh_peers/mass_storage_device.h"
#include "zebfat.h"

namespace {

using namespace bench;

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
  print_header();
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
