// The program's malloc, with the switch of heap_fault.h in front of the
// allocator that would serve it otherwise.
#include "heap_fault.h"

#include <cstddef>

namespace {
bool g_exhausted = false;
}  // namespace

extern "C" {
void* __libc_malloc(size_t size);
[[gnu::weak]] void* __interceptor_malloc(size_t size);
void* malloc(size_t size) noexcept {
  if (g_exhausted) return nullptr;
  return __interceptor_malloc != nullptr ? __interceptor_malloc(size) : __libc_malloc(size);
}
}  // extern "C"

namespace sim::heap {

HeapExhausted::HeapExhausted() { g_exhausted = true; }
HeapExhausted::~HeapExhausted() { g_exhausted = false; }

}  // namespace sim::heap
