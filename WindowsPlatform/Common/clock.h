// Every pause and time-out of the PC programs goes through a Clock, so that
// tests run them on a manual clock that never waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "manual_reset_event.h"

namespace pc {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start.
  virtual uint64_t NowMs() = 0;
  // Pauses `ms`, or less when `wake` is set meanwhile; true when woken by it.
  virtual bool SleepUnless(const ManualResetEvent& wake, uint32_t ms) = 0;
  void Sleep(uint32_t ms);
};

// Real time: steady clock and real pauses.
class SystemClock : public Clock {
 public:
  uint64_t NowMs() override;
  bool SleepUnless(const ManualResetEvent& wake, uint32_t ms) override;
};

// The program's clock (a SystemClock).
Clock& DefaultClock();

// Test time: a pause moves the clock on at once and is recorded.
class ManualClock : public Clock {
 public:
  uint64_t NowMs() override { return now_ms_; }
  bool SleepUnless(const ManualResetEvent& wake, uint32_t ms) override;
  void Advance(uint32_t ms) { now_ms_ += ms; }
  // The pauses asked for, in order.
  std::vector<uint32_t> Sleeps() const;

 private:
  std::atomic<uint64_t> now_ms_{0};
  mutable std::mutex mutex_;
  std::vector<uint32_t> sleeps_;
};

}  // namespace pc
