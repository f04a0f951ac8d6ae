/*
 * Stores the vendor and product number of the board to look for in an ini file, with at most one
 * error box between resets.
 */
#include "device_numbering.h"

#include <filesystem>

#include "brantwick_dlg.h"
#include "ini_file.h"
#include "program_folder.h"

namespace brantwick {

namespace {

constexpr const char* kKey = "SOFTWARE\\Corsane Mirrowen";

}  // namespace

std::string DeviceNumbering::DefaultPath() { return pc::UserConfigFolder() + "Corsane Mirrowen/registry.ini"; }

bool DeviceNumbering::RegisterDeviceNumber(const std::string& pid, pc::UiServices& ui) {
  std::error_code ignored;
  // With an error code passed, a folder that cannot be created does not throw; the result of
  // WriteFile decides whether the user is told.
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
  pc::CIniFile file;
  file.SetPath(path_);
  file.ReadFile();
  file.SetValue(kKey, "vid", pid == "100E" ? "0813" : "0416", true);
  file.SetValue(kKey, "pid", pid, true);
  if (!file.WriteFile() && !reported_) {
    reported_ = true;
    ui.MessageBox("Create Key error !", kAppTitle);
  }
  return true;
}

}  // namespace brantwick
