// The kernel's recursive mutex and tick count, as the FAT library uses them.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "rtos.h"
#include "sim/sim.h"
#include "sim_failures.h"

namespace {

TEST(RecursiveMutex, NestsInOneThreadAndIsFreeOnlyWhenGivenBackAsOften) {
  SemaphoreHandle_t m = xSemaphoreCreateRecursiveMutex();
  ASSERT_NE(m, nullptr);
  // Counted after the creation, so this mutex is included and its deletion must lower the count by
  // one.
  int alive = sim::kernel::mutexes_alive();
  EXPECT_EQ(xSemaphoreTakeRecursive(m, portMAX_DELAY), pdTRUE);
  EXPECT_EQ(xSemaphoreTakeRecursive(m, portMAX_DELAY), pdTRUE);
  EXPECT_EQ(sim::kernel::depth_held_here(m), 2);

  // A second thread is needed because the holder's own take would just nest. The zero timeout
  // returns at once instead of waiting, and a mutex that was obtained is given back, so the probe
  // leaves it as it was.
  auto try_elsewhere = [m] {
    BaseType_t taken = pdFALSE;
    std::thread other([&] {
      taken = xSemaphoreTakeRecursive(m, 0);
      if (taken) xSemaphoreGiveRecursive(m);
    });
    other.join();
    return taken;
  };
  EXPECT_EQ(xSemaphoreGiveRecursive(m), pdTRUE);
  EXPECT_EQ(try_elsewhere(), pdFALSE);  // still held once
  EXPECT_EQ(xSemaphoreGiveRecursive(m), pdTRUE);
  EXPECT_FALSE(sim::kernel::held(m));
  EXPECT_EQ(try_elsewhere(), pdTRUE);

  vSemaphoreDelete(m);
  EXPECT_EQ(sim::kernel::mutexes_alive(), alive - 1);
}

// Covers both ways of not holding it: first nobody does, then another thread tries to give what
// this one holds. The depth stays at 1 after the refused give.
TEST(RecursiveMutex, GivingAMutexNotHeldFailsAndChangesNothing) {
  SemaphoreHandle_t m = xSemaphoreCreateRecursiveMutex();
  EXPECT_EQ(xSemaphoreGiveRecursive(m), pdFALSE);
  ASSERT_EQ(xSemaphoreTakeRecursive(m, portMAX_DELAY), pdTRUE);
  BaseType_t given_elsewhere = pdTRUE;
  // Joined in the same statement, so the result is written before it is read.
  std::thread([&] { given_elsewhere = xSemaphoreGiveRecursive(m); }).join();
  EXPECT_EQ(given_elsewhere, pdFALSE);
  EXPECT_EQ(sim::kernel::depth_held_here(m), 1);
  xSemaphoreGiveRecursive(m);
  vSemaphoreDelete(m);
}

TEST(RecursiveMutex, SerialisesThreads) {
  SemaphoreHandle_t m = xSemaphoreCreateRecursiveMutex();
  int counter = 0;  // guarded by m only
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      xSemaphoreTakeRecursive(m, portMAX_DELAY);
      xSemaphoreTakeRecursive(m, portMAX_DELAY);
      // Reading, yielding and then writing invites the other thread in between: without exclusion
      // it would read the same value and an increment would be lost. Two threads of 2000 rounds
      // must reach exactly 4000.
      int seen = counter;
      std::this_thread::yield();
      counter = seen + 1;
      xSemaphoreGiveRecursive(m);
      xSemaphoreGiveRecursive(m);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 4000);
  vSemaphoreDelete(m);
}

// Threads come and go (more of them than the stand-in keeps stacks for at
// once); each is told apart from the one that holds the mutex.
TEST(RecursiveMutex, ManyShortLivedThreadsEachNestAlone) {
  SemaphoreHandle_t m = xSemaphoreCreateRecursiveMutex();
  ASSERT_EQ(xSemaphoreTakeRecursive(m, portMAX_DELAY), pdTRUE);
  // This thread holds the mutex once at the start and end of each round. In between, one thread
  // meets it held and another takes it free, 80 threads in all.
  for (int i = 0; i < 40; ++i) {
    int depth = -1;
    BaseType_t taken_while_held = pdTRUE, given_by_stranger = pdTRUE;
    std::thread([&] {
      taken_while_held = xSemaphoreTakeRecursive(m, 0);
      given_by_stranger = xSemaphoreGiveRecursive(m);
    }).join();
    EXPECT_EQ(taken_while_held, pdFALSE) << i;
    EXPECT_EQ(given_by_stranger, pdFALSE) << i;
    // Must come before the next thread starts: that one waits without limit, and this one waits in
    // join, so holding on would block both for good.
    xSemaphoreGiveRecursive(m);
    std::thread([&] {
      xSemaphoreTakeRecursive(m, portMAX_DELAY);
      xSemaphoreTakeRecursive(m, portMAX_DELAY);
      depth = sim::kernel::depth_held_here(m);
      xSemaphoreGiveRecursive(m);
      xSemaphoreGiveRecursive(m);
    }).join();
    EXPECT_EQ(depth, 2) << i;
    ASSERT_EQ(xSemaphoreTakeRecursive(m, portMAX_DELAY), pdTRUE);
    EXPECT_EQ(sim::kernel::depth_held_here(m), 1) << i;
  }
  xSemaphoreGiveRecursive(m);
  EXPECT_FALSE(sim::kernel::held(m));
  vSemaphoreDelete(m);
}

TEST(RecursiveMutex, DeletingAHeldMutexIsReported) {
  SimFailures failures;
  SemaphoreHandle_t m = xSemaphoreCreateRecursiveMutex();
  xSemaphoreTakeRecursive(m, portMAX_DELAY);
  vSemaphoreDelete(m);
  EXPECT_EQ(failures.messages().size(), 1u);
  // Counts on the reported deletion having left the mutex in being, so that it can be given back
  // and deleted properly.
  xSemaphoreGiveRecursive(m);
  vSemaphoreDelete(m);
}

}  // namespace
