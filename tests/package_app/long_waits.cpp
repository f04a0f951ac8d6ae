// A firmware application on the simulated chip that runs for more than an
// hour of virtual time, in waits that each end: board delays, tick-counter
// polls and the drivers' register polls (ADC conversions, the polled
// console's transmitter). The chip stops no such program: it must run to its
// end and exit 0.
#include <cstdio>

#include "AdcDrv.h"
#include "qz_uart0.h"
#include "sim/adc.h"
#include "sim/sim.h"
#include "syslib.h"

namespace {

constexpr UINT32 kMinutes = 75;
constexpr UINT16 kLevel = 0x155;

}  // namespace

int main() {
  sim::reset();  // power on: the chip's own models
  sim::adc::attach();
  sim::adc::set_input(2, kLevel);
  // Every round of a wait costs host time under qemu-arm; rounds of 10 ms
  // (in place of 0.1 ms) let an hour of waiting pass in seconds.
  sim::clock::set_spin_quantum(10000);
  if (adc_open(eADC_TSCREEN_4WIRE, 0, 0) != 0) return 1;

  for (UINT32 minute = 0; minute < kMinutes; ++minute) {
    sysDelay(5900);  // 59 s
    const UINT32 start = sysGetTicks(TIMER0);
    while (sysGetTicks(TIMER0) - start < 100) SYS_SPIN();  // 1 s
    UINT16 level = 0;
    if (adc_normalread(2, &level) != 0 || level != kLevel) {
      std::printf("long waits: minute %u read 0x%x\n", (unsigned)minute, (unsigned)level);
      return 1;
    }
    sysprintf0("minute %u\n", (unsigned)minute);
  }
  adc_close();

  const auto seconds = sim::clock::now() / 1000000;
  std::printf("K5T40 package app: waited through %llu s of virtual time\n", static_cast<unsigned long long>(seconds));
  return seconds >= kMinutes * 60 ? 0 : 1;
}
