/*
 * Compares the instance ids of two successive snapshots and reports the difference as events.
 */
#include "device_changes.h"

#include <algorithm>

namespace pc::device {

std::vector<uint32_t> DeviceChangeWatcher::Poll() {
  if (!source_) return {};
  const auto tree = source_->Snapshot();
  if (!tree) return {};
  std::set<std::string> now;
  for (const DeviceNode& node : tree->nodes) now.insert(node.instance_id);
  std::vector<uint32_t> events;
  if (started_) {
    // Both sets are sorted, as std::includes requires. Going from {A, B} to {B, C} gives a
    // removal, then an arrival.
    if (!std::includes(now.begin(), now.end(), present_.begin(), present_.end()))
      events.push_back(kDeviceRemoveComplete);
    if (!std::includes(present_.begin(), present_.end(), now.begin(), now.end())) events.push_back(kDeviceArrival);
  }
  started_ = true;
  present_ = std::move(now);
  return events;
}

}  // namespace pc::device
