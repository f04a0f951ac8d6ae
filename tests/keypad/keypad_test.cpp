// The keypad driver over the GPIO library and the key matrix: set-up, key
// codes of every key and of keys pressed together, reads with and without
// waiting, the interrupt path and the states.

#include <gtest/gtest.h>

#include <vector>

#include "libkeypad.h"
#include "sim/key_matrix.h"
#include "sim/sim.h"
#include "syslib.h"

namespace {

using sim::gpio::B;

// Every test starts with the key matrix attached and the driver initialised but not open, so each
// one picks its own interrupt group through kpi_open. TearDown also runs after a test that has
// already closed the driver itself.
class Keypad : public testing::Test {
 protected:
  void SetUp() override {
    sim::key_matrix::attach();
    kpi_init();
  }
  void TearDown() override { kpi_close(); }
};

TEST_F(Keypad, OpenSetsUpLinesGroupAndInterrupt) {
  ASSERT_EQ(kpi_open(2), 0);
  for (unsigned line : {2u, 3u, 4u}) {
    EXPECT_FALSE(sim::gpio::is_output(B, line));
    EXPECT_FALSE(sim::gpio::pulled_up(B, line));
    EXPECT_EQ(sim::gpio::group(B, line), 2u);
  }
  EXPECT_EQ(sim::gpio::falling_edges(B), 0x1Cu);
  EXPECT_EQ(sim::gpio::rising_edges(B), 0x1Cu);
  EXPECT_TRUE(sim::gpio::is_output(B, 7));
  EXPECT_FALSE(sim::gpio::level(B, 7));
  EXPECT_EQ(sim::gpio::debounce_clock(), 0x80u);
  // Group masks hold one bit per group: opening with 2 gives 1 << 2 = 0x4.
  EXPECT_EQ(sim::gpio::debounced_groups(), 0x4u);
  EXPECT_EQ(sim::gpio::latch_groups(), 0x4u);
  EXPECT_NE(sim::irq::handler(IRQ_EXTINT2), nullptr);
  EXPECT_EQ(sim::irq::level(IRQ_EXTINT2), unsigned(IRQ_LEVEL_7));
  EXPECT_EQ(sim::irq::type(IRQ_EXTINT2), unsigned(HIGH_LEVEL_SENSITIVE));
  EXPECT_EQ(kpi_open(2), -1);  // already open
}

TEST_F(Keypad, EachKeyAndKeysOfOneRowTogether) {
  ASSERT_EQ(kpi_open(0), 0);
  struct Case {
    std::vector<unsigned> keys;
    INT32 code;
  };
  // The code of keys held together is the OR of their single codes: keys 3 and 4 give 0x02 | 0x08
  // = 0x0A, and key 5 adds 0x10 to make 0x1A.
  const Case cases[] = {{{0}, 0x01}, {{1}, 0x04},    {{2}, 0x20},    {{3}, 0x02},      {{4}, 0x08},
                        {{5}, 0x10}, {{0, 2}, 0x21}, {{3, 4}, 0x0A}, {{3, 4, 5}, 0x1A}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    for (unsigned key : c.keys) sim::key_matrix::press(key);
    EXPECT_EQ(kpi_read(KPI_NONBLOCK), c.code);
    EXPECT_EQ(kpi_read(KPI_BLOCK), c.code);
    for (unsigned key : c.keys) sim::key_matrix::release(key);
    EXPECT_EQ(kpi_read(KPI_NONBLOCK), 0);
    EXPECT_FALSE(sim::gpio::level(B, 7));  // the drive line rests low
  }
}

TEST_F(Keypad, OtherPinsOfThePortAreNotKeys) {
  ASSERT_EQ(kpi_open(1), 0);
  // Both lines are high before the key goes down, so a read that let other port bits through would
  // not return plain 0x01.
  sim::gpio::drive(B, 5, true);
  sim::gpio::drive(B, 6, true);
  sim::key_matrix::press(0);
  EXPECT_EQ(kpi_read(KPI_NONBLOCK), 0x01);
}

TEST_F(Keypad, ABlockingReadWaitsForTheInterruptToSeeAKey) {
  ASSERT_EQ(kpi_open(3), 0);
  // The press has to be scheduled before the read, which does not return until a key is seen. The
  // clock check below shows that it really waited.
  sim::clock::schedule_in(50000, [] { sim::key_matrix::press(4); });
  EXPECT_EQ(kpi_read(KPI_BLOCK), 0x08);
  EXPECT_GE(sim::clock::now(), 50000u);
  EXPECT_FALSE(sim::irq::line(IRQ_EXTINT3));  // the handler cleared its sources
  EXPECT_GE(sim::irq::deliveries(IRQ_EXTINT3), 1u);
}

TEST_F(Keypad, WrongStatesAndArgumentsAreRefused) {
  EXPECT_EQ(kpi_read(KPI_NONBLOCK), -1);  // initialised, not open
  // A refused open must leave the state as it was, which the read after it confirms.
  EXPECT_EQ(kpi_open(4), -1);
  EXPECT_EQ(kpi_read(KPI_NONBLOCK), -1);  // still only initialised
  ASSERT_EQ(kpi_open(0), 0);
  EXPECT_EQ(kpi_read(2), -1);
  kpi_close();
  EXPECT_FALSE(sim::irq::enabled(IRQ_EXTINT0));
  EXPECT_EQ(kpi_read(KPI_BLOCK), -1);
}

}  // namespace
