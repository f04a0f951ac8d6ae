// Copies a host folder tree into drive C of the image disk, breadth first,
// through the command shell (MD for folders, WRTST for files).
//
// Order: a folder's entries are taken in a fixed order, since the host gives
// none: names that are their own 8.3 short name first, then the others; each
// group sorted by name without regard to ASCII case (then byte by byte). The
// first group must come first: the library also finds a name by the short
// names in the folder, and a short name the PC rule derives from a longer
// name could otherwise meet a later name and merge the two files.
//
// Names FAT cannot hold (characters it forbids, text that is not UTF-8, two
// names that differ only in case) and entries that are neither files nor
// folders are reported and stop the copy: nothing is left out silently.
// A file or folder the library refuses (root directory or volume full, ...)
// stops it too, with the library's code, the cause and the host path.
#pragma once

#include <string>
#include <vector>

#include "command_shell.h"
#include "ui_services.h"

namespace quillmark {

class FolderCopy {
 public:
  static constexpr size_t kMaxFolders = 10000;

  // 'max_folders': how many folders the queue holds (tests make it small).
  FolderCopy(CommandShell& shell, pc::UiServices& ui, size_t max_folders = kMaxFolders)
      : shell_(shell), ui_(ui), max_folders_(max_folders) {}

  // True when the whole tree is in the image; false once a failure was
  // shown in a message box. The busy cursor shows while the tree is walked.
  bool CopyFolderTree(const std::string& source_root);
  int Folders() const { return folders_; }
  int Files() const { return files_; }

 private:
  struct Entry {
    std::string name;
    bool folder;
    bool own_short_name;
    std::string folded;  // ASCII letters in upper case
  };
  // One folder: its files copied, its folders made and queued.
  bool WalkFolder(const std::string& folder, const std::string& relative);
  bool ListFolder(const std::string& folder, std::vector<Entry>& entries);
  // Keeps the message of a failure, shown once the walk has ended.
  bool Fail(const std::string& text);

  CommandShell& shell_;
  pc::UiServices& ui_;
  size_t max_folders_;
  std::vector<std::pair<std::string, std::string>> queue_;  // host path, path in the image
  int folders_ = 0;
  int files_ = 0;
  std::string failure_;  // the message of the failure that stopped the walk
};

// Whether a name is its own 8.3 short name, ignoring case.
bool IsOwnShortName(const std::string& name);
// Whether FAT can hold the name as a long name.
bool IsFatName(const std::string& name);

}  // namespace quillmark
