/*
 * Turns a range and position, or an animation step, into a shaded bar. Setters that call Redraw
 * ask the view to repaint, and OnPaint then computes the bar with BarRect, fills it with the
 * lightest shade and draws darker lines over that. Shades are all derived from one base colour and
 * the system colours by GetColors, so a change of either shows only after it has run. While
 * indeterminate, each timer tick advances the step and the stripe painters shift by it.
 */
#include "mac_progress_ctrl.h"

#include <algorithm>

namespace pc {

namespace {

constexpr int kShadeStep = 51;

// A channel that would pass 255 keeps its value instead of saturating: 153 goes to 204, then 255,
// then stays. Darker does the same at the low end, where 51 becomes 0 but 50 stays 50.
uint8_t Lighter(uint8_t c) { return c + kShadeStep <= 255 ? c + kShadeStep : c; }
uint8_t Darker(uint8_t c) { return c > 50 ? c - kShadeStep : c; }
Colour Lighter(Colour c) { return {Lighter(c.r), Lighter(c.g), Lighter(c.b)}; }
Colour Darker(Colour c) { return {Darker(c.r), Darker(c.g), Darker(c.b)}; }

// shadow + (dark - shadow) / 2 per channel, the halving rounded down.
uint8_t Between(uint8_t shadow, uint8_t dark) {
  int difference = dark - shadow;
  // Division truncates toward zero, so negative differences are rounded separately: from 160 to
  // 105 the difference is -55, the half -28 and the result 132, not 133.
  int half = difference >= 0 ? difference / 2 : -((-difference + 1) / 2);
  return static_cast<uint8_t>(shadow + half);
}

// A stripe is a band of 45-degree lines: each offset from the stripe's origin
// and its shade (offsets not listed show the lightest fill).
struct StripeLine {
  int offset;
  // A member pointer rather than a colour, so the tables stay constant while SetColor changes the
  // shades they refer to.
  Colour CMacProgressCtrl::Shades::*shade;
};
using S = CMacProgressCtrl::Shades;
// Lines are shaded symmetrically around offset 5, which is left to the fill, as are offsets 10 to
// 19 of the 20-pixel period. The vertical table is the same pattern moved back by one.
constexpr StripeLine kHorizontalStripe[] = {
    {0, &S::darker}, {1, &S::dark},  {9, &S::dark},    {2, &S::base},    {8, &S::base},
    {3, &S::light},  {7, &S::light}, {4, &S::lighter}, {6, &S::lighter},
};
constexpr StripeLine kVerticalStripe[] = {
    {-1, &S::darker}, {0, &S::dark},  {8, &S::dark},    {1, &S::base},    {7, &S::base},
    {2, &S::light},   {6, &S::light}, {3, &S::lighter}, {5, &S::lighter},
};

}  // namespace

CMacProgressCtrl::CMacProgressCtrl(const SystemColours& system, ProgressView* view) : system_(system), view_(view) {
  // The base must be set first, because GetColors derives the other shades from it.
  shades_.base = system_.highlight;
  GetColors();
}

CMacProgressCtrl::~CMacProgressCtrl() {
  // The timer must not outlive the object whose step it advances.
  if (indeterminate_ && view_) view_->KillTimer(kTimerId);
}

void CMacProgressCtrl::GetColors() {
  Colour base = shades_.base;
  shades_.light = Lighter(base);
  // Each shade builds on the one before, so the order of these lines matters.
  shades_.lighter = Lighter(shades_.light);
  shades_.lightest = Lighter(shades_.lighter);
  shades_.dark = Darker(base);
  shades_.darker = Darker(shades_.dark);
  shades_.dark_shadow = system_.dark_shadow_3d;
  shades_.shadow = system_.button_shadow;
  shades_.mid_shadow = {Between(shades_.shadow.r, shades_.dark_shadow.r),
                        Between(shades_.shadow.g, shades_.dark_shadow.g),
                        Between(shades_.shadow.b, shades_.dark_shadow.b)};
}

void CMacProgressCtrl::Redraw() const {
  if (view_) view_->Redraw();
}

void CMacProgressCtrl::SetColor(Colour colour) {
  shades_.base = colour;
  GetColors();
  Redraw();
}

void CMacProgressCtrl::SetIndeterminate(bool on) {
  indeterminate_ = on;
  if (on) {
    step_ = 0;
    Redraw();
    if (view_) view_->StartTimer(kTimerId, kTimerPeriodMs);
  } else {
    if (view_) view_->KillTimer(kTimerId);
    Redraw();
  }
}

void CMacProgressCtrl::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  // Brings the position into the new range and repaints: 80 becomes 50 when the range shrinks to
  // 0..50.
  SetPos(position_);
}

void CMacProgressCtrl::SetPos(int position) {
  // The bounds are sorted because std::clamp needs low <= high, and a range may be given reversed.
  position_ = std::clamp(position, std::min(lower_, upper_), std::max(lower_, upper_));
  Redraw();
}

void CMacProgressCtrl::OnTimer(int id) {
  if (id != kTimerId) return;
  // Stopped during the repaint and started again afterwards, so a slow paint cannot let ticks pile
  // up.
  if (view_) view_->KillTimer(kTimerId);
  // The step wraps at 20, the distance between stripes, so the jump from 19 to 0 looks like one
  // more pixel of movement.
  step_ = (step_ + 1) % kSteps;
  Redraw();
  if (view_) view_->StartTimer(kTimerId, kTimerPeriodMs);
}

Rect CMacProgressCtrl::BarRect(int width, int height) const {
  Rect bar{0, 0, width, height};
  if (indeterminate_) return bar;
  // An empty range has no length to scale by: the bar stays empty.
  if (upper_ == lower_) {
    if (vertical_)
      bar.top = bar.bottom;
    else
      bar.right = 0;
    return bar;
  }
  // The product comes before the division (a quotient taken first loses the
  // last pixel to rounding), and the edge itself is what is cut to an
  // integer: a vertical bar a part of a pixel high shows one whole pixel.
  const double span = upper_ - lower_;
  const double moved = position_ - lower_;
  if (vertical_) {
    // At height 50 and position 1 of 0..100 the edge is 49.5, cut to 49, so one row shows. The
    // same numbers on a horizontal bar give 0.5, cut to 0, and no column shows.
    bar.top = static_cast<int>(bar.bottom - moved * height / span);
  } else {
    bar.right = static_cast<int>(moved * width / span);
  }
  return bar;
}

void CMacProgressCtrl::OnPaint(Raster& canvas) const {
  Rect client{0, 0, canvas.Width(), canvas.Height()};
  canvas.Fill(client, system_.button_face);
  Rect bar = BarRect(client.right, client.bottom);
  canvas.Fill(bar, shades_.lightest);
  if (vertical_) {
    DrawVerticalBar(canvas, bar);
  } else {
    DrawHorizontalBar(canvas, bar);
  }
}

void CMacProgressCtrl::DrawHorizontalStripes(Raster& dc, Rect rect) const {
  const int L = rect.left, T = rect.top, B = rect.bottom, height = B - T;
  const int stripes = rect.Width() / 20 + 2;
  for (int s = 0; s < stripes; ++s) {
    // x is the bottom end of the darkest line; its top end lies height pixels to the left, which
    // makes the slope 45 degrees. At step 0 the first stripe starts at L - 19 on the top row and
    // at step 19 at L; after the wrap the second stripe starts at L + 1, continuing the movement.
    int x = step_ + L + height - 19 + 20 * s;
    for (const auto& line : kHorizontalStripe) {
      dc.Line({x + line.offset - height, T}, {x + line.offset, B}, shades_.*line.shade);
    }
  }
}

void CMacProgressCtrl::DrawVerticalStripes(Raster& dc, Rect rect) const {
  const int L = rect.left, R = rect.right, B = rect.bottom, width = R - L + 1;
  const int stripes = rect.Height() / 20 + 2;
  for (int s = 0; s < stripes; ++s) {
    // Subtracting the step moves the stripes upward. Width counts one column more than the
    // rectangle, matching the end at R + 1, so these lines are also exactly 45 degrees.
    int y = B - step_ + 1 - 20 * s;
    for (const auto& line : kVerticalStripe) {
      dc.Line({L, y + line.offset}, {R + 1, y + line.offset + width}, shades_.*line.shade);
    }
  }
}

void CMacProgressCtrl::DrawHorizontalBar(Raster& dc, Rect rect) const {
  if (indeterminate_) return DrawHorizontalStripes(dc, rect);
  const int L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
  // Without this return an empty bar would still paint its two shadow columns.
  if (L == R) return;
  const Shades& c = shades_;
  dc.Line({L + 2, B - 4}, {R - 2, B - 4}, c.light);
  dc.Line({L + 2, T + 2}, {R - 2, T + 2}, c.light);
  dc.Dot({L + 1, B - 3}, c.light);
  dc.Dot({L + 1, T + 1}, c.light);

  dc.Polyline({{L + 2, B - 5}, {R - 3, B - 5}, {R - 3, T + 3}, {L + 1, T + 3}}, c.lighter);
  dc.Dot({L + 1, B - 4}, c.lighter);
  dc.Dot({L + 1, T + 2}, c.lighter);

  dc.Polyline({{L, B - 1}, {L, T}, {L + 2, T}}, c.base);
  dc.Dot({L + 1, B - 2}, c.base);
  dc.Line({L + 2, B - 3}, {R - 2, B - 3}, c.base);
  dc.Line({L + 2, T + 1}, {R - 1, T + 1}, c.base);

  dc.Polyline({{L + 2, B - 2}, {R - 2, B - 2}, {R - 2, T + 1}}, c.dark);
  dc.Line({L + 2, T}, {R, T}, c.dark);
  dc.Dot({L + 1, B - 1}, c.dark);

  dc.Polyline({{L + 2, B - 1}, {R - 1, B - 1}, {R - 1, T}}, c.darker);
  // The right edge is exclusive, so both shadow columns fall just outside the bar; on a full bar
  // the canvas clips them.
  dc.Line({R, T}, {R, B}, c.mid_shadow);
  dc.Line({R + 1, T}, {R + 1, B}, c.shadow);
}

void CMacProgressCtrl::DrawVerticalBar(Raster& dc, Rect rect) const {
  if (indeterminate_) return DrawVerticalStripes(dc, rect);
  const int L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
  if (T == B) return;
  const Shades& c = shades_;
  // Below four rows B - 3 lies above T + 1, and the upright lines would run the wrong way, so a
  // plain framed box is drawn.
  if (B - T < 4) return dc.Rectangle(rect, c.dark, c.base);

  dc.Polyline({{L, T + 1}, {L, T}, {R, T}}, c.base);
  // The upright lines run upward and stop before row T + 1, whose pixels are set one by one with
  // their own shades.
  dc.Line({L + 1, B - 2}, {L + 1, T + 1}, c.base);
  dc.Line({R - 3, B - 3}, {R - 3, T + 1}, c.base);
  dc.Dot({R - 2, T + 1}, c.base);

  dc.Line({L + 2, B - 3}, {L + 2, T + 1}, c.light);
  dc.Line({R - 4, B - 3}, {R - 4, T + 1}, c.light);
  dc.Dot({L + 1, T + 1}, c.light);
  dc.Dot({R - 3, T + 1}, c.light);

  dc.Line({L + 3, B - 3}, {L + 3, T + 1}, c.lighter);
  dc.Line({R - 5, B - 3}, {R - 5, T + 1}, c.lighter);
  dc.Dot({L + 2, T + 1}, c.lighter);
  dc.Dot({R - 4, T + 1}, c.lighter);

  dc.Line({L, B - 1}, {L, T + 1}, c.dark);
  dc.Polyline({{L + 2, B - 2}, {R - 2, B - 2}, {R - 2, T + 1}}, c.dark);
  dc.Dot({R - 1, T + 1}, c.dark);

  dc.Polyline({{L + 1, B - 1}, {R - 1, B - 1}, {R - 1, T + 1}}, c.darker);
}

}  // namespace pc
