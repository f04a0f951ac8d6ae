// CMacProgressCtrl painted into a raster: shades, bar geometry, the
// indeterminate stripes and their timer.

#include "mac_progress_ctrl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using pc::CMacProgressCtrl;
using pc::Colour;
using pc::Raster;

// Paints progress bars into an off-screen raster and compares pixels, rectangles and shades with
// worked-out values. Paint draws the control's present state on a new canvas, so colour,
// direction, position and mode must be set before it. The pixel tests take their expected colours
// from the control's own shades and check only where each one lands, while the shade values have
// tests of their own. FakeView takes the window's place where timer calls and redraws matter.
// kFace is the background expected wherever the bar draws nothing.
constexpr Colour kFace{0xF0, 0xF0, 0xF0};

// Keeps the timer calls in order as text, such as "start 100/25" for id 100 and period 25, so a
// test can compare the whole sequence. Redraws are only counted.
struct FakeView : pc::ProgressView {
  void Redraw() override { ++redraws; }
  void StartTimer(int id, int period) override {
    calls.push_back("start " + std::to_string(id) + "/" + std::to_string(period));
  }
  void KillTimer(int id) override { calls.push_back("kill " + std::to_string(id)); }
  int redraws = 0;
  std::vector<std::string> calls;
};

Raster Paint(const CMacProgressCtrl& bar, int width, int height) {
  Raster canvas(width, height);
  bar.OnPaint(canvas);
  return canvas;
}

TEST(MacProgressShades, LightenAndDarkenPerChannel) {
  struct Case {
    // Each shade moves every channel by 51 from the one before. A channel that would leave 0 to
    // 255 keeps its value instead of being cut to the limit: 100 goes up to 151, 202 and 253, but
    // down to 49 and then stays at 49.
    Colour base, light, lighter, lightest, dark, darker;
  } cases[] = {
      {{100, 100, 100}, {151, 151, 151}, {202, 202, 202}, {253, 253, 253}, {49, 49, 49}, {49, 49, 49}},
      // 205 and up never lighten; 50 and below never darken; each channel alone.
      {{205, 50, 51}, {205, 101, 102}, {205, 152, 153}, {205, 203, 204}, {154, 50, 0}, {103, 50, 0}},
      {{0xF5, 0x5C, 0x3D},
       {0xF5, 0x8F, 0x70},
       {0xF5, 0xC2, 0xA3},
       {0xF5, 0xF5, 0xD6},
       {0xC2, 0x29, 0x0A},
       {0x8F, 0x29, 0x0A}},
  };
  CMacProgressCtrl bar;
  for (const auto& c : cases) {
    bar.SetColor(c.base);
    const auto& s = bar.GetShades();
    EXPECT_EQ(bar.GetColor(), c.base);
    EXPECT_EQ(s.light, c.light);
    EXPECT_EQ(s.lighter, c.lighter);
    EXPECT_EQ(s.lightest, c.lightest);
    EXPECT_EQ(s.dark, c.dark);
    EXPECT_EQ(s.darker, c.darker);
  }
}

TEST(MacProgressShades, MidShadowHalvesDownwardAndSystemColoursWaitForSetColor) {
  pc::SystemColours system;
  system.button_shadow = {100, 10, 7};
  system.dark_shadow_3d = {51, 20, 7};
  CMacProgressCtrl bar(system);
  // 100 + (51-100)/2 = 100 - 24.5 -> 75 (toward minus infinity); 10 + 5; 7.
  EXPECT_EQ(bar.GetShades().mid_shadow, (Colour{75, 15, 7}));
  // Until a colour is set, the base is the system's highlight colour.
  EXPECT_EQ(bar.GetColor(), system.highlight);
  system.button_shadow = {0, 0, 0};
  // This stores the new colours without recomputing the shades, so the shadow below is still the
  // old one until SetColor runs.
  bar.SetSystemColours(system);
  EXPECT_EQ(bar.GetShades().shadow, (Colour{100, 10, 7}));
  bar.SetColor({1, 2, 3});
  EXPECT_EQ(bar.GetShades().shadow, (Colour{0, 0, 0}));
}

TEST(MacProgressGeometry, BarScalesWithThePositionInTheRange) {
  CMacProgressCtrl bar;
  // The range spans 100, so position 43 on a bar 200 wide ends at 33 * 200 / 100 = 66. A vertical
  // bar grows from the bottom: position 60 in a height of 20 has its top at 20 - 10 = 10.
  bar.SetRange(10, 110);
  struct Case {
    bool vertical;
    int position;
    pc::Rect expected;
  } cases[] = {
      {false, 10, {0, 0, 0, 20}},    {false, 60, {0, 0, 100, 20}}, {false, 110, {0, 0, 200, 20}},
      {false, 43, {0, 0, 66, 20}},   {true, 10, {0, 20, 200, 20}}, {true, 60, {0, 10, 200, 20}},
      {false, 500, {0, 0, 200, 20}},  // kept within the range
  };
  for (const auto& c : cases) {
    bar.SetVertical(c.vertical);
    bar.SetPos(c.position);
    EXPECT_EQ(bar.BarRect(200, 20), c.expected) << c.vertical << " " << c.position;
  }
  // The span is zero here, so the scaling has nothing to divide by and must still give a width of
  // 0.
  bar.SetRange(5, 5);
  EXPECT_EQ(bar.BarRect(200, 20).Width(), 0);  // an empty range draws an empty bar
}

// (P - lower) x length / (upper - lower), cut to an integer: the horizontal
// bar's right edge, and the vertical bar's top edge counted from the bottom.
TEST(MacProgressGeometry, EveryPositionFollowsTheScalingRule) {
  struct Range {
    // The ranges include a negative lower bound and a span of 7, which rarely divides evenly and
    // so brings out the rounding.
    int lower, upper;
  } ranges[] = {{0, 100}, {10, 110}, {-50, 250}, {0, 7}};
  for (const Range& range : ranges) {
    const int span = range.upper - range.lower;
    for (int length : {1, 7, 40, 100, 200, 333}) {
      CMacProgressCtrl bar;
      bar.SetRange(range.lower, range.upper);
      for (int position = range.lower; position <= range.upper; ++position) {
        SCOPED_TRACE(testing::Message() << range.lower << ".." << range.upper << " length " << length << " at "
                                        << position);
        const int scaled = (position - range.lower) * length;
        bar.SetPos(position);
        bar.SetVertical(false);
        ASSERT_EQ(bar.BarRect(length, 12), (pc::Rect{0, 0, scaled / span, 12}));
        bar.SetVertical(true);
        // Adding span - 1 rounds the height up, because the top edge itself is what gets cut. In
        // the range 0 to 7, position 3 on length 40 scales to 120 / 7 = 17.1: the horizontal bar
        // is 17 wide, while the vertical top is 40 - 18 = 22.
        ASSERT_EQ(bar.BarRect(12, length), (pc::Rect{0, length - (scaled + span - 1) / span, 12, length}));
      }
    }
  }
}

TEST(MacProgressPaint, NothingDrawnAtTheLowerBound) {
  for (bool vertical : {false, true}) {
    CMacProgressCtrl bar;
    bar.SetVertical(vertical);
    bar.SetPos(0);
    Raster canvas = Paint(bar, 40, 12);
    for (const auto& pixel : canvas.Pixels()) ASSERT_EQ(pixel, kFace) << vertical;
  }
}

TEST(MacProgressPaint, HorizontalBarEdgesAndShadow) {
  CMacProgressCtrl bar;
  bar.SetColor({100, 100, 100});
  bar.SetPos(50);
  Raster c = Paint(bar, 40, 12);  // bar 0..20, 0..12
  const auto& s = bar.GetShades();
  // Column 5 goes down through the bar, from base to lightest and on to darker at the bottom edge.
  // Row 5 crosses the right end: columns 17 to 19 belong to the bar, and 20 and 21 hold the shadow
  // it casts on the background.
  struct Expect {
    int x, y;
    Colour colour;
  } expected[] = {
      {0, 0, s.base},    {0, 11, s.base}, {1, 0, s.base},     {2, 0, s.dark},        {19, 0, s.dark},
      {5, 1, s.base},    {5, 2, s.light}, {5, 3, s.lighter},  {5, 6, s.lightest},    {5, 7, s.lighter},
      {5, 8, s.light},   {5, 9, s.base},  {5, 10, s.dark},    {5, 11, s.darker},     {1, 11, s.dark},
      {19, 5, s.darker}, {18, 5, s.dark}, {17, 5, s.lighter}, {20, 5, s.mid_shadow}, {21, 5, s.shadow},
      {22, 5, kFace},    {1, 9, s.light}, {1, 10, s.base},    {1, 1, s.light},       {1, 2, s.lighter},
  };
  for (const auto& e : expected) EXPECT_EQ(c.At(e.x, e.y), e.colour) << e.x << "," << e.y;
}

TEST(MacProgressPaint, VerticalBarAndItsShortForm) {
  CMacProgressCtrl bar;
  bar.SetColor({100, 100, 100});
  bar.SetVertical(true);
  const auto& s = bar.GetShades();
  bar.SetPos(50);
  Raster c = Paint(bar, 12, 40);  // bar 0..12, 20..40
  EXPECT_EQ(c.At(5, 19), kFace);
  EXPECT_EQ(c.At(0, 20), s.base);
  EXPECT_EQ(c.At(11, 20), s.base);
  // Row 30 shows the shades from left to right much as column 5 shows them from top to bottom in
  // the horizontal bar.
  EXPECT_EQ(c.At(0, 30), s.dark);
  EXPECT_EQ(c.At(1, 30), s.base);
  EXPECT_EQ(c.At(2, 30), s.light);
  EXPECT_EQ(c.At(3, 30), s.lighter);
  EXPECT_EQ(c.At(6, 30), s.lightest);
  EXPECT_EQ(c.At(11, 30), s.darker);
  EXPECT_EQ(c.At(5, 39), s.darker);
  // 1 to 3 pixels high: a rectangle outlined dark and filled with the base.
  struct Small {
    // The cut gives heights of 1, 2 and 3 pixels; position 7, for example, gives 40 - 2.8 = 37.2,
    // so the top is 37.
    int position, top;  // 40 - 40 * position / 100, cut
  } smalls[] = {{2, 39}, {5, 38}, {7, 37}};
  for (auto [position, top] : smalls) {
    bar.SetPos(position);
    Raster small = Paint(bar, 12, 40);
    EXPECT_EQ(small.At(0, 39), s.dark) << position;
    EXPECT_EQ(small.At(5, top), s.dark) << position;
    // Only at three pixels high is there a row between the dark top and bottom edges to hold the
    // fill.
    if (40 - top == 3) {
      EXPECT_EQ(small.At(5, 38), s.base);
    }
    EXPECT_EQ(small.At(5, top - 1), kFace) << position;
  }
}

TEST(MacProgressIndeterminate, TimerRestartsAndStepsAndIgnoresOtherIds) {
  FakeView view;
  CMacProgressCtrl bar({}, &view);
  bar.SetIndeterminate(true);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"start 100/25"}));
  for (int i = 0; i < 19; ++i) bar.OnTimer(100);
  EXPECT_EQ(bar.GetStep(), 19);
  bar.OnTimer(100);
  EXPECT_EQ(bar.GetStep(), 0);  // after 19 comes 0
  bar.OnTimer(7);
  EXPECT_EQ(bar.GetStep(), 0);
  // One start from switching on, then a kill and a start for each of the 20 ticks make 41. The
  // tick with id 7 added nothing.
  EXPECT_EQ(view.calls.size(), 1u + 2 * 20);
  EXPECT_EQ(view.calls[1], "kill 100");
  // Two ticks move the step off 0, so that the restart below can be seen.
  bar.OnTimer(100);
  bar.OnTimer(100);
  bar.SetIndeterminate(true);
  EXPECT_EQ(bar.GetStep(), 0);  // switching on starts again at step 0
  view.calls.clear();
  bar.SetIndeterminate(false);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"kill 100"}));
  EXPECT_GT(view.redraws, 0);
}

TEST(MacProgressIndeterminate, HorizontalStripesMoveRightOnePixelAStep) {
  CMacProgressCtrl bar;
  bar.SetColor({100, 100, 100});
  bar.SetPos(30);  // ignored: the stripes fill the whole bar
  bar.SetIndeterminate(true);
  const auto& s = bar.GetShades();
  Raster step0 = Paint(bar, 60, 10);
  // Origin of the first stripe x = 0 + 0 + 10 - 19 = -9; the next at 11, 31.
  // Offset 0 runs from (x - 10, 0) to (x, 10): row 9 holds it at x - 1.
  EXPECT_EQ(step0.At(10, 9), s.darker);
  EXPECT_EQ(step0.At(11, 9), s.dark);
  EXPECT_EQ(step0.At(13, 9), s.light);
  EXPECT_EQ(step0.At(14, 9), s.lighter);
  EXPECT_EQ(step0.At(15, 9), s.lightest);  // offset 5
  EXPECT_EQ(step0.At(19, 9), s.dark);      // offset 9
  EXPECT_EQ(step0.At(20, 9), s.lightest);  // offsets 10 to 19
  // The second stripe has its origin at 11, and its first line starts ten pixels to the left of
  // that in row 0, at x = 1.
  EXPECT_EQ(step0.At(1, 0), s.darker);     // the same line at its top row
  // No view is attached here, so the test itself delivers the tick that moves the stripes.
  bar.OnTimer(100);
  Raster step1 = Paint(bar, 60, 10);
  for (int y = 0; y < 10; ++y) {
    // Column 0 is left out, because its pixel would come from column -1 of the earlier picture.
    for (int x = 1; x < 60; ++x) ASSERT_EQ(step1.At(x, y), step0.At(x - 1, y)) << x << "," << y;
  }
}

TEST(MacProgressIndeterminate, VerticalStripesMoveUpOnePixelAStep) {
  CMacProgressCtrl bar;
  bar.SetColor({100, 100, 100});
  bar.SetVertical(true);
  bar.SetIndeterminate(true);
  const auto& s = bar.GetShades();
  Raster step0 = Paint(bar, 10, 60);
  // First origin row y = 60 - 0 + 1 = 61, then 41, 21, 1. The line of
  // offset -1 from (0, 40) down-right: (5, 45).
  EXPECT_EQ(step0.At(5, 45), s.darker);
  // Offsets grow by one per row down this column, so row 46 is offset 0 and row 55 is offset 9,
  // where the wide lightest band begins.
  EXPECT_EQ(step0.At(5, 46), s.dark);
  EXPECT_EQ(step0.At(5, 49), s.lighter);   // offset 3
  EXPECT_EQ(step0.At(5, 50), s.lightest);  // offset 4
  EXPECT_EQ(step0.At(5, 54), s.dark);      // offset 8
  EXPECT_EQ(step0.At(5, 55), s.lightest);
  bar.OnTimer(100);
  Raster step1 = Paint(bar, 10, 60);
  // Stops before row 59, which would need row 60 of a picture only 60 rows high.
  for (int y = 0; y < 59; ++y) {
    for (int x = 0; x < 10; ++x) ASSERT_EQ(step1.At(x, y), step0.At(x, y + 1)) << x << "," << y;
  }
}

}  // namespace
