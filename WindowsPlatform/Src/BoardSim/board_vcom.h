// The simulated board's virtual COM port: a pseudo-terminal whose far end
// the board serves on its own thread, and the driver's method-choice request
// (FlashMethodControl) that tells it which method follows.
//
// In the boot ROM the port takes the loader image (an 8-byte announce, then
// blocks of up to 4096 bytes, each acknowledged with its length) and the
// board becomes the writer firmware. The writer takes, per method, a header
// (12 bytes for SDRAM, raw NOR, NAND ROM and raw SPI; 60 for the NOR, NAND
// and SPI images), acknowledges it, then: data blocks acknowledged with their
// length followed by progress words up to 100 (burns); blocks sent back, each
// awaiting the PC's verdict word (verifies); one reply word (modify);
// progress words (erase). The read methods take no header: right after the
// choice the board sends the image count and the 60-byte records of the NOR,
// NAND or SPI table (methods 7, 8, 9) or the 16 bytes of the NOR flash type
// (method 10).
//
// Every method choice starts the writer over, as the board's firmware does
// when the driver's request arrives: an exchange in progress (a job the PC
// abandoned, say after an Abort) is dropped, with what either side had sent
// for it and not yet read, and the board waits for the new method's header.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "board.h"
#include "flash_method.h"
#include "serial_port.h"

namespace boardsim {

class BoardVcomLink : public pc::device::FlashMethodControl {
 public:
  explicit BoardVcomLink(Board& board);
  ~BoardVcomLink() override;
  BoardVcomLink(const BoardVcomLink&) = delete;
  BoardVcomLink& operator=(const BoardVcomLink&) = delete;

  // The port path the PC opens; empty when no pseudo-terminal could be made.
  const std::string& PortPath() const { return port_path_; }
  // The method request: {0xB0, 0x80 + method} -> {0x80 + method, value};
  // the value of method 4 is the NAND block-size code (1: 16 KB, 2: 128 KB,
  // 3: 256 KB).
  int Exchange(const std::array<uint8_t, 2>& request, std::array<uint8_t, 2>& reply) override;
  // kWrongAck, kShortAck and kErrorProgress for the next `times` blocks or
  // progress words; kShortWrite for the PC's next write on a port from
  // OpenSerial; kTableCount for the next table; kNoAnswer: the board goes
  // silent for good.
  void InjectFault(Fault fault);
  // The PC's side of the port: a termios port on PortPath() that the
  // board's faults reach (a write the board's endpoint takes short).
  std::unique_ptr<pc::device::SerialPort> OpenSerial();
  // kShortWrite: the bytes the next write may move, taken once.
  std::optional<uint32_t> TakeShortWrite();
  // kTableCount: the count the next table reports, taken once.
  std::optional<uint32_t> TakeCount();

 private:
  void Serve();
  // The link's thread ends: the link stops, or the pseudo-terminal broke.
  bool Ending() const { return stopping_ || broken_; }
  // A method was chosen since the exchange in progress began.
  bool Superseded() const { return choices_ != exchange_choice_; }
  bool ReadExact(uint8_t* out, size_t n);
  void DrainWake();
  bool SendQueuedReply();
  bool WriteBytes(const uint8_t* data, size_t n);
  bool WriteWord(uint32_t value);
  std::optional<FaultKind> TakeFault(FaultKind a, FaultKind b = FaultKind::kFail);
  // The value of the next fault of this kind, taken once.
  std::optional<uint32_t> TakeValue(FaultKind kind);
  void Loader();
  void Writer(int method);
  bool ReceiveBlocks(uint64_t length, std::vector<uint8_t>& data, const std::function<void()>& complete = {});
  bool SendBlocks(const std::vector<uint8_t>& data);
  // `failed`: the data could not be stored; the first word says so.
  bool Progress(uint32_t mask, bool failed = false);
  void RawJob(int method, const uint8_t* header);
  void ImageJob(int method, const uint8_t* header);

  Board& board_;
  int master_ = -1, slave_ = -1, stop_[2] = {-1, -1};
  // Wakes the link's thread on a method choice, to end the exchange in
  // progress and send what the choice answers: the PC's thread must not
  // write that, as it reads the answer only once back.
  int wake_[2] = {-1, -1};
  std::vector<uint8_t> reply_;  // guarded by mutex_
  std::string port_path_;
  std::atomic<int> method_{-1};
  std::atomic<bool> silent_{false};
  std::atomic<bool> stopping_{false};
  bool broken_ = false;   // the link's thread only
  bool dropped_ = false;  // the exchange in progress was ended by a choice
  // Method choices so far, and how many there were when the exchange in
  // progress began (the link's thread only). The link's thread moves bytes
  // on the pseudo-terminal under io_mutex_, and a choice counts and drops
  // the bytes in flight under it too: no byte of an old exchange passes the
  // choice in either direction.
  std::atomic<uint32_t> choices_{0};
  uint32_t exchange_choice_ = 0;
  std::mutex io_mutex_;
  std::mutex mutex_;
  std::deque<Fault> faults_;
  std::thread thread_;
};

}  // namespace boardsim
