// What the list pages share (the NOR and NAND pages here; the SPI and SD
// pages follow them): the board's image table in a CColumnSortList, the
// sub-pages in a CPageHost inside the page's group box, and the buttons
// that choose a sub-page.
//
// - OnInitDialog: the sub-pages in order inside the group box (centred),
//   the first shown and the group box titled with its button's caption; the
//   table's columns and grid lines.
// - A sub-page button titles the group box with its caption and shows its
//   sub-page.
// - Shown: the page posts its table refresh to itself and shows its current
//   sub-page again (which then updates what it shows).
// - The refresh (Refresh, the page's own) runs on the window's thread only
//   while the board is free; it empties the table first.
// - While a sub-page's job runs, the sub-page buttons are disabled: no
//   other sub-page's job, and no query of the board, can start beside it.
#pragma once

#include <string>
#include <vector>

#include "target_page.h"

namespace brantwick {

class ListPage : public TargetPage {
 public:
  struct SubPage {
    int dialog_id;
    int button;
    const char* caption;  // the button's caption, which titles the group box
  };

  ListPage(PageContext& context, int dialog_id, int group_box, int table, const char* headings,
           std::vector<SubPage> sub_pages);

  void OnInitDialog(PageWindow& window) override;
  void OnCommand(int id) override;
  void OnShowWindow(bool show) override;
  void OnSubPageJob(bool running) override;
  void OnListRefresh() final;

  CPageHost& SubPageHost() { return m_page_host; }
  TargetPage* SubPageLogic(int index) { return m_page_host.GetLogic(index); }

 protected:
  // The page's own refresh: the table is empty when it is called.
  virtual void Refresh() = 0;
  void ShowSubPage(int index);
  pc::CColumnSortList& Table() { return Window().List(table_); }

 private:
  int group_box_, table_;
  const char* headings_;
  std::vector<SubPage> sub_pages_;
  CPageHost m_page_host;
};

}  // namespace brantwick
