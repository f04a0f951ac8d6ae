#include "termios_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iterator>

namespace pc::device {

namespace {

struct Speed {
  uint32_t baud;
  speed_t code;
};
constexpr Speed kSpeeds[] = {{110, B110},       {300, B300},       {600, B600},       {1200, B1200},    {2400, B2400},
                             {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},  {57600, B57600},
                             {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};

bool SpeedCode(uint32_t baud, speed_t& code) {
  for (const auto& s : kSpeeds) {
    if (s.baud == baud) {
      code = s.code;
      return true;
    }
  }
  return false;
}

uint32_t BaudOf(speed_t code) {
  for (const auto& s : kSpeeds) {
    if (s.code == code) return s.baud;
  }
  return 0;
}

constexpr tcflag_t kSizeFlags[] = {CS5, CS6, CS7, CS8};

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until `deadline` for poll (-1: none).
int PollTimeout(int timeout_ms, SteadyClock::time_point deadline) {
  if (timeout_ms == kWaitForever) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Moves bytes with `move` (read or write) until n have moved or the deadline
// passes, polling for `events` in between.
template <typename Move>
int Transfer(int fd, size_t n, int timeout_ms, short events, size_t& done, Move move) {
  done = 0;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  while (done < n) {
    ssize_t r = move(done);
    if (r > 0) {
      done += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN) return errno;
    // Nothing moved: a raw tty reads 0 both when no byte is there and when
    // the peer has hung up; poll tells them apart.
    pollfd p{fd, events, 0};
    int ready = ::poll(&p, 1, PollTimeout(timeout_ms, deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return EIO;
    if (ready == 0) return 0;  // the deadline passed
  }
  return 0;
}

SerialState StateOf(const termios& t) {
  SerialState state;
  state.baud_rate = BaudOf(::cfgetospeed(&t));
  for (size_t i = 0; i < std::size(kSizeFlags); ++i) {
    if ((t.c_cflag & CSIZE) == kSizeFlags[i]) state.byte_size = static_cast<uint8_t>(5 + i);
  }
  if (t.c_cflag & PARENB)
    state.parity = (t.c_cflag & CMSPAR) ? ((t.c_cflag & PARODD) ? 3 : 4) : ((t.c_cflag & PARODD) ? 1 : 2);
  state.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 0;
  state.parity_check = (t.c_iflag & INPCK) != 0;
  state.cts_flow = (t.c_cflag & CRTSCTS) != 0;
  state.xon_out = (t.c_iflag & IXON) != 0;
  state.xon_in = (t.c_iflag & IXOFF) != 0;
  return state;
}

}  // namespace

int TermiosSerialPort::Open(const std::string& path) {
  if (fd_ >= 0) return EBUSY;
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  termios t{};
  if (::ioctl(fd, TIOCEXCL) < 0 || ::tcgetattr(fd, &t) < 0) {
    int error = errno;
    ::close(fd);
    return error;
  }
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &t) < 0) {
    int error = errno;
    ::close(fd);
    return error;
  }
  // What the peer sent before this open (bytes an earlier user of the port
  // left unread) is dropped, as a serial driver purges its queues when the
  // port opens: the new user would take them for its own answers.
  ::tcflush(fd, TCIFLUSH);
  fd_ = fd;
  kept_ = StateOf(t);
  return 0;
}

void TermiosSerialPort::Close() {
  if (fd_ < 0) return;
  // No flush: bytes written are still sent (close lets the driver drain them).
  ::close(fd_);
  fd_ = -1;
}

// The line settings as last set, as a driver keeps its control block: a
// pseudo-terminal or a USB virtual port takes them but may not apply the
// framing (a pty always runs 8 bits without parity).
int TermiosSerialPort::GetState(SerialState& state) {
  if (fd_ < 0) return EBADF;
  termios t{};
  if (::tcgetattr(fd_, &t) < 0) return errno;
  state = kept_;
  return 0;
}

int TermiosSerialPort::SetState(const SerialState& state) {
  if (fd_ < 0) return EBADF;
  speed_t speed;
  if (!SpeedCode(state.baud_rate, speed) || state.byte_size < 5 || state.byte_size > 8 || state.parity > 4 ||
      state.stop_bits == 1 || state.stop_bits > 2) {
    return EINVAL;
  }
  termios t{};
  if (::tcgetattr(fd_, &t) < 0) return errno;
  ::cfsetspeed(&t, speed);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= kSizeFlags[state.byte_size - 5];
  if (state.parity != 0) t.c_cflag |= PARENB;
  if (state.parity == 1 || state.parity == 3) t.c_cflag |= PARODD;
  if (state.parity >= 3) t.c_cflag |= CMSPAR;
  if (state.stop_bits == 2) t.c_cflag |= CSTOPB;
  if (state.cts_flow) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~(INPCK | IXON | IXOFF);
  if (state.parity_check) t.c_iflag |= INPCK;
  if (state.xon_out) t.c_iflag |= IXON;
  if (state.xon_in) t.c_iflag |= IXOFF;
  if (::tcsetattr(fd_, TCSANOW, &t) < 0) return errno;
  kept_ = state;
  return 0;
}

int TermiosSerialPort::Read(uint8_t* data, size_t n, int timeout_ms, size_t& done) {
  done = 0;
  if (fd_ < 0) return EBADF;
  return Transfer(fd_, n, timeout_ms, POLLIN, done, [&](size_t at) { return ::read(fd_, data + at, n - at); });
}

int TermiosSerialPort::Write(const uint8_t* data, size_t n, int timeout_ms, size_t& done) {
  done = 0;
  if (fd_ < 0) return EBADF;
  return Transfer(fd_, n, timeout_ms, POLLOUT, done, [&](size_t at) { return ::write(fd_, data + at, n - at); });
}

int TermiosSerialPort::WaitReadable(int timeout_ms, bool& readable) {
  readable = false;
  if (fd_ < 0) return EBADF;
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, timeout_ms);
  if (ready < 0) return errno;
  if (ready > 0 && !(p.revents & POLLIN)) return EIO;
  readable = ready > 0;
  return 0;
}

}  // namespace pc::device
