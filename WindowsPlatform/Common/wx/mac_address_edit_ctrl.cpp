/*
 * Puts CMacAddressEdit's editing rules behind a native text field. Each edit follows the same
 * round: Load copies text and selection in, the edit applies its rule, and Show copies the result
 * back. The native field can also change by itself, through keys left to it, so the edit's copy
 * may be stale until Load runs.
 */
#include "mac_address_edit_ctrl.h"

#include <wx/clipbrd.h>

namespace pc {

MacAddressEditCtrl::MacAddressEditCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxTextCtrl(parent, id, "", pos, size) {
  Bind(wxEVT_CHAR, &MacAddressEditCtrl::OnChar, this);
  Bind(wxEVT_KEY_DOWN, &MacAddressEditCtrl::OnKeyDown, this);
  Bind(wxEVT_KEY_UP, &MacAddressEditCtrl::OnKeyUp, this);
  Bind(wxEVT_TEXT_PASTE, &MacAddressEditCtrl::OnPaste, this);
  Bind(wxEVT_TEXT_CUT, &MacAddressEditCtrl::OnCut, this);
}

void MacAddressEditCtrl::Load() {
  long from = 0, to = 0;
  GetSelection(&from, &to);
  edit_.SetText(std::string(GetValue().utf8_str()));
  edit_.SetSel(static_cast<int>(from), static_cast<int>(to));
}

void MacAddressEditCtrl::Show() {
  // ChangeValue, unlike SetValue, sends no text event, so writing the result back is not reported
  // as a change.
  ChangeValue(wxString::FromUTF8(edit_.GetText().c_str()));
  SetSelection(edit_.GetSelStart(), edit_.GetSelEnd());
  ShowPosition(edit_.GetSelEnd());
}

void MacAddressEditCtrl::OnChar(wxKeyEvent& event) {
  // Backspace is the one code below 0x20 that goes to the edit.
  int code = event.GetUnicodeKey();
  // Navigation and control keys keep their usual meaning.
  if (code == WXK_NONE || (code < 0x20 && code != WXK_BACK) || code == WXK_DELETE) return event.Skip();
  Load();
  edit_.OnChar(static_cast<unsigned>(code));
  Show();
}

void MacAddressEditCtrl::OnKeyDown(wxKeyEvent& event) {
  int key = event.GetKeyCode();
  int mapped = key == WXK_INSERT    ? CMacAddressEdit::kKeyInsert
               : key == WXK_DELETE  ? CMacAddressEdit::kKeyDelete
               : key == WXK_CONTROL ? CMacAddressEdit::kKeyControl
                                    : key;
  // Loaded before the key is judged, so the edit decides on the current text and selection.
  Load();
  // Only the default case skips the event. In the others wx produces no character event for the
  // key, so OnChar does not handle it a second time.
  switch (edit_.OnKeyDown(mapped)) {
    case CMacAddressEdit::KeyAction::kSwallow:
      return;
    case CMacAddressEdit::KeyAction::kDone:
      return Show();
    case CMacAddressEdit::KeyAction::kCopy:
      return Copy();
    case CMacAddressEdit::KeyAction::kPaste:
      return PasteClipboard();
    case CMacAddressEdit::KeyAction::kDefault:
      return event.Skip();
  }
}

void MacAddressEditCtrl::OnKeyUp(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_CONTROL) edit_.OnKeyUp(CMacAddressEdit::kKeyControl);
  event.Skip();
}

void MacAddressEditCtrl::PasteClipboard() {
  // Stays empty when the clipboard cannot be opened or holds no text; the edit is told so instead
  // of receiving an empty string.
  std::optional<std::string> text;
  if (wxTheClipboard->Open()) {
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
      wxTextDataObject data;
      if (wxTheClipboard->GetData(data)) text = std::string(data.GetText().utf8_str());
    }
    wxTheClipboard->Close();
  }
  Load();
  edit_.Paste(text);
  Show();
}

// Ctrl+V caught as a key and the field's own paste command end in the same routine; not skipping
// the event stops the native paste.
void MacAddressEditCtrl::OnPaste(wxClipboardTextEvent&) { PasteClipboard(); }

void MacAddressEditCtrl::OnCut(wxClipboardTextEvent&) {
  Load();
  edit_.Clear();
  Show();
}

}  // namespace pc
