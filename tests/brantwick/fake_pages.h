// Page windows for headless tests of the main window: each page remembers
// where it was put and whether it is shown.
#pragma once

#include <string>
#include <vector>

#include "brantwick_dlg.h"

struct FakePage : brantwick::Page {
  explicit FakePage(int id, bool window = true) : dialog_id(id), window(window) {}
  bool HasWindow() const override { return window; }
  int Width() const override { return 300; }
  int Height() const override { return 200; }
  void Move(int to_x, int to_y) override {
    x = to_x;
    y = to_y;
  }
  void Show(bool show) override { shown = show; }
  void Redraw() override { ++redraws; }

  int dialog_id;
  bool window;
  int x = -1, y = -1;
  bool shown = false;
  int redraws = 0;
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

  pc::Rect frame{10, 40, 510, 440};
  bool fail = false;
  bool with_windows = true;
  std::vector<std::string> created;
  std::vector<FakePage*> pages;
};
