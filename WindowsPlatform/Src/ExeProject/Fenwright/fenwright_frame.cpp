/*
 * Builds the fixed-size wxWidgets window and passes its events to CFenwrightDlg, which works the
 * controls through WxUiServices by their numbers. The controls are made first, then the services,
 * then the dialog, and the events are bound last because their handlers use the dialog. Start
 * shows the window and leaves the dialog's set-up to the event loop. Save, Cancel and closing the
 * window all go through the dialog and come back to End, which takes the window down once.
 */
#include "fenwright_frame.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "control_click.h"
#include "fenwright_ids.h"
#include "mac_progress_window.h"

namespace fenwright {

namespace {

// The status line holds two lines: a failure's text and, under it, its
// cause. Everything below it lies that much lower.
constexpr int kStatusHeight = 66;
// 66 - 24 = 42, so a control laid out at y = 44 lands at 86, clear of the status line, which runs
// from 12 to 78. The client height grows by the same 42, to 442.
constexpr int kBelowStatus = kStatusHeight - 24;
constexpr int kClientWidth = 470;
constexpr int kClientHeight = 400 + kBelowStatus;

// The status line: its text takes the colour the dialog gives it, on the
// dialog's own background (no background of its own). A line too long for
// it (a cause that names a long path) loses its middle.
class StatusLine : public wxStaticText {
 public:
  // Without wxST_NO_AUTORESIZE the control would shrink or grow to fit each new text and lose its
  // two-line area.
  StatusLine(wxWindow* parent, const wxPoint& pos, const wxSize& size)
      : wxStaticText(parent, kIdStatus, "", pos, size, wxST_NO_AUTORESIZE) {
    SetFont(wxFont(wxFontInfo(12).FaceName("Arial")));
  }
  bool SetBackgroundColour(const wxColour&) override { return false; }
};

}  // namespace

// Everything is scaled from `m`, an eighth of the size. For 32, `m` is 4: the board is 24 by 16 at
// (4, 8), and pads of 4 by 4 stand at x = 8 and 16. The size must be at least 8, since with `m` at
// 0 the pad loop would not advance.
wxBitmap FenwrightBitmap(int size) {
  wxBitmap bitmap(size, size);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  const int m = size / 8;
  dc.SetPen(wxPen(wxColour(0x20, 0x40, 0x20)));
  dc.SetBrush(wxBrush(wxColour(0x2E, 0x8B, 0x57)));
  dc.DrawRectangle(m, 2 * m, size - 2 * m, size - 4 * m);
  dc.SetBrush(wxBrush(wxColour(0xD4, 0xAF, 0x37)));
  for (int x = 2 * m; x < size - 2 * m; x += 2 * m) dc.DrawRectangle(x, m, m, m);
  // The bitmap must leave the drawing context before others use it, and this also completes the
  // drawing.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, kAboutDialog, kAboutCaption) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticBitmap(this, wxID_ANY, FenwrightBitmap(32)), 0, wxALL, 12);
  row->Add(new wxStaticText(this, wxID_ANY, kAboutText), 0, wxALIGN_CENTER_VERTICAL | wxALL, 12);
  // wxID_OK closes a modal dialog by wxDialog's own handling, so no handler is bound here.
  auto* ok = new wxButton(this, wxID_OK, "OK");
  row->Add(ok, 0, wxALIGN_CENTER_VERTICAL | wxALL, 12);
  ok->SetDefault();
  SetSizerAndFit(row);
}

FenwrightFrame::FenwrightFrame(const std::string& module_dir, pc::device::DeviceLinks links, pc::Clock& clock)
    : wxFrame(nullptr, kMainDialog, kAppTitle, wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)) {
  // The controls become children of the panel, so it has to exist before BuildControls.
  panel_ = new wxPanel(this);
  BuildControls();
  SetClientSize(kClientWidth, kClientHeight);
  wxIcon icon;
  icon.CopyFromBitmap(FenwrightBitmap(32));
  SetIcon(icon);

  ui_ = std::make_unique<pc::WxUiServices>(panel_);
  ui_->end_dialog = [this](int result) { End(result); };
  dlg_ = std::make_unique<CFenwrightDlg>(*ui_, module_dir, std::move(links), clock);
  dlg_->show_about = [this] {
    CAboutDlg about(this);
    about.ShowModal();
  };
  BindEvents();
}

// The dialog's destructor waits for the attach and burn threads, which may still set the status
// through `ui_`. So the dialog goes first, while the services object still exists, though already
// shut down.
FenwrightFrame::~FenwrightFrame() {
  ui_->Shutdown();
  dlg_.reset();
}

// The parent window owns and deletes what is created here with plain `new`. The ids are the only
// link to the dialog, so a control it uses must keep its number.
void FenwrightFrame::BuildControls() {
  wxWindow* p = panel_;
  // Below the status line, at y + kBelowStatus.
  auto at = [](int x, int y) { return wxPoint(x, y + kBelowStatus); };
  auto label = [p, at](const char* text, int x, int y) { new wxStaticText(p, wxID_ANY, text, at(x, y + 4)); };
  auto path_row = [p, at](int button_id, const char* caption, int edit_id, int y) {
    new wxButton(p, button_id, caption, at(34, y), wxSize(130, -1));
    new wxTextCtrl(p, edit_id, "", at(172, y + 2), wxSize(270, -1));
  };
  new wxStaticText(p, wxID_ANY, "Status :", wxPoint(10, 16));
  new StatusLine(p, wxPoint(76, 12), wxSize(384, kStatusHeight));
  label("Current Target :", 10, 48);
  new wxChoice(p, kIdTargetCombo, at(130, 44), wxSize(120, -1));
  // The writers' own smooth bar: a GTK gauge keeps its theme's thin line
  // whatever height it is given.
  auto* bar = new pc::MacProgressWindow(p, kIdProgress, at(10, 84), wxSize(450, 20));
  bar->Ctrl().SetRange(0, 100);
  new wxStaticBox(p, wxID_ANY, "Post Processing", at(10, 114), wxSize(450, 230));
  new wxCheckBox(p, kIdPostProcess, "Post Processing", at(22, 136));
  // wxRB_GROUP opens a group that the later radio button without the flag joins, so choosing one
  // clears the other. Neither has a click handler: the choice is read on Save and when
  // post-processing starts.
  new wxRadioButton(p, kIdBurnImages, "Burn disk images", at(22, 162), wxDefaultSize, wxRB_GROUP);
  path_row(kIdBrowseImage1, "NAND1-1/SD1-1", kIdImage1, 186);
  path_row(kIdBrowseImage2, "NAND1-2/SD1-2", kIdImage2, 218);
  new wxRadioButton(p, kIdCopyFolders, "Copy the files and subfolders of selected folder", at(22, 252));
  path_row(kIdBrowseFolder1, "NAND1-1/SD1-1", kIdFolder1, 276);
  path_row(kIdBrowseFolder2, "NAND1-2/SD1-2", kIdFolder2, 308);
  auto* test = new wxButton(p, kIdTest, "Test", at(10, 356), wxSize(80, -1));
  test->Disable();
  test->Hide();
  new wxButton(p, kIdSave, "Save", at(270, 356), wxSize(90, -1));
  new wxButton(p, kIdCancel, "Cancel", at(370, 356), wxSize(90, -1));
}

void FenwrightFrame::BindEvents() {
  struct Handler {
    int id;
    void (CFenwrightDlg::*run)();
  };
  static constexpr Handler kClicks[] = {
      {kIdPostProcess, &CFenwrightDlg::OnPostProcessing},
      {kIdBrowseImage1, &CFenwrightDlg::OnBrowseImage1},
      {kIdBrowseImage2, &CFenwrightDlg::OnBrowseImage2},
      {kIdBrowseFolder1, &CFenwrightDlg::OnBrowseFolder1},
      {kIdBrowseFolder2, &CFenwrightDlg::OnBrowseFolder2},
      {kIdSave, &CFenwrightDlg::OnSave},
      {kIdCancel, &CFenwrightDlg::OnCancel},
  };
  for (const Handler& h : kClicks) {
    // `h` is captured by copy, as the handler outlives the loop. Each id is bound for both buttons
    // and checkboxes, so one table serves both kinds; a control sends just its own kind of event.
    auto run = [this, h](wxCommandEvent&) { (dlg_.get()->*h.run)(); };
    Bind(wxEVT_BUTTON, run, h.id);
    Bind(wxEVT_CHECKBOX, run, h.id);
  }
  Bind(
      wxEVT_CHOICE, [this](wxCommandEvent&) { dlg_->OnTargetChanged(); }, kIdTargetCombo);
  // The event is not skipped, so wxWidgets does not destroy the window itself; that is left to
  // End.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { dlg_->OnCancel(); });
  panel_->Bind(wxEVT_CONTEXT_MENU, &FenwrightFrame::OnContextMenu, this);
}

void FenwrightFrame::Click(int id) { pc::ClickControl(this, id); }

void FenwrightFrame::Start() {
  Show();
  // Deferred until the event loop runs, so the window is already shown when the first device poll
  // and the timer start.
  CallAfter([this] { dlg_->OnInitDialog(); });
}

void FenwrightFrame::End(int result) {
  // A second request can arrive while the window is still waiting to be deleted, and must not
  // report a result again.
  if (ended_) return;
  ended_ = true;
  dlg_->OnClose();
  if (on_end) on_end(result);
  ui_->Shutdown();
  Hide();
  // Destroy puts off the deletion of a frame until pending events are done, so the handler that
  // led here can still return into it.
  Destroy();
}

void FenwrightFrame::OnContextMenu(wxContextMenuEvent&) {
  // The window menu's About entry; desktops without a window menu reach it
  // here.
  wxMenu menu;
  menu.Append(static_cast<int>(kIdmAboutBox), kAboutMenuText);
  menu.Bind(wxEVT_MENU, [this](wxCommandEvent& event) { dlg_->OnSysCommand(static_cast<unsigned>(event.GetId())); });
  // PopupMenu returns only when the menu has closed, so the menu can live on the stack.
  PopupMenu(&menu);
}

}  // namespace fenwright
