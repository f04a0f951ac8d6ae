// The SPU model through raw register accesses: read heads fetch at the
// output rate and loop over their rings, stereo halves and fractional rates,
// events and their interrupt line, reset, and what is not modelled.

#include <gtest/gtest.h>

#include <vector>

#include "sim/sim.h"
#include "sim/spu.h"
#include "spu_registers.h"
#include "sim_failures.h"
#include "syslib.h"

namespace {

using namespace sim::spu;
using namespace spu_registers;

UINT32 addr(const void* p) { return (UINT32)(UINTPTR)p; }

// 48 kHz exactly: UPLL 245.76 MHz / (1 x 40 x 128).
void clock_48k() {
  sim::board::ClockTree tree;
  tree.upll_khz = 245760;
  sim::board::set_clock_tree(tree);
  outp32(REG_AHBCLK, 1u << 25 | 1u << 30);
  outp32(REG_CLKDIV1, 3u << 19 | 39u << 24);
}

void window(unsigned ch, UINT32 function) { outp32(CH_CTRL, ch << 24 | function); }

// Channel 'ch' loops over [base, end) with the threshold at 'mid'.
void set_ring(unsigned ch, const void* base, const void* mid, const void* end, UINT32 type, UINT32 dfa) {
  window(ch, 1);
  outp32(kBase + S_ADDR, addr(base));
  outp32(kBase + M_ADDR, addr(mid));
  outp32(kBase + E_ADDR, addr(end));
  outp32(kBase + CH_PAR_1, type);
  window(ch, 2);
  outp32(kBase + CH_PAR_2, dfa);
  window(ch, 0x43);
}

UINT32 loaded(unsigned ch, UINT32 offset) {
  window(ch, 1);
  return inp32(kBase + offset);
}

class SpuModel : public testing::Test {
 protected:
  void SetUp() override {
    attach();
    clock_48k();
  }
};

TEST_F(SpuModel, MonoHeadFetchesAtTheOutputRateLoopsAndRaisesItsEvents) {
  std::vector<INT16> ring = {1, 2, 3, 4, 5, 6, 7, 8};
  set_ring(0, &ring[0], &ring[4], ring.data() + ring.size(), kSourceMono, 1024);
  outp32(CH_EN, 1);
  outp32(CTRL, 1);
  sim::clock::advance(250);  // 12 frames
  std::vector<INT16> expected = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
  EXPECT_EQ(speaker(), expected);
  EXPECT_EQ(loaded(0, CUR_ADDR), addr(&ring[4]));
  EXPECT_EQ(loaded(0, PA_ADDR), addr(&ring[0])) << "PA_ADDR reads the loop start";
  EXPECT_EQ(loaded(0, CH_EVENT) & 0x3F00, 0x300u) << "threshold and end-address events";
  EXPECT_EQ(inp32(CH_IRQ), 0u) << "no event enabled";
  // Stopping the unit freezes the head.
  outp32(CTRL, 0);
  sim::clock::advance(1000);
  EXPECT_EQ(speaker().size(), expected.size());
}

TEST_F(SpuModel, StereoPairsPlayLeftThenRightAndDfaSetsTheSampleRate) {
  std::vector<INT16> ring = {10, -10, 11, -11, 12, -12, 13, -13};
  const INT16* end = ring.data() + ring.size();
  set_ring(0, &ring[0], &ring[4], end, kSourceLeft, 512);
  set_ring(1, &ring[0], &ring[4], end, kSourceRight, 512);
  outp32(CH_EN, 3);
  outp32(CTRL, 1);
  sim::clock::advance(125);  // 6 frames at half rate: 3 pairs
  std::vector<INT16> expected = {10, -10, 11, -11, 12, -12};
  EXPECT_EQ(speaker(), expected);
  EXPECT_EQ(sim::spu::channel_register(0, CUR_ADDR), addr(&ring[6]));
}

TEST_F(SpuModel, EnabledEventsDriveTheLineUntilStoredBackWithTheirStatus) {
  std::vector<INT16> ring(8, 0);
  set_ring(2, &ring[0], &ring[4], ring.data() + ring.size(), kSourceMono, 1024);
  window(2, 1);
  outp32(kBase + CH_EVENT, 0x01);  // threshold enabled
  window(2, 0x83);
  outp32(CH_EN, 1u << 2);
  outp32(CTRL, 1);
  sim::clock::advance(100);  // 4 frames: the head reaches the threshold
  EXPECT_EQ(inp32(CH_IRQ), 1u << 2);
  EXPECT_TRUE(sim::irq::line(IRQ_SPU));
  UINT32 events = loaded(2, CH_EVENT);
  EXPECT_EQ(events & 0x3F00, 0x100u);
  outp32(kBase + CH_EVENT, events);  // write one to clear
  window(2, 0x83);
  EXPECT_EQ(inp32(CH_IRQ), 0u);
  EXPECT_FALSE(sim::irq::line(IRQ_SPU));
  EXPECT_EQ(channel_register(2, CH_EVENT), 0x01u) << "enable kept";
}

TEST_F(SpuModel, ResetClearsChannelsAndUnmodelledPlayingIsReported) {
  std::vector<INT16> ring(8, 0);
  set_ring(0, &ring[0], &ring[4], ring.data() + ring.size(), 5, 1024);
  outp32(CH_EN, 1);
  {
    SimFailures failures;
    outp32(CTRL, 1);
    sim::clock::advance(kUpdateMicros);
    ASSERT_EQ(failures.messages().size(), 1u);
    EXPECT_NE(failures.messages()[0].find("source type 5"), std::string::npos);
  }
  outp32(CTRL, 1u << 16);
  EXPECT_EQ(channel_register(0, S_ADDR), 0u);
  EXPECT_EQ(inp32(CH_EN), 0u);
  EXPECT_TRUE(speaker().empty());
}

}  // namespace
