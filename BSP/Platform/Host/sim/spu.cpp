/*
 * Plays sound channels lazily: nothing moves until catch_up() works out how many frames are due
 * since an anchor time and plays them. Register accesses, speaker queries and a periodic tick call
 * it, and register writes call it before and after the change, so that the time before is played
 * with the old settings. Channel state lives in g_channels; the window registers on the bus are a
 * scratch copy that CH_CTRL functions load and store. Fetched samples gather in g_speaker, and
 * events raised on the way drive IRQ_SPU. attach() has to run first to claim the registers.
 */
#include "sim/spu.h"

#include <array>
#include <string>

#include "sim/board.h"
#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/failure.h"
#include "sim/irq.h"
#include "syslib.h"

namespace sim::spu {
namespace {

constexpr std::uint32_t CTRL = 0x00, CH_EN = 0x14, CH_IRQ = 0x18, CH_PAUSE = 0x1C, CH_CTRL = 0x20;
constexpr std::uint32_t kSize = 0x48;
constexpr std::uint32_t REG_AHBCLK = 0xB0000204, REG_CLKDIV1 = 0xB0000210;

constexpr std::uint32_t SPU_EN = 1u << 0, SPU_SWRST = 1u << 16;
constexpr std::uint32_t kClocks = 1u << 25 | 1u << 30;  // SPU_CKE, ADO_CKE
constexpr std::uint32_t kSourceBits = 0x7;
constexpr std::uint32_t kVolumeBits = 0xFFu << 24;
constexpr std::uint32_t kPanBits = 0x1Fu << 8 | 0x1Fu << 16;
constexpr std::uint32_t kDfaBits = 0x1FFF;
constexpr std::uint32_t kEnableBits = 0x3F, kStatusBits = 0x3F00, kEventBit7 = 0x80;
constexpr std::uint32_t kThresholdEvent = 0x100, kEndAddressEvent = 0x200;

// phase stays below 1024 between frames. reported keeps a channel that cannot play from failing
// again on each sample; storing a newly written base clears it.
struct Channel {
  std::uint32_t base = 0, threshold = 0, end = 0, par1 = 0, par2 = 0, event = 0, pause = 0;
  std::uint32_t head = 0;
  std::uint32_t phase = 0;  // DFA accumulated towards the next sample (1024 = one)
  bool reported = false;
};

// Counting frames from a fixed start keeps fractions of a frame from being lost at each update. A
// rate with numerator 0 means nothing plays.
struct Anchor {
  clock::Micros since = 0;
  Rate rate;
  std::uint64_t frames = 0;  // frames played since 'since'
};

std::array<Channel, kChannels> g_channels;
Anchor g_anchor;
std::vector<std::int16_t> g_speaker;
bool g_base_written = false;
std::uint32_t g_loop_start = 0;  // what PA_ADDR reads: the loaded channel's loop start
unsigned g_generation = 0;       // of attach; a tick of an earlier one does nothing
bool g_ticking = false;

std::uint32_t reg(std::uint32_t offset) { return kBase + offset; }
std::uint32_t get(std::uint32_t offset) { return bus::peek(reg(offset)); }
void put(std::uint32_t offset, std::uint32_t value) { bus::poke(reg(offset), value); }

Rate current_rate() {
  std::uint32_t ctrl = get(CTRL);
  std::uint32_t clkdiv = bus::peek(REG_CLKDIV1);
  if (!(ctrl & SPU_EN) || (ctrl & SPU_SWRST) || (bus::peek(REG_AHBCLK) & kClocks) != kClocks) return {};
  if (((clkdiv >> 19) & 3) != 3) return {};
  std::uint64_t n0 = (clkdiv >> 16) & 7, n1 = (clkdiv >> 24) & 0xFF;
  // Kept as a fraction since it need not be whole: 96000 kHz with N0 = 4 and N1 = 4 gives 96000000
  // / 3200, or 30000 frames a second.
  return {std::uint64_t{board::clock_tree().upll_khz} * 1000, (n0 + 1) * (n1 + 1) * 128};
}

bool same(const Rate& a, const Rate& b) { return a.numerator == b.numerator && a.denominator == b.denominator; }

void report(unsigned ch, Channel& c, const std::string& what) {
  if (c.reported) return;
  c.reported = true;
  fail("spu model: channel " + std::to_string(ch) + " " + what);
}

std::int16_t sample_at(std::uint32_t addr) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(addr));
  return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

// One sample of a channel goes to the speaker; the head moves on, raising the
// threshold and end-address events as it passes them.
void fetch(unsigned ch, Channel& c) {
  std::uint32_t type = c.par1 & kSourceBits;
  if (type != kSourceMono && type != kSourceLeft && type != kSourceRight) {
    report(ch, c, "plays source type " + std::to_string(type) + ", which is not modelled");
    return;
  }
  if (c.base == 0 || c.end <= c.base || c.head < c.base || c.head >= c.end) {
    report(ch, c, "plays outside a ring (base, end, head must be base <= head < end)");
    return;
  }
  std::uint32_t step = type == kSourceMono ? 2 : 4;
  g_speaker.push_back(sample_at(c.head + (type == kSourceRight ? 2 : 0)));
  std::uint32_t before = c.head;
  c.head += step;
  // Tested before the head loops, so a threshold at the end address raises both events. One at the
  // base is never passed, as the head is never below it.
  if (before < c.threshold && c.head >= c.threshold) c.event |= kThresholdEvent;
  if (c.head >= c.end) {
    c.event |= kEndAddressEvent;
    c.head = c.base;
  }
}

// The enable and pause masks are read once for the whole batch; write_register() catches up before
// it changes them.
void play_frames(std::uint64_t count) {
  std::uint32_t playing = get(CH_EN) & ~get(CH_PAUSE);
  if (playing == 0) return;
  for (std::uint64_t f = 0; f < count; ++f) {
    for (unsigned ch = 0; ch < kChannels; ++ch) {
      if (!(playing & (1u << ch))) continue;
      Channel& c = g_channels[ch];
      // DFA 1536 fetches one sample, keeps 512, then fetches two in the next frame; 512 fetches
      // one every second frame.
      c.phase += c.par2 & kDfaBits;
      for (; c.phase >= 1024; c.phase -= 1024) fetch(ch, c);
    }
  }
}

std::uint32_t pending_channels() {
  std::uint32_t pending = 0;
  for (unsigned ch = 0; ch < kChannels; ++ch) {
    const Channel& c = g_channels[ch];
    // Status bits 8-13 line up with enable bits 0-5: 0x101 is pending, 0x100 alone is not.
    if ((c.event >> 8) & c.event & kEnableBits) pending |= 1u << ch;
  }
  return pending;
}

void update_line() { irq::set_line(IRQ_SPU, pending_channels() != 0); }

// Brings the channels up to the present: the frames due since the anchor are
// played; a change of rate (or of playing at all) starts a new anchor.
void catch_up() {
  clock::Micros now = clock::now();
  if (now < g_anchor.since) g_anchor = {};  // the clock was reset under the model
  const Rate& r = g_anchor.rate;
  if (r.numerator != 0) {
    // At 30000 frames a second 1050 us gives 31.5, so 31 are due; the half counts next time
    // because the anchor stays.
    std::uint64_t due = (now - g_anchor.since) * r.numerator / (r.denominator * 1000000);
    play_frames(due - g_anchor.frames);
    g_anchor.frames = due;
  }
  // A clock or divider change outside the unit is noticed only here, and the time before it was
  // played at the old rate.
  Rate now_rate = current_rate();
  if (!same(now_rate, r)) g_anchor = {now, now_rate, 0};
  update_line();
}

void tick(unsigned generation) {
  if (generation != g_generation) return;
  catch_up();
  if (get(CTRL) & SPU_EN) {
    clock::schedule_in(kUpdateMicros, [generation] { tick(generation); });
  } else {
    g_ticking = false;
  }
}

void start_ticking() {
  if (g_ticking) return;
  g_ticking = true;
  unsigned generation = g_generation;
  clock::schedule_in(kUpdateMicros, [generation] { tick(generation); });
}

// The pause address goes into the window though PA_ADDR reads as g_loop_start, so storing that
// part without writing it keeps the old one. A base loaded here does not count as written.
void load(unsigned ch) {
  const Channel& c = g_channels[ch];
  put(S_ADDR, c.base);
  put(M_ADDR, c.threshold);
  put(E_ADDR, c.end);
  put(CH_PAR_1, c.par1);
  put(CH_PAR_2, c.par2);
  put(CH_EVENT, c.event);
  put(CUR_ADDR, c.head);
  put(PA_ADDR, c.pause);
  g_loop_start = c.base;
  g_base_written = false;
}

void store_window(unsigned ch) {
  Channel& c = g_channels[ch];
  c.base = get(S_ADDR);
  c.threshold = get(M_ADDR);
  c.end = get(E_ADDR);
  c.par1 = (c.par1 & ~kSourceBits) | (get(CH_PAR_1) & kSourceBits);
  // Without a write to S_ADDR since the load the head keeps its place, so the threshold, end and
  // type can change during play.
  if (g_base_written) {
    c.head = c.base;
    c.phase = 0;
    c.reported = false;
  }
}

void replace(std::uint32_t& word, std::uint32_t bits, std::uint32_t from) { word = (word & ~bits) | (from & bits); }

void store_parts(unsigned ch, std::uint32_t parts) {
  Channel& c = g_channels[ch];
  if (parts & 0x08) c.pause = get(PA_ADDR);
  if (parts & 0x10) replace(c.par1, kVolumeBits, get(CH_PAR_1));
  if (parts & 0x20) replace(c.par1, kPanBits, get(CH_PAR_1));
  if (parts & 0x40) replace(c.par2, kDfaBits, get(CH_PAR_2));
  if (parts & 0x80) {
    // With event 0x303 and window 0x101 the enables become 0x01 and status 0x100 is cleared,
    // leaving 0x201. Status bits that a load brought in are cleared too if stored back unchanged.
    std::uint32_t window = get(CH_EVENT);
    replace(c.event, kEnableBits | kEventBit7, window);
    c.event &= ~(window & kStatusBits);
  }
}

void run_function(std::uint32_t ctrl) {
  unsigned ch = (ctrl >> 24) & 0x1F;
  switch (ctrl & 3) {
    case 1:
      load(ch);
      break;
    case 2:
      store_window(ch);
      break;
    case 3:
      store_parts(ch, ctrl & 0xF8);
      break;
    default:
      break;
  }
}

void reset_channels() {
  g_channels = {};
  put(CH_EN, 0);
  put(CH_PAUSE, 0);
}

std::uint32_t read_register(std::uint32_t addr, std::uint32_t stored) {
  // Catching up does not refresh CUR_ADDR in the window; another load is needed to see how far the
  // head has moved.
  catch_up();
  switch (addr - kBase) {
    case CH_IRQ:
      return pending_channels();
    case PA_ADDR:
      return g_loop_start;
    default:
      return stored;
  }
}

void write_register(std::uint32_t addr, std::uint32_t value, std::uint32_t mask, std::uint32_t& stored) {
  catch_up();
  std::uint32_t before = stored;
  std::uint32_t offset = addr - kBase;
  if (offset == CH_IRQ) return;  // computed from the channels' events
  stored = (stored & ~mask) | (value & mask);
  switch (offset) {
    case CTRL:
      // Only the rising edge clears the channels; keeping the bit set across later writes does not
      // clear them again.
      if (!(before & SPU_SWRST) && (stored & SPU_SWRST)) reset_channels();
      if (stored & SPU_EN) start_ticking();
      break;
    case CH_CTRL:
      run_function(stored);
      stored &= ~3u;  // functions complete at once
      break;
    case S_ADDR:
      g_base_written = true;
      break;
    default:
      break;
  }
  catch_up();
}

Channel& channel(unsigned ch) {
  if (ch >= kChannels) {
    fail("spu model: no channel " + std::to_string(ch));
    return g_channels[0];
  }
  return g_channels[ch];
}

std::uint32_t* field(Channel& c, std::uint32_t offset) {
  switch (offset) {
    case S_ADDR:
      return &c.base;
    case M_ADDR:
      return &c.threshold;
    case E_ADDR:
      return &c.end;
    case CH_PAR_1:
      return &c.par1;
    case CH_PAR_2:
      return &c.par2;
    case CH_EVENT:
      return &c.event;
    case CUR_ADDR:
      return &c.head;
    case PA_ADDR:
      return &c.pause;
    default:
      fail("spu model: no channel register at offset " + std::to_string(offset));
      return nullptr;
  }
}

}  // namespace

void attach() {
  // Retires ticks still scheduled from an earlier attach, which would otherwise run beside the new
  // chain.
  ++g_generation;
  g_ticking = false;
  g_channels = {};
  g_anchor = {};
  g_speaker.clear();
  g_base_written = false;
  g_loop_start = 0;
  for (std::uint32_t offset = 0; offset < kSize; offset += 4) put(offset, 0);
  bus::claim(kBase, kSize, "spu", {.read = read_register, .write = write_register});
}

const std::vector<std::int16_t>& speaker() {
  catch_up();
  return g_speaker;
}

void clear_speaker() {
  // Samples already due are played first, so they cannot turn up after the clear.
  catch_up();
  g_speaker.clear();
}

std::uint32_t channel_register(unsigned ch, std::uint32_t offset) {
  std::uint32_t* f = field(channel(ch), offset);
  return f != nullptr ? *f : 0;
}

void set_channel_register(unsigned ch, std::uint32_t offset, std::uint32_t value) {
  std::uint32_t* f = field(channel(ch), offset);
  if (f != nullptr) *f = value;
  // The value may be an event word, which can raise or drop the interrupt.
  update_line();
}

Rate output_rate() { return current_rate(); }

}  // namespace sim::spu
