/*
 * Walks a host folder tree with a queue instead of recursion and replays it as MD and WRTST
 * commands on the shell. CopyFolderTree walks the root, then each queued folder in turn;
 * WalkFolder lists one folder, copies its files, and makes and queues its subfolders, so a folder
 * exists in the image before anything is put in it. A failure stores its text through Fail, and
 * the false result travels back up to CopyFolderTree, which shows it.
 */
#include "folder_copy.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ansi_text.h"
#include "fat_names.h"
#include "write_failure.h"

namespace quillmark {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxRelativeBytes = 1024;

// Bytes a short name cannot hold as they are (the library's rule).
bool IsShortNameByte(unsigned char c) { return c >= 0x20 && c != 0x7F && std::strchr("\"*+,/:;<=>?[\\]| .", c) == nullptr; }

}  // namespace

// Splits at the last dot and lets neither part hold another: "README.TXT" passes, "a.b.txt" fails
// on the dot in "a.b", and ".abc" and "FOO." fail on an empty part. Lower case passes too.
bool IsOwnShortName(const std::string& name) {
  size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || (dot != std::string::npos && ext.empty())) return false;
  return std::all_of(base.begin(), base.end(), [](char c) { return IsShortNameByte((unsigned char)c); }) &&
         std::all_of(ext.begin(), ext.end(), [](char c) { return IsShortNameByte((unsigned char)c); });
}

bool IsFatName(const std::string& name) {
  std::vector<CHAR> wide;
  return pc::IsFatLongName(name) && AnsiToWide(name, 255, wide);
}

bool FolderCopy::Fail(const std::string& text) {
  failure_ = text;
  return false;
}

bool FolderCopy::CopyFolderTree(const std::string& source_root) {
  folders_ = files_ = 0;
  queue_.clear();
  shell_.Write("===Output File Path===\n\n");
  bool ok = false;
  {
    // The walk holds the window's thread; the failure is told after it.
    pc::BusyCursor busy(ui_);
    ok = WalkFolder(source_root, "");
    // The index moves on while the queue keeps its entries, so the queue's size counts every
    // folder found so far, which is what the limit in WalkFolder tests.
    for (size_t i = 0; ok && i < queue_.size(); ++i) {
      auto [folder, relative] = queue_[i];  // a copy: the queue grows meanwhile
      ok = WalkFolder(folder, relative);
    }
  }
  shell_.Write("\n===Dump finish===\n\n");
  if (!ok) ui_.MessageBox(failure_);
  return ok;
}

bool FolderCopy::ListFolder(const std::string& folder, std::vector<Entry>& entries) {
  std::error_code error;
  fs::directory_iterator it(folder, error), end;
  for (; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    std::error_code status_error;
    fs::file_status status = fs::status(it->path(), status_error);
    if (fs::is_directory(status) || fs::is_regular_file(status)) {
      entries.push_back({name, fs::is_directory(status), IsOwnShortName(name), pc::FoldedFatName(name)});
    } else {
      return Fail("Not a file or folder: " + it->path().string());
    }
    if (!IsFatName(name)) return Fail("Name not allowed in FAT: " + it->path().string());
  }
  if (error) return Fail("Unable to read folder: " + folder);
  // Two names that fold alike differ only in case, and IsOwnShortName ignores case, so both fall
  // in the same group; the check below relies on finding them side by side.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.own_short_name != b.own_short_name) return a.own_short_name;
    return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
  });
  // Names that differ only in case sort next to each other.
  for (size_t i = 0; i + 1 < entries.size(); ++i)
    if (entries[i].folded == entries[i + 1].folded)
      return Fail("Names differ only in case: " + folder + "/" + entries[i].name + ", " + entries[i + 1].name);
  return true;
}

bool FolderCopy::WalkFolder(const std::string& folder, const std::string& relative) {
  std::vector<Entry> entries;
  if (!ListFolder(folder, entries)) return false;
  for (const Entry& e : entries) {
    std::string host = folder + "/" + e.name;
    // In the folder "SUB" a file "A.TXT" becomes "SUB\A.TXT"; at the root the name stands alone.
    std::string inside = relative.empty() ? e.name : relative + "\\" + e.name;
    if (inside.size() > kMaxRelativeBytes) return Fail(WriteDataFailed(FAT_ERR_NAME_TOO_LONG, host));
    if (!e.folder) {
      shell_.SetHostFile(host);
      shell_.ShellCommand("WRTST", inside.c_str());
      if (shell_.WrtstResult() < 0) return Fail(WriteDataFailed(shell_.WrtstResult(), host));
      ++files_;
      continue;
    }
    if (queue_.size() >= max_folders_) return Fail("Total Folder Number more than 10000");
    // Queued before MD runs, yet not walked if MD fails, because that failure ends the whole copy.
    queue_.emplace_back(host, inside);
    // A folder that cannot be made loses everything under it: it is a
    // failure like a file that cannot be written.
    INT ret = shell_.ShellCommand("MD", inside.c_str());
    if (ret < 0) return Fail(WriteDataFailed(ret, host));
    ++folders_;
  }
  return true;
}

}  // namespace quillmark
