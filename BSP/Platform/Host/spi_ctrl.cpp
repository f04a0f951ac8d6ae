// The SPI controller driver on the host: it records what each port is asked.

#include "spi_ctrl.h"

#include <array>
#include <string>

#include "sim/failure.h"
#include "sim/spi.h"

namespace sim::spi {
namespace {

std::array<Port, kPorts> g_ports;

Port* checked(INT32 port, const char* call) {
  if (port >= 0 && static_cast<unsigned>(port) < kPorts) return &g_ports[static_cast<unsigned>(port)];
  fail(std::string(call) + ": no SPI port " + std::to_string(port));
  return nullptr;
}

}  // namespace

Port port(unsigned number) { return number < kPorts ? g_ports[number] : Port{}; }

void reset() { g_ports = {}; }

}  // namespace sim::spi

using sim::spi::checked;

extern "C" {

INT32 spiOpen(SPI_INFO_T* pInfo) {
  sim::spi::Port* port = checked(pInfo->nPort, "spiOpen");
  if (port == nullptr) return -1;
  ++port->opens;
  port->enabled = true;
  return 0;
}

INT32 spiSetClock(INT32 port, INT32 clock_by_MHz, INT32 output_by_kHz) {
  sim::spi::Port* p = checked(port, "spiSetClock");
  if (p == nullptr) return -1;
  p->clock_mhz = clock_by_MHz;
  p->output_khz = output_by_kHz;
  return 0;
}

INT32 spiEnable(INT32 port) {
  sim::spi::Port* p = checked(port, "spiEnable");
  if (p == nullptr) return -1;
  p->enabled = true;
  return 0;
}

INT32 spiDisable(INT32 port) {
  sim::spi::Port* p = checked(port, "spiDisable");
  if (p == nullptr) return -1;
  p->enabled = false;
  return 0;
}

}  // extern "C"
