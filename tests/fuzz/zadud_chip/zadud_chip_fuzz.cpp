// Fuzz target: a NAND chip whose saved contents are the input (the simulated
// chip's save format: geometry, bad blocks, pages) is prepared by ZADUD,
// every sector read, a few writes made, the disk prepared again and read
// again. A finding is anything the sanitizers report, a write reported done
// that does not read back, a sector outside the writes whose content changed,
// a chip that no longer mounts, and anything strict mode refuses (a page
// programmed twice, an access outside the chip).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "nand/nand_driver.h"
#include "sim/console.h"
#include "zadud.h"

namespace {

using sim::nand::Chip;
using Bytes = std::vector<std::uint8_t>;

constexpr int kSector = 512;
constexpr int kMaxPages = 1 << 14;  // chip size worth an input's time
constexpr UINT32 kMaxSectors = 1 << 14;

// Reports what went wrong after what ZADUD printed for this input.
[[noreturn]] void finding(const char* what, UINT32 sector) {
  std::fprintf(stderr, "%s\nzadud_chip_fuzz: %s (sector %u)\n", sim::console::take().c_str(), what,
               static_cast<unsigned>(sector));
  std::abort();
}

UINT32 sectors_of(const ndisk_t& d) {
  return static_cast<UINT32>(d.nZone * d.nLBPerZone) * static_cast<UINT32>(d.nPagePerBlock) *
         static_cast<UINT32>(d.nPageSize / kSector);
}

// Every sector that reads well, with its content.
std::map<UINT32, Bytes> read_all(ndisk_t& d) {
  std::map<UINT32, Bytes> out;
  Bytes sector(kSector);
  for (UINT32 n = 0; n < sectors_of(d); ++n) {
    if (ZADUD_read(&d, n, 1, sector.data()) == 0) out[n] = sector;
  }
  return out;
}

Bytes content(UINT32 sector, int count, int version) {
  Bytes data(static_cast<std::size_t>(count) * kSector);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(sector * 13 + version * 101 + i);
  return data;
}

// The writes: both ends of the disk, one across a logical-block boundary,
// some picked by the input, and enough rewrites of one sector to move its
// block many times and switch the map.
struct Write {
  UINT32 sector;
  int count;
};

std::vector<Write> writes_for(const ndisk_t& d, std::uint32_t seed) {
  const UINT32 sectors = sectors_of(d);
  const UINT32 per_block = static_cast<UINT32>(d.nPagePerBlock * (d.nPageSize / kSector));
  std::vector<Write> w = {{0, 1}, {sectors - 1, 1}, {seed % sectors, 1}};
  if (sectors > per_block) w.push_back({per_block - 1, 2});
  const UINT32 hot = (seed >> 8) % sectors;
  const int rewrites = d.nPagePerBlock / 2 + 4 < 40 ? d.nPagePerBlock / 2 + 4 : 40;
  for (int i = 0; i < rewrites; ++i) w.push_back({hot, 1});
  w.push_back({0, 1});
  return w;
}

std::uint32_t hash(const std::uint8_t* data, std::size_t size) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

void check_strict(const Chip& chip) {
  if (!chip.violations().empty()) finding(chip.violations()[0].c_str(), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::console::clear();
  std::optional<Chip> loaded = Chip::from_bytes(data, size);
  if (!loaded) return 0;
  const sim::nand::Geometry& g = loaded->geometry();
  if (g.total_blocks() > kMaxPages / g.pages_per_block) return 0;
  Chip chip = std::move(*loaded);
  chip.set_strict(true);
  ndisk_t disk{};
  ndrv_t* driver = sim::nand::attach(&chip);
  if (ZADUD_PrepNAND(driver, &disk, FALSE) != 0 || sectors_of(disk) > kMaxSectors) {
    ZADUD_UnMountNandDisk(&disk);
    check_strict(chip);
    return 0;
  }

  std::map<UINT32, Bytes> before = read_all(disk);
  std::map<UINT32, Bytes> written;
  int version = 0;
  for (const Write& w : writes_for(disk, hash(data, size))) {
    Bytes bytes = content(w.sector, w.count, ++version);
    const INT result = ZADUD_write(&disk, w.sector, w.count, bytes.data());
    for (int i = 0; i < w.count; ++i) {
      const UINT32 n = w.sector + static_cast<UINT32>(i);
      before.erase(n);
      if (result == 0) {
        written[n] = Bytes(bytes.begin() + i * kSector, bytes.begin() + (i + 1) * kSector);
      } else {
        written.erase(n);  // old or new: not known
      }
    }
  }

  for (int pass = 0; pass < 2; ++pass) {
    Bytes got(kSector);
    for (const auto& [n, expected] : written) {
      if (ZADUD_read(&disk, n, 1, got.data()) != 0 || got != expected) finding("a write reported done is lost", n);
    }
    for (const auto& [n, expected] : before) {
      if (ZADUD_read(&disk, n, 1, got.data()) != 0 || got != expected) finding("a sector nobody wrote changed", n);
    }
    if (pass > 0) break;
    ZADUD_UnMountNandDisk(&disk);
    if (ZADUD_PrepNAND(driver, &disk, FALSE) != 0) finding("the chip no longer mounts", 0);
  }
  ZADUD_UnMountNandDisk(&disk);
  check_strict(chip);
  sim::nand::attach(nullptr);
  return 0;
}
