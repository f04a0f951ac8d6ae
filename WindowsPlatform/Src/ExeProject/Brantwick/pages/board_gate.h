// One thread drives the board at a time: a page job or the connect run. The
// one that wants the board takes the gate first and lets it go when done;
// the window's thread sends nothing to the board while someone else holds
// it (table refreshes, queries and the reconnect timer look first).
#pragma once

#include <atomic>

namespace brantwick {

class BoardGate {
 public:
  // True when the board was free: it is then the caller's until End.
  bool TryBegin() { return !busy_.exchange(true); }
  void End() { busy_ = false; }
  bool Busy() const { return busy_; }

 private:
  std::atomic<bool> busy_{false};
};

}  // namespace brantwick
