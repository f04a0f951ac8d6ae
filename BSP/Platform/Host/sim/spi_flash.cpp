// The SPI NOR flash chip model.

#include "sim/spi_flash.h"

#include <algorithm>
#include <cstdio>

namespace sim::spi {
namespace {

constexpr std::uint8_t kStatusBusy = 0x01, kStatusWriteEnabled = 0x02, kProtectionBits = 0x1C;

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

// Busy and write enabled are worked out in status(), so the stored bits are cut down to 2-7.
NorFlash::NorFlash(std::uint32_t jedec_id, std::uint32_t size, std::uint8_t status)
    : jedec_id_(jedec_id), memory_(size, 0xFF), status_bits_(status & 0xFC) {}

void NorFlash::select() {
  selected_ = true;
  opcode_ = 0;
  bytes_in_ = 0;
  address_ = 0;
  page_data_.clear();
  ignored_ = false;
}

// Without power the line reads 0 even when selected. bytes_in_ goes up only after answer(), which
// therefore sees the opcode as byte 0 and the first byte after it as byte 1.
std::uint8_t NorFlash::exchange(std::uint8_t out) {
  if (!powered_) return 0;
  if (!selected_) return 0xFF;
  const std::uint8_t in = answer(out);
  ++bytes_in_;
  return in;
}

void NorFlash::deselect() {
  // A selection without a byte, or one whose opcode came while busy, ends without effect.
  if (powered_ && selected_ && bytes_in_ > 0 && !ignored_) execute();
  selected_ = false;
}

std::uint8_t NorFlash::status() const {
  return static_cast<std::uint8_t>((busy() ? kStatusBusy : 0) | (write_enabled_ ? kStatusWriteEnabled : 0) |
                                   status_bits_);
}

// The byte the chip puts on its data line for byte number bytes_in_ of the
// command, taking in 'out'.
std::uint8_t NorFlash::answer(std::uint8_t out) {
  if (bytes_in_ == 0) {
    opcode_ = out;
    if (busy() && out != 0x05) {
      violation("command " + hex(out) + " while busy");
      ignored_ = true;
    }
    return 0xFF;
  }
  if (ignored_) return 0xFF;
  switch (opcode_) {
    case 0x05:
      return status();
    case 0x9F:
      // Bytes 1, 2 and 3 shift by 16, 8 and 0, then the cycle repeats: an ID of 0x112233 reads
      // 0x11, 0x22, 0x33, 0x11.
      return static_cast<std::uint8_t>(jedec_id_ >> (16 - 8 * ((bytes_in_ - 1) % 3)));
    case 0x90:
      if (bytes_in_ <= 3) return 0xFF;
      return static_cast<std::uint8_t>((bytes_in_ - 4) % 2 == 0 ? jedec_id_ >> 16 : (jedec_id_ & 0xFF) - 1);
    case 0x03:
    case 0x02:
    case 0x20:
    case 0xD8:
      // Address bytes arrive high first: 0x01, 0x02, 0x03 build 0x010203. Bytes after them are
      // data.
      if (bytes_in_ <= address_bytes()) {
        address_ = (address_ << 8) | out;
        return 0xFF;
      }
      // address_ runs on past the end and the modulo brings the read back to the start.
      if (opcode_ == 0x03) return memory_[address_++ % memory_.size()];
      if (opcode_ == 0x02) page_data_.push_back(out);
      return 0xFF;
    case 0x01:
      page_data_.push_back(out);
      return 0xFF;
    default:
      return 0xFF;
  }
}

void NorFlash::execute() {
  // Each command that executes disarms the reset, so 0x99 works only when 0x66 was the last one
  // executed.
  const bool reset_armed = reset_enabled_;
  reset_enabled_ = false;
  switch (opcode_) {
    case 0x06:
      write_enabled_ = true;
      break;
    case 0x04:
      write_enabled_ = false;
      break;
    case 0x01:
      // The data test comes first, so a status write without data keeps the write enable. Only the
      // first byte counts, and the protection bits do not block it.
      if (!page_data_.empty() && may_mutate("status write")) {
        status_bits_ = page_data_[0] & 0xFC;
        start_busy(timing_.status_write);
      }
      break;
    case 0x02:
      if (address_complete() && !page_data_.empty()) program();
      break;
    case 0x20:
      // Any address inside the sector will do: 0x1234 is rounded down to 0x1000.
      if (address_complete()) erase(address_ & ~(kSector - 1), kSector);
      break;
    case 0xD8:
      if (address_complete()) erase(address_ & ~(kBlock - 1), kBlock);
      break;
    case 0xC7:
    case 0x60:
      erase(0, size());
      break;
    case 0x66:
      reset_enabled_ = true;
      break;
    case 0x99:
      if (reset_armed) {
        write_enabled_ = false;
        four_byte_ = false;
        start_busy(timing_.reset);
      }
      break;
    case 0xB7:
      four_byte_ = true;
      break;
    case 0xE9:
      four_byte_ = false;
      break;
    case 0x05:
    case 0x9F:
    case 0x90:
    case 0x03:
      break;
    default:
      violation("unknown command " + hex(opcode_));
  }
}

// Takes the write enable for a program, erase or status write; false when
// the operation must not happen.
bool NorFlash::may_mutate(const char* what) {
  if (!write_enabled_) {
    violation(std::string(what) + " without write enable");
    return false;
  }
  write_enabled_ = false;
  return true;
}

void NorFlash::program() {
  // The write enable is used up even when protection then stops the program, which records no
  // violation.
  if (!may_mutate("page program") || (status_bits_ & kProtectionBits)) return;
  if (address_ >= size()) violation("page program at " + hex(address_) + " beyond the chip");
  const std::uint32_t page = (address_ % size()) & ~(kPage - 1);
  const std::uint32_t offset = address_ % kPage;
  if (offset + page_data_.size() > kPage) violation("page program at " + hex(address_) + " wraps at the page end");
  // Of more than a page of data the chip keeps the last page's worth.
  const size_t first = page_data_.size() > kPage ? page_data_.size() - kPage : 0;
  size_t count = page_data_.size() - first;
  // Counted only after the checks above, so refused operations do not bring the power cut nearer.
  const std::optional<Cut> cut = count_mutation();
  if (cut == Cut::before) return;
  if (cut == Cut::torn) count /= 2;
  // Each kept byte lands where it would have fallen had all been written in turn: of 300 bytes at
  // offset 0, byte 44 goes to 44 and byte 256 to 0.
  for (size_t i = 0; i < count; ++i) memory_[page + (offset + first + i) % kPage] &= page_data_[first + i];
  ++programs_;
  if (powered_) start_busy(timing_.page_program);
}

void NorFlash::erase(std::uint32_t base, std::uint32_t length) {
  if (!may_mutate("erase") || (status_bits_ & kProtectionBits)) return;
  if (base >= size()) {
    violation("erase at " + hex(base) + " beyond the chip");
    base %= size();
  }
  std::uint32_t count = length;
  const std::optional<Cut> cut = count_mutation();
  if (cut == Cut::before) return;
  if (cut == Cut::torn) count /= 2;
  std::fill_n(memory_.begin() + base, count, 0xFF);
  ++erases_;
  if (!powered_) return;
  const clock::Micros time = length == size()   ? timing_.chip_erase
                             : length == kBlock ? timing_.block_erase
                                                : timing_.sector_erase;
  start_busy(time);
}

std::optional<Cut> NorFlash::count_mutation() {
  ++mutations_;
  // cut_at_ 0 means no cut is armed. Clearing it below makes the cut happen once; power is already
  // off while the caller still finishes an after or torn operation.
  if (cut_at_ == 0 || mutations_ < cut_at_) return std::nullopt;
  cut_at_ = 0;
  powered_ = false;
  return cut_how_;
}

void NorFlash::start_busy(clock::Micros how_long) {
  busy_until_ = clock::now() + how_long;
  // An event at the end lets a spinning wait jump there.
  clock::schedule_at(busy_until_, [] {});
}

void NorFlash::violation(const std::string& what) { violations_.push_back(what); }

void NorFlash::cut_power_at(std::uint64_t k, Cut how) {
  // k counts from now: after 5 mutations, k = 1 cuts the sixth.
  cut_at_ = mutations_ + k;
  cut_how_ = how;
}

void NorFlash::power_on() {
  // Memory, status bits, violations and counters are left alone. The selection is dropped, so a
  // command needs a new select().
  powered_ = true;
  write_enabled_ = false;
  four_byte_ = false;
  reset_enabled_ = false;
  busy_until_ = 0;
  selected_ = false;
}

}  // namespace sim::spi
