// CPageHost: the target pages inside the main window's frame. Pages are made
// once, in order (the index is the page number), placed in the frame, and
// shown one at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "raster.h"

namespace brantwick {

// A page's window, as the host handles it.
class Page {
 public:
  virtual ~Page() = default;
  virtual bool HasWindow() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Top-left corner in the main window's client coordinates.
  virtual void Move(int x, int y) = 0;
  virtual void Show(bool show) = 0;
  virtual void Redraw() = 0;  // invalidate and repaint now, with erasing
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
  void SetFrameRect(const pc::Rect& frame) { m_frame_rect = frame; }
  void SetCenter(bool center) { m_center = center; }

  bool AddPage(int dialog_id, PageFactory& factory);
  bool ShowPage(int page);

  int GetCurrent() const { return m_current; }
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  Page* GetPage(int page) const { return m_pages[page].get(); }

 private:
  std::vector<std::unique_ptr<Page>> m_pages;
  int m_current = -1;
  pc::Rect m_frame_rect;
  bool m_center = false;
};

}  // namespace brantwick
