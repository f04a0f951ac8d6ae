/*
 * Keeps the rows, columns and selection of a list and orders the rows by the text of one column. A
 * header click picks the direction and calls Sort, which notes it in the header object and lets
 * CompareItems judge pairs of rows as numbers, dates or plain text. Row numbers are positions in
 * rows_, so inserting, deleting and sorting change which row a number means. Changes to rows,
 * columns or the sort order end in Refresh, which does nothing until a view is set.
 */
#include "column_sort_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace pc {

namespace {

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  // A blank text must leave here, since substr throws when its start is npos.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

int Sign(double difference) { return difference < 0 ? -1 : difference > 0 ? 1 : 0; }

int CompareText(const std::string& a, const std::string& b) { return Sign(std::strcmp(a.c_str(), b.c_str())); }

int CompareNumber(const std::string& a, const std::string& b) {
  return Sign(std::atof(a.c_str()) - std::atof(b.c_str()));
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days since 0000-03-01 and seconds, for ordering only.
std::optional<long long> DateValue(int year, int month, int day, int hour, int minute, int second) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 100 || month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0)) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  // Years are counted from March, so a leap day falls at the end of its year and needs no special
  // case. January and February thus belong to the year before, as months 10 and 11.
  long long y = month <= 2 ? year - 1 : year;
  long long m = month <= 2 ? month + 9 : month - 3;
  // (153 * m + 2) / 5 gives the days before month m: 0 for March, 31 for April, 61 for May.
  long long days = 365 * y + y / 4 - y / 100 + y / 400 + (153 * m + 2) / 5 + day;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

// The date forms the list reads: 2026-01-31, 2026/01/31, 01/31/2026 and
// 31.01.2026, each optionally followed by a time 12:30 or 12:30:15.
std::optional<long long> ParseDate(const std::string& text) {
  int a = 0, b = 0, c = 0, hour = 0, minute = 0, second = 0, used = 0;
  char s1 = 0, s2 = 0;
  // %n stores how many characters were read and does not count as a field, hence 5 and not 6. Both
  // separators must match, so "2026-01/31" is refused.
  if (std::sscanf(text.c_str(), "%d%c%d%c%d%n", &a, &s1, &b, &s2, &c, &used) != 5 || s1 != s2) return std::nullopt;
  std::string rest = Trim(text.substr(used));
  if (!rest.empty()) {
    int time_used = 0;
    // The second %n overwrites the first only when seconds were read. "12:30" leaves 5 and
    // "12:30:15" leaves 8; for "12:30x" the 5 differs from the length 6, so trailing text is
    // refused.
    int fields = std::sscanf(rest.c_str(), "%d:%d%n:%d%n", &hour, &minute, &time_used, &second, &time_used);
    if (fields < 2 || static_cast<size_t>(time_used) != rest.size()) return std::nullopt;
  }
  // With slashes a first number above 31 can only be a year; otherwise the month comes first.
  if (s1 == '-' || (s1 == '/' && a > 31)) return DateValue(a, b, c, hour, minute, second);
  if (s1 == '/') return DateValue(c, a, b, hour, minute, second);
  if (s1 == '.') return DateValue(c, b, a, hour, minute, second);
  return std::nullopt;
}

int CompareDate(const std::string& a, const std::string& b) {
  auto da = ParseDate(a), db = ParseDate(b);
  if (!da || !db) return CompareText(a, b);
  return *da < *db ? -1 : *da > *db ? 1 : 0;
}

}  // namespace

void CColumnSortList::Refresh() const {
  if (view_) view_->Refresh();
}

// An entry with one comma has first equal to last and stays left-aligned; "Size, 2, 80" gives a
// right-aligned column 80 wide. An entry without a comma, such as the empty one after a final ";",
// ends the reading, and the columns added so far stay.
bool CColumnSortList::SetHeadings(const std::string& headings) {
  size_t start = 0;
  while (start <= headings.size()) {
    size_t end = headings.find(';', start);
    std::string entry = headings.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t first = entry.find(',');
    if (first == std::string::npos) break;
    size_t last = entry.rfind(',');
    ColumnFormat format = kColumnLeft;
    if (last != first) {
      int middle = std::atoi(entry.substr(first + 1, last - first - 1).c_str());
      format = middle == 1 ? kColumnCentre : middle == 2 ? kColumnRight : kColumnLeft;
    }
    int width = std::max(std::atoi(entry.substr(last + 1).c_str()), 1);
    if (InsertColumn(GetColumnCount(), entry.substr(0, first), format, width) < 0) return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

int CColumnSortList::InsertColumn(int position, const std::string& name, ColumnFormat format, int width) {
  if (position < 0) return -1;
  position = std::min(position, GetColumnCount());
  columns_.insert(columns_.begin() + position, ListColumn{name, format, width});
  for (auto& row : rows_) {
    auto& texts = row.record.texts;
    // The empty text goes in at the column's own position, so the texts to its right stay under
    // their headings.
    texts.insert(texts.begin() + std::min<size_t>(position, texts.size()), "");
    texts.resize(columns_.size());
  }
  Refresh();
  return position;
}

int CColumnSortList::AddItem(int row, const std::vector<std::string>& texts) {
  if (row < 0) return -1;
  row = std::min(row, GetItemCount());
  Row added;
  added.record.texts = texts;
  added.record.texts.resize(std::max<size_t>(columns_.size(), 1));
  rows_.insert(rows_.begin() + row, added);
  Refresh();
  return row;
}

bool CColumnSortList::DeleteItem(int row, bool select_next, const Veto& veto) {
  if (row < 0 || row >= GetItemCount()) return false;
  if (veto && !veto(rows_[row].record)) return false;
  rows_.erase(rows_.begin() + row);
  // The row that moved up into the gap is selected, or the last one: deleting row 4 of rows 0 to 4
  // selects row 3.
  if (select_next && !rows_.empty()) SelectItem(std::min(row, GetItemCount() - 1));
  Refresh();
  return true;
}

// Deletes from the top and stops at the first row the veto keeps, so the rows after it stay too.
int CColumnSortList::DeleteAllItems(const Veto& veto) {
  int deleted = 0;
  while (DeleteItem(0, false, veto)) ++deleted;
  return deleted;
}

// The search restarts from the top after each deletion because the row numbers have shifted. With
// no selected row left it gives -1, which DeleteItem refuses, and that ends the loop; so does a
// veto.
int CColumnSortList::DeleteSelectedItems(const Veto& veto) {
  int deleted = 0;
  while (DeleteItem(GetNextSelected(), false, veto)) ++deleted;
  return deleted;
}

void CColumnSortList::Sort(int column, bool ascending) {
  if (column < 0 || column >= GetColumnCount()) return;
  m_header.SetSortColumn(column);
  m_header.SetSortAscending(ascending);
  // Rows that compare equal keep their present order, so sorting by one column and then another
  // leaves ties in the earlier order. The selected flag moves with its row.
  std::stable_sort(rows_.begin(), rows_.end(),
                   [&](const Row& a, const Row& b) { return CompareItems(a.record, b.record, column, ascending) < 0; });
  Refresh();
}

void CColumnSortList::OnColumnClick(int column) {
  // Only a click on the column already sorted ascending turns to descending; another column starts
  // ascending.
  bool reverse = column == m_header.GetSortColumn() && m_header.IsSortAscending();
  Sort(column, !reverse);
}

std::string CColumnSortList::GetItemText(int row, int column) const {
  if (row < 0 || row >= GetItemCount()) return "";
  const auto& texts = rows_[row].record.texts;
  return column >= 0 && column < static_cast<int>(texts.size()) ? texts[column] : "";
}

void CColumnSortList::SetRowTexts(int row, const std::vector<std::string>& texts) {
  if (row < 0 || row >= GetItemCount()) return;
  rows_[row].record.texts = texts;
  rows_[row].record.texts.resize(std::max<size_t>(columns_.size(), 1));
  Refresh();
}

void CColumnSortList::SetItemData(int row, uint32_t data) {
  if (row >= 0 && row < GetItemCount()) rows_[row].record.data = data;
}

bool CColumnSortList::SelectItem(int row, bool clamp) {
  if (rows_.empty()) return false;
  if (clamp) row = std::clamp(row, 0, GetItemCount() - 1);
  if (row < 0 || row >= GetItemCount()) return false;
  for (int r = 0; r < GetItemCount(); ++r) rows_[r].selected = r == row;
  Refresh();
  return true;
}

void CColumnSortList::SetItemSelected(int row, bool selected) {
  if (row >= 0 && row < GetItemCount()) rows_[row].selected = selected;
}

bool CColumnSortList::IsItemSelected(int row) const { return row >= 0 && row < GetItemCount() && rows_[row].selected; }

int CColumnSortList::GetNextSelected(int row) const {
  for (int r = std::max(row + 1, 0); r < GetItemCount(); ++r) {
    if (rows_[r].selected) return r;
  }
  return -1;
}

// The pointer goes into rows_, so use it before rows are added, deleted or sorted.
const ROW_TEXTS* CColumnSortList::GetNextSelectedData(int row) const {
  int next = GetNextSelected(row);
  return next < 0 ? nullptr : &rows_[next].record;
}

int CColumnSortList::GetSelectedCount() const {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return r.selected; }));
}

bool CColumnSortList::IsNumber(const std::string& text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A minus counts only in front of something: "-5" passes, a lone "-" does not.
    bool ok = (c >= '0' && c <= '9') || c == '+' || (c == '-' && i == 0 && text.size() >= 2);
    if (!ok) return false;
  }
  return true;
}

bool CColumnSortList::IsDate(const std::string& text) { return ParseDate(text).has_value(); }

int CColumnSortList::CompareItems(const ROW_TEXTS& a, const ROW_TEXTS& b, int column, bool ascending) {
  auto text_of = [column](const ROW_TEXTS& row) {
    return column >= 0 && column < static_cast<int>(row.texts.size()) ? Trim(row.texts[column]) : std::string();
  };
  std::string first = text_of(a), second = text_of(b);
  // Swapping the texts reverses the order while equal texts still give 0, as the stable sort
  // needs.
  if (!ascending) std::swap(first, second);
  // An empty text compares as less than any other, so empty cells come first when ascending.
  if (first.empty() || second.empty()) return CompareText(first, second);
  // As numbers 9 comes before 10; as text "10" would come first.
  if (IsNumber(first)) return CompareNumber(first, second);
  if (IsDate(first)) return CompareDate(first, second);
  return CompareText(first, second);
}

}  // namespace pc
