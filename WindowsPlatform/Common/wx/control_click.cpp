/*
 * Finds a control below the root, changes its state if it has one, then sends the matching command
 * event through its handlers; an unknown id does nothing.
 */
#include "control_click.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>

namespace pc {

void ClickControl(wxWindow* root, int id) {
  wxWindow* control = root->FindWindow(id);
  if (!control) return;
  wxEventType type = dynamic_cast<wxCheckBox*>(control)      ? wxEVT_CHECKBOX
                     : dynamic_cast<wxRadioButton*>(control) ? wxEVT_RADIOBUTTON
                                                             : wxEVT_BUTTON;
  // SetValue sends no event itself, and handlers that query the control must find the new state,
  // so it comes before the event.
  if (auto* box = dynamic_cast<wxCheckBox*>(control)) box->SetValue(!box->GetValue());
  if (auto* radio = dynamic_cast<wxRadioButton*>(control)) radio->SetValue(true);
  wxCommandEvent click(type, id);
  click.SetEventObject(control);
  control->GetEventHandler()->ProcessEvent(click);
}

}  // namespace pc
