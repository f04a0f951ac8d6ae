// Quillmark's main window: the controls of the main dialog, forwarding its
// events to CQuillmarkDlg, and the About box. GTK windows have no window
// menu, so the About entry sits in the window's context menu, as in
// Brantwick.
#pragma once

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <memory>
#include <string>

#include "quillmark_dlg.h"
#include "wx_ui_services.h"

namespace quillmark {

// The About box (template 100): the program's icon, its version and OK.
class CAboutDlg : public wxDialog {
 public:
  explicit CAboutDlg(wxWindow* parent);
};

class QuillmarkFrame : public wxFrame {
 public:
  explicit QuillmarkFrame(const std::string& exe_dir, CrtRand& rand = ProgramRand());
  ~QuillmarkFrame() override;

  // Shows the window and then runs the dialog's start-up.
  void Start();

  CQuillmarkDlg& Dlg() { return *dlg_; }
  pc::WxUiServices& Ui() { return *ui_; }
  wxPanel* Panel() { return panel_; }
  bool Ended() const { return ended_; }
  // Runs the handler of a control as a click on it would.
  void Click(int id);

 private:
  void BuildControls();
  void BindEvents();
  void End();
  void OnContextMenu(wxContextMenuEvent& event);

  wxPanel* panel_;
  std::unique_ptr<pc::WxUiServices> ui_;
  std::unique_ptr<CQuillmarkDlg> dlg_;
  bool ended_ = false;
};

// The program's icon, drawn (a disk image with a quill's stroke).
wxBitmap QuillmarkBitmap(int size);

}  // namespace quillmark
