/*
 * Derives pin levels from each port's registers and from what outside devices drive. Register
 * writes, drive and release change those inputs and then call settle, which compares the new
 * levels with the last reported ones, latches enabled edges as trigger sources and calls the
 * listeners. Latched sources in turn set the interrupt line of their pin's group. reset claims the
 * port registers, so it has to run before firmware accesses can reach this model.
 */
#include "sim/gpio.h"

#include <array>
#include <map>

#include "sim/bus.h"
#include "sim/failure.h"
#include "sim/irq.h"
#include "syslib.h"

namespace sim::gpio {
namespace {

struct PortState {
  std::uint32_t omd = 0, puen = 0, dout = 0;
  std::uint32_t driven = 0;               // pins an outside device drives
  std::uint32_t driven_level = 0;         // and the level it drives
  std::uint32_t wire = 0;                 // the levels last reported
  std::uint32_t falling = 0, rising = 0;  // edges that latch a trigger source
  std::uint32_t triggered = 0;            // latched trigger sources
  std::array<std::uint8_t, 32> group{};   // external interrupt group of each pin
};

struct Interrupts {
  std::uint32_t debounce_clock = 0;
  std::uint32_t debounced = 0;
  std::uint32_t latched = 0;
};

std::array<PortState, kPorts> g_ports;
Interrupts g_interrupts;
std::map<int, Listener> g_listeners;
// Not rewound by reset, so an id handed out earlier cannot remove a listener added later.
int g_next_listener = 1;

// Outside drive wins over the pull-up, and the output mode wins over both. With omd 1, dout 1,
// puen 6, driven 2 and driven_level 0, pin 0 is an output at high, pin 1 is held low despite its
// pull-up and pin 2 is pulled high: the result is 5.
std::uint32_t wire_of(const PortState& p) {
  std::uint32_t inputs = (p.driven_level & p.driven) | (p.puen & ~p.driven);
  return (p.dout & p.omd) | (inputs & ~p.omd);
}

// Each group's line is high while a pin of it has a latched trigger source.
void update_group_lines() {
  // Rebuilt from all ports because pins of different ports can share a group: clearing one latch
  // must not lower a line that another pin still holds high.
  std::array<bool, kGroups> high{};
  for (const PortState& p : g_ports)
    for (unsigned pin = 0; pin < 32; ++pin)
      if (p.triggered & (1u << pin)) high[p.group[pin]] = true;
  for (unsigned g = 0; g < kGroups; ++g) irq::set_line(IRQ_EXTINT0 + g, high[g]);
}

void latch_edge(PortState& p, unsigned pin, bool high) {
  std::uint32_t bit = 1u << pin;
  // Only edges enabled at this moment latch; enabling one later does not bring back an edge that
  // has passed.
  if ((high ? p.rising : p.falling) & bit) {
    p.triggered |= bit;
    update_group_lines();
  }
}

// Tells the listeners about every pin whose level moved since the last call.
void settle(unsigned port) {
  PortState& p = g_ports[port];
  std::uint32_t now = wire_of(p);
  std::uint32_t moved = now ^ p.wire;
  // Stored before any listener runs. A listener that drives a pin re-enters settle, which then
  // compares against these levels and does not report the same change again.
  p.wire = now;
  for (unsigned pin = 0; pin < 32 && moved != 0; ++pin) {
    if ((moved & (1u << pin)) == 0) continue;
    moved &= ~(1u << pin);
    // Latched before the listeners are called, so they already find the trigger source set.
    latch_edge(p, pin, (now >> pin) & 1u);
    // Copy: a listener may add or remove listeners.
    auto listeners = g_listeners;
    for (auto& [id, listener] : listeners) listener(port, pin, (now >> pin) & 1u);
  }
}

bool valid(unsigned port, unsigned pin) {
  if (port < kPorts && pin < 32) return true;
  fail("gpio: no pin " + std::to_string(pin) + " on port " + std::to_string(port));
  return false;
}

std::uint32_t read_register(std::uint32_t addr, std::uint32_t stored) {
  const PortState& p = g_ports[(addr - kBase) / kPortStride];
  // PIN is worked out on each read, since outside drive changes levels without a register write.
  return (addr - kBase) % kPortStride == kPIN ? wire_of(p) : stored;
}

void write_register(std::uint32_t addr, std::uint32_t value, std::uint32_t mask, std::uint32_t& stored) {
  unsigned port = (addr - kBase) / kPortStride;
  std::uint32_t offset = (addr - kBase) % kPortStride;
  if (offset == kPIN) return;  // read only
  // Bits outside the mask keep their value: stored 0x00FF, value 0x1200 and mask 0xFF00 give
  // 0x12FF.
  stored = (stored & ~mask) | (value & mask);
  PortState& p = g_ports[port];
  if (offset == kOMD) p.omd = stored;
  if (offset == kPUEN) p.puen = stored;
  if (offset == kDOUT) p.dout = stored;
  settle(port);
}

}  // namespace

bool level(unsigned port, unsigned pin) { return valid(port, pin) && ((wire_of(g_ports[port]) >> pin) & 1u); }
bool is_output(unsigned port, unsigned pin) { return valid(port, pin) && ((g_ports[port].omd >> pin) & 1u); }
bool pulled_up(unsigned port, unsigned pin) { return valid(port, pin) && ((g_ports[port].puen >> pin) & 1u); }

unsigned function(unsigned port, unsigned pin) {
  if (!valid(port, pin) || pin >= 16) return 0;  // two bits a pin: one register holds pins 0-15
  // Port 1, pin 3 reads the register at 0xB0000084 and takes bits 6 and 7.
  return (bus::peek(kFunctionBase + 4 * port) >> (2 * pin)) & 3u;
}

void drive(unsigned port, unsigned pin, bool high) {
  if (!valid(port, pin)) return;
  PortState& p = g_ports[port];
  p.driven |= 1u << pin;
  p.driven_level = high ? p.driven_level | (1u << pin) : p.driven_level & ~(1u << pin);
  settle(port);
}

void release(unsigned port, unsigned pin) {
  if (!valid(port, pin)) return;
  // The old bit in driven_level may stay, because wire_of ignores it once the pin is no longer
  // driven.
  g_ports[port].driven &= ~(1u << pin);
  settle(port);
}

int listen(Listener listener) {
  g_listeners[g_next_listener] = std::move(listener);
  return g_next_listener++;
}

void unlisten(int id) { g_listeners.erase(id); }

namespace {
bool valid_port(unsigned port) {
  if (port < kPorts) return true;
  fail("gpio: no port " + std::to_string(port));
  return false;
}
}  // namespace

// Pins outside the mask keep their settings. A source that is already latched stays so even if its
// edge is disabled here; clear_trigger_sources removes it.
void set_edge_interrupts(unsigned port, std::uint32_t mask, std::uint32_t falling, std::uint32_t rising) {
  if (!valid_port(port)) return;
  PortState& p = g_ports[port];
  p.falling = (p.falling & ~mask) | (falling & mask);
  p.rising = (p.rising & ~mask) | (rising & mask);
}

std::uint32_t falling_edges(unsigned port) { return valid_port(port) ? g_ports[port].falling : 0; }
std::uint32_t rising_edges(unsigned port) { return valid_port(port) ? g_ports[port].rising : 0; }

void set_group(unsigned port, std::uint32_t mask, unsigned group) {
  if (!valid_port(port)) return;
  if (group >= kGroups) {
    fail("gpio: no external interrupt group " + std::to_string(group));
    return;
  }
  for (unsigned pin = 0; pin < 32; ++pin)
    if (mask & (1u << pin)) g_ports[port].group[pin] = static_cast<std::uint8_t>(group);
  // A source latched before the move now counts for the new group, so both the old and the new
  // line may change.
  update_group_lines();
}

unsigned group(unsigned port, unsigned pin) { return valid(port, pin) ? g_ports[port].group[pin] : 0; }

std::uint32_t trigger_sources(unsigned port) { return valid_port(port) ? g_ports[port].triggered : 0; }

void clear_trigger_sources(unsigned port, std::uint32_t mask) {
  if (!valid_port(port)) return;
  g_ports[port].triggered &= ~mask;
  update_group_lines();
}

void set_debounce(std::uint32_t clock, std::uint32_t groups) {
  g_interrupts.debounce_clock = clock;
  g_interrupts.debounced = groups;
}

std::uint32_t debounce_clock() { return g_interrupts.debounce_clock; }
std::uint32_t debounced_groups() { return g_interrupts.debounced; }
void set_latch_groups(std::uint32_t groups) { g_interrupts.latched = groups; }
std::uint32_t latch_groups() { return g_interrupts.latched; }

void reset() {
  // The zeroed wire field matches the power-on levels, with no pull-ups and nothing driven, so the
  // first later change is reported correctly without a settle here.
  g_ports = {};
  g_interrupts = {};
  g_listeners.clear();
  bus::claim(kBase, kPorts * kPortStride, "gpio", {.read = read_register, .write = write_register});
}

}  // namespace sim::gpio
