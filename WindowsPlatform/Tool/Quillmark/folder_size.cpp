/*
 * Measures a source in whole kilobytes, rounding down. GetSourceSizeKB asks IsDriveRoot first and
 * reads the file system's counters for a root, or else adds up the file sizes in the tree.
 */
#include "folder_size.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <system_error>

namespace quillmark {

namespace fs = std::filesystem;

uint64_t GetFolderSizeKB(const std::string& folder) {
  std::error_code error;
  uint64_t bytes = 0;
  fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink, error), end;
  for (; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (it->is_regular_file(ignored)) bytes += it->file_size(ignored);
    // A tree that links back into itself is measured no deeper than this.
    if (it.depth() > 256) it.disable_recursion_pending();
  }
  // An error ends the walk and drops the partial sum.
  return error ? 0 : bytes / 1024;
}

uint64_t GetDriveUsedKB(const std::string& root) {
  struct statvfs info;
  if (statvfs(root.c_str(), &info) != 0) return 0;
  // Block counts are in units of f_frsize: 1000 blocks with 400 free at 4096 bytes give 2400 KB.
  return ((uint64_t)info.f_blocks - (uint64_t)info.f_bfree) * info.f_frsize / 1024;
}

bool IsDriveRoot(const std::string& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (error) return false;
  // "/" is its own parent, so the device comparison below would never report it.
  if (canonical == canonical.root_path()) return true;
  struct stat self, parent;
  if (stat(canonical.c_str(), &self) != 0 || stat(canonical.parent_path().c_str(), &parent) != 0) return false;
  return self.st_dev != parent.st_dev;
}

uint64_t GetSourceSizeKB(const std::string& path) {
  return IsDriveRoot(path) ? GetDriveUsedKB(path) : GetFolderSizeKB(path);
}

}  // namespace quillmark
