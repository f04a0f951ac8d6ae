#include "page_host.h"

namespace brantwick {

namespace {

struct PageClass {
  int dialog_id;
  const char* name;
};

// The main window's pages and the list pages' own sub-pages.
constexpr PageClass kPageClasses[] = {
    {129, "CSdramPage"},       {136, "CNandListPage"},   {141, "CNandRomPage"},   {130, "CNorListPage"},
    {135, "CNorRawPage"},      {1289, "CSpiListPage"},   {134, "CSpiRawPage"},    {1294, "CSdListPage"},
    {131, "CNorAddPage"},      {132, "CNorModifyPage"},  {133, "CNorErasePage"},  {137, "CNandAddPage"},
    {138, "CNandErasePage"},   {139, "CNandModifyPage"}, {1290, "CSpiAddPage"},   {1291, "CSpiErasePage"},
    {1292, "CSpiModifyPage"},  {1295, "CSdAddPage"},     {1296, "CSdModifyPage"}, {1297, "CSdErasePage"},
    {1298, "CNandOptionPage"}, {1299, "CSdFormatPage"},
};

}  // namespace

const char* PageClassName(int dialog_id) {
  for (const auto& page : kPageClasses) {
    if (page.dialog_id == dialog_id) return page.name;
  }
  return "CDialog";
}

bool CPageHost::AddPage(int dialog_id, PageFactory& factory) {
  auto page = factory.CreatePage(dialog_id);
  if (!page) return false;
  int x = m_frame_rect.left, y = m_frame_rect.top;
  if (m_center) {
    x += (m_frame_rect.Width() - page->Width()) / 2;
    y += (m_frame_rect.Height() - page->Height()) / 2;
  }
  page->Move(x, y);
  m_pages.push_back(std::move(page));
  return true;
}

bool CPageHost::ShowPage(int page) {
  if (page >= GetPageCount() || page < -1) return false;
  if (page == -1) {
    if (m_current < 0) m_current = 0;
    if (m_current >= GetPageCount()) return false;  // no pages yet
  } else {
    if (m_current >= 0) {
      if (!m_pages[m_current]->HasWindow()) return false;
      m_pages[m_current]->Show(false);
    }
    m_current = page;
  }
  Page& current = *m_pages[m_current];
  if (!current.HasWindow()) return false;
  current.Show(true);
  current.Redraw();
  return true;
}

}  // namespace brantwick
