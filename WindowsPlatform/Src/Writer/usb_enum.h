// USB device and drive enumeration: among the present devices, find the
// removable USB device whose instance identifier begins with the wanted
// identifier ("USB\VID_%s&PID_%s") and collect the drives of the volumes
// that belong to it, in the order found. Shared by Brantwick and Fenwright.
//
// The walk runs over a snapshot of the device tree (device_tree.h): from
// sysfs on Linux, a fixed tree in tests and for the simulated board.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "device_tree.h"
#include "log_file.h"
#include "trace_console.h"

namespace writer {

using pc::device::DeviceSource;
using pc::device::DeviceTree;

// The state of one search.
struct DriveSearch {
  std::string wanted_device_id;              // m_wanted_device_id / g_wanted_device_id
  std::vector<std::string> g_drive_letters;  // drives found, in order; the caller empties it
  bool g_device_found = false;               // inside the wanted USB device
  std::vector<size_t> g_removable_devices;   // node indexes
  const DeviceTree* tree = nullptr;          // the snapshot being walked
};

// The identifier compared: the first 21 characters, case-insensitive.
constexpr size_t kWantedIdLength = 21;
// Room of a device description.
constexpr size_t kDescriptionSize = 512;

// Runs one search; the drives are in search.g_drive_letters. Traces go to
// the console and to log.txt.
void FindWantedDeviceDrives(DeviceSource& source, DriveSearch& search, pc::LogFile& log, pc::TraceConsole& console);

bool IsDeviceRemovable(const DeviceTree& tree, size_t device);
bool IsDeviceListed(const std::vector<size_t>& set, size_t node);
void MatchWantedDeviceId(DriveSearch& search, const std::string& instance_id);
void WalkDeviceTree(DriveSearch& search, size_t node, int depth, std::vector<std::string>& letters);
void CollectVolumeDriveLetters(DriveSearch& search, size_t node, int depth, std::vector<std::string>& letters);
// "<name>" or "<name> - Drive (sg2:,sg3:)", cut to size - 1 characters.
std::string DescribeDeviceDrives(DriveSearch& search, size_t device, size_t size);

}  // namespace writer
