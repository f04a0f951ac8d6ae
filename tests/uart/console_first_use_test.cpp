// The console sets the UART up on its first use. These tests need a driver
// that was never set up: they live in their own program, in this order.

#include <gtest/gtest.h>

#include "qz_uart0.h"
#include "sim/sim.h"

namespace {

constexpr UINT32 UART_BA = 0xB8008000;

TEST(ConsoleFirstUse, PolledConsoleHasTheBoardLibrarySetUpPort0) {
  sysprintf0("hi\n");
  auto uart = sim::board::console_uart();
  ASSERT_TRUE(uart.has_value());
  EXPECT_EQ(uart->uart_no, 0u);
  EXPECT_EQ(uart->uiFreq, 12000u * 1000);
  EXPECT_EQ(uart->uiBaudrate, 115200u);
  EXPECT_EQ(uart->uiDataBits, unsigned{QZ_DATA_BITS_8});
  EXPECT_EQ(uart->uiStopBits, unsigned{QZ_STOP_BITS_1});
  EXPECT_EQ(uart->uiParity, unsigned{QZ_PARITY_NONE});
  EXPECT_EQ(uart->uiRxTriggerLevel, unsigned{LEVEL_1_BYTE});
  sim::clock::advance(100 * sim::uart::char_time(0));
  EXPECT_EQ(sim::uart::sent(0), "hi\n\r");
}

TEST(ConsoleFirstUse, InterruptConsoleSetsTheDriverUpOnPort0) {
  sysPrintf0("%d\n", 1000);
  EXPECT_FALSE(sim::board::console_uart().has_value());
  auto fcr = sim::bus::writes_in(UART_BA + 0x08, 4);
  ASSERT_FALSE(fcr.empty());
  EXPECT_EQ(fcr.front().value, 7u) << "the first set-up resets both FIFOs";
  EXPECT_EQ(sim::bus::peek(UART_BA + 0x24), (12000000u / 115200 - 2) | 0x30000000u);
  sim::clock::advance(100 * sim::uart::char_time(0));
  EXPECT_EQ(sim::uart::sent(0), "1,000\n\r");
}

}  // namespace
