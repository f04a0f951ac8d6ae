// The kernel's recursive mutex and tick count on the host.
//
// Each mutex remembers its holder and depth, so that giving a mutex one does
// not hold fails as the kernel's does, and tests can see whether a call left
// it held.

#include "rtos.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "sim/clock.h"
#include "sim/failure.h"
#include "sim/kernel.h"

namespace {

// A lock word as the kernel keeps one: taking a free mutex or taking it again
// is one atomic exchange or a plain count, with no call into the host's
// kernel; only a task that has to wait sleeps on the word (a futex).
struct RecursiveMutex {
  int state = 0;                        // kFree, kHeld or kContended; changed by exchange only
  std::atomic<int> holder_task{-1};     // current_task() of the holder; kNoTask: none
  std::atomic<pthread_t> holder_id{0};  // the holder's thread when its task is kUnknownTask
  int depth = 0;                        // changed only by the holder
  std::atomic<int> waiting{0};          // threads blocked in a take
  // The frame of the outermost take (0: none). It lies on the holder's
  // stack, where no other thread's frame can: a give from that frame needs
  // no look-up of the running task.
  std::atomic<uintptr_t> take_frame{0};
};

// ---- The running task ---------------------------------------------------------
//
// On the board the kernel knows the running task. Here a thread is known by
// its stack: each thread that takes a mutex registers its stack's range
// once (its exit removes it), and from then on the stack pointer alone tells
// which task runs. Reading the thread pointer instead would call a kernel
// helper on the chip's instruction set, which costs as much as a system
// call under an emulator.

constexpr int kNoTask = -1;
constexpr int kUnknownTask = -2;  // a stack that could not be registered: the thread's ID decides
constexpr int kTaskSlots = 64;

// A range moves through empty ones only (an empty range: lo above hi), so a
// reader never takes one task's bounds for another's.
struct TaskSlot {
  std::atomic<uintptr_t> lo{UINTPTR_MAX};
  std::atomic<uintptr_t> hi{0};
};

TaskSlot g_tasks[kTaskSlots];
std::atomic<int> g_task_slots_used{0};
std::mutex g_task_lock;  // registration and removal
pthread_key_t g_task_key;
std::once_flag g_task_key_once;

// Plain loads: acquiring ones would each call a kernel helper for a barrier
// on the chip's instruction set, and a thread's own slot was written before
// it first looks (its registration happens on its own thread).
bool stack_in_slot(uintptr_t sp, int i) {
  uintptr_t hi = g_tasks[i].hi.load(std::memory_order_relaxed);
  if (sp >= hi) return false;
  uintptr_t lo = g_tasks[i].lo.load(std::memory_order_relaxed);
  return sp >= lo && g_tasks[i].hi.load(std::memory_order_relaxed) == hi;
}

// The slot found last: the same task usually takes and gives again.
std::atomic<int> g_last_task{0};

[[gnu::always_inline]] inline int task_of_stack(uintptr_t sp) {
  int last = g_last_task.load(std::memory_order_relaxed);
  if (stack_in_slot(sp, last)) return last;
  int n = g_task_slots_used.load(std::memory_order_relaxed);
  for (int i = 0; i < n; ++i) {
    if (!stack_in_slot(sp, i)) continue;
    g_last_task.store(i, std::memory_order_relaxed);
    return i;
  }
  return kNoTask;
}

void forget_task(void* slot_plus_one) {
  std::lock_guard<std::mutex> guard(g_task_lock);
  TaskSlot& t = g_tasks[reinterpret_cast<intptr_t>(slot_plus_one) - 1];
  t.lo.store(UINTPTR_MAX, std::memory_order_release);
  t.hi.store(0, std::memory_order_release);
}

// Out of line: the look-up above stays small enough to be inlined.
[[gnu::noinline, gnu::cold]] int register_task(uintptr_t sp) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return kUnknownTask;
  void* base = nullptr;
  size_t size = 0;
  int got = pthread_attr_getstack(&attr, &base, &size);
  pthread_attr_destroy(&attr);
  uintptr_t lo = reinterpret_cast<uintptr_t>(base), hi = lo + size;
  if (got != 0 || sp < lo || sp >= hi) return kUnknownTask;
  std::call_once(g_task_key_once, [] { pthread_key_create(&g_task_key, forget_task); });
  std::lock_guard<std::mutex> guard(g_task_lock);
  for (int i = 0; i < kTaskSlots; ++i) {
    if (g_tasks[i].hi.load(std::memory_order_relaxed) != 0) continue;
    g_tasks[i].hi.store(hi, std::memory_order_release);
    g_tasks[i].lo.store(lo, std::memory_order_release);
    if (g_task_slots_used.load(std::memory_order_relaxed) <= i)
      g_task_slots_used.store(i + 1, std::memory_order_release);
    pthread_setspecific(g_task_key, reinterpret_cast<void*>(static_cast<intptr_t>(i) + 1));
    return i;
  }
  return kUnknownTask;
}

[[gnu::always_inline]] inline int current_task() {
  auto sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  int task = task_of_stack(sp);
  return task != kNoTask ? task : register_task(sp);
}

constexpr int kFree = 0;
constexpr int kHeld = 1;
constexpr int kContended = 2;  // held, and a task may sleep on it

std::atomic<int> g_alive{0};
std::atomic<int> g_waiting{0};

RecursiveMutex* as_mutex(SemaphoreHandle_t handle) { return static_cast<RecursiveMutex*>(handle); }

// An atomic exchange of the lock word. The chip's instruction set before
// ARMv6 has SWP for it; the compiler's atomics there call a kernel helper,
// which costs as much as a system call under an emulator.
int exchange(int* word, int value) {
#if defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH < 6
  int old;
  __asm__ __volatile__("swp %0, %2, [%1]" : "=&r"(old) : "r"(word), "r"(value) : "memory");
  return old;
#else
  return __atomic_exchange_n(word, value, __ATOMIC_ACQ_REL);
#endif
}

[[gnu::noinline]] void futex_wait(int* word, int value) { syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0); }
[[gnu::noinline]] void futex_wake_all(int* word) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0); }

// A take by exchange alone: a taker that finds the word held marks it
// contended before it sleeps, and whoever then takes it keeps the mark, so
// the give that follows wakes the sleepers.
bool try_take(RecursiveMutex& m) { return exchange(&m.state, kHeld) == kFree || exchange(&m.state, kContended) == kFree; }

void take_waiting(RecursiveMutex& m) {
  ++m.waiting;
  ++g_waiting;
  while (exchange(&m.state, kContended) != kFree) futex_wait(&m.state, kContended);
  --g_waiting;
  --m.waiting;
}

[[gnu::noinline]] bool acquire_held(RecursiveMutex& m, TickType_t wait) {
  if (wait == 0) {
    // Failing, the word keeps its contended mark: at worst a give wakes no one.
    return exchange(&m.state, kContended) == kFree;
  }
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

bool acquire(RecursiveMutex& m, TickType_t wait) {
  return exchange(&m.state, kHeld) == kFree || acquire_held(m, wait);
}

void release(RecursiveMutex& m) {
  if (exchange(&m.state, kFree) == kContended) futex_wake_all(&m.state);
}

bool held_by(const RecursiveMutex& m, int task) {
  int holder = m.holder_task.load(std::memory_order_relaxed);
  if (task != kUnknownTask) return holder == task;
  return holder == kUnknownTask && m.holder_id.load(std::memory_order_relaxed) == pthread_self();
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
  int task = current_task();
  if (held_by(m, task)) {
    ++m.depth;
    return pdTRUE;
  }
  if (!acquire(m, xTicksToWait)) return pdFALSE;
  m.holder_id.store(task == kUnknownTask ? pthread_self() : 0, std::memory_order_relaxed);
  m.holder_task.store(task, std::memory_order_relaxed);
  m.depth = 1;
  m.take_frame.store(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), std::memory_order_relaxed);
  return pdTRUE;
}

BaseType_t xSemaphoreGiveRecursive(SemaphoreHandle_t xMutex) {
  if (xMutex == nullptr) {
    sim::fail("xSemaphoreGiveRecursive on a null mutex");
    return pdFALSE;
  }
  RecursiveMutex& m = *as_mutex(xMutex);
  // A give from the frame of the outermost take (a call's lock taken and
  // given by one caller): the giver is the holder. Otherwise, ask who runs.
  auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  bool same_frame = m.take_frame.load(std::memory_order_relaxed) == frame;
  if (!(same_frame && m.depth == 1) && !held_by(m, current_task())) return pdFALSE;
  if (--m.depth != 0) return pdTRUE;
  m.take_frame.store(0, std::memory_order_relaxed);
  m.holder_task.store(kNoTask, std::memory_order_relaxed);
  release(m);
  return pdTRUE;
}

void vSemaphoreDelete(SemaphoreHandle_t xSemaphore) {
  if (xSemaphore == nullptr) return;
  RecursiveMutex* m = as_mutex(xSemaphore);
  if (__atomic_load_n(&m->state, __ATOMIC_ACQUIRE) != kFree) {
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
  return held_by(*m, current_task()) ? m->depth : 0;
}

bool held(SemaphoreHandle_t mutex) { return __atomic_load_n(&as_mutex(mutex)->state, __ATOMIC_ACQUIRE) != kFree; }

int tasks_waiting() { return g_waiting.load(); }

}  // namespace sim::kernel
