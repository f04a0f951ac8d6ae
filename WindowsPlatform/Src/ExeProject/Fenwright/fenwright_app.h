// CFenwrightApp: the station's settings (Target.ini beside the program) and
// what the application does around its dialog: the settings are read
// before the dialog opens and handed to it, and come back from it, to be
// written, only when the operator leaves it with Save. The wx program
// (fenwright_program.cpp) runs the dialog in between.
#pragma once

#include <string>

#include "fenwright_dlg.h"
#include "target_ini.h"

namespace fenwright {

class CFenwrightApp {
 public:
  // `exe_path`: the program's full path (its folder is g_module_dir).
  explicit CFenwrightApp(std::string exe_path);

  // The settings; the defaults until ReadTargetIni finds a file.
  TargetSettings settings;

  // g_module_dir: the folder of the program, with its trailing '/'.
  std::string ModuleDir() const;
  // Target.ini in the folder of `path`. A file that cannot be read leaves
  // the settings as they are.
  void ReadTargetIni(const std::string& path);
  // Replaces Target.ini in the folder of `path` only once the whole file is
  // written, so a failed write keeps the old settings; false then.
  bool WriteTargetIni(const std::string& path) const;

  // Before the dialog runs: Target.ini, and the settings copied into it.
  void BeforeDialog(CFenwrightDlg& dlg);
  // The dialog ended with `result`. Save (kIdOk) takes the settings back,
  // all but adjust_target, which only Target.ini changes, and writes them;
  // false when the write failed.
  bool AfterDialog(const CFenwrightDlg& dlg, int result);

 private:
  std::string exe_path_;
};

}  // namespace fenwright
