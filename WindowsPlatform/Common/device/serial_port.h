// A serial port as the virtual COM port class drives it: open exclusively,
// a device control block of line settings, and reads and writes bounded by a
// deadline. Back ends: TermiosSerialPort (termios in raw mode, poll
// deadlines) and, later, the simulated board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc::device {

// The line settings (the device control block).
struct SerialState {
  uint32_t baud_rate = 9600;
  uint8_t byte_size = 8;
  uint8_t parity = 0;         // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t stop_bits = 0;      // 0 one, 1 one and a half, 2 two
  bool parity_check = false;  // parity checked on input
  bool cts_flow = false;      // output follows CTS
  bool dsr_flow = false;      // output follows DSR
  uint8_t dtr_control = 0;    // 0 disabled, 1 enabled, 2 handshake
  uint8_t rts_control = 0;    // 0 disabled, 1 enabled, 2 handshake
  bool xon_out = false;       // XON/XOFF on output
  bool xon_in = false;        // XON/XOFF on input
  char event_char = 0;
};

// No limit on a wait.
constexpr int kWaitForever = -1;

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Opens the port for reading and writing, exclusively, with nothing
  // pending in its input (what came before the open is dropped); 0 or an
  // errno value.
  virtual int Open(const std::string& path) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual int GetState(SerialState& state) = 0;
  // EINVAL for settings the port cannot take.
  virtual int SetState(const SerialState& state) = 0;
  // Moves bytes until `n` have moved or `timeout_ms` has passed (0: only
  // what can move now; kWaitForever: no limit). 0 with the count moved in
  // `done`, or an errno value (the peer gone: EIO).
  virtual int Read(uint8_t* data, size_t n, int timeout_ms, size_t& done) = 0;
  virtual int Write(const uint8_t* data, size_t n, int timeout_ms, size_t& done) = 0;
  // Waits until bytes can be read or `timeout_ms` has passed.
  virtual int WaitReadable(int timeout_ms, bool& readable) = 0;
};

}  // namespace pc::device
