// A simulated board on a manual clock with a drive open on it, and the
// vendor-command sequences the writer programs send.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "board_links.h"
#include "updatepmp.h"

namespace boardsim {

class BoardTest : public testing::Test {
 public:
  void Start(BoardConfig config = {}) {
    board_ = std::make_unique<Board>(clock_, std::move(config));
    opener_.boards = {{board_.get(), "simboard0"}};
    Reopen();
  }
  // A fresh handle on the board's drive (null when it is not on the bus).
  pc::device::ScsiDevice* Reopen() {
    int error = 0;
    handle_ = opener_.Open(pc::device::DrivePath("simboard0"), error);
    return handle_.get();
  }
  pc::device::ScsiDevice* h() { return handle_.get(); }
  Board& board() { return *board_; }

  // 'a' with a header, then the data in pieces of at most 64 KB.
  bool Send(uint8_t target, std::vector<uint8_t> header, const std::vector<uint8_t>& data, uint8_t selector = 0) {
    if (!writer::WriterSendHeader(h(), header.data(), target, static_cast<uint32_t>(header.size()), selector))
      return false;
    for (size_t at = 0; at < data.size(); at += writer::kMaxTransferBytes) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(writer::kMaxTransferBytes, data.size() - at));
      uint32_t taken = 0;
      if (!writer::WriterSendData(h(), data.data() + at, n, taken, selector) || taken != n) return false;
    }
    return true;
  }
  // 'd' in pieces of at most 64 KB.
  std::vector<uint8_t> ReadBack(size_t n, uint8_t selector = 0) {
    std::vector<uint8_t> out(n);
    for (size_t at = 0; at < n; at += writer::kMaxTransferBytes) {
      const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(writer::kMaxTransferBytes, n - at));
      if (!writer::WriterReadData(h(), out.data() + at, piece, selector)) return {};
    }
    return out;
  }
  // 'e' as a u32; nothing when the command fails.
  std::optional<uint32_t> Query(uint8_t kind) {
    writer::WRITER_STATUS status{};
    if (!writer::WriterGetStatus(h(), status.data(), kind)) return std::nullopt;
    return writer::ReadLe32(status.data());
  }
  std::optional<uint32_t> TableCount(uint8_t medium) {
    uint8_t count[4] = {};
    const uint8_t selector = medium == writer::kMediumSd ? writer::kMediumSelectorSd : 0;
    if (!writer::WriterReadTable(h(), count, 4, medium, writer::kTableImageCount, selector)) return std::nullopt;
    return writer::ReadLe32(count);
  }

  pc::ManualClock clock_;
  std::unique_ptr<Board> board_;
  BoardScsiOpener opener_;
  std::unique_ptr<pc::device::ScsiDevice> handle_;
};

inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
  return v;
}

inline std::vector<uint8_t> Raw(uint32_t flag, uint32_t length, uint32_t address) {
  const auto bytes = writer::RAW_TRANSFER_HEAD{flag, length, address}.ToBytes();
  return {bytes.begin(), bytes.end()};
}

inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

}  // namespace boardsim
