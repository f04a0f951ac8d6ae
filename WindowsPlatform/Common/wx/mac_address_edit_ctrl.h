// The window of CMacAddressEdit: a text field whose keys, paste and cut go
// to the edit's rules.
#pragma once

#include <wx/textctrl.h>

#include "mac_address_edit.h"

namespace pc {

class MacAddressEditCtrl : public wxTextCtrl {
 public:
  MacAddressEditCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
  CMacAddressEdit& Edit() { return edit_; }

 private:
  void Load();  // the field's text and selection into the edit
  void Show();  // the edit's text and selection into the field
  void OnChar(wxKeyEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnKeyUp(wxKeyEvent& event);
  void OnPaste(wxClipboardTextEvent& event);
  void OnCut(wxClipboardTextEvent& event);
  void PasteClipboard();

  CMacAddressEdit edit_;
};

}  // namespace pc
