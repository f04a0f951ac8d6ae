// The C run time's rand(), whose sequence fills new image disks: one
// generator for the program's life, starting at 1 and never reseeded, so the
// first image after a start is reproducible and later ones continue it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmark {

class CrtRand {
 public:
  // x = x * 214013 + 2531011 (mod 2^32); the value is bits 16..30 of x.
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return (int)((state_ >> 16) & 0x7FFF);
  }
  // Each byte is the low byte of the next value.
  void Fill(uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) bytes[i] = (uint8_t)Next();
  }

 private:
  uint32_t state_ = 1;
};

// The program's generator.
CrtRand& ProgramRand();

}  // namespace quillmark
