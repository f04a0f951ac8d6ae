// UART 0 driver on the UART model: register fields, set-up, polled and
// interrupt-driven transmission, receive callbacks and the console.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qz_uart0.h"
#include "sim/sim.h"

namespace {

constexpr UINT32 UART_BA = 0xB8008000;
constexpr UINT32 REG_UART_IER = 0x04, REG_UART_FCR = 0x08, REG_UART_LCR = 0x0C, REG_UART_TOR = 0x20,
                 REG_UART_BAUD = 0x24;
constexpr UINT32 REG_CLKDIV3 = 0xB0000218, REG_APBCLK = 0xB0000208, REG_GPAFUN = 0xB0000080, REG_GPDFUN = 0xB000008C;

std::string g_received[3];
std::vector<UINT32> g_calls[3];
template <int kKind>
void record(UINT8* buf, UINT32 len) {
  g_received[kKind].append(reinterpret_cast<const char*>(buf), len);
  g_calls[kKind].push_back(len);
}

QZ_UART_T console_record(UINT32 level = LEVEL_1_BYTE) {
  return {0, EXTERNAL_CRYSTAL_CLOCK, 115200, QZ_DATA_BITS_8, QZ_STOP_BITS_1, QZ_PARITY_NONE, level};
}

class Uart0 : public testing::Test {
 protected:
  void SetUp() override { use_port(0); }

  void use_port(UINT32 port, UINT32 level = LEVEL_1_BYTE) {
    port_ = port;
    sysUartPort0(port);
    for (UINT32 kind = 0; kind < 3; ++kind) {
      sysUartInstallcallback0(kind, nullptr);
      g_received[kind].clear();
      g_calls[kind].clear();
    }
    QZ_UART_T uart = console_record(level);
    ASSERT_EQ(sysInitializeUART0(&uart), 0);
  }

  void run_for_chars(unsigned chars) { sim::clock::advance(chars * sim::uart::char_time(port_)); }

  UINT32 port_ = 0;
};

// Each setter changes its own field only: registers are preloaded with every
// other bit set, then with none.
TEST(Uart0Registers, SettersMoveOnlyTheirFields) {
  struct Case {
    const char* what;
    void (*call)();
    UINT32 addr;
    UINT32 field;  // bits the call may change
    UINT32 value;  // what they become
  };
  const Case cases[] = {
      {"port 0 clock divider", [] { sysUartPort0(0); }, REG_CLKDIV3, 0x000000FF, 0},
      {"port 0 pins", [] { sysUartPort0(0); }, REG_GPDFUN, 0x0000003C, 0x14},
      {"port 0 clock", [] { sysUartPort0(0); }, REG_APBCLK, 0x08, 0x08},
      {"port 0 leaves port 1 pins", [] { sysUartPort0(0); }, REG_GPAFUN, 0, 0},
      {"port 1 clock divider", [] { sysUartPort0(1); }, REG_CLKDIV3, 0x0000FF00, 0},
      {"port 1 pins", [] { sysUartPort0(1); }, REG_GPAFUN, 0x00F00000, 0x00F00000},
      {"port 1 clock", [] { sysUartPort0(1); }, REG_APBCLK, 0x10, 0x10},
      {"port 1 leaves port 0 pins", [] { sysUartPort0(1); }, REG_GPDFUN, 0, 0},
      {"receive interrupt",
       [] {
         sysUartPort0(0);
         sysUartEnableInt0(UART_INT_RX_DATA);
       },
       UART_BA + REG_UART_IER, 0x01, 0x01},
      {"time-out interrupt",
       [] {
         sysUartPort0(0);
         sysUartEnableInt0(UART_INT_RX_TIMEOUT);
       },
       UART_BA + REG_UART_IER, 0x810, 0x810},
      {"no interrupts",
       [] {
         sysUartPort0(0);
         sysUartEnableInt0(UART_INT_NONE);
       },
       UART_BA + REG_UART_IER, 0xFFFFFFFF, 0},
      {"unknown kind",
       [] {
         sysUartPort0(0);
         sysUartEnableInt0(7);
       },
       UART_BA + REG_UART_IER, 0, 0},
      {"port 1 receive interrupt",
       [] {
         sysUartPort0(1);
         sysUartEnableInt0(UART_INT_RX_DATA);
       },
       UART_BA + 0x100 + REG_UART_IER, 0x01, 0x01},
  };
  for (const Case& c : cases) {
    // IER is preloaded without bit 1 and 4, so that the model raises no
    // interrupt while the case runs.
    UINT32 all = c.addr == UART_BA + REG_UART_IER || c.addr == UART_BA + 0x100 + REG_UART_IER ? 0xFFFFFFEDu : ~0u;
    for (UINT32 preload : {all, 0u}) {
      sim::bus::poke(c.addr, preload);
      c.call();
      EXPECT_EQ(sim::bus::peek(c.addr), (preload & ~c.field) | c.value) << c.what << ", preload " << preload;
    }
  }
}

TEST(Uart0SetUp, ProgramsRateLineFormatTriggerAndInterrupt) {
  sysUartPort0(1);
  QZ_UART_T uart = {1, 12000000, 57600, QZ_DATA_BITS_7, QZ_STOP_BITS_2, QZ_PARITY_EVEN, LEVEL_14_BYTES};
  ASSERT_EQ(sysInitializeUART0(&uart), 0);
  const UINT32 base = UART_BA + 0x100;
  EXPECT_EQ(sim::bus::peek(base + REG_UART_BAUD), (12000000u / 57600 - 2) | 0x30000000u);
  EXPECT_EQ(sim::bus::peek(base + REG_UART_LCR), 0x18u | 2u | 4u);
  EXPECT_EQ(sim::bus::peek(base + REG_UART_FCR), 3u * 16 + 1);
  EXPECT_EQ(sim::bus::peek(base + REG_UART_TOR), 0x7Fu);
  EXPECT_NE(sim::irq::handler(IRQ_HUART), nullptr);
  EXPECT_TRUE(sim::irq::enabled(IRQ_HUART));
  EXPECT_EQ(sim::irq::level(IRQ_HUART), unsigned{IRQ_LEVEL_1});

  // A later set-up keeps the FIFOs: only the first resets them.
  sim::bus::clear_log();
  ASSERT_EQ(sysInitializeUART0(&uart), 0);
  for (const auto& w : sim::bus::writes_in(base + REG_UART_FCR, 4)) EXPECT_NE(w.value, 7u);
}

TEST(Uart0SetUp, BadValuesAreRefusedAndChangeNothing) {
  struct Case {
    UINT32 parity, data_bits, stop_bits, baud;
    INT32 result;
    UINT32 clock = 12000000, level = LEVEL_1_BYTE;
  };
  const Case cases[] = {
      {0x10, QZ_DATA_BITS_8, QZ_STOP_BITS_1, 115200, -1},
      {QZ_PARITY_ODD, 4, QZ_STOP_BITS_1, 115200, -2},
      {QZ_PARITY_NONE, QZ_DATA_BITS_8, 1, 115200, -3},
      {QZ_PARITY_NONE, QZ_DATA_BITS_8, QZ_STOP_BITS_2, 1199, -4},
      {0x10, 9, 3, 0, -1},
      // A clock below twice the rate: the divisor (clock / rate - 2) would wrap.
      {QZ_PARITY_NONE, QZ_DATA_BITS_8, QZ_STOP_BITS_1, 115200, QZ_UART_ERR_BAUD_RATE, 2 * 115200 - 1},
      {QZ_PARITY_NONE, QZ_DATA_BITS_8, QZ_STOP_BITS_1, 1200, QZ_UART_ERR_BAUD_RATE, 1200},
      {QZ_PARITY_NONE, QZ_DATA_BITS_8, QZ_STOP_BITS_1, 115200, QZ_UART_ERR_BAUD_RATE, 0},
      // A trigger level past 62 bytes would reach the other FIFO-control bits.
      {QZ_PARITY_NONE, QZ_DATA_BITS_8, QZ_STOP_BITS_1, 115200, QZ_UART_ERR_RX_TRIGGER, 12000000, LEVEL_62_BYTES + 1},
      {QZ_PARITY_NONE, QZ_DATA_BITS_8, QZ_STOP_BITS_1, 115200, QZ_UART_ERR_RX_TRIGGER, 12000000, 0x1000},
  };
  sysUartPort0(0);
  for (const Case& c : cases) {
    sim::bus::clear_log();
    QZ_UART_T uart = {0, c.clock, c.baud, c.data_bits, c.stop_bits, c.parity, c.level};
    EXPECT_EQ(sysInitializeUART0(&uart), c.result);
    EXPECT_TRUE(sim::bus::writes_in(UART_BA, 0x200).empty());
    EXPECT_EQ(sim::irq::handler(IRQ_HUART), nullptr);
  }
  QZ_UART_T lowest = {0, 12000000, 1200, QZ_DATA_BITS_5, QZ_STOP_BITS_1, QZ_PARITY_ODD, LEVEL_62_BYTES};
  EXPECT_EQ(sysInitializeUART0(&lowest), 0);
  QZ_UART_T fastest = {0, 2 * 115200, 115200, QZ_DATA_BITS_8, QZ_STOP_BITS_1, QZ_PARITY_NONE, LEVEL_1_BYTE};
  EXPECT_EQ(sysInitializeUART0(&fastest), 0);
  EXPECT_EQ(sim::bus::peek(UART_BA + REG_UART_BAUD), 0x30000000u);  // divisor 0
}

TEST_F(Uart0, PolledTransferSendsEveryByteInOrderThroughAFullFifo) {
  std::string data;
  for (int i = 0; i < 200; ++i) data += static_cast<char>('A' + i % 26);
  sysUartTransfer0(data.data(), 0);
  run_for_chars(2);
  EXPECT_EQ(sim::uart::sent(0), "");
  sysUartTransfer0(data.data(), static_cast<UINT32>(data.size()));
  sysUartPutChar0('!');  // waits for the transmitter to empty
  run_for_chars(2);
  EXPECT_EQ(sim::uart::sent(0), data + "!");
  EXPECT_EQ(sim::uart::overruns(0), 0u);
}

TEST_F(Uart0, PolledReceiveWaitsForDataAndTheNonBlockingFormDoesNot) {
  EXPECT_EQ(sysUartGetChar0_NoBlocking(), -1);
  sim::uart::feed(0, "xy");
  EXPECT_EQ(sysUartGetChar0(), 'x');
  EXPECT_EQ(sysUartGetChar0(), 'y');
  EXPECT_EQ(sysUartGetChar0_NoBlocking(), -1);
  sim::uart::feed(0, "z");
  run_for_chars(1);
  EXPECT_EQ(sysUartGetChar0_NoBlocking(), 'z');
}

TEST_F(Uart0, InterruptTransferLongerThanTheRingSendsAllInOrderThenReportsDone) {
  sysUartInstallcallback0(UART_CALLBACK_TX_DONE, record<UART_CALLBACK_TX_DONE>);
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 7);
  EXPECT_EQ(sysUartTransferInt0(data.data(), static_cast<UINT32>(data.size())), 300);
  run_for_chars(300);
  EXPECT_EQ(sim::uart::sent(0), data);
  EXPECT_EQ(g_calls[UART_CALLBACK_TX_DONE], std::vector<UINT32>{0});
  EXPECT_EQ(sim::bus::peek(UART_BA + REG_UART_IER) & 0x02, 0u) << "transmit interrupt off once the ring is empty";
}

TEST_F(Uart0, ReceivedBytesReachTheReceiveCallback) {
  sysUartInstallcallback0(UART_CALLBACK_RX_DATA, record<UART_CALLBACK_RX_DATA>);
  sysUartEnableInt0(UART_INT_RX_DATA);
  sim::uart::feed(0, "hello, board");
  run_for_chars(20);
  EXPECT_EQ(g_received[UART_CALLBACK_RX_DATA], "hello, board");
}

TEST_F(Uart0, BytesBelowTheTriggerLevelArriveThroughTheTimeOut) {
  use_port(1, LEVEL_8_BYTES);
  sysUartInstallcallback0(UART_CALLBACK_RX_DATA, record<UART_CALLBACK_RX_DATA>);
  sysUartInstallcallback0(UART_CALLBACK_RX_TIMEOUT, record<UART_CALLBACK_RX_TIMEOUT>);
  sysUartEnableInt0(UART_INT_RX_DATA);
  sysUartEnableInt0(UART_INT_RX_TIMEOUT);
  sim::uart::feed(1, "abc");
  run_for_chars(3);
  EXPECT_EQ(g_received[UART_CALLBACK_RX_TIMEOUT], "");
  run_for_chars(20);  // TOR 0x7F bit times of quiet
  EXPECT_EQ(g_received[UART_CALLBACK_RX_TIMEOUT], "abc");
  EXPECT_EQ(g_calls[UART_CALLBACK_RX_TIMEOUT], std::vector<UINT32>{3});
  EXPECT_EQ(g_received[UART_CALLBACK_RX_DATA], "");

  sim::uart::feed(1, "0123456789");
  run_for_chars(30);
  EXPECT_EQ(g_received[UART_CALLBACK_RX_DATA], "01234567");
  EXPECT_EQ(g_received[UART_CALLBACK_RX_TIMEOUT], "abc89");
}

// Receive interrupts without callbacks: the bytes are taken from the FIFO
// (so the interrupt ends) and no callback slot is called.
TEST_F(Uart0, ReceiveInterruptsWithoutCallbacksDrainTheFifo) {
  sysUartEnableInt0(UART_INT_RX_DATA);
  sysUartEnableInt0(UART_INT_RX_TIMEOUT);
  sim::uart::feed(0, "lost");
  run_for_chars(30);
  EXPECT_EQ(sysUartGetChar0_NoBlocking(), -1);
  EXPECT_FALSE(sim::irq::line(IRQ_HUART));

  sysUartInstallcallback0(UART_CALLBACK_RX_DATA, record<UART_CALLBACK_RX_DATA>);
  sim::uart::feed(0, "kept");
  run_for_chars(10);
  EXPECT_EQ(g_received[UART_CALLBACK_RX_DATA], "kept");
}

// A blocking read with the receive interrupts on: their handler empties the
// FIFO into the callbacks, so the read turns them off while it waits (else a
// short watchdog stops the wait that never ends) and on again after it.
TEST_F(Uart0, BlockingReadGetsItsByteWithTheReceiveInterruptsOn) {
  const struct {
    const char* what;
    std::vector<INT32> interrupts;
    UINT32 ier;  // the receive enables
  } cases[] = {
      {"receive data", {UART_INT_RX_DATA}, 0x01},
      {"receive time-out", {UART_INT_RX_TIMEOUT}, 0x810},
      {"both", {UART_INT_RX_DATA, UART_INT_RX_TIMEOUT}, 0x811},
  };
  sim::clock::set_watchdog(5'000'000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    use_port(0);
    sysUartInstallcallback0(UART_CALLBACK_RX_DATA, record<UART_CALLBACK_RX_DATA>);
    sysUartInstallcallback0(UART_CALLBACK_RX_TIMEOUT, record<UART_CALLBACK_RX_TIMEOUT>);
    for (INT32 kind : c.interrupts) sysUartEnableInt0(kind);
    sim::uart::feed(0, "ab");
    EXPECT_EQ(sysUartGetChar0(), 'a');
    EXPECT_EQ(sim::bus::peek(UART_BA + REG_UART_IER) & 0x811, c.ier);
    run_for_chars(30);
    EXPECT_EQ(g_received[UART_CALLBACK_RX_DATA] + g_received[UART_CALLBACK_RX_TIMEOUT], "b");
    sysUartEnableInt0(UART_INT_NONE);
  }
}

TEST_F(Uart0, UnknownCallbackKindsAreIgnored) {
  sysUartInstallcallback0(3, record<0>);
  sysUartEnableInt0(UART_INT_RX_DATA);
  sim::uart::feed(0, "q");
  run_for_chars(2);
  EXPECT_EQ(g_received[0], "");
}

TEST_F(Uart0, ConsoleAddsCarriageReturnsOnBothPaths) {
  sysprintf0("polled %d\n", 1);
  run_for_chars(2);
  EXPECT_EQ(sim::uart::take_sent(0), "polled 1\n\r");

  sysPrintf0("ring %s\n%c", "x", 'y');
  sysPutString0("!\n");
  run_for_chars(20);
  EXPECT_EQ(sim::uart::take_sent(0), "ring x\n\ry!\n\r");
}

TEST_F(Uart0, Port1UsesItsOwnRegistersAndWire) {
  use_port(1);
  sysUartTransfer0(const_cast<CHAR*>("one"), 3);
  run_for_chars(4);
  EXPECT_EQ(sim::uart::sent(1), "one");
  EXPECT_EQ(sim::uart::sent(0), "");
}

}  // namespace
