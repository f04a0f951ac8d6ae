// The connection steps against the simulated board: a program folder with
// the stand-in firmware files, the board on a manual clock, and the
// BoardLink and StepContext a program would give the steps.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board_link.h"
#include "fake_ui_services.h"
#include "simulated_board.h"
#include "temp_dir.h"
#include "text_file.h"

namespace writer {

class StepTest : public testing::Test {
 public:
  // A board with these options; `ini` replaces the stand-in DDR file when
  // given.
  void Start(boardsim::SimulatedBoardOptions options, const char* ini = nullptr) {
    ASSERT_TRUE(boardsim::WriteStandInFiles(dir_.path()));
    if (ini) {
      ASSERT_TRUE(pc::WriteTextFile(dir_ / "Brantwick.ini", ini));
    }
    ASSERT_TRUE(log_.Create(dir_ / "log.txt"));
    link_ = {};  // no handle on a board that goes
    sim_ = std::make_unique<boardsim::SimulatedBoard>(clock_, options);
    context_ = std::make_unique<StepContext>(
        StepContext{ui_, log_, console_, clock_, cancel_, dir_.folder(), sim_->Links(), Program::kBrantwick});
    link_.ddr_user_defined = true;
  }
  boardsim::Board& board() { return sim_->board(); }
  StepContext& context() { return *context_; }
  std::string Log() { return pc::ReadBinaryFile(dir_ / "log.txt").value_or(""); }

  TempDir dir_;
  pc::ManualClock clock_;
  pc::FakeUiServices ui_;
  pc::LogFile log_;
  pc::TraceConsole console_;
  pc::ManualResetEvent cancel_;
  std::unique_ptr<boardsim::SimulatedBoard> sim_;
  std::unique_ptr<StepContext> context_;
  BoardLink link_;
};

}  // namespace writer
