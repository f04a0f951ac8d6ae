/*
 * Describes the controls of the NOR, NAND and SDRAM dialogs as data, so that a page's look can
 * change without touching its logic. Each layout gives a dialog number, the page's width and
 * height, and rows that name a control's kind, number, caption, left, top, width and height, some
 * with one more value. PageLayoutOf finds a layout by its dialog number in a table built on first
 * use. The control numbers are the link to the page logic, which reaches its controls through
 * them.
 */
#include "page_layouts.h"

#include "page_ids.h"

namespace brantwick {

namespace {

using K = ControlKind;
// Used for captions and frames that the page logic does not address. Several rows of one page may
// share it, since wxWidgets treats it as a request to pick an id itself. A control whose text or
// state must be read or set needs a number of its own.
constexpr int kAny = wxID_ANY;

// The sub-pages fill the list pages' group boxes.
constexpr int kSubWidth = 680, kSubHeight = 250;
// Where the job buttons and the bar of a sub-page lie.
constexpr int kBarY = 160, kButtonY = 200;

// Row order matters. Each radio group opens with kRadioFirst and its kRadio rows follow directly,
// as wxWidgets ties radio buttons together in creation order. A frame is listed before the
// controls drawn inside it. The NOR type check boxes take six consecutive numbers, from the Active
// one to Active + 5, so those numbers must not be given to other controls. They stand 110 apart,
// from 20 to 570, and the last is narrowed to 95 so that it ends at 665, inside the frame's edge
// at 670. No job button may start out captioned "Abort", because TargetPage::Running takes that
// text for a running job.
const std::vector<PageLayout>& Layouts() {
  static const std::vector<PageLayout> layouts = {
      {129,
       700,
       260,
       {
           {K::kLabel, kIdSdramFile, " ...", 10, 16, 560, 22},
           {K::kButton, kIdSdramBrowse, "Browse", 580, 10, 110, 30},
           {K::kLabel, kAny, "Buffer address:     0x", 10, 58, 160, 20},
           {K::kEdit, kIdSdramAddress, "", 170, 54, 100, 26, 8},
           {K::kBox, kAny, "Option: ", 10, 92, 680, 60},
           {K::kRadioFirst, kIdSdramDownloadOnly, "Download only", 24, 116, 170, 22},
           {K::kRadio, kIdSdramDownloadRun, "Download and run", 210, 116, 200, 22},
           {K::kProgress, kIdSdramProgress, "", 10, 172, 680, 20},
           {K::kButton, kIdSdramDownload, "Download", 580, 212, 110, 32},
       }},
      {135,
       700,
       260,
       {
           {K::kLabel, kIdNorRawFile, " ...", 10, 16, 560, 22},
           {K::kButton, kIdNorRawBrowse, "Browse", 580, 10, 110, 30},
           {K::kLabel, kAny, "Flash offset:     0x", 10, 58, 160, 20},
           {K::kEdit, kIdNorRawOffset, "", 170, 54, 100, 26, 8},
           {K::kLabel, kAny, "Device:", 300, 58, 60, 20},
           {K::kLabel, kIdNorRawType, "", 365, 58, 200, 20},
           {K::kProgress, kIdNorRawProgress, "", 10, 172, 680, 20},
           {K::kButton, kIdNorRawMakeRom, "Make Rom", 340, 212, 110, 32},
           {K::kButton, kIdNorRawBurn, "Burn", 460, 212, 110, 32},
           {K::kButton, kIdNorRawVerify, "Verify", 580, 212, 110, 32},
       }},
      {130,
       720,
       500,
       {
           {K::kList, kIdNorTable, "", 10, 10, 580, 160},
           {K::kButton, kIdNorAddNew, "Add New", 600, 10, 110, 30},
           {K::kButton, kIdNorModify, "Modify", 600, 46, 110, 30},
           {K::kButton, kIdNorErase, "Erase", 600, 82, 110, 30},
           {K::kLabel, kAny, "Device: ", 600, 128, 110, 20},
           {K::kLabel, kIdNorType, "", 600, 150, 110, 20},
           {K::kBox, kIdNorGroup, "", 10, 190, 700, 300},
       }},
      {kNorAddPage,
       kSubWidth,
       kSubHeight,
       {
           {K::kLabel, kAny, "Image No :", 10, 14, 110, 20},
           {K::kEdit, kIdNorAddNumber, "", 120, 10, 90, 26, 8},
           {K::kLabel, kAny, "Image Name :", 230, 14, 100, 20},
           {K::kReadOnly, kIdNorAddName, "", 330, 10, 250, 26, 32},
           {K::kButton, kIdNorAddBrowse, "...", 590, 9, 40, 28},
           {K::kLabel, kAny, "Execute address : 0x", 10, 50, 150, 20},
           {K::kEdit, kIdNorAddExecute, "", 160, 46, 100, 26, 8},
           {K::kLabel, kAny, "Flash offset : 0x", 290, 50, 120, 20},
           {K::kEdit, kIdNorAddOffset, "", 410, 46, 100, 26, 8},
           {K::kBox, kAny, "Type", 10, 80, 660, 64},
           {K::kCheck, kIdNorAddActive, "Active", 20, 104, 105, 22},
           {K::kCheck, kIdNorAddActive + 1, "Copy2RAM", 130, 104, 105, 22},
           {K::kCheck, kIdNorAddActive + 2, "Exec", 240, 104, 105, 22},
           {K::kCheck, kIdNorAddActive + 3, "File", 350, 104, 105, 22},
           {K::kCheck, kIdNorAddActive + 4, "Compressed", 460, 104, 105, 22},
           {K::kCheck, kIdNorAddActive + 5, "RomFS", 570, 104, 95, 22},
           {K::kProgress, kIdNorAddProgress, "", 10, kBarY, 660, 20},
           {K::kButton, kIdNorAddBurn, "Burn", 440, kButtonY, 110, 32},
           {K::kButton, kIdNorAddVerify, "Verify", 560, kButtonY, 110, 32},
       }},
      {kNorModifyPage,
       kSubWidth,
       kSubHeight,
       {
           {K::kLabel, kAny, "Image No :", 10, 14, 110, 20},
           {K::kEdit, kIdNorModifyNumber, "", 120, 10, 90, 26, 8},
           {K::kBox, kAny, "Type", 10, 50, 660, 64},
           {K::kCheck, kIdNorModifyActive, "Active", 20, 74, 105, 22},
           {K::kCheck, kIdNorModifyActive + 1, "Copy2RAM", 130, 74, 105, 22},
           {K::kCheck, kIdNorModifyActive + 2, "Exec", 240, 74, 105, 22},
           {K::kCheck, kIdNorModifyActive + 3, "File", 350, 74, 105, 22},
           {K::kCheck, kIdNorModifyActive + 4, "Compressed", 460, 74, 105, 22},
           {K::kCheck, kIdNorModifyActive + 5, "RomFS", 570, 74, 95, 22},
           {K::kButton, kIdNorModifyApply, "Apply", 560, kButtonY, 110, 32},
       }},
      {kNorErasePage,
       kSubWidth,
       kSubHeight,
       {
           {K::kRadioFirst, kIdNorEraseImage, "Erase image No", 10, 14, 160, 22},
           {K::kEdit, kIdNorEraseNumber, "", 180, 10, 90, 26, 8},
           {K::kRadio, kIdNorEraseAll, "Erase all Flash", 10, 50, 160, 22},
           {K::kProgress, kIdNorEraseProgress, "", 10, kBarY, 660, 20},
           {K::kButton, kIdNorEraseApply, "Apply", 560, kButtonY, 110, 32},
       }},
      {136,
       720,
       500,
       {
           {K::kList, kIdNandTable, "", 10, 10, 580, 170},
           {K::kButton, kIdNandAddNew, "Add New", 600, 10, 110, 30},
           {K::kButton, kIdNandModify, "Modify", 600, 46, 110, 30},
           {K::kButton, kIdNandErase, "Erase", 600, 82, 110, 30},
           {K::kButton, kIdNandOption, "Option", 600, 118, 110, 30},
           {K::kBox, kIdNandGroup, "", 10, 190, 700, 300},
       }},
      {kNandAddPage,
       kSubWidth,
       kSubHeight,
       {
           {K::kLabel, kAny, "Image No :", 10, 14, 110, 20},
           {K::kEdit, kIdNandAddNumber, "", 120, 10, 90, 26, 8},
           {K::kLabel, kAny, "Image name :", 230, 14, 100, 20},
           {K::kReadOnly, kIdNandAddName, "", 330, 10, 250, 26, 32},
           {K::kButton, kIdNandAddBrowse, "...", 590, 9, 40, 28},
           {K::kBox, kAny, "Image type", 10, 44, 660, 64},
           {K::kRadioFirst, kIdNandTypeData, "Data", 20, 68, 100, 22},
           {K::kRadio, kIdNandTypeExecute, "Execute", 125, 68, 100, 22},
           {K::kRadio, kIdNandTypeRomFs, "RomFS", 230, 68, 100, 22},
           {K::kRadio, kIdNandTypeSystem, "System Image", 335, 68, 130, 22},
           {K::kRadio, kIdNandTypeLogo, "Logo", 470, 68, 90, 22},
           {K::kRadio, kIdNandTypeUbi, "UBI", 565, 68, 90, 22},
           {K::kLabel, kAny, "Start block : 0x", 10, 122, 110, 20},
           {K::kEdit, kIdNandAddStart, "", 120, 118, 100, 26, 8},
           {K::kLabel, kAny, "Execute address : 0x", 240, 122, 150, 20},
           {K::kEdit, kIdNandAddExecute, "", 390, 118, 100, 26, 8},
           {K::kProgress, kIdNandAddProgress, "", 10, kBarY, 660, 20},
           {K::kButton, kIdNandAddBurn, "Burn", 440, kButtonY, 110, 32},
           {K::kButton, kIdNandAddVerify, "Verify", 560, kButtonY, 110, 32},
       }},
      {kNandModifyPage,
       kSubWidth,
       kSubHeight,
       {
           {K::kLabel, kAny, "Image No :", 10, 14, 110, 20},
           {K::kEdit, kIdNandModifyNumber, "", 120, 10, 90, 26, 8},
           {K::kBox, kAny, "New type", 10, 50, 660, 64},
           {K::kRadioFirst, kIdNandModifyData, "Data", 20, 74, 100, 22},
           {K::kRadio, kIdNandModifyExecute, "Execute", 125, 74, 100, 22},
           {K::kRadio, kIdNandModifyRomFs, "RomFS", 230, 74, 100, 22},
           {K::kButton, kIdNandModifyApply, "Apply", 560, kButtonY, 110, 32},
       }},
      {kNandErasePage,
       kSubWidth,
       kSubHeight,
       {
           {K::kRadioFirst, kIdNandEraseImage, "Erase image No", 10, 14, 160, 22},
           {K::kEdit, kIdNandEraseNumber, "", 180, 10, 90, 26, 8},
           {K::kRadio, kIdNandEraseAll, "Erase all Flash", 10, 50, 160, 22},
           {K::kRadio, kIdNandEraseSystem, "Erase System Area", 10, 84, 180, 22},
           {K::kProgress, kIdNandEraseProgress, "", 10, kBarY, 660, 20},
           {K::kButton, kIdNandEraseApply, "Apply", 560, kButtonY, 110, 32},
       }},
      {kNandOptionPage,
       kSubWidth,
       kSubHeight,
       {
           {K::kLabel, kAny, "System reserved size (MB) :", 10, 14, 200, 20},
           {K::kEdit, kIdNandReservedSize, "", 220, 10, 100, 26, 8},
           {K::kLabel, kAny, "NAND total size (MB) :", 10, 50, 200, 20},
           {K::kReadOnly, kIdNandTotalSize, "", 220, 46, 100, 26},
           {K::kProgress, kIdNandOptionProgress, "", 10, kBarY, 660, 20},
           {K::kButton, kIdNandOptionApply, "Apply", 560, kButtonY, 110, 32},
       }},
  };
  // Returning a reference is sound because the vector is static and const: it is built once, on
  // the first call, and its elements do not move afterwards.
  return layouts;
}

}  // namespace

// The result points into the static table, so it stays valid after the call and the caller must
// not delete it. The search is linear, which is enough for a table of eleven layouts.
const PageLayout* PageLayoutOf(int dialog_id) {
  for (const auto& layout : Layouts()) {
    // The first match wins, so a second layout with the same dialog number would never be reached.
    if (layout.dialog == dialog_id) return &layout;
  }
  // A number without a layout is an ordinary outcome, so callers have to test for null before they
  // use the result.
  return nullptr;
}

}  // namespace brantwick
