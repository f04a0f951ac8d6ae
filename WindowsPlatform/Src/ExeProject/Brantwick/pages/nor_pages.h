// The NOR target over the virtual COM port: CNorListPage (dialog 130, the
// board's NOR image table and flash type) with its sub-pages CNorAddPage
// (131: burn or verify one image), CNorModifyPage (132: an image's flags)
// and CNorErasePage (133: one image or the whole flash).
#pragma once

#include <optional>
#include <string>

#include "list_page.h"

namespace brantwick {

// The 16 bytes of the NOR flash type (method 10) on an open port, up to the
// first zero byte; nothing when fewer came.
std::optional<std::string> ReadNorType(writer::CVcomPort& port);

class CNorListPage : public ListPage {
 public:
  explicit CNorListPage(PageContext& context);

 private:
  void Refresh() override;
};

class CNorAddPage : public TargetPage {
 public:
  CNorAddPage(PageContext& context, TargetPage* parent) : TargetPage(context, 131, parent) {}

  void OnInitDialog(PageWindow& window) override;
  void OnCommand(int id) override;

 private:
  void OnBrowse();
  void OnBurn();
  void OnVerify();

  std::string m_path;              // window's thread
  writer::NORBOOT_NAND_HEAD kept_;  // the last burn's header: jobs only
};

class CNorModifyPage : public TargetPage {
 public:
  CNorModifyPage(PageContext& context, TargetPage* parent) : TargetPage(context, 132, parent) {}
  void OnCommand(int id) override;
};

class CNorErasePage : public TargetPage {
 public:
  CNorErasePage(PageContext& context, TargetPage* parent) : TargetPage(context, 133, parent) {}
  void OnInitDialog(PageWindow& window) override;
  void OnCommand(int id) override;
};

}  // namespace brantwick
