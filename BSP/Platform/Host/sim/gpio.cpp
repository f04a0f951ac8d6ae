#include "sim/gpio.h"

#include <array>
#include <map>

#include "sim/bus.h"
#include "sim/failure.h"

namespace sim::gpio {
namespace {

struct PortState {
  std::uint32_t omd = 0, puen = 0, dout = 0;
  std::uint32_t driven = 0;        // pins an outside device drives
  std::uint32_t driven_level = 0;  // and the level it drives
  std::uint32_t wire = 0;          // the levels last reported
};

std::array<PortState, kPorts> g_ports;
std::map<int, Listener> g_listeners;
int g_next_listener = 1;

std::uint32_t wire_of(const PortState& p) {
  std::uint32_t inputs = (p.driven_level & p.driven) | (p.puen & ~p.driven);
  return (p.dout & p.omd) | (inputs & ~p.omd);
}

// Tells the listeners about every pin whose level moved since the last call.
void settle(unsigned port) {
  PortState& p = g_ports[port];
  std::uint32_t now = wire_of(p);
  std::uint32_t moved = now ^ p.wire;
  p.wire = now;
  for (unsigned pin = 0; pin < 32 && moved != 0; ++pin) {
    if ((moved & (1u << pin)) == 0) continue;
    moved &= ~(1u << pin);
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
  return (addr - kBase) % kPortStride == kPIN ? wire_of(p) : stored;
}

void write_register(std::uint32_t addr, std::uint32_t value, std::uint32_t mask, std::uint32_t& stored) {
  unsigned port = (addr - kBase) / kPortStride;
  std::uint32_t offset = (addr - kBase) % kPortStride;
  if (offset == kPIN) return;  // read only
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
  g_ports[port].driven &= ~(1u << pin);
  settle(port);
}

int listen(Listener listener) {
  g_listeners[g_next_listener] = std::move(listener);
  return g_next_listener++;
}

void unlisten(int id) { g_listeners.erase(id); }

void reset() {
  g_ports = {};
  g_listeners.clear();
  bus::claim(kBase, kPorts * kPortStride, "gpio", {.read = read_register, .write = write_register});
}

}  // namespace sim::gpio
