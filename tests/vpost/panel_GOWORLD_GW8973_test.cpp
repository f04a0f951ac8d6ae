// Panel GoWorld GW8973 (480x272, parallel 18-bit) with its halved pixel
// clock.

#include "panel_test.h"

namespace {

using namespace vpost_test;

// Brings up a 480x272 panel through the shared PanelTest checks and compares the registers with
// kPanel.registers. Its pixel clock uses both dividers: 240 MHz / (2 x 14) gives the 8571 kHz
// noted at CLKDIV1.
const PanelModule kPanel = {vpostLCMInit_GOWORLD_GW8973,
                            vpostLCMDeinit_GOWORLD_GW8973,
                            format(480, 272),
                            {{"LCDCCtl", 0x00110003},
                             {"TCON1", 0x00012606},
                             {"TCON2", 0x00020809},
                             {"TCON3", 0x01DF0110},
                             {"TCON4", 0x01E00003},
                             {"TVCtl", 0x00000400},
                             {"GPBFUN", 0xC0000000},
                             {"GPCFUN", 0xFFFFFFFF},
                             {"GPDFUN", 0x00FC0000},
                             {"GPEFUN", 0x0000000F},
                             {"AHBCLK", 0x09000000},
                             {"CLKDIV1", 13u << 8 | 3u << 3 | 1u}}};  // N0 1, N1 13: 8571 kHz

class Gw8973 : public PanelTest {};

TEST_F(Gw8973, BringsUpThePanel) { expect_bring_up(kPanel); }

TEST_F(Gw8973, AllocatesWithoutACallersBuffer) { expect_allocation(kPanel); }

TEST_F(Gw8973, BacklightEnableHighAndGpd0Low) {
  // Both registers are preloaded with non-GPIO functions, two bits a pin. GPEFUN must fall from
  // 0xF to 0x3, since pin 1 is taken and pin 0 belongs to someone else; in GPDFUN pin 0 is the one
  // taken, so 0x3 becomes 0.
  sim::bus::poke(kGPEFUN, 0xF);
  sim::bus::poke(kGPDFUN, 0x3);
  vpostEnaBacklight();
  EXPECT_EQ(sim::bus::peek(kGPEFUN), 0x3u);
  EXPECT_EQ(sim::bus::peek(kGPDFUN), 0x0u);
  EXPECT_TRUE(sim::gpio::is_output(sim::gpio::E, 1));
  EXPECT_TRUE(sim::gpio::level(sim::gpio::E, 1));
  EXPECT_TRUE(sim::gpio::is_output(sim::gpio::D, 0));
  EXPECT_FALSE(sim::gpio::level(sim::gpio::D, 0));
}

}  // namespace
