/*
 * Simulates a NAND chip in memory, with its programming rules, its failures and its loss of power.
 * Reads, programs and erases check power first, then the address; programs and erases go on to the
 * ROM and bad block rules. Only a program or erase that passes them is counted as a mutation,
 * which is where an armed power cut strikes, and injected failures come after that. An empty data
 * vector means an erased page throughout, and highest_programmed follows the pages to enforce
 * their order. The whole chip can be turned into bytes and back, and loading checks everything it
 * reads.
 */
#include "nand/nand_chip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sim::nand {

namespace {

constexpr char kFileMagic[8] = {'N', 'A', 'N', 'D', 'S', 'I', 'M', '1'};

// Page states in a saved chip.
constexpr std::uint8_t kSavedErased = 0;
constexpr std::uint8_t kSavedProgrammed = 1;
constexpr std::uint8_t kSavedUnreadable = 2;

// Low byte first whatever the host's byte order, so saved chips can move between machines.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Advances 'at' only on success; with fewer than four bytes left it changes nothing.
bool get32(const std::uint8_t* in, std::size_t size, std::size_t& at, std::uint32_t& v) {
  if (at + 4 > size) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{in[at + i]} << (8 * i);
  at += 4;
  return true;
}

// A geometry a saved chip may have, whose pages fit in 'bytes' bytes of
// file: every block takes 5 bytes and every page at least one.
bool sane(const Geometry& g, std::size_t bytes) {
  const bool page_ok = g.page_size == 512 || g.page_size == 2048 || g.page_size == 4096;
  if (!page_ok || g.zones <= 0 || g.blocks_per_zone <= 0 || g.pages_per_block <= 0 || g.lb_per_zone < 0) return false;
  // Limits the chip to 65536 blocks. Dividing instead of multiplying keeps the test itself from
  // overflowing, and makes total_blocks() below fit an int.
  if (g.zones > 0x10000 / g.blocks_per_zone || g.pages_per_block > 0x10000) return false;
  // The 5 bytes are the flags and the erase count. 64 blocks of 32 pages need at least 64 * 37 =
  // 2368 bytes.
  return static_cast<std::size_t>(g.total_blocks()) * (5u + static_cast<std::size_t>(g.pages_per_block)) <= bytes;
}

}  // namespace

Chip::Chip(const Geometry& geometry) : geometry_(geometry), blocks_(geometry.total_blocks()) {
  for (Block& b : blocks_) b.pages.resize(geometry_.pages_per_block);
}

bool Chip::valid(int block, int page) const {
  return block >= 0 && block < geometry_.total_blocks() && page >= 0 && page < geometry_.pages_per_block;
}

// Refuses in either mode, but only strict mode records the text. Callers that need another error
// code ignore the result and return their own.
int Chip::violation(std::string what) {
  if (strict_) violations_.push_back(std::move(what));
  return kErrViolation;
}

// Uses up one count of the first matching failure, in the order they were added; -1 in a rule
// matches anything. Returning right after the erase matters, as the iterator is no longer valid
// then.
bool Chip::take_failure(Op op, int block, int page) {
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->op != op || (it->block >= 0 && it->block != block) || (it->page >= 0 && it->page != page)) continue;
    if (--it->count <= 0) failures_.erase(it);
    return true;
  }
  return false;
}

std::optional<Cut> Chip::count_mutation() {
  ++mutations_;
  if (cut_at_ == 0 || mutations_ < cut_at_) return std::nullopt;
  // A cut strikes once. Power goes off here already, though for Cut::after and Cut::torn the
  // caller still carries out its part of the operation.
  cut_at_ = 0;
  powered_ = false;
  return cut_how_;
}

void Chip::erase_pages(Block& b, int from, int to) {
  // A fresh Page also drops the unreadable mark, so an erase makes a failed page usable again.
  for (int p = from; p < to; ++p) b.pages[p] = Page{};
}

int Chip::out_of_range(int block, int page) {
  violation("access outside the chip (block " + std::to_string(block) + ", page " + std::to_string(page) + ")");
  return kErrAddress;
}

int Chip::read_page(int block, int page, std::uint8_t* buf) {
  if (!powered_) return kErrPowerOff;
  if (!valid(block, page)) return out_of_range(block, page);
  // An injected failure returns before the counter, while a read of an unreadable page is counted.
  if (take_failure(Op::read, block, page)) return kErrRead;
  ++reads_;
  const Page& p = blocks_[block].pages[page];
  if (p.unreadable) return kErrRead;
  if (p.data.empty()) {
    std::memset(buf, 0xFF, geometry_.page_size);
  } else {
    std::memcpy(buf, p.data.data(), geometry_.page_size);
  }
  return 0;
}

int Chip::program_page(int block, int page, const std::uint8_t* buf) {
  if (!powered_) return kErrPowerOff;
  if (!valid(block, page)) return out_of_range(block, page);
  char where[48];
  std::snprintf(where, sizeof where, " (block %d, page %d)", block, page);
  Block& b = blocks_[block];
  Page& p = b.pages[page];
  // A ROM refuses programs even when not strict; strict mode only adds the record.
  if (geometry_.rom()) return violation(std::string("program of a ROM") + where);
  if (!is_good(block)) {
    violation(std::string("program of a bad block") + where);
    return kErrBadBlock;
  }
  if (strict_ && !p.data.empty()) return violation(std::string("page programmed twice") + where);
  // Skipping pages forward is allowed: after page 3, page 7 is fine but page 2 is not. Programming
  // the same page again is caught by the test above.
  if (strict_ && geometry_.in_order() && page < b.highest_programmed) {
    return violation(std::string("page programmed out of order") + where);
  }
  // Comes after all the refusals, so that a rejected program neither counts as a mutation nor sets
  // off the cut.
  const std::optional<Cut> cut = count_mutation();
  if (cut == Cut::before) return kErrPowerOff;
  // Programming only clears bits: a second program of a page (allowed when
  // not strict) leaves the AND of both.
  if (p.data.empty()) p.data.assign(geometry_.page_size, 0xFF);
  // A torn program of an erased 2048-byte page writes 1024 bytes and leaves the rest 0xFF, yet the
  // page counts as programmed from then on.
  const int length = cut == Cut::torn ? geometry_.page_size / 2 : geometry_.page_size;
  for (int i = 0; i < length; ++i) p.data[i] &= buf[i];
  b.highest_programmed = std::max(b.highest_programmed, page);
  ++programs_;
  // Leaves before the injected failures are looked at, so a cut does not use one up.
  if (cut) return kErrPowerOff;
  if (take_failure(Op::program, block, page)) {
    p.unreadable = true;
    return kErrProgram;
  }
  // The data is already in place and readable; only the reported result is a failure.
  return take_failure(Op::program_status, block, page) ? kErrProgram : 0;
}

int Chip::erase_block(int block) {
  if (!powered_) return kErrPowerOff;
  if (!valid(block, 0)) return out_of_range(block, 0);
  Block& b = blocks_[block];
  if (geometry_.rom()) return violation("erase of a ROM (block " + std::to_string(block) + ")");
  // Unlike a program of a bad block, this is not recorded as a violation.
  if (!is_good(block)) return kErrBadBlock;
  const std::optional<Cut> cut = count_mutation();
  if (cut == Cut::before) return kErrPowerOff;
  // The page is passed as -1, so a failure set for a particular page never matches an erase.
  if (take_failure(Op::erase, block, -1)) {
    b.grown_bad = true;
    return kErrErase;
  }
  const int ppb = geometry_.pages_per_block;
  // Has to look before the pages are cleared, or every erase would count as blank.
  if (std::none_of(b.pages.begin(), b.pages.end(), [](const Page& p) { return !p.data.empty(); })) ++blank_erases_;
  erase_pages(b, 0, cut == Cut::torn ? ppb / 2 : ppb);
  b.highest_programmed = -1;
  // After a torn erase the upper half may still hold data: with 32 pages, 16 to 31 are kept. The
  // highest one left is searched anew so that the order rule holds.
  for (int p = 0; p < ppb; ++p) {
    if (!b.pages[p].data.empty()) b.highest_programmed = p;
  }
  ++b.erase_count;
  ++erases_;
  return cut ? kErrPowerOff : 0;
}

bool Chip::is_programmed(int block, int page) const {
  return valid(block, page) && !blocks_[block].pages[page].data.empty();
}

bool Chip::is_good(int block) const {
  return block >= 0 && block < geometry_.total_blocks() && !blocks_[block].factory_bad && !blocks_[block].grown_bad;
}

// Here, as in grow_bad and erase_count, at() throws std::out_of_range for a block outside the
// chip.
void Chip::set_factory_bad(int block) { blocks_.at(block).factory_bad = true; }
void Chip::grow_bad(int block) { blocks_.at(block).grown_bad = true; }

int Chip::bad_block_count() const {
  return static_cast<int>(
      std::count_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.factory_bad || b.grown_bad; }));
}

void Chip::fail_next(Op op, int block, int page, int count) { failures_.push_back({op, block, page, count}); }

void Chip::cut_power_at(std::uint64_t k, Cut how) {
  // Turns the relative k into an absolute count: with 5 mutations done, k = 1 arms the cut at 6,
  // the very next one. A k of 0 disarms it.
  cut_at_ = k == 0 ? 0 : mutations_ + k;
  cut_how_ = how;
}

void Chip::power_on() {
  powered_ = true;
  // Drops a cut that is armed but has not struck yet. Pages, bad blocks and injected failures stay
  // as they were.
  cut_at_ = 0;
}

std::uint32_t Chip::erase_count(int block) const { return blocks_.at(block).erase_count; }

// Goes past power, bad blocks, ROM and order, and touches no counter, but still raises the highest
// page for later programs.
void Chip::load_page(int block, int page, const std::uint8_t* data) {
  Block& b = blocks_.at(block);
  b.pages.at(page).data.assign(data, data + geometry_.page_size);
  b.highest_programmed = std::max(b.highest_programmed, page);
}

// Gives the bytes of an unreadable page too. The pointer is good only until the page is erased or
// loaded again.
const std::uint8_t* Chip::page_data(int block, int page) const {
  if (!valid(block, page)) return nullptr;
  const Page& p = blocks_[block].pages[page];
  return p.data.empty() ? nullptr : p.data.data();
}

// The magic, nine 32-bit geometry values, then per block its flags, erase count and pages; an
// erased page is a single byte. Strict mode, power, injected failures and the chip-wide counters
// are not saved. from_bytes reads the same order, so both must change together.
std::vector<std::uint8_t> Chip::to_bytes() const {
  std::vector<std::uint8_t> out(std::begin(kFileMagic), std::end(kFileMagic));
  const Geometry& g = geometry_;
  for (int v : {g.zones, g.blocks_per_zone, g.pages_per_block, g.page_size, g.lb_per_zone, g.nand_type,
                g.write_page_in_seq, g.maker_id, g.device_id}) {
    put32(out, static_cast<std::uint32_t>(v));
  }
  for (const Block& b : blocks_) {
    out.push_back(static_cast<std::uint8_t>((b.factory_bad ? 1 : 0) | (b.grown_bad ? 2 : 0)));
    put32(out, b.erase_count);
    for (const Page& p : b.pages) {
      if (p.data.empty()) {
        out.push_back(kSavedErased);
        continue;
      }
      out.push_back(p.unreadable ? kSavedUnreadable : kSavedProgrammed);
      out.insert(out.end(), p.data.begin(), p.data.end());
    }
  }
  return out;
}

bool Chip::save(const std::string& path) const {
  const std::vector<std::uint8_t> out = to_bytes();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // A file that cannot be opened leaves the stream failed, so the write does nothing and the
  // result is false.
  return static_cast<bool>(file);
}

std::optional<Chip> Chip::load(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A missing file reads as no bytes at all, which from_bytes refuses for want of the magic.
  const std::vector<std::uint8_t> in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return from_bytes(in.data(), in.size());
}

std::optional<Chip> Chip::from_bytes(const std::uint8_t* in, std::size_t size) {
  if (size < sizeof kFileMagic || std::memcmp(in, kFileMagic, sizeof kFileMagic) != 0) return std::nullopt;
  std::size_t at = sizeof kFileMagic;
  std::uint32_t v[9];
  for (std::uint32_t& x : v) {
    if (!get32(in, size, at, x)) return std::nullopt;
  }
  Geometry g;
  g.zones = static_cast<int>(v[0]);
  g.blocks_per_zone = static_cast<int>(v[1]);
  g.pages_per_block = static_cast<int>(v[2]);
  g.page_size = static_cast<int>(v[3]);
  g.lb_per_zone = static_cast<int>(v[4]);
  g.nand_type = static_cast<int>(v[5]);
  g.write_page_in_seq = static_cast<int>(v[6]);
  g.maker_id = static_cast<int>(v[7]);
  g.device_id = static_cast<int>(v[8]);
  // Must come before the Chip is built, as the constructor allocates every block and page the
  // geometry claims.
  if (!sane(g, size - at)) return std::nullopt;
  Chip chip(g);
  for (Block& b : chip.blocks_) {
    if (at >= size) return std::nullopt;
    b.factory_bad = in[at] & 1;
    b.grown_bad = in[at] & 2;
    ++at;
    if (!get32(in, size, at, b.erase_count)) return std::nullopt;
    for (int p = 0; p < g.pages_per_block; ++p) {
      if (at >= size) return std::nullopt;
      const std::uint8_t state = in[at++];
      if (state == kSavedErased) continue;
      if (state > kSavedUnreadable || at + g.page_size > size) return std::nullopt;
      b.pages[p].data.assign(in + at, in + at + g.page_size);
      b.pages[p].unreadable = state == kSavedUnreadable;
      // Pages are read in ascending order, so the last one assigned is the highest.
      b.highest_programmed = p;
      at += g.page_size;
    }
  }
  // Bytes left over mean the data is not exactly one chip.
  if (at != size) return std::nullopt;
  return chip;
}

}  // namespace sim::nand
