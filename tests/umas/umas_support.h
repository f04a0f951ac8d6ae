// What the UMAS tests share: simulated USB disks to plug into the bus, the
// FAT library and the driver started for each test, and the check that a
// test leaves nothing of the driver or the core behind.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "umas.h"
#include "usbh_peers/mass_storage_device.h"
#include "zebfat.h"

namespace umas_test {

using sim::usbh::BulkOnlyDevice;
using sim::usbh::CbiDevice;
using sim::usbh::Fault;
using sim::usbh::MassStorageConfig;
using sim::usbh::ScsiTarget;
using sim::usbh::Stage;
using sim::storage::TestDisk;

// A USB disk: its media, the SCSI target over them and the device on the
// bus (Bulk-only unless the configuration says otherwise).
struct UsbDisk {
  explicit UsbDisk(MassStorageConfig config = {}) : config(config) {}
  // A disk that goes out of scope leaves the bus first.
  ~UsbDisk() {
    if (port >= 0) sim::usbh::detach(port);
  }
  UsbDisk(const UsbDisk&) = delete;
  UsbDisk& operator=(const UsbDisk&) = delete;

  // A LUN over a RAM disk of 'sectors' 512-byte sectors.
  int add_ram_lun(UINT32 sectors, UINT32 block_size = 512) {
    media.push_back(TestDisk::ram(sectors));
    return target.add_lun(*media.back(), block_size);
  }
  int add_lun(std::unique_ptr<TestDisk> disk, UINT32 block_size = 512) {
    media.push_back(std::move(disk));
    return target.add_lun(*media.back(), block_size);
  }
  sim::usbh::MassStorageDevice& make() {
    if (config.protocol == 0x50)
      device = std::make_unique<BulkOnlyDevice>(target, config);
    else
      device = std::make_unique<CbiDevice>(target, config);
    return *device;
  }
  BulkOnlyDevice& bulk() { return static_cast<BulkOnlyDevice&>(*device); }
  void plug(sim::usbh::Speed speed = sim::usbh::Speed::high) {
    if (!device) make();
    port = sim::usbh::plug(*device, speed);
  }
  void unplug() {
    sim::usbh::unplug(port);
    port = -1;
  }

  MassStorageConfig config;
  std::vector<std::unique_ptr<TestDisk>> media;
  ScsiTarget target;
  std::unique_ptr<sim::usbh::MassStorageDevice> device;
  sim::usbh::Port port = -1;
};

inline std::vector<UMAS_DATA_T*> g_connected;
inline std::vector<UMAS_DATA_T*> g_disconnected;

// The FAT library and the driver run for each test; the callbacks record
// which devices came and went. At the end nothing of the driver may be left
// with the core.
class UmasTest : public testing::Test {
 protected:
  void SetUp() override {
    g_connected.clear();
    g_disconnected.clear();
    ASSERT_EQ(fsInitFileSystem(), 0);
    umass_register_connect([](UMAS_DATA_T* u) { g_connected.push_back(u); });
    umass_register_disconnect([](UMAS_DATA_T* u) { g_disconnected.push_back(u); });
    ASSERT_EQ(UMAS_InitUmasCore(), 0);
  }
  void TearDown() override {
    UMAS_RemoveUmasCore();
    sim::usbh::run_hub();
    fsCloseFileSystem();
    umass_register_connect(nullptr);
    umass_register_disconnect(nullptr);
    EXPECT_EQ(sim::usbh::live_allocations(), 0) << "USB_malloc blocks left";
    EXPECT_EQ(sim::usbh::live_urbs(), 0) << "URBs left";
  }

  // The record of the last device that came up.
  static UMAS_DATA_T* last_device() { return g_connected.empty() ? nullptr : g_connected.back(); }
  // The FAT disk of a LUN of a device (null when the LUN has none).
  static PDISK_T* disk_of(UMAS_DATA_T* umas, int lun) {
    for (UMAS_DRIVE_T* d = umas->drive_list; d != nullptr; d = d->next)
      if (d->lun_no == lun) return d->client;
    return nullptr;
  }
  // The drive letter of a disk's first volume, or 0.
  static char letter_of(PDISK_T* disk) {
    if (disk == nullptr || disk->ptPartList == nullptr || disk->ptPartList->ptLDisk == nullptr) return 0;
    return static_cast<char>(disk->ptPartList->ptLDisk->nDriveNo);
  }
};

// Every line of 'text' that starts with one of 'prefixes', in order.
inline std::vector<std::string> lines_starting(const std::vector<std::string>& lines,
                                               const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  for (const std::string& line : lines)
    for (const std::string& p : prefixes)
      if (line.rfind(p, 0) == 0) {
        out.push_back(line);
        break;
      }
  return out;
}

}  // namespace umas_test
