/*
 * Builds a device tree out of the links and attribute files of a sysfs folder. USB devices and
 * disks are first collected with their real paths, then sorted so that parents can be found by
 * comparing paths. The map of disks that AddDisks returns ties the later steps together: it
 * supplies the volume names and tells AddDrives which generic SCSI nodes belong to a disk. Serial
 * ports are read separately and do not become nodes.
 */
#include "device_tree.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

namespace pc::device {

namespace fs = std::filesystem;

size_t DeviceTree::Add(DeviceNode node, std::optional<size_t> parent) {
  nodes.push_back(std::move(node));
  const size_t index = nodes.size() - 1;
  // Children are stored as indexes because push_back may move the nodes. The parent must already
  // be in the tree.
  if (parent) nodes[*parent].children.push_back(index);
  return index;
}

std::optional<size_t> DeviceTree::FindById(const std::string& instance_id) const {
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].instance_id == instance_id) return i;
  }
  return std::nullopt;
}

std::optional<std::string> DeviceTree::VolumeName(const std::string& interface_path) const {
  for (const auto& [path, volume] : interface_volumes) {
    if (path == interface_path) return volume;
  }
  return std::nullopt;
}

namespace {

// The first line of a sysfs attribute, trailing blanks cut; empty when absent.
std::string Attribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// Class and bus entries are links, so only their resolved paths show the hierarchy and can be
// matched with each other. A link that is absent or broken gives nothing instead of throwing.
std::optional<fs::path> RealPath(const fs::path& link) {
  std::error_code error;
  auto path = fs::canonical(link, error);
  if (error) return std::nullopt;
  return path;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Entries of a folder sorted by name; none when it cannot be read.
std::vector<fs::directory_entry> Entries(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) entries.push_back(*it);
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Trailing decimal number of a name ("sg12" -> 12), -1 when none.
long TrailingNumber(const std::string& name) {
  size_t at = name.find_last_not_of("0123456789");
  at = at == std::string::npos ? 0 : at + 1;
  // At most 9 digits are accepted, which keeps std::stol within range.
  if (at == name.size() || name.size() - at > 9) return -1;
  return std::stol(name.substr(at));
}

// Compares whole path components, so "1-10" is not below "1-1". A path is not below itself.
bool IsBelow(const fs::path& path, const fs::path& ancestor) {
  auto [a, p] = std::mismatch(ancestor.begin(), ancestor.end(), path.begin(), path.end());
  return a == ancestor.end() && p != path.end();
}

struct Found {
  fs::path path;
  DeviceNode node;
};

void AddUsbDevices(const fs::path& root, std::vector<Found>& found) {
  for (const auto& entry : Entries(root / "bus" / "usb" / "devices")) {
    const std::string name = entry.path().filename().string();
    auto path = RealPath(entry.path());
    if (name.find(':') != std::string::npos || !path) continue;  // interfaces are not devices
    DeviceNode node;
    std::string serial = Attribute(*path / "serial");
    // Without a serial number the bus name, such as "1-2", takes its place, so two devices of the
    // same model keep different ids.
    node.instance_id = "USB\\VID_" + Upper(Attribute(*path / "idVendor")) + "&PID_" +
                       Upper(Attribute(*path / "idProduct")) + "\\" + (serial.empty() ? name : serial);
    // Root hubs stay; every device on a port that is not fixed can go.
    node.removable = name.rfind("usb", 0) != 0 && Attribute(*path / "removable") != "fixed";
    node.description = Attribute(*path / "product");
    found.push_back({*path, std::move(node)});
  }
}

// Disks: block devices that are not partitions and have a device; the map
// from each disk's SCSI device to its block name.
std::map<fs::path, std::string> AddDisks(const fs::path& root, std::vector<Found>& found) {
  std::map<fs::path, std::string> disks;
  for (const auto& entry : Entries(root / "class" / "block")) {
    const std::string name = entry.path().filename().string();
    auto device = RealPath(entry.path() / "device");
    // Partitions are left out, and so are block devices with no device link behind them.
    if (!device || fs::exists(entry.path() / "partition")) continue;
    DeviceNode node;
    node.instance_id = "SCSI\\DISK\\" + device->filename().string();
    node.description = Attribute(*device / "vendor") + " " + Attribute(*device / "model");
    node.volume_interfaces.push_back("/dev/" + name);
    // The key is the resolved device path, the same one AddDrives gets from an sg entry, which is
    // how the two names of one disk meet.
    disks[*device] = name;
    found.push_back({*device, std::move(node)});
  }
  return disks;
}

void AddDrives(const fs::path& root, const std::map<fs::path, std::string>& disks, DeviceTree& tree) {
  std::vector<std::pair<long, DriveRoot>> drives;
  for (const auto& entry : Entries(root / "class" / "scsi_generic")) {
    const std::string name = entry.path().filename().string();
    auto device = RealPath(entry.path() / "device");
    if (!device) continue;
    auto disk = disks.find(*device);
    // A generic node whose device is not in the disk map has no volume to show and is skipped.
    if (disk != disks.end()) drives.push_back({TrailingNumber(name), {name, disk->second}});
  }
  // Entries come sorted by name, which puts sg10 before sg2; the numbers restore the drive order.
  std::stable_sort(drives.begin(), drives.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [number, drive] : drives) tree.drives.push_back(std::move(drive));
}

void AddPorts(const fs::path& root, DeviceTree& tree) {
  constexpr const char* kDriver = "cdc_acm";
  constexpr const char* kClass = "MCUPorts";
  // The class is listed whenever the driver's folder exists, even with no port present, so a known
  // class without ports differs from an unknown one.
  if (!fs::exists(root / "bus" / "usb" / "drivers" / kDriver)) return;
  tree.device_classes.push_back(kClass);
  std::vector<std::pair<long, ComPortRecord>> ports;
  for (const auto& entry : Entries(root / "class" / "tty")) {
    const std::string name = entry.path().filename().string();
    auto device = RealPath(entry.path() / "device");
    auto driver = RealPath(entry.path() / "device" / "driver");
    if (name.rfind("ttyACM", 0) != 0 || !device || !driver || driver->filename() != kDriver) continue;
    std::string description = Attribute(*device / "interface");
    // The tty's device is a USB interface; the folder above it is the USB device, which holds the
    // product text.
    if (description.empty()) description = Attribute(device->parent_path() / "product");
    // Skips the 6 characters of "ttyACM", so "ttyACM3" becomes "COM3" and opens as "/dev/ttyACM3".
    const std::string number = name.substr(6);
    ports.push_back({TrailingNumber(name), {kClass, "COM" + number, description, "/dev/" + name}});
  }
  std::stable_sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [number, port] : ports) tree.ports.push_back(std::move(port));
}

}  // namespace

std::optional<DeviceTree> ReadSysfsDeviceTree(const fs::path& root) {
  std::error_code error;
  if (!fs::is_directory(root / "bus" / "usb" / "devices", error)) return std::nullopt;
  std::vector<Found> found;
  AddUsbDevices(root, found);
  const auto disks = AddDisks(root, found);
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.path < b.path; });

  // In path order a node's parent, the nearest node above it, comes first.
  DeviceTree tree;
  for (size_t i = 0; i < found.size(); ++i) {
    std::optional<size_t> parent;
    // Searching backwards meets the deepest ancestor first, since a longer path sorts after its
    // own beginnings. Each entry is added as one node in this order, so index j in found is also
    // its index in the tree.
    for (size_t j = i; j-- > 0;) {
      if (IsBelow(found[i].path, found[j].path)) {
        parent = j;
        break;
      }
    }
    // Only the node is moved out; the path stays in found for the comparisons of later entries.
    tree.Add(std::move(found[i].node), parent);
  }
  for (const auto& [device, name] : disks) tree.interface_volumes.push_back({"/dev/" + name, name});
  AddDrives(root, disks, tree);
  AddPorts(root, tree);
  return tree;
}

}  // namespace pc::device
