// An LCD on the 8080 bus: register select low is a command, high is data.
// The panel records every cycle and answers reads from what the test set
// for the last command (the first answer is usually the dummy byte).
//
// It sits on the display controller's MPU bus (attach_mpu_panel) or on GPIO
// pins that firmware bit-bangs (connect_gpio): a write is taken on the
// rising edge of the write strobe, a read drives the data pins while the
// read strobe is low, each only while chip select is low.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "vpost/display.h"
#include "vpost/serial_panel.h"

namespace sim::vpost {

class MpuPanel : public MpuBus {
 public:
  struct Cycle {
    enum Kind : std::uint8_t { Command, Data, Read } kind;
    std::uint16_t value;
    bool operator==(const Cycle&) const = default;
  };
  struct Pins {
    unsigned data_port;  // data on pins 0-7 of this port
    Pin wr, rd, rs, cs;
  };

  MpuPanel() = default;
  ~MpuPanel() override;
  MpuPanel(const MpuPanel&) = delete;
  MpuPanel& operator=(const MpuPanel&) = delete;

  // Reads after 'command' return these values in turn, then 0.
  void set_answer(std::uint16_t command, std::vector<std::uint16_t> values) { answers_[command] = std::move(values); }
  void connect_gpio(const Pins& pins);

  void write(bool rs, std::uint16_t value) override;
  std::uint16_t read(bool rs) override;

  const std::vector<Cycle>& transcript() const { return transcript_; }

 private:
  void edge(unsigned port, unsigned pin, bool high);
  bool selected() const;

  std::map<std::uint16_t, std::vector<std::uint16_t>> answers_;
  std::vector<Cycle> transcript_;
  std::uint16_t command_ = 0;
  std::size_t answered_ = 0;
  Pins pins_{};
  int listener_ = 0;
};

}  // namespace sim::vpost
