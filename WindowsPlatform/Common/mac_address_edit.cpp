/*
 * Edits a text against a fixed mask, keeping only the text and an ordered selection inside it; an
 * empty selection is the caret. Typed characters go through OnChar, while OnKeyDown either edits
 * at once or tells the window which clipboard step to take next. The window then calls Paste
 * itself with the text it fetched. Both ways of entering text write through Put, and deletion
 * inside the text goes through FillDigitPlaces so that later characters keep their mask places.
 */
#include "mac_address_edit.h"

#include <algorithm>
#include <cctype>

namespace pc {

namespace {
char Upper(char ch) { return static_cast<char>(std::toupper(static_cast<unsigned char>(ch))); }
}  // namespace

void CMacAddressEdit::SetText(const std::string& text) {
  text_ = text;
  // The old selection may lie past the end of a shorter text, so it is clamped again.
  SetSel(sel_start_, sel_end_);
}

void CMacAddressEdit::SetSel(int start, int end) {
  const int length = static_cast<int>(text_.size());
  sel_start_ = std::clamp(std::min(start, end), 0, length);
  sel_end_ = std::clamp(std::max(start, end), 0, length);
}

bool CMacAddressEdit::IsValidChar(char ch) const { return m_valid_chars.find(ch) != std::string::npos; }

// Writes at a place of the text; a place at the end appends.
void CMacAddressEdit::Put(int place, char ch) {
  if (place < static_cast<int>(text_.size())) {
    text_[place] = ch;
  } else {
    text_ += ch;
  }
}

void CMacAddressEdit::FillDigitPlaces(int start, int end) {
  for (int i = start; i < end && i < static_cast<int>(m_mask.size()); ++i) {
    if (m_mask[i] == '#' && i < static_cast<int>(text_.size())) text_[i] = '0';
  }
}

void CMacAddressEdit::OnChar(unsigned ch) {
  int start = sel_start_, end = sel_end_;
  const int mask_length = static_cast<int>(m_mask.size());
  if (ch == kKeyBack) {
    // Taken before start moves back: at the end of the text Backspace shortens it, elsewhere it
    // zeroes. "12:34" with the caret at 2 becomes "10:34", caret 1.
    bool to_end = end >= static_cast<int>(text_.size());
    if (start == end && start > 0) --start;
    if (to_end) {
      text_.erase(start, end - start);
    } else {
      FillDigitPlaces(start, end);
    }
    sel_start_ = sel_end_ = start;
    return;
  }
  char upper = Upper(static_cast<char>(ch));
  int place = start;
  // Without the bound, 0x141 would be cut to 0x41 and pass as 'A'.
  if (ch < 0x100 && IsValidChar(upper)) {
    if (place >= mask_length) return;
    // A digit typed at a fixed place writes that character first: 'a' after "12" gives "12:A",
    // caret 4.
    if (m_mask[place] != '#') {
      Put(place, m_mask[place]);
      ++place;
    }
    if (place < mask_length && m_mask[place] == '#') Put(place++, upper);
  } else if (place < mask_length && m_mask[place] != '#' && static_cast<char>(ch) == m_mask[place]) {
    Put(place, m_mask[place]);
    ++place;
  } else {
    return;
  }
  sel_start_ = sel_end_ = place;
}

CMacAddressEdit::KeyAction CMacAddressEdit::OnKeyDown(int key) {
  if (key == kKeyInsert) return KeyAction::kSwallow;
  if (key == kKeyDelete) {
    Clear();
    return KeyAction::kDone;
  }
  if (key == kKeyControl) {
    m_ctrl_down = true;
    return KeyAction::kDefault;
  }
  if (m_ctrl_down) {
    switch (std::toupper(key)) {
      case 'X':
        Clear();
        return KeyAction::kDone;
      case 'C':
        return KeyAction::kCopy;
      case 'V':
        return KeyAction::kPaste;
    }
  }
  return KeyAction::kDefault;
}

void CMacAddressEdit::OnKeyUp(int key) {
  if (key == kKeyControl) m_ctrl_down = false;
}

void CMacAddressEdit::Paste(const std::optional<std::string>& clipboard) {
  if (!clipboard) return;
  const int mask_length = static_cast<int>(m_mask.size());
  const bool selection = sel_end_ > sel_start_;
  // Without a selection, paste may only use as many places as the text still lacks: 15 characters
  // with the caret at 3 give a limit of 5, and a full text takes nothing.
  const int limit = selection ? sel_end_ : sel_start_ + std::max(mask_length - static_cast<int>(text_.size()), 0);
  int place = sel_start_;
  for (size_t used = 0; used < clipboard->size() && place < limit && place < mask_length; ++used, ++place) {
    if (m_mask[place] == '#') {
      char upper = Upper((*clipboard)[used]);
      Put(place, IsValidChar(upper) ? upper : '0');
    } else {
      // A fixed place also uses up one clipboard character, so "12-34" becomes "12:34".
      Put(place, m_mask[place]);
    }
  }
  // The start stays put, which leaves the pasted part selected.
  sel_end_ = place;
}

void CMacAddressEdit::Clear() {
  if (sel_end_ <= sel_start_) return;
  if (sel_end_ >= static_cast<int>(text_.size())) {
    text_.erase(sel_start_, sel_end_ - sel_start_);
    sel_end_ = sel_start_;
  } else {
    FillDigitPlaces(sel_start_, sel_end_);
  }
}

}  // namespace pc
