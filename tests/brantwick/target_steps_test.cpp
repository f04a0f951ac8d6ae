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

// "SD Card": the port, then the card's state. The page shows; only a
// missing card (the board refuses the question) brings "Please insert your
// SD Card!!", over the SD page. A port the board does not take keeps the
// page as it was.
TEST(TargetSteps, SdCard) {
  struct Case {
    const char* name;
    bool card;
    bool port_refused;
    std::vector<int> shown;
    Lines boxes;
  } cases[] = {
      {"card in", true, false, {7}, {}},
      {"no card", false, false, {7}, {"Please insert your SD Card!!"}},
      {"port refused", true, true, {0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::ManualClock clock;
    Scenario s({.config = {.sd_present = c.card}}, clock);
    std::ofstream(s.dir / kSdPortFileName) << "[SD_Port]\n2\n";
    s.Start();
    ASSERT_EQ(s.ui.ListItems(kIdTargetCombo), (Lines{"SDRAM", "NAND", "SD Card", "SPI (Raw Data)", "SPI"}));
    s.board().ClearTranscript();
    if (c.port_refused) s.board().InjectFault({boardsim::FaultKind::kCheckCondition, 'f', 1, 5});
    std::vector<int> shown_under_box;
    s.ui.on_message_box = [&](const pc::FakeUiServices::MessageBoxCall&) {
      shown_under_box = s.windows.Shown();
      return std::optional<int>();
    };
    Choose(s, 2);
    s.ui.RunPosted();
    EXPECT_EQ(s.board().Transcript(),
              c.port_refused ? Lines{"66: CHECK CONDITION (injected)"} : (Lines{"f 5 2", "b 3 2 4"}));
    EXPECT_EQ(s.windows.Shown(), c.shown);
    Lines boxes;
    for (const auto& box : s.ui.MessageBoxes()) boxes.push_back(box.text);
    EXPECT_EQ(boxes, c.boxes);
    if (!boxes.empty()) {
      EXPECT_EQ(shown_under_box, std::vector<int>{7}) << "the box comes over the SD page";
    }
    EXPECT_EQ(s.Log().find("Result: ") != std::string::npos, !c.card || c.port_refused);
  }
}

TEST(TargetSteps, SpiSizes) {
  pc::ManualClock clock;
  Scenario s({.config = {.spi_table_value = 9}}, clock);
  pc::WriteTextFile(s.dir / "SPIFLASH ID.ini", "[ID]\nC22015 4\nEF4015 9\n");
  s.Start();
  ASSERT_EQ(s.ui.ListItems(kIdTargetCombo), (Lines{"SDRAM", "NAND", "SD Card", "SPI (Raw Data)", "SPI"}));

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
