#include "list_page.h"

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
  for (const SubPage& sub : sub_pages_) m_page_host.AddPage(sub.dialog_id, window.SubPages(), &Context(), this);
  m_page_host.ShowPage(-1);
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

}  // namespace brantwick
