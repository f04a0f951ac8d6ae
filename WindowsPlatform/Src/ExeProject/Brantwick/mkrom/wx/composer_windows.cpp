#include "composer_windows.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "column_sort_list_view.h"
#include "ip_address_ctrl.h"
#include "mac_address_edit_ctrl.h"
#include "mkrom_ids.h"

namespace brantwick {

namespace {

enum class Kind { kLabel, kBox, kEdit, kReadOnly, kButton, kCheck, kRadioFirst, kRadio, kChoice, kList, kMac, kIp };

struct ControlSpec {
  Kind kind;
  int id;  // wxID_ANY for labels and boxes
  const char* text;
  int x, y, w, h;
  int max_length = 0;
};

struct DialogLayout {
  int dialog;
  const char* title;  // the entry dialogs take the caption their opener gives
  int width, height;
  std::vector<ControlSpec> controls;
};

const std::vector<DialogLayout>& DialogLayouts() {
  static const std::vector<DialogLayout> layouts = {
      {kMakeRomNorDialog,
       "Make ROM (NOR)",
       640,
       520,
       {
           {Kind::kBox, wxID_ANY, "Bootloader", 10, 8, 620, 56},
           {Kind::kLabel, wxID_ANY, "Bootloader :", 22, 32, 100, 20},
           {Kind::kReadOnly, kNorBootNameEdit, "", 130, 28, 380, 26, 32},
           {Kind::kButton, kNorBootBrowse, "...", 520, 27, 40, 28},
           {Kind::kBox, wxID_ANY, "BOOT INFO", 10, 70, 620, 196},
           {Kind::kLabel, wxID_ANY, "MAC address :", 22, 96, 110, 20},
           {Kind::kMac, kNorMacEdit, "", 140, 92, 170, 26},
           {Kind::kLabel, wxID_ANY, "IP address :", 330, 96, 90, 20},
           {Kind::kIp, kNorIpAddress, "", 420, 92, 190, 26},
           {Kind::kLabel, wxID_ANY, "DHCP :", 22, 130, 110, 20},
           {Kind::kRadioFirst, kNorDhcpEnable, "Enable", 140, 128, 80, 22},
           {Kind::kRadio, kNorDhcpDisable, "Disable", 225, 128, 80, 22},
           {Kind::kLabel, wxID_ANY, "PHY :", 330, 130, 90, 20},
           {Kind::kChoice, kNorPhyCombo, "", 420, 126, 110, 28},
           {Kind::kButton, kNorPhyAdd, "Add", 535, 126, 40, 28},
           {Kind::kButton, kNorPhyDel, "Del", 578, 126, 40, 28},
           {Kind::kLabel, wxID_ANY, "Buffer base : 0x", 22, 166, 115, 20},
           {Kind::kEdit, kNorBufferBaseEdit, "", 140, 162, 170, 26, 8},
           {Kind::kLabel, wxID_ANY, "Buffer size : 0x", 330, 166, 90, 20},
           {Kind::kEdit, kNorBufferSizeEdit, "", 420, 162, 190, 26, 8},
           {Kind::kLabel, wxID_ANY, "Baud rate :", 22, 200, 110, 20},
           {Kind::kChoice, kNorBaudCombo, "", 140, 196, 170, 28},
           {Kind::kLabel, wxID_ANY, "Serial No :", 330, 200, 90, 20},
           {Kind::kEdit, kNorSerialEdit, "", 420, 196, 190, 26, 4},
           {Kind::kLabel, wxID_ANY, "Turbo mode :", 22, 234, 110, 20},
           {Kind::kRadioFirst, kNorTurboEnable, "Enable", 140, 232, 80, 22},
           {Kind::kRadio, kNorTurboDisable, "Disable", 225, 232, 80, 22},
           {Kind::kBox, wxID_ANY, "Images", 10, 272, 620, 196},
           {Kind::kList, kNorImageList, "", 22, 294, 500, 164},
           {Kind::kButton, kNorAddImage, "Add", 532, 294, 86, 30},
           {Kind::kButton, kNorModifyImage, "Modify", 532, 330, 86, 30},
           {Kind::kButton, kNorRemoveImage, "Remove", 532, 366, 86, 30},
           {Kind::kButton, kNorMake, "Make", 420, 478, 100, 32},
           {Kind::kButton, kNorCancel, "Cancel", 530, 478, 100, 32},
       }},
      {kMakeRomNorImageDialog,
       "",
       430,
       330,
       {
           {Kind::kLabel, wxID_ANY, "Image No :", 16, 20, 120, 20},
           {Kind::kEdit, kNorImageNumber, "", 140, 16, 60, 26, 3},
           {Kind::kLabel, wxID_ANY, "Image name :", 16, 54, 120, 20},
           {Kind::kReadOnly, kNorImageName, "", 140, 50, 220, 26, 32},
           {Kind::kButton, kNorImageBrowse, "...", 368, 49, 40, 28},
           {Kind::kLabel, wxID_ANY, "Base address : 0x", 16, 88, 120, 20},
           {Kind::kEdit, kNorImageBase, "", 140, 84, 120, 26, 8},
           {Kind::kLabel, wxID_ANY, "Load address : 0x", 16, 122, 120, 20},
           {Kind::kEdit, kNorImageLoad, "", 140, 118, 120, 26, 8},
           {Kind::kBox, wxID_ANY, "Type", 10, 152, 410, 116},
           {Kind::kCheck, kNorImageActive, "Active", 22, 174, 125, 22},
           {Kind::kCheck, kNorImageCopyToRam, "Copy2RAM", 152, 174, 125, 22},
           {Kind::kCheck, kNorImageExec, "Exec", 282, 174, 125, 22},
           {Kind::kCheck, kNorImageFile, "File", 22, 204, 125, 22},
           {Kind::kCheck, kNorImageCompressed, "Compressed", 152, 204, 125, 22},
           {Kind::kCheck, kNorImageRomFs, "RomFS", 282, 204, 125, 22},
           {Kind::kCheck, kNorImageNoFooter, "No footer", 22, 234, 125, 22},
           {Kind::kButton, kNorImageOk, "OK", 210, 284, 100, 32},
           {Kind::kButton, kNorImageCancel, "Cancel", 320, 284, 100, 32},
       }},
      {kAddPhyTypeDialog,
       "Add PHY Type",
       330,
       120,
       {
           {Kind::kLabel, wxID_ANY, "PHY name :", 16, 22, 90, 20},
           {Kind::kEdit, kPhyNameEdit, "", 110, 18, 200, 26, 32},
           {Kind::kButton, kPhyOk, "OK", 110, 72, 100, 32},
           {Kind::kButton, kPhyCancel, "Cancel", 220, 72, 100, 32},
       }},
      {kMakeRomSpiDialog,
       "Make ROM (SPI)",
       640,
       300,
       {
           {Kind::kList, kSpiImageList, "", 10, 10, 520, 240},
           {Kind::kButton, kSpiAddImage, "Add", 540, 10, 90, 30},
           {Kind::kButton, kSpiModifyImage, "Modify", 540, 46, 90, 30},
           {Kind::kButton, kSpiRemoveImage, "Remove", 540, 82, 90, 30},
           {Kind::kButton, kSpiMake, "Make", 420, 258, 100, 32},
           {Kind::kButton, kSpiCancel, "Cancel", 530, 258, 100, 32},
       }},
      {kMakeRomSpiImageDialog,
       "",
       450,
       320,
       {
           {Kind::kLabel, wxID_ANY, "Image No :", 16, 20, 150, 20},
           {Kind::kEdit, kSpiImageNumber, "", 170, 16, 60, 26, 3},
           {Kind::kLabel, wxID_ANY, "Image name :", 16, 54, 150, 20},
           {Kind::kReadOnly, kSpiImageName, "", 170, 50, 210, 26, 32},
           {Kind::kButton, kSpiImageBrowse, "...", 388, 49, 40, 28},
           {Kind::kBox, wxID_ANY, "Image type", 10, 84, 430, 82},
           {Kind::kRadioFirst, kSpiTypeData, "Data", 22, 106, 130, 22},
           {Kind::kRadio, kSpiTypeExecute, "Execute", 158, 106, 130, 22},
           {Kind::kRadio, kSpiTypeRomFs, "RomFS", 294, 106, 130, 22},
           {Kind::kRadio, kSpiTypeSystem, "System Image", 22, 134, 130, 22},
           {Kind::kRadio, kSpiTypeLogo, "Logo", 158, 134, 130, 22},
           {Kind::kRadio, kSpiTypeUbi, "UBI", 294, 134, 130, 22},
           {Kind::kLabel, wxID_ANY, "Execute address : 0x", 16, 182, 150, 20},
           {Kind::kEdit, kSpiImageExecAddress, "", 170, 178, 120, 26, 8},
           {Kind::kLabel, kSpiStartLabel, "Image start bank : 0x", 16, 216, 150, 20},
           {Kind::kEdit, kSpiImageStart, "", 170, 212, 120, 26, 8},
           {Kind::kButton, kSpiImageOk, "OK", 230, 274, 100, 32},
           {Kind::kButton, kSpiImageCancel, "Cancel", 340, 274, 100, 32},
       }},
      {kMakeRomNandDialog,
       "Make ROM (NAND)",
       640,
       300,
       {
           {Kind::kList, kNandImageList, "", 10, 10, 520, 240},
           {Kind::kButton, kNandAddImage, "Add", 540, 10, 90, 30},
           {Kind::kButton, kNandModifyImage, "Modify", 540, 46, 90, 30},
           {Kind::kButton, kNandRemoveImage, "Remove", 540, 82, 90, 30},
           {Kind::kLabel, wxID_ANY, "Block size :", 10, 264, 90, 20},
           {Kind::kChoice, kNandBlockSizeCombo, "", 100, 260, 100, 28},
           {Kind::kButton, kNandMake, "Make", 420, 258, 100, 32},
           {Kind::kButton, kNandCancel, "Cancel", 530, 258, 100, 32},
       }},
      {kMakeRomNandImageDialog,
       "",
       450,
       290,
       {
           {Kind::kLabel, wxID_ANY, "Image No :", 16, 20, 150, 20},
           {Kind::kEdit, kNandImageNumber, "", 170, 16, 60, 26, 3},
           {Kind::kLabel, wxID_ANY, "Image name :", 16, 54, 150, 20},
           {Kind::kReadOnly, kNandImageName, "", 170, 50, 210, 26, 32},
           {Kind::kButton, kNandImageBrowse, "...", 388, 49, 40, 28},
           {Kind::kBox, wxID_ANY, "Image type", 10, 84, 430, 56},
           {Kind::kRadioFirst, kNandTypeData, "Data", 22, 108, 80, 22},
           {Kind::kRadio, kNandTypeExecute, "Execute", 106, 108, 100, 22},
           {Kind::kRadio, kNandTypeRomFs, "RomFS", 210, 108, 90, 22},
           {Kind::kRadio, kNandTypeSystem, "System Image", 304, 108, 130, 22},
           {Kind::kLabel, wxID_ANY, "Execute address : 0x", 16, 156, 150, 20},
           {Kind::kEdit, kNandImageExecAddress, "", 170, 152, 120, 26, 8},
           {Kind::kLabel, wxID_ANY, "Start block : 0x", 16, 190, 150, 20},
           {Kind::kEdit, kNandImageStart, "", 170, 186, 120, 26, 8},
           {Kind::kButton, kNandImageOk, "OK", 230, 244, 100, 32},
           {Kind::kButton, kNandImageCancel, "Cancel", 340, 244, 100, 32},
       }},
  };
  return layouts;
}

const DialogLayout* LayoutOf(int dialog) {
  for (const auto& layout : DialogLayouts()) {
    if (layout.dialog == dialog) return &layout;
  }
  return nullptr;
}

void AddControl(wxWindow* parent, const ControlSpec& c) {
  wxPoint pos(c.x, c.y);
  // Check boxes and radio buttons take the toolkit's own height.
  bool toggle = c.kind == Kind::kCheck || c.kind == Kind::kRadioFirst || c.kind == Kind::kRadio;
  wxSize size(c.w, toggle ? -1 : c.h);
  switch (c.kind) {
    case Kind::kLabel:
      new wxStaticText(parent, c.id, c.text, pos, size);
      break;
    case Kind::kBox:
      new wxStaticBox(parent, c.id, c.text, pos, size);
      break;
    case Kind::kEdit:
    case Kind::kReadOnly: {
      auto* edit = new wxTextCtrl(parent, c.id, "", pos, size, c.kind == Kind::kReadOnly ? wxTE_READONLY : 0);
      if (c.max_length) edit->SetMaxLength(c.max_length);
      break;
    }
    case Kind::kButton:
      new wxButton(parent, c.id, c.text, pos, size);
      break;
    case Kind::kCheck:
      new wxCheckBox(parent, c.id, c.text, pos, size);
      break;
    case Kind::kRadioFirst:
    case Kind::kRadio:
      new wxRadioButton(parent, c.id, c.text, pos, size, c.kind == Kind::kRadioFirst ? wxRB_GROUP : 0);
      break;
    case Kind::kChoice:
      new wxChoice(parent, c.id, pos, size);
      break;
    case Kind::kList:
      new pc::ColumnSortListView(parent, c.id, pos, size);
      break;
    case Kind::kMac:
      new pc::MacAddressEditCtrl(parent, c.id, pos, size);
      break;
    case Kind::kIp:
      new IpAddressCtrl(parent, c.id, pos, size);
      break;
  }
}

}  // namespace

ComposerWindow::ComposerWindow(wxWindow* parent, ComposerDialog& dialog)
    : wxDialog(parent, wxID_ANY, ""), dialog_(dialog) {
  if (const DialogLayout* layout = LayoutOf(dialog.DialogId())) {
    SetTitle(layout->title);
    for (const auto& control : layout->controls) AddControl(this, control);
    SetClientSize(layout->width, layout->height);
  }
  ui_ = std::make_unique<pc::WxUiServices>(this);
  ui_->end_dialog = [this](int result) { End(result); };
  auto forward = [this](wxCommandEvent& event) { dialog_.OnCommand(event.GetId()); };
  Bind(wxEVT_BUTTON, forward);
  Bind(wxEVT_CHECKBOX, forward);
  Bind(wxEVT_RADIOBUTTON, forward);
  // Closing the window (or Escape) is Cancel.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { End(pc::kIdCancel); });
}

ComposerWindow::~ComposerWindow() { ui_->Shutdown(); }

void ComposerWindow::Init() { dialog_.OnInitDialog(*this); }

pc::CColumnSortList& ComposerWindow::List(int id) {
  auto* view = dynamic_cast<pc::ColumnSortListView*>(FindWindow(id));
  if (!view) view = new pc::ColumnSortListView(this, id, wxDefaultPosition, wxSize(0, 0));
  return view->List();
}

void ComposerWindow::End(int result) {
  result_ = result;
  if (IsModal()) {
    EndModal(result);
  } else {
    Hide();
  }
}

int ComposerWindow::RunModal(ComposerDialog& child) { return RunComposerWindow(this, child); }

int ComposerWindows::RunModal(ComposerDialog& dialog) { return RunComposerWindow(parent_, dialog); }

int RunComposerWindow(wxWindow* parent, ComposerDialog& dialog) {
  ComposerWindow window(parent, dialog);
  window.Init();
  window.ShowModal();
  // Work the dialog posted and that has not run yet must not reach it.
  window.Services().Shutdown();
  return window.Result().value_or(pc::kIdCancel);
}

}  // namespace brantwick
