// The NOR ROM composer's dialogs: 142 "Make ROM (NOR)" (CMakeRomNorDlg, the
// boot loader, its settings and the image list over mkrom.ini), 143
// (CMakeRomNorImageDlg, one image entry) and 146 "Add PHY Type"
// (CAddPhyTypeDlg). Every list change is written to mkrom.ini at once; Make
// writes the remaining fields and builds the ROM file (BuildNorRom).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "composer_dialog.h"
#include "make_rom_list_dlg.h"
#include "mkrom_ids.h"

namespace brantwick {

class CMakeRomNorImageDlg : public ComposerDialog {
 public:
  explicit CMakeRomNorImageDlg(bool family_known) : family_known_(family_known) {}
  // The No text of the entry being modified ("" when adding) and the
  // composer's script.
  void SetSection(const std::string& number_text, pc::CIniFile& script);
  void SetCaption(const std::string& caption) { m_caption = caption; }

  int DialogId() const override { return kMakeRomNorImageDialog; }
  void OnInitDialog(DialogWindow& window) override;
  void OnCommand(int id) override;
  void OnBrowse();
  void OnOK();

  // The entry as the dialog holds it.
  int m_image_no = 1;
  std::string m_image_name, m_image_path, m_base = "00000000", m_load = "00000000";
  // Active, Copy2RAM, Exec, File, Compressed, RomFS, No footer.
  std::array<bool, 7> m_flags{};
  // The type letters of the list: one per set flag except No footer.
  std::string TypeLetters() const;

 private:
  bool UpdateData(bool save);

  bool family_known_;
  std::string m_caption, m_section;
  pc::CIniFile* m_ini = nullptr;
  pc::UiServices* ui_ = nullptr;
};

class CAddPhyTypeDlg : public ComposerDialog {
 public:
  explicit CAddPhyTypeDlg(bool family_known) : family_known_(family_known) {}
  // The PHY names the combo box holds.
  void SetPhyCombo(const std::vector<std::string>& names) { combo_ = names; }

  int DialogId() const override { return kAddPhyTypeDialog; }
  void OnInitDialog(DialogWindow& window) override;
  void OnCommand(int id) override;
  void OnOK();

  std::string m_phy_name;

 private:
  bool family_known_;
  std::vector<std::string> combo_;
  pc::UiServices* ui_ = nullptr;
};

class CMakeRomNorDlg : public CMakeRomListDlg {
 public:
  explicit CMakeRomNorDlg(ComposerContext context);

  int DialogId() const override { return kMakeRomNorDialog; }
  void OnInitDialog(DialogWindow& window) override;
  void OnMake() override;
  void OnBrowseBootloader();
  void OnAddImage() override;
  void OnModifyImage() override;
  void OnAddPhy();
  void OnDelPhy();

 private:
  void OnOtherCommand(int id) override;
  bool UpdateData(bool save);
  void ShowPhyCombo();
  void SaveImage(const CMakeRomNorImageDlg& entry);

  std::vector<std::string> m_phy_items{"DM9161X", "IP101A"};
  std::vector<std::string> m_baud_items;
  int m_phy = -1;
  std::string m_ip;  // "a.b.c.d"; blank until a script gives one
  std::string m_mac, m_baudrate = "115200", m_buffer_base = "500000", m_buffer_size = "100000";
  std::string m_boot_name, m_serial = "0000";
  int m_turbo = 0, m_dhcp = 1;
  std::string m_boot_path;
};

// Runs the NOR composer modally (the NOR raw page's "Make Rom"): the ROM
// file's path when it ended with OK.
std::optional<std::string> MakeNorRom(DialogRunner& runner, const ComposerContext& context);

}  // namespace brantwick
