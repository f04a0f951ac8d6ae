/*
 * Lays out four digit fields with dots between them on a panel and translates between them and one
 * dotted string, split at the dots when set and joined again when read.
 */
#include "ip_address_ctrl.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/tokenzr.h>
#include <wx/valtext.h>

namespace brantwick {

IpAddressCtrl::IpAddressCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, id, pos, size, wxTAB_TRAVERSAL | wxBORDER_SUNKEN) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) row->Add(new wxStaticText(this, wxID_ANY, "."), 0, wxALIGN_CENTER_VERTICAL);
    fields_[i] = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_CENTRE | wxBORDER_NONE,
                                wxTextValidator(wxFILTER_DIGITS));
    fields_[i]->SetMaxLength(3);
    // Narrow fields: the toolkit's own entries would want far more room.
    fields_[i]->SetMinSize(wxSize(20, -1));
    // A control 120 wide gives each field (120 - 20) / 4 = 25.
    fields_[i]->SetInitialSize(wxSize((size.x - 20) / 4, -1));
    row->Add(fields_[i], 1, wxEXPAND);
  }
  SetSizer(row);
  Layout();
}

void IpAddressCtrl::SetLabel(const wxString& text) {
  // Empty parts are kept so that later ones stay in their fields: "1..3." fills 1, blank, 3,
  // blank.
  wxStringTokenizer parts(text, ".", wxTOKEN_RET_EMPTY_ALL);
  // ChangeValue raises no text event, and fields without a part are cleared.
  for (auto* field : fields_) field->ChangeValue(parts.HasMoreTokens() ? parts.GetNextToken() : wxString());
}

wxString IpAddressCtrl::GetLabel() const {
  wxString text;
  bool blank = true;
  for (int i = 0; i < 4; ++i) {
    text += (i ? "." : "") + fields_[i]->GetValue();
    blank = blank && fields_[i]->GetValue().empty();
  }
  // A partly filled address keeps its dots: 10 in the first field alone reads as "10...".
  return blank ? wxString() : text;
}

}  // namespace brantwick
