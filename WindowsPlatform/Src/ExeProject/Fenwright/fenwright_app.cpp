/*
 * Carries the settings between Target.ini and the dialog: BeforeDialog has to run first, because
 * AfterDialog keeps the adjust_target that was loaded then.
 */
#include "fenwright_app.h"

#include "replacement_file.h"
#include "text_file.h"

namespace fenwright {

CFenwrightApp::CFenwrightApp(std::string exe_path) : exe_path_(std::move(exe_path)) {}

std::string CFenwrightApp::ModuleDir() const {
  const size_t slash = exe_path_.rfind('/');
  // "/opt/station/app" gives "/opt/station/"; a path without a slash gives the current folder.
  return slash == std::string::npos ? "./" : exe_path_.substr(0, slash + 1);
}

void CFenwrightApp::ReadTargetIni(const std::string& path) {
  if (auto text = pc::ReadTextFile(TargetIniPath(path))) settings = ParseTargetIni(*text, settings);
}

bool CFenwrightApp::WriteTargetIni(const std::string& path) const {
  const std::string bytes = pc::ToTextMode(TargetIniText(settings));
  pc::ReplacementFile file(TargetIniPath(path));
  // The && chain stops at the first failure, so Commit is reached only after a complete write.
  return file.Open() && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

void CFenwrightApp::BeforeDialog(CFenwrightDlg& dlg) {
  ReadTargetIni(exe_path_);
  dlg.settings = settings;
}

bool CFenwrightApp::AfterDialog(const CFenwrightDlg& dlg, int result) {
  // Leaving without Save counts as success, as nothing had to be written.
  if (result != pc::kIdOk) return true;
  const int adjust_target = settings.adjust_target;
  settings = dlg.settings;
  settings.adjust_target = adjust_target;
  return WriteTargetIni(exe_path_);
}

}  // namespace fenwright
