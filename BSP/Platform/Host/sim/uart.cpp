/*
 * Moves bytes between FIFOs and wires in virtual time, one character time each. Fed bytes wait in
 * wire_in, arrive in the receive FIFO one by one and leave through reads of the data register;
 * written bytes pass through the transmit FIFO and a shifter into wire_out. Each direction of a
 * port has at most one transfer event scheduled, which starts the next. The status registers are
 * computed from this state, and update_line() turns it into the one interrupt line the ports
 * share.
 */
#include "sim/uart.h"

#include <array>
#include <deque>

#include "sim/board.h"
#include "sim/bus.h"
#include "sim/irq.h"
#include "syslib.h"

namespace sim::uart {
namespace {

// Register offsets within a port.
constexpr std::uint32_t kRbrThr = 0x00, kIer = 0x04, kFcr = 0x08, kFsr = 0x18, kIsr = 0x1C, kTor = 0x20, kBaud = 0x24;

constexpr std::uint32_t kIerRda = 1u << 0, kIerThre = 1u << 1, kIerTout = 1u << 4, kIerTimeOutCount = 1u << 11;
constexpr std::uint32_t kFcrRxReset = 1u << 1, kFcrTxReset = 1u << 2;
constexpr std::uint32_t kFsrRxFull = 1u << 14, kFsrTxEmpty = 1u << 22, kFsrTxFull = 1u << 23;
constexpr std::uint32_t kIsrRda = 1u << 0, kIsrThre = 1u << 1, kIsrTout = 1u << 4;
constexpr std::uint32_t kBaudModeBits = 0x30000000;
constexpr unsigned kBitsPerChar = 10;
// Indexed by FCR bits 4-7: 0x30 selects entry 3, so data is reported from 14 bytes on.
constexpr std::array<std::size_t, 16> kTriggerBytes = {1, 4, 8, 14, 30, 46, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62};

struct Port {
  std::deque<std::uint8_t> rx, tx;
  std::string wire_in;  // fed, not yet arrived
  std::string wire_out;
  bool shifting = false;  // a byte is on its way out
  bool time_out = false;  // ISR bit 4
  bool arriving = false;  // an arrival is scheduled
  clock::EventId quiet_timer = 0;
  unsigned overruns = 0;
};

std::array<Port, kPorts> g_ports;

std::uint32_t reg_addr(unsigned port, std::uint32_t offset) { return kBase + port * kPortStride + offset; }
std::uint32_t reg(unsigned port, std::uint32_t offset) { return bus::peek(reg_addr(port, offset)); }

clock::Micros bit_time(unsigned port) { return char_time(port) / kBitsPerChar; }

std::uint32_t isr(unsigned port) {
  const Port& p = g_ports[port];
  std::uint32_t flags = 0;
  if (p.rx.size() >= kTriggerBytes[(reg(port, kFcr) >> 4) & 0xF]) flags |= kIsrRda;
  // Already true while the last byte is still shifting out; the FSR empty flag waits for that byte
  // too.
  if (p.tx.empty()) flags |= kIsrThre;
  if (p.time_out) flags |= kIsrTout;
  return flags;
}

std::uint32_t fsr(unsigned port) {
  const Port& p = g_ports[port];
  // The count field has six bits, so 64 bytes would show as 0; the full flag is separate.
  std::uint32_t value = static_cast<std::uint32_t>(p.rx.size() & 0x3F) << 8;
  if (p.rx.size() == kFifoSize) value |= kFsrRxFull;
  if (p.tx.empty() && !p.shifting) value |= kFsrTxEmpty;
  if (p.tx.size() == kFifoSize) value |= kFsrTxFull;
  return value;
}

void update_line() {
  bool high = false;
  for (unsigned port = 0; port < kPorts; ++port)
    if (isr(port) & reg(port, kIer) & (kIsrRda | kIsrThre | kIsrTout)) high = true;
  irq::set_line(IRQ_HUART, high);
}

// The receive time-out restarts with every arrival and every read.
void restart_quiet_timer(unsigned port) {
  Port& p = g_ports[port];
  p.time_out = false;
  clock::cancel(p.quiet_timer);
  p.quiet_timer = 0;
  if (p.rx.empty()) return;
  // TOR counts bit times: at 8 us a bit, 40 gives 320 us.
  clock::Micros quiet = (reg(port, kTor) & 0x7F) * bit_time(port);
  p.quiet_timer = clock::schedule_in(quiet ? quiet : 1, [port] {
    Port& q = g_ports[port];
    q.quiet_timer = 0;
    // The time-out enable is looked at on expiry, not when the timer starts.
    if (!q.rx.empty() && (reg(port, kIer) & kIerTimeOutCount)) q.time_out = true;
    update_line();
  });
}

void start_sending(unsigned port) {
  Port& p = g_ports[port];
  if (p.shifting || p.tx.empty()) return;
  std::uint8_t byte = p.tx.front();
  // The byte leaves the FIFO when it starts to shift, so the queue has room again before the byte
  // is out.
  p.tx.pop_front();
  p.shifting = true;
  clock::schedule_in(char_time(port), [port, byte] {
    Port& q = g_ports[port];
    q.wire_out.push_back(static_cast<char>(byte));
    q.shifting = false;
    start_sending(port);
    update_line();
  });
}

void arrive_next(unsigned port) {
  Port& p = g_ports[port];
  // A feed during an arrival only appends; the event already scheduled carries on with the new
  // bytes.
  if (p.arriving || p.wire_in.empty()) return;
  p.arriving = true;
  clock::schedule_in(char_time(port), [port] {
    Port& q = g_ports[port];
    q.arriving = false;
    std::uint8_t byte = static_cast<std::uint8_t>(q.wire_in.front());
    q.wire_in.erase(0, 1);
    // A byte that finds the FIFO full is dropped and counted, but still restarts the time-out.
    if (q.rx.size() < kFifoSize)
      q.rx.push_back(byte);
    else
      ++q.overruns;
    restart_quiet_timer(port);
    arrive_next(port);
    update_line();
  });
}

std::uint32_t on_read(std::uint32_t addr, std::uint32_t stored) {
  unsigned port = (addr - kBase) / kPortStride;
  Port& p = g_ports[port];
  switch (addr - kBase - port * kPortStride) {
    case kRbrThr: {
      if (p.rx.empty()) return 0;
      std::uint8_t byte = p.rx.front();
      p.rx.pop_front();
      restart_quiet_timer(port);
      update_line();
      return byte;
    }
    case kFsr:
      return fsr(port);
    case kIsr:
      return isr(port);
    default:
      return stored;
  }
}

void on_write(std::uint32_t addr, std::uint32_t value, std::uint32_t mask, std::uint32_t& stored) {
  unsigned port = (addr - kBase) / kPortStride;
  Port& p = g_ports[port];
  std::uint32_t offset = addr - kBase - port * kPortStride;
  if (offset == kRbrThr) {
    if (p.tx.size() < kFifoSize)
      p.tx.push_back(static_cast<std::uint8_t>(value & mask));
    else
      ++p.overruns;
    start_sending(port);
  } else if (offset == kFsr || offset == kIsr) {
    // status registers: writes do nothing
  } else {
    stored = (stored & ~mask) | (value & mask);
    if (offset == kFcr) {
      // A reset empties the FIFOs only: bytes still on the wire arrive later, and one already
      // shifting still goes out.
      if (stored & kFcrRxReset) p.rx.clear();
      if (stored & kFcrTxReset) p.tx.clear();
      stored &= ~(kFcrRxReset | kFcrTxReset);  // self-clearing
      restart_quiet_timer(port);
    }
  }
  update_line();
}

}  // namespace

clock::Micros char_time(unsigned port) {
  std::uint32_t baud = reg(port, kBaud);
  std::uint64_t divisor = (baud & 0xFFFF) + 2;
  std::uint64_t rate = 115200;
  // With a 12 MHz crystal, 0x30000066 divides by 104: 115384 baud, 86 us a character. Without the
  // mode bits the divisor is 16 times as large. A register of 0 counts as 115200 baud.
  if (baud != 0) rate = board::clock_tree().crystal_hz / ((baud & kBaudModeBits) ? divisor : 16 * divisor);
  clock::Micros time = kBitsPerChar * 1000000ull / (rate ? rate : 1);
  return time ? time : 1;
}

void feed(unsigned port, std::string_view bytes) {
  g_ports[port].wire_in.append(bytes);
  arrive_next(port);
}

std::string sent(unsigned port) { return g_ports[port].wire_out; }

std::string take_sent(unsigned port) {
  std::string out;
  // Swapping empties the record, so the next call returns only later bytes.
  out.swap(g_ports[port].wire_out);
  return out;
}

unsigned overruns(unsigned port) { return g_ports[port].overruns; }

void reset() {
  // Scheduled events are not cancelled here, so the clock has to be reset first, as sim::reset()
  // does; an old arrival would find its wire empty.
  g_ports = {};
  bus::claim(kBase, kPorts * kPortStride, "uart", {.read = on_read, .write = on_write});
}

}  // namespace sim::uart
