/*
 * Takes CPU accesses of every width through cpu_read and cpu_write, which check alignment, find
 * the containing word, let the owning range's hook compute or apply it, log the access and deliver
 * interrupts. Stored words live in one sparse map shared with peek and poke, which go round hooks,
 * log and interrupts so that a model can use them from inside its own hook. A misaligned access is
 * reported, and is neither logged nor passed to a hook.
 */
#include "sim/bus.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <unordered_map>

#include "k5t40_base.h"
#include "sim/failure.h"
#include "sim/irq.h"

namespace sim::bus {
namespace {

struct Range {
  Claim id;
  std::uint32_t base;
  std::uint32_t size;
  std::string name;
  Hooks hooks;
  // One unsigned comparison tests both ends, because an address below base wraps to a huge
  // difference: with base 0x1000 and size 0x10, 0x0FFC gives 0xFFFFFFFC and is outside.
  bool contains(std::uint32_t addr) const { return addr - base < size; }
};

std::vector<std::shared_ptr<Range>> g_ranges;
std::unordered_map<std::uint32_t, std::uint32_t> g_words;
std::deque<Access> g_log;
Claim g_next_claim = 1;

std::shared_ptr<Range> owner_of(std::uint32_t addr) {
  for (const auto& range : g_ranges)
    if (range->contains(addr)) return range;
  return nullptr;
}

void record(const Access& access) {
  if (g_log.size() == kLogLimit) g_log.pop_front();
  g_log.push_back(access);
}

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

bool aligned(std::uint32_t addr, unsigned size) {
  if (addr % size == 0) return true;
  fail("unaligned " + std::to_string(size * 8) + "-bit register access at " + hex(addr));
  return false;
}

std::uint32_t lane_mask(std::uint32_t addr, unsigned size) {
  // A full word is handled apart because shifting a 32-bit 1 by 32 is undefined. A byte at an
  // address ending in 2 gives 0xFF << 16 = 0x00FF0000.
  if (size == 4) return 0xFFFFFFFFu;
  return ((1u << (size * 8)) - 1u) << ((addr & 3u) * 8);
}

std::uint32_t cpu_read(std::uint32_t addr, unsigned size) {
  if (!aligned(addr, size)) return 0;
  std::uint32_t word_addr = addr & ~3u;
  std::uint32_t stored = g_words[word_addr];
  std::uint32_t word = stored;
  if (auto range = owner_of(word_addr); range && range->hooks.read) word = range->hooks.read(word_addr, stored);
  std::uint32_t value = (word & lane_mask(addr, size)) >> ((addr & 3u) * 8);
  record({false, addr, value, static_cast<std::uint8_t>(size)});
  irq::deliver();
  return value;
}

void cpu_write(std::uint32_t addr, std::uint32_t value, unsigned size) {
  if (!aligned(addr, size)) return;
  std::uint32_t word_addr = addr & ~3u;
  std::uint32_t mask = lane_mask(addr, size);
  std::uint32_t lanes = (value << ((addr & 3u) * 8)) & mask;
  record({true, addr, value, static_cast<std::uint8_t>(size)});
  // The reference survives a hook that pokes other registers, since inserting into an
  // unordered_map moves no elements; clearing the map from a hook would leave it dangling.
  std::uint32_t& stored = g_words[word_addr];
  if (auto range = owner_of(word_addr); range && range->hooks.write)
    range->hooks.write(word_addr, lanes, mask, stored);
  else
    stored = (stored & ~mask) | lanes;
  irq::deliver();
}

}  // namespace

Claim claim(std::uint32_t base, std::uint32_t size, const std::string& name, Hooks hooks) {
  if (base % 4 != 0 || size % 4 != 0 || size == 0) {
    fail("claim of " + name + ": range " + hex(base) + " + " + hex(size) + " is not word aligned");
    return 0;
  }
  for (const auto& range : g_ranges) {
    // Catches an overlap from either side: against 0x1000 + 0x100, a claim of 0x0FF0 + 0x20 is
    // missed by the first test and caught by the second, as 0x10 < 0x20.
    if (base - range->base < range->size || range->base - base < size) {
      fail("claim of " + name + " at " + hex(base) + " overlaps " + range->name + " at " + hex(range->base));
      return 0;
    }
  }
  auto range = std::make_shared<Range>(Range{g_next_claim++, base, size, name, std::move(hooks)});
  g_ranges.push_back(range);
  return range->id;
}

void release(Claim claim) {
  std::erase_if(g_ranges, [claim](const auto& range) { return range->id == claim; });
}

// Only written lanes change. With write_one_to_clear 0x03, stored 0x0F, value 0x01 and mask 0xFF,
// the plain bits 0xFC become 0, leaving 0x03, and the written 1 then clears bit 0, giving 0x02.
std::uint32_t apply_write(const Bits& bits, std::uint32_t stored, std::uint32_t value, std::uint32_t mask) {
  std::uint32_t plain = mask & ~bits.read_only & ~bits.write_one_to_clear;
  std::uint32_t result = (stored & ~plain) | (value & plain);
  result &= ~(value & mask & bits.write_one_to_clear);
  result &= ~(mask & bits.self_clearing);
  return result;
}

std::uint32_t read32(std::uint32_t addr) { return cpu_read(addr, 4); }
std::uint16_t read16(std::uint32_t addr) { return static_cast<std::uint16_t>(cpu_read(addr, 2)); }
std::uint8_t read8(std::uint32_t addr) { return static_cast<std::uint8_t>(cpu_read(addr, 1)); }
void write32(std::uint32_t addr, std::uint32_t value) { cpu_write(addr, value, 4); }
void write16(std::uint32_t addr, std::uint16_t value) { cpu_write(addr, value, 2); }
void write8(std::uint32_t addr, std::uint8_t value) { cpu_write(addr, value, 1); }

std::uint32_t peek(std::uint32_t addr) {
  auto found = g_words.find(addr & ~3u);
  return found == g_words.end() ? 0 : found->second;
}

void poke(std::uint32_t addr, std::uint32_t value) { g_words[addr & ~3u] = value; }

std::vector<Access> log() { return {g_log.begin(), g_log.end()}; }

void clear_log() { g_log.clear(); }

std::vector<Access> writes_in(std::uint32_t base, std::uint32_t size) {
  std::vector<Access> writes;
  for (const Access& access : g_log)
    if (access.write && access.addr - base < size) writes.push_back(access);
  return writes;
}

// The claim counter runs on, so an id kept from before the reset cannot release a range claimed
// afterwards.
void reset() {
  g_ranges.clear();
  g_words.clear();
  g_log.clear();
}

}  // namespace sim::bus

extern "C" {
UINT32 simBusRead32(UINT32 uAddr) { return sim::bus::read32(uAddr); }
UINT16 simBusRead16(UINT32 uAddr) { return sim::bus::read16(uAddr); }
UINT8 simBusRead8(UINT32 uAddr) { return sim::bus::read8(uAddr); }
void simBusWrite32(UINT32 uAddr, UINT32 uValue) { sim::bus::write32(uAddr, uValue); }
void simBusWrite16(UINT32 uAddr, UINT16 usValue) { sim::bus::write16(uAddr, usValue); }
void simBusWrite8(UINT32 uAddr, UINT8 ucValue) { sim::bus::write8(uAddr, ucValue); }
}
