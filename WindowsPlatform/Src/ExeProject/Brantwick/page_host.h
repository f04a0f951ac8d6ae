// CPageHost: the target pages inside the main window's frame. Pages are made
// once, in order (the index is the page number), placed in the frame, and
// shown one at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "raster.h"

namespace brantwick {

class PageWindow;
class TargetPage;
struct PageContext;

// A page's window, as the host handles it.
class Page {
 public:
  virtual ~Page() = default;
  virtual bool HasWindow() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Top-left corner in the parent's client coordinates.
  virtual void Move(int x, int y) = 0;
  virtual void Show(bool show) = 0;
  virtual void Redraw() = 0;  // invalidate and repaint now, with erasing
  // Gives the window the page's logic, whose clicks it forwards from now
  // on: the controls the logic works with, or nullptr when the window has
  // none for it (the page then stays without logic).
  virtual PageWindow* Attach(TargetPage& logic) {
    (void)logic;
    return nullptr;
  }
};

// Makes the page of a dialog number with its modeless window (see
// PageClassName); nullptr when it cannot.
class PageFactory {
 public:
  virtual ~PageFactory() = default;
  virtual std::unique_ptr<Page> CreatePage(int dialog_id) = 0;
};

// The controls of the pages that steps outside them write (the SPI sizes of
// the target list: control 1234 and 1235 of the SPI raw page, 1233 of the
// SPI erase page). A page not made yet takes nothing.
class PageControls {
 public:
  virtual ~PageControls() = default;
  virtual void SetPageText(int dialog_id, int control_id, const std::string& text) = 0;
};

// The class that carries a page dialog's behaviour ("CDialog" for numbers
// the factory does not know).
const char* PageClassName(int dialog_id);

class CPageHost {
 public:
  CPageHost() = default;
  ~CPageHost();
  CPageHost(const CPageHost&) = delete;
  CPageHost& operator=(const CPageHost&) = delete;

  void SetFrameRect(const pc::Rect& frame) { m_frame_rect = frame; }
  void SetCenter(bool center) { m_center = center; }

  // Makes the window of a page dialog and, given a context, its logic
  // (MakeTargetPage, a sub-page of `parent` when given), initialised in the
  // window; then places the window in the frame.
  bool AddPage(int dialog_id, PageFactory& factory, PageContext* context = nullptr, TargetPage* parent = nullptr);
  // Hides the current page and shows `page` (-1: the current one, or page
  // 0), telling their logic.
  bool ShowPage(int page);
  // The pages go: each page's job is stopped and its worker joined before
  // the page and its window are destroyed.
  void Clear();

  int GetCurrent() const { return m_current; }
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  Page* GetPage(int page) const { return m_pages[page].window.get(); }
  // The page's logic; nullptr when it has none.
  TargetPage* GetLogic(int page) const { return m_pages[page].logic.get(); }

 private:
  struct Entry {
    std::unique_ptr<Page> window;
    std::unique_ptr<TargetPage> logic;  // destroyed first: it works through the window
  };
  void Showing(int page, bool show);

  std::vector<Entry> m_pages;
  int m_current = -1;
  pc::Rect m_frame_rect;
  bool m_center = false;
};

}  // namespace brantwick
