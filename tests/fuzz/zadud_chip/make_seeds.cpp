// Writes the seed chips of the ZADUD chip fuzz target: small chips formatted
// and written by ZADUD, some of them left by a power cut in the middle of a
// move or a map switch, with bad blocks, an unreadable log page, a map of
// two blocks, a NAND ROM.
//
//   zadud_chip_seeds <output directory>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "zadud_support.h"

namespace {

using zadud_test::Chip;
using zadud_test::Cut;
using zadud_test::geometry;
using zadud_test::Geometry;
using zadud_test::kSector;
using zadud_test::Op;

// Writes 'count' one- or two-sector pieces over the first logical blocks of
// each zone, so that blocks are linked, moved and the map switched.
void churn(Chip& chip, int count) {
  ndisk_t disk{};
  if (ZADUD_PrepNAND(sim::nand::attach(&chip), &disk, TRUE) != 0) {
    std::fprintf(stderr, "a seed chip did not format\n");
    ZADUD_UnMountNandDisk(&disk);
    return;
  }
  const UINT32 per_block = static_cast<UINT32>(disk.nPagePerBlock * (disk.nPageSize / kSector));
  const UINT32 per_zone = per_block * static_cast<UINT32>(disk.nLBPerZone);
  std::vector<UINT8> data(2 * kSector);
  for (int i = 0; i < count && chip.powered(); ++i) {
    const UINT32 zone = static_cast<UINT32>(i % disk.nZone);
    const UINT32 sector = zone * per_zone + static_cast<UINT32>(i * 7) % (3 * per_block);
    for (std::size_t b = 0; b < data.size(); ++b) data[b] = static_cast<UINT8>(i + b);
    ZADUD_write(&disk, sector, 1 + i % 2, data.data());
  }
  ZADUD_UnMountNandDisk(&disk);
  chip.power_on();
}

bool save(const Chip& chip, const std::string& dir, const char* name) {
  const std::vector<std::uint8_t> bytes = chip.to_bytes();
  std::ofstream file(dir + "/" + name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::printf("%-28s %7zu bytes\n", name, bytes.size());
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zadud_chip_seeds <output directory>\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;

  Chip small(geometry(1, 24, 8, 512, 12, 1));
  churn(small, 30);
  ok = save(small, dir, "p512_after_workload") && ok;

  Chip cut_in_move(geometry(1, 24, 8, 512, 12, 1));
  cut_in_move.cut_power_at(40, Cut::after);
  churn(cut_in_move, 30);
  ok = save(cut_in_move, dir, "p512_cut_in_a_move") && ok;

  Chip cut_torn(geometry(1, 24, 8, 512, 12, 0));
  cut_torn.cut_power_at(57, Cut::torn);
  churn(cut_torn, 30);
  ok = save(cut_torn, dir, "p512_in_order_torn") && ok;

  Chip worn(geometry(2, 16, 8, 512, 6, 1));
  worn.set_factory_bad(3);
  worn.set_factory_bad(20);
  churn(worn, 0);
  worn.fail_next(Op::erase, -1, -1, 2);
  worn.fail_next(Op::program, -1, 3, 1);
  churn(worn, 40);
  ok = save(worn, dir, "p512_bad_blocks_two_zones") && ok;

  Chip two_block_map(geometry(16, 64, 8, 512, 48, 1));
  churn(two_block_map, 24);
  ok = save(two_block_map, dir, "p512_two_block_map") && ok;

  Chip large(geometry(1, 16, 8, 2048, 6, 0));
  churn(large, 6);
  ok = save(large, dir, "p2048_in_order") && ok;

  Geometry in_seq = geometry(1, 12, 8, 4096, 2, 1);
  in_seq.write_page_in_seq = 1;
  Chip largest(in_seq);
  churn(largest, 3);
  ok = save(largest, dir, "p4096_in_sequence") && ok;

  Geometry rom_geometry = geometry(1, 12, 8, 512, 10, 1);
  rom_geometry.maker_id = 0xC2;
  Chip rom(rom_geometry);
  std::vector<UINT8> page(512, 0x3C);
  rom.load_page(2, 1, page.data());
  ok = save(rom, dir, "rom") && ok;

  sim::nand::attach(nullptr);
  return ok ? 0 : 1;
}
