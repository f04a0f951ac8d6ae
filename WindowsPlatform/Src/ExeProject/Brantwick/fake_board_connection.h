// A board connection without a device layer, for tests and for running the
// program before the device layer exists: either no board at all, or a board
// that connects at once with the link and family set up front. It records
// what the window asked of it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "board_connection.h"

namespace brantwick {

class FakeBoardConnection : public BoardConnection {
 public:
  // No board: DetectBoardUsb finds nothing.
  FakeBoardConnection() = default;
  // A board whose run ends with this state and outcome.
  FakeBoardConnection(const ConnectionState& connected, ConnectOutcome outcome)
      : present_(true), connected_(connected), outcome_(outcome) {}

  // A writer-firmware board on the disk link (family 1, boot-ROM revision 2).
  static ConnectionState DiskBoard();

  // Runs inside Connect, on the connect thread (a test can block it there).
  std::function<void(BoardContext&)> during_connect;
  // The answer of PrepareTarget.
  bool prepare_result = true;

  int connect_runs() const { return connect_runs_; }
  std::vector<std::string> prepared() const;

  bool DetectBoardUsb(ConnectionState& state, BoardContext& context) override;
  ConnectOutcome Connect(ConnectionState& state, BoardContext& context) override;
  bool PrepareTarget(const std::string& entry, ConnectionState& state, BoardContext& context) override;
  std::string AutoDownload(const std::string& port_name, BoardContext& context) override;
  // True from the `writer_after`-th look on (never when negative).
  bool FindWriter(ConnectionState& state, BoardContext& context) override;
  int writer_after = -1;
  int writer_looks() const { return writer_looks_; }

 private:
  bool present_ = false;
  ConnectionState connected_;
  ConnectOutcome outcome_ = ConnectOutcome::kEnableReconnect;
  std::atomic<int> connect_runs_{0};
  int writer_looks_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> prepared_;
};

}  // namespace brantwick
