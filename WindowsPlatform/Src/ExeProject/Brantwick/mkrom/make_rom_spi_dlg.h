// The SPI ROM composer's dialogs: 147 "Make ROM (SPI)" (CMakeRomSpiDlg, the
// image list over spirom.ini) and 148 (CMakeRomSpiImageDlg, one entry).
// Starts are 64 KB banks while the board is on the disk link (bank mode),
// byte offsets on the virtual COM port (offset mode). Every list change is
// written to spirom.ini at once; Make builds the ROM file (BuildSpiRom).
#pragma once

#include <optional>
#include <string>

#include "composer_dialog.h"
#include "image_list.h"
#include "mkrom_ids.h"

namespace brantwick {

class CMakeRomSpiImageDlg : public ComposerDialog {
 public:
  CMakeRomSpiImageDlg(bool family_known, bool bank_mode) : family_known_(family_known), bank_mode_(bank_mode) {}
  void SetSection(const std::string& number_text, pc::CIniFile& script);
  void SetCaption(const std::string& caption) { m_caption = caption; }
  void SetConsole(pc::TraceConsole* console) { console_ = console; }

  int DialogId() const override { return kMakeRomSpiImageDialog; }
  void OnInitDialog(DialogWindow& window) override;
  // Every command first updates the start label and edits (OnCommand of
  // the original runs before the message map), then goes to its handler.
  void OnCommand(int id) override;
  void OnStartModeUpdate();
  void OnBrowse();
  void OnOK();

  int m_type = 0;  // the place in kSpiTypeKeys
  int m_image_no = 0;
  std::string m_image_name, m_image_path, m_start, m_spi_mkrom_execaddr;

 private:
  bool UpdateData(bool save);
  void BeforeCommand();

  bool family_known_, bank_mode_;
  std::string m_caption, m_section;
  pc::CIniFile* m_ini = nullptr;
  pc::UiServices* ui_ = nullptr;
  pc::TraceConsole* console_ = nullptr;
};

class CMakeRomSpiDlg : public ComposerDialog {
 public:
  // The composer works in blocks of 64 KB (kSpiBlock).
  explicit CMakeRomSpiDlg(ComposerContext context) : context_(std::move(context)) {}

  int DialogId() const override { return kMakeRomSpiDialog; }
  void OnInitDialog(DialogWindow& window) override;
  void OnCommand(int id) override;
  void OnMake();
  void OnAddImage();
  void OnModifyImage();
  void OnRemoveImage();

  const std::string& TargetPath() const { return m_target_path; }
  pc::CIniFile& Script() { return images_.Script(); }

 private:
  // The entry's End ("0x%x": its last bank, or the first 64 KB boundary
  // behind it), or nothing when the image file's size cannot be read.
  std::optional<std::string> EndOf(const CMakeRomSpiImageDlg& entry);
  void WriteImageSection(const CMakeRomSpiImageDlg& entry, const std::string& exec, const std::string& end);
  void Print(const std::string& text) const;

  ComposerContext context_;
  ImageList images_;
  std::string m_target_path;
};

// Runs the SPI composer modally (the SPI raw page's "Make Rom"): the ROM file's path when it ended with OK.
std::optional<std::string> MakeSpiRom(DialogRunner& runner, const ComposerContext& context);

}  // namespace brantwick
