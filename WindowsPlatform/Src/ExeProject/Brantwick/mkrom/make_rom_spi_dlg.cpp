/*
 * Lets the user compose an SPI ROM from a list of images kept in a script, with a second dialog
 * for editing one entry. The disk link decides the unit of an entry's start, and the main dialog
 * passes that choice to the entry dialog and uses it again when it computes the end. An accepted
 * entry gets its end from the size of its image file before it is saved, so an unreadable file
 * stops the save. Make then builds the ROM from the script.
 */
#include "make_rom_spi_dlg.h"

#include <cstdio>

#include "rom_values.h"
#include "spi_rom.h"
#include "updatepmp.h"

namespace brantwick {

namespace {

constexpr const char* kSpiHeadings =
    "No, 25; Name, 90; Type, 80;Execute address,\t\t100;Start offset, 100;End offset, 120";
// Indexed by type number, in the same order as the radio buttons given to the entry dialog below.
const char* const kSpiTypeTexts[] = {"data", "execute", "romfs", "system", "Logo", "UBI"};
// The order in which the list looks for the type key set to "1".
const std::vector<int> kSpiScanOrder = {0, 1, 3, 2, 4, 5};

}  // namespace

const EntryTypes kSpiEntryTypes = {kSpiTypeKeys, kSpiTypeTexts, kSpiTypeCount, kSpiSystemType};

// ---- dialog 148 -------------------------------------------------------------

CMakeRomSpiImageDlg::CMakeRomSpiImageDlg(bool family_known, bool bank_mode)
    : CImageEntryDlg(family_known,
                     {kSpiImageNumber,
                      kSpiImageName,
                      kSpiImageExecAddress,
                      kSpiImageStart,
                      kSpiImageBrowse,
                      kSpiImageOk,
                      kSpiImageCancel,
                      {kSpiTypeData, kSpiTypeExecute, kSpiTypeRomFs, kSpiTypeSystem, kSpiTypeLogo, kSpiTypeUbi}},
                     kSpiEntryTypes),
      bank_mode_(bank_mode) {}

void CMakeRomSpiImageDlg::OnInitDialog(DialogWindow& window) {
  // The base class has to run first: it loads the entry, and Loaded() and m_exec are used right
  // after.
  CImageEntryDlg::OnInitDialog(window);
  if (Loaded() && console_) console_->Print("(OnInitDialog)m_spi_mkrom_execaddr=" + m_exec);
}

// Posting delays the update instead of running it inside the command being handled. The other
// branch unlocks both fields again after a System image had fixed them in offset mode.
void CMakeRomSpiImageDlg::BeforeCommand() {
  if (bank_mode_ || Ui().GetCheck(kSpiTypeSystem)) {
    Ui().Post([this] { OnStartModeUpdate(); });
  } else {
    Ui().Enable(kSpiImageExecAddress, true);
    Ui().Enable(kSpiImageStart, true);
  }
}

void CMakeRomSpiImageDlg::OnStartModeUpdate() {
  pc::UiServices& ui = Ui();
  // With no radio button checked, GetRadio's negative result is raised to 0, the data type.
  m_type = std::max(0, GetRadio(ui, Controls().types));
  // The typed texts are fetched because both fields are written back at the end; in bank mode a
  // type other than System gets its own text back.
  m_start = ui.GetText(kSpiImageStart);
  m_exec = ui.GetText(kSpiImageExecAddress);
  bool fixed = true;
  if (bank_mode_) {
    ui.SetText(kSpiStartLabel, "Image start bank : 0x");
    fixed = m_type == kSpiSystemType;
    if (fixed) {
      m_exec = "";
      m_start = "0";
    }
  } else {
    // In offset mode BeforeCommand posts this only when System is checked, so the type needs no
    // test here and fixed stays true.
    ui.SetText(kSpiStartLabel, "Image start offset : 0x");
    m_exec = "200";
    m_start = "0";
  }
  ui.Enable(kSpiImageExecAddress, !fixed);
  ui.Enable(kSpiImageStart, !fixed);
  ui.SetText(kSpiImageStart, m_start);
  ui.SetText(kSpiImageExecAddress, m_exec);
}

void CMakeRomSpiImageDlg::OnOK() {
  if (!UpdateData(true) || !CheckEntry()) return;
  if (m_start.empty()) {
    Ui().MessageBox("Please enter start bank or offset !");
  } else if (!bank_mode_ && (writer::ParseHex(m_start) & 0xFFFF) != 0) {
    Ui().MessageBox("Start offset must be 64K boundary !");
  } else {
    Ui().EndDialog(pc::kIdOk);
  }
}

// ---- dialog 147 -------------------------------------------------------------

CMakeRomSpiDlg::CMakeRomSpiDlg(ComposerContext context)
    : CMakeRomListDlg(std::move(context),
                      {kSpiImageList, kSpiMake, kSpiAddImage, kSpiModifyImage, kSpiRemoveImage, kSpiCancel},
                      "spirom.ini", kSpiHeadings) {}

void CMakeRomSpiDlg::Print(const std::string& text) const {
  if (context_.console) context_.console->Print(text);
}

void CMakeRomSpiDlg::OnInitDialog(DialogWindow& window) {
  if (!OpenList(window)) return;
  Print("index=" + std::to_string(Script().SectionMask("Image")) + " \n");
  for (int n : ListedNumbers()) {
    std::string section = ImageSection(n);
    std::string type = ListedType(section, kSpiScanOrder, kSpiEntryTypes);
    Print(type + "\n");
    pc::CIniFile& ini = Script();
    AppendRow({std::to_string(n), ini.GetValue(section, "Name"), type, ini.GetValue(section, "Exec"),
               ini.GetValue(section, "Start"), ini.GetValue(section, "End")});
  }
}

void CMakeRomSpiDlg::OnMake() {
  // Nothing is built when BeginMake returns false, and the dialog is then not ended from here.
  if (BeginMake()) EndMake(BuildSpiRom(Script(), context_, Ui()));
}

std::optional<std::string> CMakeRomSpiDlg::EndOf(const CMakeRomSpiImageDlg& entry) {
  int64_t size = writer::GetFileSize(entry.m_image_path, Ui());
  if (size < 0) return std::nullopt;  // its own message has been shown
  uint64_t start = writer::ParseHex(entry.m_start);
  // Rounds up to whole blocks. In bank mode, a file of 0x18000 bytes takes 2 blocks, so starting
  // at bank 2 its last bank is 2 + 2 - 1 = 3, giving "0x3".
  uint64_t blocks = (static_cast<uint64_t>(size) + kSpiBlock - 1) / kSpiBlock;
  // The offset mode counts 16 more bytes behind the image. A file of exactly 0x10000 bytes thus
  // takes 2 blocks, and with start 0x20000 the end is (2 + 2) * 0x10000, giving "0x40000".
  uint64_t blocks_with_tail = (static_cast<uint64_t>(size) + 16 + kSpiBlock - 1) / kSpiBlock;
  uint64_t end = context_.disk_connected ? start + blocks - 1 : (start / kSpiBlock + blocks_with_tail) * kSpiBlock;
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<uint32_t>(end));
  return std::string(text);
}

void CMakeRomSpiDlg::OnAddImage() {
  CMakeRomSpiImageDlg entry(context_.family_known, context_.disk_connected);
  entry.SetSection("", Script());
  entry.SetCaption("Add");
  entry.SetConsole(context_.console);
  if (Window().RunModal(entry) != pc::kIdOk) return;
  Script().ReadFile();
  auto end = EndOf(entry);
  // Leaves before SaveEntry, so an image whose size cannot be read is not added.
  if (!end) return;
  // A System image added here has no execute address of its own.
  SaveEntry(entry, kSpiEntryTypes, entry.m_type == kSpiSystemType ? " " : HexValue(entry.m_exec), *end);
}

void CMakeRomSpiDlg::OnModifyImage() {
  auto number_text = SelectedForModify();
  if (!number_text) return;
  CMakeRomSpiImageDlg entry(context_.family_known, context_.disk_connected);
  entry.SetSection(*number_text, Script());
  entry.SetCaption("Modify");
  entry.SetConsole(context_.console);
  if (Window().RunModal(entry) != pc::kIdOk) return;
  auto end = EndOf(entry);
  // The end is computed before ReplaceSelected, so the old entry survives when the new image file
  // cannot be measured.
  if (!end || !ReplaceSelected()) return;
  SaveEntry(entry, kSpiEntryTypes, HexValue(entry.m_exec), *end);
}

std::optional<std::string> MakeSpiRom(DialogRunner& runner, const ComposerContext& context) {
  CMakeRomSpiDlg dialog(context);
  // Needs both OK and a target path; a cancelled dialog yields no value, so the caller can tell it
  // from a finished ROM.
  if (runner.RunModal(dialog) != pc::kIdOk || dialog.TargetPath().empty()) return std::nullopt;
  return dialog.TargetPath();
}

}  // namespace brantwick
