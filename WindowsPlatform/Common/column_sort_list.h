// CColumnSortList: a report-style list whose rows keep their column texts
// (ROW_TEXTS) and which sorts by any column with a click on its header; a
// second click on the sorted column reverses the order. CColumnSortHeader
// keeps the sorted column and direction.
//
// The list holds the rows, columns and selection; its window
// (wx/column_sort_list_view.h) shows them and forwards clicks, and is told
// to refresh through ListView.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc {

struct ROW_TEXTS {
  std::vector<std::string> texts;  // one per column
  uint32_t data = 0;               // the row's own number (0 for AddItem rows)
};

enum ColumnFormat { kColumnLeft = 0, kColumnCentre = 1, kColumnRight = 2 };

struct ListColumn {
  std::string name;
  ColumnFormat format = kColumnLeft;
  int width = 1;
};

// What the list asks of its window.
class ListView {
 public:
  virtual ~ListView() = default;
  virtual void Refresh() = 0;  // rows, columns, selection or sort mark changed
};

class CColumnSortHeader {
 public:
  int GetSortColumn() const { return m_sort_column; }
  void SetSortColumn(int column) { m_sort_column = column; }
  bool IsSortAscending() const { return m_sort_ascending; }
  void SetSortAscending(bool ascending) { m_sort_ascending = ascending; }

 private:
  int m_sort_column = -1;
  bool m_sort_ascending = true;
};

class CColumnSortList {
 public:
  // Decides whether a row may be deleted.
  using Veto = std::function<bool(const ROW_TEXTS&)>;

  void SetView(ListView* view) { view_ = view; }

  // "Name, width; Name, format, width; ..." (format 1 centred, 2 right).
  bool SetHeadings(const std::string& headings);
  // The new column's index, or -1. Every row gets an empty text for it.
  int InsertColumn(int position, const std::string& name, ColumnFormat format, int width);
  // Inserts a row with one text per column (missing ones empty); its index,
  // or -1 for a row number below 0.
  int AddItem(int row, const std::vector<std::string>& texts);
  bool DeleteItem(int row, bool select_next = false, const Veto& veto = {});
  int DeleteAllItems(const Veto& veto = {});
  int DeleteSelectedItems(const Veto& veto = {});

  void Sort(int column, bool ascending);
  void OnColumnClick(int column);

  int GetColumnCount() const { return static_cast<int>(columns_.size()); }
  const ListColumn& GetColumn(int column) const { return columns_[column]; }
  int GetItemCount() const { return static_cast<int>(rows_.size()); }
  std::string GetItemText(int row, int column) const;
  const ROW_TEXTS& GetRow(int row) const { return rows_[row].record; }
  void SetRowTexts(int row, const std::vector<std::string>& texts);
  void SetItemData(int row, uint32_t data);

  // Selects only this row; with `clamp` a row out of range becomes the
  // nearest one. False when there is no such row.
  bool SelectItem(int row, bool clamp = false);
  void SetItemSelected(int row, bool selected);
  bool IsItemSelected(int row) const;
  // The next selected row after `row` (-1: from the start), or -1.
  int GetNextSelected(int row = -1) const;
  const ROW_TEXTS* GetNextSelectedData(int row = -1) const;
  int GetSelectedCount() const;

  void SetFullRowSelect(bool on) { full_row_select_ = on; }
  bool GetFullRowSelect() const { return full_row_select_; }
  void SetGridLines(bool on) { grid_lines_ = on; }
  bool GetGridLines() const { return grid_lines_; }

  CColumnSortHeader& Header() { return m_header; }
  const CColumnSortHeader& Header() const { return m_header; }

  // -1, 0 or 1: row a against row b in the sorted column and direction.
  static int CompareItems(const ROW_TEXTS& a, const ROW_TEXTS& b, int column, bool ascending);
  static bool IsNumber(const std::string& text);
  static bool IsDate(const std::string& text);

 private:
  struct Row {
    ROW_TEXTS record;
    bool selected = false;
  };
  void Refresh() const;

  CColumnSortHeader m_header;
  std::vector<ListColumn> columns_;
  std::vector<Row> rows_;
  bool full_row_select_ = true;
  bool grid_lines_ = false;
  ListView* view_ = nullptr;
};

}  // namespace pc
