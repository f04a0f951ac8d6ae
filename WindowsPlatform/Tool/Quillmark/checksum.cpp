/*
 * Adds up a file's bytes piece by piece and turns the sum, and the wait for it, into short texts.
 * The length is measured first, then the loop counts it down to zero and hands the caller what is
 * left after each piece. ComputingText picks its text from such a count.
 */
#include "checksum.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace quillmark {

namespace {

constexpr size_t kSumPiece = 0x40000;

}  // namespace

std::optional<uint32_t> SumFile(const std::string& path, const std::function<void(uint64_t)>& after_piece,
                                const pc::ManualResetEvent* cancel) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::nullopt;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return std::nullopt;
  long length = std::ftell(file.get());
  if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return std::nullopt;
  uint64_t remaining = (uint64_t)length;
  std::vector<uint8_t> piece(kSumPiece);
  uint32_t sum = 0;
  while (remaining > 0) {
    if (cancel != nullptr && cancel->IsSet()) return std::nullopt;
    size_t want = remaining < kSumPiece ? (size_t)remaining : kSumPiece;
    // A file that ends early or fails to read gives no checksum at all.
    if (std::fread(piece.data(), 1, want, file.get()) != want) return std::nullopt;
    for (size_t i = 0; i < want; ++i) sum += piece[i];
    remaining -= want;
    after_piece(remaining);
  }
  return sum;
}

std::string ChecksumText(uint32_t sum) {
  char text[16];
  std::snprintf(text, sizeof text, "%8X", (unsigned)sum);
  return text;
}

std::string ComputingText(uint64_t remaining) {
  // A full piece is 262144 bytes, which leaves 1 modulo 3, so the remainder drops by one per full
  // piece and the texts take turns: 2, 1, 0, 2.
  switch (remaining % 3) {
    case 1:
      return "Computing......";
    case 2:
      return "Computing...";
    default:
      return "Computing.";
  }
}

}  // namespace quillmark
