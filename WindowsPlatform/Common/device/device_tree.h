// A model of the present devices for the USB and drive enumeration and the
// COM-port lookup: a tree of device nodes with their volume interfaces, the
// drives that resolve volumes to names, and the serial ports by device class.
// ReadSysfsDeviceTree builds it from a sysfs folder (the real /sys, or a fake
// folder in tests); tests and the simulated board may also fill it directly.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pc::device {

struct DeviceNode {
  // "USB\VID_0416&PID_5593\<serial>" for a USB device; other nodes carry
  // their own kind ("SCSI\DISK\6:0:0:0").
  std::string instance_id;
  bool removable = false;
  std::string friendly_name;  // empty when the device has none
  std::string description;
  std::vector<std::string> volume_interfaces;  // interface paths of its volumes
  std::vector<std::string> removal_relations;  // instance ids of devices removed with it
  std::vector<size_t> children;                // node indexes, in order
};

// A drive that can be opened: its name ("sg2", opened as /dev/sg2) and the
// volume it shows.
struct DriveRoot {
  std::string drive;
  std::string volume_name;
};

// The path that opens a drive for pass-through ("/dev/sg2").
inline std::string DrivePath(const std::string& drive) { return "/dev/" + drive; }

struct ComPortRecord {
  std::string device_class;  // "MCUPorts" for the board's virtual COM ports
  std::string port_name;     // "COM" and a number
  std::string description;   // the device description
  std::string path;          // what to open
};

struct DeviceTree {
  std::vector<DeviceNode> nodes;                                       // every present device, in enumeration order
  std::vector<std::pair<std::string, std::string>> interface_volumes;  // interface path, volume name
  std::vector<DriveRoot> drives;                                       // in drive order
  std::vector<std::string> device_classes;                             // port classes known
  std::vector<ComPortRecord> ports;

  // Appends a node (a child of `parent` when given); its index.
  size_t Add(DeviceNode node, std::optional<size_t> parent = std::nullopt);
  std::optional<size_t> FindById(const std::string& instance_id) const;
  // The volume name of an interface path, or nothing.
  std::optional<std::string> VolumeName(const std::string& interface_path) const;
};

// The device tree of the sysfs folder `root` (normally "/sys"); nothing when
// its USB device list cannot be read. USB devices (bus/usb/devices) and SCSI
// disks (class/block) become nodes, each the child of the nearest node above
// it in the device hierarchy; a disk has one volume interface ("/dev/sdb");
// an sg node of a disk (class/scsi_generic) is a drive showing that volume;
// ttyACM<n> ports of the USB virtual COM driver (cdc_acm) are ports "COM<n>"
// of class "MCUPorts", described by their interface or product text.
std::optional<DeviceTree> ReadSysfsDeviceTree(const std::filesystem::path& root);

// Where a search takes its snapshot of the present devices.
class DeviceSource {
 public:
  virtual ~DeviceSource() = default;
  // The present devices, or nothing when they cannot be listed.
  virtual std::optional<DeviceTree> Snapshot() = 0;
};

class SysfsDeviceSource : public DeviceSource {
 public:
  explicit SysfsDeviceSource(std::filesystem::path root = "/sys") : root_(std::move(root)) {}
  std::optional<DeviceTree> Snapshot() override { return ReadSysfsDeviceTree(root_); }

 private:
  std::filesystem::path root_;
};

// A fixed tree (tests, the simulated board); `tree` empty: listing fails.
class FixedDeviceSource : public DeviceSource {
 public:
  std::optional<DeviceTree> tree;
  std::optional<DeviceTree> Snapshot() override { return tree; }
};

}  // namespace pc::device
