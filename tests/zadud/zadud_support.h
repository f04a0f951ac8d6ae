// What the ZADUD tests share: a simulated chip with a ZADUD disk on it, a
// reference model of the sectors, sector patterns and the check that the
// maps agree with each other.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "nand/nand_driver.h"
#include "zadud.h"

namespace zadud_test {

using sim::nand::Chip;
using sim::nand::Cut;
using sim::nand::Geometry;
using sim::nand::Op;
using Bytes = std::vector<std::uint8_t>;

constexpr int kSector = 512;

inline Geometry geometry(int zones, int blocks, int pages, int page_size, int lbs, int nand_type = 1) {
  Geometry g;
  g.zones = zones;
  g.blocks_per_zone = blocks;
  g.pages_per_block = pages;
  g.page_size = page_size;
  g.lb_per_zone = lbs;
  g.nand_type = nand_type;
  return g;
}

// 512-byte pages, 8 pages a block: the log fills after a few writes.
inline Geometry small_chip() { return geometry(1, 24, 8, 512, 12); }

// A chip in strict mode and the ZADUD disk record over it.
class Flash {
 public:
  explicit Flash(const Geometry& g) : chip_(g) { chip_.set_strict(true); }
  explicit Flash(const Chip& chip) : chip_(chip) { chip_.set_strict(true); }
  ~Flash() {
    release();
    sim::nand::attach(nullptr);
  }
  Flash(const Flash&) = delete;
  Flash& operator=(const Flash&) = delete;

  Chip& chip() { return chip_; }
  ndisk_t& disk() { return disk_; }

  // Puts this chip behind the driver table again (one chip at a time).
  void attach() { sim::nand::attach(&chip_); }

  INT mount(BOOL erase_if_not_formatted = TRUE) {
    release();
    return ZADUD_PrepNAND(sim::nand::attach(&chip_), &disk_, erase_if_not_formatted);
  }
  void release() { ZADUD_UnMountNandDisk(&disk_); }

  INT write(UINT32 sector, const Bytes& data) {
    Bytes copy = data;
    return ZADUD_write(&disk_, sector, static_cast<INT>(copy.size() / kSector), copy.data());
  }
  Bytes read(UINT32 sector, int count, INT expected = 0) {
    Bytes data(count * kSector, 0x5A);
    EXPECT_EQ(ZADUD_read(&disk_, sector, count, data.data()), expected);
    return data;
  }

  int sectors_per_page() const { return chip_.geometry().page_size / kSector; }
  UINT32 sectors_per_block() const {
    return static_cast<UINT32>(chip_.geometry().pages_per_block * sectors_per_page());
  }
  UINT32 sectors() const {
    const Geometry& g = chip_.geometry();
    return static_cast<UINT32>(g.zones * g.lb_per_zone) * sectors_per_block();
  }

 private:
  Chip chip_;
  ndisk_t disk_{};
};

// 'count' sectors of content that names the sector and the version.
inline Bytes pattern(UINT32 sector, int count, int version) {
  Bytes data(count * kSector);
  for (int s = 0; s < count; ++s) {
    for (int i = 0; i < kSector; ++i) {
      data[s * kSector + i] = static_cast<std::uint8_t>((sector + s) * 31 + version * 7 + i);
    }
    data[s * kSector] = static_cast<std::uint8_t>(version);
  }
  return data;
}

// What every sector should hold: the last content written, else 0xFF.
class Model {
 public:
  void write(UINT32 sector, const Bytes& data) {
    for (std::size_t s = 0; s * kSector < data.size(); ++s) {
      sectors_[sector + static_cast<UINT32>(s)] = Bytes(data.begin() + s * kSector, data.begin() + (s + 1) * kSector);
    }
  }
  Bytes sector(UINT32 n) const {
    const auto it = sectors_.find(n);
    return it == sectors_.end() ? Bytes(kSector, 0xFF) : it->second;
  }
  const std::map<UINT32, Bytes>& written() const { return sectors_; }

 private:
  std::map<UINT32, Bytes> sectors_;
};

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes slice(const Bytes& data, int sector) {
  return Bytes(data.begin() + sector * kSector, data.begin() + (sector + 1) * kSector);
}

// Every written sector reads what the model holds.
inline testing::AssertionResult reads_as(Flash& flash, const Model& model) {
  for (const auto& [sector, content] : model.written()) {
    Bytes got(kSector);
    const INT result = ZADUD_read(&flash.disk(), sector, 1, got.data());
    if (result != 0) return testing::AssertionFailure() << "sector " << sector << " read " << result;
    if (got != content) return testing::AssertionFailure() << "sector " << sector << " differs";
  }
  return testing::AssertionSuccess();
}

// The two maps agree: every mapped logical block sits on a block of its own
// zone (never blocks 0..7 of zone 0) that names it back, and no block serves
// two logical blocks; there is one log block and the live map block(s).
inline testing::AssertionResult maps_consistent(const ndisk_t& d) {
  const int blocks = d.nZone * d.nBlockPerZone;
  std::vector<int> owner(blocks, -1);
  for (int lba = 0; lba < d.nZone * d.nLBPerZone; ++lba) {
    const int pba = d.l2pm[lba].pba;
    if (pba == 0xFFFF) continue;
    if (pba >= blocks) return testing::AssertionFailure() << "lba " << lba << " on block " << pba << " beyond chip";
    if (owner[pba] >= 0)
      return testing::AssertionFailure() << "block " << pba << " serves " << owner[pba] << ", " << lba;
    owner[pba] = lba;
    if (d.p2lm[pba].lba != lba) return testing::AssertionFailure() << "block " << pba << " names " << d.p2lm[pba].lba;
    if (pba / d.nBlockPerZone != lba / d.nLBPerZone || pba < 8) {
      return testing::AssertionFailure() << "lba " << lba << " on block " << pba;
    }
  }
  int logs = 0;
  for (int pba = 0; pba < blocks; ++pba) {
    const int lba = d.p2lm[pba].lba;
    if (lba < 0xFF55 && owner[pba] != lba) return testing::AssertionFailure() << "block " << pba << " stray " << lba;
    if (lba == 0xFFAA) ++logs;
    const bool map_block = pba == d.p2ln_block || (d.need2P2LN && pba == d.p2ln_block1);
    if (map_block != (lba == 0xFF55)) return testing::AssertionFailure() << "map mark on block " << pba;
  }
  if (logs != 1 || d.p2lm[d.op_block].lba != 0xFFAA) return testing::AssertionFailure() << logs << " log blocks";
  if (d.op_offset < 0 || d.op_offset > d.nPagePerBlock) return testing::AssertionFailure() << "log at " << d.op_offset;
  return testing::AssertionSuccess();
}

inline testing::AssertionResult no_violations(const Chip& chip) {
  if (chip.violations().empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << chip.violations().size() << " violations, first: " << chip.violations()[0];
}

}  // namespace zadud_test
