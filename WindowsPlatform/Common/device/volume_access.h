// The board's volumes as the PC shows them once the board runs in normal
// mode: each a labelled, writable drive. The production writer finds a
// volume by its label and copies files onto it through this interface; the
// Linux form (ByLabelVolumes) takes the volumes the user's desktop mounted,
// the simulated board its own disks.
//
// Only the board's own volumes are listed: a drive of the PC that happens to
// carry the same label is never written.
#pragma once

#include <filesystem>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "device_tree.h"

namespace pc::device {

struct Volume {
  std::string label;
  std::string root;  // what the files of the volume are reached under
};

class VolumeAccess {
 public:
  virtual ~VolumeAccess() = default;
  // The board's volumes now present, in a fixed order (the first of two
  // with the same label is the one to use).
  virtual std::vector<Volume> BoardVolumes() = 0;
  // Paths on a volume are `root` and a relative path with '/' separators.
  // A folder that exists already is not an error.
  virtual bool MakeFolder(const std::string& root, const std::string& relative) = 0;
  // Copies a host file onto the volume, replacing a file of that name.
  virtual bool CopyFile(const std::filesystem::path& source, const std::string& root,
                        const std::string& relative) = 0;
  // A file of the volume for reading, or nothing.
  virtual std::unique_ptr<std::istream> OpenFile(const std::string& root, const std::string& relative) = 0;
};

// Linux: the volumes named in `by_label` (/dev/disk/by-label: the label,
// with "\xHH" escapes, as a link to the partition's node) whose disk belongs
// to the board (below a USB device of the board's vendor in `devices`) and
// that are mounted (`mounts`, as /proc/self/mounts); the root is the mount
// point.
class ByLabelVolumes : public VolumeAccess {
 public:
  ByLabelVolumes(DeviceSource& devices, std::filesystem::path by_label = "/dev/disk/by-label",
                 std::filesystem::path mounts = "/proc/self/mounts")
      : devices_(devices), by_label_(std::move(by_label)), mounts_(std::move(mounts)) {}

  std::vector<Volume> BoardVolumes() override;
  bool MakeFolder(const std::string& root, const std::string& relative) override;
  bool CopyFile(const std::filesystem::path& source, const std::string& root, const std::string& relative) override;
  std::unique_ptr<std::istream> OpenFile(const std::string& root, const std::string& relative) override;

 private:
  DeviceSource& devices_;
  std::filesystem::path by_label_, mounts_;
};

// The volume interfaces ("/dev/sdb") of the disks below USB devices whose
// instance id carries `vendor` ("VID_0416").
std::vector<std::string> BoardDisks(const DeviceTree& tree, const std::string& vendor);
// A label as /dev/disk/by-label writes it, with its "\xHH" escapes undone.
std::string UnescapeLabel(const std::string& name);

}  // namespace pc::device
