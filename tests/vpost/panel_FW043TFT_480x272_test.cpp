// Panel FW043TFT (480x272, parallel 24-bit), and the data-driven set-up of
// an equivalent description.

#include "panel_test.h"
#include "vpost_lcm.h"

namespace {

using namespace vpost_test;

// Brings up a 480x272 panel on the simulated chip and compares the registers it leaves with
// kPanel.registers. K5TxxLCMInit is then held to the same table, given the panel's numbers as
// data, so both ways of set-up must end in one state. The CLKDIV1 entry holds only for the 240 MHz
// UPLL the fixture sets: 240 / 26 is about 9.23 MHz.
const PanelModule kPanel = {vpostLCMInit_FW043TFT_480x272,
                            vpostLCMDeinit_FW043TFT_480x272,
                            format(480, 272),
                            {{"LCDCCtl", 0x00210003},
                             {"TCON1", 0x00281D04},
                             {"TCON2", 0x000A021B},
                             {"TCON3", 0x01DF0110},
                             {"TCON4", 0x01E00003},
                             {"TVCtl", 0x00000400},
                             {"GPBFUN", 0xC2AA8000},
                             {"GPCFUN", 0xFFFFFFFF},
                             {"GPDFUN", 0x00FC0000},
                             {"GPEFUN", 0x0000000F},
                             {"AHBCLK", 0x09000000},
                             {"CLKDIV1", 25u << 8 | 3u << 3}}};

class Fw043 : public PanelTest {};

TEST_F(Fw043, BringsUpThePanel) { expect_bring_up(kPanel); }

TEST_F(Fw043, AllocatesWithoutACallersBuffer) { expect_allocation(kPanel); }

TEST_F(Fw043, BacklightOnGpd1) {
  // A pin has two function bits in GPDFUN, so 0xF preloads pins 0 and 1 with function 3. Ending at
  // 0x3 shows that pin 1 was cleared and its neighbour left alone.
  sim::bus::poke(kGPDFUN, 0xF);
  vpostEnaBacklight();
  EXPECT_EQ(sim::bus::peek(kGPDFUN), 0x3u);  // pin 1 to GPIO
  EXPECT_TRUE(sim::gpio::is_output(sim::gpio::D, 1));
  EXPECT_TRUE(sim::gpio::level(sim::gpio::D, 1));
}

TEST_F(Fw043, PixelClockDividerFollowsTheUpll) {
  struct Case {
    std::uint32_t upllcon;
    std::uint32_t n1;
  };
  // 240 MHz: 26 - 1; 192 MHz (FB_DV 30): 21 - 1; 480 MHz / 2 (OUT_DV 1): as 240.
  for (Case c : {Case{38, 25}, Case{30, 20}, Case{78 | 1u << 14, 25}}) {
    sim::bus::poke(kUPLLCON, c.upllcon);
    sim::bus::poke(kCLKDIV1, 0xFFFF);  // N0, the source and N1 rewritten, bits 5-7 kept
    LCDFORMATEX lcd = format(480, 272);
    vpostLCMInit_FW043TFT_480x272(&lcd, frame_.data());
    // 0xF8 is the kept bits 5-7 (0xE0) plus source 3 in bits 3-4 (0x18), with N0 at 0. For N1 20
    // the register reads 0x14F8.
    EXPECT_EQ(sim::bus::peek(kCLKDIV1), 0xF8 | c.n1 << 8) << std::hex << c.upllcon;
  }
}

// The same LCD as an LCM description.
Description fw043_description() {
  Description lcm(1);
  // Horizontal timings take a word each and reach TCON1 less one: 41, 30, 5 become 0x28, 0x1D,
  // 0x04. Vertical ones are bytes in one word and reach TCON2 unchanged: 10, 2, 27 are 0x0A, 0x02,
  // 0x1B. The divider for 9000 kHz is rounded down: 240000 / 9000 = 26.67 gives 26.
  lcm.set(eDRVVPOST_RESOLUTION_OFFSET, 480)
      .set(eDRVVPOST_RESOLUTION_OFFSET + 1, 272)
      .set(eDRVVPOST_CLOCK_FREQ_OFFSET, 9000)
      .set(eDRVVPOST_DATA_TYPE_OFFSET, eDRVVPOST_FRAME_RGB565)
      .set(eDRVVPOST_HTIMING_OFFSET, 41)
      .set(eDRVVPOST_HTIMING_OFFSET + 1, 30)
      .set(eDRVVPOST_HTIMING_OFFSET + 2, 5)
      .bytes(eDRVVPOST_VTIMING_OFFSET, {10, 2, 27})
      .set(eDRVVPOST_SYNC_INTERFACE_OFFSET, eDRVVPOST_RGB888)
      .bytes(eDRVVPOST_POLARITY_OFFSET, {0, 0, 1, 0})  // H, V, DE, pixel clock
      .set(eDRVVPOST_CONFIG_INTERFACE_OFFSET, eDRVVPOST_NONE)
      .set(eDRVVPOST_HSYNC_VSYNC_DE_OFFSET, eDRVVPOST_HSYNC_VSYNC_DE);
  return lcm;
}

TEST_F(Fw043, EquivalentDescriptionLeavesTheSameRegisters) {
  Description lcm = fw043_description();
  K5TxxLCMInit(frame_.data(), lcm.data());
  EXPECT_EQ(snapshot(), kPanel.registers);
  EXPECT_EQ(vpost_reg(sim::vpost::kFSADDR), reinterpret_cast<std::uintptr_t>(frame_.data()));
}

}  // namespace
