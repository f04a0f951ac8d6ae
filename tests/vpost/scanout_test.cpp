// The built-in panel's build draws colour bars into the frame buffer the
// driver allocates; the display controller's scan-out saves them as a PNG,
// which python's zlib decodes.

#include <cstdio>

#include "vpost_fixture.h"

namespace {

using namespace vpost_test;

// Eight bars in RGB565: white, yellow, cyan, green, magenta, red, blue, black.
constexpr UINT16 kBars[8] = {0xFFFF, 0xFFE0, 0x07FF, 0x07E0, 0xF81F, 0xF800, 0x001F, 0x0000};

std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  return output;
}

class Scanout : public VpostTest {};

TEST_F(Scanout, ColourBarsReachThePng) {
  LCDFORMATEX lcd = format(480, 480);
  ASSERT_EQ(vpostLCMInit(&lcd, nullptr), 0);
  auto* pixels = reinterpret_cast<UINT16*>(vpostGetFrameBuffer());
  for (unsigned y = 0; y < 480; ++y)
    for (unsigned x = 0; x < 480; ++x) pixels[y * 480 + x] = kBars[x / 60];

  sim::vpost::Image image = sim::vpost::scan_out();
  ASSERT_EQ(image.width, 480u);
  ASSERT_EQ(image.height, 480u);
  auto pixel = [&](unsigned x, unsigned y) {
    const std::uint8_t* p = &image.rgb[(y * 480 + x) * 3];
    return std::uint32_t{p[0]} << 16 | p[1] << 8 | p[2];
  };
  EXPECT_EQ(pixel(0, 0), 0xFFFFFFu);
  EXPECT_EQ(pixel(150, 479), 0x00FFFFu);
  EXPECT_EQ(pixel(479, 200), 0x000000u);

  std::string path = std::string(SCANOUT_DIR) + "/scanout_colour_bars.png";
  ASSERT_TRUE(sim::vpost::save_png(path));
  EXPECT_EQ(run("python3 " PNG_CHECK " " + path + " 8"),
            "480x480 ffffff ffff00 00ffff 00ff00 ff00ff ff0000 0000ff 000000\n");
  EXPECT_EQ(vpostLCMDeinit(), 0);
}

}  // namespace
