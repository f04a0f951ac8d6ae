// The C run time's rand(), whose sequence fills new image disks: one
// generator for the program's life, starting at 1 and never reseeded, so the
// first image after a start is reproducible and later ones continue it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmark {

class CrtRand {
 public:
  static constexpr uint32_t kMultiplier = 214013u;
  static constexpr uint32_t kIncrement = 2531011u;

  // x = x * 214013 + 2531011 (mod 2^32); the value is bits 16..30 of x.
  int Next() {
    state_ = state_ * kMultiplier + kIncrement;
    return (int)((state_ >> 16) & 0x7FFF);
  }
  // Each byte is the low byte of the next value, as if taken one by one.
  void Fill(uint8_t* bytes, size_t count);
  // Moves on as 'steps' calls of Next would.
  void Skip(uint64_t steps);

  // The bytes Fill gives repeat after this many values: a byte is bits
  // 16..23 of x, which depend only on x's low 24 bits, and those run through
  // all 2^24 values before they repeat (odd increment, multiplier 1 mod 4).
  static constexpr uint64_t kBytePeriod = uint64_t{1} << 24;

 private:
  uint32_t state_ = 1;
};

// The program's generator.
CrtRand& ProgramRand();

}  // namespace quillmark
