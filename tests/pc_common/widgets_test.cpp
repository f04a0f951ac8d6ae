// The widgets' logic: the sortable list, the MAC-address edit and the file
// chooser's labels.

#include <gtest/gtest.h>

#include "choose_file_dialog.h"
#include "column_sort_list.h"
#include "fake_ui_services.h"
#include "mac_address_edit.h"

namespace {

using pc::CColumnSortList;
using pc::CMacAddressEdit;

// Reads one column from the top row down, so comparing the result checks the order the rows now
// stand in.
std::vector<std::string> Column(const CColumnSortList& list, int column) {
  std::vector<std::string> texts;
  for (int r = 0; r < list.GetItemCount(); ++r) texts.push_back(list.GetItemText(r, column));
  return texts;
}

// Entries are split at ";" and hold a name and a width, or a name, a format and a width. Format 1
// is centred and 2 right-aligned; 7 falls back to left. The count is asserted because the checks
// after it index the columns.
TEST(ColumnSortList, HeadingsText) {
  CColumnSortList list;
  EXPECT_TRUE(list.SetHeadings("No, 30; Name, 1, 80; Type, 2, 60;Start block, 7, 0;End block, 80"));
  ASSERT_EQ(list.GetColumnCount(), 5);
  EXPECT_EQ(list.GetColumn(0).name, "No");
  EXPECT_EQ(list.GetColumn(0).width, 30);
  EXPECT_EQ(list.GetColumn(1).format, pc::kColumnCentre);
  EXPECT_EQ(list.GetColumn(2).format, pc::kColumnRight);
  EXPECT_EQ(list.GetColumn(3).format, pc::kColumnLeft);
  EXPECT_EQ(list.GetColumn(3).width, 1);  // at least 1
  EXPECT_EQ(list.GetColumn(4).name, "End block");
  CColumnSortList stops;
  EXPECT_TRUE(stops.SetHeadings("A, 10;B;C, 5"));  // an entry without "," ends the headings
  // Headings cut short still return true: A is kept, B has no width, and C is not reached.
  EXPECT_EQ(stops.GetColumnCount(), 1);
}

TEST(ColumnSortList, ClicksSortAndReverse) {
  CColumnSortList list;
  list.SetHeadings("No, 30; Name, 80; Size, 60; Date, 90");
  list.AddItem(0, {"1", "beta", "12", "2026/03/01"});
  list.AddItem(1, {"2", "alpha", "-3", "2025/12/31"});
  list.AddItem(2, {"3", "gamma", "100", "2026/01/15"});
  list.OnColumnClick(1);
  EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_TRUE(list.Header().IsSortAscending());
  list.OnColumnClick(1);  // a second click reverses
  EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"gamma", "beta", "alpha"}));
  EXPECT_FALSE(list.Header().IsSortAscending());
  // The header was left descending, so this shows that a new column starts afresh. As text, "100"
  // would come before "12"; only a numeric comparison gives -3, 12, 100.
  list.OnColumnClick(2);  // another column sorts ascending, by number
  EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"-3", "12", "100"}));
  EXPECT_EQ(list.Header().GetSortColumn(), 2);
  list.OnColumnClick(3);
  EXPECT_EQ(Column(list, 3), (std::vector<std::string>{"2025/12/31", "2026/01/15", "2026/03/01"}));
  list.Sort(9, true);  // outside the header: ignored
  EXPECT_EQ(list.Header().GetSortColumn(), 3);
}

// The first text picks the kind of comparison: number, date or plain text. "2.5" against "10"
// gives 1 because "2" sorts after "1" as text, where numbers would give -1. "01/02/2026" against
// "12/31/2025" gives 1 only when both are read as dates.
TEST(ColumnSortList, CompareItemsRules) {
  struct Case {
    const char *a, *b;
    bool ascending;
    int expected;
  } cases[] = {
      {"12", "abc", true, 1},   // a number first: "abc" reads as 0
      {"abc", "12", true, 1},   // text first: byte order
      {" 9 ", "10", true, -1},  // trimmed, then numbers
      {"2.5", "10", true, 1},   // "." is no number: text
      {"", "5", true, -1},      // empty: text
      {"-", "5", true, -1},     // a lone "-" is no number
      {"2026-01-02", "2025-12-31", true, 1},
      {"01/02/2026", "12/31/2025", true, 1},
      {"2026-01-02", "not a date", true, -1},  // second unparsable: text
      {"12", "13", false, 1},                  // descending swaps the texts
      {"x", "x", true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CColumnSortList::CompareItems({{c.a}}, {{c.b}}, 0, c.ascending), c.expected) << c.a << " / " << c.b;
  }
  // A sign may stand inside a number but not end it, which also rules out the lone "-" above.
  EXPECT_TRUE(CColumnSortList::IsNumber("1+2"));
  EXPECT_FALSE(CColumnSortList::IsNumber("12-"));
  EXPECT_FALSE(CColumnSortList::IsNumber(""));
  EXPECT_TRUE(CColumnSortList::IsDate("31.12.2025 23:59"));
  // The form is right but February has no 30th day, so the calendar is checked as well as the
  // pattern.
  EXPECT_FALSE(CColumnSortList::IsDate("2025-02-30"));
}

TEST(ColumnSortList, RowsColumnsSelectionAndDeletion) {
  CColumnSortList list;
  list.SetHeadings("A, 10; B, 10");
  EXPECT_EQ(list.AddItem(0, {"a0"}), 0);
  // An index past the end appends, so 9 becomes row 1, while a negative index is refused with -1.
  // Short rows are filled up with empty texts and surplus ones are dropped, so a row has one text
  // per column.
  EXPECT_EQ(list.AddItem(9, {"a1", "b1", "extra"}), 1);
  EXPECT_EQ(list.AddItem(-1, {"x"}), -1);
  EXPECT_EQ(list.GetRow(0).texts, (std::vector<std::string>{"a0", ""}));
  EXPECT_EQ(list.GetRow(1).data, 0u);
  list.InsertColumn(1, "Mid", pc::kColumnLeft, 20);
  // A new column puts an empty text into the rows already there, which keeps "b1" under its own
  // heading.
  EXPECT_EQ(list.GetRow(1).texts, (std::vector<std::string>{"a1", "", "b1"}));
  list.AddItem(2, {"a2"});
  list.AddItem(3, {"a3"});

  EXPECT_TRUE(list.SelectItem(7, true));  // clamped to the last row
  EXPECT_EQ(list.GetNextSelected(), 3);
  // Only selecting clamps; deselecting row 7 of 4 fails and leaves row 3 selected.
  EXPECT_FALSE(list.SelectItem(7, false));
  list.SetItemSelected(1, true);
  EXPECT_EQ(list.GetSelectedCount(), 2);
  // The search starts after the given row, so 1 finds 3; without an argument it starts at the top.
  EXPECT_EQ(list.GetNextSelected(1), 3);
  EXPECT_EQ(list.GetNextSelectedData()->texts[0], "a1");

  auto keep_a3 = [](const pc::ROW_TEXTS& row) { return row.texts[0] != "a3"; };
  EXPECT_EQ(list.DeleteSelectedItems(keep_a3), 1);  // a1 goes, the veto stops at a3
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"a0", "a2", "a3"}));
  // Three rows are left, so index 3 is just past the end and nothing is deleted.
  EXPECT_FALSE(list.DeleteItem(3));
  EXPECT_TRUE(list.DeleteItem(2, true));
  EXPECT_EQ(list.GetNextSelected(), 1);  // the row now at index 2, clamped to the last
  EXPECT_EQ(list.DeleteAllItems(), 2);
  EXPECT_EQ(list.GetItemCount(), 0);
}

// One edit scenario: the text and selection before, the action, then the text and selection
// expected after it. Equal caret values mean a plain caret with nothing selected.
struct MacCase {
  const char* name;
  std::string start;
  int sel_start, sel_end;
  std::function<void(CMacAddressEdit&)> act;
  std::string text;
  int caret_start, caret_end;
};

void Type(CMacAddressEdit& edit, const std::string& keys) {
  // The cast keeps a byte above 127 from becoming a negative key code where char is signed.
  for (char c : keys) edit.OnChar(static_cast<unsigned char>(c));
}

// Deleting shortens the text only at its end; inside, digits become 0 and colons stay, so later
// digits keep their places. A paste uses up one character at each colon: "0123456789AB" loses 2,
// 5, 8 and B and gives "01:34:67:9A:". It also adds no more characters than the mask has free: 14
// of 17 places used leave three, so "ffffff" writes "FF:".
TEST(MacAddressEdit, TypingPastingAndClearing) {
  const MacCase cases[] = {
      {"typing fills the literals", "", 0, 0, [](auto& e) { Type(e, "00aabb"); }, "00:AA:BB", 8, 8},
      {"a literal typed as itself", "0", 1, 1, [](auto& e) { Type(e, "1:2"); }, "01:2", 4, 4},
      {"other characters are refused", "01", 2, 2, [](auto& e) { Type(e, "g-;"); }, "01", 2, 2},
      {"full mask takes nothing", "01:23:45:67:89:AB", 17, 17, [](auto& e) { Type(e, "C"); }, "01:23:45:67:89:AB", 17,
       17},
      {"typing overwrites", "01:23", 0, 0, [](auto& e) { Type(e, "f"); }, "F1:23", 1, 1},
      {"backspace at the end deletes", "01:23", 5, 5, [](auto& e) { e.OnChar(8); }, "01:2", 4, 4},
      {"backspace inside zeroes", "01:23", 2, 2, [](auto& e) { e.OnChar(8); }, "00:23", 1, 1},
      {"backspace over a selection", "01:23:45", 1, 4, [](auto& e) { e.OnChar(8); }, "00:03:45", 1, 1},
      {"paste the full form", "", 0, 0, [](auto& e) { e.Paste("01:23:45:67:89:AB"); }, "01:23:45:67:89:AB", 0, 17},
      {"paste passes over at literals", "", 0, 0, [](auto& e) { e.Paste("0123456789AB"); }, "01:34:67:9A:", 0, 12},
      {"paste refuses to zero", "", 0, 0, [](auto& e) { e.Paste("zz"); }, "00", 0, 2},
      {"paste limited by free places", "01:23:45:67:89", 0, 0, [](auto& e) { e.Paste("ffffff"); }, "FF:23:45:67:89", 0,
       3},
      {"paste into a selection", "01:23:45", 3, 5, [](auto& e) { e.Paste("abcdef"); }, "01:AB:45", 3, 5},
      {"paste without clipboard text", "01", 0, 0, [](auto& e) { e.Paste(std::nullopt); }, "01", 0, 0},
      {"clear to the end deletes", "01:23:45", 5, 8, [](auto& e) { e.Clear(); }, "01:23", 5, 5},
      {"clear inside zeroes", "01:23:45", 1, 5, [](auto& e) { e.Clear(); }, "00:00:45", 1, 5},
  };
  for (const auto& c : cases) {
    CMacAddressEdit edit;
    edit.SetText(c.start);
    // The selection is set after the text because its positions count into that text.
    edit.SetSel(c.sel_start, c.sel_end);
    c.act(edit);
    EXPECT_EQ(edit.GetText(), c.text) << c.name;
    EXPECT_EQ(edit.GetSelStart(), c.caret_start) << c.name;
    EXPECT_EQ(edit.GetSelEnd(), c.caret_end) << c.name;
  }
}

// The edit tracks Ctrl from its own key-down and key-up calls. It carries out cutting and deleting
// itself and returns kDone, but for copy and paste it only tells the caller what to do. Text and
// selection carry over from step to step.
TEST(MacAddressEdit, KeysAndControl) {
  using Action = CMacAddressEdit::KeyAction;
  CMacAddressEdit edit;
  edit.SetText("01:23:45");
  edit.SetSel(0, 2);
  EXPECT_EQ(edit.OnKeyDown(CMacAddressEdit::kKeyInsert), Action::kSwallow);
  EXPECT_EQ(edit.OnKeyDown('V'), Action::kDefault);  // without Ctrl
  EXPECT_EQ(edit.OnKeyDown(CMacAddressEdit::kKeyControl), Action::kDefault);
  EXPECT_TRUE(edit.IsCtrlDown());
  EXPECT_EQ(edit.OnKeyDown('C'), Action::kCopy);
  EXPECT_EQ(edit.OnKeyDown('V'), Action::kPaste);
  // The selection 0 to 2 lies before the end, so the cut turns "01" into "00" instead of removing
  // it.
  EXPECT_EQ(edit.OnKeyDown('X'), Action::kDone);
  EXPECT_EQ(edit.GetText(), "00:23:45");
  edit.OnKeyUp(CMacAddressEdit::kKeyControl);
  EXPECT_FALSE(edit.IsCtrlDown());
  // This selection reaches the end, so Delete really removes "45"; the colon before it was not
  // selected and stays.
  edit.SetSel(6, 8);
  EXPECT_EQ(edit.OnKeyDown(CMacAddressEdit::kKeyDelete), Action::kDone);
  EXPECT_EQ(edit.GetText(), "00:23:");
}

TEST(ChooseFileDialog, AsksForChooseAndCancel) {
  pc::FakeUiServices ui;
  // One queued answer serves one call, so the second DoModal below finds none and counts as
  // cancelled.
  ui.QueueFile("/tmp/boot.bin");
  pc::CChooseFileDialog dialog(true, "bin", "", "Bin Files (*.bin)|*.bin|All Files (*.*)|*.*||");
  EXPECT_EQ(dialog.DoModal(ui), "/tmp/boot.bin");
  EXPECT_EQ(dialog.GetPathName(), "/tmp/boot.bin");
  ASSERT_EQ(ui.FileChoices().size(), 1u);
  EXPECT_EQ(ui.FileChoices()[0].ok_label, "Choose");
  EXPECT_EQ(ui.FileChoices()[0].cancel_label, "Cancel");
  EXPECT_EQ(dialog.DoModal(ui), std::nullopt);  // cancelled
  // A cancelled dialog keeps the earlier path, so only the result of DoModal tells whether a file
  // was chosen this time.
  EXPECT_EQ(dialog.GetPathName(), "/tmp/boot.bin");
}

}  // namespace
