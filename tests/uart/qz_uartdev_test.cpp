// The UART device table.

#include <gtest/gtest.h>

#include <cstring>

#include "qz_uart0.h"
#include "qz_uartdev.h"
#include "sim/sim.h"

namespace {

TEST(UartDevice, Port0And1GetTheirDriversTablesSlotBySlot) {
  UARTDEV_T dev;
  ASSERT_EQ(register_uart_device(0, &dev), 0);
  // The whole struct is compared, so a slot left out of the copy shows up even where no test calls
  // it.
  EXPECT_EQ(std::memcmp(&dev, &zeb_uart0, sizeof dev), 0);
  EXPECT_EQ(dev.UartInitialize, sysInitializeUART0);
  EXPECT_EQ(dev.UartGetChar_NoBlocking, sysUartGetChar0_NoBlocking);

  ASSERT_EQ(register_uart_device(1, &dev), 0);
  EXPECT_EQ(std::memcmp(&dev, &zeb_uart1, sizeof dev), 0);
  dev.UartTransferInt(nullptr, 0);
  EXPECT_EQ(sim::uart1::last_call(), "UartTransferInt");
}

TEST(UartDevice, OtherPortsAreRefusedAndTheTableIsLeftAlone) {
  UARTDEV_T dev;
  // The 0xA5 fill makes a partial write by a refused call visible in the comparison below.
  std::memset(&dev, 0xA5, sizeof dev);
  UARTDEV_T before = dev;
  EXPECT_EQ(register_uart_device(2, &dev), -1);
  EXPECT_EQ(register_uart_device(0xFFFFFFFF, &dev), -1);
  EXPECT_EQ(std::memcmp(&dev, &before, sizeof dev), 0);
  // Port 0 is valid, so this refusal can come only from the null table pointer.
  EXPECT_EQ(register_uart_device(0, nullptr), -1);
}

}  // namespace
