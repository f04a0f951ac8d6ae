/*
 * Holds the simulated board's settings in plain file-level variables, which setters replace whole
 * and getters return by copy. The calendar needs no events of its own: it is kept as a number of
 * seconds plus the virtual time at which that number was true, and each read adds the virtual time
 * passed since. A date that fails the check is reported and leaves the old calendar running.
 */
#include "sim/board.h"

#include <chrono>
#include <string>

#include "sim/clock.h"
#include "sim/failure.h"

namespace sim::board {
namespace {

using namespace std::chrono;

constexpr DateTime_T kDefaultCalendar{2026, 1, 1, 0, 0, 0};

bool to_seconds(const DateTime_T& when, std::int64_t& seconds) {
  year_month_day date{year{static_cast<int>(when.year)}, month{when.mon}, day{when.day}};
  if (!date.ok() || when.hour > 23 || when.min > 59 || when.sec > 59) return false;
  // Days since 1970-01-01 times 86400 plus the time of day: 1970-01-02 00:01:05 gives 86400 + 65 =
  // 86465.
  seconds = sys_days{date}.time_since_epoch().count() * 86400LL + when.hour * 3600LL + when.min * 60LL + when.sec;
  return true;
}

std::int64_t default_seconds() {
  std::int64_t seconds = 0;
  to_seconds(kDefaultCalendar, seconds);
  return seconds;
}

ClockTree g_tree;
std::int64_t g_calendar_seconds = default_seconds();  // since 1970-01-01, at g_calendar_set_at
clock::Micros g_calendar_set_at = 0;
std::optional<UART_INIT_STRUCT> g_uart;

}  // namespace

void set_clock_tree(const ClockTree& tree) { g_tree = tree; }
ClockTree clock_tree() { return g_tree; }

void set_calendar(const DateTime_T& when) {
  std::int64_t seconds;
  if (!to_seconds(when, seconds)) {
    fail("set_calendar: " + std::to_string(when.year) + "-" + std::to_string(when.mon) + "-" +
         std::to_string(when.day) + " " + std::to_string(when.hour) + ":" + std::to_string(when.min) + ":" +
         std::to_string(when.sec) + " is not a date and time");
    return;
  }
  g_calendar_seconds = seconds;
  g_calendar_set_at = clock::now();
}

DateTime_T calendar() {
  // Whole seconds only, but the set time stays put, so fractions are not lost between reads: 2.9 s
  // after setting, 2 is added.
  std::int64_t seconds = g_calendar_seconds + static_cast<std::int64_t>((clock::now() - g_calendar_set_at) / 1000000);
  sys_days days{sys_days::duration{seconds / 86400}};
  year_month_day date{days};
  std::int64_t in_day = seconds % 86400;
  return DateTime_T{static_cast<UINT32>(static_cast<int>(date.year())),
                    static_cast<unsigned>(date.month()),
                    static_cast<unsigned>(date.day()),
                    static_cast<UINT32>(in_day / 3600),
                    static_cast<UINT32>(in_day / 60 % 60),
                    static_cast<UINT32>(in_day % 60)};
}

std::optional<UART_INIT_STRUCT> console_uart() { return g_uart; }
void set_console_uart(const UART_INIT_STRUCT& uart) { g_uart = uart; }

void reset() {
  g_tree = ClockTree{};
  g_uart.reset();
  g_calendar_seconds = default_seconds();
  // Virtual time must restart at 0 too, or the calendar reads the default plus the time already
  // run.
  g_calendar_set_at = 0;
}

}  // namespace sim::board
