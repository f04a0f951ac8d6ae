/*
 * Runs the controller as a state machine that works one command at a time. A write to CMDR reaches
 * command, which marks the transfer in progress and schedules finish on the virtual clock; finish
 * then acts on the command bits, updates the status and raises the interrupt flag. Status bits
 * live in g and are merged into CSR on reads, while the other register values stay on the bus.
 * attach drops the slaves, so add_slave comes after it.
 */
#include "sim/i2c.h"

#include <deque>

#include "sim/board.h"
#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/irq.h"
#include "syslib.h"

namespace sim::i2c {
namespace {

constexpr std::uint32_t CSR = kBase + 0x00, DIVIDER = kBase + 0x04, CMDR = kBase + 0x08;
constexpr std::uint32_t RxR = kBase + 0x10, TxR = kBase + 0x14;

constexpr std::uint32_t kEnable = 1u << 0, kIntEnable = 1u << 1, kIntFlag = 1u << 2;
constexpr std::uint32_t kInProgress = 1u << 8, kArbitrationLost = 1u << 9, kBusBusy = 1u << 10, kNoAck = 1u << 11;
constexpr std::uint32_t kStatus = kInProgress | kArbitrationLost | kBusBusy | kNoAck;
constexpr std::uint32_t kStart = 16, kStop = 8, kRead = 4, kWrite = 2;

struct State {
  std::deque<Slave> slaves;  // a deque keeps references valid
  Slave* addressed = nullptr;
  bool reading = false;
  bool expect_address = false;
  bool pointer_set = false;
  std::uint32_t status = 0;
  bool lose_next = false;
  bool hang = false;
  unsigned commands = 0;
};

State g;

void update_line() {
  std::uint32_t csr = bus::peek(CSR);
  irq::set_line(IRQ_I2C, (csr & kIntFlag) && (csr & kIntEnable));
}

Slave* find(std::uint8_t address) {
  for (Slave& s : g.slaves)
    if (s.address == address) return &s;
  return nullptr;
}

// Returns whether the byte is acknowledged. An address byte carries the direction in bit 0: 0xA0
// addresses slave 0x50 for writing, 0xA1 the same slave for reading.
bool write_byte(std::uint8_t byte) {
  if (g.expect_address) {
    g.expect_address = false;
    g.addressed = find(byte >> 1);
    g.reading = byte & 1;
    // The pointer itself belongs to the slave and survives a repeated START: after 0xA0 and 0x10,
    // a START with 0xA1 reads from register 0x10.
    g.pointer_set = false;
    return g.addressed != nullptr;
  }
  if (g.addressed == nullptr || g.reading) return false;
  Slave& s = *g.addressed;
  // Recorded before the refusal below, so tests also see bytes that were not acknowledged.
  s.seen.push_back(byte);
  if (s.nack_data) return false;
  if (!g.pointer_set) {
    s.pointer = byte;
    g.pointer_set = true;
  } else {
    // The 8-bit pointer wraps from 255 to 0, which keeps the index inside the 256 registers.
    s.registers[s.pointer++] = byte;
  }
  return true;
}

std::uint8_t read_byte() {
  if (g.addressed == nullptr || !g.reading) return 0xFF;
  return g.addressed->registers[g.addressed->pointer++];
}

void finish(std::uint32_t cmd) {
  ++g.commands;
  g.status &= ~kInProgress;
  // One lost command skips all bus action, yet still ends with the interrupt flag so that firmware
  // notices.
  if (g.lose_next) {
    g.lose_next = false;
    g.status |= kArbitrationLost;
  } else {
    // The bits act in the order START, WRITE, READ, STOP, so one command can hold several: 26
    // takes the bus, sends the address and frees the bus. STOP comes last because it forgets the
    // addressed slave.
    if (cmd & kStart) {
      g.status |= kBusBusy;
      g.expect_address = true;
    }
    if (cmd & kWrite) {
      bool ack = write_byte(static_cast<std::uint8_t>(bus::peek(TxR)));
      g.status = ack ? g.status & ~kNoAck : g.status | kNoAck;
    }
    if (cmd & kRead) bus::poke(RxR, read_byte());
    if (cmd & kStop) {
      g.status &= ~kBusBusy;
      g.addressed = nullptr;
    }
  }
  bus::poke(CSR, bus::peek(CSR) | kIntFlag);
  update_line();
}

clock::Micros byte_time() {
  std::uint32_t divider = bus::peek(DIVIDER) + 1;
  std::uint64_t bus_hz = board::clock_tree().apb_hz / (5ull * divider);
  // Nine bits in microseconds, plus one for rounding: APB at 60 MHz and DIVIDER 119 give 100 kHz
  // and 91 microseconds. A bus rate that rounds to 0 would divide by zero, hence the fixed 1.
  return bus_hz == 0 ? 1 : 1 + 9'000'000ull / bus_hz;
}

void command(std::uint32_t cmd) {
  if ((bus::peek(CSR) & kEnable) == 0 || (g.status & kInProgress)) return;
  if (g.status & kArbitrationLost) {
    // The lost master does nothing until it lets the bus go.
    if (cmd & kStop) g.status &= ~(kArbitrationLost | kBusBusy);
    return;
  }
  g.status |= kInProgress;
  // When hung, the in-progress bit stays set and later commands are dropped, even after
  // hang(false); attach clears it.
  if (!g.hang) clock::schedule_in(byte_time(), [cmd] { finish(cmd); });
}

void write_register(std::uint32_t addr, std::uint32_t value, std::uint32_t mask, std::uint32_t& stored) {
  if (addr == CSR) {
    stored = bus::apply_write({.write_one_to_clear = kIntFlag, .read_only = kStatus}, stored, value, mask);
  } else if (addr == RxR) {
    return;  // read only
  } else {
    stored = (stored & ~mask) | (value & mask);
  }
  if (addr == CMDR) command(stored & 0x1F);
  update_line();
}

std::uint32_t read_register(std::uint32_t addr, std::uint32_t stored) {
  return addr == CSR ? (stored & ~kStatus) | g.status : stored;
}

}  // namespace

void attach() {
  g.slaves.clear();
  g = State{};
  for (std::uint32_t addr = kBase; addr < kBase + 0x18; addr += 4) bus::poke(addr, 0);
  bus::claim(kBase, 0x18, "i2c", {.read = read_register, .write = write_register});
}

Slave& add_slave(std::uint8_t address) {
  g.slaves.push_back(Slave{});
  g.slaves.back().address = address;
  return g.slaves.back();
}

void lose_arbitration() { g.lose_next = true; }
void hang(bool on) { g.hang = on; }
unsigned commands() { return g.commands; }

}  // namespace sim::i2c
