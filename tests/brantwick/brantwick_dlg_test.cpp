// The main window's behaviour, driven headlessly: start-up with no board and
// with a board, the hand-over of the connect run, the target list, the SD
// port file, Exit, About and the console.

#include <gtest/gtest.h>

#include <fstream>

#include "brantwick_dlg.h"
#include "brantwick_ids.h"
#include "fake_board_connection.h"
#include "fake_pages.h"
#include "fake_ui_services.h"
#include "sd_port_file.h"
#include "temp_dir.h"
#include "text_file.h"

namespace {

using namespace brantwick;

// The order is part of the check: the created pages are compared with the whole list. The page
// numbers used below are positions in it, so page 7 is CSdListPage, 6 is CSpiRawPage and 5 is
// CSpiListPage.
const std::vector<std::string> kMainPageClasses = {"CSdramPage",  "CNandListPage", "CNandRomPage", "CNorListPage",
                                                   "CNorRawPage", "CSpiListPage",  "CSpiRawPage",  "CSdListPage"};

// The window with what it draws on. ui and windows are declared before dlg because its constructor
// takes them and it must be destroyed first. Tests likewise make the board before the shell.
struct Shell {
  explicit Shell(FakeBoardConnection& board, const std::string& exe_dir) : dlg(ui, board, windows, exe_dir) {}
  // Start-up, the connect run and its hand-over.
  void Start() {
    dlg.OnInitDialog();
    // The run works on its own thread and posts its result to the window's thread. Joining first
    // ensures the post is queued; RunPosted called earlier could find nothing and leave start-up
    // unfinished. With no run started, both calls must simply do nothing.
    dlg.JoinConnectThread();
    ui.RunPosted();
  }
  pc::FakeUiServices ui;
  FakePageWindows windows;
  CBrantwickDlg dlg;
};

TEST(BrantwickDlg, NoBoardEndsWithTheNoLinkBox) {
  TempDir dir;
  FakeBoardConnection board;
  Shell shell(board, dir.folder());
  shell.Start();
  EXPECT_EQ(shell.ui.Text(kIdStatusStatic), "Please plug board in !");
  // ASSERT, not EXPECT: with no box, indexing the list below would read past its end.
  ASSERT_EQ(shell.ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(shell.ui.MessageBoxes()[0].text, "No VCOM Port and Disk found !");
  EXPECT_EQ(shell.ui.MessageBoxes()[0].caption, "Brantwick");
  EXPECT_EQ(shell.ui.EndResult(), 0);
  EXPECT_TRUE(shell.windows.created.empty());
  EXPECT_EQ(board.connect_runs(), 0);
  EXPECT_EQ(pc::ReadBinaryFile(dir / "log.txt"), "");  // created anew, empty
}

TEST(BrantwickDlg, ConnectedBoardCreatesThePagesAndShowsPageZero) {
  TempDir dir;
  // Both files must be there before the window is made: the log to show that its old text is
  // dropped, path.ini to be read in.
  std::ofstream(dir / "log.txt") << "previous run";
  pc::WriteTextFile(dir / "path.ini", "[NAND]\nPATH=/images/nand.bin\n");
  FakeBoardConnection board(FakeBoardConnection::DiskBoard(), ConnectOutcome::kFillTargetList);
  Shell shell(board, dir.folder());
  shell.Start();
  EXPECT_EQ(shell.windows.created, kMainPageClasses);
  EXPECT_EQ(shell.windows.Shown(), std::vector<int>{0});
  EXPECT_EQ(shell.windows.pages[0]->x, 10 + (500 - 300) / 2);
  EXPECT_EQ(shell.ui.ListItems(kIdTargetCombo),
            (std::vector<std::string>{"SDRAM", "NAND", "SD Card", "SPI (Raw Data)", "SPI"}));
  EXPECT_EQ(shell.ui.Text(kIdPageFrame), "SDRAM");
  EXPECT_EQ(shell.ui.Text(kIdStatusStatic), "Mass Storage Connected !");
  EXPECT_TRUE(shell.ui.Enabled(kIdReconnect));
  EXPECT_TRUE(shell.ui.Enabled(kIdTargetCombo));
  EXPECT_TRUE(shell.ui.MessageBoxes().empty());
  // No end result means that the dialog is still open; the start-ups without a link end with 0.
  EXPECT_FALSE(shell.ui.EndResult().has_value());
  EXPECT_TRUE(shell.dlg.State().disk_connected);
  EXPECT_TRUE(shell.dlg.State().ddr_user_defined);
  EXPECT_FALSE(shell.dlg.State().usb_disk_found);  // cleared at the end of start-up
  EXPECT_EQ(shell.dlg.PathIni().GetValue("NAND", "PATH"), "/images/nand.bin");
  EXPECT_EQ(pc::ReadBinaryFile(dir / "log.txt"), "\n\nEnter Connect thread\n\n");
}

TEST(BrantwickDlg, StartUpWaitsForTheConnectRunsHandOver) {
  TempDir dir;
  FakeBoardConnection board(FakeBoardConnection::DiskBoard(), ConnectOutcome::kFillTargetList);
  pc::ManualResetEvent in_run, release;
  // The hook runs inside the connect run and blocks it there, so the window can be examined
  // halfway through start-up.
  board.during_connect = [&](BoardContext&) {
    in_run.Set();
    release.Wait();
  };
  Shell shell(board, dir.folder());
  shell.dlg.OnInitDialog();
  // Without this wait the checks below could pass merely because the run had not begun.
  in_run.Wait();
  // The run has cleared its links but holds them in its own copy: the
  // window neither complains nor builds pages yet, and cannot start a
  // second run.
  EXPECT_TRUE(shell.ui.MessageBoxes().empty());
  EXPECT_TRUE(shell.windows.created.empty());
  EXPECT_TRUE(shell.dlg.State().vcom_connected);
  EXPECT_FALSE(shell.ui.Enabled(kIdReconnect));
  EXPECT_FALSE(shell.ui.Enabled(kIdTargetCombo));
  // The run is still blocked, so this request must be dropped; the count of 1 run at the end
  // proves it.
  shell.dlg.OnReconnect();
  // This has to come before the join, which would otherwise wait for ever on the blocked run.
  release.Set();
  shell.dlg.JoinConnectThread();
  EXPECT_TRUE(shell.windows.created.empty());  // until the window's thread takes the hand-over
  shell.ui.RunPosted();
  EXPECT_EQ(board.connect_runs(), 1);
  EXPECT_EQ(shell.windows.Shown(), std::vector<int>{0});
  EXPECT_TRUE(shell.dlg.StartUpDone());
}

// The box and end result are those of a start with no board, but the status line keeps the run's
// own text instead of "Please plug board in !".
TEST(BrantwickDlg, FailedRunAtStartUpEndsWithTheNoLinkBox) {
  TempDir dir;
  ConnectionState none;
  none.vcom_connected = none.disk_connected = false;
  none.status_text = "Please reset chip and retry!";
  FakeBoardConnection board(none, ConnectOutcome::kEnableBoth);
  Shell shell(board, dir.folder());
  shell.Start();
  EXPECT_EQ(shell.ui.Text(kIdStatusStatic), "Please reset chip and retry!");
  ASSERT_EQ(shell.ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(shell.ui.MessageBoxes()[0].text, "No VCOM Port and Disk found !");
  EXPECT_EQ(shell.ui.EndResult(), 0);
}

TEST(BrantwickDlg, UncreatableLogStopsTheSetUp) {
  TempDir dir;
  FakeBoardConnection board(FakeBoardConnection::DiskBoard(), ConnectOutcome::kFillTargetList);
  // The folder is never made, so log.txt cannot be created in it.
  Shell shell(board, (dir / "missing").string() + "/");
  shell.Start();
  EXPECT_EQ(board.connect_runs(), 0);
  EXPECT_TRUE(shell.windows.created.empty());
  // Not one call reached the window: no status text, no box and no end result.
  EXPECT_TRUE(shell.ui.Log().empty());
  shell.dlg.Log().Append("never written");  // the closed log takes no writes
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// Each link brings its own entries, and an unknown family adds one NOR entry to either set. With
// both links the drive's 5 entries come first, then the port's 6, duplicates kept. The spelling
// differs by link, "SPI (Raw Data)" against "SPI(Raw Data)", so the texts must match to the space.
TEST(BrantwickDlg, TargetListFollowsTheLinks) {
  struct Case {
    bool disk, vcom, family_known;
    std::vector<std::string> entries;
  } cases[] = {
      {true, false, true, {"SDRAM", "NAND", "SD Card", "SPI (Raw Data)", "SPI"}},
      {true, false, false, {"SDRAM", "NAND", "NOR (Raw Data)", "SD Card", "SPI (Raw Data)", "SPI"}},
      {false, true, true, {"SDRAM", "NAND", "NAND(Raw Data)", "NOR(Raw Data)", "SPI", "SPI(Raw Data)"}},
      {false, true, false, {"SDRAM", "NAND", "NAND(Raw Data)", "NOR", "NOR(Raw Data)", "SPI", "SPI(Raw Data)"}},
      {true,
       true,
       true,
       {"SDRAM", "NAND", "SD Card", "SPI (Raw Data)", "SPI", "SDRAM", "NAND", "NAND(Raw Data)", "NOR(Raw Data)", "SPI",
        "SPI(Raw Data)"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ConnectionState state = FakeBoardConnection::DiskBoard();
    state.disk_connected = c.disk;
    state.vcom_connected = c.vcom;
    state.family_known = c.family_known;
    FakeBoardConnection board(state, ConnectOutcome::kFillTargetList);
    Shell shell(board, dir.folder());
    shell.Start();
    // A failure prints the flags as digits: 101 is the drive alone with a known family.
    EXPECT_EQ(shell.ui.ListItems(kIdTargetCombo), c.entries) << c.disk << c.vcom << c.family_known;
  }
}

TEST(BrantwickDlg, ChangingTheTargetShowsItsPage) {
  TempDir dir;
  FakeBoardConnection board(FakeBoardConnection::DiskBoard(), ConnectOutcome::kFillTargetList);
  Shell shell(board, dir.folder());
  shell.Start();
  // The index is the place in the drive's five-entry list, the page the place in kMainPageClasses:
  // entry 2, "SD Card", shows page 7. The last case returns to page 0, which the failed step below
  // must leave shown.
  struct Case {
    int index;
    int page;
    const char* caption;
  } cases[] = {{2, 7, "SD Card"}, {3, 6, "SPI (Raw Data)"}, {4, 5, "SPI"}, {1, 1, "NAND"}, {0, 0, "SDRAM"}};
  for (const auto& c : cases) {
    shell.ui.SelectListItem(kIdTargetCombo, c.index);
    shell.dlg.OnChangeTarget();
    EXPECT_EQ(shell.windows.Shown(), std::vector<int>{c.page}) << c.caption;
    EXPECT_EQ(shell.ui.Text(kIdPageFrame), c.caption);
  }
  // SDRAM and NAND are missing because they switch pages without a board step.
  EXPECT_EQ(board.prepared(), (std::vector<std::string>{"SD Card", "SPI (Raw Data)", "SPI"}));
  // A failed board step keeps the page that was shown.
  board.prepare_result = false;
  // The entry must be one that needs the board step; NAND would switch despite the failure.
  shell.ui.SelectListItem(kIdTargetCombo, 2);
  shell.dlg.OnChangeTarget();
  EXPECT_EQ(shell.windows.Shown(), std::vector<int>{0});
}

TEST(BrantwickDlg, ReconnectRunsAgainUnlessItReadsAbort) {
  TempDir dir;
  FakeBoardConnection board(FakeBoardConnection::DiskBoard(), ConnectOutcome::kFillTargetList);
  Shell shell(board, dir.folder());
  shell.Start();
  // The button's label alone decides: under "Abort" a click starts no run.
  shell.ui.SetText(kIdReconnect, "Abort");
  shell.dlg.OnReconnect();
  EXPECT_FALSE(shell.dlg.ConnectRunning());
  shell.ui.SetText(kIdReconnect, "Re-Connect");
  shell.dlg.OnReconnect();
  shell.dlg.JoinConnectThread();
  shell.ui.RunPosted();
  // One run from start-up and one from the second click; the click under "Abort" added none.
  EXPECT_EQ(board.connect_runs(), 2);
  EXPECT_EQ(shell.windows.created.size(), 8u);  // pages are made once
  EXPECT_TRUE(shell.ui.Enabled(kIdReconnect));
}

// The port is clamped to 0 to 2, so 5 gives 2 and -4 gives 0. The marker may stand inside a longer
// line, and the last section with a number wins. With no marker, or nothing after it, the port
// keeps its value, yet the result is still true: false is expected only for a missing file.
TEST(SdPortFile, ReadsAndKeepsThePortInRange) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"[SD_Port]\n1\n", 1},
      {"[SD_Port]\n5\n", 2},
      {"[SD_Port]\n-4\n", 0},
      {"[SD_Port]\r\n2\r\n", 2},
      {"no port here\n", 7},
      {"[SD_Port]", 7},
      {"[SD_Port]\n0\n[SD_Port]\n1\n", 1},
      {"x[SD_Port]x\n 2\n", 2},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Binary mode keeps the line ends exactly as each case spells them.
    std::ofstream(dir / kSdPortFileName, std::ios::binary) << c.text;
    // 7 lies outside the valid range, so finding it afterwards proves that the port was left
    // alone.
    int port = 7;
    EXPECT_TRUE(ReadSdPortFile(dir.folder(), port));
    EXPECT_EQ(port, c.expected) << c.text;
  }
  TempDir empty;
  int port = 7;
  EXPECT_FALSE(ReadSdPortFile(empty.folder(), port));
  EXPECT_EQ(port, 7);
}

TEST(BrantwickDlg, ExitWritesTheSdPortFileWithItsExactBytes) {
  TempDir dir;
  std::ofstream(dir / kSdPortFileName) << "[SD_Port]\n5\n";
  FakeBoardConnection board(FakeBoardConnection::DiskBoard(), ConnectOutcome::kFillTargetList);
  Shell shell(board, dir.folder());
  shell.Start();
  // The 5 in the file was already clamped on reading, so Exit writes 2.
  EXPECT_EQ(shell.dlg.SdPort(), 2);
  shell.dlg.OnOK();
  // The doubled carriage returns are part of the format, and only a binary read shows them.
  EXPECT_EQ(pc::ReadBinaryFile(dir / kSdPortFileName), "[SD_Port]\r\r\n2\r\r\n\r\n");
  EXPECT_EQ(shell.ui.EndResult(), 1);
  // Starting from 0 makes sure that the 2 comes from the file.
  int port = 0;
  EXPECT_TRUE(ReadSdPortFile(dir.folder(), port));  // and it reads back
  EXPECT_EQ(port, 2);
}

TEST(BrantwickDlg, AboutAndConsole) {
  TempDir dir;
  FakeBoardConnection board;
  // The shell is never started: About and the console must work without the set-up.
  Shell shell(board, dir.folder());
  EXPECT_TRUE(shell.dlg.OnSysCommand(0x10));
  EXPECT_TRUE(shell.dlg.OnSysCommand(0x13));
  EXPECT_FALSE(shell.dlg.OnSysCommand(0xF060));
  // The first two commands each show a box; the third is left unhandled and adds none.
  ASSERT_EQ(shell.ui.MessageBoxes().size(), 2u);
  EXPECT_EQ(shell.ui.MessageBoxes()[0].text, "Brantwick v2.30.003");
  EXPECT_EQ(shell.ui.MessageBoxes()[0].caption, "About...");
  shell.dlg.OnAltP();
  shell.dlg.OnAltP();  // the second request fails quietly
  EXPECT_TRUE(shell.dlg.Console().IsOpen());
}

}  // namespace
