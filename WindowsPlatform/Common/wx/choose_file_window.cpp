/*
 * Builds a file dialog from a FileChoice and decides when its OK button may close it. The
 * constructor copies what is needed later out of the choice, the file control holds the current
 * name, and GetPath turns that name into the final path. OnOk tests that same path, so what is
 * checked is what the caller reads after the dialog ends.
 */
#include "choose_file_window.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

namespace pc {

wxString WildcardOf(const std::string& filter) {
  wxString wildcard = wxString::FromUTF8(filter.c_str());
  while (wildcard.EndsWith("|")) wildcard.RemoveLast();
  // The leading bar limits the change to patterns: in "All Files (*.*)|*.*" the label keeps its
  // "(*.*)" and only the part after the bar becomes "*".
  wildcard.Replace("|*.*", "|*");
  if (wildcard.empty()) wildcard = "All files (*)|*";
  return wildcard;
}

ChooseFileWindow::ChooseFileWindow(wxWindow* parent, const FileChoice& choice)
    : wxDialog(parent, wxID_ANY,
               wxString::FromUTF8(choice.title.empty() ? (choice.open ? "Open" : "Save As") : choice.title.c_str()),
               wxDefaultPosition, wxSize(640, 460), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      must_exist_(choice.open),
      save_(!choice.open),
      overwrite_prompt_(choice.overwrite_prompt),
      default_extension_(wxString::FromUTF8(choice.default_extension.c_str())) {
  // Callers may write "txt" or ".txt"; the dot is dropped here because GetPath adds its own.
  if (default_extension_.StartsWith(".")) default_extension_.Remove(0, 1);
  files_ = new wxFileCtrl(this, wxID_ANY, wxString::FromUTF8(choice.folder.c_str()),
                          wxString::FromUTF8(choice.file_name.c_str()), WildcardOf(choice.filter),
                          choice.open ? wxFC_OPEN : wxFC_SAVE);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* cancel =
      new wxButton(this, wxID_CANCEL,
                   choice.cancel_label.empty() ? wxString("Cancel") : wxString::FromUTF8(choice.cancel_label.c_str()));
  auto* ok = new wxButton(
      this, wxID_OK,
      choice.ok_label.empty() ? wxString(choice.open ? "Open" : "Save") : wxString::FromUTF8(choice.ok_label.c_str()));
  buttons->AddStretchSpacer();
  buttons->Add(cancel, 0, wxALL, 4);
  buttons->Add(ok, 0, wxALL, 4);
  auto* layout = new wxBoxSizer(wxVERTICAL);
  layout->Add(files_, 1, wxEXPAND | wxALL, 4);
  layout->Add(buttons, 0, wxEXPAND);
  SetSizer(layout);
  ok->SetDefault();
  ok->Bind(wxEVT_BUTTON, &ChooseFileWindow::OnOk, this);
}

wxString ChooseFileWindow::GetPath() const {
  wxString path = files_->GetPath();
  // With default extension "txt", "report" becomes "report.txt" while "report.log" stays as typed.
  if (save_ && !path.empty() && !default_extension_.empty() && !wxFileName(path).HasExt()) {
    path += "." + default_extension_;
  }
  return path;
}

// The event is not skipped, so wxDialog's own OK handling does not run and an early return leaves
// the dialog open.
void ChooseFileWindow::OnOk(wxCommandEvent&) {
  wxString path = GetPath();
  if (path.empty() || (must_exist_ && !wxFileName::FileExists(path))) return;
  if (save_ && overwrite_prompt_ && wxFileName::FileExists(path) &&
      wxMessageBox(wxFileName(path).GetFullName() + " already exists.\nDo you want to replace it?", GetTitle(),
                   wxYES_NO | wxICON_WARNING, this) != wxYES) {
    return;
  }
  EndModal(wxID_OK);
}

}  // namespace pc
