// The window of CColumnSortList: a report list that shows the list's rows,
// marks the sorted column in its header and hands header clicks and
// selection changes to the list.
#pragma once

#include <wx/listctrl.h>

#include "column_sort_list.h"

namespace pc {

class ColumnSortListView : public wxListCtrl, private ListView {
 public:
  ColumnSortListView(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
  ~ColumnSortListView() override;

  CColumnSortList& List() { return list_; }
  // Shows the list as it now is.
  void Refresh() override;

 private:
  void OnColumnClick(wxListEvent& event);
  void OnSelection(wxListEvent& event);

  CColumnSortList list_;
  bool refreshing_ = false;
};

}  // namespace pc
