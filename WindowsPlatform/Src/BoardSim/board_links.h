// The simulated board behind the device layer's interfaces: a drive that
// carries its vendor commands (ScsiDevice), an opener of its drive path, and
// its place in the device tree the enumeration walks.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board.h"
#include "device_tree.h"

namespace boardsim {

// A drive handle on the board. Like a real handle it goes stale when the
// board leaves the bus: every command then fails with ENODEV, also after the
// board came back (re-enumerated under a new identity, it needs a new open).
class BoardScsiDevice : public pc::device::ScsiDevice {
 public:
  explicit BoardScsiDevice(Board& board) : board_(board), generation_(board.Generation()) {}
  int Execute(PassThroughBlock& block, uint8_t* data) override;
  int QueryStorageDescriptor(StorageDescriptor& descriptor) override;

 private:
  bool Stale() { return !board_.Present() || board_.Generation() != generation_; }
  Board& board_;
  uint32_t generation_;
};

// Each board shows one drive, named `drive` ("simboard0"), opened by
// pc::device::DrivePath(drive).
struct BoardSlot {
  Board* board;
  std::string drive;
};

class BoardScsiOpener : public pc::device::ScsiDeviceOpener {
 public:
  std::vector<BoardSlot> boards;
  std::unique_ptr<pc::device::ScsiDevice> Open(const std::string& path, int& error) override;
};

// Adds a present board to a device tree: the removable USB device
// "USB\VID_0416&PID_xxxx\<serial>", its disk below it with one volume, and
// the drive that shows that volume.
void AddBoardToTree(pc::device::DeviceTree& tree, Board& board, const std::string& drive);

// The device tree of the present boards, on top of `base` (other devices).
class BoardDeviceSource : public pc::device::DeviceSource {
 public:
  std::vector<BoardSlot> boards;
  pc::device::DeviceTree base;
  std::optional<pc::device::DeviceTree> Snapshot() override;
};

}  // namespace boardsim
