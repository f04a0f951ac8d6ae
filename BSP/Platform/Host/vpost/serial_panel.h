// An LCD whose registers are written over a bit-banged serial bus on GPIO:
// chip select, clock and data pins. The panel samples DATA on each rising
// clock edge while selected and records every frame with its time, so tests
// see the bytes and the pauses between them.
//
// Framing: by chip select (a frame runs from CS low to CS high), or every
// 'frame_bits' bits while CS stays low (3-wire 9-bit panels).
//
// Reads: when the first 'read_after' bits of a frame start with the read
// flag and name a register the panel knows (set_register), the panel drives
// the register's 'answer_bits' on DATA, most significant first, one bit on
// each falling clock edge, until CS rises.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/clock.h"

namespace sim::vpost {

struct Pin {
  unsigned port, pin;
};

class SerialPanel {
 public:
  struct Config {
    Pin cs, clk, data;
    unsigned frame_bits = 0;  // 0: one frame per chip-select period
    unsigned read_after = 0;  // bits of a read request with its flag; 0: no reads
    bool read_flag = true;    // first bit of a read request
    unsigned answer_bits = 8;
  };
  struct Frame {
    std::uint32_t bits = 0;  // first bit most significant
    unsigned count = 0;
    clock::Micros start = 0, end = 0;  // times of the first and the last bit
    bool read = false;
    std::uint32_t answer = 0;
  };

  explicit SerialPanel(const Config& config);
  ~SerialPanel();
  SerialPanel(const SerialPanel&) = delete;
  SerialPanel& operator=(const SerialPanel&) = delete;

  void set_register(std::uint32_t index, std::uint32_t value) { registers_[index] = value; }
  const std::vector<Frame>& frames() const { return frames_; }

 private:
  void edge(unsigned port, unsigned pin, bool high);
  void sample();
  void end_frame();
  bool is(const Pin& p, unsigned port, unsigned pin) const { return p.port == port && p.pin == pin; }

  Config config_;
  int listener_;
  std::map<std::uint32_t, std::uint32_t> registers_;
  std::vector<Frame> frames_;
  Frame current_;
  bool answering_ = false;
  unsigned answered_ = 0;
};

}  // namespace sim::vpost
