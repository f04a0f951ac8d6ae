// Brantwick's main window: the controls of the main dialog, forwarding its
// events to CBrantwickDlg, the target pages' windows inside the frame
// (page_view.h), and the auto-download dialog over it.
#pragma once

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <map>
#include <memory>
#include <vector>

#include "board_connection.h"
#include "brantwick_dlg.h"
#include "page_view.h"
#include "wx_ui_services.h"

namespace brantwick {

class BrantwickFrame : public wxFrame, public PageWindows {
 public:
  BrantwickFrame(BoardConnection& board, const std::string& exe_dir, pc::Clock& clock = pc::DefaultClock());
  ~BrantwickFrame() override;

  // Shows the window and then runs the dialog's start-up.
  void Start();

  CBrantwickDlg& Dlg() { return *dlg_; }
  pc::WxUiServices& Ui() { return *ui_; }
  wxPanel* Panel() { return panel_; }
  // True once the dialog has ended (the window is going away).
  bool Ended() const { return ended_; }
  // The window of a page (or sub-page) dialog, once made.
  PageView* FindPage(int dialog_id) const { return page_views_.Find(dialog_id); }

 private:
  pc::Rect FrameRect() override;
  std::unique_ptr<Page> CreatePage(int dialog_id) override;
  void SetPageText(int dialog_id, int control_id, const std::string& text) override;
  std::shared_ptr<pc::UiServices> OpenDialog(int dialog_id) override;
  // On the UI thread: the auto-download dialog, shown, the main window
  // taking no input meanwhile.
  std::shared_ptr<pc::WxUiServices> OpenAutoDownloadWindow();
  void CloseDialog(wxDialog* dialog);
  void End();
  void OnCharHook(wxKeyEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);

  wxPanel* panel_;
  std::unique_ptr<pc::WxUiServices> ui_;
  std::unique_ptr<CBrantwickDlg> dlg_;
  PageViews page_views_;
  // Dialogs open over the window, with their services.
  std::vector<std::pair<wxDialog*, std::shared_ptr<pc::WxUiServices>>> dialogs_;
  bool ended_ = false;
};

}  // namespace brantwick
