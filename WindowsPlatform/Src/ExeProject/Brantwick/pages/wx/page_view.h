// The window of a target page: a panel with the page's controls (its
// layout), its own UI services, and the clicks of its buttons, radio
// buttons and check boxes handed to the page's logic. A list page's view
// also makes its sub-pages' views inside itself; "Make Rom" runs the
// composers over it. A dialog number without a layout gets an empty panel
// and takes no logic.
#pragma once

#include <wx/panel.h>

#include <map>
#include <memory>

#include "composer_windows.h"
#include "page_host.h"
#include "target_page.h"
#include "wx_ui_services.h"

namespace brantwick {

class PageView;

// The page views of one main window by dialog number: the board steps
// write into them, and their services shut down when the window closes.
class PageViews {
 public:
  PageView* Find(int dialog_id) const;
  // Every page's services: workers waiting on a page are released.
  void Shutdown();

 private:
  friend class PageView;
  std::map<int, PageView*> views_;
};

class PageView : public Page, public PageWindow, private PageFactory {
 public:
  PageView(wxWindow* parent, int dialog_id, PageViews& views);
  ~PageView() override;

  wxPanel* Panel() const { return panel_; }
  pc::WxUiServices& Services() { return *ui_; }
  TargetPage* Logic() const { return logic_; }

  // Page
  bool HasWindow() const override { return panel_ != nullptr; }
  int Width() const override { return panel_->GetSize().x; }
  int Height() const override { return panel_->GetSize().y; }
  void Move(int x, int y) override { panel_->Move(x, y); }
  void Show(bool show) override { panel_->Show(show); }
  void Redraw() override;
  PageWindow* Attach(TargetPage& logic) override;

  // PageWindow
  pc::UiServices& Ui() override { return *ui_; }
  pc::CColumnSortList& List(int id) override;
  pc::Rect ControlRect(int id) override;
  PageFactory& SubPages() override { return *this; }
  DialogRunner& Composers() override { return composers_; }

 private:
  // The sub-pages, inside this page.
  std::unique_ptr<Page> CreatePage(int dialog_id) override;
  void OnClick(wxCommandEvent& event);

  int dialog_id_;
  PageViews& views_;
  wxPanel* panel_;  // owned by the parent window
  std::shared_ptr<pc::WxUiServices> ui_;
  ComposerWindows composers_;
  TargetPage* logic_ = nullptr;
  bool has_layout_ = false;
};

}  // namespace brantwick
