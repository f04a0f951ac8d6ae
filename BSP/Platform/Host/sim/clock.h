// Virtual time of the simulated chip.
//
// Nothing on the host sleeps: time moves only when a test advances it or when
// firmware spins in an unbounded wait (SYS_SPIN). Device models schedule
// events on this clock (a frame's vertical sync, a transfer that completes);
// every move of time runs the events that fall due, in order, and delivers
// the interrupts they raise.
//
// The board tick counter (sysGetTicks, 100 Hz) and the kernel tick count
// (xTaskGetTickCount, 1000 Hz) are views of this clock; tests may set either
// to any value, for example just below the 32-bit wrap.
//
// Reading the time is safe from any thread; moving it and scheduling events
// belong to the thread that drives the simulated chip.
#pragma once

#include <cstdint>
#include <functional>

namespace sim::clock {

using Micros = std::uint64_t;
using EventId = std::uint64_t;

constexpr Micros kMicrosPerBoardTick = 10000;  // 100 Hz
constexpr Micros kMicrosPerKernelTick = 1000;  // 1000 Hz

// Virtual microseconds since the last reset.
Micros now();

// Moves time forward, running due events and delivering interrupts.
void advance(Micros delta);
void advance_to(Micros when);
void step_ticks(std::uint32_t board_ticks);

// The board tick counter: what sysGetTicks returns now; set_ticks makes it
// read 'value' at this instant and count on from there.
std::uint32_t ticks();
void set_ticks(std::uint32_t value);

// The kernel tick count, likewise.
std::uint32_t kernel_ticks();
void set_kernel_ticks(std::uint32_t value);

// Runs 'action' when time reaches 'when' (at once on the next move of time
// when 'when' has passed). Events at the same time run in scheduling order.
EventId schedule_at(Micros when, std::function<void()> action);
EventId schedule_in(Micros delay, std::function<void()> action);
// False when the event already ran or was cancelled.
bool cancel(EventId id);
// Time of the earliest pending event, or UINT64_MAX when there is none.
Micros next_event();

// One round of an unbounded wait: deliver pending interrupts, then move time
// to the next event or by one quantum, whichever comes first.
void spin();
void set_spin_quantum(Micros quantum);

// A thread that runs a board task of its own beside the thread that drives
// the clock (a second board on the bus, say) spins by handing the chip back:
// on that thread 'yield' runs in place of each spin. An empty function
// makes the thread's spins move time again.
void set_thread_spin(std::function<void()> yield);

// A short busy loop of 'rounds' empty rounds (SYS_BUSY_LOOP): time moves by
// what the rounds take on the chip, kNanosPerBusyRound each, the remainder
// carried to the next loop.
constexpr std::uint64_t kNanosPerBusyRound = 20;
void busy_loop(std::uint32_t rounds);

// The watchdog of tests. The chip has none of its own: a program on the
// simulated chip waits as long as each of its waits lasts, as on the board,
// and runs for as many virtual hours as it likes. A test turns it on (the
// test main does for every test): once the spins since the last reset have
// moved virtual time by more than 'limit', the test is taken to be stuck in
// a wait that never ends, which is reported as a failure, and the program
// stops. The limit outlives resets; 0 turns the watchdog off.
void set_watchdog(Micros limit);

// Time 0, tick counters 0, no events, default quantum; the watchdog counts
// from here.
void reset();

}  // namespace sim::clock
