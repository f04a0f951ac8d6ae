// The connect thread against the simulated board, under the manual clock:
// a board in the boot ROM of each family, already in the writer firmware,
// found on the last allowed try, absent, over the virtual COM port, in the
// older series, and a window closed mid-connect; with the status texts, log
// lines, flags, version text and target lists they give.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ini_file.h"
#include "scenario.h"

namespace brantwick {
namespace {

using boardsim::Stage;
using Lines = std::vector<std::string>;

const Lines kDiskTargets = {"SDRAM", "NAND", "SD Card", "SPI (Raw Data)", "SPI"};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Family {
  int family, revision;
  const char* boot_pid;
};

class BootRomTest : public testing::TestWithParam<Family> {};

// The board waits in the boot ROM: found in the first round, no virtual COM
// port (five looks), recovery, the boot-ROM connect, then the writer after
// three tries.
TEST_P(BootRomTest, ConnectsThroughTheBootRom) {
  const Family& f = GetParam();
  pc::ManualClock clock;
  Scenario s({.config = {.family = f.family, .ibr_revision = f.revision}}, clock);
  s.Start();
  EXPECT_EQ(s.Status(), (Lines{"Detect VCOM... ", "Detect Mass Storage ... ", "Download Successful...!",
                               "Please wait...(1) !\n", "Please wait...(2) !\n", "Please wait...(3) !\n",
                               "Mass Storage Connected !", "Mass Storage Connected !"}));
  EXPECT_EQ(s.ui.Text(kIdVersionStatic), " 2026/06/15-V01");
  EXPECT_EQ(s.ui.ListItems(kIdTargetCombo), kDiskTargets);
  EXPECT_TRUE(s.ui.Enabled(kIdReconnect));
  EXPECT_TRUE(s.ui.Enabled(kIdTargetCombo));
  EXPECT_TRUE(s.ui.MessageBoxes().empty());
  const ConnectionState& state = s.dlg.State();
  EXPECT_TRUE(state.disk_connected);
  EXPECT_FALSE(state.vcom_connected);
  EXPECT_TRUE(state.family_known);
  EXPECT_EQ(state.chip_family, f.family);
  EXPECT_EQ(state.ibr_revision, f.revision);
  EXPECT_EQ(state.status_text, "Mass Storage Connected !");
  ASSERT_NE(state.Drive(), nullptr);
  const std::string log = s.Log();
  for (const char* line : {"\n\nEnter Connect thread\n\n", "Detect VCOM...Failed\n", "Running recovery mode\n",
                           "Running recovery mode OK, send commands\n", "Enter IBR connection\n",
                           "Detect MASS STORAGE 5593!\n", "Mass Storage Connected!\n"}) {
    EXPECT_TRUE(Contains(log, line)) << line;
  }
  EXPECT_TRUE(Contains(log, std::string("MASS STORAGE ") + f.boot_pid + " FOUND"));
  // Pauses: five looks for the port, three tries for the writer, the end.
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{100, 100, 100, 100, 100, 100, 100, 100, 500}));
  EXPECT_EQ(s.board().CurrentStage(), Stage::kWriter);
}

INSTANTIATE_TEST_SUITE_P(Families, BootRomTest,
                         testing::Values(Family{1, 1, "9396"}, Family{1, 2, "9396"}, Family{2, 2, "9596"},
                                         Family{3, 1, "9296"}, Family{3, 2, "9296"}));

// A board already in the writer firmware: without "Halvern" in its vendor
// text its revision text tells the revision and it connects at once; with
// it, a program that has identified no board yet refuses it, and accepts it
// after a boot-ROM connect has told the revision.
TEST(Connect, BoardAlreadyInTheWriterFirmware) {
  pc::ManualClock clock;
  Scenario plain({.config = {.stage = Stage::kWriter, .writer_vendor_text = false}}, clock);
  plain.Start();
  EXPECT_EQ(plain.ui.ListItems(kIdTargetCombo), kDiskTargets);
  EXPECT_EQ(plain.Status().back(), "Mass Storage Connected !");
  EXPECT_EQ(plain.ui.Text(kIdVersionStatic), "");  // nothing was downloaded
  for (const auto& line : plain.board().Transcript()) EXPECT_FALSE(Contains(line, "run")) << line;

  pc::ManualClock clock2;
  Scenario halvern({.config = {.stage = Stage::kWriter}}, clock2);
  halvern.Start();
  EXPECT_EQ(halvern.Status(), Lines{"Please reset chip and retry!"});
  ASSERT_EQ(halvern.ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(halvern.ui.MessageBoxes()[0].text, "No VCOM Port and Disk found !");
  EXPECT_EQ(halvern.ui.EndResult(), 0);

  pc::ManualClock clock3;
  Scenario known({}, clock3);
  known.Start();
  ASSERT_TRUE(known.dlg.State().disk_connected);
  known.board().ClearTranscript();
  known.Reconnect();
  EXPECT_EQ(known.Status().back(), "Mass Storage Connected !");
  EXPECT_TRUE(known.board().Transcript().empty()) << "no boot-ROM command the second time";
  EXPECT_TRUE(known.dlg.State().disk_connected);
}

// The writer wait allows 200 tries of 100 ms: a board back on the 200th
// counts, one a pause later does not.
TEST(Connect, WriterFoundOnTheLastAllowedTry) {
  struct Case {
    uint32_t run_delay_ms;
    bool connected;
  } cases[] = {{19900, true}, {20000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run_delay_ms);
    pc::ManualClock clock;
    Scenario s({.config = {.run_delay_ms = c.run_delay_ms}}, clock);
    s.Start();
    const Lines status = s.Status();
    if (c.connected) {
      EXPECT_EQ(status[status.size() - 3], "Please wait...(199) !\n");
      EXPECT_EQ(status.back(), "Mass Storage Connected !");
      EXPECT_EQ(s.ui.ListItems(kIdTargetCombo), kDiskTargets);
    } else {
      EXPECT_EQ(status[status.size() - 3], "Please wait...(200) !\n");
      EXPECT_EQ(status[status.size() - 2], "Mass Storage Connect Failed !");
      EXPECT_EQ(status.back(), "Please reset chip and retry !");
      EXPECT_EQ(clock.Sleeps().back(), 1000u);
      EXPECT_FALSE(s.dlg.State().disk_connected);
      EXPECT_EQ(s.ui.MessageBoxes().back().text, "No VCOM Port and Disk found !");
    }
  }
}

TEST(Connect, NoBoardOnUsb) {
  pc::ManualClock clock;
  Scenario s({}, clock);
  s.board().Unplug();
  s.Start();
  EXPECT_EQ(s.Status(), Lines{"Please plug board in !"});
  EXPECT_EQ(s.ui.MessageBoxes().at(0).text, "No VCOM Port and Disk found !");
  EXPECT_EQ(s.Log(), "Please plug board in !");
  EXPECT_TRUE(clock.Sleeps().empty());
}

// The board shows its virtual COM port: the auto-download dialog sends the
// loader once, its version text shows, and the list is the port's.
TEST(Connect, BoardOverTheVirtualComPort) {
  pc::ManualClock clock;
  Scenario s({.config = {}, .vcom = true}, clock);
  s.Start();
  EXPECT_EQ(s.Status(), (Lines{"Detect VCOM... ", " COM3 Connected"}));
  EXPECT_EQ(s.ui.Text(kIdVersionStatic), " 2026/06/15-V01");
  EXPECT_EQ(s.ui.ListItems(kIdTargetCombo),
            (Lines{"SDRAM", "NAND", "NAND(Raw Data)", "NOR(Raw Data)", "SPI", "SPI(Raw Data)"}));
  const ConnectionState& state = s.dlg.State();
  EXPECT_TRUE(state.vcom_connected);
  EXPECT_FALSE(state.disk_connected);
  EXPECT_EQ(state.port_name, s.sim.vcom()->PortPath());
  ASSERT_EQ(s.windows.dialogs.size(), 1u);
  const auto& dialog = *s.windows.dialogs[0].second;
  EXPECT_EQ(s.windows.dialogs[0].first, kAutoDownloadDialog);
  EXPECT_EQ(dialog.TextHistory(kIdDownloadText), Lines{"Initializing :"});
  EXPECT_EQ(dialog.Progress(kIdDownloadProgress), 100);
  EXPECT_EQ(dialog.EndResult(), 0);
  const auto transcript = s.board().Transcript();
  EXPECT_EQ(std::count_if(transcript.begin(), transcript.end(),
                          [](const std::string& l) { return Contains(l, "loader 9000 bytes at 00800000"); }),
            1);
  EXPECT_EQ(s.board().CurrentStage(), Stage::kWriter);
}

// Older series (a board identified before, so the run looks further): the
// first stage takes "musb.bin"'s body, the second stage the rest, then the
// writer 0xB192; the device number follows each product looked for.
TEST(Connect, OlderSeries) {
  pc::ManualClock clock;
  Scenario s({.config = {.family = 0}}, clock);
  ASSERT_TRUE(s.dlg.Log().Create(s.dir / "log.txt"));
  ConnectionState state;
  state.ibr_revision = 2;
  ASSERT_EQ(s.connection.Connect(state, s.dlg.Context()), ConnectOutcome::kFillTargetList);
  const Lines status = s.ui.TextHistory(kIdStatusStatic);
  for (const char* text : {"Download code to SDRAM...!", "Download Successful...!", "Mass Storage Connected !"}) {
    EXPECT_NE(std::find(status.begin(), status.end(), text), status.end()) << text;
  }
  EXPECT_TRUE(state.disk_connected);
  EXPECT_FALSE(state.family_known);
  EXPECT_EQ(state.chip_family, 0);
  EXPECT_EQ(s.board().ProductId(), 0xB192);
  const std::string log = s.Log();
  EXPECT_TRUE(Contains(log, "Detect ORMELINE_MASSSTOR_0...OK\n"));
  EXPECT_TRUE(Contains(log, "Detect MASS STORAGE B192!\n"));
  pc::CIniFile numbering;
  numbering.SetPath(s.connection.Numbering().Path());
  ASSERT_TRUE(numbering.ReadFile());
  EXPECT_EQ(numbering.GetValue("SOFTWARE\\Corsane Mirrowen", "vid"), "0416");
  EXPECT_EQ(numbering.GetValue("SOFTWARE\\Corsane Mirrowen", "pid"), "B192");
  EXPECT_TRUE(s.ui.MessageBoxes().empty());
}

// A device number that cannot be written is reported once, not before
// each of the 31 tries.
TEST(Connect, FailedDeviceNumberIsReportedOnce) {
  pc::ManualClock clock;
  Scenario s({.config = {.family = 0, .stage = Stage::kWriter}}, clock);
  ASSERT_TRUE(s.dlg.Log().Create(s.dir / "log.txt"));
  std::ofstream(s.dir / "config") << "a file where the folder should be";
  ConnectionState state;
  state.ibr_revision = 2;
  EXPECT_EQ(s.connection.Connect(state, s.dlg.Context()), ConnectOutcome::kFillTargetList);
  const auto boxes = s.ui.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Create Key error !");
  EXPECT_EQ(boxes[0].caption, "Brantwick");
  EXPECT_TRUE(state.disk_connected);
}

// A clock that stops at its n-th pause until the run is cancelled.
class GateClock : public pc::ManualClock {
 public:
  explicit GateClock(int gate_at) : gate_at_(gate_at) {}
  bool SleepUnless(const pc::ManualResetEvent& wake, uint32_t ms) override {
    if (++pauses_ == gate_at_) {
      reached.Set();
      wake.Wait();
      return true;
    }
    return ManualClock::SleepUnless(wake, ms);
  }
  pc::ManualResetEvent reached;

 private:
  int gate_at_;
  std::atomic<int> pauses_{0};
};

// Closing the window during the writer wait ends the run at once: no
// further try, no failure text.
TEST(Connect, WindowClosedMidConnect) {
  GateClock clock(20);  // in the writer wait
  Scenario s({.config = {.run_delay_ms = boardsim::kNever}}, clock);
  s.dlg.OnInitDialog();
  clock.reached.Wait();
  s.dlg.OnOK();  // Exit: the cancel event is set
  s.dlg.JoinConnectThread();
  EXPECT_EQ(s.ui.EndResult(), 1);
  const Lines status = s.Status();
  EXPECT_EQ(status.back(), "Please wait...(14) !\n");  // five looks for the port came first
  EXPECT_EQ(clock.Sleeps().size(), 19u);
}

}  // namespace
}  // namespace brantwick
