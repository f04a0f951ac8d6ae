// The window of CMacProgressCtrl: it owns the bar's timer, reads the system
// colours, and copies the bar's raster to the screen at each paint (the
// raster is the double buffer).
#pragma once

#include <wx/timer.h>
#include <wx/window.h>

#include <map>
#include <memory>

#include "mac_progress_ctrl.h"

namespace pc {

class MacProgressWindow : public wxWindow, private ProgressView {
 public:
  MacProgressWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, bool vertical = false);
  ~MacProgressWindow() override;

  CMacProgressCtrl& Ctrl() { return bar_; }
  int PaintCount() const { return paints_; }
  bool TimerRunning(int id) const;

 private:
  void Redraw() override;
  void StartTimer(int id, int period_ms) override;
  void KillTimer(int id) override;
  void OnPaintEvent(wxPaintEvent& event);

  CMacProgressCtrl bar_;
  std::map<int, std::unique_ptr<wxTimer>> timers_;
  int paints_ = 0;
};

// The system colours of this desktop.
SystemColours CurrentSystemColours();

}  // namespace pc
