#include "board_vcom.h"

#include "termios_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace boardsim {
namespace {

constexpr size_t kBlock = 4096;
constexpr size_t kRawHeader = 12, kImageHeader = 60;
// The progress word of a burn whose data the flash could not take.
constexpr uint32_t kFailureWord = 0x10000;

std::string Line(const char* format, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
  char text[80];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// The PC's port on the pseudo-terminal, with the board's say on how much of
// a write it takes.
class LinkSerialPort : public pc::device::TermiosSerialPort {
 public:
  explicit LinkSerialPort(BoardVcomLink& link) : link_(link) {}
  int Write(const uint8_t* data, size_t n, int timeout_ms, size_t& done) override {
    if (auto cut = link_.TakeShortWrite()) n = std::min<size_t>(n, *cut);
    return TermiosSerialPort::Write(data, n, timeout_ms, done);
  }

 private:
  BoardVcomLink& link_;
};

bool IsImageMethod(int method) { return method == 1 || method == 3 || method == 5; }
bool IsRawMethod(int method) { return method == 0 || method == 2 || method == 4 || method == 6; }

}  // namespace

BoardVcomLink::BoardVcomLink(Board& board) : board_(board) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::pipe(stop_) != 0 || ::pipe(wake_) != 0)
    return;
  port_path_ = ::ptsname(master_);
  for (int fd : {master_, wake_[0], wake_[1]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // The board holds the far end open, raw, so the pseudo-terminal lives
  // while the PC opens and closes its side.
  slave_ = ::open(port_path_.c_str(), O_RDWR | O_NOCTTY);
  termios raw{};
  if (slave_ >= 0 && ::tcgetattr(slave_, &raw) == 0) {
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
  }
  thread_ = std::thread([this] { Serve(); });
}

BoardVcomLink::~BoardVcomLink() {
  stopping_ = true;
  if (thread_.joinable()) {
    const uint8_t stop = 1;
    (void)!::write(stop_[1], &stop, 1);
    thread_.join();
  }
  for (int fd : {master_, slave_, stop_[0], stop_[1], wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

int BoardVcomLink::Exchange(const std::array<uint8_t, 2>& request, std::array<uint8_t, 2>& reply) {
  if (request[0] != 0xB0 || request[1] < 0x80) return EINVAL;
  const int method = request[1] - 0x80;
  const uint32_t block = board_.Config().nand_block_bytes;
  const uint8_t code = block == 0x4000 ? 1 : block == 0x20000 ? 2 : block == 0x40000 ? 3 : 0;
  reply = {request[1], static_cast<uint8_t>(method == 4 ? code : 0)};
  board_.Note(Line("method %u", static_cast<uint32_t>(method)));
  // The read methods need no header: the answer follows the choice at once.
  std::vector<uint8_t> answer;
  if (method == 10) {
    answer.resize(16);
    const std::string& text = board_.Config().nor_type;
    std::copy_n(text.begin(), std::min(text.size(), answer.size()), answer.begin());
  } else if (method >= 7 && method <= 9) {
    const auto claimed = TakeCount();
    answer = board_.Locked([&] {
      const ImageMedium& m = method == 7 ? board_.nor_images : method == 8 ? board_.nand : board_.spi_images;
      const uint32_t count = claimed.value_or(static_cast<uint32_t>(m.table.size()));
      std::vector<uint8_t> reply = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                                    static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
      const std::vector<uint8_t> records = TableRecords(m, true);
      reply.insert(reply.end(), records.begin(), records.end());
      return reply;
    });
  }
  {
    // The writer starts over: what either side sent for the last exchange
    // and the other has not read goes, before the PC sends anything more.
    std::lock_guard io(io_mutex_);
    method_ = method;
    ++choices_;
    ::tcflush(master_, TCIFLUSH);
    if (slave_ >= 0) ::tcflush(slave_, TCIFLUSH);
    std::lock_guard lock(mutex_);
    reply_ = std::move(answer);
  }
  const uint8_t wake = 1;
  (void)!::write(wake_[1], &wake, 1);
  return 0;
}

void BoardVcomLink::DrainWake() {
  uint8_t drain[16];
  while (::read(wake_[0], drain, sizeof drain) > 0) {
  }
}

// On the link's thread: what the last method choice answers at once.
bool BoardVcomLink::SendQueuedReply() {
  std::vector<uint8_t> bytes;
  {
    std::lock_guard lock(mutex_);
    bytes.swap(reply_);
  }
  return WriteBytes(bytes.data(), bytes.size());
}

void BoardVcomLink::InjectFault(Fault fault) {
  if (fault.kind == FaultKind::kNoAnswer) {
    silent_ = true;
    board_.Note("port silent");
    return;
  }
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
}

std::unique_ptr<pc::device::SerialPort> BoardVcomLink::OpenSerial() { return std::make_unique<LinkSerialPort>(*this); }

std::optional<uint32_t> BoardVcomLink::TakeShortWrite() { return TakeValue(FaultKind::kShortWrite); }

std::optional<uint32_t> BoardVcomLink::TakeCount() { return TakeValue(FaultKind::kTableCount); }

std::optional<uint32_t> BoardVcomLink::TakeValue(FaultKind kind) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->kind != kind) continue;
    const uint32_t value = it->value;
    if (--it->times == 0) faults_.erase(it);
    return value;
  }
  return std::nullopt;
}

std::optional<FaultKind> BoardVcomLink::TakeFault(FaultKind a, FaultKind b) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->kind != a && it->kind != b) continue;
    const FaultKind kind = it->kind;
    if (--it->times == 0) faults_.erase(it);
    return kind;
  }
  return std::nullopt;
}

// Waits for bytes from the PC; false when the link ends or a method choice
// ends the exchange.
bool BoardVcomLink::ReadExact(uint8_t* out, size_t n) {
  for (size_t done = 0; done < n;) {
    pollfd fds[3] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      broken_ = true;
      return false;
    }
    if (fds[1].revents) return false;
    if (fds[2].revents) DrainWake();
    std::lock_guard io(io_mutex_);
    if (Superseded()) {
      dropped_ = true;
      return false;
    }
    if (!(fds[0].revents & POLLIN)) continue;
    const ssize_t r = ::read(master_, out + done, n - done);
    if (r > 0) done += static_cast<size_t>(r);
    if (r < 0 && errno != EAGAIN && errno != EINTR) {
      broken_ = true;
      return false;
    }
  }
  return true;
}

// Writes wait for room in the pseudo-terminal as long as the link runs and
// the exchange lasts: a PC that stops reading cannot hold the board's thread.
bool BoardVcomLink::WriteBytes(const uint8_t* data, size_t n) {
  if (silent_) return true;  // taken, never answered
  for (size_t done = 0; done < n;) {
    {
      std::lock_guard io(io_mutex_);
      if (Superseded()) {
        dropped_ = true;
        return false;
      }
      const ssize_t w = ::write(master_, data + done, n - done);
      if (w > 0) {
        done += static_cast<size_t>(w);
        continue;
      }
      if (w < 0 && errno != EINTR && errno != EAGAIN) {
        broken_ = true;
        return false;
      }
    }
    pollfd fds[3] = {{master_, POLLOUT, 0}, {stop_[0], POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0 && errno != EINTR) {
      broken_ = true;
      return false;
    }
    if (fds[1].revents) return false;
    if (fds[2].revents) DrainWake();
  }
  return true;
}

bool BoardVcomLink::WriteWord(uint32_t value) {
  const uint8_t word[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                           static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return WriteBytes(word, 4);
}

void BoardVcomLink::Serve() {
  while (!Ending()) {
    // One exchange: what follows the last method choice.
    exchange_choice_ = choices_;
    dropped_ = false;
    if (!SendQueuedReply()) continue;
    const bool loader = board_.Locked([&] { return board_.CurrentStageLocked() == Stage::kBootRom; });
    if (loader) {
      uint8_t announce[8];
      if (!ReadExact(announce, 8)) continue;
      const uint32_t length = Le32(announce), address = Le32(announce + 4);
      board_.Note(Line("loader %u bytes at %08x", length, address));
      std::vector<uint8_t> data;
      ReceiveBlocks(length, data, [&] {
        board_.Locked([&] { return board_.sdram.Write(address, data.data(), data.size()); });
        board_.RunLoader(address);
      });
      continue;
    }
    // The writer: the method chosen last says what the header is.
    uint8_t first;
    if (!ReadExact(&first, 1)) continue;
    const int method = method_;
    if (!IsRawMethod(method) && !IsImageMethod(method)) {
      board_.Note(Line("method %u: byte %02x ignored", static_cast<uint32_t>(method), first));
      continue;
    }
    uint8_t header[kImageHeader] = {first};
    const size_t size = IsRawMethod(method) ? kRawHeader : kImageHeader;
    if (!ReadExact(header + 1, size - 1)) continue;
    if (IsRawMethod(method))
      RawJob(method, header);
    else
      ImageJob(method, header);
    if (dropped_) board_.Note("job dropped: a method was chosen");
  }
}

// Blocks of up to 4096 bytes, each acknowledged with its length. What the
// data does on the board (`complete`) happens before the last acknowledgement,
// as the PC may look at once.
bool BoardVcomLink::ReceiveBlocks(uint64_t length, std::vector<uint8_t>& data, const std::function<void()>& complete) {
  uint8_t block[kBlock];
  while (data.size() < length) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, length - data.size()));
    if (!ReadExact(block, n)) return false;
    board_.PaceLink(n);
    data.insert(data.end(), block, block + n);
    const auto fault = TakeFault(FaultKind::kWrongAck, FaultKind::kShortAck);
    board_.Note(Line("block %u", static_cast<uint32_t>(n)));
    if (data.size() == length && complete) complete();
    if (fault == FaultKind::kShortAck) {
      const uint8_t half[2] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
      WriteBytes(half, 2);
      return false;
    }
    if (!WriteWord(static_cast<uint32_t>(n) + (fault ? 1 : 0))) return false;
  }
  return true;
}

// Blocks to the PC, each answered by its verdict: the block's length when it
// matched; anything else ends the verify.
bool BoardVcomLink::SendBlocks(const std::vector<uint8_t>& data) {
  for (size_t at = 0; at < data.size(); at += kBlock) {
    const size_t n = std::min(kBlock, data.size() - at);
    uint8_t verdict[4];
    board_.PaceLink(n);
    if (!WriteBytes(data.data() + at, n) || !ReadExact(verdict, 4)) return false;
    board_.Note(Line("sent %u, verdict %u", static_cast<uint32_t>(n), Le32(verdict)));
    if (Le32(verdict) != n) return false;
  }
  return true;
}

// The burn or erase phase: progress words up to 100 in the low bits of
// `mask`; a failure word has its high half set.
bool BoardVcomLink::Progress(uint32_t mask, bool failed) {
  if (failed) {
    board_.Note(Line("progress %08x", kFailureWord));
    WriteWord(kFailureWord);
    return false;
  }
  for (uint32_t percent : {50u, 100u}) {
    const bool error = TakeFault(FaultKind::kErrorProgress).has_value();
    const uint32_t word = (percent & mask) | (error ? 0x10000u : 0);
    board_.Note(Line("progress %08x", word));
    if (!WriteWord(word) || error) return false;
  }
  return true;
}

void BoardVcomLink::RawJob(int method, const uint8_t* header) {
  const uint32_t mode = Le32(header), length = Le32(header + 4), address = Le32(header + 8);
  board_.Note(Line("header %u: %u %u", static_cast<uint32_t>(method), mode, length));
  if (!WriteWord(kRawHeader)) return;
  // SDRAM: bit 31 of the address asks to run; NAND ROM: the address word
  // is the image count and the data starts at block 0.
  SparseMemory* memory = method == 0   ? &board_.sdram
                         : method == 2 ? &board_.nor
                         : method == 4 ? &board_.nand.bytes
                                       : &board_.spi;
  const uint64_t at = method == 0 ? (address & 0x7FFFFFFF) : method == 4 ? 0 : address;
  if (mode == 3) {
    const auto data = board_.Locked([&] { return memory->Read(at, length); });
    SendBlocks(data);
    return;
  }
  std::vector<uint8_t> data;
  bool stored = false;
  const bool received = ReceiveBlocks(length, data, [&] {
    stored = board_.Locked([&] {
      if (method == 0) {
        board_.sdram_run = (address & 0x80000000u) != 0;
        board_.sdram_run_address = address & 0x7FFFFFFF;
      }
      // Data that would pass the end of the flash is not written.
      return memory->Write(at, data.data(), data.size());
    });
  });
  if (!received || method == 0) return;
  Progress(0xFFFF, !stored);
}

void BoardVcomLink::ImageJob(int method, const uint8_t* header) {
  ImageMedium& medium = method == 1 ? board_.nor_images : method == 3 ? board_.nand : board_.spi_images;
  const uint32_t mode = Le32(header), length = Le32(header + 4), number = Le32(header + 8);
  board_.Note(Line("header %u: mode %u number %u", static_cast<uint32_t>(method), mode, number));
  if (!WriteWord(kImageHeader)) return;
  if (mode == 0) {
    ImageEntry entry;
    entry.number = number;
    std::copy_n(header + 12, 32, entry.name.begin());
    entry.type = Le32(header + 44);
    entry.execute = Le32(header + 48);
    entry.address2 = Le32(header + 52);
    std::vector<uint8_t> data;
    if (!ReceiveBlocks(length, data)) return;
    const bool stored = board_.Locked([&] { return medium.Store(entry, data); });
    // The NOR table keeps the execute address and the end address.
    if (stored && method == 1)
      board_.Locked([&] {
        ImageEntry* e = medium.Find(number);
        e->address1 = e->execute;
        e->address3 = e->address2 + std::max<uint32_t>(e->length, 1) - 1;
        return 0;
      });
    Progress(0xFF, !stored);
  } else if (mode == 1) {
    const bool found = board_.Locked([&] {
      ImageEntry* e = medium.Find(number);
      if (e) e->type = Le32(header + 44);
      return e != nullptr;
    });
    WriteWord(found ? 0 : 0x10000);
  } else if (mode == 2) {
    board_.Locked([&] {
      if (number == kEraseAll) {
        medium.bytes.EraseAll();
        medium.table.clear();
      } else if (number == kEraseSystemArea) {
        medium.EraseSystemImages();
      } else {
        medium.EraseImage(number);
      }
      return 0;
    });
    Progress(0xFFFF);
  } else if (mode == 3) {
    const auto data = board_.Locked([&] {
      const ImageEntry* e = medium.Find(number);
      return e ? medium.Data(*e) : std::vector<uint8_t>{};
    });
    SendBlocks(data);
  }
}

}  // namespace boardsim
