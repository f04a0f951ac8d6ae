// The display-controller model, the serial panel model's reads and the PNG
// writer's checksums.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/sim.h"
#include "vpost/display.h"
#include "vpost/png.h"
#include "vpost/serial_panel.h"

namespace {

using namespace sim::vpost;

// Goes through the bus like driver code, so the model's own read and write rules apply.
std::uint32_t reg(std::uint32_t offset) { return sim::bus::read32(kBase + offset); }
void set(std::uint32_t offset, std::uint32_t value) { sim::bus::write32(kBase + offset, value); }

class DisplayModel : public testing::Test {
 protected:
  // Attached anew for each test, before the first register access.
  void SetUp() override { attach(); }
};

TEST_F(DisplayModel, InterruptStatusClearsOnZeroAndDrivesTheLine) {
  set(kTCON3, 0x00010001);  // a tiny frame at the crystal clock
  set(kLCDCCtl, 1);
  // One whole frame time has to pass before the vertical sync status appears.
  sim::clock::advance(frame_micros());
  EXPECT_EQ(reg(kLCDCInt), 0x2u);      // vertical sync
  EXPECT_FALSE(sim::irq::line(kIrq));  // not enabled
  set(kLCDCInt, 0x00020002 | 0x15);    // enable VINT; writing 1s sets no status
  // Bit 1 survives because a 1 was written over it; bits 0, 2 and 4 of 0x15 were clear and stay
  // clear.
  EXPECT_EQ(reg(kLCDCInt), 0x00020002u);
  // The line follows status and enable together, so enabling after the event still raises it.
  EXPECT_TRUE(sim::irq::line(kIrq));
  set(kLCDCInt, 0x00020000);  // a 0 clears
  EXPECT_EQ(reg(kLCDCInt), 0x00020000u);
  EXPECT_FALSE(sim::irq::line(kIrq));
}

TEST_F(DisplayModel, FrameTimeWithoutAClockIsSixtyHertz) {
  EXPECT_EQ(frame_micros(), kDefaultFrameMicros);
  set(kLCDCCtl, 1);
  sim::clock::advance(kDefaultFrameMicros * 2);
  EXPECT_EQ(frames(), 2u);
}

TEST_F(DisplayModel, MpuCyclesWithoutAPanelReadZero) {
  set(kMPUCMD, 0xABCD | 1u << 24 | 1u << 29);
  set(kMPUCMD, reg(kMPUCMD) | 1u << 27);
  // The 0xABCD written before must not come back as if a panel had answered.
  EXPECT_EQ(reg(kMPUCMD) & 0xFFFF, 0u);
  EXPECT_NE(reg(kMPUCMD) & 1u << 26, 0u);  // busy for the cycle
  sim::clock::advance(kMpuCycleMicros);
  EXPECT_EQ(reg(kMPUCMD) & 1u << 26, 0u);
}

TEST_F(DisplayModel, ScanOutFormats) {
  struct Case {
    std::uint32_t fbds;
    std::vector<std::uint8_t> bytes;  // two pixels
    std::vector<std::uint8_t> rgb;
  };
  // 16-bit pixels are stored low byte first: 00 F8 is 0xF800, full red in RGB565, and its 5 bits
  // of 31 widen to 0xFF. Format 2 has its unused byte last and format 3 first; FF and 00 there
  // must not affect the colour. Chroma 128 is neutral, so grey equals the luma.
  const Case cases[] = {
      {0, {0x1F, 0x7C, 0xE0, 0x03}, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}},                          // RGB555
      {1, {0x00, 0xF8, 0xE0, 0x07}, {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00}},                          // RGB565
      {2, {0x33, 0x22, 0x11, 0xFF, 0x66, 0x55, 0x44, 0x00}, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},  // RGBx888
      {3, {0xFF, 0x33, 0x22, 0x11, 0x00, 0x66, 0x55, 0x44}, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},  // RGB888x
      {5, {100, 128, 200, 128}, {100, 100, 100, 200, 200, 200}},                                    // YCbYCr, grey
  };
  for (const Case& c : cases) {
    // This copy has to outlive scan_out(), which reads the pixels through the address in kFSADDR.
    std::vector<std::uint8_t> frame = c.bytes;
    set(kLCDCCtl, c.fbds << 1);
    set(kTCON3, 1);         // one line
    set(kTCON4, 2u << 16);  // of two pixels
    set(kFSADDR, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(frame.data())));
    Image image = scan_out();
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.rgb, c.rgb) << c.fbds;
  }
}

TEST_F(DisplayModel, NoPictureWithoutAFrameBuffer) {
  // With no address set, scan_out() returns an image of width 0 and save_png() reports failure.
  EXPECT_EQ(scan_out().width, 0u);
  EXPECT_FALSE(save_png("/nonexistent/never.png"));
}

TEST(SerialPanelModel, AnswersAReadCommandOnTheNineBitBus) {
  // The 9-bit bus has no read flag in its frames, so the model answers by position: after nine
  // command bits it drives 24 bits on DATA.
  SerialPanel panel({.cs = {sim::gpio::B, 5},
                     .clk = {sim::gpio::B, 4},
                     .data = {sim::gpio::B, 3},
                     .frame_bits = 9,
                     .read_after = 9,
                     .read_flag = false,
                     .answer_bits = 24});
  panel.set_register(0x04, 0x8802F3);
  const std::uint32_t port = sim::gpio::kBase + sim::gpio::B * sim::gpio::kPortStride;
  // Writes all three lines at once: CS on pin 5, CLK on pin 4, DATA on pin 3.
  auto pins = [&](bool cs, bool clk, bool data) {
    sim::bus::write32(port + sim::gpio::kDOUT, (cs ? 1u << 5 : 0) | (clk ? 1u << 4 : 0) | (data ? 1u << 3 : 0));
  };
  // 0x38 makes pins 3, 4 and 5 outputs.
  sim::bus::write32(port + sim::gpio::kOMD, 0x38);
  pins(true, true, false);
  // Highest bit first; DATA is set while CLK is low and held through the rising edge.
  for (int bit = 8; bit >= 0; --bit) {  // command 0x04
    bool value = (0x004 >> bit) & 1;
    pins(false, false, value);
    pins(false, true, value);
  }
  // Must come before the first answer clock, or the port would still be driving DATA itself.
  sim::bus::write32(port + sim::gpio::kOMD, 0x30);  // DATA turns input
  std::uint32_t id = 0;
  for (int bit = 0; bit < 24; ++bit) {
    pins(false, false, false);
    pins(false, true, false);
    // Sampled after the rising edge, highest bit first.
    id = id << 1 | ((sim::bus::read32(port + sim::gpio::kPIN) >> 3) & 1);
  }
  // Raising CS ends the frame.
  pins(true, true, false);
  EXPECT_EQ(id, 0x8802F3u);
  ASSERT_EQ(panel.frames().size(), 1u);
  EXPECT_TRUE(panel.frames()[0].read);
  // Only the nine command bits are recorded, not the answer.
  EXPECT_EQ(panel.frames()[0].bits, 0x004u);
}

TEST(Png, Checksums) {
  const char* digits = "123456789";
  // The published check value of CRC-32 for these nine digits.
  EXPECT_EQ(sim::png::crc32(reinterpret_cast<const std::uint8_t*>(digits), 9), 0xCBF43926u);
  const char* word = "Wikipedia";
  EXPECT_EQ(sim::png::adler32(reinterpret_cast<const std::uint8_t*>(word), 9), 0x11E60398u);
  // Rows longer than one stored block still end in one final block.
  std::vector<std::uint8_t> png = sim::png::encode(30000, 1, std::vector<std::uint8_t>(90000, 7));
  // Signature 8, header chunk 25, end chunk 12. The data chunk has 12 bytes of framing, a 2-byte
  // zlib header, the row of 30000 * 3 bytes plus its filter byte (90001) and a 4-byte checksum. A
  // stored block holds at most 65535 bytes, hence two block headers of 5.
  EXPECT_EQ(png.size(), 8 + 25 + (12 + 2 + 2 * 5 + 90001 + 4) + 12u);
}

}  // namespace
