/*
 * Answers the window's board calls from preset values, without any hardware, and records what was
 * asked. A connect run clears both link flags, calls the test's hook and then either reports a
 * missing board or puts the preset state in place of the caller's.
 */
#include "fake_board_connection.h"

#include "brantwick_ids.h"

namespace brantwick {

ConnectionState FakeBoardConnection::DiskBoard() {
  ConnectionState state;
  state.vcom_connected = false;
  state.disk_connected = true;
  state.family_known = true;
  state.chip_family = 1;
  state.ibr_revision = 2;
  state.status_text = "Mass Storage Connected !";
  return state;
}

std::vector<std::string> FakeBoardConnection::prepared() const {
  std::lock_guard lock(mutex_);
  return prepared_;
}

bool FakeBoardConnection::DetectBoardUsb(ConnectionState& state, BoardContext& context) {
  if (!present_) {
    context.ui.SetText(kIdStatusStatic, "Please plug board in !");
    return false;
  }
  state.usb_disk_found = true;
  return true;
}

ConnectOutcome FakeBoardConnection::Connect(ConnectionState& state, BoardContext& context) {
  ++connect_runs_;
  context.log.Append("\n\nEnter Connect thread\n\n");
  state.vcom_connected = state.disk_connected = false;
  // Called before the check for a board, so a test can hold up a run with or without one.
  if (during_connect) during_connect(context);
  if (!present_) {
    context.ui.SetText(kIdStatusStatic, "Please reset chip and retry!");
    return ConnectOutcome::kEnableBoth;
  }
  // The board decides the link; what the window set up stays.
  ConnectionState result = connected_;
  // The caller's two settings are copied over the preset ones, since the window takes the returned
  // state as a whole.
  result.ddr_user_defined = state.ddr_user_defined;
  result.sd_port = state.sd_port;
  state = result;
  context.ui.SetText(kIdStatusStatic, state.status_text);
  return outcome_;
}

bool FakeBoardConnection::PrepareTarget(const std::string& entry, ConnectionState&, BoardContext&) {
  // The lock pairs with the one in prepared(), which returns a copy, so a test can read the list
  // from another thread.
  std::lock_guard lock(mutex_);
  prepared_.push_back(entry);
  return prepare_result;
}

std::string FakeBoardConnection::AutoDownload(const std::string&, BoardContext&) { return " 2026/01/01-V01"; }

}  // namespace brantwick

namespace brantwick {

bool FakeBoardConnection::FindWriter(ConnectionState& state, BoardContext&) {
  ++writer_looks_;
  // With writer_after at 3, looks 1 and 2 fail and the third succeeds, as do later ones; 0
  // succeeds at once. The caller sets disk_connected itself.
  if (writer_after < 0 || writer_looks_ < writer_after) return false;
  state.family_known = true;
  state.chip_family = 1;
  return true;
}

}  // namespace brantwick
