/*
 * Gathers the dialog settings into one FileChoice, which DoModal hands to the UI service.
 */
#include "choose_file_dialog.h"

namespace pc {

CChooseFileDialog::CChooseFileDialog(bool open, const std::string& default_extension, const std::string& file_name,
                                     const std::string& filter) {
  choice_.open = open;
  choice_.default_extension = default_extension;
  choice_.file_name = file_name;
  choice_.filter = filter;
  choice_.ok_label = kOkLabel;
  choice_.cancel_label = kCancelLabel;
}

std::optional<std::string> CChooseFileDialog::DoModal(UiServices& ui) {
  auto path = ui.ChooseFile(choice_);
  // A cancel leaves path_ alone, so GetPathName still gives the previous pick.
  if (path) path_ = *path;
  return path;
}

}  // namespace pc
