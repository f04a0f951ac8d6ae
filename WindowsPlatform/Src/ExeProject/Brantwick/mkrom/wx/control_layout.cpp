/*
 * Turns one row of a dialog table into one live control: a switch on the row's kind picks the
 * class to construct and passes on the row's id, place and size. The new pointers are not kept,
 * since a wxWidgets parent owns and destroys its children; later code finds a control by its id.
 * The order of the calls matters, because it sets the tab order and the grouping of radio buttons.
 */
#include "control_layout.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "column_sort_list_view.h"
#include "ip_address_ctrl.h"
#include "mac_address_edit_ctrl.h"
#include "mac_progress_window.h"

namespace brantwick {

void AddControl(wxWindow* parent, const ControlSpec& c) {
  wxPoint pos(c.x, c.y);
  // Check boxes and radio buttons take the toolkit's own height.
  bool toggle = c.kind == ControlKind::kCheck || c.kind == ControlKind::kRadioFirst || c.kind == ControlKind::kRadio;
  wxSize size(c.w, toggle ? -1 : c.h);
  switch (c.kind) {
    case ControlKind::kLabel:
      new wxStaticText(parent, c.id, c.text, pos, size);
      break;
    case ControlKind::kBox:
      new wxStaticBox(parent, c.id, c.text, pos, size);
      break;
    case ControlKind::kEdit:
    case ControlKind::kReadOnly: {
      auto* edit = new wxTextCtrl(parent, c.id, "", pos, size, c.kind == ControlKind::kReadOnly ? wxTE_READONLY : 0);
      // Zero means the row gives no limit, so the toolkit's own one stays.
      if (c.max_length) edit->SetMaxLength(c.max_length);
      break;
    }
    case ControlKind::kButton:
      new wxButton(parent, c.id, c.text, pos, size);
      break;
    case ControlKind::kCheck:
      new wxCheckBox(parent, c.id, c.text, pos, size);
      break;
    case ControlKind::kRadioFirst:
    case ControlKind::kRadio:
      // wxRB_GROUP opens a group that the radio buttons created after it join: one kRadioFirst row
      // and two kRadio rows make three exclusive choices.
      new wxRadioButton(parent, c.id, c.text, pos, size, c.kind == ControlKind::kRadioFirst ? wxRB_GROUP : 0);
      break;
    case ControlKind::kChoice:
      new wxChoice(parent, c.id, pos, size);
      break;
    case ControlKind::kList:
      new pc::ColumnSortListView(parent, c.id, pos, size);
      break;
    case ControlKind::kMac:
      new pc::MacAddressEditCtrl(parent, c.id, pos, size);
      break;
    case ControlKind::kIp:
      new IpAddressCtrl(parent, c.id, pos, size);
      break;
    case ControlKind::kProgress:
      new pc::MacProgressWindow(parent, c.id, pos, size);
      break;
  }
}

}  // namespace brantwick
