// SCSI pass-through on Linux: the SCSI generic driver's SG_IO on /dev/sg*.
// Opening an sg node for vendor commands needs root (or write access to the
// node). The storage descriptor comes from INQUIRY and, for the bus, from
// sysfs (a drive whose device lies below a USB device is on bus USB).
#pragma once

#include <filesystem>

#include "scsi_pass_through.h"

namespace pc::device {

class SgScsiDevice : public ScsiDevice {
 public:
  // Takes over the open descriptor `fd` of the node `name` ("sg2").
  SgScsiDevice(int fd, std::string name, std::filesystem::path sysfs_root);
  ~SgScsiDevice() override;
  SgScsiDevice(const SgScsiDevice&) = delete;
  SgScsiDevice& operator=(const SgScsiDevice&) = delete;

  int Execute(PassThroughBlock& block, uint8_t* data) override;
  int QueryStorageDescriptor(StorageDescriptor& descriptor) override;

 private:
  int fd_;
  std::string name_;
  std::filesystem::path sysfs_root_;
};

// Opens /dev/sg* nodes (or any path of an sg node), checking that it is one.
class SgDeviceOpener : public ScsiDeviceOpener {
 public:
  explicit SgDeviceOpener(std::filesystem::path sysfs_root = "/sys") : sysfs_root_(std::move(sysfs_root)) {}
  std::unique_ptr<ScsiDevice> Open(const std::string& path, int& error) override;

 private:
  std::filesystem::path sysfs_root_;
};

// True when the SCSI device of the sg node `name` sits below a USB device in
// the sysfs tree under `sysfs_root`.
bool SgNodeIsOnUsb(const std::filesystem::path& sysfs_root, const std::string& name);

}  // namespace pc::device
