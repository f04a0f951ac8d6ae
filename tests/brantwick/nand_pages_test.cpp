// The NAND pages against the simulated board over its drive and over its
// virtual COM port: burn, verify, modify and erase with the table refreshed
// after each change; the routine each link runs; the texts, captions and
// enables in order; Abort in the middle of a burn; one job at a time; the
// fields' checks; the Option page; a table count the board makes up; a file
// that changes during a burn.
#include <gtest/gtest.h>

#include <filesystem>

#include "nand_pages.h"
#include "page_scenario.h"

namespace brantwick {
namespace {

using Lines = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

constexpr uint32_t kBlock = 128 * 1024;  // the simulated board's NAND block

// The NAND page shown, and a 200 KB image chosen on its Add New page with
// this number, start block 0x20 and execute address 0; the image's path.
std::string ReadyToBurn(PageScenario& p, const char* number) {
  p.ShowPage(1);
  const std::string file = p.WriteFile("app.img", PageScenario::Pattern(200 * 1024));
  p.Choose(kNandAddPage, kIdNandAddBrowse, file);
  p.Ui(kNandAddPage).SetText(kIdNandAddNumber, number);
  p.Ui(kNandAddPage).SetText(kIdNandAddStart, "20");
  p.Ui(kNandAddPage).SetText(kIdNandAddExecute, "0");
  return file;
}

// Holds the Add New page's burn at its first percent: `inside` is set
// there, and the job goes on once `go` is.
void HoldTheBurn(PageScenario& p, pc::ManualResetEvent& inside, pc::ManualResetEvent& go) {
  p.Page(kNandAddPage).ui.on_progress = [&](int id, int percent) {
    if (id != kIdNandAddProgress || percent == 0 || inside.IsSet()) return;
    inside.Set();
    go.Wait();
  };
}

class NandPages : public testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(p.Connected(GetParam()));
    p.ShowPage(1);  // "NAND"
  }
  bool Disk() const { return GetParam() == Link::kDisk; }
  Rows Table() { return p.Rows(136, kIdNandTable); }

  PageScenario p{GetParam()};
};

// The board's chip geometry goes to the writer before each refresh, over
// the drive; the table is read over the link in use.
TEST_P(NandPages, RefreshPushesTheGeometryAndReadsTheTable) {
  EXPECT_FALSE(p.BoardLines("f 2").empty());
  EXPECT_FALSE(p.BoardLines("f 3").empty());
  EXPECT_EQ(p.BoardLines("b 1 0").size(), Disk() ? 1u : 0u);
  EXPECT_EQ(p.BoardLines("method 8").size(), Disk() ? 0u : 1u);
  EXPECT_TRUE(Table().empty());
  EXPECT_EQ(p.Ui(136).Text(kIdNandGroup), "Add New");
  EXPECT_EQ(p.Ui(kNandAddPage).Enabled(kIdNandTypeLogo), Disk());
}

TEST_P(NandPages, BurnVerifyModifyEraseRefreshTheTable) {
  const auto data = PageScenario::Pattern(10000);
  const std::string file = p.WriteFile("kernel.img", data);
  p.Choose(kNandAddPage, kIdNandAddBrowse, file);
  EXPECT_EQ(p.Ui(kNandAddPage).Text(kIdNandAddName), "kernel");
  EXPECT_EQ(p.s.dlg.PathIni().GetValue("NAND", "PATH"), p.s.dir.folder());
  p.Ui(kNandAddPage).SetText(kIdNandAddNumber, "1");
  p.Ui(kNandAddPage).SetText(kIdNandAddStart, "10");
  p.Ui(kNandAddPage).SetText(kIdNandAddExecute, "8000");
  p.board().ClearTranscript();
  size_t from = p.LogSize(kNandAddPage);
  const size_t main_from = p.main().Log().size();
  p.ClickAndFinish(kNandAddPage, kIdNandAddBurn);
  // The "..." button and Verify stay disabled until the job has ended.
  EXPECT_EQ(
      p.Trail(kNandAddPage, {kIdNandAddBurn, kIdNandAddVerify, kIdNandAddBrowse}, from),
      (Lines{"MessageBox Do you confirm this operation ?", "Enable 1056 0", "Enable 1067 0", "SetText 1066 Abort",
             "MessageBox Burn successfully", "Enable 1067 1", "Enable 1066 1", "SetText 1066 Burn", "Enable 1056 1"}));
  EXPECT_EQ(PageScenario::Trail(p.main(), {kIdTargetCombo, kIdReconnect}, main_from),
            (Lines{"Enable 1000 0", "Enable 1004 0", "Enable 1000 1", "Enable 1004 1"}));
  EXPECT_EQ(PageScenario::Trail(p.Ui(136), {kIdNandAddNew, kIdNandOption}),
            (Lines{"Enable 1050 0", "Enable 1054 0", "Enable 1050 1", "Enable 1054 1"}));
  // The routine of the link in use.
  EXPECT_EQ(p.BoardLines("a 3 60").size(), Disk() ? 1u : 0u);
  EXPECT_EQ(p.BoardLines("method 3").size(), Disk() ? 0u : 1u);
  EXPECT_EQ(p.Ui(kNandAddPage).Progress(kIdNandAddProgress), 0);
  EXPECT_EQ(Table(), (Rows{{"1", "kernel", "data", "0x10", "0x10"}}));
  EXPECT_EQ(p.board().nand.bytes.Read(0x10 * kBlock, data.size()), data);

  p.ClickAndFinish(kNandAddPage, kIdNandAddVerify);
  EXPECT_EQ(p.Boxes(kNandAddPage).back(), "Verify OK !");
  const uint8_t flipped = static_cast<uint8_t>(~data[77]);
  p.board().Locked([&] { return p.board().nand.bytes.Write(0x10 * kBlock + 77, &flipped, 1); });
  from = p.LogSize(kNandAddPage);
  p.ClickAndFinish(kNandAddPage, kIdNandAddVerify);
  EXPECT_EQ(p.Trail(kNandAddPage, {kIdNandAddBurn, kIdNandAddVerify, kIdNandAddBrowse}, from),
            (Lines{"Enable 1056 0", "Enable 1066 0", "SetText 1067 Abort", "MessageBox Verify Error !", "Enable 1066 1",
                   "Enable 1067 1", "SetText 1067 Verify", "Enable 1056 1"}));

  p.Ui(kNandModifyPage).SetText(kIdNandModifyNumber, "1");
  p.Ui(kNandModifyPage).SetCheck(kIdNandModifyData, false);
  p.Ui(kNandModifyPage).SetCheck(kIdNandModifyExecute, true);
  p.ClickAndFinish(kNandModifyPage, kIdNandModifyApply);
  EXPECT_EQ(p.Trail(kNandModifyPage, {kIdNandModifyApply}),
            (Lines{"Enable 1078 0", "MessageBox Modify OK", "Enable 1078 1"}));
  EXPECT_EQ(Table(), (Rows{{"1", "kernel", "execute", "0x10", "0x10"}}));

  p.Ui(kNandErasePage).SetText(kIdNandEraseNumber, "1");
  p.ClickAndFinish(kNandErasePage, kIdNandEraseApply);
  EXPECT_EQ(p.Trail(kNandErasePage, {kIdNandEraseApply}),
            (Lines{"SetText 1070 Abort", "MessageBox Erase successfully", "Enable 1070 1", "SetText 1070 Apply"}));
  EXPECT_TRUE(Table().empty());
}

// A modify of an image the board does not have fails; the table is not
// refreshed for it.
TEST_P(NandPages, FailedModifyShowsModifyFailed) {
  p.board().ClearTranscript();
  p.Ui(kNandModifyPage).SetText(kIdNandModifyNumber, "7");
  p.ClickAndFinish(kNandModifyPage, kIdNandModifyApply);
  EXPECT_EQ(p.Boxes(kNandModifyPage).back(), "Modify Failed");
  EXPECT_TRUE(p.BoardLines("f 2").empty()) << "no refresh after a failure";
}

// Abort: the virtual COM port's routine stops at its next block; the
// vendor commands' runs to its end.
TEST_P(NandPages, AbortInTheMiddleOfABurn) {
  ReadyToBurn(p, "3");
  bool pressed = false;
  p.Page(kNandAddPage).ui.on_progress = [&](int id, int percent) {
    if (id != kIdNandAddProgress || pressed || percent < 20) return;
    pressed = true;
    p.Click(kNandAddPage, kIdNandAddBurn);  // the button reads "Abort"
  };
  p.ClickAndFinish(kNandAddPage, kIdNandAddBurn);
  ASSERT_TRUE(pressed);
  EXPECT_EQ(p.Trail(kNandAddPage, {kIdNandAddBurn}),
            (Lines{"MessageBox Do you confirm this operation ?", "SetText 1066 Abort", "Enable 1066 0",
                   Disk() ? "MessageBox Burn successfully" : "MessageBox Burn Failed", "Enable 1066 1",
                   "SetText 1066 Burn"}));
  EXPECT_EQ(p.board().nand.table.size(), Disk() ? 1u : 0u);
}

// While a job runs no other job starts from any page, the connect run does
// not start, and the window's thread sends nothing to the board.
TEST_P(NandPages, OneJobAtATime) {
  ReadyToBurn(p, "3");
  pc::ManualResetEvent inside, go;
  HoldTheBurn(p, inside, go);
  p.Click(kNandAddPage, kIdNandAddBurn);
  inside.Wait();
  // The test is the window's thread now.
  const size_t lines = p.board().Transcript().size();
  p.Ui(kNandErasePage).SetText(kIdNandEraseNumber, "3");
  p.Ui(kNandModifyPage).SetText(kIdNandModifyNumber, "3");
  p.Click(kNandErasePage, kIdNandEraseApply);
  p.Click(kNandModifyPage, kIdNandModifyApply);
  p.Click(136, kIdNandOption);
  p.LogicOf<CNandListPage>(136).OnListRefresh();
  p.s.dlg.OnReconnect();
  p.s.dlg.ReconnectOnTimer(kReconnectTimer);
  EXPECT_FALSE(p.s.dlg.ConnectRunning());
  EXPECT_FALSE(p.main().Enabled(kIdTargetCombo));
  EXPECT_FALSE(p.main().Enabled(kIdReconnect));
  for (int button : {kIdNandAddNew, kIdNandModify, kIdNandErase, kIdNandOption}) {
    EXPECT_FALSE(p.Ui(136).Enabled(button));
  }
  if (Disk()) {
    EXPECT_EQ(p.board().Transcript().size(), lines) << "the job is held, nothing else went";
  }
  go.Set();
  p.Finish(kNandAddPage);
  EXPECT_EQ(p.Boxes(kNandAddPage).back(), "Burn successfully");
  EXPECT_TRUE(p.Boxes(kNandErasePage).empty());
  EXPECT_TRUE(p.Boxes(kNandModifyPage).empty());
  EXPECT_TRUE(p.Ui(kNandErasePage).TextHistory(kIdNandEraseApply).empty());
  EXPECT_EQ(p.board().nand.table.size(), 1u) << "nothing was erased";
  EXPECT_TRUE(p.main().Enabled(kIdReconnect));
  // Free again: the erase goes.
  p.ClickAndFinish(kNandErasePage, kIdNandEraseApply);
  EXPECT_EQ(p.Boxes(kNandErasePage), Lines{"Erase successfully"});
  EXPECT_TRUE(p.board().nand.table.empty());
}

INSTANTIATE_TEST_SUITE_P(Links, NandPages, testing::Values(Link::kDisk, Link::kVcom),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

// Exit in the middle of a job is refused with a message (the job would stop
// half-way through the board's flash) and the window stays; the window
// going all the same (the session ends) stops the job at once, also on a
// board that has stopped answering, whose port read would hold it for its
// whole time-out. Once no job runs, Exit ends the dialog.
TEST(NandBurn, ExitIsRefusedDuringAJob) {
  PageScenario p(Link::kVcom);
  ASSERT_TRUE(p.Connected(Link::kVcom));
  ReadyToBurn(p, "3");
  p.s.sim.vcom()->InjectFault({boardsim::FaultKind::kNoAnswer});
  pc::ManualResetEvent running;
  p.Ui(kNandAddPage).on_text = [&](int id, const std::string& text) {
    if (id == kIdNandAddBurn && text == kAbortCaption) running.Set();
  };
  p.Click(kNandAddPage, kIdNandAddBurn);
  running.Wait();
  p.s.dlg.OnOK();
  ASSERT_FALSE(p.main().MessageBoxes().empty());
  EXPECT_EQ(p.main().MessageBoxes().back().text, kJobRunningText);
  EXPECT_FALSE(p.main().EndResult().has_value());
  EXPECT_FALSE(std::filesystem::exists(p.s.dir / "BrantwickSD.ini"));

  p.s.dlg.PageHost().Clear();
  EXPECT_TRUE(p.board().nand.table.empty());
  p.s.dlg.OnOK();
  EXPECT_EQ(p.main().EndResult(), 1);
}

// A close refused during a job says what the link allows: Abort stops a
// job over the virtual COM port; over the drive, where a job runs to its
// end, only waiting does. The job ending while that box is still open
// takes the box away before the job's result box comes, which would
// otherwise stack on it.
TEST_P(NandPages, RefusedCloseSaysWhatTheLinkAllowsAndGoesWhenTheJobEnds) {
  ReadyToBurn(p, "3");
  pc::ManualResetEvent inside, go;
  HoldTheBurn(p, inside, go);
  Lines open_at_result = {"(no result box)"};
  p.Ui(kNandAddPage).on_message_box = [&](const pc::FakeUiServices::MessageBoxCall& box) -> std::optional<int> {
    if (box.text == "Burn successfully") open_at_result = p.main().OpenBoxes();
    return std::nullopt;
  };
  // The refusal box stays open while the job runs to its end.
  p.main().on_message_box = [&](const pc::FakeUiServices::MessageBoxCall&) -> std::optional<int> {
    go.Set();
    p.Page(kNandAddPage).logic->JoinWorker();
    return std::nullopt;
  };
  p.Click(kNandAddPage, kIdNandAddBurn);
  inside.Wait();
  p.s.dlg.OnOK();
  ASSERT_EQ(p.main().MessageBoxes().size(), 1u);
  EXPECT_EQ(p.main().MessageBoxes()[0].text, Disk() ? kJobRunningDiskText : kJobRunningText);
  EXPECT_EQ(p.main().MessageBoxes()[0].text.find("Abort") == std::string::npos, Disk());
  EXPECT_TRUE(open_at_result.empty()) << testing::PrintToString(open_at_result);
  EXPECT_FALSE(p.main().EndResult().has_value()) << "the refusal stands: the window stays";
  p.Finish(kNandAddPage);
  EXPECT_EQ(p.Boxes(kNandAddPage).back(), "Burn successfully");
  // With no job, Exit ends the dialog.
  p.s.dlg.OnOK();
  EXPECT_EQ(p.main().EndResult(), 1);
}

// The fields are checked before anything starts, in the bases they are
// sent in.
TEST(NandFields, AddModifyEraseOptionChecks) {
  PageScenario p(Link::kDisk);
  ASSERT_TRUE(p.Connected(Link::kDisk));
  p.ShowPage(1);
  struct Case {
    int type;
    const char *number, *start, *execute;
    const char* box;  // nullptr: the confirmation (answered Cancel)
  } cases[] = {
      {kIdNandTypeData, "", "10", "8000", "Please input image information"},
      {kIdNandTypeData, "1", "10", "", "Please input image information"},
      {kIdNandTypeData, "1", "", "8000", "Please input image information"},
      {kIdNandTypeLogo, "1", "10", "", nullptr},
      {kIdNandTypeData, "0", "10", "8000", "Please input correct information"},
      {kIdNandTypeData, "1", "0", "8000", "Please input correct information"},
      {kIdNandTypeData, "A", "10", "8000", "Please input correct information"},  // hex would read 10
      {kIdNandTypeData, "1", "zz", "8000", "Please input correct information"},
      {kIdNandTypeData, "1", "10", "0x8000", nullptr},
      {kIdNandTypeSystem, "", "", "", nullptr},
  };
  pc::FakeUiServices& add = p.Ui(kNandAddPage);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.number) + "/" + c.start + "/" + c.execute);
    for (int id : {kIdNandTypeData, kIdNandTypeLogo, kIdNandTypeSystem}) add.SetCheck(id, id == c.type);
    add.SetText(kIdNandAddNumber, c.number);
    add.SetText(kIdNandAddStart, c.start);
    add.SetText(kIdNandAddExecute, c.execute);
    const size_t boxes = add.MessageBoxes().size();
    if (!c.box) add.QueueAnswer(pc::kIdCancel);
    p.ClickAndFinish(kNandAddPage, kIdNandAddBurn);
    ASSERT_EQ(add.MessageBoxes().size(), boxes + 1);
    EXPECT_EQ(add.MessageBoxes().back().text, c.box ? c.box : "Do you confirm this operation ?");
  }
  EXPECT_TRUE(add.TextHistory(kIdNandAddBurn).empty()) << "no job started";
  // A System Image has no number, start or execute address to give.
  add.SetCheck(kIdNandTypeSystem, true);
  p.Click(kNandAddPage, kIdNandTypeSystem);
  EXPECT_FALSE(add.Enabled(kIdNandAddNumber));
  EXPECT_FALSE(add.Enabled(kIdNandAddStart));

  p.ClickAndFinish(kNandModifyPage, kIdNandModifyApply);
  EXPECT_EQ(p.Boxes(kNandModifyPage), Lines{"Please input image number"});
  p.Ui(kNandErasePage).SetText(kIdNandEraseNumber, "x1");
  p.ClickAndFinish(kNandErasePage, kIdNandEraseApply);
  EXPECT_EQ(p.Boxes(kNandErasePage), Lines{"Please input image number"});

  p.Click(136, kIdNandOption);  // the size, 256 MB
  EXPECT_EQ(p.Ui(kNandOptionPage).Text(kIdNandTotalSize), "256");
  EXPECT_EQ(p.Ui(136).Text(kIdNandGroup), "Option");
  for (const char* size : {"", "257"}) {
    p.Ui(kNandOptionPage).SetText(kIdNandReservedSize, size);
    p.ClickAndFinish(kNandOptionPage, kIdNandOptionApply);
  }
  EXPECT_EQ(p.Boxes(kNandOptionPage),
            (Lines{"Please input system reserved size", "The value can not larger than total size"}));
  EXPECT_EQ(p.Ui(kNandOptionPage).Text(kIdNandReservedSize), "");
  p.Ui(kNandOptionPage).SetText(kIdNandReservedSize, "16");
  p.ClickAndFinish(kNandOptionPage, kIdNandOptionApply);
  EXPECT_EQ(p.Boxes(kNandOptionPage).back(), "Set successfully");
  EXPECT_EQ(p.board().nand.reserved_mb, 16u);
}

// The system area over the virtual COM port removes the System Images, not
// the image whose number happens to be in the number field.
TEST(NandErase, SystemAreaOverTheVirtualComPort) {
  PageScenario p(Link::kVcom);
  ASSERT_TRUE(p.Connected(Link::kVcom));
  p.board().Locked([&] {
    boardsim::ImageEntry system, data;
    system.type = 3;
    data.number = 1;
    data.address2 = 100;
    p.board().nand.Store(system, {1, 2, 3});
    return p.board().nand.Store(data, {4, 5, 6});
  });
  p.ShowPage(1);
  p.Ui(kNandErasePage).SetCheck(kIdNandEraseImage, false);
  p.Ui(kNandErasePage).SetCheck(kIdNandEraseSystem, true);
  p.ClickAndFinish(kNandErasePage, kIdNandEraseApply);
  EXPECT_EQ(p.Boxes(kNandErasePage), Lines{"Erase successfully"});
  EXPECT_EQ(p.Rows(136, kIdNandTable).size(), 1u);
  EXPECT_EQ(p.Rows(136, kIdNandTable)[0][0], "1");
}

// A count the board makes up is bounded before it sizes the read: over the
// drive at most one 64 KB transfer of records comes, over the port the
// records that never come end the refresh with its message.
TEST(NandTable, CountTheBoardMakesUp) {
  PageScenario disk(Link::kDisk);
  ASSERT_TRUE(disk.Connected(Link::kDisk));
  disk.board().InjectFault({boardsim::FaultKind::kTableCount, 'b', 1, 0x7FFFFFFF});
  disk.ShowPage(1);
  EXPECT_EQ(disk.Rows(136, kIdNandTable).size(), 65536u / 60);

  PageScenario vcom(Link::kVcom);
  ASSERT_TRUE(vcom.Connected(Link::kVcom));
  vcom.s.dlg.Pages().port_timeout_ms = 500;
  vcom.s.sim.vcom()->InjectFault({boardsim::FaultKind::kTableCount, -1, 1, 0x7FFFFFFF});
  vcom.ShowPage(1);
  EXPECT_EQ(vcom.Boxes(136), Lines{"Read NAND Image error !"});
  EXPECT_TRUE(vcom.Rows(136, kIdNandTable).empty());
}

// A file that goes, shrinks or grows while it is burned or verified fails
// the job with the routine's message for a file it cannot open.
TEST(NandJobs, FileThatChangesDuringTheJob) {
  enum Change { kGone, kShrinks, kGrows };
  for (Link link : {Link::kDisk, Link::kVcom}) {
    const char* message = link == Link::kDisk ? "Open file failed in write file" : "File Open error\n";
    for (Change change : {kGone, kShrinks, kGrows}) {
      for (int button : {kIdNandAddBurn, kIdNandAddVerify}) {
        SCOPED_TRACE(std::string(LinkName(link)) + " change " + std::to_string(change) + " button " +
                     std::to_string(button));
        PageScenario p(link);
        ASSERT_TRUE(p.Connected(link));
        const std::string file = ReadyToBurn(p, "2");
        Lines boxes;
        if (button == kIdNandAddBurn) {
          boxes = {"Do you confirm this operation ?", message, "Burn Failed"};
        } else {
          p.ClickAndFinish(kNandAddPage, kIdNandAddBurn);  // the image to compare with
          boxes = p.Boxes(kNandAddPage);
          boxes.insert(boxes.end(), {message, "Verify Error !"});
        }
        if (change == kGone) std::filesystem::remove(file);
        bool changed = change == kGone;
        p.Page(kNandAddPage).ui.on_progress = [&](int id, int percent) {
          if (id != kIdNandAddProgress || changed || percent == 0) return;
          changed = true;
          std::filesystem::resize_file(file, change == kShrinks ? 4096 : 300 * 1024);
        };
        p.ClickAndFinish(kNandAddPage, button);
        EXPECT_EQ(p.Boxes(kNandAddPage), boxes);
      }
    }
  }
}

}  // namespace
}  // namespace brantwick
