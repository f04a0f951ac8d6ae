// The device back ends a writer program talks to the board through: the
// drive opener and device snapshots for the vendor commands, and the serial
// port and method request of the virtual COM port. The program picks the
// real ones (SG_IO, sysfs, termios) or the simulated board's; nothing here
// is owned.
#pragma once

#include <functional>
#include <memory>

#include "device_tree.h"
#include "flash_method.h"
#include "scsi_pass_through.h"
#include "serial_port.h"
#include "volume_access.h"

namespace pc::device {

struct DeviceLinks {
  ScsiDeviceOpener* opener = nullptr;
  DeviceSource* devices = nullptr;
  // A new serial back end for a virtual COM port; empty: termios.
  std::function<std::unique_ptr<SerialPort>()> open_serial;
  // The virtual COM driver's method request; none on Linux serial drivers.
  FlashMethodControl* flash_method = nullptr;
  // The board's volumes once it runs in normal mode.
  VolumeAccess* volumes = nullptr;
};

}  // namespace pc::device
