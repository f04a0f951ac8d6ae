// CMacProgressCtrl: the progress bar of all dialogs. A shaded bar in one base
// colour, horizontal or vertical, or an indeterminate animation of diagonal
// stripes that move one pixel every 25 ms.
//
// The class holds the bar's state (range, position, style, colours, the
// animation step) and paints into a Raster; its window (wx/mac_progress_window.h)
// owns the timer and copies the raster to the screen, through ProgressView.
#pragma once

#include "colour.h"
#include "raster.h"

namespace pc {

// The system colours the bar reads: COLOR_HIGHLIGHT, COLOR_3DDKSHADOW,
// COLOR_BTNSHADOW, COLOR_BTNFACE.
struct SystemColours {
  Colour highlight{0x33, 0x99, 0xFF};
  Colour dark_shadow_3d{0x69, 0x69, 0x69};
  Colour button_shadow{0xA0, 0xA0, 0xA0};
  Colour button_face{0xF0, 0xF0, 0xF0};
};

// What the bar asks of its window.
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void Redraw() = 0;  // repaint now
  virtual void StartTimer(int id, int period_ms) = 0;
  virtual void KillTimer(int id) = 0;
};

class CMacProgressCtrl {
 public:
  static constexpr int kTimerId = 100;
  static constexpr int kTimerPeriodMs = 25;
  static constexpr int kSteps = 20;

  struct Shades {
    Colour base, light, lighter, lightest, dark, darker, dark_shadow, mid_shadow, shadow;
  };

  explicit CMacProgressCtrl(const SystemColours& system = {}, ProgressView* view = nullptr);
  virtual ~CMacProgressCtrl();
  void SetView(ProgressView* view) { view_ = view; }

  void SetColor(Colour colour);
  Colour GetColor() const { return shades_.base; }
  void SetIndeterminate(bool on);
  bool GetIndeterminate() const { return indeterminate_; }
  // Read at the next SetColor.
  void SetSystemColours(const SystemColours& system) { system_ = system; }

  // The common progress control's own state.
  void SetRange(int lower, int upper);
  void SetPos(int position);  // kept within the range
  int GetPos() const { return position_; }
  void SetVertical(bool vertical) { vertical_ = vertical; }

  void OnTimer(int id);
  bool OnEraseBkgnd() const { return true; }  // never erased apart from painting
  // Paints the whole client area, of the canvas's size.
  void OnPaint(Raster& canvas) const;

  const Shades& GetShades() const { return shades_; }
  int GetStep() const { return step_; }
  // The bar's rectangle in a client area of this size.
  Rect BarRect(int width, int height) const;

 private:
  void GetColors();
  void Redraw() const;
  void DrawHorizontalBar(Raster& dc, Rect rect) const;
  void DrawVerticalBar(Raster& dc, Rect rect) const;
  void DrawHorizontalStripes(Raster& dc, Rect rect) const;
  void DrawVerticalStripes(Raster& dc, Rect rect) const;

  SystemColours system_;
  ProgressView* view_;
  Shades shades_;
  bool indeterminate_ = false;
  int step_ = 0;
  int lower_ = 0, upper_ = 100, position_ = 0;
  bool vertical_ = false;
};

}  // namespace pc
