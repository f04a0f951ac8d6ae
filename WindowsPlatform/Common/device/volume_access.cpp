/*
 * Finds the board's mounted volumes by joining three sources: the device tree gives the board's
 * disks, the by-label links give labels and partition nodes, and the mounts table gives the folder
 * of each node. A link is listed only when its node path starts with one of those disk paths and
 * has a mount point. The file operations then work on a root from that list joined with a relative
 * path.
 */
#include "volume_access.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace pc::device {

namespace {

bool IsOctal(char c) { return c >= '0' && c <= '7'; }
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A mount point of /proc/self/mounts writes blanks and a few other
// characters as octal escapes ("\040").
std::string UnescapeMountPoint(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && IsOctal(text[i + 1]) && IsOctal(text[i + 2]) && IsOctal(text[i + 3])) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 3).c_str(), nullptr, 8));
      // Skips the three digits; the loop's own step skips the backslash. "My\040Disk" becomes "My
      // Disk", while an incomplete escape is copied as it stands.
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The mount point of a device node, or nothing.
std::string MountPoint(const fs::path& mounts, const std::string& node) {
  std::ifstream in(mounts);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string device, point;
    // The line is split before unescaping, because a blank restored earlier would cut the mount
    // point short. The first entry wins when a node is mounted more than once.
    if (fields >> device >> point && device == node) return UnescapeMountPoint(point);
  }
  return {};
}

bool OwnedBy(const std::string& partition, const std::vector<std::string>& disks) {
  return std::any_of(disks.begin(), disks.end(), [&](const std::string& disk) {
    return partition.compare(0, disk.size(), disk) == 0;
  });
}

fs::path OnVolume(const std::string& root, const std::string& relative) { return fs::path(root) / relative; }

}  // namespace

std::string UnescapeLabel(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size() && IsHexDigit(name[i + 2]) && IsHexDigit(name[i + 3])) {
      out += static_cast<char>(std::strtol(name.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += name[i];
    }
  }
  return out;
}

std::vector<std::string> BoardDisks(const DeviceTree& tree, const std::string& vendor) {
  std::vector<std::string> disks;
  std::vector<size_t> pending;
  // Matching nodes are only the starting points: disks are also collected from their descendants,
  // whose own ids need not carry the vendor.
  for (size_t i = 0; i < tree.nodes.size(); ++i)
    if (tree.nodes[i].instance_id.find(vendor) != std::string::npos) pending.push_back(i);
  std::vector<bool> seen(tree.nodes.size(), false);
  while (!pending.empty()) {
    const size_t i = pending.back();
    pending.pop_back();
    // A matching child of a matching node is queued twice, once here as a start and once by its
    // parent; without this test its disks would be listed twice.
    if (seen[i]) continue;
    seen[i] = true;
    const DeviceNode& node = tree.nodes[i];
    disks.insert(disks.end(), node.volume_interfaces.begin(), node.volume_interfaces.end());
    pending.insert(pending.end(), node.children.begin(), node.children.end());
  }
  return disks;
}

std::vector<Volume> ByLabelVolumes::BoardVolumes() {
  std::vector<Volume> volumes;
  const auto tree = devices_.Snapshot();
  if (!tree) return volumes;
  const auto disks = BoardDisks(*tree, "VID_0416");
  std::error_code error;
  std::vector<fs::path> links;
  for (const auto& entry : fs::directory_iterator(by_label_, error)) links.push_back(entry.path());
  // Directory iteration has no specified order, so this sort is what makes the order of the
  // volumes fixed.
  std::sort(links.begin(), links.end());
  for (const fs::path& link : links) {
    // A relative link target counts from the folder of the link: "../../sdb1" in
    // /dev/disk/by-label resolves to "/dev/sdb1", the form that the disk list and the mounts table
    // are compared in.
    const fs::path node = fs::weakly_canonical(fs::absolute(link.parent_path() / fs::read_symlink(link, error)), error);
    if (error || !OwnedBy(node.string(), disks)) continue;
    const std::string point = MountPoint(mounts_, node.string());
    if (!point.empty()) volumes.push_back({UnescapeLabel(link.filename().string()), point});
  }
  return volumes;
}

bool ByLabelVolumes::MakeFolder(const std::string& root, const std::string& relative) {
  std::error_code error;
  fs::create_directory(OnVolume(root, relative), error);
  // The result comes from this check because create_directory also returns false for a folder that
  // already exists. Only the last folder of the path is created, so its parent must be there
  // first.
  return fs::is_directory(OnVolume(root, relative), error);
}

bool ByLabelVolumes::CopyFile(const fs::path& source, const std::string& root, const std::string& relative) {
  std::error_code error;
  return fs::copy_file(source, OnVolume(root, relative), fs::copy_options::overwrite_existing, error);
}

std::unique_ptr<std::istream> ByLabelVolumes::OpenFile(const std::string& root, const std::string& relative) {
  auto file = std::make_unique<std::ifstream>(OnVolume(root, relative), std::ios::binary);
  if (!*file) return nullptr;
  return file;
}

}  // namespace pc::device
