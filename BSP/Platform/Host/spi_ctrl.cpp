// The SPI controller driver on the host: it records what each port is asked
// and carries transfers to the devices on its slave-select lines.

#include "spi_ctrl.h"

#include <array>
#include <string>

#include "sim/bus.h"
#include "sim/failure.h"
#include "sim/spi.h"

namespace sim::spi {
namespace {

// The driver calls keep a record for each port, and a transfer passes the value in the simulated
// data register through the selected device and puts the answer in the same register. All of them
// work on one array of port states and check the port number first: a bad one is reported and
// gives -1. A caller selects a slave, sets the word length, fills the data register, calls
// spiActive, reads the register and deselects. The device takes part only while the clock bit and,
// on port 0, the pin bits are set in the simulated registers.
constexpr std::uint32_t kAPBCLK = 0xB0000208, kSpiClockOn = 0x40;
constexpr std::uint32_t kGPDFUN = 0xB000008C, kPort0Pins = 0xFF000000;

struct PortState {
  Port record;
  // Not owned: a device must stay alive while it is connected. Null means nothing is on that
  // select line.
  std::array<Device*, kSlaveSelects> devices{};
};

std::array<PortState, kPorts> g_ports;
std::array<bus::Claim, kPorts> g_claims{};

// Callers must test for null. The sign is checked before the cast, so a negative number cannot
// pass as a large unsigned one.
PortState* checked(INT32 port, const char* call) {
  if (port >= 0 && static_cast<unsigned>(port) < kPorts) return &g_ports[static_cast<unsigned>(port)];
  fail(std::string(call) + ": no SPI port " + std::to_string(port));
  return nullptr;
}

std::uint32_t data_register(unsigned port) { return kBase + kPortStride * port + kData; }

// The selected device, when the clock and the pins let it see the bus.
Device* reachable_device(unsigned port) {
  const PortState& p = g_ports[port];
  // A negative value means no slave is selected, so this test must come before the value is used
  // as an index.
  if (p.record.selected < 0) return nullptr;
  if (!(bus::peek(kAPBCLK) & kSpiClockOn)) return nullptr;
  // All eight bits must be set; a partly configured pin register hides the device just as a
  // stopped clock does.
  if (port == 0 && (bus::peek(kGPDFUN) & kPort0Pins) != kPort0Pins) return nullptr;
  return p.devices[static_cast<unsigned>(p.record.selected)];
}

// Shifts 'bits' bits of 'out' through the device, a byte at a time, in the
// port's byte order.
std::uint32_t shift(unsigned port, std::uint32_t out, int bits) {
  Device* device = reachable_device(port);
  const int bytes = bits / 8;
  const bool swap = g_ports[port].record.byte_swap;
  std::uint32_t in = 0;
  for (int i = 0; i < bytes; ++i) {
    // For 32 bits the first byte exchanged is bits 24-31 without swap and bits 0-7 with it. The
    // answer byte goes back to the same position.
    const int shift_by = swap ? 8 * i : 8 * (bytes - 1 - i);
    // A byte nobody answers reads as 0xFF, so 16 bits without a device give 0xFFFF. Bits above the
    // word length stay 0.
    const std::uint8_t got = device ? device->exchange(static_cast<std::uint8_t>(out >> shift_by)) : 0xFF;
    in |= static_cast<std::uint32_t>(got) << shift_by;
  }
  return in;
}

}  // namespace

// Gives a copy of the record; an unknown number gives a default one and reports no failure.
Port port(unsigned number) { return number < kPorts ? g_ports[number].record : Port{}; }

void connect(unsigned port, unsigned ss_pin, Device* device) {
  if (port >= kPorts || ss_pin >= kSlaveSelects) {
    fail("spi::connect: no slave select " + std::to_string(ss_pin) + " on port " + std::to_string(port));
    return;
  }
  g_ports[port].devices[ss_pin] = device;
}

// Connected devices are forgotten too, so tests connect them again afterwards. The old claim is
// released before the same register range is claimed anew.
void reset() {
  g_ports = {};
  for (unsigned port = 0; port < kPorts; ++port) {
    bus::release(g_claims[port]);
    g_claims[port] = bus::claim(kBase + kPortStride * port, 0x20, "SPI port " + std::to_string(port), {});
  }
}

}  // namespace sim::spi

using sim::spi::checked;

extern "C" {

INT32 spiOpen(SPI_INFO_T* pInfo) {
  auto* p = checked(pInfo->nPort, "spiOpen");
  if (p == nullptr) return -1;
  ++p->record.opens;
  p->record.enabled = true;
  return 0;
}

INT32 spiSetClock(INT32 port, INT32 clock_by_MHz, INT32 output_by_kHz) {
  auto* p = checked(port, "spiSetClock");
  if (p == nullptr) return -1;
  p->record.clock_mhz = clock_by_MHz;
  p->record.output_khz = output_by_kHz;
  return 0;
}

INT32 spiEnable(INT32 port) {
  auto* p = checked(port, "spiEnable");
  if (p == nullptr) return -1;
  p->record.enabled = true;
  return 0;
}

INT32 spiDisable(INT32 port) {
  auto* p = checked(port, "spiDisable");
  if (p == nullptr) return -1;
  p->record.enabled = false;
  return 0;
}

INT32 spiIoctl(INT32 port, INT32 cmd, INT32 arg0, INT32 arg1) {
  auto* p = checked(port, "spiIoctl");
  if (p == nullptr) return -1;
  if (cmd != SPI_IOC_SET_SPEED) {
    sim::fail("spiIoctl: command " + std::to_string(cmd) + " is not modelled");
    return -1;
  }
  p->record.engine_khz = arg0;
  p->record.wanted_khz = arg1;
  return 0;
}

INT32 spiSSEnable(INT32 port, UINT32 SSPin, UINT32 mode) {
  auto* p = checked(port, "spiSSEnable");
  if (p == nullptr || SSPin >= sim::spi::kSlaveSelects) return -1;
  if (p->record.selected >= 0) sim::fail("spiSSEnable: a slave is already selected");
  p->record.selected = static_cast<int>(SSPin);
  p->record.mode = mode;
  // The lookup goes by the recorded selection, so that is set first. A device cut off by the clock
  // or the pins gets no select call.
  if (sim::spi::Device* device = sim::spi::reachable_device(static_cast<unsigned>(port))) device->select();
  return 0;
}

INT32 spiSSDisable(INT32 port, UINT32 SSPin) {
  auto* p = checked(port, "spiSSDisable");
  if (p == nullptr) return -1;
  if (p->record.selected != static_cast<int>(SSPin)) {
    sim::fail("spiSSDisable: slave select " + std::to_string(SSPin) + " is not active");
    return -1;
  }
  // The device is told before the selection is cleared, because the lookup could not find it
  // afterwards.
  if (sim::spi::Device* device = sim::spi::reachable_device(static_cast<unsigned>(port))) device->deselect();
  p->record.selected = -1;
  return 0;
}

INT32 spiTxLen(INT32 port, INT32 count, INT32 bitLen) {
  auto* p = checked(port, "spiTxLen");
  if (p == nullptr) return -1;
  // 'count' is one less than the number of words, so 0 means one word. The length must be 8, 16,
  // 24 or 32 bits because shift() works in whole bytes.
  if (count != 0 || bitLen <= 0 || bitLen > 32 || bitLen % 8 != 0) {
    sim::fail("spiTxLen: " + std::to_string(count + 1) + " words of " + std::to_string(bitLen) +
              " bits are not modelled");
    return -1;
  }
  p->record.bit_length = bitLen;
  return 0;
}

INT32 spiActive(INT32 port) {
  auto* p = checked(port, "spiActive");
  if (p == nullptr) return -1;
  const auto number = static_cast<unsigned>(port);
  const std::uint32_t reg = sim::spi::data_register(number);
  // The register holds the outgoing word before this line and the received one after it, so the
  // caller must read it before loading the next word.
  sim::bus::poke(reg, sim::spi::shift(number, sim::bus::peek(reg), p->record.bit_length));
  ++p->record.transfers;
  return 0;
}

INT32 spiSetByteEndin(INT32 port, INT32 eEndin) {
  auto* p = checked(port, "spiSetByteEndin");
  if (p == nullptr) return -1;
  p->record.byte_swap = eEndin != 0;
  return 0;
}

}  // extern "C"
