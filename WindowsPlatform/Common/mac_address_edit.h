// CMacAddressEdit: an edit field that only takes a MAC address in the form
// of its mask "##:##:##:##:##:##" ('#' one hexadecimal digit, upper case;
// other characters fixed). Typing overwrites, Backspace and Delete fill
// digit places with "0" (or remove a selection that reaches the end), paste
// lays the clipboard text over the mask.
//
// The class holds the text and selection; its window
// (wx/mac_address_edit_ctrl.h) feeds it keys and the clipboard and shows the
// result.
#pragma once

#include <optional>
#include <string>

namespace pc {

class CMacAddressEdit {
 public:
  // Keys OnKeyDown knows (the platform's virtual-key codes).
  enum Key : int { kKeyBack = 0x08, kKeyControl = 0x11, kKeyInsert = 0x2D, kKeyDelete = 0x2E };
  // What the window does after OnKeyDown.
  enum class KeyAction { kDefault, kSwallow, kDone, kCopy, kPaste };

  void SetText(const std::string& text);
  const std::string& GetText() const { return text_; }
  void SetSel(int start, int end);
  int GetSelStart() const { return sel_start_; }
  int GetSelEnd() const { return sel_end_; }
  bool IsCtrlDown() const { return m_ctrl_down; }

  void OnChar(unsigned ch);
  KeyAction OnKeyDown(int key);
  void OnKeyUp(int key);
  // Lays `clipboard` over the mask; nothing without clipboard text.
  void Paste(const std::optional<std::string>& clipboard);
  void Clear();
  bool IsValidChar(char ch) const;

 private:
  void Put(int place, char ch);
  void FillDigitPlaces(int start, int end);

  const std::string m_mask = "##:##:##:##:##:##";
  const std::string m_valid_chars = "0123456789ABCDEF";
  bool m_ctrl_down = false;
  std::string text_;
  int sel_start_ = 0, sel_end_ = 0;
};

}  // namespace pc
