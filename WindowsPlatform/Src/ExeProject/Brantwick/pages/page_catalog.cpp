// The logic of each page dialog.
#include "brantwick_ids.h"
#include "nand_pages.h"
#include "nand_rom_page.h"
#include "nor_pages.h"
#include "nor_raw_page.h"
#include "page_ids.h"
#include "sd_pages.h"
#include "sdram_page.h"
#include "spi_pages.h"
#include "spi_raw_page.h"

namespace brantwick {

// Turns a dialog number into the page object that runs that dialog and passes ownership to the
// caller. The four list pages are built from the context alone, while the other pages also receive
// the parent they were opened from, which a sub-page can call back, as the SD format page does to
// refresh its list. An unlisted number yields null, so the caller has to test the result before
// using it.
std::unique_ptr<TargetPage> MakeTargetPage(int dialog_id, PageContext& context, TargetPage* parent) {
  switch (dialog_id) {
    // The case has to equal the number the page's own constructor hands to TargetPage: CSdramPage
    // passes 129 and CNorRawPage 135. The bare numbers in this switch have no name in
    // SubPageDialog, so a change to one must be made in both places.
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
    case kNandRomPage:
      return std::make_unique<CNandRomPage>(context, parent);
    case kSpiRawPage:
      return std::make_unique<CSpiRawPage>(context, parent);
    case kSpiListPage:
      return std::make_unique<CSpiListPage>(context);
    case kSpiAddPage:
      return std::make_unique<CSpiAddPage>(context, parent);
    case kSpiModifyPage:
      return std::make_unique<CSpiModifyPage>(context, parent);
    case kSpiErasePage:
      return std::make_unique<CSpiErasePage>(context, parent);
    case kSdListPage:
      return std::make_unique<CSdListPage>(context);
    case kSdAddPage:
      return std::make_unique<CSdAddPage>(context, parent);
    case kSdModifyPage:
      return std::make_unique<CSdModifyPage>(context, parent);
    case kSdErasePage:
      return std::make_unique<CSdErasePage>(context, parent);
    case kSdFormatPage:
      return std::make_unique<CSdFormatPage>(context, parent);
    default:
      return nullptr;
  }
}

}  // namespace brantwick
