// What the three list dialogs of the composers share: the script in the
// folder mkrom, its image list with one row per section "Image %d", the
// Remove and Modify rules of that list, and Make's question for the ROM
// file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "composer_dialog.h"
#include "ini_file.h"

namespace brantwick {

constexpr const char* kOpenConfigError = "Open Config file error !";

class ImageList {
 public:
  // The script `file_name` beside the program (the folder mkrom is made
  // when missing).
  void OpenScript(const std::string& exe_dir, const std::string& file_name);
  // The list control `list_id` of the window, set up with its columns and
  // grid lines.
  void Attach(DialogWindow& window, int list_id, const std::string& headings);

  pc::CIniFile& Script() { return script_; }
  pc::CColumnSortList& List() { return *list_; }
  pc::UiServices& Ui() { return window_->Ui(); }
  DialogWindow& Window() { return *window_; }

  // The section numbers 0 to 31 in the script, ascending.
  std::vector<int> ListedNumbers() const;
  void AppendRow(const std::vector<std::string>& texts);

  // Re-reads the script, deletes the section of the row's number ("Image "
  // and the row's No text) and writes the script; the row may always go.
  bool DeleteImageSection(const pc::ROW_TEXTS& row);
  // Remove: the selected rows and their sections.
  void RemoveSelected();
  // Modify: the No text of the one selected row, or nothing after "Please
  // select one item to modify !".
  std::optional<std::string> SelectedForModify();
  // Modify's replacement of the row: re-reads the script ("Open Config file
  // error !" and false when it cannot), then removes the selected row and
  // its section.
  bool ReplaceSelected();

  // Make: asks for the ROM file, starting in the folder of [Target Image]
  // Image; nothing when cancelled.
  std::optional<std::string> AskRomFile();

 private:
  pc::CIniFile script_;
  DialogWindow* window_ = nullptr;
  pc::CColumnSortList* list_ = nullptr;
};

// The entry dialogs' image number: a byte, or nothing after the framework's
// "Please enter an integer between 0 and 255.".
std::optional<int> ReadByteField(pc::UiServices& ui, int id);
// Whether `number` belongs to another section of the script (read again):
// false when the script cannot be read or has no image sections; the
// number of the entry being modified (`own_number_text`) is its own.
bool IsNumberTaken(pc::CIniFile& script, int number, const std::string& own_number_text);
// The image "..." of the entry dialogs: the chosen file, starting in the
// folder of `current_path`; nothing when cancelled.
std::optional<std::string> BrowseImageFile(pc::UiServices& ui, const std::string& title, const std::string& current_path);

// A radio group: the place of the checked button among `ids` (-1 when
// none), and checking the one at `index` (none for a place outside).
int GetRadio(pc::UiServices& ui, const std::vector<int>& ids);
void SetRadio(pc::UiServices& ui, const std::vector<int>& ids, int index);

// "0x" + text, "1"/"0", as the scripts keep values.
std::string HexValue(const std::string& text);
inline std::string FlagValue(bool on) { return on ? "1" : "0"; }

}  // namespace brantwick
