// CSpiRawPage (dialog 134): one file burned to or compared with the SPI
// flash from its beginning, over the vendor commands or the virtual COM
// port; the first 64 KB blocks of the flash read into a file (vendor
// commands); "Make Rom" opens the SPI ROM composer, whose file becomes the
// page's. path.ini keeps the burn file ([WriteImage] Image) and the save
// file ([ReadImage] Image) between runs.
//
// The three jobs lock each other out: Burn and Verify disable Read, Make
// Rom and both Browse buttons, Read disables Burn, Verify, Make Rom and both
// Browse buttons, until the job (its result box included) has ended.
#pragma once

#include "target_page.h"

namespace brantwick {

class CSpiRawPage : public TargetPage {
 public:
  CSpiRawPage(PageContext& context, TargetPage* parent);

  void OnInitDialog(PageWindow& window) override;
  void OnCommand(int id) override;

  const std::string& FilePath() const { return m_path; }
  const std::string& SavePath() const { return m_save_path; }

 private:
  void SetBurnFile(const std::string& path, const std::string& text);
  void OnBrowse();
  void OnSaveBrowse();
  void OnMakeRom();
  void OnBurn();
  void OnVerify();
  void OnRead();

  std::string m_path, m_save_path;  // window's thread
  writer::RAW_TRANSFER_HEAD kept_;   // the last burn's header: jobs only
};

}  // namespace brantwick
