// The logic of each page dialog that has one; the others (the SPI, SD and
// NAND ROM pages, until they are built) stay plain windows.
#include "nand_pages.h"
#include "nor_pages.h"
#include "nor_raw_page.h"
#include "page_ids.h"
#include "sdram_page.h"

namespace brantwick {

std::unique_ptr<TargetPage> MakeTargetPage(int dialog_id, PageContext& context, TargetPage* parent) {
  switch (dialog_id) {
    case 129:
      return std::make_unique<CSdramPage>(context, parent);
    case 130:
      return std::make_unique<CNorListPage>(context);
    case kNorAddPage:
      return std::make_unique<CNorAddPage>(context, parent);
    case kNorModifyPage:
      return std::make_unique<CNorModifyPage>(context, parent);
    case kNorErasePage:
      return std::make_unique<CNorErasePage>(context, parent);
    case 135:
      return std::make_unique<CNorRawPage>(context, parent);
    case 136:
      return std::make_unique<CNandListPage>(context);
    case kNandAddPage:
      return std::make_unique<CNandAddPage>(context, parent);
    case kNandModifyPage:
      return std::make_unique<CNandModifyPage>(context, parent);
    case kNandErasePage:
      return std::make_unique<CNandErasePage>(context, parent);
    case kNandOptionPage:
      return std::make_unique<CNandOptionPage>(context, parent);
    default:
      return nullptr;
  }
}

}  // namespace brantwick
