// The IP address control of the NOR composer: four number fields with dots
// between them. Its label is the address as text ("a.b.c.d", "" when every
// field is blank), so the UI services set and read it like any text.
#pragma once

#include <wx/panel.h>
#include <wx/textctrl.h>

namespace brantwick {

class IpAddressCtrl : public wxPanel {
 public:
  IpAddressCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
  void SetLabel(const wxString& text) override;
  wxString GetLabel() const override;

 private:
  wxTextCtrl* fields_[4];
};

}  // namespace brantwick
