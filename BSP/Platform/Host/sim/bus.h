// Register bus of the simulated chip: a sparse 32-bit address space behind
// inp32/outp32 and their 8- and 16-bit forms.
//
// An address no device claims is a plain register: it reads back what was
// last written (0 at first). A device model claims a range with hooks: the
// read hook returns what the CPU sees (a computed status, say), the write hook
// decides what a write does to the stored word (write-1-to-clear bits,
// self-clearing bits, side effects). Narrow accesses reach the hooks as the
// containing word with a byte mask. Every access is logged for tests.
//
// Misuse is reported as a failure: an unaligned access, an overlapping claim.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim::bus {

struct Hooks {
  // Returns the word the CPU reads at 'addr' (word aligned); 'stored' is the
  // word held for it. Null: the stored word.
  std::function<std::uint32_t(std::uint32_t addr, std::uint32_t stored)> read;
  // Applies a write of 'value' under the byte-lane 'mask' to the stored word.
  // Null: the masked bits take the value.
  std::function<void(std::uint32_t addr, std::uint32_t value, std::uint32_t mask, std::uint32_t& stored)> write;
};

using Claim = int;

// Claims [base, base + size) for a device model; base and size word aligned.
// Returns 0 and reports a failure when the range overlaps another claim.
Claim claim(std::uint32_t base, std::uint32_t size, const std::string& name, Hooks hooks);
// Gives a range back; unknown or already released claims are ignored.
void release(Claim claim);

// What the standard kinds of register bit do on a write.
struct Bits {
  std::uint32_t write_one_to_clear = 0;  // writing 1 clears the bit, 0 leaves it
  std::uint32_t self_clearing = 0;       // the write acts, then the bit reads 0
  std::uint32_t read_only = 0;           // writes do not change the bit
};
// The stored word after a write of 'value' under 'mask'.
std::uint32_t apply_write(const Bits& bits, std::uint32_t stored, std::uint32_t value, std::uint32_t mask);

// CPU accesses (what inp32/outp32 and their forms call).
std::uint32_t read32(std::uint32_t addr);
std::uint16_t read16(std::uint32_t addr);
std::uint8_t read8(std::uint32_t addr);
void write32(std::uint32_t addr, std::uint32_t value);
void write16(std::uint32_t addr, std::uint16_t value);
void write8(std::uint32_t addr, std::uint8_t value);

// The stored word, without hooks, logging or interrupts: for models and for
// tests that preload or inspect registers.
std::uint32_t peek(std::uint32_t addr);
void poke(std::uint32_t addr, std::uint32_t value);

struct Access {
  bool write;
  std::uint32_t addr;
  std::uint32_t value;  // as read or written, in the access's own width
  std::uint8_t size;    // 1, 2 or 4 bytes
  bool operator==(const Access&) const = default;
};
// The accesses since the last clear (the newest kLogLimit of them).
constexpr std::size_t kLogLimit = 1u << 20;
std::vector<Access> log();
void clear_log();
// Only the writes in [base, base + size), in order.
std::vector<Access> writes_in(std::uint32_t base, std::uint32_t size);

// No claims, every register 0, empty log.
void reset();

}  // namespace sim::bus
