/*
 * Mirrors a CColumnSortList into a native report control. The list owns rows, order and selection;
 * Refresh rebuilds the whole control from it, and header clicks and selection events go back to
 * it. The refreshing_ flag keeps the rebuild from being taken for user input.
 */
#include "column_sort_list_view.h"

namespace pc {

namespace {
wxListColumnFormat FormatOf(ColumnFormat format) {
  return format == kColumnCentre  ? wxLIST_FORMAT_CENTRE
         : format == kColumnRight ? wxLIST_FORMAT_RIGHT
                                  : wxLIST_FORMAT_LEFT;
}
}  // namespace

ColumnSortListView::ColumnSortListView(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxListCtrl(parent, id, pos, size, wxLC_REPORT) {
  list_.SetView(this);
  list_.SetFullRowSelect(true);
  Bind(wxEVT_LIST_COL_CLICK, &ColumnSortListView::OnColumnClick, this);
  Bind(wxEVT_LIST_ITEM_SELECTED, &ColumnSortListView::OnSelection, this);
  Bind(wxEVT_LIST_ITEM_DESELECTED, &ColumnSortListView::OnSelection, this);
}

// Detaches first, so the list holds no pointer to a view that is being destroyed.
ColumnSortListView::~ColumnSortListView() { list_.SetView(nullptr); }

void ColumnSortListView::Refresh() {
  // Deleting and selecting rows below can raise selection events; without this flag they would be
  // written back into the list while it is being read.
  refreshing_ = true;
  Freeze();
  long style = GetWindowStyleFlag() & ~(wxLC_HRULES | wxLC_VRULES);
  if (list_.GetGridLines()) style |= wxLC_HRULES | wxLC_VRULES;
  if (style != GetWindowStyleFlag()) SetWindowStyleFlag(style);
  DeleteAllItems();
  while (GetColumnCount() > 0) DeleteColumn(0);
  for (int c = 0; c < list_.GetColumnCount(); ++c) {
    const ListColumn& column = list_.GetColumn(c);
    AppendColumn(wxString::FromUTF8(column.name.c_str()), FormatOf(column.format), column.width);
  }
  for (int r = 0; r < list_.GetItemCount(); ++r) {
    // Inserting creates the row together with its first cell, so the inner loop starts at column
    // 1.
    InsertItem(r, wxString::FromUTF8(list_.GetItemText(r, 0).c_str()));
    for (int c = 1; c < list_.GetColumnCount(); ++c) SetItem(r, c, wxString::FromUTF8(list_.GetItemText(r, c).c_str()));
    if (list_.IsItemSelected(r)) SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
  int sorted = list_.Header().GetSortColumn();
  // A negative or out-of-range sort column leaves the header unmarked.
  if (sorted >= 0 && sorted < GetColumnCount()) ShowSortIndicator(sorted, list_.Header().IsSortAscending());
  Thaw();
  refreshing_ = false;
}

void ColumnSortListView::OnColumnClick(wxListEvent& event) { list_.OnColumnClick(event.GetColumn()); }

void ColumnSortListView::OnSelection(wxListEvent& event) {
  if (refreshing_) return;
  list_.SetItemSelected(event.GetIndex(), event.GetEventType() == wxEVT_LIST_ITEM_SELECTED);
}

}  // namespace pc
