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
class BoardVcomLink;
}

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
// pc::device::DrivePath(drive), and, with a link, a virtual COM port.
struct BoardSlot {
  Board* board;
  std::string drive;
  BoardVcomLink* vcom = nullptr;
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

// The port record of a board's virtual COM port: class "MCUPorts", port
// "COM<number>", the board's description, the link's pseudo-terminal.
constexpr int kFirstBoardComPort = 3;
void AddBoardPortToTree(pc::device::DeviceTree& tree, const BoardVcomLink& link, int number);

// The device tree of the present boards, on top of `base` (other devices):
// each board's USB device, disk and drive, and the port of a board with a
// link (COM3 for the first slot, COM4 for the second...).
class BoardDeviceSource : public pc::device::DeviceSource {
 public:
  std::vector<BoardSlot> boards;
  pc::device::DeviceTree base;
  std::optional<pc::device::DeviceTree> Snapshot() override;
};

}  // namespace boardsim
