// The SPI controller driver stand-in (spi_ctrl.h) as tests see it: what was
// asked of each port, and the devices on its slave-select lines.
//
// Each port's registers (control +0, slave select +8, data +0x10 at
// 0xB800C000 + 0x400 x port) are plain registers claimed by the model. A
// transfer (spiActive) shifts the data register's spiTxLen bits out to the
// device on the active slave-select line, a byte at a time, and leaves the
// bits that came back in the data register. The device sees nothing while
// the SPI clock is off (APBCLK 0xB0000208 bit 6) or, on port 0, while its
// pins lack the SPI function (GPDFUN bits 24-31); the data line then reads
// all ones.
#pragma once

#include <cstdint>

namespace sim::spi {

constexpr unsigned kPorts = 2;
constexpr unsigned kSlaveSelects = 2;
constexpr std::uint32_t kBase = 0xB800C000;
constexpr std::uint32_t kPortStride = 0x400;
constexpr std::uint32_t kData = 0x10;

// A device on a slave-select line.
class Device {
 public:
  virtual ~Device() = default;
  virtual void select() = 0;                            // the line goes active
  virtual std::uint8_t exchange(std::uint8_t out) = 0;  // one byte each way
  virtual void deselect() = 0;                          // the line goes inactive
};

struct Port {
  unsigned opens = 0;  // spiOpen calls
  bool enabled = false;
  int clock_mhz = 0;  // last spiSetClock
  int output_khz = 0;
  int engine_khz = 0;  // last spiIoctl speed
  int wanted_khz = 0;
  int selected = -1;  // active slave-select line
  unsigned mode = 0;  // clock mode given with the selection
  int bit_length = 8;
  bool byte_swap = false;  // spiSetByteEndin
  unsigned transfers = 0;
};

Port port(unsigned number);

// Puts a device on a slave-select line of a port; nullptr takes it off. The
// device must outlive the connection (sim::reset() ends every connection).
void connect(unsigned port, unsigned ss_pin, Device* device);

void reset();

}  // namespace sim::spi
