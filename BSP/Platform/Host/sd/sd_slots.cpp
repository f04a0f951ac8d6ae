// The SD controller model and the SD host driver stand-in over it.

#include "sd/sd_slots.h"

#include <array>
#include <cstring>

#include "sim/bus.h"
#include "sim/gpio.h"

// In kHz. bus_clock_khz reads it anew on each call, so a change takes effect at the next transfer;
// attach puts the default back.
UINT32 _fmi_uFMIReferenceClock = sim::sd::kDefaultReferenceKhz;

namespace sim::sd {
namespace {

constexpr std::uint32_t kBase = 0xB1006400, kSize = 0x800;
constexpr std::uint32_t kDMACCSR = 0xB1006400, kDMACISR = 0xB1006414;
constexpr std::uint32_t kFMICR = 0xB1006800, kFMIIER = 0xB1006804, kFMIISR = 0xB1006808;
constexpr std::uint32_t kSDCR = 0xB1006820, kSDISR = 0xB100682C;
constexpr std::uint32_t kGPBFUN = gpio::kFunctionBase + 4 * gpio::B;
constexpr std::uint32_t kGPDFUN = gpio::kFunctionBase + 4 * gpio::D;
constexpr std::uint32_t kGPEFUN = gpio::kFunctionBase + 4 * gpio::E;
constexpr std::uint32_t kCLKDIV2 = 0xB0000214;

constexpr std::uint32_t kCardDetect0 = 1u << 16;  // SDISR: no card in slot 0

// insert and remove replace the whole record, so a new card has to pass fmiSD_Init and then
// fmiSelectCard before a transfer is accepted.
struct Slot {
  bool present = false;
  Card card;
  bool identified = false;  // fmiSD_Init since the card went in
  bool selected = false;    // fmiSelectCard since then
  unsigned transfers = 0;
};

std::array<Slot, kSlots> g_slots;

// Has to run after each change of present, since the level is worked out here and not when the pin
// is read.
void drive_detect_line(unsigned slot) {
  const bool high = !g_slots[slot].present;
  if (slot == 0) gpio::drive(gpio::A, 0, high);
  if (slot == 2) gpio::drive(gpio::E, 11, high);
}

// Only the bits set in mask are being written; stored is the register's value and is updated in
// place.
void write_register(std::uint32_t addr, std::uint32_t value, std::uint32_t mask, std::uint32_t& stored) {
  switch (addr) {
    case kDMACCSR:
      stored = bus::apply_write({.self_clearing = 2}, stored, value, mask);
      // Writing 3 thus leaves both low bits at 0: enabling the controller after a reset takes a
      // second write.
      if (value & mask & 2) stored &= ~1u;  // a reset leaves the controller disabled
      break;
    case kFMICR:
      // The reset wins over the other bits of the same write: a 3 stores 0, so the SD function has
      // to be turned on by a later write.
      if (value & mask & 1) {  // engine reset: every engine register to 0
        stored = 0;
        bus::poke(kFMIIER, 0);
        bus::poke(kFMIISR, 0);
      } else {
        stored = (stored & ~mask) | (value & mask);
      }
      break;
    case kDMACISR:
    case kFMIISR:
      stored = bus::apply_write({.write_one_to_clear = 0xFFFFFFFF}, stored, value, mask);
      break;
    case kSDCR:
      stored = bus::apply_write({.self_clearing = 1u << 14}, stored, value, mask);
      break;
    case kSDISR:
      stored = bus::apply_write({.write_one_to_clear = ~kCardDetect0, .read_only = kCardDetect0}, stored, value, mask);
      break;
    default:
      stored = (stored & ~mask) | (value & mask);
  }
}

std::uint32_t read_register(std::uint32_t addr, std::uint32_t stored) {
  if (addr != kSDISR) return stored;
  // The card-detect bit is made up at each read from the slot's state, whatever the stored word
  // holds there.
  return (stored & ~kCardDetect0) | (g_slots[0].present ? 0 : kCardDetect0);
}

// width_mask applies after the shift, so it is given as low bits: shift 10 with mask 0xFF compares
// bits 10 to 17.
bool field_is(std::uint32_t reg, unsigned shift, std::uint32_t width_mask, std::uint32_t value) {
  return ((bus::peek(reg) >> shift) & width_mask) == value;
}

bool pins_routed(unsigned port) {
  switch (port) {
    case 0:
      return field_is(kGPEFUN, 4, 0xFFF, 0xAAA);
    case 1:
      return field_is(kGPBFUN, 0, 0xFFF, 0xAAA);
    // Stands for port 2 alone, since routed_slot turns port 3 away before it calls this.
    default:
      return field_is(kGPDFUN, 10, 0xFF, 0x55) && field_is(kGPEFUN, 16, 0xF, 5);
  }
}

// The slot of the routed port when a card sits in it.
Slot* routed_card() {
  const int slot = routed_slot();
  if (slot < 0 || !g_slots[slot].present) return nullptr;
  return &g_slots[slot];
}

// The checks run in a fixed order and the first that fails gives the code: no card, not ready,
// write-protected, out of range. A refused transfer neither reaches the medium nor counts.
INT transfer(Slot* slot, bool write, UINT32 sector, UINT32 count, UINT32 address) {
  if (slot == nullptr) return FMI_ERR_NO_CARD;
  const bool engine_ready = (bus::peek(kFMICR) & 2) && (bus::peek(kDMACCSR) & 1);
  const UINT32 clock = bus_clock_khz();
  // A clock of 0 needs its own test, as it would pass the comparison with the card's maximum.
  if (!engine_ready || !slot->selected || clock == 0 || clock > max_clock_khz(slot->card.type))
    return FMI_ERR_NOT_READY;
  if (write && slot->card.write_protected) return FMI_ERR_IO;
  PDISK_T* medium = slot->card.medium;
  // Subtracting avoids a sum that could wrap, and the test before it keeps the difference above 0.
  // With 100 sectors, sector 98 takes a count of 2, but 3 is more than the 2 left and fails.
  if (count == 0 || sector >= medium->uTotalSectorN || count > medium->uTotalSectorN - sector) return FMI_ERR_RANGE;
  // The address arrives as a 32-bit number, so on a 64-bit host the buffer has to lie in the low 4
  // GB.
  auto* buffer = reinterpret_cast<UINT8*>(static_cast<UINTPTR>(address));
  STORAGE_DRIVER_T* driver = medium->ptDriver;
  const INT result = write ? driver->write(medium, sector, static_cast<INT>(count), buffer, TRUE)
                           : driver->read(medium, sector, static_cast<INT>(count), buffer);
  // Counted before the result is looked at, so a transfer that the storage driver fails counts
  // too.
  ++slot->transfers;
  return result < 0 ? FMI_ERR_IO : 0;
}

void copy_text(CHAR* to, const std::string& from, size_t room) {
  std::strncpy(to, from.c_str(), room - 1);
  // strncpy writes no terminator when the text fills its limit; a longer text is cut to room - 1
  // characters.
  to[room - 1] = '\0';
}

// What a per-port call does before its transfer: route the controller to
// its port and turn the SD function on.
Slot* route_to(unsigned port) {
  // Replaces only bits 29 and 30; port 2 gives 0x40000000. The pins are left as they are, so a
  // port whose pins are not routed still yields no card, and the controller stays on this port
  // after the call.
  bus::write32(kSDCR, (bus::read32(kSDCR) & ~0x60000000u) | (port << 29));
  bus::write32(kFMICR, 2);
  return routed_card();
}

}  // namespace

void attach() {
  g_slots = {};
  _fmi_uFMIReferenceClock = kDefaultReferenceKhz;
  bus::claim(kBase, kSize, "SD controller", {read_register, write_register});
  for (unsigned slot = 0; slot < kSlots; ++slot) drive_detect_line(slot);
}

void insert(unsigned slot, const Card& card) {
  // The Card is copied but its medium is only pointed to, so the disk has to outlive its stay in
  // the slot.
  g_slots[slot] = Slot{.present = true, .card = card};
  drive_detect_line(slot);
}

void remove(unsigned slot) {
  g_slots[slot] = Slot{};
  drive_detect_line(slot);
}

void write_protect(unsigned slot, bool on) { g_slots[slot].card.write_protected = on; }

bool present(unsigned slot) { return g_slots[slot].present; }

int routed_slot() {
  const unsigned port = (bus::peek(kSDCR) >> 29) & 3;
  return port < kSlots && pins_routed(port) ? static_cast<int>(port) : -1;
}

UINT32 bus_clock_khz() {
  const std::uint32_t div = bus::peek(kCLKDIV2);
  if (((div >> 19) & 3) != 3) return 0;
  // Both divider fields count from 0, so the divisor is at least 1. With a reference of 192000, a
  // 3 in bits 16-18 and a 1 in bits 24-31 give 192000 / (4 x 2) = 24000 kHz.
  return _fmi_uFMIReferenceClock / ((((div >> 16) & 7) + 1) * (((div >> 24) & 0xFF) + 1));
}

UINT32 max_clock_khz(UINT32 card_type) {
  switch (card_type) {
    case FMI_TYPE_MMC:
      return 20000;
    case FMI_TYPE_MMC_HS:
      return 26000;
    default:
      return 25000;
  }
}

unsigned transfers(unsigned slot) { return g_slots[slot].transfers; }

}  // namespace sim::sd

using sim::sd::routed_card;

extern "C" {

INT fmiSD_Init(fmi_sd_info_t* pSD) {
  auto* slot = routed_card();
  // The caller sets bIsCardInsert beforehand; a card in the slot is not enough while that flag is
  // clear.
  if (slot == nullptr || !pSD->bIsCardInsert) return FMI_ERR_NO_CARD;
  if (!(sim::bus::peek(sim::sd::kFMICR) & 2) || slot->card.fail_init) return FMI_ERR_NOT_READY;
  slot->identified = true;
  // Identifying a card again drops its selection, so fmiSelectCard has to follow each init.
  slot->selected = false;
  pSD->uCardType = slot->card.type;
  // Each slot gets its own nonzero address in the upper half-word: 0x10000 for slot 0, 0x30000 for
  // slot 2.
  pSD->uRCA = 0x10000 * (static_cast<UINT32>(slot - sim::sd::g_slots.data()) + 1);
  return 0;
}

VOID fmiGet_SD_info(fmi_sd_info_t*, DISK_DATA_T* pInfo) {
  // Cleared first because the call returns nothing: without an identified card, the caller sees a
  // sector count of 0.
  std::memset(pInfo, 0, sizeof *pInfo);
  auto* slot = routed_card();
  if (slot == nullptr || !slot->identified) return;
  const UINT32 sectors = slot->card.medium->uTotalSectorN;
  pInfo->totalSectorN = sectors;
  // In units of 1024 bytes, two sectors each: 2048 sectors give 1024.
  pInfo->diskSize = sectors / 2;
  pInfo->sectorSize = 512;
  sim::sd::copy_text(pInfo->vendor, slot->card.vendor, sizeof pInfo->vendor);
  sim::sd::copy_text(pInfo->product, slot->card.product, sizeof pInfo->product);
  sim::sd::copy_text(pInfo->serial, slot->card.serial, sizeof pInfo->serial);
}

INT fmiSelectCard(fmi_sd_info_t*) {
  auto* slot = routed_card();
  // Failure is a positive 1 here, not a negative code, so a test for below zero would miss it.
  if (slot == nullptr || !slot->identified || slot->card.fail_select) return 1;
  slot->selected = true;
  return 0;
}

// Uses whichever port is routed already, unlike the sicSd calls below, which select their port
// first.
INT fmiSD_Read_in(fmi_sd_info_t*, UINT32 uSector, UINT32 uBufcnt, UINT32 uDAddr) {
  return sim::sd::transfer(routed_card(), false, uSector, uBufcnt, uDAddr);
}

INT fmiSD_Write_in(fmi_sd_info_t*, UINT32 uSector, UINT32 uBufcnt, UINT32 uSAddr) {
  return sim::sd::transfer(routed_card(), true, uSector, uBufcnt, uSAddr);
}

INT sicSdRead0(UINT32 uSector, UINT32 uBufcnt, UINT32 uDAddr) {
  return sim::sd::transfer(sim::sd::route_to(0), false, uSector, uBufcnt, uDAddr);
}
INT sicSdRead1(UINT32 uSector, UINT32 uBufcnt, UINT32 uDAddr) {
  return sim::sd::transfer(sim::sd::route_to(1), false, uSector, uBufcnt, uDAddr);
}
INT sicSdRead2(UINT32 uSector, UINT32 uBufcnt, UINT32 uDAddr) {
  return sim::sd::transfer(sim::sd::route_to(2), false, uSector, uBufcnt, uDAddr);
}
INT sicSdWrite0(UINT32 uSector, UINT32 uBufcnt, UINT32 uSAddr) {
  return sim::sd::transfer(sim::sd::route_to(0), true, uSector, uBufcnt, uSAddr);
}
INT sicSdWrite1(UINT32 uSector, UINT32 uBufcnt, UINT32 uSAddr) {
  return sim::sd::transfer(sim::sd::route_to(1), true, uSector, uBufcnt, uSAddr);
}
INT sicSdWrite2(UINT32 uSector, UINT32 uBufcnt, UINT32 uSAddr) {
  return sim::sd::transfer(sim::sd::route_to(2), true, uSector, uBufcnt, uSAddr);
}

}  // extern "C"
