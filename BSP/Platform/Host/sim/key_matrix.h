// The board's six-key keypad on GPIO port B. Lines 2, 3 and 4 are pulled up
// on the board; keys 0, 1 and 2 join lines 2, 3 and 4 to the drive line 7,
// keys 3, 4 and 5 join them to ground. A line reads low while a pressed key
// joins it to ground or to a low drive line, so the firmware tells the two
// rows apart by raising line 7.
//
// A board device, not part of the chip: attach() drives the lines and
// listens to line 7 until the next sim::reset().
#pragma once

namespace sim::key_matrix {

constexpr unsigned kKeys = 6;
constexpr unsigned kPort = 1;  // B
constexpr unsigned kDriveLine = 7;

void attach();
void press(unsigned key);
void release(unsigned key);

}  // namespace sim::key_matrix
