// The SPI controller driver stand-in (spi_ctrl.h) as tests see it: what was
// asked of each port.
#pragma once

namespace sim::spi {

constexpr unsigned kPorts = 2;

struct Port {
  unsigned opens = 0;  // spiOpen calls
  bool enabled = false;
  int clock_mhz = 0;  // last spiSetClock
  int output_khz = 0;
};

Port port(unsigned number);

void reset();

}  // namespace sim::spi
