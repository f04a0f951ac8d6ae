/*
 * Connects simulated boards to the drive and device-tree interfaces. A snapshot lists the boards
 * on the bus under their drive names, the opener turns such a drive's path into a handle, and the
 * handle passes commands on until the board's generation changes.
 */
#include "board_links.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "board_vcom.h"

namespace boardsim {

int BoardScsiDevice::Execute(PassThroughBlock& block, uint8_t* data) {
  if (Stale()) return ENODEV;
  const int error = board_.Execute(block, data);
  // Paced after the command and outside the board's lock, so a slow link delays this caller
  // without keeping the board locked.
  board_.PaceLink(block.DataTransferLength());
  return error;
}

int BoardScsiDevice::QueryStorageDescriptor(StorageDescriptor& descriptor) {
  if (Stale()) return ENODEV;
  descriptor = board_.Descriptor();
  return 0;
}

std::unique_ptr<pc::device::ScsiDevice> BoardScsiOpener::Open(const std::string& path, int& error) {
  for (const BoardSlot& slot : boards) {
    if (pc::device::DrivePath(slot.drive) != path) continue;
    // The first slot with this path decides: when its board is off the bus, the result is ENOENT.
    if (!slot.board->Present()) break;
    error = 0;
    return std::make_unique<BoardScsiDevice>(*slot.board);
  }
  error = ENOENT;
  return nullptr;
}

void AddBoardToTree(pc::device::DeviceTree& tree, Board& board, const std::string& drive) {
  if (!board.Present()) return;
  char id[64];
  std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X\\", kVendorId, board.ProductId());
  const StorageDescriptor d = board.Descriptor();
  const std::string serial = "SIM-" + drive;
  // This text joins the disk to its volume, and the volume text joins that to the drive, so each
  // must be identical in both records.
  const std::string interface = "\\\\?\\STORAGE#Volume#" + serial;
  const std::string volume = "\\\\?\\Volume{" + serial + "}\\";
  size_t usb = tree.Add({id + serial, true, "", "USB Mass Storage Device", {}, {}, {}});
  tree.Add({"USBSTOR\\DISK&VEN_" + d.vendor + "\\" + serial,
            false,
            d.vendor + " " + d.product,
            "Disk drive",
            {interface},
            {},
            {}},
           usb);
  tree.interface_volumes.push_back({interface, volume});
  tree.drives.push_back({drive, volume});
}

void AddBoardPortToTree(pc::device::DeviceTree& tree, const BoardVcomLink& link, int number) {
  constexpr const char* kPortClass = "MCUPorts";
  auto& classes = tree.device_classes;
  if (std::find(classes.begin(), classes.end(), kPortClass) == classes.end()) classes.push_back(kPortClass);
  tree.ports.push_back({kPortClass, "COM" + std::to_string(number), "Halvern ARM 926-Based MCU Ports", link.PortPath()});
}

std::optional<pc::device::DeviceTree> BoardDeviceSource::Snapshot() {
  pc::device::DeviceTree tree = base;
  for (size_t i = 0; i < boards.size(); ++i) {
    const BoardSlot& slot = boards[i];
    if (!slot.board->Present()) continue;
    AddBoardToTree(tree, *slot.board, slot.drive);
    // The number follows the slot, not the count of present boards: slot 1 stays COM4 (3 + 1)
    // while slot 0 is away.
    if (slot.vcom && !slot.vcom->PortPath().empty())
      AddBoardPortToTree(tree, *slot.vcom, kFirstBoardComPort + static_cast<int>(i));
  }
  return tree;
}

}  // namespace boardsim
