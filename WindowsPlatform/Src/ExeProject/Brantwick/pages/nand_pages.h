// The NAND target: CNandListPage (dialog 136, the board's NAND image table,
// refreshed after the board is told its chip's geometry from "NAND ID.ini")
// with its sub-pages CNandAddPage (137: burn or verify one image),
// CNandModifyPage (139: an image's type), CNandErasePage (138: one image,
// the whole flash or the system area) and CNandOptionPage (1298: the
// system reserved size); over the vendor commands or the virtual COM port.
#pragma once

#include <string>

#include "list_page.h"

namespace brantwick {

class CNandListPage : public ListPage {
 public:
  explicit CNandListPage(PageContext& context);
  void OnCommand(int id) override;

 private:
  void Refresh() override;
  void OnOption();
};

class CNandAddPage : public TargetPage {
 public:
  CNandAddPage(PageContext& context, TargetPage* parent) : TargetPage(context, 137, parent) {}

  void OnInitDialog(PageWindow& window) override;
  void OnCommand(int id) override;
  void OnShowWindow(bool show) override;

  const std::string& FilePath() const { return m_path; }

 private:
  int TypeIndex();
  // Before every command: a System Image has no number, start or execute
  // address; Logo only on the vendor commands.
  void ApplyTypeRules();
  void OnBrowse();
  void OnBurn();
  // The file fits in the NAND from the image's start block, where the
  // board tells the NAND's size; false after the message that it does not.
  bool FitsTheNand(const writer::ImageFields& fields);
  void OnVerify();

  std::string m_path;              // window's thread
  writer::NORBOOT_NAND_HEAD kept_;  // the last burn's header: jobs only
};

class CNandModifyPage : public TargetPage {
 public:
  CNandModifyPage(PageContext& context, TargetPage* parent) : TargetPage(context, 139, parent) {}
  void OnInitDialog(PageWindow& window) override;
  void OnCommand(int id) override;
};

class CNandErasePage : public TargetPage {
 public:
  CNandErasePage(PageContext& context, TargetPage* parent) : TargetPage(context, 138, parent) {}
  void OnInitDialog(PageWindow& window) override;
  void OnCommand(int id) override;
};

class CNandOptionPage : public TargetPage {
 public:
  CNandOptionPage(PageContext& context, TargetPage* parent) : TargetPage(context, 1298, parent) {}
  void OnInitDialog(PageWindow& window) override;
  void OnCommand(int id) override;
  void OnShowWindow(bool show) override;
};

}  // namespace brantwick
