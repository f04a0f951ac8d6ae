/*
 * Lets the user compose a NAND ROM: one dialog edits a single image entry, the other lists the
 * entries of nandrom.ini and starts the build. An accepted entry goes through EndOf, which works
 * out its last block from the file size and the block size, and then to SaveEntry. The block size
 * is therefore needed before entries are added, and it is set by SetBlockSize or, with no port
 * name, replaced by the combo box's choice on Make. MakeNandRom runs the whole exchange and
 * returns the target path and image count.
 */
#include "make_rom_nand_dlg.h"

#include <algorithm>
#include <cstdio>

#include "nand_rom.h"
#include "rom_values.h"
#include "updatepmp.h"

namespace brantwick {

namespace {

constexpr const char* kNandHeadings = "No, 25; Name, 90; Type, 80;Execute address,\t\t100;Start block, 100;End block, 120";
// Indexed by type, so the order has to match kNandTypeKeys and the radio buttons in the entry
// dialog.
const char* const kNandTypeTexts[] = {"data", "execute", "romfs", "system"};
// The order in which the list looks for the type key set to "1".
const std::vector<int> kNandScanOrder = {0, 1, 3, 2};
// The position chosen in the combo box indexes kNandBlockSizes in OnMake, so both must keep the
// same order.
const std::vector<std::string> kBlockSizeTexts = {"16k", "128k", "256k"};

}  // namespace

const EntryTypes kNandEntryTypes = {kNandTypeKeys, kNandTypeTexts, kNandTypeCount, kNandSystemType};

// ---- dialog 145 -------------------------------------------------------------

CMakeRomNandImageDlg::CMakeRomNandImageDlg(bool family_known)
    : CImageEntryDlg(family_known,
                     {kNandImageNumber,
                      kNandImageName,
                      kNandImageExecAddress,
                      kNandImageStart,
                      kNandImageBrowse,
                      kNandImageOk,
                      kNandImageCancel,
                      {kNandTypeData, kNandTypeExecute, kNandTypeRomFs, kNandTypeSystem}},
                     kNandEntryTypes) {}

// OnCommand calls this before the command's handler, so the posted task lets that handler finish
// before the System values are put in. For other types the fields are merely enabled again; their
// texts stay as they are.
void CMakeRomNandImageDlg::BeforeCommand() {
  if (Ui().GetCheck(kNandTypeSystem)) {
    Ui().Post([this] { OnSystemImage(); });
  } else {
    Ui().Enable(kNandImageExecAddress, true);
    Ui().Enable(kNandImageStart, true);
  }
}

// Members and controls are set together, and the fields are then disabled so that the fixed values
// cannot be edited. The texts carry no prefix: "200" is saved as "0x200".
void CMakeRomNandImageDlg::OnSystemImage() {
  pc::UiServices& ui = Ui();
  m_type = std::max(0, GetRadio(ui, Controls().types));
  m_exec = "200";
  m_start = "0";
  ui.SetText(kNandImageExecAddress, m_exec);
  ui.SetText(kNandImageStart, m_start);
  ui.Enable(kNandImageExecAddress, false);
  ui.Enable(kNandImageStart, false);
}

// A refused number or a failed check leaves the dialog open with its message shown.
void CMakeRomNandImageDlg::OnOK() {
  if (UpdateData(true) && CheckEntry()) Ui().EndDialog(pc::kIdOk);
}

// ---- dialog 144 -------------------------------------------------------------

CMakeRomNandDlg::CMakeRomNandDlg(ComposerContext context)
    : CMakeRomListDlg(std::move(context),
                      {kNandImageList, kNandMake, kNandAddImage, kNandModifyImage, kNandRemoveImage, kNandCancel},
                      "nandrom.ini", kNandHeadings) {}

void CMakeRomNandDlg::OnInitDialog(DialogWindow& window) {
  bool read = OpenList(window);
  // The combo box is filled even when the script could not be read, since adding images and making
  // a ROM still need it; only the rows are skipped.
  Ui().ClearList(kNandBlockSizeCombo);
  for (const auto& text : kBlockSizeTexts) Ui().AddListItem(kNandBlockSizeCombo, text);
  Ui().SelectListItem(kNandBlockSizeCombo, 0);
  if (!read) return;
  for (int n : ListedNumbers()) {
    std::string section = ImageSection(n);
    pc::CIniFile& ini = Script();
    AppendRow({std::to_string(n), ini.GetValue(section, "Name"), ListedType(section, kNandScanOrder, kNandEntryTypes),
               ini.GetValue(section, "Exec"), ini.GetValue(section, "Start"), ini.GetValue(section, "End")});
  }
}

void CMakeRomNandDlg::OnMake() {
  // The clamp keeps the index inside the three block sizes, so a negative selection falls back to
  // the first.
  int combo = std::clamp(Ui().GetListSelection(kNandBlockSizeCombo), 0, 2);
  if (!BeginMake()) return;
  // Without a virtual COM port the board's block size is unknown: the
  // combo box decides it, and the dialog keeps it.
  if (context_.port_name.empty()) m_block_size = kNandBlockSizes[combo];
  EndMake(BuildNandRom(Script(), m_block_size, Ui(), &m_image_count));
}

// Gives the last block the image occupies, counted from its start block. Adding m_block_size - 1
// rounds up: if size and tail come to 131073 bytes and a block is 131072, two blocks are needed,
// and a start of "10" gives 0x10 + 2 - 1, or "0x11". A zero block size is turned away because it
// would be a divisor.
std::optional<std::string> CMakeRomNandDlg::EndOf(const CMakeRomNandImageDlg& entry) {
  int64_t size = writer::GetFileSize(entry.m_image_path, Ui());
  if (size < 0 || m_block_size == 0) return std::nullopt;  // GetFileSize has shown its message
  uint64_t blocks = (static_cast<uint64_t>(size) + kNandCountedEntryTail + m_block_size - 1) / m_block_size;
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<uint32_t>(writer::ParseHex(entry.m_start) + blocks - 1));
  return std::string(text);
}

void CMakeRomNandDlg::OnAddImage() {
  CMakeRomNandImageDlg entry(context_.family_known);
  entry.SetSection("", Script());
  entry.SetCaption("Add");
  if (Window().RunModal(entry) != pc::kIdOk) return;
  // The script is read again so that the entry is added to the file's present contents.
  Script().ReadFile();
  if (auto end = EndOf(entry)) SaveEntry(entry, kNandEntryTypes, HexValue(entry.m_exec), *end);
}

// The end is computed before the old row is removed, so an image file whose size cannot be read
// costs the user nothing. ReplaceSelected must precede SaveEntry: if the number is unchanged,
// deleting afterwards would remove the new section.
void CMakeRomNandDlg::OnModifyImage() {
  auto number_text = SelectedForModify();
  if (!number_text) return;
  CMakeRomNandImageDlg entry(context_.family_known);
  entry.SetSection(*number_text, Script());
  entry.SetCaption("Modify");
  if (Window().RunModal(entry) != pc::kIdOk) return;
  auto end = EndOf(entry);
  if (!end || !ReplaceSelected()) return;
  SaveEntry(entry, kNandEntryTypes, HexValue(entry.m_exec), *end);
}

// The given block size applies when the context has a port name; otherwise Make overwrites it.
// Cancelling, or ending without a target path, gives nothing.
std::optional<NandRomMade> MakeNandRom(DialogRunner& runner, const ComposerContext& context, uint32_t block_size) {
  CMakeRomNandDlg dialog(context);
  dialog.SetBlockSize(block_size);
  if (runner.RunModal(dialog) != pc::kIdOk || dialog.TargetPath().empty()) return std::nullopt;
  return NandRomMade{dialog.TargetPath(), dialog.ImageCount()};
}

}  // namespace brantwick
