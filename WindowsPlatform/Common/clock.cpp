/*
 * Routes plain sleeps through SleepUnless, so each clock needs just one pause routine.
 */
#include "clock.h"

#include <chrono>

namespace pc {

void Clock::Sleep(uint32_t ms) {
  // Nothing sets this event, so the pause runs its full length.
  static const ManualResetEvent never;
  SleepUnless(never, ms);
}

uint64_t SystemClock::NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SystemClock::SleepUnless(const ManualResetEvent& wake, uint32_t ms) {
  return wake.WaitFor(std::chrono::milliseconds(ms));
}

Clock& DefaultClock() {
  static SystemClock clock;
  return clock;
}

bool ManualClock::SleepUnless(const ManualResetEvent& wake, uint32_t ms) {
  // An event already set returns at once: the time stays and no pause is recorded.
  if (wake.IsSet()) return true;
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(ms);
  }
  now_ms_ += ms;
  return wake.IsSet();
}

std::vector<uint32_t> ManualClock::Sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

}  // namespace pc
