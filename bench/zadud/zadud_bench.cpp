// ZADUD figures over the simulated NAND chip: write amplification (flash
// pages programmed per logical sector written) and block erases per MB
// written, of sequential and random 4 KB writes, and the cost of a mount
// against chip size.
//
//   zadud_bench          (in the sim build: through qemu-arm)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "nand/nand_driver.h"
#include "zadud.h"

namespace {

using sim::nand::Chip;
using sim::nand::Geometry;

constexpr int kSector = 512;
constexpr int kSectorsPer4K = 8;

Geometry chip_of(int zones, int blocks_per_zone) {
  Geometry g;
  g.zones = zones;
  g.blocks_per_zone = blocks_per_zone;
  g.pages_per_block = 64;
  g.page_size = 2048;
  g.lb_per_zone = blocks_per_zone - blocks_per_zone / 16 - 8;
  g.nand_type = 0;
  return g;
}

// Writes 'writes' 4 KB pieces (sequential, or at random 4 KB places within
// 'span' sectors) and prints pages programmed per sector written and blocks
// erased per MB written.
void write_amplification(const char* name, bool random, int writes, std::uint32_t span) {
  Chip chip(chip_of(1, 1024));
  ndisk_t disk{};
  if (ZADUD_PrepNAND(sim::nand::attach(&chip), &disk, TRUE) != 0) std::exit(1);
  std::vector<UINT8> data(kSectorsPer4K * kSector, 0x5A);
  std::mt19937 generator(7);
  const std::uint64_t programs = chip.programs();
  const std::uint64_t erases = chip.erases();
  for (int i = 0; i < writes; ++i) {
    const std::uint32_t piece = random ? generator() % (span / kSectorsPer4K) : static_cast<std::uint32_t>(i);
    data[0] = static_cast<UINT8>(i);
    if (ZADUD_write(&disk, piece * kSectorsPer4K, kSectorsPer4K, data.data()) != 0) std::exit(1);
  }
  const double sectors = static_cast<double>(writes) * kSectorsPer4K;
  const double megabytes = sectors * kSector / (1024.0 * 1024.0);
  std::printf("%-28s %8.3f pages/sector  %8.2f erases/MB\n", name, (chip.programs() - programs) / sectors,
              (chip.erases() - erases) / megabytes);
  ZADUD_UnMountNandDisk(&disk);
}

// Mounts a chip with data in every zone and prints the pages read and the
// host time the mount takes.
void mount_cost(int zones, int blocks_per_zone) {
  Chip chip(chip_of(zones, blocks_per_zone));
  ndisk_t disk{};
  if (ZADUD_PrepNAND(sim::nand::attach(&chip), &disk, TRUE) != 0) std::exit(1);
  std::vector<UINT8> data(kSectorsPer4K * kSector, 0xA5);
  const std::uint32_t zone_sectors = static_cast<std::uint32_t>(disk.nLBPerZone) * 64 * 4;
  for (int zone = 0; zone < zones; ++zone) {
    for (std::uint32_t i = 0; i < 64; ++i) {
      ZADUD_write(&disk, zone * zone_sectors + i * 97 * kSectorsPer4K, kSectorsPer4K, data.data());
    }
  }
  ZADUD_UnMountNandDisk(&disk);
  const std::uint64_t reads = chip.reads();
  const auto start = std::chrono::steady_clock::now();
  if (ZADUD_PrepNAND(sim::nand::attach(&chip), &disk, FALSE) != 0) std::exit(1);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::printf("mount, %5d blocks (%4d MB)  %6llu pages read  %8lld us\n", zones * blocks_per_zone,
              zones * blocks_per_zone / 8,  // 64 pages of 2 KB: 128 KB a block
              static_cast<unsigned long long>(chip.reads() - reads), static_cast<long long>(took.count()));
  ZADUD_UnMountNandDisk(&disk);
}

}  // namespace

int main() {
  std::printf("ZADUD on a 2048-byte-page chip, 64 pages a block, pages in order\n");
  write_amplification("sequential 4 KB writes", false, 4096, 0);
  write_amplification("random 4 KB writes, 4 MB", true, 4096, 8192);
  write_amplification("random 4 KB writes, 64 MB", true, 4096, 131072);
  for (int zones : {1, 4, 16}) mount_cost(zones, 1024);
  return 0;
}
