// RegisterDeviceNumber: the vendor and product of the board the connect
// thread looks for next, kept where the board's driver reads them. Windows
// keeps them in the registry key "SOFTWARE\Corsane Mirrowen"; here they are
// a settings file in the user's configuration folder, section
// [SOFTWARE\Corsane Mirrowen], values "vid" and "pid" (four characters).
#pragma once

#include <string>

#include "ui_services.h"

namespace brantwick {

class DeviceNumbering {
 public:
  explicit DeviceNumbering(std::string path) : path_(std::move(path)) {}
  // <user configuration folder>/Corsane Mirrowen/registry.ini
  static std::string DefaultPath();

  // Writes "vid" ("0813" for product "100E", else "0416") and "pid"; true.
  // A file that cannot be written shows "Create Key error !", once until
  // the next ResetReport: the connect thread asks before each of hundreds
  // of tries.
  bool RegisterDeviceNumber(const std::string& pid, pc::UiServices& ui);
  void ResetReport() { reported_ = false; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool reported_ = false;
};

}  // namespace brantwick
