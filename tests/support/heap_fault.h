// The heap running out, as a switch: while a HeapExhausted lives, every
// malloc of the program gives null. Programs that link k5t40_heap_fault get
// the program's own malloc, which hands on to the C library's (or to
// AddressSanitizer's, which then still watches every block).
#pragma once

namespace sim::heap {

class HeapExhausted {
 public:
  HeapExhausted();
  ~HeapExhausted();
  HeapExhausted(const HeapExhausted&) = delete;
  HeapExhausted& operator=(const HeapExhausted&) = delete;
};

}  // namespace sim::heap
