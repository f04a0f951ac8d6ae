/*
 * Puts a composer dialog, which knows nothing of wx, into a real wx window. A table gives the
 * title, size and controls for each dialog number, and the ComposerWindow constructor creates the
 * controls from it, then the UI services, then the event bindings. Clicks go to the dialog as bare
 * control ids; the dialog answers through the services and lists the window hands it. Its request
 * to end comes back through End, which records the result. RunComposerWindow fixes the order of a
 * modal run: construct, Init, ShowModal, Shutdown, then read the result.
 */
#include "composer_windows.h"

#include "column_sort_list_view.h"
#include "control_layout.h"
#include "mkrom_ids.h"

namespace brantwick {

namespace {

// One window's description, found by its dialog number. Supporting a further dialog takes an entry
// here, because a number without one gets a window with no controls.
struct DialogLayout {
  int dialog;
  const char* title;  // the entry dialogs take the caption their opener gives
  // The size of the client area, without frame and title bar, so it shares its coordinates with
  // the controls. The NOR window is 640 wide, and its boxes at x 10 with width 620 leave a margin
  // of 10 on the right.
  int width, height;
  // Order matters: the controls are created in this order, which wx uses for tabbing and for
  // grouping radio buttons. Each kRadioFirst therefore stands directly ahead of the kRadio entries
  // that belong to it, and a radio button moved elsewhere could join another group.
  std::vector<ControlSpec> controls;
};

// Holds the layouts of the three composers, their entry dialogs and the PHY name dialog. Captions
// and boxes mostly carry wxID_ANY, as they send no clicks and need no lookup. The start label of
// the SPI entry dialog has its own id, so it can be found by that id. Ids must be unique within
// one layout, because clicks and list lookups go by id alone.
const std::vector<DialogLayout>& DialogLayouts() {
  // Built on the first call and kept until the program ends, so the pointers LayoutOf gives out
  // stay valid.
  static const std::vector<DialogLayout> layouts = {
      {kMakeRomNorDialog,
       "Make ROM (NOR)",
       640,
       520,
       {
           {ControlKind::kBox, wxID_ANY, "Bootloader", 10, 8, 620, 56},
           {ControlKind::kLabel, wxID_ANY, "Bootloader :", 22, 32, 100, 20},
           {ControlKind::kReadOnly, kNorBootNameEdit, "", 130, 28, 380, 26, 32},
           {ControlKind::kButton, kNorBootBrowse, "...", 520, 27, 40, 28},
           {ControlKind::kBox, wxID_ANY, "BOOT INFO", 10, 70, 620, 196},
           {ControlKind::kLabel, wxID_ANY, "MAC address :", 22, 96, 110, 20},
           {ControlKind::kMac, kNorMacEdit, "", 140, 92, 170, 26},
           {ControlKind::kLabel, wxID_ANY, "IP address :", 330, 96, 90, 20},
           {ControlKind::kIp, kNorIpAddress, "", 420, 92, 190, 26},
           {ControlKind::kLabel, wxID_ANY, "DHCP :", 22, 130, 110, 20},
           {ControlKind::kRadioFirst, kNorDhcpEnable, "Enable", 140, 128, 80, 22},
           {ControlKind::kRadio, kNorDhcpDisable, "Disable", 225, 128, 80, 22},
           {ControlKind::kLabel, wxID_ANY, "PHY :", 330, 130, 90, 20},
           {ControlKind::kChoice, kNorPhyCombo, "", 420, 126, 110, 28},
           {ControlKind::kButton, kNorPhyAdd, "Add", 535, 126, 40, 28},
           {ControlKind::kButton, kNorPhyDel, "Del", 578, 126, 40, 28},
           {ControlKind::kLabel, wxID_ANY, "Buffer base : 0x", 22, 166, 115, 20},
           {ControlKind::kEdit, kNorBufferBaseEdit, "", 140, 162, 170, 26, 8},
           {ControlKind::kLabel, wxID_ANY, "Buffer size : 0x", 330, 166, 90, 20},
           {ControlKind::kEdit, kNorBufferSizeEdit, "", 420, 162, 190, 26, 8},
           {ControlKind::kLabel, wxID_ANY, "Baud rate :", 22, 200, 110, 20},
           {ControlKind::kChoice, kNorBaudCombo, "", 140, 196, 170, 28},
           {ControlKind::kLabel, wxID_ANY, "Serial No :", 330, 200, 90, 20},
           {ControlKind::kEdit, kNorSerialEdit, "", 420, 196, 190, 26, 4},
           {ControlKind::kLabel, wxID_ANY, "Turbo mode :", 22, 234, 110, 20},
           {ControlKind::kRadioFirst, kNorTurboEnable, "Enable", 140, 232, 80, 22},
           {ControlKind::kRadio, kNorTurboDisable, "Disable", 225, 232, 80, 22},
           {ControlKind::kBox, wxID_ANY, "Images", 10, 272, 620, 196},
           {ControlKind::kList, kNorImageList, "", 22, 294, 500, 164},
           {ControlKind::kButton, kNorAddImage, "Add", 532, 294, 86, 30},
           {ControlKind::kButton, kNorModifyImage, "Modify", 532, 330, 86, 30},
           {ControlKind::kButton, kNorRemoveImage, "Remove", 532, 366, 86, 30},
           {ControlKind::kButton, kNorMake, "Make", 420, 478, 100, 32},
           {ControlKind::kButton, kNorCancel, "Cancel", 530, 478, 100, 32},
       }},
      {kMakeRomNorImageDialog,
       "",
       430,
       330,
       {
           {ControlKind::kLabel, wxID_ANY, "Image No :", 16, 20, 120, 20},
           {ControlKind::kEdit, kNorImageNumber, "", 140, 16, 60, 26, 3},
           {ControlKind::kLabel, wxID_ANY, "Image name :", 16, 54, 120, 20},
           {ControlKind::kReadOnly, kNorImageName, "", 140, 50, 220, 26, 32},
           {ControlKind::kButton, kNorImageBrowse, "...", 368, 49, 40, 28},
           {ControlKind::kLabel, wxID_ANY, "Base address : 0x", 16, 88, 120, 20},
           {ControlKind::kEdit, kNorImageBase, "", 140, 84, 120, 26, 8},
           {ControlKind::kLabel, wxID_ANY, "Load address : 0x", 16, 122, 120, 20},
           {ControlKind::kEdit, kNorImageLoad, "", 140, 118, 120, 26, 8},
           {ControlKind::kBox, wxID_ANY, "Type", 10, 152, 410, 116},
           {ControlKind::kCheck, kNorImageActive, "Active", 22, 174, 125, 22},
           {ControlKind::kCheck, kNorImageCopyToRam, "Copy2RAM", 152, 174, 125, 22},
           {ControlKind::kCheck, kNorImageExec, "Exec", 282, 174, 125, 22},
           {ControlKind::kCheck, kNorImageFile, "File", 22, 204, 125, 22},
           {ControlKind::kCheck, kNorImageCompressed, "Compressed", 152, 204, 125, 22},
           {ControlKind::kCheck, kNorImageRomFs, "RomFS", 282, 204, 125, 22},
           {ControlKind::kCheck, kNorImageNoFooter, "No footer", 22, 234, 125, 22},
           {ControlKind::kButton, kNorImageOk, "OK", 210, 284, 100, 32},
           {ControlKind::kButton, kNorImageCancel, "Cancel", 320, 284, 100, 32},
       }},
      {kAddPhyTypeDialog,
       "Add PHY Type",
       330,
       120,
       {
           {ControlKind::kLabel, wxID_ANY, "PHY name :", 16, 22, 90, 20},
           {ControlKind::kEdit, kPhyNameEdit, "", 110, 18, 200, 26, 32},
           {ControlKind::kButton, kPhyOk, "OK", 110, 72, 100, 32},
           {ControlKind::kButton, kPhyCancel, "Cancel", 220, 72, 100, 32},
       }},
      {kMakeRomSpiDialog,
       "Make ROM (SPI)",
       640,
       300,
       {
           {ControlKind::kList, kSpiImageList, "", 10, 10, 520, 240},
           {ControlKind::kButton, kSpiAddImage, "Add", 540, 10, 90, 30},
           {ControlKind::kButton, kSpiModifyImage, "Modify", 540, 46, 90, 30},
           {ControlKind::kButton, kSpiRemoveImage, "Remove", 540, 82, 90, 30},
           {ControlKind::kButton, kSpiMake, "Make", 420, 258, 100, 32},
           {ControlKind::kButton, kSpiCancel, "Cancel", 530, 258, 100, 32},
       }},
      {kMakeRomSpiImageDialog,
       "",
       450,
       320,
       {
           {ControlKind::kLabel, wxID_ANY, "Image No :", 16, 20, 150, 20},
           {ControlKind::kEdit, kSpiImageNumber, "", 170, 16, 60, 26, 3},
           {ControlKind::kLabel, wxID_ANY, "Image name :", 16, 54, 150, 20},
           {ControlKind::kReadOnly, kSpiImageName, "", 170, 50, 210, 26, 32},
           {ControlKind::kButton, kSpiImageBrowse, "...", 388, 49, 40, 28},
           {ControlKind::kBox, wxID_ANY, "Image type", 10, 84, 430, 82},
           {ControlKind::kRadioFirst, kSpiTypeData, "Data", 22, 106, 130, 22},
           {ControlKind::kRadio, kSpiTypeExecute, "Execute", 158, 106, 130, 22},
           {ControlKind::kRadio, kSpiTypeRomFs, "RomFS", 294, 106, 130, 22},
           {ControlKind::kRadio, kSpiTypeSystem, "System Image", 22, 134, 130, 22},
           {ControlKind::kRadio, kSpiTypeLogo, "Logo", 158, 134, 130, 22},
           {ControlKind::kRadio, kSpiTypeUbi, "UBI", 294, 134, 130, 22},
           {ControlKind::kLabel, wxID_ANY, "Execute address : 0x", 16, 182, 150, 20},
           {ControlKind::kEdit, kSpiImageExecAddress, "", 170, 178, 120, 26, 8},
           {ControlKind::kLabel, kSpiStartLabel, "Image start bank : 0x", 16, 216, 150, 20},
           {ControlKind::kEdit, kSpiImageStart, "", 170, 212, 120, 26, 8},
           {ControlKind::kButton, kSpiImageOk, "OK", 230, 274, 100, 32},
           {ControlKind::kButton, kSpiImageCancel, "Cancel", 340, 274, 100, 32},
       }},
      {kMakeRomNandDialog,
       "Make ROM (NAND)",
       640,
       300,
       {
           {ControlKind::kList, kNandImageList, "", 10, 10, 520, 240},
           {ControlKind::kButton, kNandAddImage, "Add", 540, 10, 90, 30},
           {ControlKind::kButton, kNandModifyImage, "Modify", 540, 46, 90, 30},
           {ControlKind::kButton, kNandRemoveImage, "Remove", 540, 82, 90, 30},
           {ControlKind::kLabel, wxID_ANY, "Block size :", 10, 264, 90, 20},
           {ControlKind::kChoice, kNandBlockSizeCombo, "", 100, 260, 100, 28},
           {ControlKind::kButton, kNandMake, "Make", 420, 258, 100, 32},
           {ControlKind::kButton, kNandCancel, "Cancel", 530, 258, 100, 32},
       }},
      {kMakeRomNandImageDialog,
       "",
       450,
       290,
       {
           {ControlKind::kLabel, wxID_ANY, "Image No :", 16, 20, 150, 20},
           {ControlKind::kEdit, kNandImageNumber, "", 170, 16, 60, 26, 3},
           {ControlKind::kLabel, wxID_ANY, "Image name :", 16, 54, 150, 20},
           {ControlKind::kReadOnly, kNandImageName, "", 170, 50, 210, 26, 32},
           {ControlKind::kButton, kNandImageBrowse, "...", 388, 49, 40, 28},
           {ControlKind::kBox, wxID_ANY, "Image type", 10, 84, 430, 56},
           {ControlKind::kRadioFirst, kNandTypeData, "Data", 22, 108, 80, 22},
           {ControlKind::kRadio, kNandTypeExecute, "Execute", 106, 108, 100, 22},
           {ControlKind::kRadio, kNandTypeRomFs, "RomFS", 210, 108, 90, 22},
           {ControlKind::kRadio, kNandTypeSystem, "System Image", 304, 108, 130, 22},
           {ControlKind::kLabel, wxID_ANY, "Execute address : 0x", 16, 156, 150, 20},
           {ControlKind::kEdit, kNandImageExecAddress, "", 170, 152, 120, 26, 8},
           {ControlKind::kLabel, wxID_ANY, "Start block : 0x", 16, 190, 150, 20},
           {ControlKind::kEdit, kNandImageStart, "", 170, 186, 120, 26, 8},
           {ControlKind::kButton, kNandImageOk, "OK", 230, 244, 100, 32},
           {ControlKind::kButton, kNandImageCancel, "Cancel", 340, 244, 100, 32},
       }},
  };
  return layouts;
}

const DialogLayout* LayoutOf(int dialog) {
  // The loop variable has to be a reference: the function returns its address, and the address of
  // a copy would dangle.
  for (const auto& layout : DialogLayouts()) {
    if (layout.dialog == dialog) return &layout;
  }
  return nullptr;
}

}  // namespace

// Keeps a reference to the dialog, so the dialog must outlive the window. It does not call the
// dialog yet; that waits for Init, when the controls and services that the dialog may ask for
// exist.
ComposerWindow::ComposerWindow(wxWindow* parent, ComposerDialog& dialog)
    : wxDialog(parent, wxID_ANY, ""), dialog_(dialog) {
  // A number without a layout is not an error here: the window keeps its empty title and default
  // size and has no controls, but the services and bindings are still set up.
  if (const DialogLayout* layout = LayoutOf(dialog.DialogId())) {
    SetTitle(layout->title);
    for (const auto& control : layout->controls) AddControl(this, control);
    SetClientSize(layout->width, layout->height);
  }
  ui_ = std::make_unique<pc::WxUiServices>(this);
  // Lets the dialog close its window without knowing it. The lambda captures this window, so the
  // services must not call it once the window is gone.
  ui_->end_dialog = [this](int result) { End(result); };
  // Passes on only the id, not the kind of event or the new state, so the dialog has to ask for a
  // check box's value itself. The event is not skipped, so its handling ends here and wx's own
  // treatment of dialog buttons does not follow.
  auto forward = [this](wxCommandEvent& event) { dialog_.OnCommand(event.GetId()); };
  // Command events climb from a control to its parent, so one binding per event kind on the window
  // covers the controls in it. Edits to text fields and changes of a choice are not among the
  // bound kinds and do not reach OnCommand by this way.
  Bind(wxEVT_BUTTON, forward);
  Bind(wxEVT_CHECKBOX, forward);
  Bind(wxEVT_RADIOBUTTON, forward);
  // Closing the window (or Escape) is Cancel.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { End(pc::kIdCancel); });
}

// Stops the services while the window is still there. After a modal run this is the second call,
// since RunComposerWindow has already made one; it also covers windows shown without that
// function.
ComposerWindow::~ComposerWindow() { ui_->Shutdown(); }

// Hands the window over as a DialogWindow, through which the dialog can call Ui, List and RunModal
// during its own setup. That is why it runs after the constructor rather than inside it.
void ComposerWindow::Init() { dialog_.OnInitDialog(*this); }

pc::CColumnSortList& ComposerWindow::List(int id) {
  // The cast gives null both when no control has this id and when the control is something other
  // than a list view.
  auto* view = dynamic_cast<pc::ColumnSortListView*>(FindWindow(id));
  // Gives the dialog a working list even where the layout has none: a view of zero size that shows
  // nothing. It is a child of this window, which deletes it, so the returned reference lasts only
  // as long as the window. For an id the layout lacks, a later call finds this same view again.
  if (!view) view = new pc::ColumnSortListView(this, id, wxDefaultPosition, wxSize(0, 0));
  return view->List();
}

void ComposerWindow::End(int result) {
  // Stored before the window closes, because RunComposerWindow reads the result from here and
  // ignores what ShowModal returns.
  result_ = result;
  // EndModal is allowed only while a modal loop runs, so a window shown modelessly takes the other
  // branch.
  if (IsModal()) {
    EndModal(result);
  } else {
    // Hiding rather than destroying keeps the object alive, so its owner can still read Result.
    Hide();
  }
}

// Passes this window as the parent, so the sub-dialog blocks it until the inner call returns.
int ComposerWindow::RunModal(ComposerDialog& child) { return RunComposerWindow(this, child); }

int ComposerWindows::RunModal(ComposerDialog& dialog) { return RunComposerWindow(parent_, dialog); }

int RunComposerWindow(wxWindow* parent, ComposerDialog& dialog) {
  // The window lives on the stack for the length of this call, so nothing may keep a pointer to it
  // or its lists afterwards.
  ComposerWindow window(parent, dialog);
  // Has to come before ShowModal, which does not return until the window is closed, so that the
  // values are there when it appears.
  window.Init();
  window.ShowModal();
  // Work the dialog posted and that has not run yet must not reach it.
  window.Services().Shutdown();
  // If the modal loop ended without passing through End, no result was stored, and that counts as
  // Cancel.
  return window.Result().value_or(pc::kIdCancel);
}

}  // namespace brantwick
