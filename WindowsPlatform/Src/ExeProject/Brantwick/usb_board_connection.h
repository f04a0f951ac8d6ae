// The board connection over USB: the connect thread's run (ConnectThread),
// DetectBoardUsb, the board steps of the target list, the loader download of
// a virtual COM port and the reconnect timer's look for the writer
// firmware, over the device links the program chose (a real board or the
// simulated one). The steps themselves are the shared ones of the device
// layer (board_steps.h); what is Brantwick's is the order, the waits, the
// status texts and the log lines.
#pragma once

#include <atomic>
#include <string>

#include "board_connection.h"
#include "board_link.h"
#include "board_steps.h"
#include "device_links.h"
#include "device_numbering.h"

namespace brantwick {

// The USB products of the chip families, in the order the connect thread
// tries them.
using writer::BoardProduct;
using writer::kFamilyProducts;

class UsbBoardConnection : public BoardConnection {
 public:
  // `numbering_path`: the settings file of RegisterDeviceNumber.
  UsbBoardConnection(const pc::device::DeviceLinks& links, std::string numbering_path);

  bool DetectBoardUsb(ConnectionState& state, BoardContext& context) override;
  ConnectOutcome Connect(ConnectionState& state, BoardContext& context) override;
  bool PrepareTarget(const std::string& entry, ConnectionState& state, BoardContext& context) override;
  // One download at a time: a second caller meanwhile gets no version.
  std::string AutoDownload(const std::string& port_name, BoardContext& context) override;
  bool FindWriter(ConnectionState& state, BoardContext& context) override;
  pc::device::DeviceLinks Links() const override { return links_; }

  writer::StepContext Steps(BoardContext& context) const;
  DeviceNumbering& Numbering() { return numbering_; }

 private:
  pc::device::DeviceLinks links_;
  DeviceNumbering numbering_;
  std::atomic<bool> downloading_{false};
};

}  // namespace brantwick
