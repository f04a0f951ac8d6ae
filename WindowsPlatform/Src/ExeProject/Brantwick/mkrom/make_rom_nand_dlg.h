// The NAND ROM composer's dialogs: 144 "Make ROM (NAND)" (CMakeRomNandDlg,
// the image list over nandrom.ini and the block-size combo box) and 145
// (CMakeRomNandImageDlg, one entry). Every list change is written to
// nandrom.ini at once; Make builds the ROM file (BuildNandRom).
#pragma once

#include <optional>
#include <string>

#include "image_entry.h"
#include "make_rom_list_dlg.h"
#include "mkrom_ids.h"

namespace brantwick {

// The NAND image types: keys, list texts, System.
extern const EntryTypes kNandEntryTypes;

class CMakeRomNandImageDlg : public CImageEntryDlg {
 public:
  explicit CMakeRomNandImageDlg(bool family_known);

  int DialogId() const override { return kMakeRomNandImageDialog; }
  // WM_NAND_IMAGE_SYSTEM: a System image's execute address and start block
  // are fixed.
  void OnSystemImage();
  void OnOK() override;

 private:
  void BeforeCommand() override;
};

class CMakeRomNandDlg : public CMakeRomListDlg {
 public:
  explicit CMakeRomNandDlg(ComposerContext context);
  // The board's NAND block size (16 KB when no virtual COM port is known).
  void SetBlockSize(uint32_t block_size) { m_block_size = block_size; }

  int DialogId() const override { return kMakeRomNandDialog; }
  void OnInitDialog(DialogWindow& window) override;
  void OnMake() override;
  void OnAddImage() override;
  void OnModifyImage() override;

  // The images in the file Make wrote.
  int ImageCount() const { return m_image_count; }
  uint32_t BlockSize() const { return m_block_size; }

 private:
  // The entry's End ("0x%x" of its last block with the dialog's block
  // size), or nothing when the image file's size cannot be read.
  std::optional<std::string> EndOf(const CMakeRomNandImageDlg& entry);

  uint32_t m_block_size = 0x4000;
  int m_image_count = 0;
};

struct NandRomMade {
  std::string path;
  int image_count = 0;
};
// Runs the NAND composer modally with the board's block size (the NAND ROM
// page's "Make Rom"): the ROM file and its image count when it ended with OK.
std::optional<NandRomMade> MakeNandRom(DialogRunner& runner, const ComposerContext& context, uint32_t block_size);

}  // namespace brantwick
