// What the composers' entry dialogs share: the image number (a byte), the
// duplicate check against the script, the image file's "...", radio
// groups; and CImageEntryDlg, the part the SPI (148) and NAND (145) entry
// dialogs have in common: number, name, path, type, execute address and
// start, read from the entry's section and checked on OK.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "composer_dialog.h"
#include "ini_file.h"

namespace brantwick {

// The entry's image number: a byte, or nothing after the framework's
// "Please enter an integer between 0 and 255.".
std::optional<int> ReadByteField(pc::UiServices& ui, int id);
// Whether `number` belongs to another section of the script (read again):
// false when the script cannot be read or has no image sections; the
// number of the entry being modified (`own_number_text`) is its own.
bool IsNumberTaken(pc::CIniFile& script, int number, const std::string& own_number_text);
// The image "...": the chosen file, starting in the folder of
// `current_path`; nothing when cancelled.
std::optional<std::string> BrowseImageFile(pc::UiServices& ui, const std::string& title,
                                           const std::string& current_path);

// A radio group: the place of the checked button among `ids` (-1 when
// none), and checking the one at `index` (none for a place outside).
int GetRadio(pc::UiServices& ui, const std::vector<int>& ids);
void SetRadio(pc::UiServices& ui, const std::vector<int>& ids, int index);

// "0x" + text and "1"/"0", as the scripts keep values.
std::string HexValue(const std::string& text);
inline std::string FlagValue(bool on) { return on ? "1" : "0"; }
// A script value without its "0x" (empty when it has no more).
std::string WithoutPrefix(const std::string& text);

// The image types of a composer: their script keys and list texts by
// type, and the System type.
struct EntryTypes {
  const char* const* keys;
  const char* const* texts;
  int count;
  int system;
};

// The controls of an SPI or NAND entry dialog.
struct EntryControls {
  int number, name, exec, start, browse, ok, cancel;
  std::vector<int> types;  // the radio buttons, by type
};

class CImageEntryDlg : public ComposerDialog {
 public:
  // The No text of the entry being modified ("" when adding) and the
  // composer's script.
  void SetSection(const std::string& number_text, pc::CIniFile& script);
  void SetCaption(const std::string& caption) { m_caption = caption; }

  void OnInitDialog(DialogWindow& window) override;
  // Every command first runs BeforeCommand, then goes to its handler (Browse,
  // OK, Cancel): the type's radio buttons have no handler of their own, and
  // this keeps the address fields in step with the type they choose.
  void OnCommand(int id) override;
  void OnBrowse();
  virtual void OnOK() = 0;

  int m_type = 0;  // a place in the types' lists
  int m_image_no = 0;
  std::string m_image_name, m_image_path, m_start, m_exec;

 protected:
  CImageEntryDlg(bool family_known, EntryControls controls, EntryTypes types)
      : family_known_(family_known), controls_(std::move(controls)), types_(types) {}
  // The fields from the controls (false after the number's message), or
  // into them.
  bool UpdateData(bool save);
  // Before every command, and once when the dialog opens so that the
  // fields' states fit the type from the start.
  virtual void BeforeCommand() = 0;
  // The checks both entry dialogs make on OK, in order: the number (0-7),
  // no duplicate, a chosen image, image 0 a System image. True when all
  // pass; else the failed check's box has been shown.
  bool CheckEntry();

  pc::UiServices& Ui() { return *ui_; }
  // Whether the dialog opened with the values of an existing section.
  bool Loaded() const { return loaded_; }
  const EntryControls& Controls() const { return controls_; }
  const EntryTypes& Types() const { return types_; }

 private:
  bool family_known_;
  EntryControls controls_;
  EntryTypes types_;
  std::string m_caption, m_section;
  pc::CIniFile* m_ini = nullptr;
  pc::UiServices* ui_ = nullptr;
  bool loaded_ = false;
};

}  // namespace brantwick
