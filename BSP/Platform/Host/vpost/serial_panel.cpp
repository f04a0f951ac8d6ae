/*
 * Decodes a bit-banged serial bus from GPIO edges into recorded frames. Rising clock edges feed
 * sample, which may recognise a read request and switch the panel to answering; from then on
 * falling edges shift the answer out. end_frame leaves either state and resets for the next frame.
 */
#include "vpost/serial_panel.h"

#include "sim/gpio.h"

namespace sim::vpost {

SerialPanel::SerialPanel(const Config& config) : config_(config) {
  listener_ = gpio::listen([this](unsigned port, unsigned pin, bool high) { edge(port, pin, high); });
}

SerialPanel::~SerialPanel() { gpio::unlisten(listener_); }

void SerialPanel::edge(unsigned port, unsigned pin, bool high) {
  if (is(config_.cs, port, pin)) {
    if (high) end_frame();
    return;
  }
  if (!is(config_.clk, port, pin) || gpio::level(config_.cs.port, config_.cs.pin)) return;
  if (answering_) {
    if (!high && answered_ < config_.answer_bits) {
      unsigned shift = config_.answer_bits - 1 - answered_++;
      gpio::drive(config_.data.port, config_.data.pin, (current_.answer >> shift) & 1u);
    }
    return;
  }
  if (high) sample();
}

void SerialPanel::sample() {
  if (current_.count == 0) current_.start = clock::now();
  current_.end = clock::now();
  current_.bits = current_.bits << 1 | (gpio::level(config_.data.port, config_.data.pin) ? 1u : 0u);
  ++current_.count;

  // With read_after 8 and read_flag true, bits 0x85 have top bit 1 and give index 5.
  if (config_.read_after != 0 && current_.count == config_.read_after &&
      (current_.bits >> (current_.count - 1)) == (config_.read_flag ? 1u : 0u)) {
    std::uint32_t index = current_.bits & ((1u << (current_.count - 1)) - 1);
    if (auto found = registers_.find(index); found != registers_.end()) {
      current_.read = true;
      current_.answer = found->second;
      answering_ = true;
      answered_ = 0;
      // Returning here skips the frame_bits check, so the frame stays open until chip select
      // rises.
      return;
    }
  }
  if (config_.frame_bits != 0 && current_.count == config_.frame_bits) end_frame();
}

void SerialPanel::end_frame() {
  if (answering_) gpio::release(config_.data.port, config_.data.pin);
  answering_ = false;
  // Chip select rising right after a frame ended by frame_bits finds no bits, so no empty frame is
  // recorded.
  if (current_.count != 0) frames_.push_back(current_);
  current_ = Frame{};
}

}  // namespace sim::vpost
