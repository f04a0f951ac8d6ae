// Colour conversion: the YUV renderers follow their conversion formulas
// across the whole range, read the codec's planes as laid out, clip to the
// display, and the overlay copy places rows as told.

#include <gtest/gtest.h>

#include <string.h>

#include <cmath>
#include <string>
#include <vector>

#include "ColorConv.h"
#include "jpeg_codec.h"
#include "temp_dir.h"
#include "tool_output.h"

namespace {

constexpr UINT16 kUntouched = 0xBEEF;

// The conversion as its formulas state it: the red and blue terms rounded,
// the green terms rounded down, the sum clamped.
UINT16 reference(int y, int cb, int cr) {
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  int r = clamp(y + (int)std::floor(1.402 * (cr - 128) + 0.5));
  int g = clamp(y + (int)std::floor(-0.34414 * (cb - 128)) + (int)std::floor(-0.71414 * (cr - 128)));
  int b = clamp(y + (int)std::floor(1.772 * (cb - 128) + 0.5));
  return (UINT16)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

UINT16 pixel(const std::vector<UINT8>& display, int width, int x, int y) {
  return (UINT16)(display[(y * width + x) * 2] | display[(y * width + x) * 2 + 1] << 8);
}

std::vector<UINT8> display_of(int width, int height) {
  std::vector<UINT8> d((size_t)width * height * 2);
  for (size_t i = 0; i < d.size(); i += 2) d[i] = (UINT8)kUntouched, d[i + 1] = kUntouched >> 8;
  return d;
}

TEST(ColorConv, ConversionFollowsItsFormulasOverTheWholeRange) {
  const std::vector<int> lumas = {0, 1, 60, 128, 200, 254, 255};
  const std::vector<int> chromas = {0, 1, 2, 64, 100, 127, 128, 129, 160, 200, 253, 254, 255};
  std::vector<UINT8> image;  // pairs Y0 Cb Y1 Cr
  for (int y : lumas)
    for (int cb : chromas)
      for (int cr : chromas) image.insert(image.end(), {(UINT8)y, (UINT8)cb, (UINT8)(255 - y), (UINT8)cr});
  int width = (int)image.size() / 2;
  std::vector<UINT8> display = display_of(width, 1);
  VPE_T vpe{image.data(), display.data(), width, 1, width, 1, 0, 0};
  YUV422ToRGB565Render(&vpe);
  int x = 0;
  for (int y : lumas)
    for (int cb : chromas)
      for (int cr : chromas) {
        ASSERT_EQ(pixel(display, width, x, 0), reference(y, cb, cr)) << y << " " << cb << " " << cr;
        ASSERT_EQ(pixel(display, width, x + 1, 0), reference(255 - y, cb, cr));
        x += 2;
      }
}

TEST(ColorConv, RenderersClipToTheDisplay) {
  // A 6x4 picture, every pixel its own luma.
  const int w = 6, h = 4;
  std::vector<UINT8> image;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 2) image.insert(image.end(), {(UINT8)(y * 40 + x * 6), 90, (UINT8)(y * 40 + x * 6 + 6), 170});
  auto source = [&](int x, int y) { return reference(y * 40 + x * 6, 90, 170); };
  struct Case {
    int x0, y0;
  };
  for (Case c : {Case{0, 0}, Case{4, 3}, Case{-2, -1}, Case{9, 0}, Case{0, 5}}) {
    SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0));
    const int dw = 8, dh = 5;
    std::vector<UINT8> display = display_of(dw, dh);
    VPE_T vpe{image.data(), display.data(), w, h, dw, dh, c.x0, c.y0};
    YUV422ToRGB565Render(&vpe);
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        int sx = x - c.x0, sy = y - c.y0;
        bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
        EXPECT_EQ(pixel(display, dw, x, y), inside ? source(sx, sy) : kUntouched) << x << "," << y;
      }
  }
}

TEST(ColorConv, PlanarRenderersReadTheCodecsPlanes) {
  TempDir dir;
  std::string path = (dir / "frame.jpg").string();
  ASSERT_EQ(system(("ffmpeg -v error -f lavfi -i 'testsrc2=size=64x48,gblur=sigma=1' -frames:v 1 -q:v 4 "
                    "-pix_fmt yuvj420p '" + path + "'").c_str()),
            0);
  std::string jpeg = tool_output("cat '" + path + "'");
  std::vector<UINT8> planes(64 * 48 * 2);
  ASSERT_EQ(jpegOpen(), 0);
  jpegInit();
  jpegIoctl(JPEG_IOCTL_SET_OUTPUT_ADDR, (UINTPTR)planes.data(), 0);
  jpegIoctl(JPEG_IOCTL_SET_BITSTREAM_ADDR, (UINTPTR)jpeg.data(), 0);
  jpegIoctl(JPEG_IOCTL_SET_OUTPUT_FORMAT, JPEG_OUT_YUV420_PLANAR, 0);
  jpegIoctl(JPEG_IOCTL_DECODE_TRIGGER, 0, 0);
  ASSERT_TRUE(jpegWait());
  jpegClose();
  const UINT8* yp = (const UINT8*)JPEG_GET_YADDR();
  const UINT8* up = (const UINT8*)JPEG_GET_UADDR();
  const UINT8* vp = (const UINT8*)JPEG_GET_VADDR();

  // 4:2:0: a chroma sample for each two by two pixels.
  std::vector<UINT8> display = display_of(64, 48);
  VPE_T vpe{nullptr, display.data(), 64, 48, 64, 48, 0, 0};
  PlanarYUV420ToRGB565Render(&vpe);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      int c = 32 * (y / 2) + x / 2;
      ASSERT_EQ(pixel(display, 64, x, y), reference(yp[y * 64 + x], up[c], vp[c])) << x << "," << y;
    }
  // 4:2:2: a chroma row for every line (the same planes read as 64x24).
  display = display_of(64, 24);
  vpe = VPE_T{nullptr, display.data(), 64, 24, 64, 24, 0, 0};
  PlanarYUV422ToRGB565Render(&vpe);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 64; ++x) {
      int c = 32 * y + x / 2;
      ASSERT_EQ(pixel(display, 64, x, y), reference(yp[y * 64 + x], up[c], vp[c])) << x << "," << y;
    }
}

TEST(ColorConv, OverlayCopiesTheVisibleRowsFromItsTop) {
  const int w = 4, h = 3, dw = 8, dh = 6;
  std::vector<UINT8> image(w * h * 2);
  for (int i = 0; i < w * h; ++i) image[i * 2] = (UINT8)(i + 1), image[i * 2 + 1] = 0x11;
  std::vector<UINT8> overlay = display_of(dw, dh);
  // Placed at (6, 4): two columns and two rows show; rows go to the top of
  // the overlay, whose own position places it.
  VPE_T vpe{image.data(), nullptr, w, h, dw, dh, 6, 4};
  OverlayRender(&vpe, overlay.data());
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      bool copied = y < 2 && x >= 6;
      UINT16 want = copied ? (UINT16)(0x1100 | (y * w + (x - 6) + 1)) : kUntouched;
      EXPECT_EQ(pixel(overlay, dw, x, y), want) << x << "," << y;
    }
}

}  // namespace
