/*
 * Builds the main window from controls at fixed positions and passes their events on to the dialog
 * object, which does the work and reaches the controls back by number through the UI services. The
 * constructor makes the controls first, then the services over the panel, then the dialog that
 * refers to those services, and binds the events last. Closing by the window or at the dialog's
 * own request meets in one function that stops the work, cuts the services off and destroys the
 * window. The two small drawings in the window and the About box come from one bitmap function.
 */
#include "quillmark_frame.h"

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
#include "mac_progress_window.h"
#include "quillmark_ids.h"

namespace quillmark {

namespace {

// The group boxes start at 8 and are 544 wide, so 560 leaves the same margin of 8 on the right;
// the lowest box ends at 490.
constexpr int kClientWidth = 560;
constexpr int kClientHeight = 500;
constexpr int kLabelChars = 10;

// Decodes the bytes as UTF-8 whatever the locale, which the non-ASCII button text needs.
wxString Utf8(const char* text) { return wxString::FromUTF8(text); }

}  // namespace

// Coordinates are integer fractions of the size, so one drawing serves the 32 and 40 pixel uses.
// For 32 the margin is 4, the green square runs from 4 for 24 pixels, and the white label is 16 by
// 10 at (8, 4).
wxBitmap QuillmarkBitmap(int size) {
  wxBitmap bitmap(size, size);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  int m = size / 8;
  dc.SetPen(wxPen(wxColour(0x30, 0x30, 0x60)));
  dc.SetBrush(wxBrush(wxColour(0x5A, 0xC8, 0x3C)));
  dc.DrawRectangle(m, m, size - 2 * m, size - 2 * m);
  dc.SetBrush(*wxWHITE_BRUSH);
  dc.DrawRectangle(size / 4, m, size / 2, size / 3);
  dc.SetPen(wxPen(wxColour(0x30, 0x30, 0x60), 2));
  dc.DrawLine(size / 4, size - 2 * m, size - size / 4, size / 2);
  // The bitmap has to be released from the drawing context before it is handed out and used
  // elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, kAboutCaption) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticBitmap(this, wxID_ANY, QuillmarkBitmap(32)), 0, wxALL, 12);
  row->Add(new wxStaticText(this, wxID_ANY, kAboutText), 0, wxALIGN_CENTER_VERTICAL | wxALL, 12);
  // The standard OK identifier lets wxDialog end the modal loop by itself, so no handler is bound
  // here.
  auto* ok = new wxButton(this, wxID_OK, Utf8("確定"));
  row->Add(ok, 0, wxALIGN_CENTER_VERTICAL | wxALL, 12);
  ok->SetDefault();
  SetSizerAndFit(row);
}

// Resizing and maximizing are taken out of the frame style because the controls have absolute
// positions and would not follow a new size.
QuillmarkFrame::QuillmarkFrame(const std::string& exe_dir, CrtRand& rand)
    : wxFrame(nullptr, wxID_ANY, kDialogCaption, wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)) {
  panel_ = new wxPanel(this);
  BuildControls();
  SetClientSize(kClientWidth, kClientHeight);
  wxIcon icon;
  icon.CopyFromBitmap(QuillmarkBitmap(32));
  SetIcon(icon);

  ui_ = std::make_unique<pc::WxUiServices>(panel_);
  // The dialog's request to end takes the same path as the window's close button; the result code
  // is ignored.
  ui_->end_dialog = [this](int) { End(); };
  dlg_ = std::make_unique<CQuillmarkDlg>(*ui_, exe_dir, rand);
  dlg_->show_about = [this] {
    CAboutDlg about(this);
    about.ShowModal();
  };
  BindEvents();
}

QuillmarkFrame::~QuillmarkFrame() {
  // Comes before the wait below and also covers a frame destroyed without having gone through End.
  // The panel still exists here, since child windows go later, in the base class destructor.
  ui_->Shutdown();
  dlg_.reset();  // waits for a finishing run, which can no longer reach the window
}

// The panel owns the controls created here, so the pointers are not kept; later access goes by
// identifier. An identifier must therefore stay unique within the window.
void QuillmarkFrame::BuildControls() {
  wxWindow* p = panel_;
  // The text is set 4 pixels lower than the given y to line up with the field beside it: a label
  // at 84 is drawn at 88.
  auto label = [p](const char* text, int x, int y, int width = -1) {
    new wxStaticText(p, wxID_ANY, text, wxPoint(x, y + 4), wxSize(width, -1));
  };
  // Read-only to the user, while the program can still set the text; paths change through the
  // Browse buttons.
  auto path = [p](int id, int x, int y, int width) {
    new wxTextCtrl(p, id, "", wxPoint(x, y), wxSize(width, -1), wxTE_READONLY);
  };
  new wxStaticBox(p, wxID_ANY, "Main", wxPoint(8, 6), wxSize(544, 326));
  // The group style starts a new radio group, and the next button joins it because it follows
  // directly; keep the two together.
  new wxRadioButton(p, kIdOneFat, "1 FAT", wxPoint(20, 28), wxDefaultSize, wxRB_GROUP);
  new wxRadioButton(p, kIdTwoFats, "2 FATs", wxPoint(110, 28));
  new wxCheckBox(p, kIdWithMbr, "with MBR ", wxPoint(210, 28));
  new wxCheckBox(p, kIdSpecial, "Special Processing of Fewer Disk Size", wxPoint(20, 54));
  label("Save Path:", 20, 84);
  path(kIdOutputPath, 130, 84, 320);
  new wxButton(p, kIdBrowseOutput, "Browse", wxPoint(458, 82), wxSize(84, -1));
  label("Source Path:", 20, 116);
  path(kIdSourcePath, 130, 116, 320);
  new wxButton(p, kIdBrowseSource, "Browse", wxPoint(458, 114), wxSize(84, -1));
  label("Source Path 2:", 20, 148);
  path(kIdSourcePath2, 130, 148, 320);
  new wxButton(p, kIdBrowseSource2, "Browse", wxPoint(458, 146), wxSize(84, -1));
  label("Size:", 20, 182);
  new wxTextCtrl(p, kIdSize, "", wxPoint(130, 182), wxSize(70, -1));
  label("MB ( 5 MB <  Size < 4096 MB)", 208, 182);
  label("Size of 2nd FAT:", 20, 214);
  new wxTextCtrl(p, kIdSize2, "", wxPoint(130, 214), wxSize(70, -1));
  label("MB", 208, 214);
  label("Volume label :", 20, 246);
  auto* label1 = new wxTextCtrl(p, kIdLabel, "", wxPoint(130, 246), wxSize(110, -1));
  label("Volume label of 2nd FAT:", 250, 246);
  auto* label2 = new wxTextCtrl(p, kIdLabel2, "", wxPoint(432, 246), wxSize(110, -1));
  label1->SetMaxLength(kLabelChars);
  label2->SetMaxLength(kLabelChars);
  new wxCheckBox(p, kIdEncryption, "Encryption", wxPoint(20, 290));
  new wxButton(p, kIdEncryptionBrowse, "Encryption Browse", wxPoint(130, 286), wxSize(150, -1));
  path(kIdKeyPath, 290, 288, 252);
  new wxButton(p, kIdConvert, "Convert", wxPoint(8, 342), wxSize(110, 30));
  new pc::MacProgressWindow(p, kIdProgress, wxPoint(128, 346), wxSize(424, 22));
  label("CheckSum:", 10, 384);
  // Without the no-autoresize style the control would change its width with each new text instead
  // of keeping 160 pixels.
  new wxStaticText(p, kIdChecksum, kUnknownChecksum, wxPoint(100, 388), wxSize(160, -1), wxST_NO_AUTORESIZE);
  new wxStaticBitmap(p, wxID_ANY, QuillmarkBitmap(40), wxPoint(504, 378));
  new wxStaticBox(p, wxID_ANY, "Request Form", wxPoint(8, 420), wxSize(544, 70));
  label("Customer Name:", 20, 448);
  new wxTextCtrl(p, kIdCustomer, "", wxPoint(140, 448), wxSize(230, -1));
  new wxButton(p, kIdGenerateForm, "Generate Form", wxPoint(392, 446), wxSize(150, -1));
  (new wxChoice(p, kIdHiddenCombo, wxPoint(0, 0)))->Hide();
}

// Command events travel up from the panel's controls to the frame, so binding here by identifier
// is enough. A new control with a click handler needs a row in the table.
void QuillmarkFrame::BindEvents() {
  struct Handler {
    int id;
    void (CQuillmarkDlg::*run)();
  };
  static constexpr Handler kClicks[] = {
      {kIdOneFat, &CQuillmarkDlg::OnOneFat},
      {kIdTwoFats, &CQuillmarkDlg::OnTwoFats},
      {kIdWithMbr, &CQuillmarkDlg::OnWithMbr},
      {kIdSpecial, &CQuillmarkDlg::OnSpecial},
      {kIdEncryption, &CQuillmarkDlg::OnEncryption},
      {kIdEncryptionBrowse, &CQuillmarkDlg::OnEncryptionBrowse},
      {kIdBrowseSource, &CQuillmarkDlg::OnBrowseSource},
      {kIdBrowseSource2, &CQuillmarkDlg::OnBrowseSource2},
      {kIdBrowseOutput, &CQuillmarkDlg::OnBrowseOutput},
      {kIdConvert, &CQuillmarkDlg::OnConvert},
      {kIdGenerateForm, &CQuillmarkDlg::OnGenerateForm},
  };
  for (const Handler& h : kClicks) {
    // The row is copied into the lambda, because the loop's reference does not outlive its
    // iteration. The table does not tell the kind of control, so the handler is bound to all three
    // event types.
    auto run = [this, h](wxCommandEvent&) { (dlg_.get()->*h.run)(); };
    Bind(wxEVT_BUTTON, run, h.id);
    Bind(wxEVT_CHECKBOX, run, h.id);
    Bind(wxEVT_RADIOBUTTON, run, h.id);
  }
  // The event is not skipped, so the default handler does not destroy the window a second time.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { End(); });
  panel_->Bind(wxEVT_CONTEXT_MENU, &QuillmarkFrame::OnContextMenu, this);
}

void QuillmarkFrame::Click(int id) {
  pc::ClickControl(this, id);
}

void QuillmarkFrame::Start() {
  Show();
  // Deferred to the event loop, so the start-up runs after this call has returned.
  CallAfter([this] { dlg_->OnInitDialog(); });
}

// The flag is set before anything else, so a second request arriving during the shutdown does
// nothing. The dialog is told to stop while its services still work, and only then are they shut
// down. Destroy deletes a top-level window later, from the event loop, so a handler that led here
// can still return through the object.
void QuillmarkFrame::End() {
  if (ended_) return;
  ended_ = true;
  dlg_->OnClose();
  ui_->Shutdown();
  Hide();
  Destroy();
}

void QuillmarkFrame::OnContextMenu(wxContextMenuEvent&) {
  // The window menu's About entry; desktops without a window menu reach it
  // here.
  wxMenu menu;
  menu.Append((int)kIdmAboutBox, kAboutMenuText);
  // PopupMenu returns only when the menu is closed, so the menu can live on the stack and the
  // handler can be bound to it.
  menu.Bind(wxEVT_MENU, [this](wxCommandEvent& event) { dlg_->OnSysCommand((unsigned)event.GetId()); });
  PopupMenu(&menu);
}

}  // namespace quillmark
