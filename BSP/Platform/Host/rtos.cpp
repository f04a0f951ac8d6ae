// The kernel's recursive mutex and tick count on the host.
//
// Each mutex remembers its holder and depth, so that giving a mutex one does
// not hold fails as the kernel's does, and tests can see whether a call left
// it held.

#include "rtos.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "sim/clock.h"
#include "sim/failure.h"
#include "sim/kernel.h"

namespace {

struct RecursiveMutex {
  std::recursive_timed_mutex lock;
  std::atomic<std::thread::id> holder{};
  int depth = 0;                // changed only by the holder
  std::atomic<int> waiting{0};  // threads blocked in a take
};

std::atomic<int> g_alive{0};
std::atomic<int> g_waiting{0};

RecursiveMutex* as_mutex(SemaphoreHandle_t handle) { return static_cast<RecursiveMutex*>(handle); }

bool acquire(RecursiveMutex& m, TickType_t wait) {
  if (wait == portMAX_DELAY) {
    if (m.lock.try_lock()) return true;
    ++m.waiting;
    ++g_waiting;
    m.lock.lock();
    --g_waiting;
    --m.waiting;
    return true;
  }
  if (wait == 0) return m.lock.try_lock();
  // A bounded wait can only be measured in real time here: other threads move
  // real time, not virtual time.
  return m.lock.try_lock_for(std::chrono::milliseconds(wait * 1000ull / configTICK_RATE_HZ));
}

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
  if (!acquire(m, xTicksToWait)) return pdFALSE;
  m.holder.store(std::this_thread::get_id());
  ++m.depth;
  return pdTRUE;
}

BaseType_t xSemaphoreGiveRecursive(SemaphoreHandle_t xMutex) {
  if (xMutex == nullptr) {
    sim::fail("xSemaphoreGiveRecursive on a null mutex");
    return pdFALSE;
  }
  RecursiveMutex& m = *as_mutex(xMutex);
  if (m.holder.load() != std::this_thread::get_id()) return pdFALSE;
  if (--m.depth == 0) m.holder.store(std::thread::id{});
  m.lock.unlock();
  return pdTRUE;
}

void vSemaphoreDelete(SemaphoreHandle_t xSemaphore) {
  if (xSemaphore == nullptr) return;
  RecursiveMutex* m = as_mutex(xSemaphore);
  if (m->holder.load() != std::thread::id{}) {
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
  return m->holder.load() == std::this_thread::get_id() ? m->depth : 0;
}

bool held(SemaphoreHandle_t mutex) { return as_mutex(mutex)->holder.load() != std::thread::id{}; }

int tasks_waiting() { return g_waiting.load(); }

}  // namespace sim::kernel
