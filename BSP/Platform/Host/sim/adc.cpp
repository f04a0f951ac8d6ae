/*
 * Models an ADC through register handlers on the simulated bus and timed events on the simulated
 * clock. A write to CON can start a conversion, which finish_conversion ends later; turning
 * recording on starts a chain of record_block events that lasts until it is turned off. Both put
 * their results straight into the registers, and update_line then derives the interrupt line from
 * them. All of it shares the state g, which attach resets before the model is used.
 */
#include "sim/adc.h"

#include <array>
#include <deque>
#include <string>

#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/failure.h"
#include "sim/irq.h"
#include "syslib.h"

namespace sim::adc {
namespace {

constexpr std::uint32_t CON = kBase + 0x00, TSC = kBase + 0x04, XDATA = kBase + 0x0C, YDATA = kBase + 0x10;
constexpr std::uint32_t AUDIO_CON = kBase + 0x1C, BUF0 = kBase + 0x20, AGCP1 = kBase + 0x30;
constexpr std::uint32_t kSize = 0x3C;

constexpr std::uint32_t kConv = 1u << 13, kEnable = 1u << 17;
constexpr std::uint32_t kAdcInt = 1u << 18, kLvdInt = 1u << 19, kWtInt = 1u << 20;
constexpr std::uint32_t kConFlags = kAdcInt | kLvdInt | kWtInt;
constexpr std::uint32_t kAudioEnable = 1u << 25, kAudioIntEnable = 1u << 28, kAudioInt = 1u << 29;
constexpr std::uint32_t kRecordingOn = 1u << 31;
constexpr unsigned kTrigger = 3, kNormal = 0;

struct State {
  bool pen = false;
  bool armed = false;  // trigger condition already reported for this touch
  std::deque<std::pair<std::uint16_t, std::uint16_t>> touches;
  std::pair<std::uint16_t, std::uint16_t> last_touch{};
  std::array<std::uint16_t, 8> inputs{};
  std::deque<std::int16_t> samples;
  bool converting = false;
  bool recording = false;
  clock::EventId block_event = 0;
  unsigned conversions = 0;
};

State g;

// Goes through poke because the write handler would take a 1 in a flag bit as a request to clear
// it.
void raise(std::uint32_t addr, std::uint32_t bits) { bus::poke(addr, bus::peek(addr) | bits); }

// Recomputes the level from all flags and enables, so it has to follow every change to either.
// Clearing one flag leaves the line high while another enabled one stands.
void update_line() {
  std::uint32_t con = bus::peek(CON), audio = bus::peek(AUDIO_CON);
  bool any = ((con & kAdcInt) && (con & (1u << 21))) || ((con & kLvdInt) && (con & (1u << 22))) ||
             ((con & kWtInt) && (con & (1u << 23))) || ((audio & kAudioInt) && (audio & kAudioIntEnable));
  irq::set_line(IRQ_ADC, any);
}

unsigned mode() { return (bus::peek(CON) >> 14) & 3; }

// WT_INT rises when a touch meets an enabled ADC in trigger mode.
void check_trigger() {
  bool condition = g.pen && (bus::peek(CON) & kEnable) && mode() == kTrigger;
  if (condition && !g.armed) raise(CON, kWtInt);
  // Follows the condition down as well: lifting the pen, disabling the ADC or leaving trigger mode
  // lets the next match raise the flag again.
  g.armed = condition;
}

void finish_conversion() {
  g.converting = false;
  ++g.conversions;
  // Mode and channel are read when the conversion ends, so a change made while it runs decides the
  // result.
  if (mode() == kNormal) {
    bus::poke(XDATA, g.inputs[(bus::peek(CON) >> 9) & 7]);
  } else {
    if (!g.touches.empty()) {
      g.last_touch = g.touches.front();
      g.touches.pop_front();
    }
    // Before any touch was queued, this pair is 0, 0.
    bus::poke(XDATA, g.last_touch.first);
    bus::poke(YDATA, g.last_touch.second);
  }
  bus::poke(CON, (bus::peek(CON) & ~kConv) | kAdcInt);
  update_line();
}

std::uint16_t next_sample() {
  if (g.samples.empty()) return 0;
  std::int16_t s = g.samples.front();
  g.samples.pop_front();
  // Keeps the bit pattern without sign extension, so -1 becomes 0xFFFF and cannot spill into the
  // other half of a buffer word.
  return static_cast<std::uint16_t>(s);
}

void record_block();

void update_recording() {
  bool on = (bus::peek(AUDIO_CON) & kAudioEnable) && (bus::peek(AGCP1) & kRecordingOn);
  // Runs after every register write, so without this return an unrelated write would schedule a
  // second chain of blocks.
  if (on == g.recording) return;
  g.recording = on;
  if (on)
    g.block_event = clock::schedule_in(kBlockMicros, record_block);
  else
    clock::cancel(g.block_event);
}

void record_block() {
  for (std::uint32_t word = 0; word < 4; ++word) {
    std::uint32_t low = next_sample(), high = next_sample();
    // Samples 1 and 2 give 0x00020001.
    bus::poke(BUF0 + 4 * word, high << 16 | low);
  }
  raise(AUDIO_CON, kAudioInt);
  update_line();
  // Keeps the newest event's ID, so that update_recording cancels the block still pending.
  g.block_event = clock::schedule_in(kBlockMicros, record_block);
}

void write_register(std::uint32_t addr, std::uint32_t value, std::uint32_t mask, std::uint32_t& stored) {
  if (addr == CON) {
    stored = bus::apply_write({.write_one_to_clear = kConFlags}, stored, value, mask);
    // A start while a conversion runs schedules nothing more.
    if ((stored & kConv) && !g.converting) {
      if (stored & kEnable) {
        g.converting = true;
        clock::schedule_in(kConversionMicros, finish_conversion);
      } else {
        // With the ADC disabled the start bit drops at once, so no conversion runs and no flag
        // rises.
        stored &= ~kConv;
      }
    }
    check_trigger();
  } else if (addr == AUDIO_CON) {
    // Result registers fall through both branches below, so writes to them change nothing.
    stored = bus::apply_write({.write_one_to_clear = kAudioInt}, stored, value, mask);
  } else if (addr != XDATA && addr != YDATA && !(addr >= BUF0 && addr < BUF0 + 16)) {
    stored = (stored & ~mask) | (value & mask);
  }
  // These read the registers back, so they come after stored is updated.
  update_recording();
  update_line();
}

std::uint32_t read_register(std::uint32_t addr, std::uint32_t stored) {
  return addr == TSC ? (stored & ~1u) | (g.pen ? 1u : 0) : stored;
}

}  // namespace

void attach() {
  g = State{};
  for (std::uint32_t addr = kBase; addr < kBase + kSize; addr += 4) bus::poke(addr, 0);
  bus::claim(kBase, kSize, "adc", {.read = read_register, .write = write_register});
}

void set_pen(bool down) {
  g.pen = down;
  check_trigger();
  update_line();
}

void queue_touch(std::uint16_t x, std::uint16_t y) { g.touches.emplace_back(x, y); }

void set_input(unsigned channel, std::uint16_t value) {
  if (channel >= g.inputs.size()) {
    fail("adc model: no input channel " + std::to_string(channel));
    return;
  }
  g.inputs[channel] = value;
}

void queue_samples(const std::vector<std::int16_t>& samples) {
  g.samples.insert(g.samples.end(), samples.begin(), samples.end());
}

void low_voltage() {
  raise(CON, kLvdInt);
  update_line();
}

unsigned conversions() { return g.conversions; }

}  // namespace sim::adc
