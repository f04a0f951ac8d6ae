/*
 * Carries the work common to the list dialogs: it routes button clicks, mirrors script sections as
 * rows and frames Make. A derived dialog calls OpenList first, since the window and list pointers
 * are null before it. To modify, SelectedForModify picks the row, ReplaceSelected drops it with
 * its section, and SaveEntry writes the new one. To make a ROM, BeginMake prepares the script and
 * the target path, the derived class builds, and EndMake turns the result into a message or the
 * end of the dialog.
 */
#include "make_rom_list_dlg.h"

#include "image_entry.h"
#include "rom_file.h"
#include "rom_values.h"

namespace brantwick {

namespace {
constexpr const char* kBinFilter = "Bin Files (*.bin)|*.bin|All Files (*.*)|*.*||";
}  // namespace

CMakeRomListDlg::CMakeRomListDlg(ComposerContext context, Buttons buttons, std::string script_name,
                                 std::string headings)
    : context_(std::move(context)),
      buttons_(buttons),
      script_name_(std::move(script_name)),
      headings_(std::move(headings)) {}

// The list is set up before the script is read, so a failed read still leaves a usable, empty
// list.
bool CMakeRomListDlg::OpenList(DialogWindow& window) {
  window_ = &window;
  list_ = &window.List(buttons_.list);
  list_->SetHeadings(headings_);
  list_->SetGridLines(true);
  script_.SetPath(ScriptPath(context_.exe_dir, script_name_));
  return script_.ReadFile();
}

void CMakeRomListDlg::OnCommand(int id) {
  if (id == buttons_.make) {
    OnMake();
  } else if (id == buttons_.add) {
    OnAddImage();
  } else if (id == buttons_.modify) {
    OnModifyImage();
  } else if (id == buttons_.remove) {
    OnRemoveImage();
  } else if (id == buttons_.cancel) {
    Ui().EndDialog(pc::kIdCancel);
  } else {
    OnOtherCommand(id);
  }
}

// The mask has one bit per section number, so binary 101 gives 0 and 2.
std::vector<int> CMakeRomListDlg::ListedNumbers() const {
  std::vector<int> numbers;
  uint32_t mask = script_.SectionMask("Image");
  for (int n = 0; n < 32; ++n) {
    if (mask & (1u << n)) numbers.push_back(n);
  }
  return numbers;
}

void CMakeRomListDlg::AppendRow(const std::vector<std::string>& texts) { list_->AddItem(list_->GetItemCount(), texts); }

std::string CMakeRomListDlg::ListedType(const std::string& section, const std::vector<int>& scan,
                                        const EntryTypes& types) {
  std::string type;
  for (int t : scan) {
    // There is no early exit, so a later match overwrites an earlier one: with scan {0, 1, 3, 2}
    // and keys 1 and 2 both "1", the text of type 2 is returned. With no key set the text stays
    // empty.
    if (script_.GetValue(section, types.keys[t]) == "1") type = types.texts[t];
  }
  return type;
}

bool CMakeRomListDlg::DeleteImageSection(const pc::ROW_TEXTS& row) {
  // A script that cannot be read is written from the store all the same.
  if (!script_.ReadFile()) Ui().MessageBox(kOpenConfigError);
  script_.DeleteSection("Image " + (row.texts.empty() ? std::string() : row.texts[0]));
  script_.WriteFile();
  return true;
}

void CMakeRomListDlg::OnRemoveImage() {
  if (list_->GetSelectedCount() == 0) {
    Ui().MessageBox("Please select item(s) to remove !");
    return;
  }
  list_->DeleteSelectedItems([this](const pc::ROW_TEXTS& row) { return DeleteImageSection(row); });
}

std::optional<std::string> CMakeRomListDlg::SelectedForModify() {
  if (list_->GetSelectedCount() != 1) {
    Ui().MessageBox("Please select one item to modify !");
    return std::nullopt;
  }
  return list_->GetItemText(list_->GetNextSelected(), 0);
}

// Reading first means that a failure changes neither the list nor the script, and the caller can
// stop before saving.
bool CMakeRomListDlg::ReplaceSelected() {
  if (!script_.ReadFile()) {
    Ui().MessageBox(kOpenConfigError);
    return false;
  }
  list_->DeleteSelectedItems([this](const pc::ROW_TEXTS& row) { return DeleteImageSection(row); });
  return true;
}

// `exec` and `end` must arrive ready to store, while the start is still bare and gets its prefix
// here: "10" is stored as "0x10". The script in memory should be current, because writing it
// replaces the file's contents.
void CMakeRomListDlg::SaveEntry(const CImageEntryDlg& entry, const EntryTypes& types, const std::string& exec,
                                const std::string& end) {
  std::string section = ImageSection(entry.m_image_no);
  script_.SetValue(section, "Image", entry.m_image_path, true);
  script_.SetValue(section, "Name", entry.m_image_name, true);
  script_.SetValue(section, "Exec", exec, true);
  script_.SetValue(section, "Start", HexValue(entry.m_start), true);
  // Clearing all the type keys before setting one leaves exactly one at "1", even if the section
  // held another type before.
  for (int t = 0; t < types.count; ++t) script_.SetValue(section, types.keys[t], "0", true);
  script_.SetValue(section, types.keys[entry.m_type], "1", true);
  script_.SetValue(section, "End", end, true);
  // The texts must follow the order of the column headings: number, name, type, execute address,
  // start, end.
  AppendRow({std::to_string(entry.m_image_no), entry.m_image_name, types.texts[entry.m_type], exec,
             HexValue(entry.m_start), end});
  script_.WriteFile();
}

bool CMakeRomListDlg::AskRomFile() {
  pc::FileChoice save;
  save.open = false;
  save.title = "Set rom bin file...";
  save.default_extension = ".bin";
  save.filter = kBinFilter;
  save.folder = FolderOf(script_.GetValue("Target Image", "Image"));
  save.overwrite_prompt = true;
  auto path = Ui().ChooseFile(save);
  // On cancel the earlier target path is kept.
  if (!path) return false;
  m_target_path = *path;
  return true;
}

// The checks come before the question, so the user is not asked for a file when no build is
// possible. The chosen path is stored in the script, which is also where the next AskRomFile takes
// its starting folder from.
bool CMakeRomListDlg::BeginMake() {
  if (!script_.ReadFile()) {
    Ui().MessageBox(kScriptFileError);
    return false;
  }
  // Bit 0 stands for section "Image 0".
  if (!(script_.SectionMask("Image ") & 1u)) {
    Ui().MessageBox("ERROR: No Image 0 !");
    return false;
  }
  if (!AskRomFile()) return false;
  script_.SetValue("Target Image", "Image", m_target_path, true);
  script_.WriteFile();
  return true;
}

// Only a negative result counts as failure; zero or more closes the dialog, so the caller of
// RunModal sees OK.
void CMakeRomListDlg::EndMake(int built) {
  if (built < 0) {
    Ui().MessageBox("Create Rom Bin error !");
    return;
  }
  Ui().EndDialog(pc::kIdOk);
}

}  // namespace brantwick
