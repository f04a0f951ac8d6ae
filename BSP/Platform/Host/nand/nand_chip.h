// A simulated NAND flash chip: zones of blocks of pages, the programming
// rules of the chip type, factory and grown bad blocks, injectable read,
// program and erase failures, a power cut at the k-th mutating operation and
// save and load of the whole chip. Every failure mode is a switch here, so
// the tests above never special-case the flash.
//
// Pages are kept sparse (an erased page holds no data), so chips of a few
// thousand blocks cost little memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::nand {

struct Geometry {
  int zones = 1;
  int blocks_per_zone = 64;
  int pages_per_block = 32;
  int page_size = 2048;  // 512, 2048 or 4096
  int lb_per_zone = 48;  // logical blocks per zone the driver reports
  int nand_type = 0;     // 0: pages of a block in order, 1: any order
  int write_page_in_seq = 0;
  int maker_id = 0xEC;  // 0xC2: a read-only NAND ROM
  int device_id = 0xDA;

  int total_blocks() const { return zones * blocks_per_zone; }
  // True when pages of a block must be programmed in ascending order.
  bool in_order() const { return nand_type == 0 || write_page_in_seq == 1; }
  bool rom() const { return (maker_id & 0xFF) == 0xC2; }
};

enum class Op : std::uint8_t {
  read,
  program,
  erase,
  program_status,  // a program that completes but reports failure
};

// How a power cut meets the operation it falls on.
enum class Cut : std::uint8_t {
  before,  // the operation does not happen
  after,   // the operation completes, then power is lost
  torn,    // half done: a program sets the first half of the page, an erase
           // clears the first half of the block's pages
};

// Results of the driver-level operations (0 is success).
constexpr int kErrRead = -1;       // injected read failure or unreadable page
constexpr int kErrProgram = -2;    // injected program failure
constexpr int kErrErase = -3;      // injected erase failure
constexpr int kErrPowerOff = -4;   // the chip has no power
constexpr int kErrAddress = -5;    // block or page out of range
constexpr int kErrBadBlock = -6;   // program or erase of a bad block
constexpr int kErrViolation = -7;  // refused by strict mode or by a ROM

class Chip {
 public:
  explicit Chip(const Geometry& geometry);

  const Geometry& geometry() const { return geometry_; }

  // ---- What the raw driver reaches
  int read_page(int block, int page, std::uint8_t* buf);
  int program_page(int block, int page, const std::uint8_t* buf);
  int erase_block(int block);
  bool is_programmed(int block, int page) const;
  bool is_good(int block) const;

  // ---- Bad blocks
  void set_factory_bad(int block);
  void grow_bad(int block);
  int bad_block_count() const;

  // ---- Strict mode: programming a page twice, a bad block, out of order
  // (where the chip requires order) or a ROM fails and is recorded, as is
  // any access outside the chip.
  void set_strict(bool on) { strict_ = on; }
  const std::vector<std::string>& violations() const { return violations_; }

  // ---- Injected failures: the next 'count' operations of the kind on the
  // block (any block: -1) and page (any page: -1) fail. A failed program
  // leaves the page programmed but unreadable; a failed erase leaves the block
  // as it was and bad; a failed program_status programs the page well and
  // reports failure all the same.
  void fail_next(Op op, int block = -1, int page = -1, int count = 1);
  void clear_failures() { failures_.clear(); }

  // ---- Power cut at the k-th mutating operation (program or erase) from
  // now, k from 1. After it every operation fails until power_on().
  void cut_power_at(std::uint64_t k, Cut how);
  bool powered() const { return powered_; }
  void power_on();

  // ---- Counters
  std::uint64_t mutations() const { return mutations_; }        // programs and erases attempted with power
  std::uint64_t reads() const { return reads_; }                // pages read
  std::uint64_t programs() const { return programs_; }          // pages programmed
  std::uint64_t erases() const { return erases_; }              // blocks erased
  std::uint64_t blank_erases() const { return blank_erases_; }  // of those, blocks that held no programmed page
  std::uint32_t erase_count(int block) const;

  // ---- Factory contents (a ROM's data): sets a page whatever the rules.
  void load_page(int block, int page, const std::uint8_t* data);

  // ---- Direct view for tests: the page's bytes, or nullptr when erased.
  const std::uint8_t* page_data(int block, int page) const;

  // ---- The whole chip (geometry, bad blocks, pages) in one file, or in
  // memory in the same format. Loading refuses anything but a whole, sane
  // chip, and a geometry bigger than the bytes given could describe.
  bool save(const std::string& path) const;
  static std::optional<Chip> load(const std::string& path);
  std::vector<std::uint8_t> to_bytes() const;
  static std::optional<Chip> from_bytes(const std::uint8_t* data, std::size_t size);

 private:
  struct Page {
    std::vector<std::uint8_t> data;  // empty: erased
    bool unreadable = false;
  };
  struct Block {
    std::vector<Page> pages;
    bool factory_bad = false;
    bool grown_bad = false;
    int highest_programmed = -1;
    std::uint32_t erase_count = 0;
  };
  struct Failure {
    Op op;
    int block;
    int page;
    int count;
  };

  bool valid(int block, int page) const;
  bool take_failure(Op op, int block, int page);
  // Counts a mutating operation; returns the cut mode when power falls on it.
  std::optional<Cut> count_mutation();
  int violation(std::string what);
  int out_of_range(int block, int page);
  void erase_pages(Block& b, int from, int to);

  Geometry geometry_;
  std::vector<Block> blocks_;
  bool strict_ = false;
  std::vector<std::string> violations_;
  std::vector<Failure> failures_;
  bool powered_ = true;
  std::uint64_t cut_at_ = 0;  // 0: no cut armed
  Cut cut_how_ = Cut::before;
  std::uint64_t mutations_ = 0;
  std::uint64_t reads_ = 0;
  std::uint64_t programs_ = 0;
  std::uint64_t erases_ = 0;
  std::uint64_t blank_erases_ = 0;
};

}  // namespace sim::nand
