// Data-driven LCD set-up: descriptions of sync and MPU LCDs, the serial bus
// to the LCD's registers, reset and backlight lines, the special register
// entries and the pixel-clock divider's limits.

#include <algorithm>

#include "vpost/mpu_panel.h"
#include "vpost/serial_panel.h"
#include "vpost_fixture.h"
#include "vpost_lcm.h"

namespace {

using namespace vpost_test;
using Cycle = sim::vpost::MpuPanel::Cycle;

// A 320x240 sync LCD at 6000 kHz, RGB565 frames.
Description sync_lcd(std::uint32_t interface) {
  // Each brace group holds sync pulse, back porch and front porch, horizontal first and then
  // vertical; the set-up prints them as 0x2, 0x28, 0xa and 0x2, 0x8, 0x4.
  return sync_description(320, 240, 6000, {2, 40, 10}, {2, 8, 4}, interface, {0, 0, 0, 0});
}

// The LCD's registers over a bus on port D: CS 5, CLK 6, DATA 7; 7 index
// bits and 9 data bits.
void with_spi(Description& lcm) {
  // Ports and pins go in pairs, and they must match spi_panel() below, or the panel model sees no
  // frames on its lines.
  lcm.set(eDRVVPOST_CONFIG_INTERFACE_OFFSET, eDRVVPOST_SPI)
      .bytes(eDRVVPOST_SPI_CONFIG_OFFSET, {eDRVVPOST_GPD, 5, eDRVVPOST_GPD, 6, eDRVVPOST_GPD, 7, 0, 7, 9});
}

sim::vpost::SerialPanel::Config spi_panel() {
  // An answer starts after 8 bits, the direction bit and the 7 index bits, and its 9 bits bring a
  // read to the same 17 clocks as a write.
  return {
      .cs = {sim::gpio::D, 5}, .clk = {sim::gpio::D, 6}, .data = {sim::gpio::D, 7}, .read_after = 8, .answer_bits = 9};
}

class Lcm : public VpostTest {};

TEST_F(Lcm, SyncLcdWritesItsRegistersOverTheSerialBus) {
  sim::vpost::SerialPanel panel(spi_panel());
  Description lcm = sync_lcd(eDRVVPOST_RGB666);
  with_spi(lcm);
  lcm.reg(0x05, 0x1A5).reg(0x1FFDD, 0x77).reg(0x7F, 0x001);  // the middle entry is skipped
  K5TxxLCMInit(frame_.data(), lcm.data());

  // An ASSERT, since the lines below index both frames.
  ASSERT_EQ(panel.frames().size(), 2u);
  EXPECT_EQ(panel.frames()[0].count, 17u);  // write bit, 7 index bits, 9 data bits
  // The write bit is 0 and adds nothing: 0x05 << 9 is 0xA00, and with 0x1A5 the frame reads 0xBA5.
  EXPECT_EQ(panel.frames()[0].bits, 0x05u << 9 | 0x1A5);
  EXPECT_EQ(panel.frames()[1].bits, 0x7Fu << 9 | 0x001);
  // Bit 0 of LCDCCtl is set while refresh runs; K5TxxLCMStop clears it.
  EXPECT_NE(vpost_reg(sim::vpost::kLCDCCtl) & 1, 0u);
  std::string console = sim::console::take();
  EXPECT_NE(console.find("Config interface is SPI ! \n"), std::string::npos);
  EXPECT_NE(console.find("total 0x3 LCM internal registers must be set ! \n"), std::string::npos);
  // The skipped entry is still counted and printed; it only stays off the bus.
  EXPECT_NE(console.find("reg_index = 0x1ffdd, reg_data = 0x77 \n"), std::string::npos);
}

TEST_F(Lcm, PrintsEverySettingThenTheControllerRegisters) {
  Description lcm = sync_lcd(eDRVVPOST_RGB666);
  K5TxxLCMInit(frame_.data(), lcm.data());
  std::string console = sim::console::take();
  // Splits the output in two: the settings before this point are compared word for word, the
  // register dump after it only by one value and its line count.
  std::size_t dump = console.find("VPOST reg_index = ");
  EXPECT_EQ(console.substr(0, dump),
            "\n================\n=== LCM Init ===\n================\n"
            "Sync type LCM is selected ! \n"
            "LCM frame data type is RGB565. \n"
            "LCM pixel per line is 320 ! \n"
            "LCM line per panel is 240 ! \n"
            "LCM pixel clock is 6000 KHz! \n\n"
            "LCM HTiming: sync pulse = 0x2 \n"
            "LCM HTiming: back porch = 0x28 \n"
            "LCM HTiming: front porch = 0xa \n"
            "LCM VTiming: sync pulse = 0x2 \n"
            "LCM VTiming: back porch = 0x8 \n"
            "LCM VTiming: front porch = 0x4 \n"
            "sync LCM interface is RGB666. \n"
            "HClock polarity is 0 (0: Low, 1: High) \n"
            "VClock polarity is 0 (0: Low, 1: High) \n"
            "VDenClock polarity is 0 (0: Low, 1: High) \n"
            "PixelClock polarity is 0 (0: Low, 1: High) \n"
            "Need not config LCM internal registers ! \n"
            "Backlight control need not ENA port. \n"
            "Backlight control need not PWM port. \n"
            "\n"
            "Need not reset LCM ! \n"
            "Need Hsync+Vsync+DE sync signals !!\n");
  // The dump comes after the start: the low digit 3 is the run bit plus frame format 1 (RGB565)
  // shifted left by one.
  EXPECT_NE(console.find("VPOST reg_index = 0xb1002000, reg_data = 0x110003 !!!\n"), std::string::npos);
  // One line per 32-bit register from 0xb1002000 to 0xb1002060: 0x60 / 4 + 1 = 25.
  EXPECT_EQ(std::count(console.begin() + static_cast<std::ptrdiff_t>(dump), console.end(), '\n'), 25);
}

// An SPI bus with a register count of zero is valid: no frame goes out, yet the controller starts.
TEST_F(Lcm, NoRegisterEntriesStillStartsRefresh) {
  sim::vpost::SerialPanel panel(spi_panel());
  Description lcm = sync_lcd(eDRVVPOST_RGB888);
  with_spi(lcm);
  K5TxxLCMInit(frame_.data(), lcm.data());
  EXPECT_TRUE(panel.frames().empty());
  EXPECT_NE(vpost_reg(sim::vpost::kLCDCCtl) & 1, 0u);
}

TEST_F(Lcm, ReadsRegistersBack) {
  sim::vpost::SerialPanel panel(spi_panel());
  // Both values fit the 9-bit answer, and 0x1C3 has bit 8 set, so a read that kept just 8 bits
  // would return 0xC3.
  panel.set_register(0x05, 0x1C3);
  panel.set_register(0x11, 0x02A);
  S_DRVVPOST_SPI_CONFIGURE spi = {eDRVVPOST_GPD, 5, eDRVVPOST_GPD, 6, eDRVVPOST_GPD, 7, 0, 7, 9};
  // The caller fills in the indexes; the read stores each answer in the data field of the same
  // entry.
  S_DRVVPOST_LCM_REG regs[] = {{0x05, 0}, {0x11, 0}};
  S_DRVVPOST_CONFIGURE config = {eDRVVPOST_SPI, &spi, nullptr, regs, 2};
  vpostLcmReadInternalReg(&config);
  EXPECT_EQ(regs[0].u32RegData, 0x1C3u);
  EXPECT_EQ(regs[1].u32RegData, 0x02Au);
  // One frame per entry, with index and answer inside a single chip select.
  ASSERT_EQ(panel.frames().size(), 2u);
  EXPECT_TRUE(panel.frames()[0].read);
  EXPECT_TRUE(sim::gpio::is_output(sim::gpio::D, 7));  // the bus is ready to write again
  EXPECT_NE(sim::console::take().find("reg_data = 0x1c3 !!! \n"), std::string::npos);
}

TEST_F(Lcm, SerialInterfacesMultiplyTheClocksPerLine) {
  struct Case {
    std::uint32_t interface;
    // A 320-pixel line takes 4 clocks per pixel with a dummy byte (1280), 3 for RGBThrough (960),
    // 2 for the CCIR types (640) and 1 in parallel; the register holds one less.
    std::uint32_t clocks_minus_one;
    std::uint32_t lcdcprm;  // type, data select and the TV timing bit
  };
  // The last case, 9, matches no listed interface and must give the same result as RGB565.
  for (Case c :
       {Case{eDRVVPOST_RGBDummy, 1279, 0x105}, Case{eDRVVPOST_CCIR601, 639, 0x101}, Case{eDRVVPOST_CCIR656, 639, 0x109},
        Case{eDRVVPOST_RGBThrough, 959, 0x00D}, Case{eDRVVPOST_RGB565, 319, 0x000}, Case{9, 319, 0x000}}) {
    // The cases share one controller, so the register is zeroed first; otherwise bits left by the
    // previous interface could pass for this one's.
    sim::bus::poke(sim::vpost::kBase + sim::vpost::kLCDCPrm, 0);
    Description lcm = sync_lcd(c.interface);
    K5TxxLCMInit(frame_.data(), lcm.data());
    // Clocks per line less one fill the upper half, and the 240 lines go into the lower half
    // without the subtraction.
    EXPECT_EQ(vpost_reg(sim::vpost::kTCON3), c.clocks_minus_one << 16 | 240) << c.interface;
    EXPECT_EQ(vpost_reg(sim::vpost::kLCDCPrm), c.lcdcprm) << c.interface;
  }
}

TEST_F(Lcm, SyncSignalsResetAndBacklightLines) {
  std::vector<bool> reset_levels;
  // The set-up also drives backlight pins on port D, so only changes on the reset pin are
  // recorded.
  sim::gpio::listen([&](unsigned port, unsigned pin, bool high) {
    if (port == sim::gpio::E && pin == 3) reset_levels.push_back(high);
  });
  Description lcm = sync_lcd(eDRVVPOST_RGB565);
  // Reset is one line on port E; the backlight bytes describe two lines in the same pattern, ENA
  // on pin 12 with level high and PWM on pin 13 with level 0.
  lcm.set(eDRVVPOST_HSYNC_VSYNC_DE_OFFSET, eDRVVPOST_HSYNC_VSYNC_ONLY)
      .bytes(eDRVVPOST_RESET_CTRL_OFFSET, {1, eDRVVPOST_GPE, 3, eDRVVPOST_PIN_HI})
      .bytes(eDRVVPOST_BACKLIGHT_CTRL_OFFSET, {1, eDRVVPOST_GPD, 12, eDRVVPOST_PIN_HI, 1, eDRVVPOST_GPD, 13, 0});
  // The function register has two bits per pin, so pins 12 and 13 are bits 24 to 27. They start
  // set so that the check below proves the set-up clears them.
  sim::bus::poke(kGPDFUN, 0xF000000);  // pins 12 and 13 not GPIO
  K5TxxLCMInit(frame_.data(), lcm.data());
  EXPECT_EQ(reset_levels, (std::vector<bool>{true, false}));  // from low: the pulse ends low
  // Bits 18 to 21 belong to pins 9 and 10. With DE as well the value would be 0xFC0000, as the MPU
  // snapshot below shows.
  EXPECT_EQ(sim::bus::peek(kGPDFUN), 0x3C0000u);              // HSYNC and VSYNC, no DE; 12, 13 GPIO
  EXPECT_TRUE(sim::gpio::level(sim::gpio::D, 12));
  EXPECT_TRUE(sim::gpio::is_output(sim::gpio::D, 13));
  EXPECT_FALSE(sim::gpio::level(sim::gpio::D, 13));
}

TEST_F(Lcm, SameDescriptionTwiceProgramsTheSameTiming) {
  Description lcm = sync_lcd(eDRVVPOST_RGB565);
  K5TxxLCMInit(frame_.data(), lcm.data());
  Snapshot first = snapshot();
  // The second run reads the same words again, so a set-up that took one off the timings in place
  // would program smaller values here.
  K5TxxLCMInit(frame_.data(), lcm.data());
  EXPECT_EQ(snapshot(), first);
  // Each horizontal field holds its count less one: pulse 2 gives 0x01, back porch 40 gives 0x27,
  // front porch 10 gives 0x09.
  EXPECT_EQ(vpost_reg(sim::vpost::kTCON1), 0x00012709u);
  EXPECT_EQ(lcm.word(eDRVVPOST_HTIMING_OFFSET), 2u);  // the description is left as it was
}

TEST_F(Lcm, PixelClockDividerStaysInItsField) {
  struct Case {
    std::uint32_t khz;
    std::uint32_t n1;
  };
  // 240 MHz UPLL: 6000 kHz divides by 40; 0 and 500 kHz (divider 480) get
  // the slowest clock, 480000 kHz the fastest.
  for (Case c : {Case{6000, 39}, Case{0, 255}, Case{500, 255}, Case{480000, 0}}) {
    Description lcm = sync_lcd(eDRVVPOST_RGB565);
    lcm.set(eDRVVPOST_CLOCK_FREQ_OFFSET, c.khz);
    K5TxxLCMInit(frame_.data(), lcm.data());
    // The field holds the divider less one: 240000 / 6000 = 40 gives 39. For 500 kHz, 479 would
    // spill past the 8 bits from bit 8 up, so it is held at 255; for 480000 kHz the quotient is 0,
    // and taking one off must not wrap.
    EXPECT_EQ(sim::bus::peek(kCLKDIV1), c.n1 << 8 | 3u << 3) << c.khz;
  }
}

TEST_F(Lcm, MpuLcdRegistersThroughTheController) {
  sim::vpost::MpuPanel panel;
  // Attached before the set-up, which already sends the register cycles.
  sim::vpost::attach_mpu_panel(&panel);
  Description lcm(3);
  lcm.set(eDRVVPOST_RESOLUTION_OFFSET, 320)
      .set(eDRVVPOST_RESOLUTION_OFFSET + 1, 240)
      .set(eDRVVPOST_DATA_TYPE_OFFSET, eDRVVPOST_FRAME_RGB565)
      .set(eDRVVPOST_MPU_INTERFACE_OFFSET, eDRVVPOST_MPU_16)
      .reg(0x2A, DRVVPOST_REG_NO_DATA)
      .reg(DRVVPOST_REG_NO_INDEX, 0x12345)
      .reg(0x1FFDD, 5)
      .reg(0x36, 0x08);
  K5TxxLCMInit(frame_.data(), lcm.data());
  // An entry without data sends just its command and one without an index just its data, cut to
  // the 16-bit bus (0x12345 becomes 0x2345). Index 0x1FFDD is skipped here as on the serial bus.
  EXPECT_EQ(
      panel.transcript(),
      (std::vector<Cycle>{{Cycle::Command, 0x2A}, {Cycle::Data, 0x2345}, {Cycle::Command, 0x36}, {Cycle::Data, 0x08}}));
  // Unlike for a sync LCD, TCON3 holds the full width: 0x0140 is 320, not 319.
  EXPECT_EQ(snapshot(), (Snapshot{{"LCDCCtl", 0x00010003},
                                  {"LCDCPrm", 0x00000003},
                                  {"TCON3", 0x014000F0},
                                  {"TCON4", 0x01400000},
                                  {"MPUCMD", 0x4A050008},  // bus mode 5, continuous, the last data
                                  {"MPUTS", 0x01010201},
                                  {"TVCtl", 0x00000400},
                                  {"GPBFUN", 0xC0000000},
                                  {"GPCFUN", 0xFFFFFFFF},
                                  {"GPDFUN", 0x00FC0000},
                                  {"AHBCLK", 0x09000000},
                                  {"CLKDIV1", 5u << 8 | 3u << 3}}));
  std::string console = sim::console::take();
  EXPECT_NE(console.find("MPY type LCM is selected ! \n"), std::string::npos);
  // The same 5 that CLKDIV1 holds from bit 8 up in the snapshot.
  EXPECT_NE(console.find("clock divider is 0x5 \n"), std::string::npos);
  EXPECT_NE(console.find("MPU LCM run !!! \n"), std::string::npos);

  K5TxxLCMStop(lcm.data());
  // Bit 29 was clear in the running value 0x4A050008, so the stop is what sets it.
  EXPECT_NE(vpost_reg(sim::vpost::kMPUCMD) & (1u << 29), 0u);
}

// A register count (word 52) past the entries the description holds is cut
// to those entries, with the description's size given or at most the
// largest description.
TEST_F(Lcm, RegisterCountIsBoundedByTheDescription) {
  sim::vpost::SerialPanel serial(spi_panel());
  Description sync = sync_lcd(eDRVVPOST_RGB666);
  with_spi(sync);
  // The count is set last because reg() keeps it up to date with each entry it adds.
  sync.reg(0x05, 0x1A5).reg(0x7F, 0x001).set(eDRVVPOST_REG_NUM_OFFSET, 1000);
  K5TxxLCMInitEx(frame_.data(), sync.data(), sync.size_bytes());
  EXPECT_EQ(serial.frames().size(), 2u);
  std::string console = sim::console::take();
  // The warning gives the requested 1000 (0x3e8) and the 2 entries in use.
  EXPECT_NE(console.find("LCM register count 0x3e8 does not fit the description: 0x2 used ! \n"), std::string::npos);
  EXPECT_NE(console.find("total 0x2 LCM internal registers must be set ! \n"), std::string::npos);
  EXPECT_NE(vpost_reg(sim::vpost::kLCDCCtl) & 1, 0u);

  sim::vpost::MpuPanel panel;
  sim::vpost::attach_mpu_panel(&panel);
  Description mpu(3);
  mpu.set(eDRVVPOST_MPU_INTERFACE_OFFSET, eDRVVPOST_MPU_16).reg(0x2A, DRVVPOST_REG_NO_DATA);
  // The largest 32-bit count: multiplied by the size of an entry in 32 bits it would wrap, so a
  // bound computed that way could let it through.
  mpu.set(eDRVVPOST_REG_NUM_OFFSET, 0xFFFFFFFF);
  K5TxxLCMInitEx(frame_.data(), mpu.data(), mpu.size_bytes());
  EXPECT_EQ(panel.transcript(), (std::vector<Cycle>{{Cycle::Command, 0x2A}}));

  // Without a size: the largest description, whose room is 485 entries.
  Description largest(3);
  for (int i = 0; i < 485; ++i) largest.reg(DRVVPOST_REG_DELAY, i);
  // Padded to the full size because the call below passes no length, so the driver can only assume
  // the largest description.
  largest.pad_to(DRVVPOST_LCM_DATA_MAX_SIZE / 4).set(eDRVVPOST_REG_NUM_OFFSET, 0x7FFFFFFF);
  // Empties the console so that the search below cannot match output of the earlier runs.
  sim::console::take();
  K5TxxLCMInit(frame_.data(), largest.data());
  EXPECT_NE(sim::console::take().find("total 0x1e5 LCM internal registers must be set ! \n"), std::string::npos);
}

TEST_F(Lcm, DescriptionTooShortForTheRegisterCountSetsNothingUp) {
  Description lcm = sync_lcd(eDRVVPOST_RGB565);
  // The count is word 52, so 4 * 52 = 208 bytes end just before it and the count itself cannot be
  // read.
  K5TxxLCMInitEx(frame_.data(), lcm.data(), 4 * eDRVVPOST_REG_NUM_OFFSET);
  EXPECT_EQ(snapshot(), Snapshot{});
  // Compared whole: the early return prints neither the banner nor the register dump.
  EXPECT_EQ(sim::console::take(), "LCM description of 208 bytes is too short !!! \n");
}

TEST_F(Lcm, UnknownTypesChangeNothing) {
  for (std::uint32_t type : {2u, 0x103u}) {  // 0x103: MPU by its low byte only
    Description lcm(type);
    K5TxxLCMInit(frame_.data(), lcm.data());
    // An empty snapshot means that no register was changed, clocks and pin functions included.
    EXPECT_EQ(snapshot(), Snapshot{});
    std::string console = sim::console::take();
    EXPECT_NE(console.find("wrong LCM selected !!! \n"), std::string::npos);
    // The dump is printed even for a refused type, down to its last register.
    EXPECT_NE(console.find("VPOST reg_index = 0xb1002060, reg_data = 0x0 !!!\n"), std::string::npos);
  }
}

TEST_F(Lcm, StopEndsSyncRefresh) {
  Description lcm = sync_lcd(eDRVVPOST_RGB565);
  K5TxxLCMInit(frame_.data(), lcm.data());
  K5TxxLCMStop(lcm.data());
  // Just the run bit is checked, so the stop may leave the timing registers programmed.
  EXPECT_EQ(vpost_reg(sim::vpost::kLCDCCtl) & 1, 0u);
  EXPECT_NE(sim::console::take().find("LCM stop !!! \n"), std::string::npos);
}

}  // namespace
