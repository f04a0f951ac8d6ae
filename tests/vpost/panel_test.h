// What every panel module's test checks: the registers after init with the
// caller's frame buffer, init with a buffer the driver allocates (and its
// failure), and deinit.
#pragma once

#include <functional>

#include "vpost_fixture.h"
#include "vpost_panel.h"

namespace vpost_test {

struct PanelModule {
  INT (*init)(PLCDFORMATEX, UINT32*);
  INT (*deinit)(void);
  LCDFORMATEX format;
  Snapshot registers;  // after init with the caller's buffer, from power-on
};

class PanelTest : public VpostTest {
 protected:
  void expect_bring_up(const PanelModule& panel) {
    LCDFORMATEX lcd = panel.format;
    EXPECT_EQ(panel.init(&lcd, frame_.data()), 0);
    EXPECT_EQ(snapshot(), panel.registers);
    EXPECT_EQ(vpost_reg(sim::vpost::kFSADDR), reinterpret_cast<std::uintptr_t>(frame_.data()));
    EXPECT_EQ(vpostGetFrameBuffer(), frame_.data());
    EXPECT_EQ(g_VAOrigFrameBuf, nullptr);  // the caller's buffer: nothing allocated

    // Deinit frees nothing of the caller's and stops refresh and the clock.
    EXPECT_EQ(panel.deinit(), 0);
    EXPECT_EQ(vpost_reg(sim::vpost::kLCDCCtl) & 1, 0u);
    EXPECT_EQ(sim::bus::peek(kAHBCLK), 0x01000000u);
    EXPECT_EQ(vpostGetFrameBuffer(), nullptr);
  }

  void expect_allocation(const PanelModule& panel) {
    LCDFORMATEX lcd = panel.format;
    EXPECT_EQ(panel.init(&lcd, nullptr), 0);
    ASSERT_NE(g_VAOrigFrameBuf, nullptr);
    std::uint32_t start = vpost_reg(sim::vpost::kFSADDR);
    EXPECT_EQ(start % 256, 0u);
    EXPECT_EQ(vpost_reg(sim::vpost::kFEADDR), start + lcd.nFrameBufferSize);
    EXPECT_EQ(panel.deinit(), 0);
    EXPECT_EQ(g_VAOrigFrameBuf, nullptr);

    // No heap for the buffer: the init fails with the controller stopped.
    lcd.nFrameBufferSize = 0x7FFFFF00;
    EXPECT_EQ(panel.init(&lcd, nullptr), (INT)ERR_NULL_BUF);
    EXPECT_EQ(vpost_reg(sim::vpost::kLCDCCtl) & 1, 0u);
    EXPECT_EQ(sim::bus::peek(kAHBCLK) & 0x08000000, 0x08000000u);  // the clock stays on
  }
};

}  // namespace vpost_test
