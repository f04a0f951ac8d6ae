/*
 * Lets the user compose a NOR ROM: the main dialog holds the boot loader, its settings and an
 * image list, while two small dialogs edit one image entry or name a PHY. The script object of the
 * main dialog is the shared state; the image dialog gets a pointer to it and reads from it, but
 * leaves the writing to the main dialog. Each dialog moves data between its members and its
 * controls, so members are current only after a read from the controls. Image and PHY changes go
 * to the script file when they happen, whereas boot settings wait for Make, which writes them
 * before the ROM is built from the script.
 */
#include "make_rom_nor_dlg.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "choose_file_dialog.h"
#include "image_entry.h"
#include "nor_rom.h"
#include "rom_values.h"

namespace brantwick {

namespace {

constexpr const char* kNorHeadings = "No, 50; Name, 120; Type, 90;Base address, 120;Load address, 120";
constexpr const char* kBootFilter = "Bin,Img Files  (*.bin;*.img;*.gz)|*.bin;*.img;*.gz|All Files (*.*)|*.*||";

// The flags of an image entry in the order of CMakeRomNorImageDlg::m_flags:
// their check boxes, script keys and list letters (none for No footer).
struct NorFlag {
  int control;
  const char* key;
  char letter;
};
// The row index is also the index into m_flags, so rows, kNoFooterFlag and kWriteOrder have to
// change together.
constexpr NorFlag kFlags[] = {
    {kNorImageActive, "Active", 'a'},    {kNorImageCopyToRam, "Copy to RAM", 'c'}, {kNorImageExec, "Execution", 'x'},
    {kNorImageFile, "File", 'f'},        {kNorImageCompressed, "Compressed", 'z'}, {kNorImageRomFs, "ROMFS", 'r'},
    {kNorImageNoFooter, "No Footer", 0},
};
// Loops that collect letters stop at this index. No Footer must therefore stay the last row, or
// its zero letter would end up as a NUL character inside the list text.
constexpr size_t kNoFooterFlag = 6;
// The order in which an entry's flags are written to its section.
constexpr size_t kWriteOrder[] = {0, 1, 2, 4, 3, 5, 6};

// The position in each radio list is the value held in m_dhcp or m_turbo: 0 is disable and 1 is
// enable, which OnMake relies on when it compares with 1.
const std::vector<int> kDhcpRadios = {kNorDhcpDisable, kNorDhcpEnable};
const std::vector<int> kTurboRadios = {kNorTurboDisable, kNorTurboEnable};
const std::vector<std::string> kBaudRates = {"57600", "115200"};

// "%d.%d.%d.%d" of a script's ip value, each number taken modulo 256.
std::string IpText(const std::string& value) {
  int part[4] = {0, 0, 0, 0};
  std::sscanf(value.c_str(), "%d.%d.%d.%d", &part[0], &part[1], &part[2], &part[3]);
  std::string text;
  for (int i = 0; i < 4; ++i) text += (i ? "." : "") + std::to_string(static_cast<uint8_t>(part[i]));
  return text;
}

}  // namespace

// ---- dialog 143 -------------------------------------------------------------

void CMakeRomNorImageDlg::SetSection(const std::string& number_text, pc::CIniFile& script) {
  // Has to run before the dialog opens, because OnInitDialog loads the entry from here. The script
  // is only pointed to, not owned, and must outlive the dialog.
  m_section = number_text;
  m_ini = &script;
}

// Letters follow the table order, not the order of clicking: Active, Execution and ROMFS together
// give "axr".
std::string CMakeRomNorImageDlg::TypeLetters() const {
  std::string letters;
  for (size_t i = 0; i < kNoFooterFlag; ++i) {
    if (m_flags[i]) letters += kFlags[i].letter;
  }
  return letters;
}

// With save set, the controls are read into the members; otherwise the members are shown. Reading
// fails only on the number field, which comes first, so a failure leaves the members as they were.
// The image path has no control and is not touched.
bool CMakeRomNorImageDlg::UpdateData(bool save) {
  pc::UiServices& ui = *ui_;
  if (save) {
    auto number = ReadByteField(ui, kNorImageNumber);
    if (!number) return false;
    m_image_no = *number;
    m_image_name = ui.GetText(kNorImageName);
    m_base = ui.GetText(kNorImageBase);
    m_load = ui.GetText(kNorImageLoad);
    for (size_t i = 0; i < m_flags.size(); ++i) m_flags[i] = ui.GetCheck(kFlags[i].control);
    return true;
  }
  ui.SetText(kNorImageNumber, std::to_string(m_image_no));
  ui.SetText(kNorImageName, m_image_name);
  ui.SetText(kNorImageBase, m_base);
  ui.SetText(kNorImageLoad, m_load);
  for (size_t i = 0; i < m_flags.size(); ++i) ui.SetCheck(kFlags[i].control, m_flags[i]);
  return true;
}

void CMakeRomNorImageDlg::OnInitDialog(DialogWindow& window) {
  ui_ = &window.Ui();
  ui_->SetCaption(m_caption);
  // When adding, or when the script cannot be read, the member defaults are shown instead: number
  // 1, both addresses 00000000 and no flag set.
  if (!m_section.empty() && m_ini && m_ini->ReadFile()) {
    std::string section = ImageSection(ReadDecimal(m_section));
    m_image_no = ReadDecimal(m_section);
    m_image_name = m_ini->GetValue(section, "Name");
    m_image_path = m_ini->GetValue(section, "Image");
    m_base = WithoutPrefix(m_ini->GetValue(section, "Base"));
    m_load = WithoutPrefix(m_ini->GetValue(section, "Load"));
    for (size_t i = 0; i < m_flags.size(); ++i) m_flags[i] = ReadDecimal(m_ini->GetValue(section, kFlags[i].key)) != 0;
  }
  UpdateData(false);
}

void CMakeRomNorImageDlg::OnCommand(int id) {
  if (id == kNorImageBrowse) OnBrowse();
  if (id == kNorImageOk) OnOK();
  if (id == kNorImageCancel) ui_->EndDialog(pc::kIdCancel);
}

// Cancelling the chooser keeps the old path and name. Only the name control is refreshed, since a
// full UpdateData(false) would overwrite text typed into the other fields but not yet read.
void CMakeRomNorImageDlg::OnBrowse() {
  auto path = BrowseImageFile(*ui_, "Choose image file...", m_image_path);
  if (!path) return;
  m_image_path = *path;
  m_image_name = ImageNameOf(*path, family_known_);
  ui_->SetText(kNorImageName, m_image_name);
}

// Reads the controls first so that the checks see what was typed. Each failed check returns
// without EndDialog, which keeps the dialog open for correction.
void CMakeRomNorImageDlg::OnOK() {
  if (!UpdateData(true)) return;
  if (m_image_no < 1 || m_image_no > 7) {
    ui_->MessageBox("<Image No> should between 1-7 !");
    return;
  }
  // The section number goes along so that the entry's own number can be told from one used by
  // another entry.
  if (m_ini && IsNumberTaken(*m_ini, m_image_no, m_section)) {
    ui_->MessageBox("<Image No> duplicate !");
    return;
  }
  if (m_image_name.empty()) {
    ui_->MessageBox("Please choose image !");
    return;
  }
  ui_->EndDialog(pc::kIdOk);
}

// ---- dialog 146 -------------------------------------------------------------

void CAddPhyTypeDlg::OnInitDialog(DialogWindow& window) {
  ui_ = &window.Ui();
  ui_->SetText(kPhyNameEdit, m_phy_name);
}

void CAddPhyTypeDlg::OnCommand(int id) {
  if (id == kPhyOk) OnOK();
  if (id == kPhyCancel) ui_->EndDialog(pc::kIdCancel);
}

void CAddPhyTypeDlg::OnOK() {
  m_phy_name = ui_->GetText(kPhyNameEdit);
  // The length limit depends on family_known_: a name of 20 characters is refused when it is false
  // and accepted when it is true.
  if (!family_known_ && m_phy_name.size() > 16) {
    ui_->MessageBox("Phy name too long (Max 16) !");
    return;
  }
  if (family_known_ && m_phy_name.size() > 32) {
    ui_->MessageBox("Phy name too long (Max 32) !");
    return;
  }
  // Takes its text by value, so the stored names keep their case while "dm9161x" still counts as a
  // duplicate of "DM9161X". The unsigned char cast is needed because std::tolower is undefined for
  // negative char values.
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (const auto& name : combo_) {
    if (lower(name) == lower(m_phy_name)) {
      ui_->MessageBox("Phy name duplicate !");
      return;
    }
  }
  ui_->EndDialog(pc::kIdOk);
}

// ---- dialog 142 -------------------------------------------------------------

CMakeRomNorDlg::CMakeRomNorDlg(ComposerContext context)
    : CMakeRomListDlg(std::move(context),
                      {kNorImageList, kNorMake, kNorAddImage, kNorModifyImage, kNorRemoveImage, kNorCancel},
                      "mkrom.ini", kNorHeadings) {}

// Clearing the list drops the selection, so callers set m_phy before calling this. The initial -1
// stands for no selection.
void CMakeRomNorDlg::ShowPhyCombo() {
  Ui().ClearList(kNorPhyCombo);
  for (const auto& name : m_phy_items) Ui().AddListItem(kNorPhyCombo, name);
  Ui().SelectListItem(kNorPhyCombo, m_phy);
}

bool CMakeRomNorDlg::UpdateData(bool save) {
  pc::UiServices& ui = Ui();
  if (save) {
    m_phy = ui.GetListSelection(kNorPhyCombo);
    m_ip = ui.GetText(kNorIpAddress);
    m_mac = ui.GetText(kNorMacEdit);
    int rate = ui.GetListSelection(kNorBaudCombo);
    // The index refers to m_baud_items rather than kBaudRates, because the combo box may hold an
    // extra rate. The list is filled by UpdateData(false), which therefore has to run first; no
    // selection gives an empty rate.
    m_baudrate = rate >= 0 && rate < static_cast<int>(m_baud_items.size()) ? m_baud_items[rate] : "";
    m_buffer_base = ui.GetText(kNorBufferBaseEdit);
    m_buffer_size = ui.GetText(kNorBufferSizeEdit);
    m_boot_name = ui.GetText(kNorBootNameEdit);
    m_serial = ui.GetText(kNorSerialEdit);
    m_turbo = GetRadio(ui, kTurboRadios);
    m_dhcp = GetRadio(ui, kDhcpRadios);
    return true;
  }
  ShowPhyCombo();
  ui.SetText(kNorIpAddress, m_ip);
  ui.SetText(kNorMacEdit, m_mac);
  // A rate the combo box does not offer is shown as one more item.
  m_baud_items = kBaudRates;
  auto rate = std::find(m_baud_items.begin(), m_baud_items.end(), m_baudrate);
  // insert returns an iterator to the new item, which stays usable even if the vector reallocated.
  // A script rate of "9600" lands behind the two standard ones and is selected as index 2; an
  // empty rate selects nothing.
  if (rate == m_baud_items.end() && !m_baudrate.empty()) rate = m_baud_items.insert(rate, m_baudrate);
  ui.ClearList(kNorBaudCombo);
  for (const auto& item : m_baud_items) ui.AddListItem(kNorBaudCombo, item);
  ui.SelectListItem(kNorBaudCombo, rate == m_baud_items.end() ? -1 : static_cast<int>(rate - m_baud_items.begin()));
  ui.SetText(kNorBufferBaseEdit, m_buffer_base);
  ui.SetText(kNorBufferSizeEdit, m_buffer_size);
  ui.SetText(kNorBootNameEdit, m_boot_name);
  ui.SetText(kNorSerialEdit, m_serial);
  SetRadio(ui, kTurboRadios, m_turbo);
  SetRadio(ui, kDhcpRadios, m_dhcp);
  return true;
}

void CMakeRomNorDlg::OnInitDialog(DialogWindow& window) {
  if (!OpenList(window)) {
    UpdateData(false);  // the defaults stay
    return;
  }
  pc::CIniFile& ini = Script();
  m_boot_path = ini.GetValue("Boot Image", "Image");
  m_boot_name = ini.GetValue("Boot Image", "Name");
  m_mac = ini.GetValue("Boot Info", "mac");
  m_ip = IpText(ini.GetValue("Boot Info", "ip"));
  m_dhcp = ReadDecimal(ini.GetValue("Boot Info", "dhcp"));
  // Names from the script go behind the two built-in ones, so index 2 is the first name that can
  // be deleted.
  for (int i = 0; i < ini.NumValues("PHY"); ++i) m_phy_items.push_back(ini.ValueName("PHY", i));
  int phy = ReadDecimal(ini.GetValue("Boot Info", "phy"));
  // Only 0 and 1 are taken as indexes. Another value, such as the 255 written by OnMake, selects
  // the last item: with one added name there are three items and index 2 is chosen.
  m_phy = phy == 0 || phy == 1 ? phy : static_cast<int>(m_phy_items.size()) - 1;
  m_buffer_base = WithoutPrefix(ini.GetValue("Boot Info", "buffer_base"));
  m_buffer_size = WithoutPrefix(ini.GetValue("Boot Info", "buffer_size"));
  m_baudrate = ini.GetValue("Boot Info", "baudrate");
  m_serial = ini.GetValue("Boot Info", "serial_number");
  m_turbo = ReadDecimal(ini.GetValue("Boot Info", "turbo_mode"));

  for (int n : ListedNumbers()) {
    std::string section = ImageSection(n);
    std::string letters;
    for (size_t i = 0; i < kNoFooterFlag; ++i) {
      // Only the exact text "1" yields a letter in the list.
      if (ini.GetValue(section, kFlags[i].key) == "1") letters += kFlags[i].letter;
    }
    AppendRow({std::to_string(n), ini.GetValue(section, "Name"), letters, ini.GetValue(section, "Base"),
               ini.GetValue(section, "Load")});
  }
  UpdateData(false);
}

void CMakeRomNorDlg::OnOtherCommand(int id) {
  if (id == kNorBootBrowse) OnBrowseBootloader();
  if (id == kNorPhyAdd) OnAddPhy();
  if (id == kNorPhyDel) OnDelPhy();
}

void CMakeRomNorDlg::OnMake() {
  pc::UiServices& ui = Ui();
  pc::CIniFile& ini = Script();
  // The members must be refreshed from the controls before anything below uses them. The checks
  // that return early do so ahead of WriteFile, so the values set up to that point are not written
  // by this method.
  UpdateData(true);
  if (!AskRomFile()) return;
  ini.SetValue("Target Image", "Image", m_target_path, true);
  if (m_boot_path.empty()) {
    ui.MessageBox("Please choose bootloader image file !");
    return;
  }
  ini.SetValue("Boot Image", "Image", m_boot_path, true);
  ini.SetValue("Boot Image", "Name", m_boot_name, true);
  // Six two-digit groups with five separators make 6 * 2 + 5 = 17 characters.
  if (m_mac.size() < 17) {
    ui.MessageBox("Invalid MAC address !");
    return;
  }
  uint8_t ip[4] = {0, 0, 0, 0};
  ParseDottedIp(m_ip, ip);
  char ip_text[16];
  std::snprintf(ip_text, sizeof ip_text, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
  ini.SetValue("Boot Info", "mac", m_mac, true);
  ini.SetValue("Boot Info", "ip", ip_text, true);
  ini.SetValue("Boot Info", "dhcp", FlagValue(m_dhcp == 1), true);
  // The built-in PHYs are stored by index; an added one is stored as 255, whatever its position in
  // the list.
  ini.SetValue("Boot Info", "phy", m_phy < 2 ? std::to_string(m_phy) : "255", true);
  ini.SetValue("Boot Info", "buffer_base", HexValue(m_buffer_base), true);
  ini.SetValue("Boot Info", "buffer_size", HexValue(m_buffer_size), true);
  ini.SetValue("Boot Info", "baudrate", m_baudrate, true);
  ini.SetValue("Boot Info", "serial_number", m_serial, true);
  ini.SetValue("Boot Info", "turbo_mode", FlagValue(m_turbo == 1), true);
  // The settings are written out before the build starts, so they are kept whatever BuildNorRom
  // returns.
  ini.WriteFile();
  EndMake(BuildNorRom(ini, ui));
}

void CMakeRomNorDlg::OnBrowseBootloader() {
  pc::CChooseFileDialog chooser(true, "", "", kBootFilter);
  chooser.Choice().title = "Choose bootloader file...";
  // The chooser starts from the path in the script, not from m_boot_path, which reaches the script
  // only in OnMake.
  chooser.Choice().folder = FolderOf(Script().GetValue("Boot Image", "Image"));
  auto path = chooser.DoModal(Ui());
  if (!path) return;
  m_boot_path = *path;
  m_boot_name = ImageNameOf(*path, context_.family_known);
  // Only the name is refreshed, so that fields being edited keep their text.
  Ui().SetText(kNorBootNameEdit, m_boot_name);
}

void CMakeRomNorDlg::SaveImage(const CMakeRomNorImageDlg& entry) {
  pc::CIniFile& ini = Script();
  std::string section = ImageSection(entry.m_image_no);
  ini.SetValue(section, "Image", entry.m_image_path, true);
  ini.SetValue(section, "Name", entry.m_image_name, true);
  ini.SetValue(section, "Base", HexValue(entry.m_base), true);
  ini.SetValue(section, "Load", HexValue(entry.m_load), true);
  for (size_t i : kWriteOrder) ini.SetValue(section, kFlags[i].key, FlagValue(entry.m_flags[i]), true);
  ini.WriteFile();
}

void CMakeRomNorDlg::OnAddImage() {
  CMakeRomNorImageDlg entry(context_.family_known);
  entry.SetSection("", Script());
  entry.SetCaption("Add");
  if (Window().RunModal(entry) != pc::kIdOk) return;
  AppendRow({std::to_string(entry.m_image_no), entry.m_image_name, entry.TypeLetters(), HexValue(entry.m_base),
             HexValue(entry.m_load)});
  Script().ReadFile();
  SaveImage(entry);
}

void CMakeRomNorDlg::OnModifyImage() {
  auto number_text = SelectedForModify();
  if (!number_text) return;
  CMakeRomNorImageDlg entry(context_.family_known);
  entry.SetSection(*number_text, Script());
  entry.SetCaption("Modify");
  // ReplaceSelected runs only after OK, so cancelling leaves the old entry alone. The entry is
  // then appended as a new row and saved under its number, which the user may have changed.
  if (Window().RunModal(entry) != pc::kIdOk || !ReplaceSelected()) return;
  AppendRow({std::to_string(entry.m_image_no), entry.m_image_name, entry.TypeLetters(), HexValue(entry.m_base),
             HexValue(entry.m_load)});
  SaveImage(entry);
}

void CMakeRomNorDlg::OnAddPhy() {
  CAddPhyTypeDlg add(context_.family_known);
  add.SetPhyCombo(m_phy_items);
  if (Window().RunModal(add) != pc::kIdOk) return;
  pc::CIniFile& ini = Script();
  if (!ini.ReadFile()) {
    Ui().MessageBox(kOpenConfigError);
    return;
  }
  // The name serves as key and value alike; OnInitDialog reads the keys back to fill the combo
  // box.
  ini.SetValue("PHY", add.m_phy_name, add.m_phy_name, true);
  ini.WriteFile();
  // The current choice is fetched from the control because ShowPhyCombo rebuilds the list. The new
  // name is added but not selected.
  m_phy = Ui().GetListSelection(kNorPhyCombo);
  m_phy_items.push_back(add.m_phy_name);
  ShowPhyCombo();
}

void CMakeRomNorDlg::OnDelPhy() {
  pc::UiServices& ui = Ui();
  int selected = ui.GetListSelection(kNorPhyCombo);
  // Indexes 0 and 1 are the built-in names. The test also catches -1, no selection, which must not
  // be used as an index below.
  if (selected < 2) {
    ui.MessageBox("Default value can not be deleted !");
    return;
  }
  pc::CIniFile& ini = Script();
  if (!ini.ReadFile()) {
    ui.MessageBox(kOpenConfigError);
    return;
  }
  // The script value has to go first, since the erase below removes the name that identifies it.
  ini.DeleteValue("PHY", m_phy_items[selected]);
  m_phy_items.erase(m_phy_items.begin() + selected);
  m_phy = 0;
  ShowPhyCombo();
  // The stored choice is reset along with the combo box, so the script does not keep referring to
  // the deleted PHY.
  ini.SetValue("Boot Info", "phy", "0", true);
  ini.WriteFile();
}

std::optional<std::string> MakeNorRom(DialogRunner& runner, const ComposerContext& context) {
  CMakeRomNorDlg dialog(context);
  if (runner.RunModal(dialog) != pc::kIdOk || dialog.TargetPath().empty()) return std::nullopt;
  return dialog.TargetPath();
}

}  // namespace brantwick
