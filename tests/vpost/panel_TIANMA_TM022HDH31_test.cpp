// Panel Tianma TM022HDH31 (320x240 on the 8080 bus): its controller set up
// over the bus bit-banged on GPIO, then continuous MPU transfers.

#include <cstdio>

#include "panel_test.h"
#include "vpost/mpu_panel.h"

namespace {

using namespace vpost_test;
using Cycle = sim::vpost::MpuPanel::Cycle;

// Brings up a 320x240 panel whose controller is configured by commands before the display
// controller starts streaming frames to it. MpuPanel plays that controller: it follows the GPIO
// pins, answers reads with preset bytes and records each bus cycle. decode turns the record into
// text, which the tests compare with the expected command sequence. The registers are checked
// separately against kPanel.
const PanelModule kPanel = {vpostLCMInit_TIANMA_TM022HDH31,
                            vpostLCMDeinit_TIANMA_TM022HDH31,
                            format(320, 240),
                            {{"LCDCCtl", 0x00010003},
                             {"LCDCPrm", 0x00000003},
                             {"TCON3", 0x014000F0},
                             {"TCON4", 0x01400000},
                             {"MPUCMD", 0x4A000000},  // DIS_SEL, MPU_ON, WR_RS: continuous transfers
                             {"MPUTS", 0x01010101},
                             {"TVCtl", 0x00000400},
                             {"GPBFUN", 0xC0000000},
                             {"GPCFUN", 0x0000FFFF},
                             {"GPDFUN", 0x00FC0000},
                             {"AHBCLK", 0x09000000},
                             {"CLKDIV1", 5u << 8 | 3u << 3}}};

// The controller's set-up after the identification reads.
const char kPowerOn[] =
    "CF 00 81 30; ED 64 03 12 81; E8 85 10 78; CB 39 2C 00 34 02; F7 20; EA 00 00; B1 00 1B; B6 0A A2; C0 22; "
    "C1 11; C5 5C 4C; C7 A2; F2 00; 26 01; E0 0F 21 21 0A 10 0B 4E E5 3C 09 14 09 18 0B 08; "
    "E1 00 1E 1E 05 0F 04 31 73 43 06 0B 06 27 34 0F 06 27 34 0F; 36 08; 2A 00 00 00 EF; 2B 00 00 01 3F; 3A 05; "
    "11; 29; 2C";

// Commands start a group, data follow it, reads are marked "?".
std::string decode(const std::vector<Cycle>& cycles) {
  // The separator goes in front of a cycle, chosen by its kind, and the first cycle gets none.
  // Command 0A answered by 00 and 9C reads "0A ?00 ?9C"; a following command would add "; " first.
  std::string text;
  for (const Cycle& cycle : cycles) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "%s%02X", cycle.kind == Cycle::Read ? "?" : "", unsigned(cycle.value));
    text += text.empty() ? "" : cycle.kind == Cycle::Command ? "; " : " ";
    text += byte;
  }
  return text;
}

class Tm022 : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    // The leading 0x00 of an answer is a dummy byte that the driver reads and drops: 00 12 34 56
    // comes back from LCD_Identification as 0x123456. Each answer must be as long as the reads of
    // its command.
    panel_.set_answer(0x04, {0x00, 0x12, 0x34, 0x56});
    panel_.set_answer(0x09, {0x00, 0x61, 0x62, 0x63, 0x64});
    panel_.set_answer(0x0A, {0x00, 0x9C});
    panel_.set_answer(0x0B, {0x00, 0x48});
    // These pins must match the ones the driver toggles, or the model sees no cycles and the
    // transcript stays empty.
    panel_.connect_gpio({.data_port = sim::gpio::C,
                         .wr = {sim::gpio::D, 9},
                         .rd = {sim::gpio::D, 10},
                         .rs = {sim::gpio::D, 11},
                         .cs = {sim::gpio::B, 15}});
  }
  sim::vpost::MpuPanel panel_;
};

TEST_F(Tm022, BringsUpThePanel) { expect_bring_up(kPanel); }

TEST_F(Tm022, AllocatesWithoutACallersBuffer) { expect_allocation(kPanel); }

TEST_F(Tm022, SetsUpItsControllerOverTheBus) {
  LCDFORMATEX lcd = format(320, 240);
  ASSERT_EQ(vpostLCMInit_TIANMA_TM022HDH31(&lcd, frame_.data()), 0);
  // The landscape step swaps the address ranges that kPowerOn set: 2A goes from 0-239 (EF) to
  // 0-319 (01 3F), and 2B the other way round. The mode 0x48 read by 0B returns as 0xA8: the high
  // digit is replaced, the low digit 8 kept.
  EXPECT_EQ(decode(panel_.transcript()), std::string("04 ?00 ?12 ?34 ?56; 09 ?00 ?61 ?62 ?63 ?64; 0A ?00 ?9C; ") +
                                             kPowerOn +
                                             // Landscape: the mode read back, its low bits kept.
                                             "; 0B ?00 ?48; 36 A8 00; 2A 00 00 01 3F; 2B 00 00 00 EF; 3C; 2C");
  EXPECT_EQ(sim::console::take(), "Begin MPU LCM initial !!!\n");

  // The controller streams frames from now on.
  sim::clock::advance(3 * sim::vpost::frame_micros());
  // The count is exact, so no frame may have been counted during the init.
  EXPECT_EQ(sim::vpost::frames(), 3u);
}

TEST_F(Tm022, ReadsAndFillsOverTheBus) {
  LCDFORMATEX lcd = format(320, 240);
  vpostLCMInit_TIANMA_TM022HDH31(&lcd, frame_.data());
  // The init has already filled the transcript, so its length is saved to find the new cycles. The
  // three reads cost 3 commands and 4 + 5 + 2 = 11 read bytes, dummies included, which is the 14
  // skipped below.
  std::size_t before = panel_.transcript().size();  // then three commands and 11 reads
  EXPECT_EQ(LCD_Identification(), 0x123456u);
  EXPECT_EQ(LCD_DisplayStatus(), 0x61626364u);
  EXPECT_EQ(LCD_DisplayPwrMode(), 0x9C);
  LCD_FillArea(2, 1, 2, 1, 0xF81F);
  std::vector<Cycle> fill(panel_.transcript().begin() + static_cast<std::ptrdiff_t>(before) + 14,
                          panel_.transcript().end());
  // The window ends are inclusive: two columns from 2 give 0002 to 0003, one row from 1 gives 0001
  // to 0001. Two pixels follow, high byte first.
  EXPECT_EQ(decode(fill), "2A 00 02 00 03; 2B 00 01 00 01; 3C; 2C F8 1F F8 1F");
}

TEST_F(Tm022, BacklightEnableHighAndGpd0Low) {
  vpostEnaBacklight();
  EXPECT_TRUE(sim::gpio::is_output(sim::gpio::E, 1));
  EXPECT_TRUE(sim::gpio::level(sim::gpio::E, 1));
  EXPECT_TRUE(sim::gpio::is_output(sim::gpio::D, 0));
  EXPECT_FALSE(sim::gpio::level(sim::gpio::D, 0));
}

}  // namespace
