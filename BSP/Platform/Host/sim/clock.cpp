/*
 * Keeps virtual time and a queue of events ordered by due time, and moves time forward in
 * advance_to, which advance, step_ticks, spin and busy_loop all lead to. For each due event it
 * brings the time up to the event, runs the action and delivers interrupts before looking for the
 * next. Tick counts are the time divided down plus an offset, and are republished whenever the
 * time or an offset changes. The lock covers only the event queue; the time and the ticks are
 * atomics.
 */
#include "sim/clock.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "k5t40_base.h"
#include "sim/failure.h"
#include "sim/irq.h"

namespace sim::clock {
namespace {

constexpr Micros kDefaultQuantum = 100;

std::atomic<Micros> g_now{0};
std::atomic<std::uint32_t> g_tick_offset{0};
std::atomic<std::uint32_t> g_kernel_offset{0};
// Both tick counts as of the last move of time, kept up to date so that a
// read is one plain word load: on the chip a tick read is one register
// load, and on 32-bit hosts a 64-bit atomic costs a call.
std::atomic<std::uint32_t> g_board_ticks{0};
std::atomic<std::uint32_t> g_kernel_ticks{0};

std::mutex g_lock;  // guards the event queue
using Key = std::pair<Micros, EventId>;
// The id in the key keeps events of equal time apart and in scheduling order.
std::map<Key, std::function<void()>> g_events;
std::unordered_map<EventId, Micros> g_event_time;
EventId g_next_id = 1;

Micros g_quantum = kDefaultQuantum;
Micros g_watchdog = 0;                       // off
Micros g_spun = 0;                           // virtual time moved by spins since the reset
std::uint64_t g_busy_nanos = 0;              // busy-loop time not yet a whole microsecond
thread_local std::function<void()> t_yield;  // set_thread_spin

// Takes the earliest event due at or before 'limit'; false when none is.
bool take_due(Micros limit, Micros& when, std::function<void()>& action) {
  // The lock is dropped before the caller runs the action, which may therefore schedule or cancel
  // events without deadlock.
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_events.empty() || g_events.begin()->first.first > limit) return false;
  auto first = g_events.begin();
  when = first->first.first;
  action = std::move(first->second);
  g_event_time.erase(first->first.second);
  g_events.erase(first);
  return true;
}

void publish_ticks() {
  Micros t = g_now.load();
  g_board_ticks.store(g_tick_offset.load() + static_cast<std::uint32_t>(t / kMicrosPerBoardTick),
                      std::memory_order_relaxed);
  g_kernel_ticks.store(g_kernel_offset.load() + static_cast<std::uint32_t>(t / kMicrosPerKernelTick),
                       std::memory_order_relaxed);
}

void set_now(Micros t) {
  g_now.store(t);
  publish_ticks();
}

}  // namespace

Micros now() { return g_now.load(); }

void advance_to(Micros when) {
  Micros event_time;
  std::function<void()> action;
  while (take_due(when, event_time, action)) {
    // An event scheduled for a moment already past runs without turning time back. Events that an
    // action adds at or before 'when' run in this same loop.
    if (event_time > g_now.load()) set_now(event_time);
    action();
    irq::deliver();
  }
  if (when > g_now.load()) set_now(when);
}

void advance(Micros delta) { advance_to(now() + delta); }

void step_ticks(std::uint32_t board_ticks) { advance(Micros{board_ticks} * kMicrosPerBoardTick); }

std::uint32_t ticks() { return g_board_ticks.load(std::memory_order_relaxed); }

void set_ticks(std::uint32_t value) {
  // Unsigned wrap makes any value reachable: at 50000 us, 5 ticks in, set_ticks(0xFFFFFFFE) stores
  // 0xFFFFFFF9, and three ticks later the count is 0xFFFFFFF9 + 8 = 1.
  g_tick_offset.store(value - static_cast<std::uint32_t>(now() / kMicrosPerBoardTick));
  publish_ticks();
}

std::uint32_t kernel_ticks() { return g_kernel_ticks.load(std::memory_order_relaxed); }

void set_kernel_ticks(std::uint32_t value) {
  g_kernel_offset.store(value - static_cast<std::uint32_t>(now() / kMicrosPerKernelTick));
  publish_ticks();
}

EventId schedule_at(Micros when, std::function<void()> action) {
  std::lock_guard<std::mutex> guard(g_lock);
  EventId id = g_next_id++;
  g_events.emplace(Key{when, id}, std::move(action));
  g_event_time.emplace(id, when);
  return id;
}

EventId schedule_in(Micros delay, std::function<void()> action) {
  return schedule_at(now() + delay, std::move(action));
}

bool cancel(EventId id) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto found = g_event_time.find(id);
  if (found == g_event_time.end()) return false;
  g_events.erase(Key{found->second, id});
  g_event_time.erase(found);
  return true;
}

Micros next_event() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_events.empty() ? UINT64_MAX : g_events.begin()->first.first;
}

void set_thread_spin(std::function<void()> yield) { t_yield = std::move(yield); }

void spin() {
  if (t_yield) {
    t_yield();
    return;
  }
  irq::deliver();
  Micros start = now();
  Micros target = start + g_quantum;
  Micros next = next_event();
  // With a quantum of 100 at time 250, an event at 290 stops the move at 290; an overdue one makes
  // the target 250, so it runs without time moving.
  if (next < target) target = next > start ? next : start;
  advance_to(target);
  g_spun += now() - start;
  if (g_watchdog != 0 && g_spun > g_watchdog) {
    std::string message = "watchdog: the waits since the reset have spun through " + std::to_string(g_spun / 1000) +
                          " ms of virtual time, past the limit of " + std::to_string(g_watchdog / 1000) +
                          " ms: a wait that never ends";
    fail(message);
    // Returning would spin on for ever.
    std::fprintf(stderr, "sim: %s; stopping\n", message.c_str());
    std::abort();
  }
}

void busy_loop(std::uint32_t rounds) {
  g_busy_nanos += rounds * kNanosPerBusyRound;
  Micros whole = g_busy_nanos / 1000;
  // From an empty remainder, 70 rounds take 1400 ns: time moves 1 us and 400 ns stay for the next
  // loop.
  g_busy_nanos %= 1000;
  if (whole != 0) advance(whole);
}

// A quantum of 0 would leave time standing when no event is pending, so a wait would never end.
void set_spin_quantum(Micros quantum) { g_quantum = quantum ? quantum : 1; }

void set_watchdog(Micros limit) { g_watchdog = limit; }

void reset() {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_events.clear();
    g_event_time.clear();
  }
  g_tick_offset.store(0);
  g_kernel_offset.store(0);
  // Comes after the offsets are zeroed, since it republishes the ticks from them.
  set_now(0);
  g_quantum = kDefaultQuantum;
  g_spun = 0;
  g_busy_nanos = 0;
}

}  // namespace sim::clock

extern "C" void simSpin(void) { sim::clock::spin(); }
extern "C" void simBusyLoop(UINT32 uRounds) { sim::clock::busy_loop(uRounds); }
