// Device arrival and removal as the window's device-change handler takes
// them, from snapshots of the present devices: on Linux a poll of sysfs, for
// the simulated board its own device tree (plugging and unplugging it, or
// its change of identity between boot ROM and writer firmware, raise the
// same events).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "device_tree.h"

namespace pc::device {

constexpr uint32_t kDeviceArrival = 0x8000;
constexpr uint32_t kDeviceRemoveComplete = 0x8004;

class DeviceChangeWatcher {
 public:
  // No source: no events.
  explicit DeviceChangeWatcher(DeviceSource* source) : source_(source) {}
  // The events since the last poll: one removal when devices went, then one
  // arrival when devices came. The first poll only takes the devices
  // present (they arrived before the program). A snapshot that fails
  // changes nothing.
  std::vector<uint32_t> Poll();

 private:
  DeviceSource* source_;
  bool started_ = false;
  std::set<std::string> present_;
};

}  // namespace pc::device
