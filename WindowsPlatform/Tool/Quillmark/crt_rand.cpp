#include "crt_rand.h"

#include <cstring>

namespace quillmark {

namespace {

constexpr int kLanes = 16;

// One step of the generator taken 'steps' times over: x -> a * x + c.
struct Jump {
  uint32_t a, c;
};

constexpr Jump JumpOf(int steps) {
  Jump j{1, 0};
  for (int i = 0; i < steps; ++i) j = {j.a * CrtRand::kMultiplier, j.c * CrtRand::kMultiplier + CrtRand::kIncrement};
  return j;
}

constexpr Jump kLaneJump = JumpOf(kLanes);

// The inverse of the multiplier modulo 2^32 (it is odd), by Newton's
// iteration: it takes the generator one step back.
constexpr uint32_t InverseOf(uint32_t a) {
  uint32_t inverse = a;
  for (int i = 0; i < 5; ++i) inverse *= 2 - a * inverse;
  return inverse;
}

constexpr uint32_t kStepBack = InverseOf(CrtRand::kMultiplier);
static_assert(CrtRand::kMultiplier * kStepBack == 1);


}  // namespace

CrtRand& ProgramRand() {
  static CrtRand generator;
  return generator;
}

// Filling a large image one value after another is one long chain of
// multiplications; sixteen chains, each sixteen steps apart, give the same
// sequence about three times faster.
void CrtRand::Fill(uint8_t* bytes, size_t count) {
  size_t i = 0;
  if (count >= kLanes) {
    uint32_t lane[kLanes];
    uint32_t x = state_;
    for (uint32_t& l : lane) l = x = x * kMultiplier + kIncrement;
    for (; i + kLanes <= count; i += kLanes) {
      uint8_t out[kLanes];
      for (int k = 0; k < kLanes; ++k) out[k] = (uint8_t)(lane[k] >> 16);
      std::memcpy(bytes + i, out, kLanes);
      for (uint32_t& l : lane) l = l * kLaneJump.a + kLaneJump.c;
    }
    // Lane 0 now holds the next value: the state is one step back from it.
    state_ = (lane[0] - kIncrement) * kStepBack;
  }
  for (; i < count; ++i) bytes[i] = (uint8_t)Next();
}

// The step x -> a * x + c applied 2^k times is again such a map: square it
// along the bits of 'steps' and apply the ones set.
void CrtRand::Skip(uint64_t steps) {
  Jump power{kMultiplier, kIncrement}, total{1, 0};
  for (; steps != 0; steps >>= 1) {
    if (steps & 1) total = {total.a * power.a, total.c * power.a + power.c};
    power = {power.a * power.a, power.c * power.a + power.c};
  }
  state_ = state_ * total.a + total.c;
}

}  // namespace quillmark
