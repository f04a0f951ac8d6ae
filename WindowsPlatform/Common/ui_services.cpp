/*
 * Folder choosing shared by the window implementations: a start folder is worked out here, the
 * derived class shows the chooser, and a non-empty answer is remembered for the next call that
 * names no folder.
 */
#include "ui_services.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace pc {

namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) return home;
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) return user->pw_dir;
  return "/";
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

}  // namespace

std::optional<std::string> UiServices::ChooseFolder(const std::string& title, const std::string& folder) {
  std::string start = folder;
  if (start.empty()) {
    // The lock covers only the copy, so no thread waits on it while the chooser is open.
    std::lock_guard lock(folder_mutex_);
    start = last_folder_;
  }
  // A folder named by the caller is passed on unchecked; only a remembered one falls back to home.
  if (folder.empty() && !IsFolder(start)) start = HomeFolder();
  std::optional<std::string> chosen = ShowFolderChooser(title, start);
  if (chosen && !chosen->empty()) {
    std::lock_guard lock(folder_mutex_);
    last_folder_ = *chosen;
  }
  return chosen;
}

}  // namespace pc
