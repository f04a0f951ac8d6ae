// Whole boards against the simulated board: a station folder with the
// board's stand-in files and a recipe, Fenwright's dialog on a manual clock,
// and a board plugged in (a device arrival) that the attach and burn
// threads then program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ddr_settings.h"
#include "fake_ui_services.h"
#include "fenwright_dlg.h"
#include "fenwright_ids.h"
#include "simulated_board.h"
#include "temp_dir.h"
#include "transfer_fixture.h"

namespace fenwright {

using writer::Pattern;

class BurnTest : public testing::Test {
 public:
  void Start(uint8_t target, boardsim::BoardConfig config = {}) {
    config.spi_start_unit = 0x10000;
    ASSERT_TRUE(boardsim::WriteStandInFiles(dir_.path()));
    sim_ = std::make_unique<boardsim::SimulatedBoard>(clock_, boardsim::SimulatedBoardOptions{config, false});
    dlg_ = std::make_unique<CFenwrightDlg>(ui_, dir_.folder(), sim_->Links(), clock_);
    dlg_->settings.target = target;
    dlg_->OnInitDialog();
  }
  void TearDown() override {
    dlg_.reset();
    sim_.reset();
  }

  // Another board in the simulated board's place (fresh media, the boot
  // ROM), as the operator plugs the next one into the same cable.
  void NextBoard(boardsim::BoardConfig config = {}) {
    config.spi_start_unit = 0x10000;
    board().~Board();
    new (&board()) boardsim::Board(clock_, config);
    sim_->volumes() = boardsim::BoardVolumeAccess(&board());
  }
  void Recipe(const std::string& text) { WriteText("Fenwright.ini", text); }
  void WriteText(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
  // A file of `n` pattern bytes in the station folder; its bytes.
  std::vector<uint8_t> File(const std::string& name, size_t n, uint8_t seed) {
    auto bytes = Pattern(n, seed);
    std::filesystem::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }
  // The board arrives; returns once it is programmed or given up.
  void Plug() {
    dlg_->OnDeviceChange(pc::device::kDeviceArrival);
    dlg_->WaitIdle();
  }
  // The status line's texts in order, trailing blanks cut, repeats of the
  // same text (the numbered tries) kept.
  std::vector<std::string> Statuses() const {
    std::vector<std::string> out;
    for (std::string text : ui_.TextHistory(kIdStatus)) {
      text.erase(text.find_last_not_of(' ') + 1);
      out.push_back(text);
    }
    return out;
  }
  // The texts after the last "Mass Storage connected" (the last board's
  // burn thread).
  std::vector<std::string> BurnStatuses() const {
    auto all = Statuses();
    auto it = std::find(all.rbegin(), all.rend(), "Mass Storage connected");
    return {it.base(), all.end()};
  }
  std::string Status() const { return ui_.Text(kIdStatus); }
  // The status line's first line (a failure's text, trailing blanks cut)
  // and the cause on the line under it (empty when there is none).
  std::string RedText() const {
    std::string text = Status().substr(0, Status().find('\n'));
    return text.erase(text.find_last_not_of(' ') + 1);
  }
  std::string Cause() const {
    const size_t end = Status().find('\n');
    return end == std::string::npos ? "" : Status().substr(end + 1);
  }
  // The board's image table of `medium` lists `count` images, and each,
  // read back from the medium where the table places it, holds the station
  // file it is named after (a System Image with the boot header in front).
  void ExpectImagesIntact(boardsim::ImageMedium& medium, size_t count) {
    EXPECT_EQ(medium.table.size(), count);
    for (const boardsim::ImageEntry& entry : medium.table) {
      const auto* name = reinterpret_cast<const char*>(entry.name.data());
      const std::string file(name, strnlen(name, entry.name.size()));
      std::ifstream in(dir_ / file, std::ios::binary);
      std::vector<uint8_t> expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (entry.type == boardsim::kSystemImageType) {
        const auto prefix = writer::BootHeaderPrefix(dlg_->Link(), static_cast<uint32_t>(expected.size()));
        expected.insert(expected.begin(), prefix.begin(), prefix.end());
      }
      EXPECT_TRUE(medium.Data(entry) == expected) << "image " << entry.number << " (" << file << ")";
    }
  }
  boardsim::Board& board() { return sim_->board(); }
  std::vector<std::string> Boxes() const { return writer::BoxTexts(ui_); }

  TempDir dir_;
  pc::ManualClock clock_;
  pc::FakeUiServices ui_;
  std::unique_ptr<boardsim::SimulatedBoard> sim_;
  std::unique_ptr<CFenwrightDlg> dlg_;
};

}  // namespace fenwright
