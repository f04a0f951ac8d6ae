#include "sim/sim.h"

#include "sim/jpeg.h"

namespace sim {

void reset() {
  clock::reset();
  irq::reset();
  bus::reset();
  gpio::reset();  // after the bus: it claims its registers again
  console::clear();
  board::reset();
  uart::reset();
  uart1::reset();
  gui::reset();
  spi::reset();
  bridge::reset();
  usbh::reset();
  jpeg::reset();
}

}  // namespace sim
