// CNandRomPage (dialog 141, "NAND(Raw Data)"): burns and verifies a NAND ROM
// file over the virtual COM port. A chosen file is checked against the NAND
// block size the board reports, and converted to it when the user agrees;
// "Make Rom" opens the NAND ROM composer with the board's block size.
#pragma once

#include <optional>

#include "target_page.h"

namespace brantwick {

class CNandRomPage : public TargetPage {
 public:
  CNandRomPage(PageContext& context, TargetPage* parent);

  void OnInitDialog(PageWindow& window) override;
  void OnCommand(int id) override;

  // The chosen file against the board: 1 accepted (its image count taken),
  // 0 refused, -1 not readable and writable.
  int CheckNandRomFile();
  // The chosen file laid out again for `block_size`: 1 converted, 0 not
  // (the file then as it was).
  int ConvertNandRom(uint32_t block_size);

  const std::string& FilePath() const { return m_path; }
  int ImageCount() const { return m_image_count; }

 private:
  // The board's NAND block size code (method 4) over the port m_port_name
  // names; nothing when the port cannot be opened ("Failed to open %s") or
  // the board is busy.
  std::optional<uint8_t> AskBlockSizeCode();
  void SetFile(const std::string& path, int image_count);
  void OnBrowse();
  void OnBurn();
  void OnVerify();
  void OnMakeRom();

  std::string m_path;              // window's thread
  int m_image_count = 0;           // window's thread
  writer::RAW_TRANSFER_HEAD kept_;  // the last burn's header: jobs only
};

}  // namespace brantwick
