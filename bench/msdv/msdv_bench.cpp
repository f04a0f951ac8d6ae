// Sequential file throughput end to end through the USB device
// mass-storage class: a host board's FAT library and USB host mass-storage
// driver write and read a file on the device board's RAM disk and ZADUD NAND
// over the simulated high-speed bus, the class serving them from its own
// task. Beside it, the same bytes through the raw back ends (a copy in and
// out of memory; ZADUD_write and ZADUD_read on a fresh chip of the same
// geometry). Prints host time for both, their ratio, and the rate the
// simulated bus itself gives (virtual time).
//
//   msdv_bench [NAND file MB]     (default 8 MB; the RAM disk file is 512 KB)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file_throughput.h"
#include "msdv.h"
#include "nand/nand_driver.h"
#include "sd/sd_slots.h"
#include "sim/sim.h"
#include "umas.h"
#include "usbd/usbd_sim.h"
#include "zebfat.h"

namespace {

using namespace bench;
constexpr UINT64 kRamFile = 512 * 1024;

// The same bytes straight in and out of the RAM disk's memory.
double raw_ram(UINT64 total, bool write) {
  std::vector<UINT8> piece(kPiece, 0x5A);
  UINT8* ram = reinterpret_cast<UINT8*>(msdvInfo.Storage_Base_Addr_RAMDISK) + 100 * 512;
  return measure([&] {
           for (UINT64 done = 0; done < total; done += kPiece) {
             if (write)
               std::memcpy(ram + done, piece.data(), kPiece);
             else
               std::memcpy(piece.data(), ram + done, kPiece);
           }
         })
      .host_seconds;
}

// The same bytes through ZADUD on a fresh chip: written, then read.
void raw_nand(const sim::nand::Geometry& geometry, UINT64 total, double* write_seconds, double* read_seconds) {
  sim::nand::Chip chip(geometry);
  ndisk_t disk{};
  check(ZADUD_PrepNAND(sim::nand::attach(&chip), &disk, TRUE) == 0, "ZADUD_PrepNAND (raw)");
  std::vector<UINT8> piece(kPiece, 0x5A);
  const INT sectors = (INT)(kPiece / 512);
  for (bool write : {true, false}) {
    const double seconds = measure([&] {
                             UINT32 sector = 1000;
                             for (UINT64 done = 0; done < total; done += kPiece, sector += (UINT32)sectors)
                               check((write ? ZADUD_write : ZADUD_read)(&disk, sector, sectors, piece.data()) == 0,
                                     "raw ZADUD");
                           }).host_seconds;
    *(write ? write_seconds : read_seconds) = seconds;
  }
  ZADUD_UnMountNandDisk(&disk);
}


std::vector<UMAS_DATA_T*> g_devices;
bool g_stop;

char drive_of(UINT8 lun) {
  for (UMAS_DRIVE_T* d = g_devices.back()->drive_list; d != nullptr; d = d->next) {
    if (d->lun_no != lun || d->client == nullptr) continue;
    if (d->client->ptPartList == nullptr || d->client->ptPartList->ptLDisk == nullptr) {
      check(fsFormatFlashMemoryCard(d->client) == 0, "format");
      check(d->client->ptPartList != nullptr && d->client->ptPartList->ptLDisk != nullptr, "a volume");
    }
    return (char)d->client->ptPartList->ptLDisk->nDriveNo;
  }
  check(false, "a disk of the unit");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const UINT64 file_mb = argc > 1 ? strtoull(argv[1], nullptr, 10) : 8;
  const UINT64 total = file_mb << 20;
  sim::nand::Geometry geometry;  // 1 zone of 1024 blocks of 64 x 2 KB pages: 125 MB of sectors
  geometry.blocks_per_zone = 1024;
  geometry.pages_per_block = 64;
  geometry.lb_per_zone = 1000;

  sim::reset();
  sim::clock::set_watchdog(UINT64_MAX);
  sim::usbd::attach();
  sim::sd::attach();  // the SD slots empty: no card on the board
  check(fsInitFileSystem() == 0, "fsInitFileSystem");
  umass_register_connect([](UMAS_DATA_T* u) { g_devices.push_back(u); });
  check(UMAS_InitUmasCore() == 0, "UMAS_InitUmasCore");

  sim::nand::Chip chip(geometry);
  ndisk_t nand{};
  check(ZADUD_PrepNAND(sim::nand::attach(&chip), &nand, TRUE) == 0, "ZADUD_PrepNAND");
  msdvInit();
  usbdInit();
  msdvFlashInit(&nand, 0);
  auto task = std::make_unique<sim::usbd::Task>([] { msdvMassEvent([] { return g_stop ? 0 : 1; }); });
  sim::usbd::plug();
  check(!g_devices.empty(), "plug");
  const std::string ram_file = std::string(1, drive_of(2)) + ":\\SEQ.BIN";
  const std::string nand_file = std::string(1, drive_of(0)) + ":\\SEQ.BIN";

  printf("msdv benchmark: files through the USB device class on the simulated high-speed bus, %llu KB on the RAM "
         "disk and %llu MB on the ZADUD NAND, in %u KB pieces\n\n",
         (unsigned long long)(kRamFile / 1024), (unsigned long long)file_mb, (unsigned)(kPiece / 1024));
  print_header();
  const Timing ram_w = write_file(ram_file, kRamFile);
  const Timing ram_r = read_file(ram_file, kRamFile);
  const Timing nand_w = write_file(nand_file, total);
  const Timing nand_r = read_file(nand_file, total);

  g_stop = true;
  sim::usbd::unplug();
  task.reset();
  row("RAM disk write", kRamFile, ram_w, raw_ram(kRamFile, true));
  row("RAM disk read", kRamFile, ram_r, raw_ram(kRamFile, false));
  ZADUD_UnMountNandDisk(&nand);
  double raw_write = 0, raw_read = 0;
  raw_nand(geometry, total, &raw_write, &raw_read);
  row("NAND write", total, nand_w, raw_write);
  row("NAND read", total, nand_r, raw_read);
  printf("\n  stack and raw: host time; bus: the simulated bus's own time for the same transfers\n"
         "  raw: memcpy for the RAM disk, ZADUD_write/ZADUD_read for the NAND\n");

  UMAS_RemoveUmasCore();
  fsCloseFileSystem();
  msdvDeinit();
  sim::nand::attach(nullptr);
  return 0;
}
