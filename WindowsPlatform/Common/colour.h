// An RGB colour of 8 bits a channel (what the dialogs call COLORREF).
#pragma once

#include <cstdint>

namespace pc {

struct Colour {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

}  // namespace pc
