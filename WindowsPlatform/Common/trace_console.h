// The trace console that Alt+P opens: the device layer's traces reach the
// standard output only once it is open. Safe from any thread.
#pragma once

#include <atomic>
#include <string_view>

namespace pc {

class TraceConsole {
 public:
  // Opens the console; a second request fails quietly and changes nothing.
  bool Open();
  bool IsOpen() const { return open_; }
  void Print(std::string_view text) const;

 private:
  std::atomic<bool> open_{false};
};

}  // namespace pc
