// The kernel's recursive mutex and tick count on the host.
//
// Each mutex remembers its holder and depth, so that giving a mutex one does
// not hold fails as the kernel's does, and tests can see whether a call left
// it held.

#include "rtos.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sim/clock.h"
#include "sim/failure.h"
#include "sim/kernel.h"

namespace {

// A lock word as the kernel keeps one: taking a free mutex or taking it again
// is a compare-and-swap or a plain count, with no call into the host's
// kernel; only a task that has to wait sleeps on the word.
struct RecursiveMutex {
  std::atomic<int> state{0};           // kFree, kHeld or kContended
  std::atomic<pthread_t> holder{0};    // written only by the holder
  int depth = 0;                       // changed only by the holder
  std::atomic<int> waiting{0};         // threads blocked in a take
};

constexpr int kFree = 0;
constexpr int kHeld = 1;
constexpr int kContended = 2;  // held, and a task may sleep on it

std::atomic<int> g_alive{0};
std::atomic<int> g_waiting{0};

RecursiveMutex* as_mutex(SemaphoreHandle_t handle) { return static_cast<RecursiveMutex*>(handle); }

bool try_take(RecursiveMutex& m) {
  int expected = kFree;
  return m.state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire);
}

// Sleeps until the mutex is given, then takes it marked as contended (others
// may still sleep on it).
void take_waiting(RecursiveMutex& m) {
  ++m.waiting;
  ++g_waiting;
  while (m.state.exchange(kContended, std::memory_order_acquire) != kFree) m.state.wait(kContended);
  --g_waiting;
  --m.waiting;
}

bool acquire(RecursiveMutex& m, TickType_t wait) {
  if (try_take(m)) return true;
  if (wait == 0) return false;
  if (wait == portMAX_DELAY) {
    take_waiting(m);
    return true;
  }
  // A bounded wait can only be measured in real time here: other threads move
  // real time, not virtual time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait * 1000ull / configTICK_RATE_HZ);
  while (!try_take(m)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

void release(RecursiveMutex& m) {
  if (m.state.exchange(kFree, std::memory_order_release) == kContended) m.state.notify_all();
}

bool held_by_caller(const RecursiveMutex& m) { return m.holder.load(std::memory_order_relaxed) == pthread_self(); }

}  // namespace

extern "C" {

SemaphoreHandle_t xSemaphoreCreateRecursiveMutex(void) {
  ++g_alive;
  return new RecursiveMutex;
}

BaseType_t xSemaphoreTakeRecursive(SemaphoreHandle_t xMutex, TickType_t xTicksToWait) {
  if (xMutex == nullptr) {
    sim::fail("xSemaphoreTakeRecursive on a null mutex");
    return pdFALSE;
  }
  RecursiveMutex& m = *as_mutex(xMutex);
  if (held_by_caller(m)) {
    ++m.depth;
    return pdTRUE;
  }
  if (!acquire(m, xTicksToWait)) return pdFALSE;
  m.holder.store(pthread_self(), std::memory_order_relaxed);
  m.depth = 1;
  return pdTRUE;
}

BaseType_t xSemaphoreGiveRecursive(SemaphoreHandle_t xMutex) {
  if (xMutex == nullptr) {
    sim::fail("xSemaphoreGiveRecursive on a null mutex");
    return pdFALSE;
  }
  RecursiveMutex& m = *as_mutex(xMutex);
  if (!held_by_caller(m)) return pdFALSE;
  if (--m.depth != 0) return pdTRUE;
  m.holder.store(0, std::memory_order_relaxed);
  release(m);
  return pdTRUE;
}

void vSemaphoreDelete(SemaphoreHandle_t xSemaphore) {
  if (xSemaphore == nullptr) return;
  RecursiveMutex* m = as_mutex(xSemaphore);
  if (m->state.load() != kFree) {
    sim::fail("vSemaphoreDelete of a mutex that is still held");
    return;
  }
  if (m->waiting.load() != 0) {
    sim::fail("vSemaphoreDelete of a mutex that a task waits on");
    return;
  }
  --g_alive;
  delete m;
}

TickType_t xTaskGetTickCount(void) { return sim::clock::kernel_ticks(); }

}  // extern "C"

namespace sim::kernel {

int mutexes_alive() { return g_alive.load(); }

int depth_held_here(SemaphoreHandle_t mutex) {
  RecursiveMutex* m = as_mutex(mutex);
  return held_by_caller(*m) ? m->depth : 0;
}

bool held(SemaphoreHandle_t mutex) { return as_mutex(mutex)->state.load() != kFree; }

int tasks_waiting() { return g_waiting.load(); }

}  // namespace sim::kernel
