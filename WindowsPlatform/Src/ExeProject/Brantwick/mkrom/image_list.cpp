/*
 * Keeps a composer's script and its list control in step: a row's first column holds the number
 * that names its section, and removing a row also deletes that section from the script. Attach
 * must run before the methods that touch the list or show a message, because the window and list
 * pointers are null until then. OpenScript only sets the path; the script is read later, by the
 * methods that change it or by the caller. The free functions below serve the entry dialogs and
 * keep no state.
 */
#include "image_list.h"

#include "choose_file_dialog.h"
#include "rom_values.h"

namespace brantwick {

namespace {
constexpr const char* kBinFilter = "Bin Files (*.bin)|*.bin|All Files (*.*)|*.*||";
constexpr const char* kImageFilter = "Bin,Img Files  (*.bin;*.img;*.gz)|*.bin;*.img;*.gz|All Files (*.*)|*.*||";
}  // namespace

void ImageList::OpenScript(const std::string& exe_dir, const std::string& file_name) {
  script_.SetPath(ScriptPath(exe_dir, file_name));
}

void ImageList::Attach(DialogWindow& window, int list_id, const std::string& headings) {
  window_ = &window;
  list_ = &window.List(list_id);
  list_->SetHeadings(headings);
  list_->SetGridLines(true);
}

// Each set bit is one section number: a mask of binary 1011 gives 0, 1 and 3. It works on the
// script as last read.
std::vector<int> ImageList::ListedNumbers() const {
  std::vector<int> numbers;
  uint32_t mask = script_.SectionMask("Image");
  for (int n = 0; n < 32; ++n) {
    if (mask & (1u << n)) numbers.push_back(n);
  }
  return numbers;
}

void ImageList::AppendRow(const std::vector<std::string>& texts) { list_->AddItem(list_->GetItemCount(), texts); }

bool ImageList::DeleteImageSection(const pc::ROW_TEXTS& row) {
  if (!script_.ReadFile()) Ui().MessageBox(kOpenConfigError);
  // Column 0 is the No text, so a row starting with "3" deletes section "Image 3".
  script_.DeleteSection("Image " + (row.texts.empty() ? std::string() : row.texts[0]));
  script_.WriteFile();
  return true;
}

void ImageList::RemoveSelected() {
  if (list_->GetSelectedCount() == 0) {
    Ui().MessageBox("Please select item(s) to remove !");
    return;
  }
  // The callback reads and writes the script itself, so the file is updated for each row handed to
  // it rather than once at the end.
  list_->DeleteSelectedItems([this](const pc::ROW_TEXTS& row) { return DeleteImageSection(row); });
}

std::optional<std::string> ImageList::SelectedForModify() {
  if (list_->GetSelectedCount() != 1) {
    Ui().MessageBox("Please select one item to modify !");
    return std::nullopt;
  }
  return list_->GetItemText(list_->GetNextSelected(), 0);
}

// The script is read before anything is deleted, so a failed read leaves both the row and its
// section in place. It acts on the current selection, so SelectedForModify should have accepted
// that selection beforehand.
bool ImageList::ReplaceSelected() {
  if (!script_.ReadFile()) {
    Ui().MessageBox(kOpenConfigError);
    return false;
  }
  list_->DeleteSelectedItems([this](const pc::ROW_TEXTS& row) { return DeleteImageSection(row); });
  return true;
}

std::optional<std::string> ImageList::AskRomFile() {
  // The false asks for a save dialog. Its folder comes from the script already in memory, which is
  // not read again here.
  pc::CChooseFileDialog chooser(false, ".bin", "", kBinFilter);
  chooser.Choice().title = "Set rom bin file...";
  chooser.Choice().folder = FolderOf(script_.GetValue("Target Image", "Image"));
  chooser.Choice().overwrite_prompt = true;
  return chooser.DoModal(Ui());
}

std::optional<int> ReadByteField(pc::UiServices& ui, int id) {
  std::string text = ui.GetText(id);
  size_t first = text.find_first_not_of(" \t");
  size_t last = text.find_last_not_of(" \t");
  std::string digits = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  // The length test guards std::stoi against long input: "0012" is refused for its four
  // characters, though "012" is read as 12.
  bool number = !digits.empty() && digits.size() <= 3 && digits.find_first_not_of("0123456789") == std::string::npos;
  if (!number || std::stoi(digits) > 255) {
    ui.MessageBox("Please enter an integer between 0 and 255.", "", pc::kMbOk | pc::kMbIconWarning);
    return std::nullopt;
  }
  return std::stoi(digits);
}

bool IsNumberTaken(pc::CIniFile& script, int number, const std::string& own_number_text) {
  if (!script.ReadFile()) return false;
  uint32_t mask = script.SectionMask("Image ");
  // A number outside 0 to 31 has no bit in the mask and must not reach the shift; it counts as not
  // taken.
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

// The result is a place in `ids`, not a control number, and the first checked button wins.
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

}  // namespace brantwick
