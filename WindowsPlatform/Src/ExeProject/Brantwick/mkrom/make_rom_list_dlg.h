// What the composers' list dialogs (142 NOR, 147 SPI, 144 NAND) share: a
// script in the folder mkrom beside the program, its image list with one
// row per section "Image %d", the list's buttons, Remove, the Modify rules,
// and Make's question for the ROM file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "composer_dialog.h"
#include "ini_file.h"

namespace brantwick {

class CImageEntryDlg;
struct EntryTypes;

constexpr const char* kOpenConfigError = "Open Config file error !";

class CMakeRomListDlg : public ComposerDialog {
 public:
  // The list control and the buttons every list dialog has.
  struct Buttons {
    int list, make, add, modify, remove, cancel;
  };

  void OnCommand(int id) override;
  virtual void OnMake() = 0;
  virtual void OnAddImage() = 0;
  virtual void OnModifyImage() = 0;
  // The selected rows and their sections.
  void OnRemoveImage();
  // Re-reads the script, deletes the section of the row's number ("Image "
  // and the row's No text) and writes the script; the row may always go.
  bool DeleteImageSection(const pc::ROW_TEXTS& row);

  // The ROM file Make wrote.
  const std::string& TargetPath() const { return m_target_path; }
  pc::CIniFile& Script() { return script_; }

 protected:
  CMakeRomListDlg(ComposerContext context, Buttons buttons, std::string script_name, std::string headings);
  // Sets up the list and points the store at the script (making the folder
  // mkrom); false when the script cannot be read.
  bool OpenList(DialogWindow& window);
  // Commands other than the list's buttons.
  virtual void OnOtherCommand(int) {}

  pc::UiServices& Ui() { return window_->Ui(); }
  pc::CColumnSortList& List() { return *list_; }
  DialogWindow& Window() { return *window_; }
  // The section numbers 0 to 31 of the script, ascending.
  std::vector<int> ListedNumbers() const;
  void AppendRow(const std::vector<std::string>& texts);
  // The list text of a section's type: that of the last key in `scan` whose
  // value is exactly "1" (`keys` and `texts` by type).
  std::string ListedType(const std::string& section, const std::vector<int>& scan, const EntryTypes& types);

  // Modify: the No text of the one selected row, or nothing after "Please
  // select one item to modify !".
  std::optional<std::string> SelectedForModify();
  // Modify's replacement of the row: re-reads the script ("Open Config file
  // error !" and false when it cannot), then removes the selected row and
  // its section.
  bool ReplaceSelected();
  // Writes an SPI or NAND entry's section (its type key "1", the others
  // "0"), appends its row and writes the script.
  void SaveEntry(const CImageEntryDlg& entry, const EntryTypes& types, const std::string& exec, const std::string& end);

  // Make: asks for the ROM file (starting in the folder of [Target Image]
  // Image) and keeps it as the target; false when cancelled.
  bool AskRomFile();
  // Make of SPI and NAND up to the build: re-reads the script, which must
  // hold image 0, asks for the ROM file, sets [Target Image] and writes the
  // script; false when a step stopped it.
  bool BeginMake();
  // The builder's result: "Create Rom Bin error !" (the dialog stays), or
  // the end with OK.
  void EndMake(int built);

  ComposerContext context_;
  std::string m_target_path;

 private:
  Buttons buttons_;
  std::string script_name_, headings_;
  pc::CIniFile script_;
  DialogWindow* window_ = nullptr;
  pc::CColumnSortList* list_ = nullptr;
};

}  // namespace brantwick
