// The simulated board's memories: SDRAM, NOR, SPI flash, NAND and the SD
// card as sparse byte spaces, and the image tables the writer firmware keeps
// on NAND, SPI flash and the SD card.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace boardsim {

// A byte space of `size` bytes that reads `blank` where nothing was written;
// only written 4 KB pages take memory, so a 256 MB NAND costs nothing.
class SparseMemory {
 public:
  SparseMemory(uint64_t size, uint8_t blank) : size_(size), blank_(blank) {}
  uint64_t Size() const { return size_; }
  // False (nothing written) when the range leaves the space.
  bool Write(uint64_t address, const uint8_t* data, size_t n);
  bool Read(uint64_t address, uint8_t* out, size_t n) const;
  std::vector<uint8_t> Read(uint64_t address, size_t n) const;
  void Erase(uint64_t address, uint64_t n);
  void EraseAll() {
    pages_.clear();
    ++changes_;
  }
  // Counts the writes and erases: a copy of some bytes taken at one count
  // still matches them while the count stays.
  uint64_t Changes() const { return changes_; }

 private:
  static constexpr uint64_t kPage = 4096;
  bool Inside(uint64_t address, uint64_t n) const { return address <= size_ && n <= size_ - address; }
  uint64_t size_;
  uint8_t blank_;
  uint64_t changes_ = 0;
  std::map<uint64_t, std::vector<uint8_t>> pages_;
};

// One entry of an image table, as the board reports it: the three address
// words carry the end and start positions (block, byte offset or sector) on
// NAND, SPI flash and SD; on NOR the execute address, flash address and end
// address.
struct ImageEntry {
  uint32_t number = 0;
  std::array<uint8_t, 32> name{};
  uint32_t type = 0;
  uint32_t length = 0;
  uint32_t address1 = 0;  // NOR: execute address; else: end position
  uint32_t address2 = 0;  // start position
  uint32_t address3 = 0;  // NOR: end address
  uint32_t execute = 0;   // the execute address of the burn header
};

constexpr uint32_t kSystemImageType = 3;

// A medium with an image table: its bytes, the unit of its start positions
// (block, byte or sector) and its entries in the order burned.
struct ImageMedium {
  SparseMemory bytes;
  uint32_t unit;
  std::vector<ImageEntry> table;
  uint32_t reserved_mb = 0;  // system reserved area ('f' kinds 0 and 1)

  ImageEntry* Find(uint32_t number);
  // Stores an image (replacing one of the same number) at `start` units.
  bool Store(ImageEntry entry, const std::vector<uint8_t>& data);
  // The first unit past every image in the table but image `replaced`.
  uint32_t FirstFreeUnit(uint32_t replaced) const;
  std::vector<uint8_t> Data(const ImageEntry& entry) const;
  // Removes the entries whose start lies in [first, last] units and blanks
  // those units.
  void EraseRange(uint32_t first, uint32_t last);
  void EraseImage(uint32_t number);
  // The system area: the System Images (type 3) leave the table.
  void EraseSystemImages();
};

// Where the fields lie in the 60- and 44-byte image records.
struct RecordForm {
  size_t size, name, type, address1, address2, address3;
};
constexpr RecordForm kRecord60{60, 32, 44, 48, 52, 56};
constexpr RecordForm kRecord44{44, 16, 28, 32, 36, 40};

// The table as the board sends it: one record per entry, in the 60- or
// 44-byte form.
std::vector<uint8_t> TableRecords(const ImageMedium& medium, bool sixty);

}  // namespace boardsim
