// The SD Card target, over the vendor commands only: CSdListPage (dialog
// 1294, the board's SD image table) with its sub-pages CSdAddPage (1295:
// burn or verify one image), CSdModifyPage (1296: an image's type),
// CSdErasePage (1297: one image or the whole card) and CSdFormatPage (1299:
// the system reserved size, "Enable SD Format" and the card's port).
//
// The board works on the port it was last told (g_sd_port): a job that
// writes the card tells it the page's port again first and stops when the
// board does not take it, so a burn, an erase or a format never lands on
// another port's card. An erase and a format ask for confirmation.
#pragma once

#include "image_pages.h"
#include "list_page.h"

namespace brantwick {

class CSdListPage : public ListPage {
 public:
  explicit CSdListPage(PageContext& context);
  void OnCommand(int id) override;

 private:
  void Refresh() override;
  void OnOption();
};

class CSdAddPage : public ImageAddPage {
 public:
  CSdAddPage(PageContext& context, TargetPage* parent);
};

class CSdModifyPage : public ImageModifyPage {
 public:
  CSdModifyPage(PageContext& context, TargetPage* parent);
};

class CSdErasePage : public ImageErasePage {
 public:
  CSdErasePage(PageContext& context, TargetPage* parent);
};

class CSdFormatPage : public TargetPage {
 public:
  CSdFormatPage(PageContext& context, TargetPage* parent);
  void OnCommand(int id) override;
  void OnShowWindow(bool show) override;

 private:
  void OnApply();
  void OnPort(int port);

  bool m_format = false;  // "Enable SD Format"
};

// The SD card's size in MB ('e' kind 5); nothing when the command fails.
std::optional<uint32_t> QuerySdSize(const ConnectionState& state);

}  // namespace brantwick
