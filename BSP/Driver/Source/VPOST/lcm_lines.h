// The reset and backlight lines an LCM description names, shared by the
// sync and MPU set-ups.
#pragma once

#include "vpost_lcm.h"
#include "vpost_regs.h"

namespace vpost_regs {

// The reset pulse, three levels without delay: low-high-low for an
// active-high reset line, else high-low-high.
inline void pulse_reset(const S_DRVVPOST_RESET_CTRL& reset) {
  bool high = reset.eResetStae != eDRVVPOST_PIN_HI;
  drive_line(reset.eResetPort, reset.eResetPin, high);
  pin_write(reset.eResetPort, reset.eResetPin & 15, !high);
  pin_write(reset.eResetPort, reset.eResetPin & 15, high);
}

// The enable line, then the PWM line, each when the description asks.
inline void backlight_on(const S_DRVVPOST_BACKLIGHT_CTRL& backlight) {
  if (backlight.bDoNeedEnaPort == 1) drive_line(backlight.eEnaPort, backlight.eEnaPin, backlight.eEnaStae == 1);
  if (backlight.bDoNeedPWMPort == 1) drive_line(backlight.ePWMPort, backlight.ePWMPin, backlight.ePWMState == 1);
}

}  // namespace vpost_regs
