// The I2C controller of the simulated chip at 0xB8004000 and the slaves on
// its bus.
//
// Registers: CSR (+0: bit 0 enable, bit 1 interrupt enable, bit 2 interrupt
// flag, write one to clear; read only: bit 8 transfer in progress, 9
// arbitration lost, 10 bus busy, 11 no acknowledge), DIVIDER (+4), CMDR (+8:
// START 16, STOP 8, READ 4, WRITE 2, 1 = do not acknowledge), RxR (+0x10),
// TxR (+0x14). A command on an enabled controller sets "transfer in
// progress" for one byte time (9 bits at APB / (5 x (DIVIDER + 1))), then
// acts: START takes the bus, WRITE sends TxR (the first byte after START is
// the address: a slave that answers to it acknowledges), READ fills RxR from
// the addressed slave (0xFF with none), STOP frees the bus; the interrupt
// flag rises and IRQ_I2C is high while it is set and enabled.
//
// Slaves are register-file devices: the first byte written after the address
// sets the register pointer, later bytes write registers, reads return
// registers; the pointer moves on after each byte.
//
// Failure switches: lose_arbitration() (the next command ends with
// arbitration lost; commands are then ignored until a STOP, which frees the
// bus at once) and hang() (transfers never end).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sim::i2c {

constexpr std::uint32_t kBase = 0xB8004000;

struct Slave {
  std::uint8_t address = 0;  // 7 bits
  std::array<std::uint8_t, 256> registers{};
  std::uint8_t pointer = 0;
  bool nack_data = false;          // answers its address but refuses data bytes
  std::vector<std::uint8_t> seen;  // every data byte written to it, pointer bytes too
};

// Claims the registers; no slaves, bus free, no failure switched on.
void attach();

// A slave answering to a 7-bit address; the reference stays valid until attach.
Slave& add_slave(std::uint8_t address);

void lose_arbitration();
void hang(bool on);

// Commands the controller carried out since attach.
unsigned commands();

}  // namespace sim::i2c
