// A manual-reset event: once set it stays set, releasing every waiter, until
// it is reset. The cancel flag of page jobs and of the connect run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pc {

class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initially_set = false) : set_(initially_set) {}
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  void Wait() const;
  // Waits at most `timeout` of real time; true when the event is set. Use it
  // through a Clock (clock.h) so that tests do not wait.
  bool WaitFor(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_;
};

}  // namespace pc
