/*
 * Sets up the shared list, add, modify and erase pages for SPI flash; what differs from the other
 * media is the control ids, the transfer routines and the way the table is read. The pages work
 * over two links, so each operation has a vendor command routine and a virtual COM port routine.
 */
#include "spi_pages.h"

#include "brantwick_ids.h"
#include "disk_transfers.h"
#include "page_fields.h"
#include "page_ids.h"
#include "vcom_transfers.h"

namespace brantwick {

namespace {

constexpr const char* kSpiHeadings = "No, 30; Name, 80; Type, 60;Start offset, 80;End offset, 80";

// Each operation is a pair, vendor commands first and COM port second, in the order burn, verify,
// modify, erase. The slot where the SD table has its port selection is not given here.
const ImageRoutines kSpiRoutines = {
    writer::SpiImageBurnDisk,   writer::SpiImageBurnVcom,   writer::SpiImageVerifyDisk, writer::SpiImageVerifyVcom,
    writer::SpiImageModifyDisk, writer::SpiImageModifyVcom, writer::SpiEraseDisk,       writer::SpiEraseVcom,
};

}  // namespace

CSpiListPage::CSpiListPage(PageContext& context)
    : ListPage(context, kSpiListPage, kIdSpiGroup, kIdSpiTable, kSpiHeadings,
               {{kSpiAddPage, kIdSpiAddNew, "Add New"},
                {kSpiModifyPage, kIdSpiModify, "Modify"},
                {kSpiErasePage, kIdSpiErase, "Erase"}}) {}

void CSpiListPage::Refresh() {
  if (Context().state.disk_connected) {
    // Both links share ImageTypeText, whose disk_link argument decides how far the names go: type
    // 5 reads "ubi" on the vendor commands and "unknown" on the COM port.
    RefreshImagesDisk(writer::kMediumSpi, "SPI", "NORBOOT_NAND_HEAD", ImageTypeText);
  } else {
    RefreshImagesVcom(writer::kMethodReadSpiTable, "Read SPI Image error !", ImageTypeText);
  }
}

// The radio ids follow the order of ImageTypeText's names, so UBI in sixth place lines up with
// type 5. A new type belongs at the same position in both lists.
CSpiAddPage::CSpiAddPage(PageContext& context, TargetPage* parent)
    : ImageAddPage(context, kSpiAddPage, parent,
                   {kIdSpiAddNumber,
                    kIdSpiAddName,
                    kIdSpiAddStart,
                    kIdSpiAddExecute,
                    kIdSpiAddBrowse,
                    kIdSpiAddBurn,
                    kIdSpiAddVerify,
                    kIdSpiAddProgress,
                    {kIdSpiTypeData, kIdSpiTypeExecute, kIdSpiTypeRomFs, kIdSpiTypeSystem, kIdSpiTypeLogo,
                     kIdSpiTypeUbi},
                    "SPI"},
                   Medium::kSpi, kSpiRoutines) {}

// Only the first three types, data, execute and romfs, are offered as a new type, against six on
// the add page.
CSpiModifyPage::CSpiModifyPage(PageContext& context, TargetPage* parent)
    : ImageModifyPage(context, kSpiModifyPage, parent,
                      {kIdSpiModifyNumber, kIdSpiModifyApply,
                       {kIdSpiModifyData, kIdSpiModifyExecute, kIdSpiModifyRomFs}, -1},
                      kSpiRoutines) {}

CSpiErasePage::CSpiErasePage(PageContext& context, TargetPage* parent)
    : ImageErasePage(context, kSpiErasePage, parent,
                     {kIdSpiEraseImage, kIdSpiEraseAll, kIdSpiEraseNumber, kIdSpiEraseProgress, kIdSpiEraseApply},
                     kSpiRoutines, false) {}

}  // namespace brantwick
