// Fenwright's window: the controls of dialog 102, forwarding their events
// to CFenwrightDlg, and the About box. GTK windows have no window menu, so
// the About entry sits in the window's context menu.
#pragma once

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <functional>
#include <memory>
#include <string>

#include "fenwright_dlg.h"
#include "wx_ui_services.h"

namespace fenwright {

// The About box (dialog 100).
class CAboutDlg : public wxDialog {
 public:
  explicit CAboutDlg(wxWindow* parent);
};

class FenwrightFrame : public wxFrame {
 public:
  FenwrightFrame(const std::string& module_dir, pc::device::DeviceLinks links = {},
                 pc::Clock& clock = pc::DefaultClock());
  ~FenwrightFrame() override;

  // Shows the window and then runs the dialog's start-up.
  void Start();

  CFenwrightDlg& Dlg() { return *dlg_; }
  pc::WxUiServices& Ui() { return *ui_; }
  wxPanel* Panel() { return panel_; }
  bool Ended() const { return ended_; }
  // Runs the handler of a control as a click on it would.
  void Click(int id);
  // Called once with the dialog's result when it ends, before the window
  // goes.
  std::function<void(int result)> on_end;

 private:
  void BuildControls();
  void BindEvents();
  void End(int result);
  void OnContextMenu(wxContextMenuEvent& event);

  wxPanel* panel_;
  std::unique_ptr<pc::WxUiServices> ui_;
  std::unique_ptr<CFenwrightDlg> dlg_;
  bool ended_ = false;
};

// The program's icon, drawn (a board with a row of pins).
wxBitmap FenwrightBitmap(int size);

}  // namespace fenwright
