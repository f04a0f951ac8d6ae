// A serial port over termios: raw mode, no modem control, non-blocking
// descriptor with poll deadlines. The settings that termios has no form for
// (DSR flow, DTR and RTS control, the event character) are kept as given.
#pragma once

#include "serial_port.h"

namespace pc::device {

class TermiosSerialPort : public SerialPort {
 public:
  TermiosSerialPort() = default;
  ~TermiosSerialPort() override { Close(); }
  TermiosSerialPort(const TermiosSerialPort&) = delete;
  TermiosSerialPort& operator=(const TermiosSerialPort&) = delete;

  int Open(const std::string& path) override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  int GetState(SerialState& state) override;
  int SetState(const SerialState& state) override;
  int Read(uint8_t* data, size_t n, int timeout_ms, size_t& done) override;
  int Write(const uint8_t* data, size_t n, int timeout_ms, size_t& done) override;
  int WaitReadable(int timeout_ms, bool& readable) override;

 private:
  int fd_ = -1;
  SerialState kept_;
};

}  // namespace pc::device
