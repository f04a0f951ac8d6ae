#include "vcom_port.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "termios_serial_port.h"
#include "updatepmp.h"

namespace writer {

namespace {

constexpr uint32_t kMaxDword = 0xFFFFFFFF;
constexpr uint32_t kOpenMask = kEvRxChar | kEvBreak | kEvErr;  // 0xC1
constexpr uint32_t kOpenBaud = 9600;
constexpr uint32_t kOpenReadTimeout = 10000;
constexpr uint32_t kWriteTimeout = 5000;

// How often the method request is sent before giving up.
constexpr int kMethodTries = 10;
constexpr uint8_t kMethodRequest = 0xB0;
constexpr uint8_t kMethodBase = 0x80;

int ClampMs(uint64_t ms) { return static_cast<int>(std::min<uint64_t>(ms, INT_MAX)); }

}  // namespace

CVcomPort::CVcomPort(pc::UiServices* ui, std::unique_ptr<pc::device::SerialPort> port,
                     pc::device::FlashMethodControl* method)
    : ui_(ui), m_handle(port ? std::move(port) : std::make_unique<pc::device::TermiosSerialPort>()), method_(method) {}

CVcomPort::~CVcomPort() {
  if (IsOpen()) Close();
}

bool CVcomPort::Closed() {
  m_last_error = 0;
  if (IsOpen()) return false;
  Fail(kErrorInvalidHandle);
  return true;
}

uint32_t CVcomPort::Open(const std::string& name, uint32_t /*in_queue*/, uint32_t /*out_queue*/) {
  m_last_error = 0;
  if (IsOpen()) return Fail(kErrorAlreadyInitialized);
  if (int error = m_handle->Open(name)) return Fail(static_cast<uint32_t>(error));
  // A serial driver here sizes its own queues; there is nothing to set.
  timeouts_ = {};
  comm_mask_ = 0;
  // The first step that fails is the one to report; the port then does not
  // stay open half set up.
  uint32_t first = SetMask(kOpenMask);
  for (uint32_t error : {SetState(kOpenBaud, 8, 0, 0), SetTimeouts(1, kOpenReadTimeout), SetHandshaking(0)}) {
    if (!first) first = error;
  }
  if (first) {
    Close();
    return Fail(first);
  }
  return 0;
}

uint32_t CVcomPort::Close() {
  if (Closed()) return m_last_error;
  m_handle->Close();
  return 0;
}

bool CVcomPort::ReadState(pc::device::SerialState& state) {
  if (Closed()) return false;
  if (int error = m_handle->GetState(state)) {
    Fail(static_cast<uint32_t>(error));
    return false;
  }
  return true;
}

template <typename Change>
uint32_t CVcomPort::ChangeState(Change change) {
  pc::device::SerialState state;
  if (!ReadState(state)) return m_last_error;
  change(state);
  if (int error = m_handle->SetState(state)) return Fail(static_cast<uint32_t>(error));
  return 0;
}

uint32_t CVcomPort::SetState(uint32_t baud, uint8_t byte_size, uint8_t parity, uint8_t stop_bits) {
  return ChangeState([&](pc::device::SerialState& state) {
    state.baud_rate = baud;
    state.byte_size = byte_size;
    state.parity = parity;
    state.stop_bits = stop_bits;
    state.parity_check = parity != 0;
  });
}

uint32_t CVcomPort::SetEventChar(char c, bool adjust_mask) {
  uint32_t error = ChangeState([&](pc::device::SerialState& state) { state.event_char = c; });
  if (!error && adjust_mask) comm_mask_ |= kEvRxFlag;
  return error;
}

uint32_t CVcomPort::SetMask(uint32_t mask) {
  if (Closed()) return m_last_error;
  comm_mask_ = mask;
  return 0;
}

uint32_t CVcomPort::WaitEvent(uint32_t timeout_ms) {
  if (Closed()) return m_last_error;
  // Breaks and line errors have no report here; without received bytes in
  // the mask no event can come.
  if (!(comm_mask_ & kEvRxChar)) return Fail(kErrorTimeout);
  bool readable = false;
  const int wait = timeout_ms == kInfinite ? pc::device::kWaitForever : ClampMs(timeout_ms);
  if (int error = m_handle->WaitReadable(wait, readable)) return Fail(static_cast<uint32_t>(error));
  if (!readable) return Fail(kErrorTimeout);
  m_event_mask = kEvRxChar;
  return 0;
}

uint32_t CVcomPort::SetHandshaking(int mode) {
  if (Closed()) return m_last_error;
  if (mode < 0 || mode > 2) return Fail(kErrorInvalidArgument);
  return ChangeState([&](pc::device::SerialState& state) {
    const bool hardware = mode == 1;
    const bool xon = mode == 2;
    state.cts_flow = state.dsr_flow = hardware;
    state.dtr_control = state.rts_control = hardware ? 2 : 0;
    state.xon_out = state.xon_in = xon;
  });
}

uint32_t CVcomPort::SetTimeouts(int mode, uint32_t ms) {
  if (Closed()) return m_last_error;
  if (mode == 0) {
    timeouts_.read_interval = kMaxDword;
    timeouts_.read_multiplier = timeouts_.read_constant = 0;
  } else if (mode == 1) {
    timeouts_ = {0, 0, ms, 0, kWriteTimeout};
  } else {
    return Fail(kErrorInvalidArgument);
  }
  return 0;
}

int32_t CVcomPort::GetBaudRate() {
  pc::device::SerialState state;
  return ReadState(state) ? static_cast<int32_t>(state.baud_rate) : -1;
}

int32_t CVcomPort::GetByteSize() {
  pc::device::SerialState state;
  return ReadState(state) ? state.byte_size : -1;
}

int32_t CVcomPort::GetParity() {
  pc::device::SerialState state;
  if (!ReadState(state)) return -1;
  return state.parity_check ? state.parity : 0;
}

int32_t CVcomPort::GetStopBits() {
  pc::device::SerialState state;
  return ReadState(state) ? state.stop_bits : -1;
}

int32_t CVcomPort::GetHandshaking() {
  pc::device::SerialState state;
  if (!ReadState(state)) return -1;
  if (state.cts_flow) return 1;
  if (state.xon_out || state.xon_in) return 2;
  return 0;
}

uint32_t CVcomPort::GetMask() {
  if (Closed()) return 0;
  return comm_mask_;
}

char CVcomPort::GetEventChar() {
  pc::device::SerialState state;
  return ReadState(state) ? state.event_char : 0;
}

template <typename Move>
uint32_t CVcomPort::Transfer(uint32_t n, int port_ms, uint32_t wait_ms, uint32_t& done, Move move) {
  // Whichever time-out comes first ends the request: the port's completes it
  // with the bytes that moved, the call's own wait cancels it. A tie goes to
  // the wait, as the port's timer would only just be running out.
  const bool port_first =
      port_ms == 0 || wait_ms == kInfinite || (port_ms > 0 && static_cast<uint32_t>(port_ms) < wait_ms);
  const int limit = port_first ? port_ms : ClampMs(wait_ms);
  size_t moved = 0;
  if (int error = move(limit, moved)) return Fail(static_cast<uint32_t>(error));
  if (!port_first && moved < n) return Fail(kErrorTimeout);
  done = static_cast<uint32_t>(moved);
  return 0;
}

uint32_t CVcomPort::WriteString(const char* text, uint32_t& done, uint32_t timeout_ms) {
  return Write(text, static_cast<uint32_t>(std::strlen(text)), done, timeout_ms);
}

uint32_t CVcomPort::Write(const void* buffer, uint32_t n, uint32_t& done, uint32_t timeout_ms) {
  done = 0;
  if (Closed()) return m_last_error;
  const uint64_t total = uint64_t{timeouts_.write_multiplier} * n + timeouts_.write_constant;
  const int port_ms = total == 0 ? pc::device::kWaitForever : std::max(1, ClampMs(total));
  const auto* data = static_cast<const uint8_t*>(buffer);
  return Transfer(n, port_ms, timeout_ms, done,
                  [&](int limit, size_t& moved) { return m_handle->Write(data, n, limit, moved); });
}

uint32_t CVcomPort::Read(void* buffer, uint32_t n, uint32_t& done, uint32_t timeout_ms) {
  done = 0;
  if (Closed()) return m_last_error;
  const Timeouts& t = timeouts_;
  const uint64_t total = uint64_t{t.read_multiplier} * n + t.read_constant;
  int port_ms = total == 0 ? pc::device::kWaitForever : std::max(1, ClampMs(total));
  if (t.read_interval == kMaxDword && total == 0) port_ms = 0;  // return at once with what is there
  auto* data = static_cast<uint8_t*>(buffer);
  return Transfer(n, port_ms, timeout_ms, done,
                  [&](int limit, size_t& moved) { return m_handle->Read(data, n, limit, moved); });
}

uint8_t CVcomPort::ChooseMethod(uint8_t method) {
  m_last_error = 0;
  const std::array<uint8_t, 2> request{kMethodRequest, static_cast<uint8_t>(kMethodBase + method)};
  std::array<uint8_t, 2> reply{0xFF, 0x00};
  uint32_t error = !IsOpen() ? kErrorInvalidHandle : method_ ? 0 : ENOTTY;
  // The board may answer a request for another method while it changes
  // over; the request is repeated a bounded number of times. Running out of
  // tries is a time-out, so a failure never reads as a reply of 0.
  for (int tries = 0; !error; ++tries) {
    if (tries == kMethodTries) {
      error = kErrorTimeout;
      break;
    }
    error = static_cast<uint32_t>(method_->Exchange(request, reply));
    if (!error && reply[0] == request[1]) return reply[1];
  }
  Fail(error);
  if (ui_) ui_->MessageBox("ChooseMethod - Unable to set flash method", ProgramTitle());
  return 0;
}

}  // namespace writer
