// Virtual time: tick counters that wrap, events in order, spins that follow
// the events, and the watchdog of waits that never end.

#include <gtest/gtest.h>

#include <vector>

#include "rtos.h"
#include "sim/sim.h"
#include "syslib.h"

namespace {

TEST(Ticks, UnsignedDifferencesSurviveTheWrap) {
  struct Case {
    std::uint32_t start;
    std::uint32_t step;
  };
  for (Case c : {Case{0xFFFFFFFAu, 10}, Case{0xFFFFFFFFu, 1}, Case{0, 500}, Case{0x7FFFFFFFu, 3}}) {
    SCOPED_TRACE(c.start);
    sim::clock::set_ticks(c.start);
    UINT32 before = sysGetTicks(TIMER0);
    EXPECT_EQ(before, c.start);
    sim::clock::step_ticks(c.step);
    EXPECT_EQ(sysGetTicks(TIMER0) - before, c.step);
  }
}

TEST(Ticks, BoardTicksCountAtOneHundredHertzAndKernelTicksAtOneThousand) {
  sim::clock::set_ticks(7);
  sim::clock::set_kernel_ticks(0xFFFFFF00u);
  sim::clock::advance(2'345'678);  // 2.345678 s
  EXPECT_EQ(sysGetTicks(TIMER0), 7u + 234u);
  EXPECT_EQ(xTaskGetTickCount(), 0xFFFFFF00u + 2345u);  // wrapped
}

TEST(Ticks, DelayWaitsItsTicksAcrossTheWrap) {
  sim::clock::set_ticks(0xFFFFFFFEu);
  UINT32 start = sysGetTicks(TIMER0);
  sysDelay(5);
  EXPECT_EQ(sysGetTicks(TIMER0) - start, 5u);
  EXPECT_EQ(sim::clock::now(), 50'000u);
}

TEST(Events, RunInTimeOrderThenSchedulingOrder) {
  std::vector<int> order;
  sim::clock::schedule_at(300, [&] { order.push_back(3); });
  sim::clock::schedule_at(100, [&] { order.push_back(1); });
  sim::clock::schedule_at(300, [&] { order.push_back(4); });
  auto dropped = sim::clock::schedule_at(200, [&] { order.push_back(99); });
  sim::clock::schedule_at(200, [&] {
    order.push_back(2);
    EXPECT_EQ(sim::clock::now(), 200u);
    sim::clock::schedule_in(50, [&] { order.push_back(25); });  // an event that schedules another
  });
  EXPECT_TRUE(sim::clock::cancel(dropped));
  EXPECT_FALSE(sim::clock::cancel(dropped));

  sim::clock::advance_to(299);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 25}));
  EXPECT_EQ(sim::clock::now(), 299u);
  sim::clock::advance(1);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 25, 3, 4}));
}

TEST(Spin, StopsAtTheNextEventOrMovesOneQuantum) {
  sim::clock::set_spin_quantum(100);
  sim::clock::schedule_at(30, [] {});
  sim::clock::spin();
  EXPECT_EQ(sim::clock::now(), 30u);
  sim::clock::spin();
  EXPECT_EQ(sim::clock::now(), 130u);
  sim::clock::schedule_at(10, [] {});  // already past: runs at once, time stays
  sim::clock::spin();
  EXPECT_EQ(sim::clock::now(), 130u);
  EXPECT_EQ(sim::clock::next_event(), UINT64_MAX);
}

// A flag set by an interrupt, as firmware waits for one.
bool g_done = false;
void set_done() {
  g_done = true;
  sim::irq::lower(IRQ_EDMA);
}

TEST(Spin, AWaitForAnInterruptEndsWhenTheDeviceRaisesIt) {
  g_done = false;
  sysInstallISR(IRQ_LEVEL_1, IRQ_EDMA, reinterpret_cast<PVOID>(&set_done));
  sysEnableInterrupt(IRQ_EDMA);
  sim::clock::schedule_at(12'345, [] { sim::irq::raise(IRQ_EDMA); });
  while (!g_done) SYS_SPIN();
  EXPECT_EQ(sim::clock::now(), 12'345u);
}

// The limit outlives a reset (tests reset the chip midway); the count starts
// again from it.
TEST(SpinDeathTest, AWaitThatNeverEndsStopsAtTheWatchdog) {
  EXPECT_DEATH(
      {
        sim::set_failure_handler(nullptr);
        sim::clock::set_watchdog(1'000'000);
        sim::reset();
        for (;;) SYS_SPIN();
      },
      "watchdog: the waits since the reset have spun through 1000 ms .*limit of 1000 ms: a wait that never ends");
}

}  // namespace
