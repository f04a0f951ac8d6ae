// Panel GiantPlus GPM1006D0 (320x240 serial RGB-through), the data-driven
// set-up of an equivalent description, and the register tables of its
// controller on the 16-bit serial bus.

#include "panel_test.h"
#include "vpost/serial_panel.h"
#include "vpost_lcm.h"

namespace {

using namespace vpost_test;

// Checks a serial 320x240 panel from two sides. The display controller's registers are compared
// with kPanel after the panel's own init and after K5TxxLCMInit with a matching description. The
// panel's controller is modelled by SerialPanel, which watches three GPIO pins while a table is
// sent; register_writes turns the frames it caught into text, so that values, order, length and
// pauses are compared at once.
const PanelModule kPanel = {vpostLCMInit_GIANTPLUS_GPM1006D0,
                            vpostLCMDeinit_GIANTPLUS_GPM1006D0,
                            format(320, 240),
                            {{"LCDCCtl", 0x00010003},
                             {"LCDCPrm", 0x0000000D},
                             {"TCON1", 0x0001C93B},
                             {"TCON2", 0x00111202},
                             {"TCON3", 0x03BF00F0},
                             {"TCON4", 0x0140000E},
                             {"TVCtl", 0x00000400},
                             {"GPBFUN", 0xC0000000},
                             {"GPCFUN", 0x0000FFFF},
                             {"GPDFUN", 0x00FC0000},
                             {"AHBCLK", 0x09000000},
                             {"CLKDIV1", 9u << 8 | 3u << 3}}};

class Gpm1006d0 : public PanelTest {};

TEST_F(Gpm1006d0, BringsUpThePanel) { expect_bring_up(kPanel); }

TEST_F(Gpm1006d0, AllocatesWithoutACallersBuffer) { expect_allocation(kPanel); }

// The comparison is exact and uses the absolute simulated time, so the clock must stand at zero
// before the init, and the init may not wait anywhere else.
TEST_F(Gpm1006d0, ResetPulseWaitsAfterEachEdge) {
  LCDFORMATEX lcd = format(320, 240);
  vpostLCMInit_GIANTPLUS_GPM1006D0(&lcd, frame_.data());
  // Two rounds of 200 empty iterations.
  EXPECT_EQ(sim::clock::now(), 2 * 200 * sim::clock::kNanosPerBusyRound / 1000);
}

TEST_F(Gpm1006d0, EquivalentDescriptionLeavesTheSameRegisters) {
  Description lcm(1);
  // One pixel takes three clocks on the serial interface, so the upper half of TCON3 is 320 x 3 -
  // 1 = 959 (0x3BF), while TCON4 keeps the plain width 320 (0x140). The 24000 kHz divide 240 MHz
  // by exactly 10, hence N1 9.
  lcm.set(eDRVVPOST_RESOLUTION_OFFSET, 320)
      .set(eDRVVPOST_RESOLUTION_OFFSET + 1, 240)
      .set(eDRVVPOST_CLOCK_FREQ_OFFSET, 24000)
      .set(eDRVVPOST_DATA_TYPE_OFFSET, eDRVVPOST_FRAME_RGB565)
      .set(eDRVVPOST_HTIMING_OFFSET, 2)
      .set(eDRVVPOST_HTIMING_OFFSET + 1, 202)
      .set(eDRVVPOST_HTIMING_OFFSET + 2, 60)
      .bytes(eDRVVPOST_VTIMING_OFFSET, {17, 18, 2})
      .set(eDRVVPOST_SYNC_INTERFACE_OFFSET, eDRVVPOST_RGBThrough)
      .bytes(eDRVVPOST_POLARITY_OFFSET, {1, 1, 1, 1})
      .set(eDRVVPOST_CONFIG_INTERFACE_OFFSET, eDRVVPOST_NONE);
  K5TxxLCMInit(frame_.data(), lcm.data());
  EXPECT_EQ(snapshot(), kPanel.registers);
}

// The frames the panel's controller received: address << 8 | data, and
// "pause" where the bus was quiet for the 200 x 200 rounds.
std::vector<std::string> register_writes(const sim::vpost::SerialPanel& panel) {
  std::vector<std::string> writes;
  sim::clock::Micros last_end = 0;
  for (const auto& frame : panel.frames()) {
    // The gap runs from the end of one frame to the start of the next. No pause is noted before
    // the first frame, as there is nothing to measure from and last_end is still 0.
    if (!writes.empty() && frame.start - last_end >= 200 * 200 * sim::clock::kNanosPerBusyRound / 1000)
      writes.push_back("pause");
    char text[16];
    // The address is printed in decimal, the data in hex, then the number of bits: 0x07EF in 16
    // bits becomes "7=EF/16". A frame cut short therefore fails the comparison even if its value
    // happens to fit.
    std::snprintf(text, sizeof text, "%u=%02X/%u", unsigned(frame.bits >> 8), unsigned(frame.bits & 0xFF), frame.count);
    writes.push_back(text);
    last_end = frame.end;
  }
  return writes;
}

class Gpm1006d0Tables : public PanelTest {
 protected:
  // As a member the model is built before SetUp runs, so it is there before a test makes the
  // driver move the first pin.
  sim::vpost::SerialPanel panel_{{.cs = {sim::gpio::D, 2}, .clk = {sim::gpio::B, 13}, .data = {sim::gpio::B, 14}}};
};

TEST_F(Gpm1006d0Tables, RgbThroughTable) {
  // The expected list has no "pause", so a gap of 200 x 200 rounds between two writes would fail
  // the test as surely as a wrong value.
  ILI_I9322_RGBThrough_NTSC_INIT();
  EXPECT_EQ(
      register_writes(panel_),
      (std::vector<std::string>{"7=EF/16", "3=09/16", "2=32/16", "1=12/16", "6=03/16", "10=78/16", "16=A7/16",
                                "17=57/16", "18=73/16", "19=72/16", "20=73/16", "21=55/16", "22=17/16", "23=62/16"}));
  // The bus pins are GPIO outputs with pull-up, left idle: CS and CLK high.
  for (auto [port, pin] : {std::pair{sim::gpio::D, 2u}, {sim::gpio::B, 13u}, {sim::gpio::B, 14u}}) {
    EXPECT_EQ(sim::gpio::function(port, pin), 0u);
    EXPECT_TRUE(sim::gpio::is_output(port, pin));
    EXPECT_TRUE(sim::gpio::pulled_up(port, pin));
  }
  EXPECT_TRUE(sim::gpio::level(sim::gpio::D, 2));
  EXPECT_TRUE(sim::gpio::level(sim::gpio::B, 13));
}

TEST_F(Gpm1006d0Tables, RgbDummyTableWithItsPauses) {
  // Register 7 is written twice and register 4 twice, with a pause after each of the first three
  // writes but none after the fourth. From register 3 on, the values match the other table except
  // register 6, which gets 23 instead of 03.
  ILI_I9322_RGBDummy_NTSC_INIT();
  EXPECT_EQ(
      register_writes(panel_),
      (std::vector<std::string>{"7=EE/16",  "pause",    "7=EF/16",  "pause",    "4=00/16",  "pause",    "4=01/16",
                                "3=09/16",  "2=32/16",  "1=12/16",  "6=23/16",  "10=78/16", "16=A7/16", "17=57/16",
                                "18=73/16", "19=72/16", "20=73/16", "21=55/16", "22=17/16", "23=62/16"}));
}

}  // namespace
