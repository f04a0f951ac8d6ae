// CNorRawPage (dialog 135): one file burned to or compared with the NOR
// flash from a flash offset, over the vendor commands or the virtual COM
// port; the flash type; "Make Rom" opens the NOR ROM composer, whose file
// becomes the page's.
#pragma once

#include "target_page.h"

namespace brantwick {

class CNorRawPage : public TargetPage {
 public:
  CNorRawPage(PageContext& context, TargetPage* parent) : TargetPage(context, 135, parent) {}

  void OnInitDialog(PageWindow& window) override;
  void OnCommand(int id) override;
  void OnShowWindow(bool show) override;

  const std::string& FilePath() const { return m_path; }

 private:
  // "Make Rom" is for the virtual COM port's boards only, and not while a
  // job runs.
  void EnableMakeRom();
  // What a burn or a verify locks out until it ends: the file choice, and
  // Make Rom where it is enabled.
  std::vector<int> JobLocks();
  void OnTypeQuery();
  void OnBrowse();
  void OnBurn();
  void OnVerify();
  void OnMakeRom();

  std::string m_path;              // window's thread
  // The flash size the type the board reported names (window's thread).
  std::optional<uint64_t> flash_bytes_;
  writer::RAW_TRANSFER_HEAD kept_;  // the last burn's header: jobs only
};

}  // namespace brantwick
