// The production media routines against the simulated board: a board in
// its writer firmware (SPI starts in 64 KB blocks, as the production writer
// sends them), Fenwright's dialog with its board link holding the board's
// drive, and a manual clock for every pause.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fake_ui_services.h"
#include "fenwright_dlg.h"
#include "fenwright_ids.h"
#include "simulated_board.h"
#include "temp_dir.h"
#include "transfer_fixture.h"

namespace fenwright {

using writer::Pattern;

class MediaTest : public testing::Test {
 public:
  void Start(boardsim::BoardConfig config = {}) {
    config.stage = boardsim::Stage::kWriter;
    config.spi_start_unit = 0x10000;
    dlg_.reset();
    sim_ = std::make_unique<boardsim::SimulatedBoard>(clock_, boardsim::SimulatedBoardOptions{config, false});
    dlg_ = std::make_unique<CFenwrightDlg>(ui_, dir_.folder(), sim_->Links(), clock_);
    writer::BoardLink& link = dlg_->Link();
    link.family_known = true;
    link.chip_family = config.family;
    link.ibr_revision = config.ibr_revision;
    int error = 0;
    link.device_handles.push_back(sim_->Links().opener->Open(pc::device::DrivePath("simboard0"), error));
    ASSERT_TRUE(link.Drive());
  }
  void TearDown() override {
    dlg_.reset();
    sim_.reset();
  }

  ProductionMedia& media() { return dlg_->Media(); }
  boardsim::Board& board() { return sim_->board(); }

  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (dir_ / name).string();
  }
  std::vector<std::string> Boxes() const { return writer::BoxTexts(ui_); }
  // The positions set on the progress bar, in order.
  std::vector<int> Percents() const { return writer::BarPositions(ui_, kIdProgress); }
  // The board's transcript lines that begin with `prefix`.
  std::vector<std::string> BoardLines(const std::string& prefix) { return writer::TranscriptLines(board(), prefix); }

  TempDir dir_;
  pc::ManualClock clock_;
  pc::FakeUiServices ui_;
  std::unique_ptr<boardsim::SimulatedBoard> sim_;
  std::unique_ptr<CFenwrightDlg> dlg_;
};

}  // namespace fenwright
