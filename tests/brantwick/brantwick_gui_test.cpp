// Brantwick's main window on a display: started with no board, with a
// connected (fake) board, and connected to the simulated board over its
// drive and over its virtual COM port, checked against what the window must
// show; images burned through the NAND and SPI pages; the window answering
// during a long burn, Abort and Exit in the middle of one; with screenshots
// in build/pc/screenshots.

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "brantwick_frame.h"
#include "brantwick_ids.h"
#include "column_sort_list_view.h"
#include "fake_board_connection.h"
#include "mac_progress_window.h"
#include "page_ids.h"
#include "screenshot.h"
#include "simulated_board.h"
#include "usb_board_connection.h"
#include "temp_dir.h"
#include "text_file.h"
#include "wx_test_support.h"

namespace {

using namespace brantwick;

std::string LabelOf(wxWindow* root, int id) { return std::string(root->FindWindow(id)->GetLabel().utf8_str()); }

// The class names of the shown pages.
std::vector<std::string> ShownPages(wxWindow* panel) {
  std::vector<std::string> shown;
  for (wxWindow* child : panel->GetChildren()) {
    if (dynamic_cast<wxPanel*>(child) && child->IsShown()) shown.push_back(std::string(child->GetName().utf8_str()));
  }
  return shown;
}

// A click on a page's button, as the user makes it.
void Click(wxWindow* page, int id) {
  wxWindow* button = page->FindWindow(id);
  ASSERT_NE(button, nullptr) << id;
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

void Type(wxWindow* page, int id, const char* text) {
  auto* edit = dynamic_cast<wxTextCtrl*>(page->FindWindow(id));
  ASSERT_NE(edit, nullptr) << id;
  edit->SetValue(text);
}

// The user picks entry `index` of the target list.
void ChooseTarget(wxChoice* targets, int index) {
  targets->SetSelection(index);
  wxCommandEvent change(wxEVT_CHOICE, kIdTargetCombo);
  change.SetInt(index);
  targets->GetEventHandler()->ProcessEvent(change);
  wxtest::Pump();
}

// A file of `count` bytes, byte i being i * step.
std::string PatternFile(const std::filesystem::path& path, int count, int step) {
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < count; ++i) out.put(static_cast<char>(i * step));
  return path.string();
}

// The controls of an image-adding page (NAND or SPI).
struct AddPageIds {
  int browse, name, number, start, execute, progress, burn;
};

// Chooses `image` on an add page (its name shown as `name`), fills number 1,
// the start and execute address 8000.
void FillAddPage(PageView* add, const AddPageIds& ids, const std::string& image, const std::string& name,
                 const char* start) {
  add->Services().choose_file_hook = [image](const pc::FileChoice&) { return std::optional<std::string>(image); };
  Click(add->Panel(), ids.browse);
  EXPECT_EQ(dynamic_cast<wxTextCtrl*>(add->Panel()->FindWindow(ids.name))->GetValue(), name);
  Type(add->Panel(), ids.number, "1");
  Type(add->Panel(), ids.start, start);
  Type(add->Panel(), ids.execute, "8000");
}

// Fills an add page as FillAddPage does and burns the image, answering every
// box with OK: the confirmation, then "Burn successfully" with the bar at
// 100 %, at which `at_result` checks what else the window shows.
void BurnThroughAddPage(PageView* add, const AddPageIds& ids, const std::string& image, const std::string& name,
                        const char* start, const std::function<void()>& at_result) {
  FillAddPage(add, ids, image, name, start);

  auto* bar = dynamic_cast<pc::MacProgressWindow*>(add->Panel()->FindWindow(ids.progress));
  ASSERT_NE(bar, nullptr);
  std::vector<std::string> boxes;
  int percent_at_result = -1;
  add->Services().message_box_hook = [&](const std::string& text, const std::string&, unsigned) {
    boxes.push_back(text);
    if (text == "Burn successfully") {
      percent_at_result = bar->Ctrl().GetPos();
      at_result();
    }
    return std::optional<int>(pc::kIdOk);
  };
  Click(add->Panel(), ids.burn);
  wxtest::PumpUntil([&] { return boxes.size() == 2; });
  EXPECT_EQ(boxes, (std::vector<std::string>{"Do you confirm this operation ?", "Burn successfully"}));
  EXPECT_EQ(percent_at_result, 100);
  // Boxes after this call (none expected) are still answered OK, without
  // what this call kept.
  add->Services().message_box_hook = [](const std::string&, const std::string&, unsigned) {
    return std::optional<int>(pc::kIdOk);
  };
}

const AddPageIds kNandAdd{kIdNandAddBrowse,  kIdNandAddName,     kIdNandAddNumber, kIdNandAddStart,
                          kIdNandAddExecute, kIdNandAddProgress, kIdNandAddBurn};

// A file of `megabytes` of one byte value, quickly made.
std::string BigFile(const std::filesystem::path& path, int megabytes) {
  std::ofstream out(path, std::ios::binary);
  const std::vector<char> chunk(1 << 20, 0x5A);
  for (int i = 0; i < megabytes; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  return path.string();
}

// The window's event loop, as the program runs it, until `done` holds at a
// tick of a timer posted to it every kTickMs; `on_tick` acts at each tick
// first. The longest time between two ticks, in ms.
constexpr int kTickMs = 50;
long RunEventLoopUntil(const std::function<bool()>& done, const std::function<void()>& on_tick = {}) {
  using Clock = std::chrono::steady_clock;
  wxGUIEventLoop loop;
  wxTimer timer;
  Clock::time_point last = Clock::now();
  long longest = 0;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    const Clock::time_point now = Clock::now();
    longest = std::max<long>(longest, std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
    last = now;
    if (on_tick) on_tick();
    if (done()) loop.Exit();
  });
  timer.Start(kTickMs);
  loop.Run();
  timer.Stop();
  return longest;
}

// Brantwick's window on the simulated board (in its boot ROM, on the manual
// clock), started and past its start-up; each test closes the window.
struct WindowOnBoard {
  explicit WindowOnBoard(bool vcom = false, boardsim::BoardConfig config = {})
      : sim(clock, {.config = config, .vcom = vcom}) {
    frame->Start();
    wxtest::PumpUntil([&] { return frame->Dlg().StartUpDone(); });
  }
  wxChoice* Targets() const { return dynamic_cast<wxChoice*>(frame->FindWindow(kIdTargetCombo)); }

  TempDir dir;
  bool stand_in_files = boardsim::WriteStandInFiles(dir.path());
  pc::ManualClock clock;
  boardsim::SimulatedBoard sim;
  UsbBoardConnection board{sim.Links(), (dir / "registry.ini").string()};
  BrantwickFrame* frame = new BrantwickFrame(board, dir.folder(), clock);
};

TEST(BrantwickWindow, NoBoard) {
  SKIP_WITHOUT_DISPLAY();
  TempDir dir;
  FakeBoardConnection board;
  auto* frame = new BrantwickFrame(board, dir.folder());
  std::vector<std::string> boxes;
  std::string status;
  frame->Ui().message_box_hook = [&](const std::string& text, const std::string& caption, unsigned) {
    boxes.push_back(caption + ": " + text);
    status = LabelOf(frame, kIdStatusStatic);
    wxtest::ShowAndWaitForPaint(frame);
    EXPECT_TRUE(wxtest::Screenshot(frame, "brantwick_no_board"));
    return std::optional<int>(pc::kIdOk);
  };
  frame->Start();
  wxtest::PumpUntil([&] { return !boxes.empty(); });
  EXPECT_EQ(boxes, std::vector<std::string>{"Brantwick: No VCOM Port and Disk found !"});
  EXPECT_EQ(status, "Please plug board in !");
  EXPECT_EQ(pc::ReadBinaryFile(dir / "log.txt"), "");
  // The dialog has ended: the window is gone.
  EXPECT_EQ(wxTopLevelWindows.GetCount(), 0u);
}

TEST(BrantwickWindow, ConnectedBoard) {
  SKIP_WITHOUT_DISPLAY();
  TempDir dir;
  FakeBoardConnection board(FakeBoardConnection::DiskBoard(), ConnectOutcome::kFillTargetList);
  auto* frame = new BrantwickFrame(board, dir.folder());
  frame->Start();
  wxtest::PumpUntil([&] { return frame->Dlg().StartUpDone(); });

  EXPECT_EQ(frame->GetTitle(), "Halvern Brantwick");
  auto* targets = dynamic_cast<wxChoice*>(frame->FindWindow(kIdTargetCombo));
  ASSERT_NE(targets, nullptr);
  ASSERT_EQ(targets->GetCount(), 5u);
  EXPECT_EQ(targets->GetStringSelection(), "SDRAM");
  EXPECT_EQ(targets->GetString(2), "SD Card");
  EXPECT_EQ(LabelOf(frame, kIdPageFrame), "SDRAM");
  EXPECT_EQ(LabelOf(frame, kIdStatusStatic), "Mass Storage Connected !");
  EXPECT_EQ(LabelOf(frame, kIdVersionStatic), " No Version");
  EXPECT_TRUE(frame->FindWindow(kIdReconnect)->IsEnabled());
  EXPECT_TRUE(targets->IsEnabled());
  EXPECT_EQ(ShownPages(frame->Panel()), std::vector<std::string>{"CSdramPage"});
  wxtest::ShowAndWaitForPaint(frame);
  EXPECT_TRUE(wxtest::Screenshot(frame, "brantwick_connected"));

  ChooseTarget(targets, 2);
  EXPECT_EQ(ShownPages(frame->Panel()), std::vector<std::string>{"CSdListPage"});
  EXPECT_EQ(LabelOf(frame, kIdPageFrame), "SD Card");
  wxtest::ShowAndWaitForPaint(frame);
  EXPECT_TRUE(wxtest::Screenshot(frame, "brantwick_sd_card"));

  wxCommandEvent exit(wxEVT_BUTTON, kIdExit);
  frame->FindWindow(kIdExit)->GetEventHandler()->ProcessEvent(exit);
  wxtest::Pump();
  EXPECT_EQ(pc::ReadBinaryFile(dir / "BrantwickSD.ini"), "[SD_Port]\r\r\n0\r\r\n\r\n");
  EXPECT_EQ(wxTopLevelWindows.GetCount(), 0u);
}

// The simulated board in the boot ROM, on the manual clock: the window
// shows the connection, the firmware version and the target list.
TEST(BrantwickWindow, ConnectedToTheSimulatedBoard) {
  SKIP_WITHOUT_DISPLAY();
  struct Case {
    const char* name;
    bool vcom;
    const char* status;
    std::vector<std::string> targets;
  } cases[] = {
      {"brantwick_simulated_board", false, "Mass Storage Connected !",
       {"SDRAM", "NAND", "SD Card", "SPI (Raw Data)", "SPI"}},
      {"brantwick_simulated_board_vcom", true, " COM3 Connected",
       {"SDRAM", "NAND", "NAND(Raw Data)", "NOR(Raw Data)", "SPI", "SPI(Raw Data)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowOnBoard w(c.vcom);
    ASSERT_TRUE(w.stand_in_files);
    BrantwickFrame* frame = w.frame;

    EXPECT_EQ(LabelOf(frame, kIdStatusStatic), c.status);
    EXPECT_EQ(LabelOf(frame, kIdVersionStatic), " 2026/06/15-V01");
    auto* targets = dynamic_cast<wxChoice*>(frame->FindWindow(kIdTargetCombo));
    ASSERT_NE(targets, nullptr);
    std::vector<std::string> entries;
    for (unsigned i = 0; i < targets->GetCount(); ++i) entries.push_back(std::string(targets->GetString(i).utf8_str()));
    EXPECT_EQ(entries, c.targets);
    EXPECT_TRUE(targets->IsEnabled());
    EXPECT_TRUE(frame->Panel()->IsEnabled()) << "the auto-download dialog has gone";
    EXPECT_EQ(wxTopLevelWindows.GetCount(), 1u);
    wxtest::ShowAndWaitForPaint(frame);
    EXPECT_TRUE(wxtest::Screenshot(frame, c.name));
    frame->Close(true);
    wxtest::Pump();
  }
}

// An image burned to the simulated board through the NAND page: the bar
// reaches 100 % before the result box, and the table shows the image.
TEST(BrantwickWindow, BurnsAnImageThroughTheNandPage) {
  SKIP_WITHOUT_DISPLAY();
  WindowOnBoard w;
  ASSERT_TRUE(w.stand_in_files);
  BrantwickFrame* frame = w.frame;
  const std::string image = PatternFile(w.dir / "rootfs.img", 300000, 7);

  wxChoice* targets = w.Targets();
  ASSERT_NE(targets, nullptr);
  ChooseTarget(targets, 1);
  EXPECT_EQ(ShownPages(frame->Panel()), std::vector<std::string>{"CNandListPage"});

  PageView* add = frame->FindPage(kNandAddPage);
  ASSERT_NE(add, nullptr);
  BurnThroughAddPage(add, kNandAdd, image, "rootfs", "20", [&] {
    // Nothing else can start meanwhile.
    EXPECT_FALSE(add->Panel()->FindWindow(kIdNandAddVerify)->IsEnabled());
    EXPECT_FALSE(frame->FindWindow(kIdReconnect)->IsEnabled());
    EXPECT_FALSE(frame->FindPage(136)->Panel()->FindWindow(kIdNandErase)->IsEnabled());
    wxtest::ShowAndWaitForPaint(frame);
    EXPECT_TRUE(wxtest::Screenshot(frame, "brantwick_nand_burn"));
  });

  auto* table = dynamic_cast<pc::ColumnSortListView*>(frame->FindPage(136)->Panel()->FindWindow(kIdNandTable));
  ASSERT_NE(table, nullptr);
  wxtest::PumpUntil([&] { return table->GetItemCount() == 1; });
  EXPECT_EQ(table->GetItemText(0, 1), "rootfs");
  EXPECT_EQ(LabelOf(add->Panel(), kIdNandAddBurn), "Burn");
  EXPECT_TRUE(targets->IsEnabled());
  wxtest::ShowAndWaitForPaint(frame);
  EXPECT_TRUE(wxtest::Screenshot(frame, "brantwick_nand_table"));
  frame->Close(true);
  wxtest::Pump();
}

// An image burned to the simulated board's SPI flash through the SPI page:
// the bar reaches 100 % before the result box, and the table shows the
// image at its start offset.
TEST(BrantwickWindow, BurnsAnImageThroughTheSpiPage) {
  SKIP_WITHOUT_DISPLAY();
  WindowOnBoard w;
  ASSERT_TRUE(w.stand_in_files);
  BrantwickFrame* frame = w.frame;
  const std::string image = PatternFile(w.dir / "kernel.img", 200000, 13);

  wxChoice* targets = w.Targets();
  ASSERT_NE(targets, nullptr);
  const int spi = targets->FindString("SPI");
  ASSERT_NE(spi, wxNOT_FOUND);
  ChooseTarget(targets, spi);
  EXPECT_EQ(ShownPages(frame->Panel()), std::vector<std::string>{"CSpiListPage"});

  PageView* add = frame->FindPage(kSpiAddPage);
  ASSERT_NE(add, nullptr);
  BurnThroughAddPage(add,
                     {kIdSpiAddBrowse, kIdSpiAddName, kIdSpiAddNumber, kIdSpiAddStart, kIdSpiAddExecute,
                      kIdSpiAddProgress, kIdSpiAddBurn},
                     image, "kernel", "40000", [&] {
                       EXPECT_FALSE(frame->FindPage(kSpiListPage)->Panel()->FindWindow(kIdSpiErase)->IsEnabled());
                       wxtest::ShowAndWaitForPaint(frame);
                       EXPECT_TRUE(wxtest::Screenshot(frame, "brantwick_spi_burn"));
                     });

  auto* table = dynamic_cast<pc::ColumnSortListView*>(frame->FindPage(kSpiListPage)->Panel()->FindWindow(kIdSpiTable));
  ASSERT_NE(table, nullptr);
  wxtest::PumpUntil([&] { return table->GetItemCount() == 1; });
  EXPECT_EQ(table->GetItemText(0, 1), "kernel");
  EXPECT_EQ(table->GetItemText(0, 3), "0x40000");
  EXPECT_EQ(LabelOf(add->Panel(), kIdSpiAddBurn), "Burn");
  EXPECT_TRUE(targets->IsEnabled());
  wxtest::ShowAndWaitForPaint(frame);
  EXPECT_TRUE(wxtest::Screenshot(frame, "brantwick_spi_table"));
  frame->Close(true);
  wxtest::Pump();
}

// Every target of the target list, over either link, shows its page with
// its logic attached, and so do the list pages' sub-pages.
TEST(BrantwickWindow, EveryTargetHasItsPage) {
  SKIP_WITHOUT_DISPLAY();
  for (bool vcom : {false, true}) {
    SCOPED_TRACE(vcom ? "vcom" : "disk");
    WindowOnBoard w(vcom);
    ASSERT_TRUE(w.stand_in_files);
    BrantwickFrame* frame = w.frame;
    // The boxes the target list's steps show (the SD card's) are answered.
    frame->Ui().message_box_hook = [](const std::string&, const std::string&, unsigned) {
      return std::optional<int>(pc::kIdOk);
    };
    auto* targets = dynamic_cast<wxChoice*>(frame->FindWindow(kIdTargetCombo));
    ASSERT_NE(targets, nullptr);
    for (unsigned i = 0; i < targets->GetCount(); ++i) {
      const std::string entry(targets->GetString(i).utf8_str());
      SCOPED_TRACE(entry);
      ChooseTarget(targets, static_cast<int>(i));
      const auto shown = ShownPages(frame->Panel());
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_NE(shown[0], "CDialog");
      wxtest::ShowAndWaitForPaint(frame);
      EXPECT_TRUE(wxtest::Screenshot(frame, "brantwick_page_" + shown[0] + (vcom ? "_vcom" : "")));
    }
    for (int dialog : kMainPages) {
      ASSERT_NE(frame->FindPage(dialog), nullptr) << dialog;
      EXPECT_NE(frame->FindPage(dialog)->Logic(), nullptr) << dialog;
    }
    for (int dialog : std::initializer_list<int>{kSpiAddPage, kSpiModifyPage, kSpiErasePage, kSdAddPage, kSdModifyPage,
                                                 kSdErasePage, kSdFormatPage, kNandAddPage, kNorAddPage}) {
      ASSERT_NE(frame->FindPage(dialog), nullptr) << dialog;
      EXPECT_NE(frame->FindPage(dialog)->Logic(), nullptr) << dialog;
    }
    frame->Close(true);
    wxtest::Pump();
  }
}

// During a long burn, over either link, the window's event loop goes on: a
// timer posted to it every 50 ms fires with never more than 200 ms between
// two ticks (a bound that leaves room for a loaded machine: a window that
// answers that late is slow, one that waits for the job is frozen), and the
// bar is repainted as the job goes. The board's speed makes the job last.
TEST(BrantwickWindow, AnswersDuringALongBurn) {
  SKIP_WITHOUT_DISPLAY();
  struct Case {
    bool vcom;
    uint64_t bytes_per_s;
    int megabytes;  // at that speed, at least 0.75 s
  } cases[] = {{false, 128 << 20, 64}, {true, 64 << 20, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vcom ? "vcom" : "disk");
    WindowOnBoard w(c.vcom, {.link_bytes_per_s = c.bytes_per_s});
    ASSERT_TRUE(w.stand_in_files);
    BrantwickFrame* frame = w.frame;
    ChooseTarget(w.Targets(), 1);
    PageView* add = frame->FindPage(kNandAddPage);
    ASSERT_NE(add, nullptr);
    FillAddPage(add, kNandAdd, BigFile(w.dir / "rootfs.img", c.megabytes), "rootfs", "20");
    auto* bar = dynamic_cast<pc::MacProgressWindow*>(add->Panel()->FindWindow(kIdNandAddProgress));
    ASSERT_NE(bar, nullptr);
    std::vector<std::string> boxes;
    add->Services().message_box_hook = [&](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return std::optional<int>(pc::kIdOk);
    };

    Click(add->Panel(), kIdNandAddBurn);
    const int paints = bar->PaintCount();
    int ticks = 0;
    const long longest = RunEventLoopUntil([&] { return boxes.size() == 2; }, [&] { ++ticks; });
    EXPECT_EQ(boxes, (std::vector<std::string>{"Do you confirm this operation ?", "Burn successfully"}));
    EXPECT_GE(ticks, 10) << "the job lasted";
    EXPECT_LT(longest, 200) << "ms between two ticks of the window's timer";
    EXPECT_GE(bar->PaintCount() - paints, 5) << "the bar is repainted as the job goes";
    frame->Close(true);
    wxtest::Pump();
  }
}

// The NAND target chosen and its Add New page filled for a burn of a file
// of `megabytes`: the page and its bar (no bar when the page is missing).
std::pair<PageView*, pc::MacProgressWindow*> ReadyForALongBurn(WindowOnBoard& w, int megabytes) {
  ChooseTarget(w.Targets(), 1);
  PageView* add = w.frame->FindPage(kNandAddPage);
  if (!add) return {nullptr, nullptr};
  FillAddPage(add, kNandAdd, BigFile(w.dir / "rootfs.img", megabytes), "rootfs", "20");
  return {add, dynamic_cast<pc::MacProgressWindow*>(add->Panel()->FindWindow(kIdNandAddProgress))};
}

// In the middle of a burn over the virtual COM port: Exit and the window's
// close are refused with a message, and the window stays; Abort stops the
// job within a second or two. The board then takes the next job, and once
// no job runs Exit closes the window.
TEST(BrantwickWindow, ExitAndAbortDuringAComPortBurn) {
  SKIP_WITHOUT_DISPLAY();
  WindowOnBoard w(true, {.link_bytes_per_s = 4 << 20});  // 8 MB: at least 2 s
  ASSERT_TRUE(w.stand_in_files);
  BrantwickFrame* frame = w.frame;
  const auto [add, bar] = ReadyForALongBurn(w, 8);
  ASSERT_NE(bar, nullptr);
  std::vector<std::string> main_boxes, boxes;
  frame->Ui().message_box_hook = [&](const std::string& text, const std::string&, unsigned) {
    main_boxes.push_back(text);
    return std::optional<int>(pc::kIdOk);
  };
  add->Services().message_box_hook = [&](const std::string& text, const std::string&, unsigned) {
    boxes.push_back(text);
    return std::optional<int>(pc::kIdOk);
  };

  Click(add->Panel(), kIdNandAddBurn);
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> aborted;
  bool ended = false, closed = true;
  RunEventLoopUntil([&] { return boxes.size() == 2 || ended; },
                    [&] {
                      if (aborted || bar->Ctrl().GetPos() < 10) return;
                      Click(frame, kIdExit);
                      if ((ended = frame->Ended())) return;
                      closed = frame->Close(false);
                      Click(add->Panel(), kIdNandAddBurn);  // it reads "Abort"
                      aborted = Clock::now();
                    });
  if (ended) {
    ADD_FAILURE() << "Exit closed the window during the job";
    return wxtest::Pump();  // the window goes before the board
  }
  ASSERT_TRUE(aborted.has_value());
  const auto stopped_after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *aborted).count();
  EXPECT_EQ(main_boxes, (std::vector<std::string>{kJobRunningText, kJobRunningText}));
  EXPECT_FALSE(closed);
  EXPECT_FALSE(frame->Ended());
  EXPECT_EQ(boxes, (std::vector<std::string>{"Do you confirm this operation ?", "Burn Failed"}));
  EXPECT_LT(stopped_after, 2000) << "ms from Abort to the job's end";
  EXPECT_TRUE(w.sim.board().Locked([&] { return w.sim.board().nand.table.empty(); }));

  // The board takes the next job.
  const std::string next = PatternFile(w.dir / "next.img", 100000, 3);
  BurnThroughAddPage(add, kNandAdd, next, "next", "40", [] {});
  boxes.clear();
  add->Services().message_box_hook = [&](const std::string& text, const std::string&, unsigned) {
    boxes.push_back(text);
    return std::optional<int>(pc::kIdOk);
  };
  Click(add->Panel(), kIdNandAddVerify);
  wxtest::PumpUntil([&] { return !boxes.empty(); });
  EXPECT_EQ(boxes, std::vector<std::string>{"Verify OK !"});
  wxtest::PumpUntil([&] { return LabelOf(add->Panel(), kIdNandAddVerify) == "Verify"; });

  Click(frame, kIdExit);
  wxtest::Pump();
  EXPECT_EQ(wxTopLevelWindows.GetCount(), 0u);
}

// The message boxes open (modal) now.
std::vector<wxDialog*> OpenBoxes() {
  std::vector<wxDialog*> open;
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    if (dialog && dialog->IsModal()) open.push_back(dialog);
  }
  return open;
}

// Exit in the middle of a burn over the drive, where Abort cannot stop a
// job: the refusal, a real box on the screen, says only to wait, and stays
// until the job ends; then it goes, and the job's result box comes alone.
TEST(BrantwickWindow, RefusedExitGoesWhenADriveBurnEnds) {
  SKIP_WITHOUT_DISPLAY();
  WindowOnBoard w(false, {.link_bytes_per_s = 4 << 20});  // 4 MB: at least 1 s
  ASSERT_TRUE(w.stand_in_files);
  BrantwickFrame* frame = w.frame;
  const auto [add, bar] = ReadyForALongBurn(w, 4);
  ASSERT_NE(bar, nullptr);
  std::vector<std::string> main_boxes, boxes;
  frame->Ui().message_box_hook = [&](const std::string& text, const std::string&, unsigned) {
    main_boxes.push_back(text);
    return std::optional<int>();  // shown
  };
  size_t open_at_result = 99;
  add->Services().message_box_hook = [&](const std::string& text, const std::string&, unsigned) {
    boxes.push_back(text);
    if (text == "Burn successfully") open_at_result = OpenBoxes().size();
    return std::optional<int>(pc::kIdOk);
  };
  // A refusal that never goes is taken away after a while: the test fails
  // instead of waiting for ever.
  bool rescued = false;
  wxTimer rescue;
  rescue.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxDialog* box : OpenBoxes()) box->EndModal(wxID_OK);
    rescued = true;
  });
  rescue.StartOnce(20000);

  Click(add->Panel(), kIdNandAddBurn);
  bool refused = false, job_ran_on = false;
  RunEventLoopUntil([&] { return boxes.size() == 2; },
                    [&] {
                      if (refused || bar->Ctrl().GetPos() < 10) return;
                      refused = true;
                      Click(frame, kIdExit);  // returns once the box has gone
                      job_ran_on = w.sim.board().Locked([&] { return w.sim.board().nand.table.size() == 1; });
                    });
  rescue.Stop();
  EXPECT_EQ(main_boxes, std::vector<std::string>{kJobRunningDiskText});
  EXPECT_FALSE(rescued);
  EXPECT_TRUE(job_ran_on) << "the box stayed until the image was burned";
  EXPECT_EQ(open_at_result, 0u);
  EXPECT_FALSE(frame->Ended());
  EXPECT_EQ(boxes, (std::vector<std::string>{"Do you confirm this operation ?", "Burn successfully"}));

  wxtest::PumpUntil([&] { return !frame->Dlg().Gate().Busy(); });
  Click(frame, kIdExit);
  wxtest::Pump();
  EXPECT_EQ(wxTopLevelWindows.GetCount(), 0u);
}

}  // namespace
