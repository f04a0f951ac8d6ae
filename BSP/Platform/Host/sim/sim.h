// The simulated chip as a whole: include this to reach every part of it.
#pragma once

#include "sim/board.h"
#include "sim/bridge.h"
#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/console.h"
#include "sim/failure.h"
#include "sim/gpio.h"
#include "sim/gui.h"
#include "sim/irq.h"
#include "sim/kernel.h"
#include "sim/spi.h"
#include "sim/spi_flash.h"
#include "sim/uart.h"
#include "sim/uart1.h"
#include "sim/usbh.h"

namespace sim {

// Puts the whole chip back to its power-on state: time 0, no events, no
// device claims but the chip's own GPIO ports, registers 0, interrupts
// masked, empty console, default board settings. The failure handler is kept.
void reset();

}  // namespace sim
