// A click on a control as the user makes it, for the windows' own Click
// (tests drive the windows through it): a check box toggles, a radio button
// is chosen, and the control's event reaches its handlers.
#pragma once

#include <wx/window.h>

namespace pc {

void ClickControl(wxWindow* root, int id);

}  // namespace pc
