// Calendar, clock queries and console UART set-up of the board library.

#include <gtest/gtest.h>

#include "sim/sim.h"
#include "sim_failures.h"
#include "syslib.h"

namespace {

// The tests work the simulated board from two sides: sim::board sets the calendar and clock tree
// and shows the recorded UART set-up, while the sys calls are the firmware's side. The calendar
// tests read the time through now, which also checks that the call succeeds, and compare it with
// same.
DateTime_T now() {
  DateTime_T t{};
  EXPECT_EQ(sysGetCurrentTime(&t), Successful);
  return t;
}

bool same(const DateTime_T& a, const DateTime_T& b) {
  return a.year == b.year && a.mon == b.mon && a.day == b.day && a.hour == b.hour && a.min == b.min && a.sec == b.sec;
}

TEST(Calendar, RunsOnWithVirtualTimeAcrossDaysMonthsAndYears) {
  struct Case {
    DateTime_T set;
    std::uint64_t seconds;
    DateTime_T expected;
  };
  const Case cases[] = {
      {{2026, 12, 31, 23, 59, 59}, 1, {2027, 1, 1, 0, 0, 0}},
      {{2028, 2, 28, 23, 0, 0}, 3600, {2028, 2, 29, 0, 0, 0}},  // leap day
      {{2027, 2, 28, 23, 59, 30}, 45, {2027, 3, 1, 0, 0, 15}},
      {{1980, 1, 1, 0, 0, 0}, 0, {1980, 1, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set.year);
    sim::board::set_calendar(c.set);
    // The clock counts microseconds and is not reset between cases, so each date runs on from the
    // moment it was set. With 45 s the advance is 45,999,999: 30 s reach midnight and 15 remain,
    // giving 00:00:15.
    sim::clock::advance(c.seconds * 1'000'000 + 999'999);  // partial seconds do not count
    EXPECT_TRUE(same(now(), c.expected));
  }
}

TEST(Calendar, RefusesADateThatDoesNotExist) {
  // This collects the failure reports so that they can be counted, and has to exist before the bad
  // dates are set. 2027 is no leap year, and hours end at 23.
  SimFailures failures;
  DateTime_T before = now();
  sim::board::set_calendar({2027, 2, 29, 12, 0, 0});
  sim::board::set_calendar({2026, 1, 1, 24, 0, 0});
  EXPECT_EQ(failures.messages().size(), 2u);
  EXPECT_TRUE(same(now(), before));
}

TEST(Clocks, ReportTheConfiguredTree) {
  EXPECT_EQ(sysGetExternalClock(), 12000u);  // kHz
  EXPECT_EQ(sysGetPLLOutputKhz(eSYS_UPLL, sysGetExternalClock()), 240000u);
  // Units differ by field: the crystal and APB are in Hz, the PLLs in kHz. The crystal's 27000000
  // therefore reads back as 27000.
  sim::board::set_clock_tree({.crystal_hz = 27000000, .apll_khz = 300000, .upll_khz = 216000, .apb_hz = 54000000});
  EXPECT_EQ(sysGetExternalClock(), 27000u);
  EXPECT_EQ(sysGetPLLOutputKhz(eSYS_APLL, 27000), 300000u);
  EXPECT_EQ(sysGetPLLOutputKhz(eSYS_UPLL, 27000), 216000u);
  EXPECT_EQ(sysGetAPBClock(), 54000000u);
}

TEST(ConsoleUart, RemembersItsSetUp) {
  EXPECT_FALSE(sim::board::console_uart().has_value());
  // The clock query gives kHz and the UART wants Hz, hence the factor: 12000 becomes 12000000.
  UART_INIT_STRUCT uart{
      0, sysGetExternalClock() * 1000, 115200, QZ_DATA_BITS_8, QZ_STOP_BITS_1, QZ_PARITY_NONE, LEVEL_1_BYTE};
  EXPECT_EQ(sysInitializeUART(&uart), Successful);
  ASSERT_TRUE(sim::board::console_uart().has_value());
  EXPECT_EQ(sim::board::console_uart()->uiFreq, 12000000u);
  EXPECT_EQ(sim::board::console_uart()->uiBaudrate, 115200u);
}

}  // namespace
