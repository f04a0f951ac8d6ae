/*
 * Keeps a list of pages, each a window with optional logic behind it, and shows one at a time
 * inside a frame rectangle. A page is placed only when it is added, so the frame and the centring
 * must be set before that. Showing another page hides the current one first, and the logic of both
 * is told.
 */
#include "page_host.h"

#include "target_page.h"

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

bool CPageHost::AddPage(int dialog_id, PageFactory& factory, PageContext* context, TargetPage* parent) {
  Entry entry;
  entry.window = factory.CreatePage(dialog_id);
  if (!entry.window) return false;
  if (context) {
    auto logic = MakeTargetPage(dialog_id, *context, parent);
    // Attach comes before OnInitDialog because it yields the controls the logic initialises. If it
    // yields none, the logic is dropped here and the window is still added.
    if (PageWindow* controls = logic ? entry.window->Attach(*logic) : nullptr) {
      entry.logic = std::move(logic);
      entry.logic->OnInitDialog(*controls);
    }
  }
  Page& page = *entry.window;
  int x = m_frame_rect.left, y = m_frame_rect.top;
  // A page 300 wide in a frame 400 wide moves right by 50; one wider than the frame gets a
  // negative offset and sticks out evenly on both sides.
  if (m_center) {
    x += (m_frame_rect.Width() - page.Width()) / 2;
    y += (m_frame_rect.Height() - page.Height()) / 2;
  }
  page.Move(x, y);
  m_pages.push_back(std::move(entry));
  return true;
}

CPageHost::~CPageHost() { Clear(); }

void CPageHost::Clear() {
  // Every worker is joined before the first page is destroyed, so no running job can reach a page
  // or window that is already gone.
  for (Entry& entry : m_pages) {
    if (entry.logic) entry.logic->StopAndJoin();
  }
  m_pages.clear();
  m_current = -1;
}

void CPageHost::Showing(int page, bool show) {
  m_pages[page].window->Show(show);
  if (m_pages[page].logic) m_pages[page].logic->OnShowWindow(show);
}

bool CPageHost::ShowPage(int page) {
  if (page >= GetPageCount() || page < -1) return false;
  // With -1 nothing is hidden: the current page is shown again, and its logic hears of it again.
  if (page == -1) {
    if (m_current < 0) m_current = 0;
    if (m_current >= GetPageCount()) return false;  // no pages yet
  } else {
    if (m_current >= 0) {
      if (!m_pages[m_current].window->HasWindow()) return false;
      Showing(m_current, false);
    }
    m_current = page;
  }
  Page& current = *m_pages[m_current].window;
  if (!current.HasWindow()) return false;
  Showing(m_current, true);
  current.Redraw();
  return true;
}

}  // namespace brantwick
