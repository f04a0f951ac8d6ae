// CSdramPage (dialog 129): downloads a file into the board's SDRAM at the
// buffer address, and runs it when "Download and run" is chosen; over the
// vendor commands or the virtual COM port.
#pragma once

#include "target_page.h"

namespace brantwick {

class CSdramPage : public TargetPage {
 public:
  CSdramPage(PageContext& context, TargetPage* parent) : TargetPage(context, 129, parent) {}

  void OnInitDialog(PageWindow& window) override;
  void OnCommand(int id) override;

  const std::string& FilePath() const { return m_path; }

 private:
  void OnBrowse();
  void OnDownload();

  std::string m_path;  // window's thread
};

}  // namespace brantwick
