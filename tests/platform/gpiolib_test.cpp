// The GPIO library stand-in over the GPIO ports: masked port settings, the
// external interrupt groups raised by pin edges and cleared by the firmware,
// and the keypad matrix as the firmware sees it through them.

#include <gtest/gtest.h>

#include "gpiolib.h"
#include "sim/key_matrix.h"
#include "sim/sim.h"
#include "sim_failures.h"
#include "syslib.h"

namespace {

using sim::gpio::B;
using sim::gpio::C;

UINT32 read_port(INT32 port) {
  UINT32 value = 0;
  EXPECT_EQ(gpio_readport(port, &value), 0);
  return value;
}

TEST(GpioLib, MaskedSettingsTouchOnlyTheirPins) {
  sim::bus::poke(sim::gpio::kBase + C * 0x10 + sim::gpio::kPUEN, 0xF0F0);
  EXPECT_EQ(gpio_setportpull(C, 0x00FF, 0x000F), 0);
  EXPECT_EQ(sim::bus::peek(sim::gpio::kBase + C * 0x10 + sim::gpio::kPUEN), 0xF00Fu);
  EXPECT_EQ(gpio_setportdir(C, 0x3, 0x1), 0);
  EXPECT_EQ(gpio_setportval(C, 0x3, 0x3), 0);
  EXPECT_TRUE(sim::gpio::is_output(C, 0));
  EXPECT_FALSE(sim::gpio::is_output(C, 1));
  EXPECT_EQ(read_port(C), 0xF00Fu);  // pin 0 drives high, pins 1-3 and 12-15 pulled up
  sim::gpio::drive(C, 1, false);
  EXPECT_EQ(read_port(C), 0xF00Du);

  UINT32 value = 0;
  EXPECT_EQ(gpio_readport(8, &value), -1);
  EXPECT_EQ(gpio_setportval(-1, 1, 1), -1);
  EXPECT_EQ(gpio_setsrcgrp(C, 1, 4), -1);
  EXPECT_EQ(gpio_setdebounce(0x80, 0x10), -1);
}

TEST(GpioLib, EnabledEdgesRaiseTheirGroupLineUntilCleared) {
  gpio_setintmode(B, 0x0C, 0x04, 0x08);  // pin 2 falling, pin 3 rising
  gpio_setsrcgrp(B, 0x0C, 2);
  gpio_setdebounce(0x80, 0x4);
  gpio_setlatchtrigger(0x4);
  EXPECT_EQ(sim::gpio::group(B, 3), 2u);
  EXPECT_EQ(sim::gpio::debounce_clock(), 0x80u);
  EXPECT_EQ(sim::gpio::latch_groups(), 0x4u);

  sim::gpio::drive(B, 2, true);  // rising on a falling-edge pin: nothing
  sim::gpio::drive(B, 4, true);  // no edge enabled
  EXPECT_EQ(sim::gpio::trigger_sources(B), 0u);
  EXPECT_FALSE(sim::irq::line(IRQ_EXTINT2));

  sim::gpio::drive(B, 2, false);
  sim::gpio::drive(B, 3, true);
  EXPECT_EQ(sim::gpio::trigger_sources(B), 0x0Cu);
  EXPECT_TRUE(sim::irq::line(IRQ_EXTINT2));
  EXPECT_FALSE(sim::irq::line(IRQ_EXTINT0));
  EXPECT_EQ(gpio_cleartriggersrc(B), 0);
  EXPECT_EQ(sim::gpio::trigger_sources(B), 0u);
  EXPECT_FALSE(sim::irq::line(IRQ_EXTINT2));

  // A pin moved to another group takes its latched source with it.
  sim::gpio::drive(B, 2, true);
  sim::gpio::drive(B, 2, false);
  gpio_setsrcgrp(B, 0x04, 1);
  EXPECT_TRUE(sim::irq::line(IRQ_EXTINT1));
  EXPECT_FALSE(sim::irq::line(IRQ_EXTINT2));
}

TEST(KeyMatrix, RowsReadThroughTheDriveLine) {
  sim::key_matrix::attach();
  gpio_setportdir(B, 0x80, 0x80);
  EXPECT_EQ(read_port(B) & 0x9C, 0x1Cu);  // lines high, drive low
  sim::key_matrix::press(1);              // line 3 to the drive line
  sim::key_matrix::press(5);              // line 4 to ground
  EXPECT_EQ(read_port(B) & 0x1C, 0x00u | 0x04u);
  gpio_setportval(B, 0x80, 0x80);
  EXPECT_EQ(read_port(B) & 0x1C, 0x0Cu);  // only the grounded line stays low
  sim::key_matrix::release(5);
  EXPECT_EQ(read_port(B) & 0x1C, 0x1Cu);

  SimFailures failures;
  sim::key_matrix::press(6);
  EXPECT_EQ(failures.messages().size(), 1u);
}

}  // namespace
