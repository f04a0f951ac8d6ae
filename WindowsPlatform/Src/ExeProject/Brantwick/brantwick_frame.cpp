#include "brantwick_frame.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>

#include "brantwick_ids.h"
#include "mac_progress_window.h"
#include "page_host.h"

namespace brantwick {

namespace {

constexpr int kClientWidth = 760;
constexpr int kClientHeight = 660;
const wxRect kFrameBox{10, 76, 740, 530};

}  // namespace

BrantwickFrame::BrantwickFrame(BoardConnection& board, const std::string& exe_dir, pc::Clock& clock)
    : wxFrame(nullptr, wxID_ANY, kDialogCaption, wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)) {
  panel_ = new wxPanel(this);
  new wxStaticText(panel_, kIdStatusStatic, " Please plug board in", wxPoint(10, 12), wxSize(400, 22),
                   wxST_NO_AUTORESIZE | wxBORDER_SUNKEN);
  new wxChoice(panel_, kIdTargetCombo, wxPoint(10, 42), wxSize(170, -1));
  new wxButton(panel_, kIdReconnect, "Re-Connect", wxPoint(190, 40), wxSize(110, -1));
  new wxStaticText(panel_, kIdVersionStatic, " No Version", wxPoint(315, 46), wxSize(215, 22), wxST_NO_AUTORESIZE);
  new wxStaticBox(panel_, kIdPageFrame, "...", kFrameBox.GetPosition(), kFrameBox.GetSize());
  new wxButton(panel_, kIdExit, "Exit", wxPoint(kClientWidth - 110, kClientHeight - 44), wxSize(100, -1));
  SetClientSize(kClientWidth, kClientHeight);

  ui_ = std::make_unique<pc::WxUiServices>(panel_);
  ui_->end_dialog = [this](int) { End(); };
  dlg_ = std::make_unique<CBrantwickDlg>(*ui_, board, *this, exe_dir, clock);

  Bind(
      wxEVT_CHOICE, [this](wxCommandEvent&) { dlg_->OnChangeTarget(); }, kIdTargetCombo);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { dlg_->OnReconnect(); }, kIdReconnect);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { dlg_->OnOK(); }, kIdExit);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    // Refused while a job runs, unless the close cannot be refused (the
    // session ends): the job then stops at its next block.
    if (event.CanVeto() && !ended_ && !dlg_->CanClose()) return event.Veto();
    End();
  });
  Bind(wxEVT_CHAR_HOOK, &BrantwickFrame::OnCharHook, this);
  panel_->Bind(wxEVT_CONTEXT_MENU, &BrantwickFrame::OnContextMenu, this);
}

BrantwickFrame::~BrantwickFrame() {
  for (auto& dialog : dialogs_) dialog.second->Shutdown();
  page_views_.Shutdown();
  ui_->Shutdown();
  // Waits for a connect run and the pages' jobs, which can no longer reach
  // the window.
  dlg_.reset();
}

void BrantwickFrame::Start() {
  Show();
  // Set up once the window is on the screen, so that the start-up's boxes
  // appear over it.
  CallAfter([this] { dlg_->OnInitDialog(); });
}

void BrantwickFrame::End() {
  if (ended_) return;
  ended_ = true;
  while (!dialogs_.empty()) CloseDialog(dialogs_.back().first);
  page_views_.Shutdown();
  ui_->Shutdown();
  Hide();
  Destroy();
}

pc::Rect BrantwickFrame::FrameRect() {
  wxRect box = FindWindow(kIdPageFrame)->GetRect();
  return {box.GetLeft(), box.GetTop(), box.GetRight() + 1, box.GetBottom() + 1};
}

std::unique_ptr<Page> BrantwickFrame::CreatePage(int dialog_id) {
  return std::make_unique<PageView>(panel_, dialog_id, page_views_);
}

void BrantwickFrame::SetPageText(int dialog_id, int control_id, const std::string& text) {
  if (PageView* page = page_views_.Find(dialog_id)) page->Services().SetText(control_id, text);
}

std::shared_ptr<pc::UiServices> BrantwickFrame::OpenDialog(int dialog_id) {
  if (dialog_id != kAutoDownloadDialog) return nullptr;
  // Made on the UI thread; the result is shared with it, whichever ends
  // first.
  auto opened = std::make_shared<std::shared_ptr<pc::WxUiServices>>();
  if (!ui_->RunOnUiThread([this, opened] { *opened = OpenAutoDownloadWindow(); })) return nullptr;
  return *opened;
}

std::shared_ptr<pc::WxUiServices> BrantwickFrame::OpenAutoDownloadWindow() {
  if (ended_) return nullptr;
  auto* dialog = new wxDialog(this, wxID_ANY, "Auto Downloading...", wxDefaultPosition, wxDefaultSize,
                              wxCAPTION | wxSYSTEM_MENU);
  new wxStaticText(dialog, kIdDownloadText, "Initializing :", wxPoint(16, 14), wxSize(268, 20));
  new pc::MacProgressWindow(dialog, kIdDownloadProgress, wxPoint(16, 40), wxSize(268, 18));
  dialog->SetClientSize(300, 74);
  auto services = std::make_shared<pc::WxUiServices>(dialog);
  services->end_dialog = [this, dialog](int) { CloseDialog(dialog); };
  dialogs_.push_back({dialog, services});
  panel_->Disable();  // modal: the main window waits for the dialog
  dialog->CentreOnParent();
  dialog->Show();
  return services;
}

void BrantwickFrame::CloseDialog(wxDialog* dialog) {
  auto open = std::find_if(dialogs_.begin(), dialogs_.end(), [&](const auto& d) { return d.first == dialog; });
  if (open == dialogs_.end()) return;
  open->second->Shutdown();
  dialogs_.erase(open);
  dialog->Destroy();
  if (dialogs_.empty()) panel_->Enable();
}

void BrantwickFrame::OnCharHook(wxKeyEvent& event) {
  // Alt+P opens the trace console; every key then goes on as usual.
  if (event.AltDown() && (event.GetKeyCode() == 'P' || event.GetKeyCode() == 'p')) dlg_->OnAltP();
  event.Skip();
}

void BrantwickFrame::OnContextMenu(wxContextMenuEvent&) {
  // The window menu's "&About ..." entry; desktops without a window menu
  // reach it here.
  wxMenu menu;
  menu.Append(kIdmAboutBox, "&About ...");
  menu.Bind(wxEVT_MENU, [this](wxCommandEvent& event) { dlg_->OnSysCommand(event.GetId()); });
  PopupMenu(&menu);
}

}  // namespace brantwick
