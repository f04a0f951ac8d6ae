// The SPI-to-UART bridge library on the host, with the bridge chip it drives.

#include "spi_to_uart.h"

#include <array>
#include <deque>

#include "sim/bridge.h"
#include "sim/failure.h"
#include "sim/serial_wire.h"

namespace sim::bridge {
namespace {

// A library call that needs the bridge becomes a command: it is logged, its table entry turns
// pending, and after a fixed time on the virtual clock the work runs and the entry gets its value
// and status. Outgoing bytes pass from the write queue to the transmit buffer by a send command,
// then one per character time to the wire. Incoming bytes pass from the wire to the receive
// buffer, and a simulated interrupt moves them to the read queue. The queue calls act at once.
// Commands answer in a shared table, which a caller must have passed in before the calls that take
// none.
constexpr unsigned kBitsPerChar = 10;

struct Port {
  PortState state;
  std::deque<UINT8> write_queue, read_queue;  // the library's
  std::deque<UINT8> tx, rx;                   // the bridge's buffers
  SerialWire wire_in;
  std::string wire_out;
  bool held = false;
  // Keeps one chain of send events per port: start_sending() does nothing while it is set.
  bool sending = false;  // a byte is on its way out
};

std::array<Port, kPorts> g_ports;
// The table passed in last; CloseUARTPort and ClearBuf, which take none, answer here. It belongs
// to the caller and must outlive the pending commands, which write to it when they end.
VIRTUAL_UART_STRUCT* g_vu = nullptr;
std::array<bool, VU_ENTRIES> g_fail_next{};
bool g_notification = false;
bool g_main_busy = false;
bool g_receiving = false;
UINT8 g_notified = 0;
// The free space as the last QueryUARTTXBuffer found it, not the present figure: sending does not
// change it until the next query.
UINT32 g_tx_free_seen[kPorts] = {kBufferSize, kBufferSize};
std::vector<std::string> g_commands;

Port* port_of(UINT32 number) { return number < kPorts ? &g_ports[number] : nullptr; }

clock::Micros char_time(const Port& p) {
  // At 115200 baud this is 10000000 / 115200 = 86 microseconds, rounded down. A rate of 0 counts
  // as 1, and the result is at least 1, so each byte takes some time.
  clock::Micros time = kBitsPerChar * 1000000ull / (p.state.baudrate ? p.state.baudrate : 1);
  return time ? time : 1;
}

// Marks the entry pending and answers after the command time: 'action'
// does the work and gives the value; the status is 'ok_status' or failed.
template <class Action>
void command(VIRTUAL_UART_STRUCT* vu, unsigned entry, const std::string& name, int ok_status, Action action) {
  if (vu != nullptr) g_vu = vu;
  // Logged before the table is checked, so a command that cannot run shows in the log as well.
  g_commands.push_back(name);
  if (g_vu == nullptr) {
    fail(name + ": the bridge library has no command table yet");
    return;
  }
  g_vu[entry].status = VU_PENDING;
  // The captures are copies because the caller has returned by the time this runs. The table is
  // looked up then too, so the answer goes to the one in use at that moment.
  clock::schedule_in(kCommandMicros, [entry, ok_status, action] {
    bool failed = g_fail_next[entry];
    g_fail_next[entry] = false;
    // A failed command skips its work: the port state and the entry's old value stay as they were.
    // The failure switch is used up by the first command of this entry to end.
    if (!failed) g_vu[entry].value = action();
    g_vu[entry].status = failed ? VU_FAILED : ok_status;
  });
}

void start_sending(unsigned number) {
  Port& p = g_ports[number];
  if (p.sending || p.held || p.tx.empty()) return;
  p.sending = true;
  clock::schedule_in(char_time(p), [number] {
    Port& q = g_ports[number];
    q.sending = false;
    // A hold that began while the byte was on its way keeps it off the wire. Ending the hold
    // starts it again with a full character time.
    if (q.held) return;
    q.wire_out.push_back(static_cast<char>(q.tx.front()));
    q.tx.pop_front();
    start_sending(number);
  });
}

// The library's interrupt: fetch every receive buffer into its read queue.
void start_receiving() {
  // The calls that clear the busy flag, turn notification on or open a port come back here, so
  // bytes that had to wait are fetched then.
  if (g_receiving || g_main_busy || !g_notification || g_vu == nullptr) return;
  bool waiting = false;
  for (const Port& p : g_ports) waiting |= p.state.open && !p.rx.empty();
  if (!waiting) return;
  g_receiving = true;
  g_vu[VU_RECEIVE].status = VU_PENDING;
  // The buffers are read when the time is over, so bytes that arrive meanwhile go with this fetch.
  // Setting the busy flag now does not stop it.
  clock::schedule_in(kCommandMicros, [] {
    for (unsigned number = 0; number < kPorts; ++number) {
      Port& p = g_ports[number];
      if (!p.state.open || p.rx.empty()) continue;
      // Bit n stands for port n and stays set until GetNotification. It is set even when the read
      // queue is full and the bytes are lost.
      g_notified |= static_cast<UINT8>(1u << number);
      for (UINT8 byte : p.rx) {
        if (p.read_queue.size() < kReadQueueSize)
          p.read_queue.push_back(byte);
        else
          ++p.state.rx_lost;
      }
      p.rx.clear();
    }
    g_vu[VU_RECEIVE].status = VU_IDLE;
    g_receiving = false;
    start_receiving();
  });
}

// The port need not be open: bytes for a closed one wait in the buffer, and those beyond its size
// are counted as lost.
void arrive(unsigned number, UINT8 byte) {
  Port& p = g_ports[number];
  if (p.rx.size() < kBufferSize)
    p.rx.push_back(byte);
  else
    ++p.state.rx_lost;
  start_receiving();
}

// Ports 0 and 1 alone, or both for 255.
template <class Each>
void for_ports(UINT32 number, Each each) {
  // Another number, such as 7, matches no port; the command then changes nothing but still ends
  // with its normal status.
  for (unsigned n = 0; n < kPorts; ++n)
    if (number == n || number == 255) each(g_ports[n]);
}

std::string named(const char* call, UINT32 port) { return std::string(call) + "(" + std::to_string(port) + ")"; }

}  // namespace

void feed(unsigned number, std::string_view bytes) {
  Port& p = g_ports[number];
  p.wire_in.feed(bytes, char_time(p), [number](std::uint8_t byte) { arrive(number, byte); });
}

std::string sent(unsigned number) { return g_ports[number].wire_out; }

std::string take_sent(unsigned number) {
  std::string out;
  out.swap(g_ports[number].wire_out);
  return out;
}

// Works for both directions, since start_sending() returns at once while the port is held.
void set_held(unsigned number, bool held) {
  g_ports[number].held = held;
  start_sending(number);
}

void fail_next(unsigned entry) { g_fail_next.at(entry) = true; }

PortState port(unsigned number) { return g_ports.at(number).state; }
bool notification_on() { return g_notification; }
bool main_busy() { return g_main_busy; }
std::vector<std::string> commands() { return g_commands; }

// The command table is forgotten too, so the next command has to bring one.
void reset() {
  g_ports = {};
  g_vu = nullptr;
  g_fail_next = {};
  g_notification = false;
  g_main_busy = false;
  g_receiving = false;
  g_notified = 0;
  g_tx_free_seen[0] = g_tx_free_seen[1] = kBufferSize;
  g_commands.clear();
}

}  // namespace sim::bridge

using namespace sim::bridge;

extern "C" {

void UARTNotification(INT enable, VIRTUAL_UART_STRUCT* vu) {
  command(vu, VU_NOTIFICATION, "UARTNotification(" + std::to_string(enable) + ")", VU_DONE, [enable] {
    g_notification = enable != 0;
    start_receiving();
    return 0;
  });
}

void OpenUARTPort(UINT32 port, VIRTUAL_UART_STRUCT* vu) {
  command(vu, VU_OPEN, named("OpenUARTPort", port), VU_DONE, [port] {
    for_ports(port, [](Port& p) { p.state.open = true; });
    start_receiving();
    return 0;
  });
}

// Empties only the bridge's buffers. Bytes in the library's own queues stay until clr_WriteBuffer
// and clr_ReadBuffer.
void ResetUARTPort(UINT32 port, VIRTUAL_UART_STRUCT* vu) {
  command(vu, VU_RESET, named("ResetUARTPort", port), VU_DONE, [port] {
    for_ports(port, [](Port& p) {
      p.tx.clear();
      p.rx.clear();
    });
    return 0;
  });
}

void ConfigureUARTPort(UINT32 port, UINT32 baudrate, UINT32, UINT32, UINT32, VIRTUAL_UART_STRUCT* vu) {
  // A rate of 0 arms the failure switch, so the command answers VU_FAILED and the old rate stays
  // in force.
  if (baudrate == 0) fail_next(VU_CONFIGURE);
  command(vu, VU_CONFIGURE, named("ConfigureUARTPort", port), VU_DONE, [port, baudrate] {
    for_ports(port, [baudrate](Port& p) { p.state.baudrate = baudrate; });
    return 0;
  });
}

void CloseUARTPort(UINT32 port) {
  command(nullptr, VU_CLOSE, named("CloseUARTPort", port), VU_DONE, [port] {
    for_ports(port, [](Port& p) { p.state.open = false; });
    return 0;
  });
}

void ClearBuf(UINT32 port) {
  command(nullptr, VU_CLEAR, named("ClearBuf", port), VU_DONE, [port] {
    for_ports(port, [](Port& p) {
      p.tx.clear();
      p.rx.clear();
    });
    return 0;
  });
}

void QueryUARTTXBuffer(UINT32 port, VIRTUAL_UART_STRUCT* vu) {
  command(vu, VU_QUERY_TX, named("QueryUARTTXBuffer", port), VU_IDLE, [port] {
    Port* p = port_of(port);
    if (p == nullptr) return 0;
    g_tx_free_seen[port] = static_cast<UINT32>(kBufferSize - p->tx.size());
    return static_cast<INT>(g_tx_free_seen[port]);
  });
}

void SendDatatoUARTTXBuffer(UINT32 port, UINT32 len, UINT32, VIRTUAL_UART_STRUCT* vu) {
  command(vu, VU_SEND, "SendDatatoUARTTXBuffer(" + std::to_string(port) + "," + std::to_string(len) + ")", VU_IDLE,
          [port, len] {
            Port* p = port_of(port);
            if (p == nullptr) return 0;
            // Bytes that find the buffer full are removed from the queue and counted as lost, so
            // callers should query the free space first. With 20 queued, 12 asked for and room for
            // 10, 10 go in, 2 are lost and the value is 8.
            for (UINT32 i = 0; i < len && !p->write_queue.empty(); ++i) {
              if (p->tx.size() < kBufferSize)
                p->tx.push_back(p->write_queue.front());
              else
                ++p->state.tx_lost;
              p->write_queue.pop_front();
            }
            start_sending(port);
            return static_cast<INT>(p->write_queue.size());
          });
}

CHAR GetNotification(void) {
  CHAR bits = static_cast<CHAR>(g_notified);
  g_notified = 0;
  return bits;
}

INT ByteOfDataRxbuf(UINT32 port) {
  Port* p = port_of(port);
  return p ? static_cast<INT>(p->read_queue.size()) : 0;
}

INT AvailableByteTxbuf(UINT32 port) { return port < kPorts ? static_cast<INT>(g_tx_free_seen[port]) : 0; }

void clr_ReadBuffer(UINT32 port) {
  if (Port* p = port_of(port)) p->read_queue.clear();
}

void clr_WriteBuffer(UINT32 port) {
  if (Port* p = port_of(port)) p->write_queue.clear();
}

// Only queues the byte; it moves on when SendDatatoUARTTXBuffer runs. -1 means an unknown port or
// a full queue, and the byte was not taken.
INT addq_WriteBuffer(UINT32 port, UINT8 data) {
  Port* p = port_of(port);
  if (p == nullptr || p->write_queue.size() >= VU_WRITE_QUEUE_SIZE) return -1;
  p->write_queue.push_back(data);
  return 0;
}

INT deleteq_ReadBuffer(UINT32 port) {
  Port* p = port_of(port);
  if (p == nullptr || p->read_queue.empty()) return -1;
  UINT8 byte = p->read_queue.front();
  p->read_queue.pop_front();
  // Data comes back as 0 to 255, so it cannot be mistaken for the -1 of an empty queue.
  return byte;
}

void _mainbsy(INT busy) {
  g_main_busy = busy != 0;
  start_receiving();
}

}  // extern "C"
