// Device models of the serial peripherals: the UART, the SPI-to-UART bridge
// behind its library, and the SPI controller stand-in.

#include <gtest/gtest.h>

#include "sim/sim.h"
#include "sim_failures.h"
#include "spi_ctrl.h"
#include "spi_to_uart.h"

namespace {

constexpr UINT32 RBR = 0xB8008000, IER = RBR + 0x04, FCR = RBR + 0x08, FSR = RBR + 0x18, ISR = RBR + 0x1C,
                 TOR = RBR + 0x20, BAUD = RBR + 0x24;
// The receive count has six bits and reaches 63 at most, so a FIFO of 64 bytes shows a count of 0
// with the full flag set.
constexpr UINT32 kRxCount = 0x3F00, kRxFull = 1u << 14, kTxEmpty = 1u << 22, kTxFull = 1u << 23;

UINT32 rx_count() { return (inp32(FSR) & kRxCount) >> 8; }

TEST(UartModel, WireBytesArriveOnePerCharacterTimeAndReadInOrder) {
  const auto t = sim::uart::char_time(0);
  // A character is ten bits on the wire: start, eight data and stop. At 115200 baud that is 86
  // whole microseconds.
  EXPECT_EQ(t, 10 * 1000000ull / 115200);
  sim::uart::feed(0, "ab");
  EXPECT_EQ(rx_count(), 0u);
  sim::clock::advance(t);
  EXPECT_EQ(rx_count(), 1u);
  sim::clock::advance(t);
  EXPECT_EQ(rx_count(), 2u);
  EXPECT_EQ(inp32(RBR), UINT32{'a'});
  EXPECT_EQ(inp32(RBR), UINT32{'b'});
  EXPECT_EQ(rx_count(), 0u);

  // 64 of the 70 bytes fit in the FIFO and the other 6 count as overruns.
  sim::uart::feed(0, std::string(70, 'x'));
  sim::clock::advance(70 * t);
  EXPECT_EQ(inp32(FSR) & (kRxCount | kRxFull), kRxFull);
  EXPECT_EQ(sim::uart::overruns(0), 6u);
}

TEST(UartModel, TransmitterSendsAtTheProgrammedRateAndShowsFullAndEmpty) {
  // The divisor is stored less 2: 12000000 / 9600 is 1250, so 1248 is written. A character then
  // takes 1041 microseconds.
  outp32(BAUD, 0x30000000 | (12000000 / 9600 - 2));
  const auto t = sim::uart::char_time(0);
  EXPECT_EQ(t, 10 * 1000000ull / 9600);
  EXPECT_TRUE(inp32(FSR) & kTxEmpty);
  // One byte in the shifter and 64 in the FIFO make 65, so the byte written after them finds no
  // room and is counted as an overrun.
  for (int i = 0; i < 65; ++i) outp32(RBR, 'A' + i % 26);  // the first goes straight to the shifter
  EXPECT_TRUE(inp32(FSR) & kTxFull);
  EXPECT_FALSE(inp32(FSR) & kTxEmpty);
  EXPECT_EQ(inp32(ISR) & 2, 0u);
  outp32(RBR, '!');
  EXPECT_EQ(sim::uart::overruns(0), 1u);
  sim::clock::advance(65 * t);
  EXPECT_EQ(sim::uart::sent(0).size(), 65u);
  EXPECT_TRUE(inp32(FSR) & kTxEmpty);
  EXPECT_EQ(inp32(ISR) & 2, 2u);
}

TEST(UartModel, FlagsFollowTheTriggerLevelAndTheQuietTimeAndDriveTheLine) {
  const auto t = sim::uart::char_time(0);
  outp32(FCR, 1u << 4 | 1);  // 4 bytes
  outp32(TOR, 0x7F);
  outp32(IER, 0x01);
  sim::uart::feed(0, "abcd");
  sim::clock::advance(3 * t);
  EXPECT_EQ(inp32(ISR) & 1, 0u);
  EXPECT_FALSE(sim::irq::line(IRQ_HUART));
  sim::clock::advance(t);
  EXPECT_EQ(inp32(ISR) & 1, 1u);
  EXPECT_TRUE(sim::irq::line(IRQ_HUART));
  // Reading one byte leaves three, below the trigger level of four, so the line drops.
  inp32(RBR);
  EXPECT_FALSE(sim::irq::line(IRQ_HUART));

  // Three bytes wait: the time-out counts only with IER bit 11.
  sim::clock::advance(0x7F * t / 10 + t);
  EXPECT_EQ(inp32(ISR) & 0x10, 0u);
  outp32(IER, 0x810 | 0x01);
  // Leaves two bytes, still below the trigger level, so the line can rise again only through the
  // time-out.
  inp32(RBR);  // restarts the quiet time
  // The time-out is counted in bit times, a tenth of a character each: 127 * 86 / 10 is 1092
  // microseconds, with one more character time as margin.
  sim::clock::advance(0x7F * t / 10 + t);
  EXPECT_EQ(inp32(ISR) & 0x10, 0x10u);
  EXPECT_TRUE(sim::irq::line(IRQ_HUART));
  outp32(FCR, 0x06 | 1u << 4 | 1);  // empty both FIFOs
  EXPECT_EQ(inp32(ISR) & 0x11, 0u);
  EXPECT_EQ(inp32(FCR), 0x11u) << "FIFO resets clear themselves";
  EXPECT_FALSE(sim::irq::line(IRQ_HUART));
}

// A command sets its own entry to pending at once and gets its result after the command time. The
// failure asked for hits a single open: the same call made again succeeds.
TEST(BridgeModel, CommandsAnswerAfterTheCommandTimeAndFailWhenAsked) {
  VIRTUAL_UART_STRUCT vu[VU_ENTRIES] = {};
  QueryUARTTXBuffer(0, vu);
  EXPECT_EQ(vu[VU_QUERY_TX].status, VU_PENDING);
  sim::clock::advance(sim::bridge::kCommandMicros);
  EXPECT_EQ(vu[VU_QUERY_TX].status, VU_IDLE);
  EXPECT_EQ(vu[VU_QUERY_TX].value, 64);

  sim::bridge::fail_next(VU_OPEN);
  OpenUARTPort(1, vu);
  sim::clock::advance(sim::bridge::kCommandMicros);
  EXPECT_EQ(vu[VU_OPEN].status, VU_FAILED);
  EXPECT_FALSE(sim::bridge::port(1).open);
  OpenUARTPort(1, vu);
  sim::clock::advance(sim::bridge::kCommandMicros);
  EXPECT_EQ(vu[VU_OPEN].status, VU_DONE);
  EXPECT_TRUE(sim::bridge::port(1).open);
}

TEST(BridgeModel, DataBeyondTheTransmitBufferIsLostAndCounted) {
  VIRTUAL_UART_STRUCT vu[VU_ENTRIES] = {};
  // Held, the port passes nothing on, so its 64-byte buffer fills: seven rounds of ten bytes are
  // 70, and 6 are lost.
  sim::bridge::set_held(0, true);
  for (int round = 0; round < 7; ++round) {
    for (int i = 0; i < VU_WRITE_QUEUE_SIZE; ++i) EXPECT_EQ(addq_WriteBuffer(0, static_cast<UINT8>(i)), 0);
    EXPECT_EQ(addq_WriteBuffer(0, 0xFF), -1) << "the write queue holds ten bytes";
    // Empties the write queue, which lets the next round add its ten bytes again.
    SendDatatoUARTTXBuffer(0, VU_WRITE_QUEUE_SIZE, 0, vu);
    sim::clock::advance(sim::bridge::kCommandMicros);
  }
  EXPECT_EQ(sim::bridge::port(0).tx_lost, 70u - 64u);
}

TEST(BridgeModel, ReceptionWaitsForNotificationAnOpenPortAndAFreeLink) {
  VIRTUAL_UART_STRUCT vu[VU_ENTRIES] = {};
  UARTNotification(1, vu);
  OpenUARTPort(0, vu);
  // Marks the link as busy before the data comes. The bytes then wait even though notification is
  // on and the port is open.
  _mainbsy(1);
  sim::bridge::feed(0, "hi");
  sim::clock::advance(1000);
  EXPECT_EQ(ByteOfDataRxbuf(0), 0);
  // Freeing the link starts the transfer at once, but the bytes can be read only after the command
  // time.
  _mainbsy(0);
  EXPECT_EQ(vu[VU_RECEIVE].status, VU_PENDING);
  sim::clock::advance(sim::bridge::kCommandMicros);
  EXPECT_EQ(vu[VU_RECEIVE].status, VU_IDLE);
  EXPECT_EQ(ByteOfDataRxbuf(0), 2);
  EXPECT_EQ(deleteq_ReadBuffer(0), 'h');
  EXPECT_EQ(deleteq_ReadBuffer(0), 'i');
  EXPECT_EQ(deleteq_ReadBuffer(0), -1);
}

TEST(SpiStandIn, RecordsEachPortAndReportsAnUnknownOne) {
  SPI_INFO_T info = {};
  EXPECT_EQ(spiOpen(&info), 0);
  EXPECT_EQ(spiSetClock(0, 48, 8000), 0);
  EXPECT_EQ(sim::spi::port(0).opens, 1u);
  EXPECT_TRUE(sim::spi::port(0).enabled);
  EXPECT_EQ(spiDisable(0), 0);
  EXPECT_FALSE(sim::spi::port(0).enabled);

  // Created after the valid calls, so the single message belongs to the unknown port.
  SimFailures failures;
  EXPECT_EQ(spiEnable(7), -1);
  EXPECT_EQ(failures.messages().size(), 1u);
}

}  // namespace
