// CChooseFileDialog: the file-open dialog of the Browse buttons, whose
// buttons read "Choose" and "Cancel".
#pragma once

#include <optional>
#include <string>

#include "ui_services.h"

namespace pc {

class CChooseFileDialog {
 public:
  static constexpr const char* kOkLabel = "Choose";
  static constexpr const char* kCancelLabel = "Cancel";

  // As a file dialog: open or save, default extension, file name, filter
  // ("Bin Files (*.bin)|*.bin|All Files (*.*)|*.*||").
  CChooseFileDialog(bool open, const std::string& default_extension, const std::string& file_name,
                    const std::string& filter);

  // Shows the chooser; the chosen path, or nothing when cancelled.
  std::optional<std::string> DoModal(UiServices& ui);
  const std::string& GetPathName() const { return path_; }
  const FileChoice& Choice() const { return choice_; }
  // Title, starting folder and the overwrite prompt, before DoModal.
  FileChoice& Choice() { return choice_; }

 private:
  FileChoice choice_;
  std::string path_;
};

}  // namespace pc
