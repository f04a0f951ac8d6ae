/*
 * Models an LCD panel that logs each bus cycle and replies to reads with preset values. Cycles
 * arrive by direct calls to write and read or from GPIO edges, which edge turns into the same two
 * calls. A command write selects the answer list that later reads step through.
 */
#include "vpost/mpu_panel.h"

#include "sim/gpio.h"

namespace sim::vpost {

MpuPanel::~MpuPanel() {
  if (listener_ != 0) gpio::unlisten(listener_);
}

void MpuPanel::connect_gpio(const Pins& pins) {
  pins_ = pins;
  listener_ = gpio::listen([this](unsigned port, unsigned pin, bool high) { edge(port, pin, high); });
}

void MpuPanel::write(bool rs, std::uint16_t value) {
  transcript_.push_back({rs ? Cycle::Data : Cycle::Command, value});
  if (!rs) {
    command_ = value;
    answered_ = 0;
  }
}

std::uint16_t MpuPanel::read(bool rs) {
  (void)rs;  // reads return data whatever the select line says
  const auto found = answers_.find(command_);
  std::uint16_t value = 0;
  // With answers {0, 0x93} set, three reads after the command give 0, 0x93 and 0; a command
  // without answers reads 0.
  if (found != answers_.end() && answered_ < found->second.size()) value = found->second[answered_];
  ++answered_;
  transcript_.push_back({Cycle::Read, value});
  return value;
}

bool MpuPanel::selected() const { return !gpio::level(pins_.cs.port, pins_.cs.pin); }

void MpuPanel::edge(unsigned port, unsigned pin, bool high) {
  if (port == pins_.wr.port && pin == pins_.wr.pin && high && selected()) {
    std::uint16_t value = 0;
    for (unsigned bit = 0; bit < 8; ++bit) value |= gpio::level(pins_.data_port, bit) << bit;
    write(gpio::level(pins_.rs.port, pins_.rs.pin), value);
  } else if (port == pins_.rd.port && pin == pins_.rd.pin) {
    if (!high && selected()) {
      std::uint16_t value = read(gpio::level(pins_.rs.port, pins_.rs.pin));
      for (unsigned bit = 0; bit < 8; ++bit) gpio::drive(pins_.data_port, bit, (value >> bit) & 1u);
    } else if (high) {
      // Chip select is not checked here, so the pins are let go even if it rose before the strobe
      // did.
      for (unsigned bit = 0; bit < 8; ++bit) gpio::release(pins_.data_port, bit);
    }
  }
}

}  // namespace sim::vpost
