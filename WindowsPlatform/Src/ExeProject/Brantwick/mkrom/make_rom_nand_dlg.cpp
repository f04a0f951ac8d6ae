#include "make_rom_nand_dlg.h"

#include <algorithm>
#include <cstdio>

#include "nand_rom.h"
#include "rom_values.h"
#include "updatepmp.h"

namespace brantwick {

namespace {

constexpr const char* kHeadings =
    "No, 25; Name, 90; Type, 80;Execute address,\t\t100;Start block, 100;End block, 120";
const char* const kTypeTexts[] = {"data", "execute", "romfs", "system"};
// The order in which the list looks for the type key set to "1".
constexpr int kListScanOrder[] = {0, 1, 3, 2};
const std::vector<int> kTypeRadios = {kNandTypeData, kNandTypeExecute, kNandTypeRomFs, kNandTypeSystem};
const std::vector<std::string> kBlockSizeTexts = {"16k", "128k", "256k"};

std::string WithoutPrefix(const std::string& text) { return text.size() > 2 ? text.substr(2) : ""; }

}  // namespace

// ---- dialog 145 -------------------------------------------------------------

void CMakeRomNandImageDlg::SetSection(const std::string& number_text, pc::CIniFile& script) {
  m_section = number_text;
  m_ini = &script;
}

bool CMakeRomNandImageDlg::UpdateData(bool save) {
  pc::UiServices& ui = *ui_;
  if (save) {
    auto number = ReadByteField(ui, kNandImageNumber);
    if (!number) return false;
    m_image_no = *number;
    m_type = std::max(0, GetRadio(ui, kTypeRadios));
    m_image_name = ui.GetText(kNandImageName);
    m_start = ui.GetText(kNandImageStart);
    m_exec = ui.GetText(kNandImageExecAddress);
    return true;
  }
  ui.SetText(kNandImageNumber, std::to_string(m_image_no));
  SetRadio(ui, kTypeRadios, m_type);
  ui.SetText(kNandImageName, m_image_name);
  ui.SetText(kNandImageStart, m_start);
  ui.SetText(kNandImageExecAddress, m_exec);
  return true;
}

void CMakeRomNandImageDlg::OnInitDialog(DialogWindow& window) {
  ui_ = &window.Ui();
  ui_->SetCaption(m_caption);
  if (!m_section.empty() && m_ini && m_ini->ReadFile()) {
    std::string section = ImageSection(ReadDecimal(m_section));
    m_image_no = ReadDecimal(m_section);
    m_image_name = m_ini->GetValue(section, "Name");
    m_image_path = m_ini->GetValue(section, "Image");
    m_exec = WithoutPrefix(m_ini->GetValue(section, "Exec"));
    m_start = WithoutPrefix(m_ini->GetValue(section, "Start"));
    m_type = TypeFromScript(*m_ini, section, kNandTypeKeys, kNandTypeCount);
  }
  UpdateData(false);
  // The edits' states are set at once, as after any command.
  BeforeCommand();
}

void CMakeRomNandImageDlg::BeforeCommand() {
  if (ui_->GetCheck(kNandTypeSystem)) {
    ui_->Post([this] { OnSystemImage(); });
  } else {
    ui_->Enable(kNandImageExecAddress, true);
    ui_->Enable(kNandImageStart, true);
  }
}

void CMakeRomNandImageDlg::OnCommand(int id) {
  BeforeCommand();
  if (id == kNandImageBrowse) OnBrowse();
  if (id == kNandImageOk) OnOK();
  if (id == kNandImageCancel) ui_->EndDialog(pc::kIdCancel);
}

void CMakeRomNandImageDlg::OnSystemImage() {
  pc::UiServices& ui = *ui_;
  m_type = std::max(0, GetRadio(ui, kTypeRadios));
  m_exec = "200";
  m_start = "0";
  ui.SetText(kNandImageExecAddress, m_exec);
  ui.SetText(kNandImageStart, m_start);
  ui.Enable(kNandImageExecAddress, false);
  ui.Enable(kNandImageStart, false);
}

void CMakeRomNandImageDlg::OnBrowse() {
  auto path = BrowseImageFile(*ui_, "Choose image file...", m_image_path);
  if (!path) return;
  m_image_path = *path;
  m_image_name = ImageNameOf(*path, family_known_);
  ui_->SetText(kNandImageName, m_image_name);
}

void CMakeRomNandImageDlg::OnOK() {
  if (!UpdateData(true)) return;
  pc::UiServices& ui = *ui_;
  if (m_image_no > 7) {
    ui.MessageBox("<Image No> should between 0-7 !");
  } else if (m_ini && IsNumberTaken(*m_ini, m_image_no, m_section)) {
    ui.MessageBox("<Image No> duplicate !");
  } else if (m_image_name.empty()) {
    ui.MessageBox("Please choose image !");
  } else if (m_image_no == 0 && m_type != kNandSystemType) {
    ui.MessageBox("Image 0 must be <system> type !");
  } else {
    ui.EndDialog(pc::kIdOk);
  }
}

// ---- dialog 144 -------------------------------------------------------------

void CMakeRomNandDlg::OnInitDialog(DialogWindow& window) {
  images_.Attach(window, kNandImageList, kHeadings);
  pc::UiServices& ui = window.Ui();
  ui.ClearList(kNandBlockSizeCombo);
  for (const auto& text : kBlockSizeTexts) ui.AddListItem(kNandBlockSizeCombo, text);
  ui.SelectListItem(kNandBlockSizeCombo, 0);
  images_.OpenScript(context_.exe_dir, "nandrom.ini");
  pc::CIniFile& ini = images_.Script();
  if (!ini.ReadFile()) return;
  for (int n : images_.ListedNumbers()) {
    std::string section = ImageSection(n);
    std::string type;
    for (int t : kListScanOrder) {
      if (ini.GetValue(section, kNandTypeKeys[t]) == "1") type = kTypeTexts[t];
    }
    images_.AppendRow({std::to_string(n), ini.GetValue(section, "Name"), type, ini.GetValue(section, "Exec"),
                       ini.GetValue(section, "Start"), ini.GetValue(section, "End")});
  }
}

void CMakeRomNandDlg::OnCommand(int id) {
  switch (id) {
    case kNandMake:
      return OnMake();
    case kNandAddImage:
      return OnAddImage();
    case kNandModifyImage:
      return OnModifyImage();
    case kNandRemoveImage:
      return OnRemoveImage();
    case kNandCancel:
      return images_.Ui().EndDialog(pc::kIdCancel);
    default:
      return;
  }
}

void CMakeRomNandDlg::OnMake() {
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
  int combo = std::clamp(ui.GetListSelection(kNandBlockSizeCombo), 0, 2);
  auto target = images_.AskRomFile();
  if (!target) return;
  m_target_path = *target;
  ini.SetValue("Target Image", "Image", m_target_path, true);
  ini.WriteFile();
  // Without a virtual COM port the board's block size is unknown: the
  // combo box decides it, and the dialog keeps it.
  if (context_.port_name.empty()) m_block_size = kNandBlockSizes[combo];
  if (BuildNandRom(ini, m_block_size, ui, &m_image_count) < 0) {
    ui.MessageBox("Create Rom Bin error !");
    return;
  }
  ui.EndDialog(pc::kIdOk);
}

std::optional<std::string> CMakeRomNandDlg::EndOf(const CMakeRomNandImageDlg& entry) {
  int64_t size = writer::GetFileSize(entry.m_image_path, images_.Ui());
  if (size < 0 || m_block_size == 0) return std::nullopt;  // GetFileSize has shown its message
  uint64_t blocks = (static_cast<uint64_t>(size) + kNandCountedEntryTail + m_block_size - 1) / m_block_size;
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<uint32_t>(writer::ParseHex(entry.m_start) + blocks - 1));
  return std::string(text);
}

void CMakeRomNandDlg::SaveEntry(const CMakeRomNandImageDlg& entry, const std::string& end) {
  pc::CIniFile& ini = images_.Script();
  std::string section = ImageSection(entry.m_image_no);
  ini.SetValue(section, "Image", entry.m_image_path, true);
  ini.SetValue(section, "Name", entry.m_image_name, true);
  ini.SetValue(section, "Exec", HexValue(entry.m_exec), true);
  ini.SetValue(section, "Start", HexValue(entry.m_start), true);
  for (const char* key : kNandTypeKeys) ini.SetValue(section, key, "0", true);
  ini.SetValue(section, kNandTypeKeys[entry.m_type], "1", true);
  ini.SetValue(section, "End", end, true);
  images_.AppendRow({std::to_string(entry.m_image_no), entry.m_image_name, kTypeTexts[entry.m_type],
                     HexValue(entry.m_exec), HexValue(entry.m_start), end});
  ini.WriteFile();
}

void CMakeRomNandDlg::OnAddImage() {
  CMakeRomNandImageDlg entry(context_.family_known);
  entry.SetSection("", images_.Script());
  entry.SetCaption("Add");
  if (images_.Window().RunModal(entry) != pc::kIdOk) return;
  images_.Script().ReadFile();
  if (auto end = EndOf(entry)) SaveEntry(entry, *end);
}

void CMakeRomNandDlg::OnModifyImage() {
  auto number_text = images_.SelectedForModify();
  if (!number_text) return;
  CMakeRomNandImageDlg entry(context_.family_known);
  entry.SetSection(*number_text, images_.Script());
  entry.SetCaption("Modify");
  if (images_.Window().RunModal(entry) != pc::kIdOk) return;
  auto end = EndOf(entry);
  if (!end || !images_.ReplaceSelected()) return;
  SaveEntry(entry, *end);
}

void CMakeRomNandDlg::OnRemoveImage() { images_.RemoveSelected(); }

std::optional<NandRomMade> MakeNandRom(DialogRunner& runner, const ComposerContext& context, uint32_t block_size) {
  CMakeRomNandDlg dialog(context);
  dialog.SetBlockSize(block_size);
  if (runner.RunModal(dialog) != pc::kIdOk || dialog.TargetPath().empty()) return std::nullopt;
  return NandRomMade{dialog.TargetPath(), dialog.ImageCount()};
}

}  // namespace brantwick
