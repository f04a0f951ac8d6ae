// Page windows for headless tests of the main window and the pages: each
// page remembers where it was put and whether it is shown, and, once a
// page's logic is attached, serves it as its window: recording UI
// services of its own, its lists, its sub-pages (made by a factory of their
// own) and a composer runner with scripted parts. The page controls the
// board steps write are recorded, and the dialogs opened over the window
// are recording UI services.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "brantwick_dlg.h"
#include "fake_dialog_window.h"
#include "fake_ui_services.h"
#include "target_page.h"

struct FakePageWindows;

// A page's recording UI services that can act when one of its bars moves
// (a user pressing Abort at some percent, or looking while a job runs).
struct PageUi : pc::FakeUiServices {
  std::function<void(int id, int position)> on_progress;
  void SetProgress(int id, int position) override {
    FakeUiServices::SetProgress(id, position);
    if (on_progress) on_progress(id, position);
  }
};

struct FakePage : brantwick::Page, brantwick::PageWindow {
  explicit FakePage(int id, bool window = true);
  bool HasWindow() const override { return window; }
  int Width() const override { return 300; }
  int Height() const override { return 200; }
  void Move(int to_x, int to_y) override {
    x = to_x;
    y = to_y;
  }
  void Show(bool show) override { shown = show; }
  void Redraw() override { ++redraws; }
  brantwick::PageWindow* Attach(brantwick::TargetPage& attached) override {
    logic = &attached;
    return this;
  }

  pc::UiServices& Ui() override { return ui; }
  pc::CColumnSortList& List(int id) override { return lists[id]; }
  pc::Rect ControlRect(int) override { return {10, 200, 710, 500}; }
  brantwick::PageFactory& SubPages() override;
  brantwick::DialogRunner& Composers() override { return composers; }

  int dialog_id;
  bool window;
  int x = -1, y = -1;
  bool shown = false;
  int redraws = 0;
  brantwick::TargetPage* logic = nullptr;
  PageUi ui;
  std::map<int, pc::CColumnSortList> lists;
  std::unique_ptr<FakePageWindows> sub_pages;
  brantwick::FakeDialogWindow composers;
};

struct FakePageWindows : brantwick::PageWindows {
  pc::Rect FrameRect() override { return frame; }
  std::unique_ptr<brantwick::Page> CreatePage(int dialog_id) override {
    created.push_back(brantwick::PageClassName(dialog_id));
    if (fail) return nullptr;
    auto page = std::make_unique<FakePage>(dialog_id, with_windows);
    pages.push_back(page.get());
    return page;
  }
  // Which pages are shown, by page number.
  std::vector<int> Shown() const {
    std::vector<int> shown;
    for (size_t i = 0; i < pages.size(); ++i) {
      if (pages[i]->shown) shown.push_back(static_cast<int>(i));
    }
    return shown;
  }
  // Every page made here and among the sub-pages.
  std::vector<FakePage*> All() const {
    std::vector<FakePage*> all;
    for (FakePage* page : pages) {
      all.push_back(page);
      if (page->sub_pages) {
        for (FakePage* sub : page->sub_pages->All()) all.push_back(sub);
      }
    }
    return all;
  }
  // The page of a dialog number, here or among the sub-pages.
  FakePage* Find(int dialog_id) const {
    for (FakePage* page : pages) {
      if (page->dialog_id == dialog_id) return page;
      if (FakePage* sub = page->sub_pages ? page->sub_pages->Find(dialog_id) : nullptr) return sub;
    }
    return nullptr;
  }

  void SetPageText(int dialog_id, int control_id, const std::string& text) override {
    page_texts[{dialog_id, control_id}] = text;
  }
  std::shared_ptr<pc::UiServices> OpenDialog(int dialog_id) override {
    std::lock_guard lock(mutex);
    auto dialog = std::make_shared<pc::FakeUiServices>();
    dialogs.push_back({dialog_id, dialog});
    return dialog;
  }

  pc::Rect frame{10, 40, 510, 440};
  std::map<std::pair<int, int>, std::string> page_texts;
  std::mutex mutex;
  std::vector<std::pair<int, std::shared_ptr<pc::FakeUiServices>>> dialogs;
  bool fail = false;
  bool with_windows = true;
  std::vector<std::string> created;
  std::vector<FakePage*> pages;
};

inline FakePage::FakePage(int id, bool window) : dialog_id(id), window(window) {}

inline brantwick::PageFactory& FakePage::SubPages() {
  if (!sub_pages) sub_pages = std::make_unique<FakePageWindows>();
  return *sub_pages;
}
