/*
 * Recomputes the three sense lines from the pressed keys on press, release and every change of the
 * drive line. attach has to follow a GPIO reset, which drops its listener.
 */
#include "sim/key_matrix.h"

#include <string>

#include "sim/failure.h"
#include "sim/gpio.h"

namespace sim::key_matrix {
namespace {

constexpr unsigned kFirstLine = 2;
unsigned g_pressed = 0;  // bit k: key k is down

// Drives each sense line from the keys that join it.
void drive_lines() {
  bool drive_high = gpio::level(kPort, kDriveLine);
  for (unsigned line = 0; line < 3; ++line) {
    bool to_drive = g_pressed & (1u << line);
    bool to_ground = g_pressed & (1u << (line + 3));
    gpio::drive(kPort, kFirstLine + line, !to_ground && (!to_drive || drive_high));
  }
}

bool valid(unsigned key) {
  if (key < kKeys) return true;
  fail("key matrix: no key " + std::to_string(key));
  return false;
}

}  // namespace

void attach() {
  g_pressed = 0;
  gpio::listen([](unsigned port, unsigned pin, bool) {
    if (port == kPort && pin == kDriveLine) drive_lines();
  });
  drive_lines();
}

void press(unsigned key) {
  if (!valid(key)) return;
  g_pressed |= 1u << key;
  drive_lines();
}

void release(unsigned key) {
  if (!valid(key)) return;
  g_pressed &= ~(1u << key);
  drive_lines();
}

}  // namespace sim::key_matrix
