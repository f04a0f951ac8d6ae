// A SPI NOR flash chip on a slave-select line of the SPI controller model.
//
// Commands (one byte after the line goes active; addresses of three bytes,
// four in 4-byte mode, high byte first): write enable 0x06 and disable 0x04;
// read status 0x05 (every following byte reads the status: bit 0 busy, bit
// 1 write enabled, bits 2-4 block protection); write status 0x01; read ID
// 0x90 (three address bytes, then maker and device ID in turn); JEDEC ID
// 0x9F (maker, type, capacity); read 0x03 (from the address on, wrapping at
// the chip's end); page program 0x02 (the bytes wrap within the 256-byte
// page of the address, as on the chip); sector erase 0x20 (4 KB), block
// erase 0xD8 (64 KB), chip erase 0xC7 or 0x60; reset enable 0x66 then reset
// 0x99 (status write enable and 4-byte mode cleared); enter and leave 4-byte
// addressing 0xB7 and 0xE9.
//
// Programs, erases and status writes act when the line goes inactive, need
// the write enable (which they clear) and leave the chip busy for a while of
// virtual time. Programs and erases do nothing while any protection bit is
// set (the chip comes up protected). Programming only clears bits.
//
// Misuse the chip ignores is recorded in violations(): a command other than
// read status while busy, a program or erase without write enable, a page
// program that wraps at the page end, an unknown command.
//
// Power cut at the k-th program or erase: as with the NAND chip, the
// operation does not happen, completes, or half happens (the first half of
// the bytes programmed, of the sector erased). After it the chip ignores
// every command and its data line reads 0 until power_on().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/clock.h"
#include "sim/spi.h"

namespace sim::spi {

enum class Cut : std::uint8_t { before, after, torn };

struct FlashTiming {
  clock::Micros page_program = 700;
  clock::Micros sector_erase = 45000;
  clock::Micros block_erase = 150000;
  clock::Micros chip_erase = 4000000;
  clock::Micros status_write = 10000;
  clock::Micros reset = 30;
};

class NorFlash : public Device {
 public:
  static constexpr std::uint32_t kPage = 256;
  static constexpr std::uint32_t kSector = 4096;
  static constexpr std::uint32_t kBlock = 65536;
  static constexpr std::uint8_t kProtected = 0x1C;  // status at power-on

  // 'size' bytes, erased, with the protection bits of 'status'; the device
  // ID of command 0x90 is the JEDEC capacity byte less one, as on common
  // parts.
  NorFlash(std::uint32_t jedec_id, std::uint32_t size, std::uint8_t status = kProtected);

  void select() override;
  std::uint8_t exchange(std::uint8_t out) override;
  void deselect() override;

  std::uint32_t size() const { return static_cast<std::uint32_t>(memory_.size()); }
  // The contents, for tests to fill and inspect without commands.
  std::uint8_t* data() { return memory_.data(); }
  const std::uint8_t* data() const { return memory_.data(); }

  std::uint8_t status() const;
  bool busy() const { return clock::now() < busy_until_; }
  bool four_byte_mode() const { return four_byte_; }
  void set_timing(const FlashTiming& timing) { timing_ = timing; }

  const std::vector<std::string>& violations() const { return violations_; }

  void cut_power_at(std::uint64_t k, Cut how);
  bool powered() const { return powered_; }
  // Power comes back: write disabled, 3-byte addresses, not busy; the
  // protection bits stay as last written.
  void power_on();

  std::uint64_t mutations() const { return mutations_; }  // programs and erases with power
  std::uint64_t programs() const { return programs_; }
  std::uint64_t erases() const { return erases_; }

 private:
  std::uint8_t answer(std::uint8_t out);
  bool address_complete() const { return bytes_in_ >= 1 + address_bytes(); }
  unsigned address_bytes() const { return four_byte_ ? 4u : 3u; }
  void execute();
  bool may_mutate(const char* what);
  void program();
  void erase(std::uint32_t base, std::uint32_t length);
  // Counts a program or erase; the cut when power fails on it.
  std::optional<Cut> count_mutation();
  void start_busy(clock::Micros how_long);
  void violation(const std::string& what);

  std::uint32_t jedec_id_;
  std::vector<std::uint8_t> memory_;
  FlashTiming timing_;
  std::uint8_t status_bits_ = kProtected;  // the protection bits (2-7)
  bool write_enabled_ = false;
  bool four_byte_ = false;
  bool reset_enabled_ = false;
  clock::Micros busy_until_ = 0;

  // The command of the current selection.
  bool selected_ = false;
  std::uint8_t opcode_ = 0;
  unsigned bytes_in_ = 0;
  std::uint32_t address_ = 0;
  std::vector<std::uint8_t> page_data_;
  bool ignored_ = false;

  bool powered_ = true;
  std::uint64_t cut_at_ = 0;
  Cut cut_how_ = Cut::before;
  std::uint64_t mutations_ = 0;
  std::uint64_t programs_ = 0;
  std::uint64_t erases_ = 0;
  std::vector<std::string> violations_;
};

}  // namespace sim::spi
