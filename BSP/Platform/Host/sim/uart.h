// Device model of the high-speed UART (ports 0 and 1 at 0xB8008000 and
// 0xB8008100) with a wire on each port that tests feed and read.
//
// What the UART drivers rely on: 64-byte receive and transmit FIFOs; the
// transmitter sends one byte per character time (10 bits at the rate of
// REG_UART_BAUD over the 12 MHz crystal, 115200 baud while the divider is 0);
// bytes fed to the wire arrive one per character time; FSR shows the receive
// count (bits 8-13, bit 14 when full), transmitter empty (22) and transmit
// FIFO full (23); ISR shows receive data at the trigger level (bit 0, FCR bits
// 4-7), transmit holding empty (bit 1) and receive time-out (bit 4: bytes
// waiting and the line quiet for TOR bit times while IER bit 11 counts);
// writing FCR bits 1 and 2 empties the receive and transmit FIFOs. The
// interrupt line (IRQ_HUART) is high while a flag of ISR is enabled in IER.
// Every other register reads back what was written.
//
// sim::reset() attaches the model; it is always present.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/clock.h"

namespace sim::uart {

constexpr std::uint32_t kBase = 0xB8008000;
constexpr std::uint32_t kPortStride = 0x100;
constexpr unsigned kPorts = 2;
constexpr std::size_t kFifoSize = 64;

// Puts bytes on the receive wire of 'port'; they arrive one per character
// time after those fed before.
void feed(unsigned port, std::string_view bytes);
// What the port has sent on the wire so far; take_sent also forgets it.
std::string sent(unsigned port);
std::string take_sent(unsigned port);

// Bytes lost because the receive or transmit FIFO was full.
unsigned overruns(unsigned port);
// One character on the wire at the port's present rate, in microseconds.
clock::Micros char_time(unsigned port);

// Empty FIFOs and wires, registers 0; claims the register range.
void reset();

}  // namespace sim::uart
