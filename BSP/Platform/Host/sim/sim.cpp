#include "sim/sim.h"

namespace sim {

void reset() {
  clock::reset();
  irq::reset();
  bus::reset();
  console::clear();
  board::reset();
  uart::reset();
  uart1::reset();
  gui::reset();
  spi::reset();
  bridge::reset();
}

}  // namespace sim
