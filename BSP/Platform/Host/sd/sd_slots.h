// The SD controller of the simulated chip with its three card slots, and
// behind them the SD host driver stand-in (sd_host.h).
//
// Registers (claimed by attach): the DMA controller of the storage engine
// (DMACCSR 0xB1006400: bit 0 enable, bit 1 reset, which clears itself and
// the enable; DMACISR 0xB1006414, write one to clear), the engine (FMICR
// 0xB1006800: bit 0 reset, which clears itself and the register, bit 1 SD
// function; FMIIER; FMIISR write one to clear) and the SD part (SDCR
// 0xB1006820: bit 14 reset clears itself, bits 29-30 the port; SDIER; SDISR
// 0xB100682C: bit 16 reads 1 while slot 0 is empty, the rest write one to
// clear; SDTMOUT). The pin-function registers at 0xB0000080 + 4 x port stay
// plain registers of the GPIO ports.
//
// Routing is as on the board: a port reaches its slot only while SDCR names
// it and its pins carry the SD function (port 0: GPEFUN bits 4-15 = 0xAAA;
// port 1: GPBFUN bits 0-11 = 0xAAA; port 2: GPDFUN bits 10-17 = 0x55 and
// GPEFUN bits 16-19 = 5). The driver's calls act on the card of the routed
// slot, whatever card record they are given: a transfer after a switch to
// another port without switching back reaches the other card.
//
// A transfer needs the SD function on, the DMA controller enabled, a card
// identified (fmiSD_Init) and selected (fmiSelectCard) since it was inserted,
// and a bus clock (CLKDIV2 bits 19-20 set; reference / ((bits 16-18 + 1) x
// (bits 24-31 + 1))) no faster than the card's type allows.
//
// Card detect: SDISR bit 16 for slot 0, and the detect wires the USB device
// class reads, low while a card is in: GPIO A pin 0 (slot 0) and GPIO E pin
// 11 (slot 2). Slot 1 has no detect line.
#pragma once

#include <cstdint>
#include <string>

#include "sd_host.h"
#include "zebfat.h"

namespace sim::sd {

constexpr unsigned kSlots = 3;
constexpr UINT32 kDefaultReferenceKhz = 192000;

struct Card {
  // The card's sectors: a disk behind a storage driver (a TestDisk's
  // record), read and written through its driver.
  PDISK_T* medium = nullptr;
  UINT32 type = FMI_TYPE_SD_HIGH;
  std::string vendor = "K5T40";
  std::string product = "SIMCARD";
  std::string serial = "0001";
  bool fail_init = false;    // fmiSD_Init fails
  bool fail_select = false;  // fmiSelectCard fails
  // The lock switch: every write fails (FMI_ERR_IO) and leaves the card as
  // it was.
  bool write_protected = false;
};

// Claims the registers, empties the slots and sets the reference clock to
// kDefaultReferenceKhz. Every test that uses the SD controller calls it.
void attach();

void insert(unsigned slot, const Card& card);
void remove(unsigned slot);
// Moves the lock switch of the card in 'slot'.
void write_protect(unsigned slot, bool on);
bool present(unsigned slot);

// The slot the controller reaches now, or -1 (port bits 3, pins not routed).
int routed_slot();
// The SD bus clock in kHz as CLKDIV2 and the reference clock give it; 0
// while CLKDIV2 does not select the reference.
UINT32 bus_clock_khz();
// The fastest bus clock a card type takes, in kHz.
UINT32 max_clock_khz(UINT32 card_type);

// Transfers that reached a card since attach.
unsigned transfers(unsigned slot);

}  // namespace sim::sd
