/*
 * Shows a board's image table above a set of sub-pages and keeps the two from using the board at
 * once. Showing the page posts a refresh, which later empties the table and calls the derived
 * page's Refresh; that can use one of the two readers here, over the disk link or the virtual COM
 * port. Both readers end in AddImageRows, so rows look the same whichever link they came over.
 * OnInitDialog must run first, as it creates the sub-pages.
 */
#include "list_page.h"

#include <cstdio>

#include "disk_transfers.h"
#include "page_fields.h"
#include "vcom_transfers.h"

namespace brantwick {

ListPage::ListPage(PageContext& context, int dialog_id, int group_box, int table, const char* headings,
                   std::vector<SubPage> sub_pages)
    : TargetPage(context, dialog_id, nullptr),
      group_box_(group_box),
      table_(table),
      headings_(headings),
      sub_pages_(std::move(sub_pages)) {}

void ListPage::OnInitDialog(PageWindow& window) {
  TargetPage::OnInitDialog(window);
  m_page_host.SetFrameRect(window.ControlRect(group_box_));
  m_page_host.SetCenter(true);
  // Sub-pages are added in the order of sub_pages_, because ShowSubPage uses one index for both
  // the caption and the page.
  for (const SubPage& sub : sub_pages_) m_page_host.AddPage(sub.dialog_id, window.SubPages(), &Context(), this);
  m_page_host.ShowPage(-1);
  // front() needs at least one sub-page, so a derived page must not pass an empty list.
  Ui().SetText(group_box_, sub_pages_.front().caption);
  Table().SetHeadings(headings_);
  Table().SetGridLines(true);
}

void ListPage::OnCommand(int id) {
  for (size_t i = 0; i < sub_pages_.size(); ++i) {
    if (sub_pages_[i].button == id) ShowSubPage(static_cast<int>(i));
  }
}

void ListPage::ShowSubPage(int index) {
  Ui().SetText(group_box_, sub_pages_[index].caption);
  m_page_host.ShowPage(index);
}

void ListPage::OnShowWindow(bool show) {
  if (!show) return;
  PostListRefresh();
  m_page_host.ShowPage(-1);
}

void ListPage::OnSubPageJob(bool running) {
  for (const SubPage& sub : sub_pages_) Ui().Enable(sub.button, !running);
}

void ListPage::OnListRefresh() {
  // The window's thread sends nothing to the board while a job or a
  // connect run holds it; the page refreshes when it is next shown.
  if (!BoardFree()) return;
  Table().DeleteAllItems();
  Refresh();
}

void ListPage::Trace(const char* format, int value) {
  char line[64];
  // snprintf cuts a line longer than 63 characters instead of overrunning the buffer.
  std::snprintf(line, sizeof line, format, value);
  Context().console.Print(line);
}

void ListPage::RefreshImagesDisk(uint8_t medium, const char* name, const char* records_trace, TypeText type_text) {
  PageContext& c = Context();
  const std::string call = std::string("Call ") + name + " UpdateList ";
  c.console.Print(call + "image_count !!!\n");
  // The count the board gives is bounded before it sizes the read.
  const auto table = writer::ReadImageTableDisk(c.state.Drive(), medium, c.state.family_known);
  c.console.Print(call + "image_count end !!!\n");
  // No table means the command failed, which differs from an empty one: that goes on, traces
  // "Count=0" and adds no rows.
  if (!table) {
    pc::LogLastError(c.log, writer::LastDeviceError());
    return;
  }
  Trace("Count=%d\n", static_cast<int>(table->size()));
  AddImageRows(*table, true, type_text);
  c.console.Print(call + records_trace + " end !!!\n");
}

void ListPage::RefreshImagesVcom(uint8_t method, const char* short_table, TypeText type_text) {
  const std::string& port_name = Context().state.port_name;
  // An empty port name ends the refresh without a message, before a port is opened.
  if (port_name.empty() || !OpenPortForQuery(port_name)) return;
  Port().ChooseMethod(method);
  std::vector<writer::NORBOOT_NAND_HEAD> table;
  // The cases break rather than return, so each outcome reaches the Close below and the port is
  // free for the next job.
  switch (writer::ReadImageTableVcom(Port(), table)) {
    case writer::VcomTableRead::kNoCount:
      Show("Read error");
      break;
    case writer::VcomTableRead::kShortTable:
      Show(short_table);
      break;
    case writer::VcomTableRead::kOk:
      AddImageRows(table, false, type_text);
      break;
  }
  Port().Close();
}

void ListPage::AddImageRows(const std::vector<writer::NORBOOT_NAND_HEAD>& table, bool disk_link,
                            TypeText type_text) {
  for (const auto& record : table) {
    // The current item count is the insert position, so rows are appended in the order of the
    // board's table. The cells must follow the order of the headings; address2 comes before
    // address1.
    Table().AddItem(Table().GetItemCount(), {std::to_string(record.number), RecordName(record),
                                             type_text(record.type, disk_link), HexText(record.address2),
                                             HexText(record.address1)});
  }
}

}  // namespace brantwick
