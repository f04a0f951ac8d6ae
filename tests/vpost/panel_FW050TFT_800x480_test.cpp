// Panel FW050TFT (800x480, parallel 24-bit, no backlight line).

#include "panel_test.h"

namespace {

using namespace vpost_test;

// Brings up an 800x480 panel through the shared PanelTest checks and compares the registers with
// kPanel.registers. N1 of 7 in CLKDIV1 divides the fixture's 240 MHz by 8, giving 30 MHz.
const PanelModule kPanel = {vpostLCMInit_FW050TFT_800x480,
                            vpostLCMDeinit_FW050TFT_800x480,
                            format(800, 480),
                            {{"LCDCCtl", 0x00210003},
                             {"TCON1", 0x00092DD1},
                             {"TCON2", 0x000A1716},
                             {"TCON3", 0x031F01E0},
                             {"TCON4", 0x03200003},
                             {"TVCtl", 0x00000400},
                             {"GPBFUN", 0xC2AA8000},
                             {"GPCFUN", 0xFFFFFFFF},
                             {"GPDFUN", 0x00FC0000},
                             {"GPEFUN", 0x0000000F},
                             {"AHBCLK", 0x09000000},
                             {"CLKDIV1", 7u << 8 | 3u << 3}}};

class Fw050 : public PanelTest {};

TEST_F(Fw050, BringsUpThePanel) { expect_bring_up(kPanel); }

TEST_F(Fw050, AllocatesWithoutACallersBuffer) { expect_allocation(kPanel); }

// The panel module still has to define vpostEnaBacklight, but the call must not touch a register:
// one access would leave an entry in the bus log.
TEST_F(Fw050, HasNoBacklightLine) {
  vpostEnaBacklight();
  EXPECT_TRUE(sim::bus::log().empty());
}

}  // namespace
