// The SPI-to-UART bridge library stand-in (spi_to_uart.h) and the bridge
// chip behind it, as tests see them.
//
// Each command answers kCommandMicros after it is given. The bridge has a
// transmit and a receive buffer of kBufferSize bytes per port; its
// transmitter sends one byte per character time (10 bits at the port's
// configured rate, 115200 baud at first) unless the far end holds it
// (set_held). Bytes fed to a port's wire arrive one per character time; the
// library then fetches the receive buffer into the read queue (kReadQueueSize
// bytes) under the receive entry, unless the caller holds the link
// (_mainbsy). Bytes that find a buffer or queue full are lost and counted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/clock.h"

namespace sim::bridge {

constexpr unsigned kPorts = 2;
constexpr std::size_t kBufferSize = 64;
constexpr std::size_t kReadQueueSize = 256;
constexpr clock::Micros kCommandMicros = 50;

// The wires.
void feed(unsigned port, std::string_view bytes);
std::string sent(unsigned port);
std::string take_sent(unsigned port);

// The far end stops (true) or lets (false) the port's transmitter send.
void set_held(unsigned port, bool held);
// The next command of this entry (VU_RESET .. VU_CLEAR) fails.
void fail_next(unsigned entry);

struct PortState {
  bool open = false;
  std::uint32_t baudrate = 115200;
  unsigned tx_lost = 0;  // sent beyond the transmit buffer's room
  unsigned rx_lost = 0;  // arrived at a full receive buffer or read queue
};
PortState port(unsigned number);
bool notification_on();
bool main_busy();
// The commands given, by name ("OpenUARTPort(0)", "SendDatatoUARTTXBuffer(1,10)", ...).
std::vector<std::string> commands();

void reset();

}  // namespace sim::bridge
