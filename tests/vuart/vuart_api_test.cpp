// The virtual UART on the bridge library stand-in and its bridge model.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim.h"
#include "vuart_api.h"

namespace {

// Drives the virtual UART calls against a simulated SPI port and bridge, then checks return
// values, console text and what the bridge recorded. The driver keeps its idea of an open link
// from one test to the next, so SetUp closes the link and resets the simulation. Bytes travel in
// simulated time: tests advance the clock by byte times of ten bits before looking at what
// arrived. VU_FLAG is tested apart, on a local array of entries.
constexpr UINT32 REG_GPAFUN = 0xB0000080, REG_GPDFUN = 0xB000008C;

class VirtualUart : public testing::Test {
 protected:
  void SetUp() override {
    // Start from a closed SPI link, whatever an earlier test in this program
    // left, on a bridge just powered on.
    vu_OpenUART(0);
    vu_CloseUART(VU_PORT_SPI);
    // The reset comes last so that the console text, open counts and bridge traffic of the two
    // calls above are gone when the test starts.
    sim::reset();
  }
  void open(UINT32 port, UINT32 baudrate = 115200) {
    vu_OpenUART(port);
    vu_SetBaudRate(port, baudrate);
    // Drops the messages of the set-up calls, so that a later take() returns only what the test
    // itself caused.
    sim::console::clear();
  }
  std::string bytes(size_t count) {
    std::string data;
    // The step 13 is odd, so the values 1, 14, 27 and so on repeat only after 256 bytes; lost or
    // swapped pieces show up in a comparison. Zero bytes can occur, which is why lengths are
    // passed along explicitly.
    for (size_t i = 0; i < count; ++i) data += static_cast<char>(i * 13 + 1);
    return data;
  }
  INT write(UINT32 port, const std::string& data) {
    return vu_UARTWrite(port, reinterpret_cast<const UINT8*>(data.data()), static_cast<INT>(data.size()));
  }
};

TEST_F(VirtualUart, OpenBringsUpTheSpiLinkOnceAndTheBridgePort) {
  vu_OpenUART(0);
  EXPECT_EQ(sim::console::take(), "\nInitialize SPI...\nGPIO_INT_EABLE:OK\n\nOpenUARTPort(0):OK\n");
  EXPECT_EQ(sim::spi::port(0).opens, 1u);
  EXPECT_EQ(sim::spi::port(0).clock_mhz, 48);
  EXPECT_EQ(sim::spi::port(0).output_khz, 8000);
  EXPECT_TRUE(sim::bridge::notification_on());
  EXPECT_TRUE(sim::bridge::port(0).open);
  EXPECT_FALSE(sim::bridge::port(1).open);

  vu_OpenUART(1);  // the link is open: only enabled again
  // The console prints the same SPI lines as for the first open, so only this counter tells a
  // fresh open from a mere enable.
  EXPECT_EQ(sim::spi::port(0).opens, 1u);
  EXPECT_TRUE(sim::bridge::port(1).open);
  EXPECT_EQ(sim::console::take(), "\nInitialize SPI...\nGPIO_INT_EABLE:OK\n\nOpenUARTPort(1):OK\n");

  vu_CloseUART(VU_PORT_SPI);
  EXPECT_EQ(sim::console::take(), "SPI(0) CLOSE:OK\nCloseUARTPort(254):OK\n");
  EXPECT_FALSE(sim::spi::port(0).enabled);
  vu_OpenUART(0);
  // Closing VU_PORT_SPI, printed as 254, ends the link itself and not just a bridge port, so the
  // next open has to count as a second one.
  EXPECT_EQ(sim::spi::port(0).opens, 2u);
}

TEST_F(VirtualUart, OpenSetsTheBridgeInterruptPinsOnly) {
  struct Case {
    UINT32 addr, preload, expected;
  };
  // Opening clears bits 26-27 of GPDFUN and sets bits 10-11 of GPAFUN. Each register is tried with
  // its other bits all ones and all zeros, so a change outside the two bits shows either way.
  const Case cases[] = {{REG_GPDFUN, 0xFFFFFFFF, 0xF3FFFFFF},
                        {REG_GPDFUN, 0x0C000000, 0},
                        {REG_GPAFUN, 0, 0x00000C00},
                        {REG_GPAFUN, 0xFFFFF3FF, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    sim::bus::poke(c.addr, c.preload);
    // The link stays open from one case to the next, so the pins have to be set on each call, not
    // just when the link is first opened.
    vu_OpenUART(0);
    EXPECT_EQ(sim::bus::peek(c.addr), c.expected) << std::hex << c.addr << " preloaded " << c.preload;
  }
}

TEST_F(VirtualUart, CommandsReportOnTheConsole) {
  vu_OpenUART(0);
  sim::console::clear();
  vu_SetBaudRate(0, 9600);
  vu_ResetUART(0);
  vu_ClearBuf(VU_PORT_BOTH);
  vu_CloseUART(1);
  EXPECT_EQ(sim::console::take(),
            "SetBaudRate(0,9600):OK\nResetUARTport(0):OK\nClearBuf(255):OK\nCloseUARTPort(1):OK\n");
  EXPECT_EQ(sim::bridge::port(0).baudrate, 9600u);

  // Makes the next configure command fail. The driver must print FAIL, and the bridge must keep
  // 9600 rather than take the refused 4800.
  sim::bridge::fail_next(VU_CONFIGURE);
  vu_SetBaudRate(0, 4800);
  EXPECT_EQ(sim::console::take(), "SetBaudRate(0,4800):FAIL\n");
  EXPECT_EQ(sim::bridge::port(0).baudrate, 9600u);

  vu_ResetUART(VU_PORT_SPI);  // the SPI link is restarted
  EXPECT_TRUE(sim::spi::port(0).enabled);
  EXPECT_EQ(sim::console::take(), "ResetUARTport(254):OK\n");
}

TEST_F(VirtualUart, WriteSendsEveryByteInPiecesTheBridgeHasRoomFor) {
  open(0, 9600);
  const std::string data = bytes(300);
  EXPECT_EQ(write(0, data), 0);
  // The write returns once the bridge has taken the bytes, not when they have left the line. 300
  // bytes at 9600 baud need 312500 us; 310 byte times leave a margin of ten.
  sim::clock::advance(310 * 1000000ull * 10 / 9600);
  EXPECT_EQ(sim::bridge::sent(0), data);
  EXPECT_EQ(sim::bridge::port(0).tx_lost, 0u);
  EXPECT_FALSE(sim::bridge::main_busy());
  for (const std::string& command : sim::bridge::commands()) {
    if (command.rfind("SendDatatoUARTTXBuffer(0,", 0) == 0) {
      // The prefix is 25 characters long, so the piece length starts there, and stoi stops at the
      // first character that is not a digit.
      int piece = std::stoi(command.substr(25));
      EXPECT_TRUE(piece >= 1 && piece <= VU_WRITE_QUEUE_SIZE) << command;
    }
  }
  EXPECT_EQ(write(0, ""), 0);
}

// The far end holds the line: the bridge's buffer fills and stays full. The
// write hands over what fits, never more, and gives up after the stall time.
TEST_F(VirtualUart, WriteToABridgeThatStaysFullGivesUpWithoutOverfilling) {
  open(1);
  sim::bridge::set_held(1, true);
  const std::string first = bytes(50), second = bytes(30);
  EXPECT_EQ(write(1, first), 0);
  UINT32 before = sysGetTicks(TIMER0);
  // The bridge has room for 64 bytes: 50 from the first write and 14 of the second. The other 16
  // never fit, so -1 here means a partial write, not that nothing was sent.
  EXPECT_EQ(write(1, second), -1);
  // Only a lower bound is checked, as the queries before the stall take time too. The unsigned
  // difference stays right if the tick counter wraps.
  EXPECT_GE(sysGetTicks(TIMER0) - before, UINT32{VU_TX_STALL_TICKS});
  EXPECT_EQ(sim::bridge::port(1).tx_lost, 0u);
  EXPECT_FALSE(sim::bridge::main_busy());

  sim::bridge::set_held(1, false);
  sim::clock::advance(100 * 1000000ull * 10 / 115200);
  // The 14 bytes accepted before the write gave up stay queued and go out when the line is
  // released.
  EXPECT_EQ(sim::bridge::sent(1), first + second.substr(0, 14));
}

TEST_F(VirtualUart, WriteEndsOnAFailedBridgeCommand) {
  open(0);
  // A write asks for room and then sends, so each of the two commands is made to fail once. The
  // error must not stick: the bridge is left idle and the next write succeeds.
  for (unsigned entry : {VU_QUERY_TX, VU_SEND}) {
    sim::bridge::fail_next(entry);
    EXPECT_EQ(write(0, bytes(40)), -1) << "entry " << entry;
    EXPECT_FALSE(sim::bridge::main_busy());
    EXPECT_EQ(write(0, bytes(20)), 0) << "the next write goes through";
  }
  // A write needs one definite port; the value for both is refused with -1.
  EXPECT_EQ(write(VU_PORT_BOTH, bytes(4)), -1);
}

TEST_F(VirtualUart, ReadReturnsTheBytesItReallyTook) {
  open(1);
  sim::bridge::feed(1, "hello");
  sim::clock::advance(10 * 1000000ull * 10 / 115200);
  EXPECT_EQ(vu_GetRXAvailLen(1), 5);
  // The value is 0x02 for data on port 1, and fetching it clears it: the second call returns 0
  // although the five bytes are still unread.
  EXPECT_EQ(vu_GetNotification(), 0x02);
  EXPECT_EQ(vu_GetNotification(), 0);

  UINT8 buffer[16] = {};
  EXPECT_EQ(vu_UARTRead(1, 3, buffer), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "hel");
  // Asking for more than is there returns what is left, here 2 of 16, without waiting. An empty
  // buffer, a length of 0 and the value for both ports each give 0.
  EXPECT_EQ(vu_UARTRead(1, 16, buffer), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "lo");
  EXPECT_EQ(vu_UARTRead(1, 16, buffer), 0);
  EXPECT_EQ(vu_UARTRead(1, 0, buffer), 0);
  EXPECT_EQ(vu_UARTRead(VU_PORT_BOTH, 16, buffer), 0);
}

TEST_F(VirtualUart, StatusIsBusyWhileASendOrReceptionIsUnderWay) {
  open(0);
  EXPECT_EQ(vu_GetStatus(), 0);
  sim::bridge::feed(0, "x");
  // One byte at 115200 baud lasts 86.8 us, which integer division cuts to 86; the added 1 gets
  // past its end. The byte has then arrived, but the bridge is still handling it until
  // kCommandMicros have passed.
  sim::clock::advance(1000000ull * 10 / 115200 + 1);
  EXPECT_NE(vu_GetStatus(), 0) << "the reception is pending";
  sim::clock::advance(sim::bridge::kCommandMicros);
  EXPECT_EQ(vu_GetStatus(), 0);
}

TEST(VuFlag, ReportsTheFirstEntryThatIsNotIdle) {
  struct Case {
    std::vector<std::pair<int, INT>> statuses;  // entry, status
    INT result;
    const char* text;
  };
  // The lowest entry that is not idle decides alone: entry 4 done hides the failure of entry 5.
  // Only a failure gives 1; done and pending give 0 with OK or WAIT. The last case shows that
  // entries 9 and 11 are not reported at all.
  const Case cases[] = {
      {{}, 0, ""},
      {{{4, VU_DONE}, {5, VU_FAILED}}, 0, "QueryUARTTXbuffer():OK\n"},
      {{{5, VU_FAILED}}, 1, "SendDatatoUARTTXBuffer():1\n"},
      {{{0, VU_PENDING}, {1, VU_FAILED}}, 0, "ResetUARTport():WAIT\n"},
      {{{8, VU_DONE}, {9, VU_FAILED}}, 0, "GetNotification():OK\n"},
      {{{9, VU_FAILED}, {11, VU_PENDING}}, 0, ""},
  };
  for (const Case& c : cases) {
    VIRTUAL_UART_STRUCT entries[VU_ENTRIES] = {};
    for (auto [entry, status] : c.statuses) entries[entry].status = status;
    sim::console::clear();
    EXPECT_EQ(VU_FLAG(entries), c.result) << c.text;
    EXPECT_EQ(sim::console::take(), c.text);
    for (auto [entry, status] : c.statuses) {
      // A done entry must be idle again after the call, so that it is reported once. The condition
      // passes over failed and pending entries without checking them.
      EXPECT_TRUE(status != VU_DONE || entries[entry].status == VU_IDLE) << "entry " << entry;
    }
  }
}

}  // namespace
