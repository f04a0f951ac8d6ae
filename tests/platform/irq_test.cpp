// The interrupt controller as drivers meet it through the board library.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim.h"
#include "sim_failures.h"
#include "syslib.h"

namespace {

// The board library takes and hands back handlers as PVOID, so the tests use this cast both to
// install a handler and to compare the one returned.
PVOID as_isr(void (*handler)()) { return reinterpret_cast<PVOID>(handler); }

// A negative entry marks the end of the handler for that source, not another run.
std::vector<int> g_calls;  // which handlers ran, in order
// Must be at least 1 before the I2C line is raised: from 0 the handler's decrement goes to -1 and
// leaves the line up.
int g_clear_after = 0;     // calls before the handler clears its line

// Leaves its line as it is, so a level source served by it stays asserted; the storm test relies
// on that.
void adc_isr() { g_calls.push_back(IRQ_ADC); }
void vpost_isr() {
  g_calls.push_back(IRQ_VPOST);
  sim::irq::lower(IRQ_VPOST);
}
void edma_isr() {
  g_calls.push_back(IRQ_EDMA);
  sim::irq::lower(IRQ_EDMA);
}
// With g_clear_after at 3 the first two calls count down to 2 and 1 and return with the line still
// up; the third reaches 0 and lowers it.
void i2c_isr_clearing_late() {
  g_calls.push_back(IRQ_I2C);
  if (--g_clear_after == 0) sim::irq::lower(IRQ_I2C);
}

class Irq : public testing::Test {
 protected:
  // The list is a global and outlives each fixture, so it is emptied here. g_clear_after is not,
  // and tests using the I2C handler set it themselves.
  void SetUp() override { g_calls.clear(); }
};

TEST_F(Irq, InstallReturnsThePreviousHandler) {
  EXPECT_EQ(sysInstallISR(IRQ_LEVEL_1, IRQ_VPOST, as_isr(vpost_isr)), nullptr);
  EXPECT_EQ(sysInstallISR(IRQ_LEVEL_7, IRQ_VPOST, as_isr(edma_isr)), as_isr(vpost_isr));
  EXPECT_EQ(sim::irq::handler(IRQ_VPOST), &edma_isr);
  EXPECT_EQ(sim::irq::level(IRQ_VPOST), 7u);
}

TEST_F(Irq, AMaskedSourceWaitsUntilItIsEnabled) {
  sysInstallISR(IRQ_LEVEL_1, IRQ_VPOST, as_isr(vpost_isr));
  sim::irq::raise(IRQ_VPOST);
  SYS_SPIN();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(sim::irq::pending(IRQ_VPOST));
  sysEnableInterrupt(IRQ_VPOST);  // delivered as it is unmasked
  EXPECT_EQ(g_calls, std::vector<int>{IRQ_VPOST});
}

TEST_F(Irq, TheCpuMaskHoldsEverythingBackUntilItIsLifted) {
  sysInstallISR(IRQ_LEVEL_1, IRQ_VPOST, as_isr(vpost_isr));
  sysEnableInterrupt(IRQ_VPOST);
  sysSetLocalInterrupt(DISABLE_IRQ);
  sim::irq::raise(IRQ_VPOST);
  SYS_SPIN();
  // Asks for delivery outright, so the empty list shows that the CPU mask holds even then.
  sim::irq::deliver();
  EXPECT_TRUE(g_calls.empty());
  sysSetLocalInterrupt(ENABLE_IRQ);
  EXPECT_EQ(g_calls, std::vector<int>{IRQ_VPOST});
}

TEST_F(Irq, DisablingASourceStopsItsDelivery) {
  sysInstallISR(IRQ_LEVEL_1, IRQ_VPOST, as_isr(vpost_isr));
  sysEnableInterrupt(IRQ_VPOST);
  sysDisableInterrupt(IRQ_VPOST);
  sim::irq::raise(IRQ_VPOST);
  SYS_SPIN();
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(Irq, TheMostUrgentLevelGoesFirstThenTheLowerSource) {
  sysInstallISR(IRQ_LEVEL_7, IRQ_VPOST, as_isr(vpost_isr));
  sysInstallISR(IRQ_LEVEL_1, IRQ_EDMA, as_isr(edma_isr));
  sysInstallISR(IRQ_LEVEL_7, IRQ_I2C, as_isr(i2c_isr_clearing_late));
  // The I2C handler clears its line on the first call and so appears once in the list.
  g_clear_after = 1;
  // With the CPU masked all three sources are pending together, and the order of the calls is the
  // controller's choice at one moment.
  sysSetLocalInterrupt(DISABLE_IRQ);
  // Raised in the reverse of the expected order, so order of arrival cannot explain a pass. EDMA
  // wins by level 1; VPOST and I2C share level 7, where the lower source number goes first.
  for (int source : {IRQ_I2C, IRQ_VPOST, IRQ_EDMA}) {
    sysEnableInterrupt(static_cast<INT_SOURCE_E>(source));
    sim::irq::raise(source);
  }
  sysSetLocalInterrupt(ENABLE_IRQ);
  EXPECT_EQ(g_calls, (std::vector<int>{IRQ_EDMA, IRQ_VPOST, IRQ_I2C}));
}

TEST_F(Irq, ALevelSourceIsTakenAgainWhileItStaysAsserted) {
  sysInstallISR(IRQ_LEVEL_1, IRQ_I2C, as_isr(i2c_isr_clearing_late));
  // Two calls return with the line still up and the source is taken again; the third clears it,
  // which gives the three calls expected below.
  g_clear_after = 3;
  sysEnableInterrupt(IRQ_I2C);
  sim::irq::raise(IRQ_I2C);
  sim::irq::deliver();
  EXPECT_EQ(g_calls.size(), 3u);
  EXPECT_FALSE(sim::irq::pending(IRQ_I2C));
}

TEST_F(Irq, AHandlerThatNeverClearsItsSourceIsAStormThatFailsAndMasksIt) {
  SimFailures failures;
  // adc_isr does not lower the line, so the limit is what ends the deliveries: after 50 calls the
  // storm is reported and the source masked.
  sim::irq::set_storm_limit(50);
  sysInstallISR(IRQ_LEVEL_1, IRQ_ADC, as_isr(adc_isr));
  sysEnableInterrupt(IRQ_ADC);
  sim::irq::raise(IRQ_ADC);
  SYS_SPIN();
  ASSERT_EQ(failures.messages().size(), 1u);
  EXPECT_NE(failures.messages()[0].find("storm"), std::string::npos);
  EXPECT_EQ(g_calls.size(), 50u);
  EXPECT_EQ(sim::irq::deliveries(IRQ_ADC), 50u);
  EXPECT_FALSE(sim::irq::enabled(IRQ_ADC));
}

TEST_F(Irq, AnUnmaskedSourceWithoutHandlerIsReported) {
  SimFailures failures;
  sysEnableInterrupt(IRQ_ADC);
  sim::irq::raise(IRQ_ADC);
  SYS_SPIN();
  ASSERT_EQ(failures.messages().size(), 1u);
  EXPECT_NE(failures.messages()[0].find("no handler"), std::string::npos);
}

TEST_F(Irq, TriggerModesDecideWhatCounts) {
  struct Case {
    UINT32 type;
    bool initial;            // line level before the source is unmasked
    std::vector<bool> line;  // levels driven in turn, a delivery after each
    std::size_t calls;
  };
  // The first case starts low: the first true is a rising edge, the second is none, and the last
  // true after a false is the second edge. The level cases drive the inactive level alone, because
  // adc_isr would leave an active one asserted and cause a storm.
  const Case cases[] = {
      {POSITIVE_EDGE_TRIGGER, false, {true, true, false, true}, 2},   // two rising edges
      {NEGATIVE_EDGE_TRIGGER, false, {true, false, false, true}, 1},  // one falling edge
      {LOW_LEVEL_SENSITIVE, true, {true, true}, 0},                   // high is inactive
      {HIGH_LEVEL_SENSITIVE, false, {false, false}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // All cases share one test and SetUp runs once for it, so the simulation and the call list are
    // put back here, or calls of one case would count in the next.
    sim::reset();
    g_calls.clear();
    sysInstallISR(IRQ_LEVEL_1, IRQ_ADC, as_isr(adc_isr));
    sysSetInterruptType(IRQ_ADC, c.type);
    // Set before the source is unmasked: the low-level case needs its line high by then, or it
    // would be active at once.
    sim::irq::set_line(IRQ_ADC, c.initial);
    sysEnableInterrupt(IRQ_ADC);
    for (bool level : c.line) {
      sim::irq::set_line(IRQ_ADC, level);
      sim::irq::deliver();
    }
    EXPECT_EQ(g_calls.size(), c.calls);
  }
}

// adc_isr records IRQ_ADC whichever source it serves, so the number of calls is checked and not
// the entry. Taking the edge uses it up, without the handler clearing anything.
TEST_F(Irq, AnEdgeWhileMaskedIsKeptUntilUnmasked) {
  sysInstallISR(IRQ_LEVEL_1, IRQ_EXTINT0, as_isr(adc_isr));
  sysSetInterruptType(IRQ_EXTINT0, POSITIVE_EDGE_TRIGGER);
  sim::irq::pulse(IRQ_EXTINT0);
  EXPECT_TRUE(sim::irq::pending(IRQ_EXTINT0));
  sysEnableInterrupt(IRQ_EXTINT0);
  EXPECT_EQ(g_calls.size(), 1u);
  EXPECT_FALSE(sim::irq::pending(IRQ_EXTINT0));
}

// A handler that masks the CPU, raises another source and returns: nothing
// nests, the second runs after the first, and the CPU mask comes back.
void vpost_isr_raising_edma() {
  g_calls.push_back(IRQ_VPOST);
  sim::irq::lower(IRQ_VPOST);
  sysSetLocalInterrupt(DISABLE_IRQ);
  sim::irq::raise(IRQ_EDMA);
  sim::irq::deliver();
  // If EDMA ran nested, its entry would fall between the two VPOST entries.
  g_calls.push_back(-IRQ_VPOST);
}

TEST_F(Irq, HandlersDoNotNestAndLeaveTheCpuMaskAsTheyFoundIt) {
  // EDMA gets the more urgent level, so urgency alone would let it interrupt this handler; the
  // rule against nesting is what makes it wait.
  sysInstallISR(IRQ_LEVEL_7, IRQ_VPOST, as_isr(vpost_isr_raising_edma));
  sysInstallISR(IRQ_LEVEL_1, IRQ_EDMA, as_isr(edma_isr));
  sysEnableInterrupt(IRQ_EDMA);
  sysEnableInterrupt(IRQ_VPOST);
  sim::irq::raise(IRQ_VPOST);
  sim::irq::deliver();
  EXPECT_EQ(g_calls, (std::vector<int>{IRQ_VPOST, -IRQ_VPOST, IRQ_EDMA}));
  EXPECT_TRUE(sim::irq::cpu_enabled());
  EXPECT_FALSE(sim::irq::in_handler());
}

// Source 32, level 9, trigger type 4 and CPU mask value 0x12 are each refused with one message,
// four in all. The refused level also leaves IRQ_ADC without a handler.
TEST_F(Irq, MisuseOfTheBoardLibraryIsReported) {
  SimFailures failures;
  EXPECT_EQ(sysInstallISR(IRQ_LEVEL_1, static_cast<INT_SOURCE_E>(32), as_isr(adc_isr)), nullptr);
  sysInstallISR(9, IRQ_ADC, as_isr(adc_isr));
  sysSetInterruptType(IRQ_ADC, 4);
  sysSetLocalInterrupt(0x12);
  EXPECT_EQ(failures.messages().size(), 4u);
  EXPECT_EQ(sim::irq::handler(IRQ_ADC), nullptr);
}

}  // namespace
