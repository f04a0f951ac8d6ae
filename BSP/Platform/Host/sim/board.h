// Board settings of the simulated chip that the board system library reports:
// the clock tree, the calendar clock and the console UART's set-up.
#pragma once

#include <cstdint>
#include <optional>

#include "syslib.h"

namespace sim::board {

struct ClockTree {
  std::uint32_t crystal_hz = EXTERNAL_CRYSTAL_CLOCK;  // 12 MHz
  std::uint32_t apll_khz = 192000;
  std::uint32_t upll_khz = 240000;
  std::uint32_t apb_hz = 60000000;
};

void set_clock_tree(const ClockTree& tree);
ClockTree clock_tree();

// The calendar reads 'when' at this instant and runs on with virtual time.
// A date or time out of range is reported as a failure and ignored.
void set_calendar(const DateTime_T& when);
DateTime_T calendar();

// The record of the last sysInitializeUART call, if any.
std::optional<UART_INIT_STRUCT> console_uart();
void set_console_uart(const UART_INIT_STRUCT& uart);

// Default clock tree, calendar at 2026-01-01 00:00:00, no UART set-up.
void reset();

}  // namespace sim::board
