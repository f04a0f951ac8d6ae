// The receive wire of a serial device model: bytes fed arrive one character
// time apart, after those fed before, each handed to the model at its time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>

#include "sim/clock.h"

namespace sim {

class SerialWire {
 public:
  void feed(std::string_view bytes, clock::Micros char_time, const std::function<void(std::uint8_t)>& arrive) {
    clock::Micros at = std::max(clock::now(), last_arrival_);
    for (char byte : bytes) {
      at += char_time;
      clock::schedule_at(at, [arrive, byte] { arrive(static_cast<std::uint8_t>(byte)); });
    }
    last_arrival_ = at;
  }

 private:
  clock::Micros last_arrival_ = 0;
};

}  // namespace sim
