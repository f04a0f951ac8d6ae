// Power cut at every program and erase of a sequence of SPI NOR disk
// writes, each way a cut can meet the operation: after the next open, every
// write finished before the cut reads back, every sector the interrupted
// write does not cover holds what it held, and where the write went through
// the journal its sectors hold the old or the new data.

#include <gtest/gtest.h>

#include <string>

#include "spinor_support.h"

namespace sim::spi {

const char* name_of(Cut cut) {
  static const char* const names[] = {"before", "after", "torn"};
  return names[static_cast<int>(cut)];
}
void PrintTo(Cut cut, std::ostream* os) { *os << name_of(cut); }

}  // namespace sim::spi

namespace spinor_test {
namespace {

constexpr UINT32 kDiskSectors = 64;  // the part of the disk the writes touch

struct Write {
  UINT32 sector, count;
  bool atomic;  // goes through the journal: old or new after a cut
};

// Disk offset 1 MB on a 2 MB chip. Before the writes every sector holds
// data in its first bytes, but those of the seventh 4 KB erase sector
// (sectors 48 to 55), which are erased.
const Write kWrites[] = {
    {3, 1, true},    // amid data of its erase sector
    {14, 4, true},   // across two erase sectors
    {24, 8, false},  // a whole erase sector: erased and programmed
    {50, 1, false},  // into erased flash: programmed in place
    {2, 1, true},    // the first erase sector again
};

Bytes initial_disk() {
  Bytes disk(kDiskSectors * 512, 0xFF);
  const Bytes data = pattern(100, kDiskSectors * 512);
  for (UINT32 s = 0; s < kDiskSectors; ++s)
    if (s / 8 != 6) std::copy_n(data.begin() + s * 512, 64, disk.begin() + s * 512);
  return disk;
}

Bytes data_of(size_t index) { return pattern(static_cast<int>(index), kWrites[index].count * 512); }

Bytes sector(const Bytes& disk, UINT32 s) { return Bytes(disk.begin() + s * 512, disk.begin() + (s + 1) * 512); }

class SpiNorPowerCut : public OnBoard, public testing::WithParamInterface<Cut> {
 protected:
  NorFlash& fresh_chip() {
    NorFlash& chip = attach(0xEF4015, 2 * kMB);
    const Bytes disk = initial_disk();
    std::copy(disk.begin(), disk.end(), chip.data() + kMB);
    return chip;
  }
  // The writes in order, up to the one power fails in.
  void run_writes() {
    for (size_t i = 0; i < std::size(kWrites) && chip_->powered(); ++i) {
      const Bytes data = data_of(i);
      SPI_Write(kWrites[i].sector, kWrites[i].count, address_of(data.data()));
      mutations_after_.push_back(chip_->mutations());
    }
  }
  std::vector<std::uint64_t> mutations_after_;
};

TEST_P(SpiNorPowerCut, EveryProgramAndEraseOfAWriteSequence) {
  const Cut how = GetParam();
  // An uncut run counts the operations of each write.
  fresh_chip();
  ASSERT_EQ(SpiFlashOpen(kMB), 2032);
  const std::uint64_t start = chip_->mutations();
  run_writes();
  std::vector<std::uint64_t> ends;
  for (std::uint64_t m : mutations_after_) ends.push_back(m - start);
  const std::uint64_t total = ends.back();
  SpiClose();

  for (std::uint64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE("cut at operation " + std::to_string(k) + " of " + std::to_string(total));
    NorFlash& chip = fresh_chip();
    ASSERT_EQ(SpiFlashOpen(kMB), 2032);
    chip.cut_power_at(k, how);
    mutations_after_.clear();
    run_writes();
    chip.power_on();
    SpiClose();
    ASSERT_EQ(SpiFlashOpen(kMB), 2032);

    // The write the cut fell into, and the disk before and after it.
    size_t cut_write = 0;
    while (ends[cut_write] < k) ++cut_write;
    const bool completes = how == Cut::after && ends[cut_write] == k;
    Bytes before = initial_disk();
    for (size_t i = 0; i < cut_write; ++i) {
      const Bytes data = data_of(i);
      std::copy(data.begin(), data.end(), before.begin() + kWrites[i].sector * 512);
    }
    Bytes after = before;
    const Write& w = kWrites[cut_write];
    const Bytes data = data_of(cut_write);
    std::copy(data.begin(), data.end(), after.begin() + w.sector * 512);
    if (completes) before = after;

    const Bytes now = memory(kMB, kDiskSectors * 512);
    for (UINT32 s = 0; s < kDiskSectors; ++s) {
      const bool in_flight = s >= w.sector && s < w.sector + w.count && !completes;
      if (!in_flight) {
        ASSERT_EQ(sector(now, s), sector(before, s)) << "sector " << s << " during write " << cut_write;
      } else if (w.atomic) {
        ASSERT_TRUE(sector(now, s) == sector(before, s) || sector(now, s) == sector(after, s))
            << "sector " << s << " of the interrupted write " << cut_write;
      }
    }
    // The disk takes writes again.
    const Bytes more = pattern(50, 512);
    ASSERT_EQ(SPI_Write(7, 1, address_of(more.data())), 0);
    ASSERT_EQ(memory(kMB + 7 * 512, 512), more);
    ASSERT_EQ(memory(kMB, 7 * 512), Bytes(now.begin(), now.begin() + 7 * 512));
    ASSERT_TRUE(chip.violations().empty()) << chip.violations().front();
    SpiClose();
  }
}

std::string cut_name(const testing::TestParamInfo<Cut>& info) { return sim::spi::name_of(info.param); }

INSTANTIATE_TEST_SUITE_P(Cuts, SpiNorPowerCut, testing::Values(Cut::before, Cut::torn, Cut::after), cut_name);

}  // namespace
}  // namespace spinor_test
