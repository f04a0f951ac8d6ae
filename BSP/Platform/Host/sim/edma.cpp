/*
 * Models the DMA controller as register hooks on the bus plus one clock event per running
 * transfer. A write to CSR with enable and trigger set schedules complete, which copies the data
 * in host memory, writes the end addresses and flags back and updates the interrupt line.
 * Registers live in the bus's stored words and are reached with peek and poke, so the model's own
 * updates do not re-enter its hooks. attach has to run first, as it claims the address range.
 */
#include "sim/edma.h"

#include <array>
#include <cstring>
#include <string>

#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/failure.h"
#include "sim/irq.h"
#include "syslib.h"

namespace sim::edma {
namespace {

constexpr std::uint32_t CSR = 0x00, SAR = 0x04, DAR = 0x08, BCR = 0x0C, SGAR = 0x10;
constexpr std::uint32_t CSAR = 0x14, CDAR = 0x18, CBCR = 0x1C, IER = 0x20, ISR = 0x24;
constexpr std::uint32_t CTCSR = 0x28, SASOCR = 0x2C, DASOCR = 0x30;

constexpr std::uint32_t kEnable = 1u << 0, kReset = 1u << 1, kSg = 1u << 9, kTrigger = 1u << 23;
constexpr std::uint32_t kAbortFlag = 0x1, kBlockFlag = 0x2, kSgFlag = 0x8, kWrapFlags = 0xF00;
constexpr std::uint32_t kFlags = kAbortFlag | kBlockFlag | kSgFlag | kWrapFlags;
constexpr std::uint32_t kStrideMode = 1u << 0, kColourTransform = 1u << 1;
constexpr unsigned kMaxDescriptors = 1u << 16;

enum Direction : std::uint32_t { kIncrement = 0, kDecrement = 1, kFixed = 2, kWrap = 3 };

struct Channel {
  clock::EventId event = 0;
  bool busy = false;
  unsigned transfers = 0;
};

std::array<Channel, kChannels> g_channels;
std::function<void(unsigned)> g_listener;

std::uint32_t reg(unsigned channel, std::uint32_t offset) { return kBase + channel * kChannelStride + offset; }
std::uint32_t get(unsigned channel, std::uint32_t offset) { return bus::peek(reg(channel, offset)); }
void put(unsigned channel, std::uint32_t offset, std::uint32_t value) { bus::poke(reg(channel, offset), value); }

// The flags of a channel whose interrupt is enabled.
std::uint32_t enabled_flags(unsigned channel) {
  std::uint32_t ier = get(channel, IER);
  // Enable bits 0, 1 and 3 each cover the flag in the same position, while bit 2 covers all four
  // wrap flags.
  std::uint32_t mask = (ier & 0x1 ? kAbortFlag : 0) | (ier & 0x2 ? kBlockFlag : 0) | (ier & 0x8 ? kSgFlag : 0) |
                       (ier & 0x4 ? kWrapFlags : 0);
  return get(channel, ISR) & kFlags & mask;
}

void update_line() {
  bool any = false;
  // All channels share one interrupt line, so it drops only when no channel has an enabled flag
  // left.
  for (unsigned ch = 0; ch < kChannels; ++ch) any = any || enabled_flags(ch) != 0;
  irq::set_line(IRQ_EDMA, any);
}

// Moves one run of bytes; false (and nothing moved) on a zero address.
struct Cursor {
  std::uint32_t addr;
  std::uint32_t dir;
  std::uint8_t* at(std::uint32_t i) const {
    std::uint32_t a = dir == kIncrement ? addr + i : dir == kDecrement ? addr - i : addr;
    // The register value is used as a host pointer, so on a 64-bit host buffers and descriptor
    // tables must lie at addresses that fit in 32 bits.
    return reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(a));
  }
  void skip(std::uint32_t n) {
    if (dir == kIncrement) addr += n;
    if (dir == kDecrement) addr -= n;
  }
};

void copy(Cursor& src, Cursor& dest, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) *dest.at(i) = *src.at(i);
  src.skip(n);
  dest.skip(n);
}

// Copies 'count' bytes, in rows of 'stride' with offsets between rows when
// stride is non-zero.
void move(Cursor& src, Cursor& dest, std::uint32_t count, std::uint32_t stride, std::uint32_t src_offset,
          std::uint32_t dest_offset) {
  if (stride == 0) {
    copy(src, dest, count);
    return;
  }
  while (count > 0) {
    std::uint32_t row = count < stride ? count : stride;
    copy(src, dest, row);
    count -= row;
    // Offsets follow full rows only: 10 bytes with a stride of 4 and a source offset of 2 go as 4,
    // 4 and 2, and an incrementing source ends at +14.
    if (row == stride) {
      src.skip(src_offset);
      dest.skip(dest_offset);
    }
  }
}

bool modelled(unsigned channel, std::uint32_t csr) {
  std::string what;
  if ((csr >> 2) & 3) what = "transfers to or from an APB device";
  if (((csr >> 4) & 3) == kWrap || ((csr >> 6) & 3) == kWrap) what = "wrap-around addressing";
  if (channel == 0 && (get(0, CTCSR) & kColourTransform)) what = "the colour-space transform";
  if (what.empty()) return true;
  fail("edma model: channel " + std::to_string(channel) + ": " + what + " is not modelled");
  return false;
}

std::uint32_t run_single(unsigned channel, std::uint32_t csr, Cursor& src, Cursor& dest) {
  src = {get(channel, SAR), (csr >> 4) & 3};
  dest = {get(channel, DAR), (csr >> 6) & 3};
  if (src.addr == 0 || dest.addr == 0) return kAbortFlag;
  bool stride = channel == 0 && (get(0, CTCSR) & kStrideMode);
  std::uint32_t sasocr = get(0, SASOCR);
  // SASOCR holds the row length in its upper half and the source offset in its lower: 0x00100008
  // means rows of 16 bytes with a gap of 8. Without stride mode, or with a row length of 0, the
  // copy is one plain run.
  move(src, dest, get(channel, BCR), stride ? sasocr >> 16 : 0, sasocr & 0xFFFF, get(0, DASOCR) & 0xFFFF);
  return kBlockFlag;
}

// Follows a chain of five-word descriptors: source, destination, stride and count, offsets with
// the last mark in bit 31, next address. In stride mode a third word of 0x00200040 means 64 bytes
// in rows of 16. The loop bound ends a chain that circles back on itself. An abort part-way leaves
// the earlier descriptors' data copied.
std::uint32_t run_table(unsigned channel, std::uint32_t csr, Cursor& src, Cursor& dest) {
  std::uint32_t next = get(channel, SGAR);
  bool stride_mode = channel == 0 && (get(0, CTCSR) & kStrideMode);
  for (unsigned n = 0; n < kMaxDescriptors; ++n) {
    if (next == 0) return kAbortFlag;
    const auto* d = reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(next));
    src = {d[0], (csr >> 4) & 3};
    dest = {d[1], (csr >> 6) & 3};
    if (src.addr == 0 || dest.addr == 0) return kAbortFlag;
    std::uint32_t stride = stride_mode ? d[2] >> 17 : 0;
    move(src, dest, d[2] & 0x1FFFF, stride, d[3] & 0x7FFF, (d[3] >> 16) & 0x7FFF);
    if (d[3] & 0x80000000u) return kSgFlag;
    next = d[4];
  }
  fail("edma model: channel " + std::to_string(channel) + ": descriptor table without a last descriptor");
  return kAbortFlag;
}

// Does the whole copy at the end of the transfer's time, reading the registers afresh, so changes
// made since the trigger take effect. The channel is idle and its trigger cleared before the
// listener runs, which lets the listener start another transfer. Aborted transfers are counted as
// well.
void complete(unsigned channel) {
  Channel& c = g_channels[channel];
  c.busy = false;
  ++c.transfers;
  std::uint32_t csr = get(channel, CSR);
  Cursor src{}, dest{};
  std::uint32_t flag = kAbortFlag;
  if (modelled(channel, csr))
    flag = (csr & kSg) ? run_table(channel, csr, src, dest) : run_single(channel, csr, src, dest);
  put(channel, CSAR, src.addr);
  put(channel, CDAR, dest.addr);
  put(channel, CBCR, 0);
  put(channel, CSR, csr & ~kTrigger);
  put(channel, ISR, get(channel, ISR) | flag);
  update_line();
  if (g_listener) g_listener(channel);
}

// Bytes a transfer moves, for its duration on the clock.
std::uint32_t length_of(unsigned channel, std::uint32_t csr) {
  if ((csr & kSg) == 0) return get(channel, BCR);
  std::uint32_t total = 0, next = get(channel, SGAR);
  for (unsigned n = 0; n < kMaxDescriptors && next != 0; ++n) {
    const auto* d = reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(next));
    total += d[2] & 0x1FFFF;
    if (d[3] & 0x80000000u) break;
    next = d[4];
  }
  return total;
}

void stop(unsigned channel) {
  Channel& c = g_channels[channel];
  if (c.busy) clock::cancel(c.event);
  c.busy = false;
}

void write_csr(unsigned channel, std::uint32_t value, std::uint32_t mask, std::uint32_t& stored) {
  stored = (stored & ~mask) | (value & mask);
  Channel& c = g_channels[channel];
  if (stored & kReset) {
    stop(channel);
    stored = 0;
    put(channel, ISR, 0);
    update_line();
    return;
  }
  if ((stored & kEnable) == 0) {
    stop(channel);
    stored &= ~kTrigger;
    return;
  }
  if ((stored & kTrigger) && !c.busy) {
    c.busy = true;
    // The division rounds down, so the added 1 gives even an empty transfer a completion later
    // than its start.
    clock::Micros duration = 1 + length_of(channel, stored) / kBytesPerMicro;
    c.event = clock::schedule_in(duration, [channel] { complete(channel); });
  }
}

void write_register(std::uint32_t addr, std::uint32_t value, std::uint32_t mask, std::uint32_t& stored) {
  unsigned channel = (addr - kBase) / kChannelStride;
  std::uint32_t offset = (addr - kBase) % kChannelStride;
  switch (offset) {
    case CSR:
      write_csr(channel, value, mask, stored);
      break;
    case ISR:
      stored = bus::apply_write({.write_one_to_clear = kFlags, .read_only = ~kFlags}, stored, value, mask);
      break;
    case CSAR:
    case CDAR:
    case CBCR:
      break;  // read only
    default:
      stored = (stored & ~mask) | (value & mask);
  }
  update_line();
}

std::uint32_t read_register(std::uint32_t addr, std::uint32_t stored) {
  // Only channel 0's status carries the summary, worked out on each read and not stored: with just
  // its own block flag set and enabled, and no other channel pending, it reads 0x81000002.
  if (addr != kBase + ISR) return stored;
  std::uint32_t pending = 0;
  for (unsigned ch = 0; ch < kChannels; ++ch)
    if (enabled_flags(ch) != 0) pending |= 1u << (24 + ch);
  return (stored & kFlags) | pending | (pending ? 0x80000000u : 0);
}

}  // namespace

// Expects a reset bus and clock: a claim still standing would be reported as an overlap, and a
// completion still queued would run on the cleared channel.
void attach() {
  g_channels = {};
  g_listener = nullptr;
  for (unsigned ch = 0; ch < kChannels; ++ch)
    for (std::uint32_t offset = 0; offset < kChannelStride; offset += 4) put(ch, offset, 0);
  bus::claim(kBase, kChannels * kChannelStride, "edma", {.read = read_register, .write = write_register});
}

// Sets flags without a transfer, which is the way to get wrap flags here, as the modelled
// transfers never raise them.
void raise_flags(unsigned channel, std::uint32_t flags) {
  if (channel >= kChannels) {
    fail("edma model: no channel " + std::to_string(channel));
    return;
  }
  put(channel, ISR, get(channel, ISR) | (flags & kFlags));
  update_line();
}

unsigned transfers(unsigned channel) { return channel < kChannels ? g_channels[channel].transfers : 0; }

void set_transfer_listener(std::function<void(unsigned channel)> listener) { g_listener = std::move(listener); }

}  // namespace sim::edma
