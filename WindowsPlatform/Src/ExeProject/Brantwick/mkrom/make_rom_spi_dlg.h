// The SPI ROM composer's dialogs: 147 "Make ROM (SPI)" (CMakeRomSpiDlg, the
// image list over spirom.ini) and 148 (CMakeRomSpiImageDlg, one entry).
// Starts are 64 KB banks while the board is on the disk link (bank mode),
// byte offsets on the virtual COM port (offset mode). Every list change is
// written to spirom.ini at once; Make builds the ROM file (BuildSpiRom).
#pragma once

#include <optional>
#include <string>

#include "image_entry.h"
#include "make_rom_list_dlg.h"
#include "mkrom_ids.h"

namespace brantwick {

// The SPI image types: keys, list texts, System.
extern const EntryTypes kSpiEntryTypes;

class CMakeRomSpiImageDlg : public CImageEntryDlg {
 public:
  CMakeRomSpiImageDlg(bool family_known, bool bank_mode);
  void SetConsole(pc::TraceConsole* console) { console_ = console; }

  int DialogId() const override { return kMakeRomSpiImageDialog; }
  void OnInitDialog(DialogWindow& window) override;
  // WM_SPI_IMAGE_LABEL: the start label, and the execute address and start
  // fixed for a System image.
  void OnStartModeUpdate();
  void OnOK() override;

 private:
  void BeforeCommand() override;

  bool bank_mode_;
  pc::TraceConsole* console_ = nullptr;
};

class CMakeRomSpiDlg : public CMakeRomListDlg {
 public:
  // The composer works in blocks of 64 KB (kSpiBlock).
  explicit CMakeRomSpiDlg(ComposerContext context);

  int DialogId() const override { return kMakeRomSpiDialog; }
  void OnInitDialog(DialogWindow& window) override;
  void OnMake() override;
  void OnAddImage() override;
  void OnModifyImage() override;

 private:
  // The entry's End ("0x%x": its last bank, or the first 64 KB boundary
  // behind it), or nothing when the image file's size cannot be read.
  std::optional<std::string> EndOf(const CMakeRomSpiImageDlg& entry);
  void Print(const std::string& text) const;
};

// Runs the SPI composer modally (the SPI raw page's "Make Rom"): the ROM
// file's path when it ended with OK.
std::optional<std::string> MakeSpiRom(DialogRunner& runner, const ComposerContext& context);

}  // namespace brantwick
