/*
 * Takes one snapshot of the device tree, lists its removable nodes, then walks down from each and
 * gathers the drives whose volumes are reached while the wanted USB device is the current one. The
 * walk is a mutual recursion: one function handles a node's volumes and removal relations, the
 * other bounds the depth and descends to the children. Both work on the shared DriveSearch, whose
 * found flag carries over from node to node. The tree pointer and the complete list of removable
 * nodes must be in place before the first walk.
 */
#include "usb_enum.h"

#include <strings.h>

#include <algorithm>

namespace writer {

namespace {

constexpr const char* kUsbPrefix = "USB\\VID";
constexpr size_t kUsbPrefixLength = 7;

// strncasecmp over the first n characters of two texts.
bool SameStart(const std::string& a, const std::string& b, size_t n) {
  return ::strncasecmp(a.c_str(), b.c_str(), n) == 0;
}

}  // namespace

bool IsDeviceRemovable(const DeviceTree& tree, size_t device) { return tree.nodes[device].removable; }

bool IsDeviceListed(const std::vector<size_t>& set, size_t node) {
  return std::find(set.begin(), set.end(), node) != set.end();
}

void MatchWantedDeviceId(DriveSearch& search, const std::string& instance_id) {
  // Any other kind of identifier leaves the flag alone, so a disk or volume node below a USB
  // device keeps the verdict of the last USB node visited.
  if (!SameStart(instance_id, kUsbPrefix, kUsbPrefixLength)) return;
  // With four-digit ids, USB\VID_1234&PID_5678 is exactly 21 characters, so a serial number after
  // it plays no part.
  search.g_device_found = SameStart(instance_id, search.wanted_device_id, kWantedIdLength);
}

void CollectVolumeDriveLetters(DriveSearch& search, size_t node, int depth, std::vector<std::string>& letters) {
  const DeviceTree& tree = *search.tree;
  const auto& device = tree.nodes[node];
  MatchWantedDeviceId(search, device.instance_id);
  for (const auto& interface : device.volume_interfaces) {
    auto volume = tree.VolumeName(interface);
    // The first interface without a volume name ends the loop for this node; its removal relations
    // are still followed.
    if (!volume) break;
    for (const auto& drive : tree.drives) {
      if (drive.volume_name == *volume && search.g_device_found) letters.push_back(drive.drive);
    }
  }
  for (const auto& related : device.removal_relations) {
    if (auto other = tree.FindById(related)) WalkDeviceTree(search, *other, depth + 1, letters);
  }
}

void WalkDeviceTree(DriveSearch& search, size_t node, int depth, std::vector<std::string>& letters) {
  // A tree holds no cycle, so no walk goes deeper than it has nodes; removal
  // relations that loop back end here instead of recursing without end.
  if (depth > static_cast<int>(search.tree->nodes.size())) return;
  CollectVolumeDriveLetters(search, node, depth, letters);
  for (size_t child : search.tree->nodes[node].children) {
    // A removable child is a starting point of its own, so descending here would collect its
    // drives twice.
    if (!IsDeviceListed(search.g_removable_devices, child)) WalkDeviceTree(search, child, depth + 1, letters);
  }
}

std::string DescribeDeviceDrives(DriveSearch& search, size_t device, size_t size) {
  WalkDeviceTree(search, device, 1, search.g_drive_letters);
  const auto& node = search.tree->nodes[device];
  std::string text = !node.friendly_name.empty() ? node.friendly_name
                     : !node.description.empty() ? node.description
                                                 : "Device";
  if (!search.g_drive_letters.empty()) {
    text += " - Drive (";
    for (size_t i = 0; i < search.g_drive_letters.size(); ++i) {
      text += (i ? "," : "") + search.g_drive_letters[i] + ":";
    }
    text += ")";
  }
  // Tested after the walk, so the drives are collected even when there is no room for text, and
  // before size - 1 could wrap around.
  if (size == 0) return {};
  if (text.size() > size - 1) text.resize(size - 1);
  return text;
}

void FindWantedDeviceDrives(DeviceSource& source, DriveSearch& search, pc::LogFile& log, pc::TraceConsole& console) {
  search.g_device_found = false;
  search.g_removable_devices.clear();
  const auto tree = source.Snapshot();
  if (!tree) return;
  search.tree = &*tree;

  for (size_t i = 0; i < tree->nodes.size(); ++i) {
    if (IsDeviceListed(search.g_removable_devices, i) || !IsDeviceRemovable(*tree, i)) continue;
    const std::string& id = tree->nodes[i].instance_id;
    console.Print("Instance id " + id + "\n\n");
    log.Append(id + "\n");
    search.g_removable_devices.push_back(i);
  }
  for (size_t device : search.g_removable_devices) {
    const std::string text = DescribeDeviceDrives(search, device, kDescriptionSize);
    console.Print("Device Descriptor " + text + "\n");
    log.Append("\nDevice Descriptor " + text + "\n");
  }
  search.g_removable_devices.clear();
  // The snapshot is local to this function, so the pointer must not outlive the call.
  search.tree = nullptr;
}

}  // namespace writer
