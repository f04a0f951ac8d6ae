// Post-processing of the board's volumes: two disk images burned whole into
// the board's two partitions, or the partitions formatted, the board booted
// in normal mode and two host folders copied onto its volumes with every
// copied file compared byte for byte.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "fat_names.h"
#include "fenwright_dlg.h"

namespace fs = std::filesystem;

namespace fenwright {

namespace {

constexpr size_t kMaxFolders = 50000;
constexpr size_t kComparePiece = 65536;

// A folder's entries in name order, "." and ".." not among them; nothing
// when the folder cannot be listed.
std::optional<std::vector<fs::directory_entry>> FolderEntries(const std::string& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    entries.push_back(*it);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return entries;
}

// What stops the copy of a folder before anything of it is written: a name
// FAT cannot hold, or two names it takes for one (a copy would replace the
// other, and the folder would be short of a file after a "Burn Success").
std::optional<std::string> NameProblem(const std::string& folder, const std::vector<fs::directory_entry>& entries) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : entries) {
    names.push_back(entry.path().filename().string());
    if (!pc::IsFatLongName(names.back())) return "Name not allowed in FAT: " + folder + "/" + names.back();
  }
  if (const auto same = pc::SameFatName(names))
    return "Names differ only in case: " + folder + "/" + same->first + ", " + same->second;
  return std::nullopt;
}

// Whether `inner` is `outer` or lies below it (both canonical).
bool Within(const fs::path& inner, const fs::path& outer) {
  return std::mismatch(inner.begin(), inner.end(), outer.begin(), outer.end()).second == outer.end();
}

// What stops the copy of a whole tree before anything of it is written: a
// name problem in any of its folders, an entry that is neither a file nor a
// folder, or a link to a folder that holds the link (".", "..", "/") or a
// folder on the way to it (two links that lead to each other), which the
// copy would follow without end. The tree is walked breadth-first as the
// copy walks it; `trail` holds the canonical paths of the folders on the
// way to a folder, the folder last.
std::optional<std::string> TreeProblem(const std::string& root) {
  struct Pending {
    std::string folder;
    std::vector<fs::path> trail;
  };
  std::error_code error;
  std::vector<Pending> pending{{root, {fs::canonical(root, error)}}};
  for (size_t i = 0; i < pending.size(); ++i) {
    const Pending here = pending[i];  // a copy: the list grows meanwhile
    // A folder that cannot be listed fails when the copy reaches it.
    const auto entries = FolderEntries(here.folder);
    if (!entries) continue;
    if (const auto problem = NameProblem(here.folder, *entries)) return problem;
    for (const fs::directory_entry& entry : *entries) {
      const std::string path = here.folder + "/" + entry.path().filename().string();
      // A pipe or a device would keep the copy waiting for its end; a link
      // to nothing has no bytes to copy.
      const bool folder = entry.is_directory(error);
      if (!folder && !entry.is_regular_file(error)) return "Not a file or folder: " + path;
      if (!folder) continue;
      const fs::path target = fs::canonical(entry.path(), error);
      if (entry.is_symlink(error) && std::any_of(here.trail.begin(), here.trail.end(), [&](const fs::path& on_the_way) {
            return Within(on_the_way, target);
          }))
        return "Link to a folder that holds it: " + path;
      pending.push_back({path, here.trail});
      pending.back().trail.push_back(target);
    }
  }
  return std::nullopt;
}

}  // namespace

bool CFenwrightDlg::BurnNandDiskImages() {
  return media_.PartitionNandDisk() && media_.WriteNandPartitionImage(settings.burn_image_1, 0) &&
         media_.WriteNandPartitionImage(settings.burn_image_2, 1);
}

bool CFenwrightDlg::PrepareNandVolumes() { return media_.PartitionNandDisk() && media_.FormatNandPartitions(); }

bool CFenwrightDlg::BurnSdDiskImages() {
  return media_.PartitionSdDisk() && media_.WriteSdPartitionImage(settings.burn_image_1, 0) &&
         media_.WriteSdPartitionImage(settings.burn_image_2, 1);
}

bool CFenwrightDlg::PrepareSdVolumes() { return media_.PartitionSdDisk() && media_.FormatSdPartitions(); }

bool CFenwrightDlg::FindDriveByVolumeLabel(const std::string& label) {
  if (!links_.volumes) return false;
  for (const pc::device::Volume& volume : links_.volumes->BoardVolumes()) {
    m_drive_root = volume.root;
    if (volume.label == label) return true;
  }
  return false;
}

bool CFenwrightDlg::CopyFolderToVolume() {
  m_folder_list.clear();
  m_files_copied = 0;
  copy_cause_.clear();
  if (m_copy_source.empty()) {
    ui_.SetProgress(kIdProgress, 100);
    return true;
  }
  while (m_copy_source.size() > 1 && m_copy_source.back() == '/') m_copy_source.pop_back();
  if (const auto problem = TreeProblem(m_copy_source)) {
    ui_.MessageBox(*problem, kAppTitle);
    copy_cause_ = *problem;
    return false;
  }
  if (CopyFolderFiles(m_copy_source) != 0) return false;
  ui_.SetProgress(kIdProgress, 50);
  // The list grows while it is walked: the tree is copied breadth-first.
  for (size_t i = 0; i < m_folder_list.size(); ++i) {
    const std::string folder = m_folder_list[i];
    if (CopyFolderFiles(folder) != 0) return false;
    ui_.SetProgress(kIdProgress, static_cast<int>(static_cast<double>(i + 1) * 50.0 /
                                                      static_cast<double>(m_folder_list.size()) + 50.0));
  }
  ui_.SetProgress(kIdProgress, 100);
  return true;
}

int CFenwrightDlg::CopyFolderFiles(const std::string& folder) {
  // A folder that cannot be listed (a source that does not exist) copies
  // nothing: that is a failure, not an empty folder.
  const auto entries = FolderEntries(folder);
  if (!entries || !links_.volumes) {
    copy_cause_ = "Cannot read the folder " + folder;
    return -1;
  }
  pc::device::VolumeAccess& volume = *links_.volumes;
  std::vector<std::pair<std::string, std::string>> copied;  // source, relative
  for (const fs::directory_entry& entry : *entries) {
    const std::string source = folder + "/" + entry.path().filename().string();
    const std::string relative = source.substr(m_copy_source.size() + 1);
    std::error_code error;
    if (entry.is_directory(error)) {
      if (m_folder_list.size() >= kMaxFolders) {
        ui_.MessageBox("Total Folder Number more than 50000", kAppTitle);
        copy_cause_ = "More than 50000 folders in " + m_copy_source;
        return -1;
      }
      m_folder_list.push_back(source);
      volume.MakeFolder(m_drive_root, relative);
      continue;
    }
    if (!volume.CopyFile(source, m_drive_root, relative)) {
      ui_.MessageBox("Couldn't copy file.", kAppTitle);
      copy_cause_ = "The volume did not take " + source;
      return -1;
    }
    if (!CompareFiles(source, relative)) return Differs(source);
    copied.emplace_back(source, relative);
    ++m_files_copied;
  }
  // Each file was compared right after its copy; a later file of the folder
  // that the volume took for the same name (its FAT folds more letters than
  // the name check) has replaced it since. Only a look at all of them once
  // the folder is done sees that.
  for (const auto& [source, relative] : copied) {
    if (!CompareFiles(source, relative)) return Differs(source);
  }
  return 0;
}

int CFenwrightDlg::Differs(const std::string& source) {
  ui_.MessageBox("Compare the both to be different.", kAppTitle);
  copy_cause_ = "The copy on the volume differs from " + source;
  return -1;
}

bool CFenwrightDlg::CompareFiles(const std::string& source, const std::string& relative) {
  std::ifstream first(source, std::ios::binary);
  auto second = links_.volumes ? links_.volumes->OpenFile(m_drive_root, relative) : nullptr;
  if (!first || !second) return false;
  first.seekg(0, std::ios::end);
  second->seekg(0, std::ios::end);
  if (first.tellg() != second->tellg()) return false;
  first.seekg(0);
  second->seekg(0);
  std::vector<char> a(kComparePiece), b(kComparePiece);
  while (first && *second) {
    first.read(a.data(), static_cast<std::streamsize>(a.size()));
    second->read(b.data(), static_cast<std::streamsize>(b.size()));
    if (first.gcount() != second->gcount() ||
        !std::equal(a.begin(), a.begin() + first.gcount(), b.begin()))
      return false;
  }
  return true;
}

}  // namespace fenwright
