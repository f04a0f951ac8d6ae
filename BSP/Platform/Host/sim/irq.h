// Interrupt controller of the simulated chip.
//
// Device models drive one line per source; the controller latches edges or
// follows levels by each source's trigger mode (sysSetInterruptType) and, when
// the source is unmasked and the CPU takes interrupts, calls the installed
// handler: at SYS_SPIN(), after every register access, when a source or the
// CPU is unmasked, and on demand (deliver). Handlers run one at a time with
// interrupts off, the most urgent level first (1 before 7), the lower source
// number first within a level.
//
// A level-sensitive source still asserted when its handler returns is taken
// again. When one source is taken more than the storm limit in a row without
// time moving, its handler is not clearing it: the storm is reported as a
// failure and the source masked, so the test ends instead of hanging. An
// unmasked source with no handler is reported the same way.
//
// State after a reset: lines low, every source high-level sensitive, masked,
// level 7 and without handler; the CPU takes interrupts.
#pragma once

#include <cstdint>

namespace sim::irq {

using Handler = void (*)();

constexpr unsigned kSources = 32;  // numbered 1..31
constexpr unsigned kDefaultStormLimit = 1000;

// Device side.
void set_line(unsigned source, bool high);
void raise(unsigned source);  // line high
void lower(unsigned source);  // line low
void pulse(unsigned source);  // high then low: one edge of each kind

// Delivers what is pending; nothing while the CPU is masked or a handler runs.
void deliver();

// State, for tests.
bool line(unsigned source);
bool pending(unsigned source);  // latched edge or active level
bool enabled(unsigned source);
bool cpu_enabled();
bool in_handler();
unsigned type(unsigned source);
unsigned level(unsigned source);
Handler handler(unsigned source);
std::uint64_t deliveries(unsigned source);

void set_storm_limit(unsigned limit);

// The board library's side (sysInstallISR and friends call these).
Handler install(unsigned level, unsigned source, Handler handler);
void set_type(unsigned source, unsigned type);
void enable(unsigned source);
void disable(unsigned source);
void set_cpu_enabled(bool on);

void reset();

}  // namespace sim::irq
