// Panel D395T9375V0 (480x480, parallel 18-bit): its controller's register
// sequence on the 3-wire 9-bit bus, then the display controller.

#include <cstdio>

#include "panel_test.h"
#include "vpost/serial_panel.h"

namespace {

using namespace vpost_test;

const PanelModule kPanel = {vpostLCMInit_D395T9375V0_480x480,
                            vpostLCMDeinit_D395T9375V0_480x480,
                            format(480, 480),
                            {{"LCDCCtl", 0x00110003},
                             {"TCON1", 0x00131D09},
                             {"TCON2", 0x000A0A0A},
                             {"TCON3", 0x01DF01E0},
                             {"TCON4", 0x01E00002},
                             {"TVCtl", 0x00000400},
                             {"GPBFUN", 0xC0000000},
                             {"GPCFUN", 0xFFFFFFFF},
                             {"GPDFUN", 0x00FC0000},
                             {"GPEFUN", 0x0000000F},
                             {"AHBCLK", 0x09000000},
                             {"CLKDIV1", 7u << 8 | 3u << 3}}};

// The panel's command list: command bytes with their parameters, and
// pauses of n rounds of 200 empty iterations.
const char kSequence[] =
    "11; pause 200; FF 77 01 00 00 13; EF 08; FF 77 01 00 00 10; C0 3B 00; C1 0D 02; C2 21 08; B0 00 11 18 0E 11 06 07 "
    "08 07 22 04 12 0F AA 31 18; B1 00 11 19 0E 12 07 08 08 08 22 04 11 11 A9 32 18; FF 77 01 00 00 11; B0 60; B1 30; "
    "B2 87; B3 80; B5 49; B7 85; B8 21; C1 78; C2 78; pause 20; E0 00 1B 02; E1 08 A0 00 00 07 A0 00 00 00 44 44; E2 "
    "11 11 44 44 ED A0 00 00 EC A0 00 00; E3 00 00 11 11; E4 44 44; E5 0A E9 D8 A0 0C EB D8 A0 0E ED D8 A0 10 EF D8 "
    "A0; E6 00 00 11 11; E7 44 44; E8 09 E8 D8 A0 0B EA D8 A0 0D EC D8 A0 0F EE D8 A0; EB 02 00 E4 E4 88 00 40; EC 3C "
    "00; ED AB 89 76 54 02 FF FF FF FF FF FF 20 45 67 98 BA; EF 10 0D 04 08 3F 1F; FF 77 01 00 00 00; 3A 66; FF 77 01 "
    "00 00 13; E8 00 0E; FF 77 01 00 00 00; 11; pause 120; FF 77 01 00 00 13; E8 00 0C; pause 120; E8 00 00; FF 77 01 "
    "00 00 00; 3A 66; 29; pause 20";

constexpr sim::clock::Micros kPauseRoundNanos = 200 * sim::clock::kNanosPerBusyRound;

// The transcript in the same notation: a 9-bit frame whose first bit is 0
// starts a command, 1 is a parameter; a quiet bus of n whole pause rounds
// (far more than the few edges between frames) is "pause n".
std::string decode(const sim::vpost::SerialPanel& panel, unsigned* commands, unsigned* parameters) {
  std::string text;
  sim::clock::Micros last_end = 0;
  for (const auto& frame : panel.frames()) {
    EXPECT_EQ(frame.count, 9u);
    sim::clock::Micros gap_nanos = (frame.start - last_end) * 1000;
    if (!text.empty() && gap_nanos >= 10 * kPauseRoundNanos)
      text += "; pause " + std::to_string(gap_nanos / kPauseRoundNanos);
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X", unsigned(frame.bits & 0xFF));
    bool parameter = frame.bits & 0x100;
    text += text.empty() ? "" : parameter ? " " : "; ";
    text += byte;
    ++*(parameter ? parameters : commands);
    last_end = frame.end;
  }
  return text;
}

class D395 : public PanelTest {
 protected:
  sim::vpost::SerialPanel panel_{
      {.cs = {sim::gpio::B, 5}, .clk = {sim::gpio::B, 4}, .data = {sim::gpio::B, 3}, .frame_bits = 9}};
};

TEST_F(D395, BringsUpThePanel) { expect_bring_up(kPanel); }

TEST_F(D395, AllocatesWithoutACallersBuffer) { expect_allocation(kPanel); }

TEST_F(D395, SendsTheCommandListByteForByte) {
  LCDFORMATEX lcd = format(480, 480);
  ASSERT_EQ(vpostLCMInit_D395T9375V0_480x480(&lcd, frame_.data()), 0);
  unsigned commands = 0, parameters = 0;
  std::string transcript = decode(panel_, &commands, &parameters);
  // The last pause follows the last command, with the bus quiet to the end.
  transcript += "; pause " + std::to_string((sim::clock::now() - panel_.frames().back().end) * 1000 / kPauseRoundNanos);
  EXPECT_EQ(transcript, kSequence);
  EXPECT_EQ(commands, 44u);
  EXPECT_EQ(parameters, 197u);
}

TEST_F(D395, BusPinsAreGpioOutputsWithPullUp) {
  ILI_RdWtRegInit();
  for (unsigned pin : {3u, 4u, 5u}) {
    EXPECT_EQ(sim::gpio::function(sim::gpio::B, pin), 0u);
    EXPECT_TRUE(sim::gpio::is_output(sim::gpio::B, pin));
    EXPECT_TRUE(sim::gpio::pulled_up(sim::gpio::B, pin));
    EXPECT_TRUE(sim::gpio::level(sim::gpio::B, pin));
  }
  EXPECT_TRUE(panel_.frames().empty());
}

TEST_F(D395, HasNoBacklightLine) {
  vpostEnaBacklight();
  EXPECT_TRUE(sim::bus::log().empty());
}

}  // namespace
