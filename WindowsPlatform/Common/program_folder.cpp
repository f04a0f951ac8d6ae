/*
 * Builds folder names ending in '/', so callers can append a file name directly.
 */
#include "program_folder.h"

#include <cstdlib>
#include <filesystem>

namespace pc {

std::string ProgramFolder() {
  std::error_code error;
  // The error_code form reports failure without throwing.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !exe.has_parent_path()) return "./";
  std::string folder = exe.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string UserConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // An empty variable counts as unset; with neither usable the result is "./.config/".
  std::string folder = config && *config ? config : std::string(home && *home ? home : ".") + "/.config";
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace pc
