// What the list pages share (the NOR, NAND, SPI and SD pages): the board's image table in a CColumnSortList, the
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

  // The image tables of the NAND, SPI and SD pages. The type text of a
  // row: the record's type, and whether it came over the vendor commands.
  using TypeText = std::string (*)(uint32_t type, bool disk_link);
  // Over the vendor commands: the count and the records of `medium`, with
  // the console traces "Call <name> UpdateList image_count !!!\n", its
  // "end", "Count=%d\n" and "Call <name> UpdateList <records_trace> end
  // !!!\n"; a failed command logs its error and ends the refresh.
  void RefreshImagesDisk(uint8_t medium, const char* name, const char* records_trace, TypeText type_text);
  // Over the virtual COM port: the table method `method` on the port
  // m_port_name names; "Read error" for a missing count, `short_table` for
  // records that do not all come.
  void RefreshImagesVcom(uint8_t method, const char* short_table, TypeText type_text);
  void AddImageRows(const std::vector<writer::NORBOOT_NAND_HEAD>& table, bool disk_link, TypeText type_text);
  void Trace(const char* format, int value);

 private:
  int group_box_, table_;
  const char* headings_;
  std::vector<SubPage> sub_pages_;
  CPageHost m_page_host;
};

}  // namespace brantwick
