// The board steps of the target list (SD port and card, the SPI sizes into
// the SPI pages) and the reconnect timer, over the simulated board.
#include <gtest/gtest.h>

#include <fstream>

#include "board_steps.h"
#include "scenario.h"
#include "sd_port_file.h"
#include "updatepmp.h"

namespace brantwick {
namespace {

using Lines = std::vector<std::string>;

void Choose(Scenario& s, int index) {
  s.ui.SelectListItem(kIdTargetCombo, index);
  s.dlg.OnChangeTarget();
}

TEST(TargetSteps, SdCardAndSpiSizes) {
  pc::ManualClock clock;
  Scenario s({.config = {.spi_table_value = 9}}, clock);
  std::ofstream(s.dir / kSdPortFileName) << "[SD_Port]\n2\n";
  pc::WriteTextFile(s.dir / "SPIFLASH ID.ini", "[ID]\nC22015 4\nEF4015 9\n");
  s.Start();
  ASSERT_EQ(s.ui.ListItems(kIdTargetCombo), (Lines{"SDRAM", "NAND", "SD Card", "SPI (Raw Data)", "SPI"}));
  s.board().ClearTranscript();

  Choose(s, 2);  // "SD Card": the SD port, then the card's state
  EXPECT_EQ(s.board().Transcript(), (Lines{"f 5 2", "b 3 2 4"}));
  EXPECT_EQ(s.board().ParametersSet().back(), std::make_pair(5u, std::vector<uint8_t>{2, 0}));
  EXPECT_EQ(s.ui.MessageBoxes().back().text, "Please insert your SD Card!!");
  EXPECT_EQ(s.windows.Shown(), std::vector<int>{7});

  // "SPI (Raw Data)": the size reads 0 until the table's value is sent.
  s.board().ClearTranscript();
  Choose(s, 3);
  EXPECT_EQ(s.board().Transcript(), (Lines{"e 7 0", "e 8 0", "f 6 4", "e 7 0"}));
  EXPECT_EQ(s.windows.page_texts[std::pair(kSpiRawPage, kIdSpiRawSize)], "2048");
  EXPECT_EQ(s.windows.page_texts[std::pair(kSpiRawPage, kIdSpiRawBlocks)], "32");
  EXPECT_EQ(s.dlg.State().spi_blocks, 32);
  EXPECT_EQ(s.windows.Shown(), std::vector<int>{6});

  Choose(s, 4);  // "SPI": the size into the erase page
  EXPECT_EQ(s.windows.page_texts[std::pair(kSpiErasePage, kIdSpiEraseSize)], "2048");
  EXPECT_EQ(s.windows.Shown(), std::vector<int>{5});
}

TEST(TargetSteps, AFailedStepKeepsThePage) {
  pc::ManualClock clock;
  Scenario s({.config = {.sd_present = false}}, clock);
  s.Start();
  Choose(s, 2);
  EXPECT_EQ(s.windows.Shown(), std::vector<int>{0});
  EXPECT_NE(s.Log().find("Result: "), std::string::npos);
  EXPECT_TRUE(s.ui.MessageBoxes().empty());
}

// While the family is unknown the SPI entries need nothing of the board and
// the SD entry skips the port.
TEST(TargetSteps, FamilyUnknown) {
  pc::ManualClock clock;
  Scenario s({.config = {.family = 0, .stage = boardsim::Stage::kOlderWriter}}, clock);
  ASSERT_TRUE(s.dlg.Log().Create(s.dir / "log.txt"));
  ConnectionState state;
  ASSERT_TRUE(writer::AddPMPdevice(state, s.connection.Steps(s.dlg.Context()), "B192"));
  s.board().ClearTranscript();
  EXPECT_TRUE(s.connection.PrepareTarget("SPI (Raw Data)", state, s.dlg.Context()));
  EXPECT_TRUE(s.connection.PrepareTarget("SD Card", state, s.dlg.Context()));
  EXPECT_EQ(s.board().Transcript(), Lines{"b 3 2 4"});
}

// A connected board that leaves the bus, and the reconnect timer started.
void ConnectedThenUnplugged(Scenario& s) {
  s.Start();
  s.board().Unplug();
  s.dlg.StartReconnectTimer();
}

// The reconnect timer finds the board back in the writer firmware on a
// tick, sets its family up, fills the list and stops.
TEST(ReconnectTimer, FindsTheWriter) {
  pc::ManualClock clock;
  Scenario s({}, clock);
  ConnectedThenUnplugged(s);
  EXPECT_EQ(s.ui.TimerPeriod(kReconnectTimer), kReconnectPeriodMs);
  ASSERT_TRUE(s.ui.TickTimer(kReconnectTimer));
  EXPECT_TRUE(s.ui.TimerRunning(kReconnectTimer));
  s.board().Replug();
  ASSERT_TRUE(s.ui.TickTimer(kReconnectTimer));
  EXPECT_FALSE(s.ui.TimerRunning(kReconnectTimer));
  EXPECT_EQ(s.Status().back(), "Mass Storage Connected !");
  EXPECT_TRUE(s.dlg.State().disk_connected);
  EXPECT_EQ(s.dlg.State().chip_family, 1);
  EXPECT_FALSE(s.dlg.State().ddr.boot_header.empty());
  EXPECT_EQ(s.ui.ListItems(kIdTargetCombo), (Lines{"SDRAM", "NAND", "SD Card", "SPI (Raw Data)", "SPI"}));
}

TEST(ReconnectTimer, GivesUpAfterThirtyTicks) {
  pc::ManualClock clock;
  Scenario s({}, clock);
  ConnectedThenUnplugged(s);
  for (int tick = 0; tick < 30; ++tick) ASSERT_TRUE(s.ui.TickTimer(kReconnectTimer));
  EXPECT_EQ(s.Status().back(), "Mass Storage Connected !");
  ASSERT_TRUE(s.ui.TickTimer(kReconnectTimer));
  EXPECT_FALSE(s.ui.TimerRunning(kReconnectTimer));
  EXPECT_EQ(s.Status().back(), "Reconnect Failed!");
  EXPECT_FALSE(s.dlg.State().disk_connected);
  EXPECT_EQ(s.ui.ListItems(kIdTargetCombo), Lines{"SDRAM"});
  EXPECT_NE(s.Log().find("Reconnect Failed!"), std::string::npos);
}

}  // namespace
}  // namespace brantwick
