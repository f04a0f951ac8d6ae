// GPIO ports of the simulated chip: eight ports (A..H) of up to 32 pins, each
// a block of four registers at 0xB8001000 + 16 x port: output mode OMD (+0,
// bit set = output), pull-up PUEN (+4), data out DOUT (+8) and the pin state
// PIN (+0xC, read only). The pin functions are plain registers at 0xB0000080
// + 4 x port, two bits per pin (00 = GPIO).
//
// Each pin has a level on its wire: an output drives DOUT; an input follows
// what an outside device drives, else reads high when pulled up and low
// otherwise. Outside devices (panel models, key matrices, card-detect
// switches) drive input pins and listen for level changes, so they see the
// edges firmware makes by bit-banging.
//
// The ports are part of the chip: sim::reset() puts them back to power-on
// (every pin an input without pull-up, nothing driven, no listeners).
#pragma once

#include <cstdint>
#include <functional>

namespace sim::gpio {

constexpr std::uint32_t kBase = 0xB8001000;
constexpr std::uint32_t kPortStride = 0x10;
constexpr unsigned kPorts = 8;
constexpr std::uint32_t kOMD = 0x0, kPUEN = 0x4, kDOUT = 0x8, kPIN = 0xC;
constexpr std::uint32_t kFunctionBase = 0xB0000080;

enum Port : unsigned { A, B, C, D, E, F, G, H };

// The level on a pin's wire.
bool level(unsigned port, unsigned pin);
bool is_output(unsigned port, unsigned pin);
bool pulled_up(unsigned port, unsigned pin);
// The pin's two function bits (0 = GPIO).
unsigned function(unsigned port, unsigned pin);

// An outside device drives an input pin (a pin the firmware drives as an
// output keeps its DOUT level until it turns into an input); release stops.
void drive(unsigned port, unsigned pin, bool high);
void release(unsigned port, unsigned pin);

// Called after every change of a pin's level, in the order pins change (a
// register write that moves several pins reports them lowest pin first).
// A listener may drive or release pins itself.
using Listener = std::function<void(unsigned port, unsigned pin, bool high)>;
int listen(Listener listener);
void unlisten(int id);

// External interrupts. A pin whose falling or rising edge is enabled latches
// its trigger-source bit when that edge comes on its wire. Every pin belongs
// to one of four groups (0 at power-on); the line of group g (IRQ_EXTINT0 +
// g) is high while a pin of that group has its trigger source latched, until
// the firmware clears it. Debounce and latch-trigger settings are kept for
// tests to see.
constexpr unsigned kGroups = 4;
void set_edge_interrupts(unsigned port, std::uint32_t mask, std::uint32_t falling, std::uint32_t rising);
std::uint32_t falling_edges(unsigned port);
std::uint32_t rising_edges(unsigned port);
void set_group(unsigned port, std::uint32_t mask, unsigned group);
unsigned group(unsigned port, unsigned pin);
std::uint32_t trigger_sources(unsigned port);
void clear_trigger_sources(unsigned port, std::uint32_t mask);
void set_debounce(std::uint32_t clock, std::uint32_t groups);
std::uint32_t debounce_clock();
std::uint32_t debounced_groups();
void set_latch_groups(std::uint32_t groups);
std::uint32_t latch_groups();

// Power-on state; claims the port registers again after a bus reset.
void reset();

}  // namespace sim::gpio
