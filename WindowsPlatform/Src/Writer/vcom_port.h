// CVcomPort: the serial-port class of every page and dialog that works over
// the board's virtual COM port, and the flash-method choice that tells the
// writer firmware which target follows.
//
// Every operation clears the last error on entry and returns it (0 for
// success) unless it returns a value. The class sets four codes of its own
// (kErrorInvalidHandle, kErrorAlreadyInitialized, kErrorTimeout,
// kErrorInvalidArgument); every other code is the system's errno.
//
// Time-outs follow the port's read and write time-outs (SetTimeouts) and the
// wait time-out of each call: a read that the port's own time-out ends
// succeeds with the bytes that came; a read whose wait time-out runs out
// first fails with kErrorTimeout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "flash_method.h"
#include "serial_port.h"
#include "ui_services.h"

namespace writer {

constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorAlreadyInitialized = 1247;
constexpr uint32_t kErrorTimeout = 1460;
constexpr uint32_t kErrorInvalidArgument = 0x80070057;

// Wait time-out without end.
constexpr uint32_t kInfinite = 0xFFFFFFFF;

// Port events.
constexpr uint32_t kEvRxChar = 0x0001;
constexpr uint32_t kEvRxFlag = 0x0002;
constexpr uint32_t kEvBreak = 0x0040;
constexpr uint32_t kEvErr = 0x0080;

class CVcomPort {
 public:
  // `ui` shows the method-choice failure; `port` is the serial back end
  // (termios when none is given); `method` answers the method choice (none
  // on a plain Linux serial driver).
  explicit CVcomPort(pc::UiServices* ui = nullptr, std::unique_ptr<pc::device::SerialPort> port = nullptr,
                     pc::device::FlashMethodControl* method = nullptr);
  virtual ~CVcomPort();
  CVcomPort(const CVcomPort&) = delete;
  CVcomPort& operator=(const CVcomPort&) = delete;

  // Opens, sizes the queues, then sets mask 0xC1, 9600-8-N-1, time-outs
  // (1, 10000) and no handshaking. A failed set-up step closes the port and
  // its error is returned.
  virtual uint32_t Open(const std::string& name, uint32_t in_queue, uint32_t out_queue);
  virtual uint32_t Close();
  virtual uint32_t SetState(uint32_t baud, uint8_t byte_size, uint8_t parity, uint8_t stop_bits);
  virtual uint32_t SetEventChar(char c, bool adjust_mask);
  virtual uint32_t SetMask(uint32_t mask);
  // Waits for a received byte (the one event a serial driver here reports)
  // into m_event_mask.
  virtual uint32_t WaitEvent(uint32_t timeout_ms);
  // 0 none, 1 hardware, 2 XON/XOFF.
  virtual uint32_t SetHandshaking(int mode);
  // 0: reads return at once; 1: reads wait up to ms, writes up to 5000 ms.
  virtual uint32_t SetTimeouts(int mode, uint32_t ms);
  virtual int32_t GetBaudRate();
  virtual int32_t GetByteSize();
  virtual int32_t GetParity();
  virtual int32_t GetStopBits();
  virtual int32_t GetHandshaking();
  virtual uint32_t GetMask();
  virtual char GetEventChar();
  virtual uint32_t WriteString(const char* text, uint32_t& done, uint32_t timeout_ms);
  virtual uint32_t Write(const void* buffer, uint32_t n, uint32_t& done, uint32_t timeout_ms);
  virtual uint32_t Read(void* buffer, uint32_t n, uint32_t& done, uint32_t timeout_ms);

  // The second byte of the board's reply, 0 on failure (after the message
  // "ChooseMethod - Unable to set flash method").
  uint8_t ChooseMethod(uint8_t method);

  bool IsOpen() const { return m_handle->IsOpen(); }
  uint32_t LastError() const { return m_last_error; }
  uint32_t EventMask() const { return m_event_mask; }
  void SetMethodControl(pc::device::FlashMethodControl* method) { method_ = method; }

 private:
  struct Timeouts {
    uint32_t read_interval = 0, read_multiplier = 0, read_constant = 0;
    uint32_t write_multiplier = 0, write_constant = 0;
  };
  uint32_t Fail(uint32_t error) { return m_last_error = error; }
  bool Closed();
  // The device control block; false with the error kept.
  bool ReadState(pc::device::SerialState& state);
  // Reads the control block, changes it and writes it back.
  template <typename Change>
  uint32_t ChangeState(Change change);
  // Moves bytes with the port's time-out `port_ms` (-1: none, 0: at once)
  // against the call's wait time-out.
  template <typename Move>
  uint32_t Transfer(uint32_t n, int port_ms, uint32_t wait_ms, uint32_t& done, Move move);

  pc::UiServices* ui_;
  std::unique_ptr<pc::device::SerialPort> m_handle;
  pc::device::FlashMethodControl* method_;
  uint32_t m_last_error = 0;
  uint32_t m_event_mask = 0xFFFFFFFF;
  uint32_t comm_mask_ = 0;
  Timeouts timeouts_;
};

}  // namespace writer
