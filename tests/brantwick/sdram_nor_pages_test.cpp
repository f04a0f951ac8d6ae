// The SDRAM page, the NOR page with its sub-pages and the raw NOR page
// against the simulated board: the routine each link runs, texts, captions
// and enables in order, the table refreshed after a burn, modify and erase,
// the flash type, the missing fields, "Download and run" and the reconnect
// that follows it, and "Make Rom".
#include <gtest/gtest.h>

#include "make_rom_nor_dlg.h"
#include "mkrom_ids.h"
#include "nor_pages.h"
#include "page_fields.h"
#include "page_scenario.h"

namespace brantwick {
namespace {

using Lines = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

// A field must be a number as a whole: outer blanks are dropped, but an inner blank, a sign, a
// stray letter or no text at all gives no value. The limit is 32 bits in either base, so
// "4294967295" fits as decimal, while read as hex its ten digits are too many. A 0x prefix is
// taken in hex and refused in decimal.
TEST(PageFields, NumbersInTheirOwnBase) {
  struct Case {
    const char* text;
    std::optional<uint32_t> decimal, hex;
  } cases[] = {
      {"12", 12, 0x12},         {" 7 ", 7, 7},       {"A", {}, 0xA},          {"0x10", {}, 0x10},
      {"", {}, {}},             {"1 2", {}, {}},     {"4294967295", 0xFFFFFFFF, {}},
      {"4294967296", {}, {}},   {"FFFFFFFF", {}, 0xFFFFFFFF}, {"123456789", 123456789, {}},
      {"-1", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecimalField(c.text), c.decimal) << c.text;
    EXPECT_EQ(HexField(c.text), c.hex) << c.text;
  }
  // One letter per bit, lowest bit first: a, c, x, f, z, r. 0x25 is 100101 in binary, so bits 0, 2
  // and 5 are set and give "axr".
  EXPECT_EQ(NorTypeLetters(0x25), "axr");
  EXPECT_EQ(NorTypeLetters(0x3F), "acxfzr");
  // The second argument decides whether 4 has a name at all; 9 is unknown even with it set.
  EXPECT_EQ(ImageTypeText(4, true), "logo");
  EXPECT_EQ(ImageTypeText(4, false), "unknown");
  EXPECT_EQ(ImageTypeText(9, true), "unknown");
}

class SdramPage : public testing::TestWithParam<Link> {
 protected:
  bool Disk() const { return GetParam() == Link::kDisk; }
};

TEST_P(SdramPage, DownloadAndDownloadAndRun) {
  for (bool run : {false, true}) {
    SCOPED_TRACE(run);
    // A new board and window for each pass, so that the state left by the plain download can't
    // satisfy the checks of the run.
    PageScenario p(GetParam());
    ASSERT_TRUE(p.Connected(GetParam()));
    const auto data = PageScenario::Pattern(5000);
    const std::string file = p.WriteFile("app.bin", data);
    p.Choose(129, kIdSdramBrowse, file);
    // The label shows the path after a blank; path.ini gets just the folder.
    EXPECT_EQ(p.Ui(129).Text(kIdSdramFile), " " + file);
    EXPECT_EQ(p.s.dlg.PathIni().GetValue("SDRAM", "PATH"), p.s.dir.folder());
    EXPECT_EQ(p.Ui(129).Text(kIdSdramAddress), "8000");
    p.Ui(129).SetCheck(kIdSdramDownloadOnly, !run);
    p.Ui(129).SetCheck(kIdSdramDownloadRun, run);
    p.board().ClearTranscript();
    // Connecting has already written to the main window's log. The trail starts from here, as the
    // transcript was cleared above, so that only this download is counted.
    const size_t main_from = p.main().Log().size();
    p.ClickAndFinish(129, kIdSdramDownload);
    // The button serves as Abort while the job runs. It gets its own name back after the message
    // box has been answered, not before.
    EXPECT_EQ(p.Trail(129, {kIdSdramDownload}),
              (Lines{"SetText 1008 Abort", "MessageBox Download successfully", "Enable 1008 1",
                     "SetText 1008 Download"}));
    // The target list is locked for the length of the job. The status text changes after the list
    // is free again, and only for a run.
    Lines main{"Enable 1000 0", "Enable 1000 1"};
    if (run) main.push_back("SetText 1003 Disconnect!");
    EXPECT_EQ(PageScenario::Trail(p.main(), {kIdTargetCombo, kIdStatusStatic}, main_from), main);
    EXPECT_EQ(p.board().sdram.Read(0x8000, data.size()), data);
    EXPECT_EQ(p.board().sdram_run, run);
    // The two counts exclude each other: one request by the routine of the link in use, and none
    // by the other link's.
    EXPECT_EQ(p.BoardLines("a 0 12").size(), Disk() ? 1u : 0u);
    EXPECT_EQ(p.BoardLines("method 0").size(), Disk() ? 0u : 1u);
    // Only the vendor commands' run makes the window look for the board.
    EXPECT_EQ(p.main().TimerRunning(kReconnectTimer), Disk() && run);
  }
}

// The fields first; then, in the job, the file.
TEST_P(SdramPage, MissingInput) {
  PageScenario p(GetParam());
  ASSERT_TRUE(p.Connected(GetParam()));
  // No file has been chosen yet either, so the address message in both passes shows that the
  // address is checked first. "8000x" is refused as a whole, not cut to 8000.
  for (const char* address : {"", "8000x"}) {
    p.Ui(129).SetText(kIdSdramAddress, address);
    p.ClickAndFinish(129, kIdSdramDownload);
  }
  p.Ui(129).SetText(kIdSdramAddress, "8000");
  p.ClickAndFinish(129, kIdSdramDownload);
  EXPECT_EQ(p.Boxes(129), (Lines{"Please input execute address", "Please input execute address",
                                 "Please choose image file !"}));
  // The missing file is found once the job is under way, yet before the button turns to Abort, so
  // its text history stays empty.
  EXPECT_TRUE(p.Ui(129).TextHistory(kIdSdramDownload).empty()) << "no control was touched";
  EXPECT_TRUE(p.main().Enabled(kIdTargetCombo));
}

// A failed download: the vendor commands' page says which; over the port
// the routine's own message is all.
TEST_P(SdramPage, FailedDownload) {
  for (bool run : {false, true}) {
    PageScenario p(GetParam());
    ASSERT_TRUE(p.Connected(GetParam()));
    p.Choose(129, kIdSdramBrowse, p.WriteFile("app.bin", PageScenario::Pattern(5000)));
    p.Ui(129).SetCheck(kIdSdramDownloadOnly, !run);
    p.Ui(129).SetCheck(kIdSdramDownloadRun, run);
    // The links don't share a protocol, so each needs a fault of its own kind to make the download
    // fail.
    if (Disk()) {
      p.board().InjectFault({boardsim::FaultKind::kFail, 'c'});
    } else {
      p.s.sim.vcom()->InjectFault({boardsim::FaultKind::kWrongAck});
    }
    p.ClickAndFinish(129, kIdSdramDownload);
    const Lines disk{"Update error !", run ? "Download and Run Failed" : "Download Failed"};
    EXPECT_EQ(p.Boxes(129), Disk() ? disk : Lines{"ACK error !"});
    // Compared with run, so it checks both ways: a failed plain download must leave the status as
    // it was.
    EXPECT_EQ(p.main().Text(kIdStatusStatic) == "Disconnect!", run) << "even when the download failed";
  }
}

INSTANTIATE_TEST_SUITE_P(Links, SdramPage, testing::Values(Link::kDisk, Link::kVcom),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

// "Download and run" on the vendor commands: the board leaves the writer to
// run the image, and the reconnect timer finds it again when it is back.
TEST(SdramRun, TheReconnectTimerFindsTheBoardAgain) {
  // The simulated board stays away for 2500 ms of the scenario's clock, which moves when the test
  // advances it.
  PageScenario p(Link::kDisk, {.runs_downloaded_image = true, .image_run_delay_ms = 2500});
  ASSERT_TRUE(p.Connected(Link::kDisk));
  p.Choose(129, kIdSdramBrowse, p.WriteFile("app.bin", PageScenario::Pattern(5000)));
  p.Ui(129).SetCheck(kIdSdramDownloadOnly, false);
  p.Ui(129).SetCheck(kIdSdramDownloadRun, true);
  p.ClickAndFinish(129, kIdSdramDownload);
  EXPECT_FALSE(p.board().Present());
  // The first tick comes before the clock has moved, so the board is still away: the timer must go
  // on running and the status must stay.
  ASSERT_TRUE(p.main().TickTimer(kReconnectTimer));
  EXPECT_EQ(p.main().Text(kIdStatusStatic), "Disconnect!");
  // Exactly the board's delay; the next tick finds it, reports the connection and stops the timer.
  p.clock.Advance(2500);
  ASSERT_TRUE(p.main().TickTimer(kReconnectTimer));
  EXPECT_EQ(p.main().Text(kIdStatusStatic), "Mass Storage Connected !");
  EXPECT_FALSE(p.main().TimerRunning(kReconnectTimer));
  EXPECT_TRUE(p.s.dlg.State().disk_connected);
}

// The NOR page over the virtual COM port: the flash type and the table,
// then each sub-page's job and the refresh after it.
class NorPages : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(p.Connected(Link::kVcom));
    // The image goes straight into the board's own table, and before ShowPage, since showing the
    // page is what reads the table. The tests below count on this one row being there.
    p.board().Locked([&] {
      boardsim::ImageEntry boot;
      boot.number = 1;
      boot.type = 0x25;
      // The table shows these in another order: address2 as the start, address3 as the end, then
      // address1, the execute address, in the last column.
      boot.address1 = 0x8000;
      boot.address2 = 0x10000;
      boot.address3 = 0x1FFFF;
      const char name[] = "boot";
      std::copy(name, name + 4, boot.name.begin());
      p.board().nor_images.table.push_back(boot);
      return 0;
    });
    p.ShowPage(3);  // the NOR page (listed while the family is unknown)
  }
  Rows Table() { return p.Rows(130, kIdNorTable); }
  // Sets exactly the given flags, whatever was checked before. The six check boxes must have
  // consecutive ids in bit order, since bit n is the control first + n.
  void Flags(int dialog, int first, std::initializer_list<int> set) {
    for (int bit = 0; bit < 6; ++bit) p.Ui(dialog).SetCheck(first + bit, false);
    for (int bit : set) p.Ui(dialog).SetCheck(first + bit, true);
  }

  PageScenario p{Link::kVcom};
};

TEST_F(NorPages, TypeAndTable) {
  EXPECT_EQ(p.Ui(130).Text(kIdNorType), "SIM NOR 4MB");
  EXPECT_EQ(Table(), (Rows{{"1", "boot", "axr", "0x10000", "0x1ffff", "0x8000"}}));
  EXPECT_EQ(p.Ui(130).Text(kIdNorGroup), "Add New");
  // Choosing an action changes both the group's caption and the sub-page on view, so the two are
  // checked together.
  p.Click(130, kIdNorErase);
  EXPECT_EQ(p.Ui(130).Text(kIdNorGroup), "Erase");
  EXPECT_TRUE(p.Page(kNorErasePage).shown);
  EXPECT_FALSE(p.Page(kNorAddPage).shown);
}

// The steps build on each other: the image burned as number 2 is the one verified, spoiled and
// modified, and it is the row left when number 1 is erased.
TEST_F(NorPages, BurnVerifyModifyErase) {
  const auto data = PageScenario::Pattern(9000, 3);
  p.Choose(kNorAddPage, kIdNorAddBrowse, p.WriteFile("app.loader.bin", data));
  // The name is offered from the file name, without its last extension only.
  EXPECT_EQ(p.Ui(kNorAddPage).Text(kIdNorAddName), "app.loader");
  p.Ui(kNorAddPage).SetText(kIdNorAddNumber, "2");
  p.Ui(kNorAddPage).SetText(kIdNorAddExecute, "8000");
  p.Ui(kNorAddPage).SetText(kIdNorAddOffset, "20000");
  Flags(kNorAddPage, kIdNorAddActive, {0, 2});
  p.ClickAndFinish(kNorAddPage, kIdNorAddBurn);
  EXPECT_EQ(p.Ui(kNorAddPage).MessageBoxes()[0].caption, "Brantwick Burn");
  // 1042 is locked first and freed last, around the Burn button's change to Abort and back.
  EXPECT_EQ(
      p.Trail(kNorAddPage, {kIdNorAddBurn, kIdNorAddVerify, kIdNorAddBrowse}),
      (Lines{"MessageBox Do you confirm this operation ?", "Enable 1042 0", "Enable 1021 0", "SetText 1020 Abort",
             "MessageBox Burn successfully", "Enable 1021 1", "Enable 1020 1", "SetText 1020 Burn", "Enable 1042 1"}));
  // The end address is inclusive: 9000 bytes are 0x2328, so an image at 0x20000 ends at 0x22327.
  // Flags 0 and 2 read "ax".
  EXPECT_EQ(Table(), (Rows{{"1", "boot", "axr", "0x10000", "0x1ffff", "0x8000"},
                           {"2", "app.loader", "ax", "0x20000", "0x22327", "0x8000"}}));
  EXPECT_EQ(p.board().nor.Read(0x20000, data.size()), data);

  p.ClickAndFinish(kNorAddPage, kIdNorAddVerify);
  EXPECT_EQ(p.Boxes(kNorAddPage).back(), "Verify OK !");
  // The complement differs from the original whatever the pattern holds there, so one wrong byte
  // in 9000 has to be noticed.
  const uint8_t flipped = static_cast<uint8_t>(~data[5000]);
  p.board().Locked([&] { return p.board().nor.Write(0x20000 + 5000, &flipped, 1); });
  p.ClickAndFinish(kNorAddPage, kIdNorAddVerify);
  EXPECT_EQ(p.Boxes(kNorAddPage).back(), "Verify Error !");

  p.Ui(kNorModifyPage).SetText(kIdNorModifyNumber, "2");
  Flags(kNorModifyPage, kIdNorModifyActive, {3, 4});
  p.ClickAndFinish(kNorModifyPage, kIdNorModifyApply);
  EXPECT_EQ(p.Boxes(kNorModifyPage), Lines{"Modify OK"});
  // The new flags replace the old ones: "ax" becomes "fz", not "axfz". Image 2 is the second row
  // as long as image 1 is there.
  EXPECT_EQ(Table()[1][2], "fz");

  p.Ui(kNorErasePage).SetText(kIdNorEraseNumber, "1");
  p.ClickAndFinish(kNorErasePage, kIdNorEraseApply);
  EXPECT_EQ(p.Trail(kNorErasePage, {kIdNorEraseApply}),
            (Lines{"SetText 1022 Abort", "MessageBox Erase successfully", "Enable 1022 1", "SetText 1022 Apply"}));
  EXPECT_EQ(Table().size(), 1u);
  // The fake window's boxes are set one by one, so the old choice is cleared by hand. The number
  // is blanked to show that erasing everything doesn't ask for one.
  p.Ui(kNorErasePage).SetCheck(kIdNorEraseImage, false);
  p.Ui(kNorErasePage).SetCheck(kIdNorEraseAll, true);
  p.Ui(kNorErasePage).SetText(kIdNorEraseNumber, "");
  p.ClickAndFinish(kNorErasePage, kIdNorEraseApply);
  EXPECT_TRUE(Table().empty());
}

// A burn the board fails: its message only, and Verify stays disabled
// until a burn goes through.
TEST_F(NorPages, FailedBurnKeepsVerifyDisabled) {
  p.Choose(kNorAddPage, kIdNorAddBrowse, p.WriteFile("app.bin", PageScenario::Pattern(3000)));
  p.Ui(kNorAddPage).SetText(kIdNorAddNumber, "2");
  p.Ui(kNorAddPage).SetText(kIdNorAddExecute, "8000");
  p.Ui(kNorAddPage).SetText(kIdNorAddOffset, "20000");
  p.s.sim.vcom()->InjectFault({boardsim::FaultKind::kErrorProgress});
  p.ClickAndFinish(kNorAddPage, kIdNorAddBurn);
  EXPECT_EQ(p.Boxes(kNorAddPage), (Lines{"Do you confirm this operation ?", "Burn error"}));
  EXPECT_FALSE(p.Ui(kNorAddPage).Enabled(kIdNorAddVerify));
  // The row is the one from SetUp; the failed burn has added none.
  EXPECT_EQ(Table().size(), 1u);
  // The fault spoiled one burn only. The same fields and file go through now, with nothing entered
  // again.
  p.ClickAndFinish(kNorAddPage, kIdNorAddBurn);
  EXPECT_EQ(p.Boxes(kNorAddPage).back(), "Burn successfully");
  EXPECT_TRUE(p.Ui(kNorAddPage).Enabled(kIdNorAddVerify));
}

TEST_F(NorPages, MissingInput) {
  // With nothing filled in, and then with an offset that isn't hex, Burn gives the same message
  // and doesn't get as far as asking for confirmation.
  p.ClickAndFinish(kNorAddPage, kIdNorAddBurn);
  p.Ui(kNorAddPage).SetText(kIdNorAddNumber, "2");
  p.Ui(kNorAddPage).SetText(kIdNorAddExecute, "8000");
  p.Ui(kNorAddPage).SetText(kIdNorAddOffset, "2g000");
  p.ClickAndFinish(kNorAddPage, kIdNorAddBurn);
  // Verify looks for the file first and the image number second, which is why the number's message
  // needs a file chosen below.
  p.ClickAndFinish(kNorAddPage, kIdNorAddVerify);
  EXPECT_EQ(p.Boxes(kNorAddPage), (Lines{"Please input image information", "Please input image information",
                                         "Please choose comparing file !"}));
  p.Choose(kNorAddPage, kIdNorAddBrowse, p.WriteFile("app.bin", {1, 2, 3}));
  p.Ui(kNorAddPage).SetText(kIdNorAddNumber, "");
  p.board().ClearTranscript();
  p.ClickAndFinish(kNorAddPage, kIdNorAddVerify);
  EXPECT_EQ(p.Boxes(kNorAddPage).back(), "Please input Image No !");
  EXPECT_TRUE(p.board().Transcript().empty()) << "nothing was sent";

  p.ClickAndFinish(kNorModifyPage, kIdNorModifyApply);
  p.ClickAndFinish(kNorErasePage, kIdNorEraseApply);
  EXPECT_EQ(p.Boxes(kNorModifyPage), Lines{"Please input image number"});
  EXPECT_EQ(p.Boxes(kNorErasePage), Lines{"Please input image number"});
}

// A count the board makes up ends the refresh with a message and an empty
// table.
TEST_F(NorPages, ShortTable) {
  // Must be set before the page is shown again, since that starts the refresh; it keeps the wait
  // on the port short.
  p.s.dlg.Pages().port_timeout_ms = 500;
  p.s.sim.vcom()->InjectFault({boardsim::FaultKind::kTableCount, -1, 1, 5});
  p.ShowPage(3);
  EXPECT_EQ(p.Boxes(130), Lines{"Read NOR Image error !"});
  // SetUp's refresh had listed "boot", so an empty table means the old row was cleared and not
  // left standing beside the error.
  EXPECT_TRUE(Table().empty());
}

class NorRawPage : public testing::TestWithParam<Link> {
 protected:
  bool Disk() const { return GetParam() == Link::kDisk; }
};

TEST_P(NorRawPage, BurnAndVerify) {
  PageScenario p(GetParam());
  ASSERT_TRUE(p.Connected(GetParam()));
  p.ShowPage(4);
  // Over the drive the page shows no flash type and offers no Make Rom; both belong to the virtual
  // COM port.
  EXPECT_EQ(p.Ui(135).Text(kIdNorRawType), Disk() ? "" : "SIM NOR 4MB");
  EXPECT_EQ(p.Ui(135).Enabled(kIdNorRawMakeRom), !Disk());
  // 70000 bytes are more than 64 KB, so from 0x10000 the data runs on past 0x20000.
  const auto data = PageScenario::Pattern(70000, 9);
  p.Choose(135, kIdNorRawBrowse, p.WriteFile("nor.bin", data));
  p.Ui(135).SetText(kIdNorRawOffset, "10000");
  // Showing the page has already set some of these controls; the trail leaves that out.
  const size_t from = p.LogSize(135);
  p.ClickAndFinish(135, kIdNorRawBurn);
  EXPECT_EQ(p.Ui(135).MessageBoxes()[0].caption, "Brantwick");
  EXPECT_EQ(p.Trail(135, {kIdNorRawBurn, kIdNorRawVerify, kIdNorRawBrowse}, from),
            (Lines{"MessageBox Do you confirm this operation ?", "Enable 1037 0", "Enable 1040 0", "SetText 1039 Abort",
                   Disk() ? "MessageBox Download successfully" : "MessageBox Burn successfully", "Enable 1040 1",
                   "Enable 1039 1", "SetText 1039 Burn", "Enable 1037 1"}));
  EXPECT_EQ(p.board().nor.Read(0x10000, data.size()), data);
  p.ClickAndFinish(135, kIdNorRawVerify);
  EXPECT_EQ(p.Boxes(135).back(), "Verify OK !");
}

// A flash type that fills all 16 bytes shows whole, without more.
TEST(NorType, SixteenBytesShowWhole) {
  // The name given has 18 characters; the last two, "GH", must not show.
  PageScenario p(Link::kVcom, {.nor_type = "0123456789ABCDEFGH"});
  ASSERT_TRUE(p.Connected(Link::kVcom));
  p.ShowPage(4);
  EXPECT_EQ(p.Ui(135).Text(kIdNorRawType), "0123456789ABCDEF");
}

// While a burn runs, the file choice, Make Rom and Verify are disabled, and
// stay so when Abort is pressed; they come back once the job has ended
// (Make Rom only for the virtual COM port's boards).
TEST_P(NorRawPage, AJobLocksTheFileChoiceAndMakeRom) {
  PageScenario p(GetParam());
  ASSERT_TRUE(p.Connected(GetParam()));
  p.ShowPage(4);
  // Large enough for the progress to be reported in the middle of the burn, where the callback
  // presses Abort.
  p.Choose(135, kIdNorRawBrowse, p.WriteFile("nor.bin", PageScenario::Pattern(300 * 1024, 9)));
  p.Ui(135).SetText(kIdNorRawOffset, "10000");
  std::vector<bool> during;
  p.Page(135).ui.on_progress = [&](int id, int percent) {
    // Once "during" has its three values the callback does nothing more, so Abort is pressed a
    // single time.
    if (id != kIdNorRawProgress || percent < 20 || !during.empty()) return;
    p.Click(135, kIdNorRawBurn);  // Abort
    for (int control : {kIdNorRawBrowse, kIdNorRawMakeRom, kIdNorRawVerify})
      during.push_back(p.Ui(135).Enabled(control));
  };
  p.ClickAndFinish(135, kIdNorRawBurn);
  // This also proves that the callback got its turn: had it not, the vector would be empty and the
  // comparison would fail.
  EXPECT_EQ(during, (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(p.Ui(135).Enabled(kIdNorRawBrowse));
  EXPECT_EQ(p.Ui(135).Enabled(kIdNorRawMakeRom), !Disk());
}

INSTANTIATE_TEST_SUITE_P(Links, NorRawPage, testing::Values(Link::kDisk, Link::kVcom),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

// "Make Rom" opens the NOR composer; the file it makes becomes the page's.
TEST(NorRawMakeRom, TheComposedFileBecomesThePagesFile) {
  PageScenario p(Link::kVcom);
  ASSERT_TRUE(p.Connected(Link::kVcom));
  const std::string boot = p.WriteFile("boot.bin", {1, 2, 3, 4});
  const std::string rom = (p.s.dir / "rom.bin").string();
  // Each opening of the composer takes the next part in order: the first cancels, the second makes
  // the file.
  FakeDialogWindow& composers = p.Page(135).composers;
  composers.parts.push_back([](ComposerDialog& dialog, FakeDialogWindow& w) { w.Click(dialog, kNorCancel); });
  composers.parts.push_back([&](ComposerDialog& dialog, FakeDialogWindow& w) {
    // Queued before the click, because Browse asks for the file at once; the same goes for the
    // save name before Make.
    w.ui.QueueFile(boot);
    w.Click(dialog, kNorBootBrowse);
    w.ui.SetText(kNorMacEdit, "00:11:22:33:44:55");
    w.ui.QueueFile(rom);
    w.Click(dialog, kNorMake);
  });
  p.Click(135, kIdNorRawMakeRom);
  // Cancel leaves the page's file text as it was.
  EXPECT_EQ(p.Ui(135).Text(kIdNorRawFile), " ...");
  p.Click(135, kIdNorRawMakeRom);
  EXPECT_EQ(p.Ui(135).Text(kIdNorRawFile), " " + rom);
  EXPECT_EQ(composers.dialogs_run, (std::vector<int>{kMakeRomNorDialog, kMakeRomNorDialog}));
  // No Browse on this page came before, so the burn can only have used the composed file.
  p.ClickAndFinish(135, kIdNorRawBurn);
  EXPECT_EQ(p.Boxes(135).back(), "Burn successfully");
}

}  // namespace
}  // namespace brantwick
