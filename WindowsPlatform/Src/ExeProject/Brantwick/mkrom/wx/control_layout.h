// Dialog windows built from a table: each control of a dialog is one row
// (kind, number, caption, place, size, longest text), so every window of the
// composers and of the target pages is laid out by this one piece of code
// from its own table, without code per control.
#pragma once

#include <wx/window.h>

namespace brantwick {

enum class ControlKind {
  kLabel,
  kBox,
  kEdit,
  kReadOnly,
  kButton,
  kCheck,
  kRadioFirst,  // starts a radio group
  kRadio,
  kChoice,
  kList,
  kMac,
  kIp,
  kProgress,
};

struct ControlSpec {
  ControlKind kind;
  int id;  // wxID_ANY for labels and boxes
  const char* text;
  int x, y, w, h;
  int max_length = 0;
};

// Makes the control as a child of `parent`.
void AddControl(wxWindow* parent, const ControlSpec& control);

}  // namespace brantwick
