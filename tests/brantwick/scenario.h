// Brantwick's main window over the real board connection and the simulated
// board, headless: the program folder with the stand-in firmware files, the
// board and the window's logic on one manual clock, recording UI services
// and page windows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brantwick_dlg.h"
#include "brantwick_ids.h"
#include "fake_pages.h"
#include "fake_ui_services.h"
#include "simulated_board.h"
#include "temp_dir.h"
#include "text_file.h"
#include "usb_board_connection.h"

namespace brantwick {

class Scenario {
 public:
  explicit Scenario(const boardsim::SimulatedBoardOptions& options, pc::ManualClock& clock)
      : written_(boardsim::WriteStandInFiles(dir.path())),
        sim(clock, options),
        connection(sim.Links(), (dir / "config" / "registry.ini").string()),
        dlg(ui, connection, windows, dir.folder(), clock) {}

  // Start-up, the connect run and its hand-over.
  void Start() {
    ASSERT_TRUE(written_);
    dlg.OnInitDialog();
    dlg.JoinConnectThread();
    ui.RunPosted();
  }
  void Reconnect() {
    dlg.OnReconnect();
    dlg.JoinConnectThread();
    ui.RunPosted();
  }
  std::string Log() const { return pc::ReadBinaryFile(dir / "log.txt").value_or(""); }
  std::vector<std::string> Status() const { return ui.TextHistory(kIdStatusStatic); }
  boardsim::Board& board() { return sim.board(); }

  TempDir dir;

 private:
  bool written_;

 public:
  boardsim::SimulatedBoard sim;
  UsbBoardConnection connection;
  pc::FakeUiServices ui;
  FakePageWindows windows;
  CBrantwickDlg dlg;
};

}  // namespace brantwick
