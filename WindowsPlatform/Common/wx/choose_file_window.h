// The file chooser of the UI services: a dialog around the platform's file
// control whose buttons carry the labels the caller asks for ("Choose" and
// "Cancel" for CChooseFileDialog).
#pragma once

#include <wx/dialog.h>
#include <wx/filectrl.h>

#include "ui_services.h"

namespace pc {

class ChooseFileWindow : public wxDialog {
 public:
  ChooseFileWindow(wxWindow* parent, const FileChoice& choice);
  // The chosen path; when saving, with the default extension added to a
  // name that has none.
  wxString GetPath() const;

 private:
  void OnOk(wxCommandEvent& event);
  wxFileCtrl* files_;
  bool must_exist_;
  bool save_;
  bool overwrite_prompt_;
  wxString default_extension_;
};

// "Bin (*.bin)|*.bin|All Files (*.*)|*.*||" as a wx wildcard: without the
// closing "||", and "*.*" matching every name.
wxString WildcardOf(const std::string& filter);

}  // namespace pc
