/*
 * Gives a CMacProgressCtrl a real window. The bar calls back through ProgressView to be redrawn or
 * to start and stop timers; ticks return to it through OnTimer, and each paint event has it draw
 * into a raster that is then copied out. The bar and its timers belong to the window and are used
 * on its thread.
 */
#include "mac_progress_window.h"

#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/settings.h>

namespace pc {

namespace {
Colour FromWx(const wxColour& c) { return {c.Red(), c.Green(), c.Blue()}; }
}  // namespace

SystemColours CurrentSystemColours() {
  SystemColours system;
  system.highlight = FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
  system.dark_shadow_3d = FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW));
  system.button_shadow = FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
  system.button_face = FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  return system;
}

MacProgressWindow::MacProgressWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                     bool vertical)
    : bar_(CurrentSystemColours()) {
  // Painted whole from the raster: no separate erasing.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // The base was default-constructed so that the background style could be set before the native
  // window is made.
  Create(parent, id, pos, size);
  bar_.SetVertical(vertical);
  bar_.SetView(this);
  Bind(wxEVT_PAINT, &MacProgressWindow::OnPaintEvent, this);
}

MacProgressWindow::~MacProgressWindow() {
  // The bar lets go of the view before the timers and the window behind it disappear.
  bar_.SetView(nullptr);
  for (auto& [id, timer] : timers_) timer->Stop();
}

bool MacProgressWindow::TimerRunning(int id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second->IsRunning();
}

void MacProgressWindow::Redraw() {
  // Refresh only marks the area, without erasing; Update then paints at once, so the bar moves
  // even while the thread is too busy to return to its event loop.
  Refresh(false);
  Update();
}

void MacProgressWindow::StartTimer(int id, int period_ms) {
  auto& timer = timers_[id];
  // The handler is bound only when the timer is first made. Binding at each start would call
  // OnTimer several times per tick.
  if (!timer) {
    timer = std::make_unique<wxTimer>(this, id);
    Bind(
        wxEVT_TIMER, [this, id](wxTimerEvent&) { bar_.OnTimer(id); }, id);
  }
  timer->Start(period_ms);
}

void MacProgressWindow::KillTimer(int id) {
  auto it = timers_.find(id);
  // The stopped timer stays in the map, ready for the next StartTimer with this id.
  if (it != timers_.end()) it->second->Stop();
}

void MacProgressWindow::OnPaintEvent(wxPaintEvent&) {
  wxPaintDC dc(this);
  wxSize size = GetClientSize();
  if (size.x <= 0 || size.y <= 0) return;
  Raster raster(size.x, size.y);
  bar_.OnPaint(raster);
  wxImage image(size.x, size.y);
  unsigned char* rgb = image.GetData();
  // Pixels are copied in raster order, three bytes each: a 100 by 20 window takes 2000 pixels and
  // fills 6000 bytes. The raster and the image must therefore have the same size.
  for (const Colour& pixel : raster.Pixels()) {
    *rgb++ = pixel.r;
    *rgb++ = pixel.g;
    *rgb++ = pixel.b;
  }
  dc.DrawBitmap(wxBitmap(image), 0, 0);
  ++paints_;
}

}  // namespace pc
