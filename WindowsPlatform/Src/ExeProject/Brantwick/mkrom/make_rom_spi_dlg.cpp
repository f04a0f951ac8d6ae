#include "make_rom_spi_dlg.h"

#include <algorithm>
#include <cstdio>

#include "rom_values.h"
#include "spi_rom.h"
#include "updatepmp.h"

namespace brantwick {

namespace {

constexpr const char* kHeadings =
    "No, 25; Name, 90; Type, 80;Execute address,\t\t100;Start offset, 100;End offset, 120";
// The list texts of the types, in type order.
const char* const kTypeTexts[] = {"data", "execute", "romfs", "system", "Logo", "UBI"};
// The order in which the list looks for the type key set to "1".
constexpr int kListScanOrder[] = {0, 1, 3, 2, 4, 5};
const std::vector<int> kTypeRadios = {kSpiTypeData,   kSpiTypeExecute, kSpiTypeRomFs,
                                      kSpiTypeSystem, kSpiTypeLogo,    kSpiTypeUbi};

std::string WithoutPrefix(const std::string& text) { return text.size() > 2 ? text.substr(2) : ""; }

std::string HexText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

}  // namespace

// ---- dialog 148 -------------------------------------------------------------

void CMakeRomSpiImageDlg::SetSection(const std::string& number_text, pc::CIniFile& script) {
  m_section = number_text;
  m_ini = &script;
}

bool CMakeRomSpiImageDlg::UpdateData(bool save) {
  pc::UiServices& ui = *ui_;
  if (save) {
    auto number = ReadByteField(ui, kSpiImageNumber);
    if (!number) return false;
    m_image_no = *number;
    m_type = std::max(0, GetRadio(ui, kTypeRadios));
    m_image_name = ui.GetText(kSpiImageName);
    m_start = ui.GetText(kSpiImageStart);
    m_spi_mkrom_execaddr = ui.GetText(kSpiImageExecAddress);
    return true;
  }
  ui.SetText(kSpiImageNumber, std::to_string(m_image_no));
  SetRadio(ui, kTypeRadios, m_type);
  ui.SetText(kSpiImageName, m_image_name);
  ui.SetText(kSpiImageStart, m_start);
  ui.SetText(kSpiImageExecAddress, m_spi_mkrom_execaddr);
  return true;
}

void CMakeRomSpiImageDlg::OnInitDialog(DialogWindow& window) {
  ui_ = &window.Ui();
  ui_->SetCaption(m_caption);
  if (!m_section.empty() && m_ini && m_ini->ReadFile()) {
    std::string section = ImageSection(ReadDecimal(m_section));
    m_image_no = ReadDecimal(m_section);
    m_image_name = m_ini->GetValue(section, "Name");
    m_image_path = m_ini->GetValue(section, "Image");
    m_spi_mkrom_execaddr = WithoutPrefix(m_ini->GetValue(section, "Exec"));
    m_start = WithoutPrefix(m_ini->GetValue(section, "Start"));
    m_type = TypeFromScript(*m_ini, section, kSpiTypeKeys, kSpiTypeCount);
    if (console_) console_->Print("(OnInitDialog)m_spi_mkrom_execaddr=" + m_spi_mkrom_execaddr);
  }
  UpdateData(false);
  // The label and the edits' states are set at once, as after any command.
  BeforeCommand();
}

void CMakeRomSpiImageDlg::BeforeCommand() {
  if (bank_mode_ || ui_->GetCheck(kSpiTypeSystem)) {
    ui_->Post([this] { OnStartModeUpdate(); });
  } else {
    ui_->Enable(kSpiImageExecAddress, true);
    ui_->Enable(kSpiImageStart, true);
  }
}

void CMakeRomSpiImageDlg::OnCommand(int id) {
  BeforeCommand();
  if (id == kSpiImageBrowse) OnBrowse();
  if (id == kSpiImageOk) OnOK();
  if (id == kSpiImageCancel) ui_->EndDialog(pc::kIdCancel);
}

void CMakeRomSpiImageDlg::OnStartModeUpdate() {
  pc::UiServices& ui = *ui_;
  m_type = std::max(0, GetRadio(ui, kTypeRadios));
  m_start = ui.GetText(kSpiImageStart);
  m_spi_mkrom_execaddr = ui.GetText(kSpiImageExecAddress);
  bool fixed = true;
  if (bank_mode_) {
    ui.SetText(kSpiStartLabel, "Image start bank : 0x");
    fixed = m_type == kSpiSystemType;
    if (fixed) {
      m_spi_mkrom_execaddr = "";
      m_start = "0";
    }
  } else {
    ui.SetText(kSpiStartLabel, "Image start offset : 0x");
    m_spi_mkrom_execaddr = "200";
    m_start = "0";
  }
  ui.Enable(kSpiImageExecAddress, !fixed);
  ui.Enable(kSpiImageStart, !fixed);
  ui.SetText(kSpiImageStart, m_start);
  ui.SetText(kSpiImageExecAddress, m_spi_mkrom_execaddr);
}

void CMakeRomSpiImageDlg::OnBrowse() {
  auto path = BrowseImageFile(*ui_, "Choose image file...", m_image_path);
  if (!path) return;
  m_image_path = *path;
  m_image_name = ImageNameOf(*path, family_known_);
  ui_->SetText(kSpiImageName, m_image_name);
}

void CMakeRomSpiImageDlg::OnOK() {
  if (!UpdateData(true)) return;
  pc::UiServices& ui = *ui_;
  if (m_image_no > 7) {
    ui.MessageBox("<Image No> should between 0-7 !");
  } else if (m_ini && IsNumberTaken(*m_ini, m_image_no, m_section)) {
    ui.MessageBox("<Image No> duplicate !");
  } else if (m_image_name.empty()) {
    ui.MessageBox("Please choose image !");
  } else if (m_image_no == 0 && m_type != kSpiSystemType) {
    ui.MessageBox("Image 0 must be <system> type !");
  } else if (m_start.empty()) {
    ui.MessageBox("Please enter start bank or offset !");
  } else if (!bank_mode_ && (writer::ParseHex(m_start) & 0xFFFF) != 0) {
    ui.MessageBox("Start offset must be 64K boundary !");
  } else {
    ui.EndDialog(pc::kIdOk);
  }
}

// ---- dialog 147 -------------------------------------------------------------

void CMakeRomSpiDlg::Print(const std::string& text) const {
  if (context_.console) context_.console->Print(text);
}

void CMakeRomSpiDlg::OnInitDialog(DialogWindow& window) {
  images_.Attach(window, kSpiImageList, kHeadings);
  images_.OpenScript(context_.exe_dir, "spirom.ini");
  pc::CIniFile& ini = images_.Script();
  if (!ini.ReadFile()) return;
  Print("index=" + std::to_string(ini.SectionMask("Image")) + " \n");
  for (int n : images_.ListedNumbers()) {
    std::string section = ImageSection(n);
    std::string type;
    for (int t : kListScanOrder) {
      if (ini.GetValue(section, kSpiTypeKeys[t]) == "1") type = kTypeTexts[t];
    }
    Print(type + "\n");
    images_.AppendRow({std::to_string(n), ini.GetValue(section, "Name"), type, ini.GetValue(section, "Exec"),
                       ini.GetValue(section, "Start"), ini.GetValue(section, "End")});
  }
}

void CMakeRomSpiDlg::OnCommand(int id) {
  switch (id) {
    case kSpiMake:
      return OnMake();
    case kSpiAddImage:
      return OnAddImage();
    case kSpiModifyImage:
      return OnModifyImage();
    case kSpiRemoveImage:
      return OnRemoveImage();
    case kSpiCancel:
      return images_.Ui().EndDialog(pc::kIdCancel);
    default:
      return;
  }
}

void CMakeRomSpiDlg::OnMake() {
  pc::UiServices& ui = images_.Ui();
  pc::CIniFile& ini = images_.Script();
  if (!ini.ReadFile()) {
    ui.MessageBox("ERROR: Can't open script file !");
    return;
  }
  if (!(ini.SectionMask("Image ") & 1u)) {
    ui.MessageBox("ERROR: No Image 0 !");
    return;
  }
  auto target = images_.AskRomFile();
  if (!target) return;
  m_target_path = *target;
  ini.SetValue("Target Image", "Image", m_target_path, true);
  ini.WriteFile();
  if (BuildSpiRom(ini, context_, ui) < 0) {
    ui.MessageBox("Create Rom Bin error !");
    return;
  }
  ui.EndDialog(pc::kIdOk);
}

std::optional<std::string> CMakeRomSpiDlg::EndOf(const CMakeRomSpiImageDlg& entry) {
  int64_t size = writer::GetFileSize(entry.m_image_path, images_.Ui());
  if (size < 0) return std::nullopt;  // its own message has been shown
  uint64_t start = writer::ParseHex(entry.m_start);
  uint64_t blocks = (static_cast<uint64_t>(size) + kSpiBlock - 1) / kSpiBlock;
  uint64_t blocks_with_tail = (static_cast<uint64_t>(size) + 16 + kSpiBlock - 1) / kSpiBlock;
  uint64_t end = context_.disk_connected ? start + blocks - 1 : (start / kSpiBlock + blocks_with_tail) * kSpiBlock;
  return HexText(static_cast<uint32_t>(end));
}

void CMakeRomSpiDlg::WriteImageSection(const CMakeRomSpiImageDlg& entry, const std::string& exec,
                                       const std::string& end) {
  pc::CIniFile& ini = images_.Script();
  std::string section = ImageSection(entry.m_image_no);
  ini.SetValue(section, "Image", entry.m_image_path, true);
  ini.SetValue(section, "Name", entry.m_image_name, true);
  ini.SetValue(section, "Exec", exec, true);
  ini.SetValue(section, "Start", HexValue(entry.m_start), true);
  for (const char* key : kSpiTypeKeys) ini.SetValue(section, key, "0", true);
  ini.SetValue(section, kSpiTypeKeys[entry.m_type], "1", true);
  ini.SetValue(section, "End", end, true);
}

void CMakeRomSpiDlg::OnAddImage() {
  CMakeRomSpiImageDlg entry(context_.family_known, context_.disk_connected);
  entry.SetSection("", images_.Script());
  entry.SetCaption("Add");
  entry.SetConsole(context_.console);
  if (images_.Window().RunModal(entry) != pc::kIdOk) return;
  images_.Script().ReadFile();
  auto end = EndOf(entry);
  if (!end) return;
  // A System image added here has no execute address of its own.
  std::string exec = entry.m_type == kSpiSystemType ? " " : HexValue(entry.m_spi_mkrom_execaddr);
  WriteImageSection(entry, exec, *end);
  images_.AppendRow({std::to_string(entry.m_image_no), entry.m_image_name, kTypeTexts[entry.m_type], exec,
                     HexValue(entry.m_start), *end});
  images_.Script().WriteFile();
}

void CMakeRomSpiDlg::OnModifyImage() {
  auto number_text = images_.SelectedForModify();
  if (!number_text) return;
  CMakeRomSpiImageDlg entry(context_.family_known, context_.disk_connected);
  entry.SetSection(*number_text, images_.Script());
  entry.SetCaption("Modify");
  entry.SetConsole(context_.console);
  if (images_.Window().RunModal(entry) != pc::kIdOk) return;
  auto end = EndOf(entry);
  if (!end || !images_.ReplaceSelected()) return;
  std::string exec = HexValue(entry.m_spi_mkrom_execaddr);
  WriteImageSection(entry, exec, *end);
  images_.AppendRow({std::to_string(entry.m_image_no), entry.m_image_name, kTypeTexts[entry.m_type], exec,
                     HexValue(entry.m_start), *end});
  images_.Script().WriteFile();
}

void CMakeRomSpiDlg::OnRemoveImage() { images_.RemoveSelected(); }

std::optional<std::string> MakeSpiRom(DialogRunner& runner, const ComposerContext& context) {
  CMakeRomSpiDlg dialog(context);
  if (runner.RunModal(dialog) != pc::kIdOk || dialog.TargetPath().empty()) return std::nullopt;
  return dialog.TargetPath();
}

}  // namespace brantwick
