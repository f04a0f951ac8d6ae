// The NAND ROM composer's dialogs: 144 "Make ROM (NAND)" (CMakeRomNandDlg,
// the image list over nandrom.ini and the block-size combo box) and 145
// (CMakeRomNandImageDlg, one entry). Every list change is written to
// nandrom.ini at once; Make builds the ROM file (BuildNandRom).
#pragma once

#include <optional>
#include <string>

#include "composer_dialog.h"
#include "image_list.h"
#include "mkrom_ids.h"

namespace brantwick {

class CMakeRomNandImageDlg : public ComposerDialog {
 public:
  explicit CMakeRomNandImageDlg(bool family_known) : family_known_(family_known) {}
  void SetSection(const std::string& number_text, pc::CIniFile& script);
  void SetCaption(const std::string& caption) { m_caption = caption; }

  int DialogId() const override { return kMakeRomNandImageDialog; }
  void OnInitDialog(DialogWindow& window) override;
  // Every command first fixes or frees the execute address and start block
  // (System Image has them fixed), then goes to its handler.
  void OnCommand(int id) override;
  void OnSystemImage();
  void OnBrowse();
  void OnOK();

  int m_type = 0;  // the place in kNandTypeKeys
  int m_image_no = 0;
  std::string m_image_name, m_image_path, m_start, m_exec;

 private:
  bool UpdateData(bool save);
  void BeforeCommand();

  bool family_known_;
  std::string m_caption, m_section;
  pc::CIniFile* m_ini = nullptr;
  pc::UiServices* ui_ = nullptr;
};

class CMakeRomNandDlg : public ComposerDialog {
 public:
  explicit CMakeRomNandDlg(ComposerContext context) : context_(std::move(context)) {}
  // The board's NAND block size (16 KB when no virtual COM port is known).
  void SetBlockSize(uint32_t block_size) { m_block_size = block_size; }

  int DialogId() const override { return kMakeRomNandDialog; }
  void OnInitDialog(DialogWindow& window) override;
  void OnCommand(int id) override;
  void OnMake();
  void OnAddImage();
  void OnModifyImage();
  void OnRemoveImage();

  const std::string& TargetPath() const { return m_target_path; }
  // The images in the file Make wrote.
  int ImageCount() const { return m_image_count; }
  uint32_t BlockSize() const { return m_block_size; }
  pc::CIniFile& Script() { return images_.Script(); }

 private:
  std::optional<std::string> EndOf(const CMakeRomNandImageDlg& entry);
  void SaveEntry(const CMakeRomNandImageDlg& entry, const std::string& end);

  ComposerContext context_;
  ImageList images_;
  uint32_t m_block_size = 0x4000;
  int m_image_count = 0;
  std::string m_target_path;
};

struct NandRomMade {
  std::string path;
  int image_count = 0;
};
// Runs the NAND composer modally with the board's block size (the NAND ROM
// page's "Make Rom"): the ROM file and its image count when it ended with OK.
std::optional<NandRomMade> MakeNandRom(DialogRunner& runner, const ComposerContext& context, uint32_t block_size);

}  // namespace brantwick
