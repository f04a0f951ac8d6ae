/*
 * Provides the field parsing, duplicate check, file chooser and radio group helpers of the entry
 * dialogs, and the flow that CImageEntryDlg gives them. SetSection has to come before the dialog
 * opens, because OnInitDialog loads the members from that section and then shows them. After that
 * the members and the controls meet only where UpdateData, OnBrowse or a derived class moves
 * values across. On OK, UpdateData(true) fetches the controls first and CheckEntry then judges the
 * members.
 */
#include "image_entry.h"

#include <algorithm>

#include "choose_file_dialog.h"
#include "rom_values.h"

namespace brantwick {

namespace {
constexpr const char* kImageFilter = "Bin,Img Files  (*.bin;*.img;*.gz)|*.bin;*.img;*.gz|All Files (*.*)|*.*||";
}  // namespace

// Blanks around the digits are dropped, so " 12 " gives 12, while a sign or an inner space is
// refused. The limit of three digits comes before std::stoi and keeps it from overflowing; "300"
// passes that test and fails the range check.
std::optional<int> ReadByteField(pc::UiServices& ui, int id) {
  std::string text = ui.GetText(id);
  size_t first = text.find_first_not_of(" \t");
  size_t last = text.find_last_not_of(" \t");
  std::string digits = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  bool number = !digits.empty() && digits.size() <= 3 && digits.find_first_not_of("0123456789") == std::string::npos;
  if (!number || std::stoi(digits) > 255) {
    ui.MessageBox("Please enter an integer between 0 and 255.", "", pc::kMbOk | pc::kMbIconWarning);
    return std::nullopt;
  }
  return std::stoi(digits);
}

// Bit n of the mask stands for section "Image n", and the range test keeps the shift inside 32
// bits. With sections 3 and 5 present and "3" being modified, number 3 is free and number 5 is
// taken.
bool IsNumberTaken(pc::CIniFile& script, int number, const std::string& own_number_text) {
  if (!script.ReadFile()) return false;
  uint32_t mask = script.SectionMask("Image ");
  if (mask == 0 || number < 0 || number > 31 || !(mask & (1u << number))) return false;
  return own_number_text.empty() || ReadDecimal(own_number_text) != number;
}

std::optional<std::string> BrowseImageFile(pc::UiServices& ui, const std::string& title,
                                           const std::string& current_path) {
  pc::CChooseFileDialog chooser(true, "", "", kImageFilter);
  chooser.Choice().title = title;
  chooser.Choice().folder = FolderOf(current_path);
  return chooser.DoModal(ui);
}

int GetRadio(pc::UiServices& ui, const std::vector<int>& ids) {
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ui.GetCheck(ids[i])) return static_cast<int>(i);
  }
  return -1;
}

void SetRadio(pc::UiServices& ui, const std::vector<int>& ids, int index) {
  for (size_t i = 0; i < ids.size(); ++i) ui.SetCheck(ids[i], static_cast<int>(i) == index);
}

std::string HexValue(const std::string& text) { return "0x" + text; }

// Cuts two characters without looking at them, so "0x200" becomes "200"; the value must carry its
// prefix.
std::string WithoutPrefix(const std::string& text) { return text.size() > 2 ? text.substr(2) : ""; }

void CImageEntryDlg::SetSection(const std::string& number_text, pc::CIniFile& script) {
  m_section = number_text;
  m_ini = &script;
}

// The number is read first, so a refused number leaves every member as it was.
bool CImageEntryDlg::UpdateData(bool save) {
  pc::UiServices& ui = *ui_;
  if (save) {
    auto number = ReadByteField(ui, controls_.number);
    if (!number) return false;
    m_image_no = *number;
    // GetRadio gives -1 when no button is checked; max turns that into type 0, so m_type stays a
    // valid index.
    m_type = std::max(0, GetRadio(ui, controls_.types));
    m_image_name = ui.GetText(controls_.name);
    m_start = ui.GetText(controls_.start);
    m_exec = ui.GetText(controls_.exec);
    return true;
  }
  ui.SetText(controls_.number, std::to_string(m_image_no));
  SetRadio(ui, controls_.types, m_type);
  ui.SetText(controls_.name, m_image_name);
  ui.SetText(controls_.start, m_start);
  ui.SetText(controls_.exec, m_exec);
  return true;
}

void CImageEntryDlg::OnInitDialog(DialogWindow& window) {
  ui_ = &window.Ui();
  ui_->SetCaption(m_caption);
  // When adding, the section text is empty, nothing is loaded and the members keep the values they
  // had.
  loaded_ = !m_section.empty() && m_ini && m_ini->ReadFile();
  if (loaded_) {
    std::string section = ImageSection(ReadDecimal(m_section));
    m_image_no = ReadDecimal(m_section);
    m_image_name = m_ini->GetValue(section, "Name");
    m_image_path = m_ini->GetValue(section, "Image");
    m_exec = WithoutPrefix(m_ini->GetValue(section, "Exec"));
    m_start = WithoutPrefix(m_ini->GetValue(section, "Start"));
    m_type = TypeFromScript(*m_ini, section, types_.keys, types_.count);
  }
  // The controls must show the type before BeforeCommand runs, since an override may read the
  // radio buttons to set the field states.
  UpdateData(false);
  BeforeCommand();
}

void CImageEntryDlg::OnCommand(int id) {
  BeforeCommand();
  if (id == controls_.browse) OnBrowse();
  if (id == controls_.ok) OnOK();
  if (id == controls_.cancel) ui_->EndDialog(pc::kIdCancel);
}

// The path has no control of its own: it lives only in m_image_path, and UpdateData fetches just
// the name. Cancelling the chooser leaves both unchanged.
void CImageEntryDlg::OnBrowse() {
  auto path = BrowseImageFile(*ui_, "Choose image file...", m_image_path);
  if (!path) return;
  m_image_path = *path;
  m_image_name = ImageNameOf(*path, family_known_);
  ui_->SetText(controls_.name, m_image_name);
}

// The number comes from ReadByteField and is never negative, so only the upper bound is tested.
// Only the first failing rule is reported.
bool CImageEntryDlg::CheckEntry() {
  const char* refusal = nullptr;
  if (m_image_no > 7) {
    refusal = "<Image No> should between 0-7 !";
  } else if (m_ini && IsNumberTaken(*m_ini, m_image_no, m_section)) {
    refusal = "<Image No> duplicate !";
  } else if (m_image_name.empty()) {
    refusal = "Please choose image !";
  } else if (m_image_no == 0 && m_type != types_.system) {
    refusal = "Image 0 must be <system> type !";
  }
  if (refusal) ui_->MessageBox(refusal);
  return refusal == nullptr;
}

}  // namespace brantwick
