// The wx side of the PC layer on a display: the progress bar paints what its
// raster holds and animates on its timer, the widgets' windows follow their
// logic, the file chooser shows "Choose" and "Cancel", and the UI services
// keep worker threads off the windows. Screenshots go to build/pc/screenshots.

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <thread>

#include "choose_file_dialog.h"
#include "choose_file_window.h"
#include "column_sort_list_view.h"
#include "mac_address_edit_ctrl.h"
#include "mac_progress_window.h"
#include "manual_reset_event.h"
#include "screenshot.h"
#include "wx_test_support.h"
#include "wx_ui_services.h"

namespace {

using pc::Colour;

// A shown top-level window, destroyed at the end of the test.
struct TestFrame {
  explicit TestFrame(const char* title, wxSize size) {
    frame = new wxFrame(nullptr, wxID_ANY, title);
    panel = new wxPanel(frame);
    frame->SetClientSize(size);
  }
  ~TestFrame() {
    frame->Destroy();
    wxtest::Pump();
  }
  void Show() { wxtest::ShowAndWaitForPaint(frame); }
  wxFrame* frame;
  wxPanel* panel;
};

Colour PixelOf(const wxImage& image, int x, int y) {
  return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

TEST(ProgressWindow, PaintsTheBarAndAnimatesOnItsTimer) {
  SKIP_WITHOUT_DISPLAY();
  TestFrame window("Progress", wxSize(320, 150));
  auto* half = new pc::MacProgressWindow(window.panel, 10, wxPoint(10, 10), wxSize(240, 20));
  auto* busy = new pc::MacProgressWindow(window.panel, 11, wxPoint(10, 50), wxSize(240, 20));
  auto* tall = new pc::MacProgressWindow(window.panel, 12, wxPoint(270, 10), wxSize(20, 120), true);
  half->Ctrl().SetColor({0xF5, 0x5C, 0x3D});
  half->Ctrl().SetPos(50);
  busy->Ctrl().SetIndeterminate(true);
  tall->Ctrl().SetPos(70);
  window.Show();
  wxtest::PumpUntil([&] { return half->PaintCount() > 0 && busy->PaintCount() > 0 && tall->PaintCount() > 0; });
  EXPECT_GT(half->PaintCount(), 0);
  EXPECT_GT(tall->PaintCount(), 0);
  EXPECT_TRUE(busy->TimerRunning(pc::CMacProgressCtrl::kTimerId));
  // The real timer may have ticked while the window was shown; a tick moves
  // the stripes one step on.
  int step = busy->Ctrl().GetStep();
  busy->Ctrl().OnTimer(pc::CMacProgressCtrl::kTimerId);
  EXPECT_EQ(busy->Ctrl().GetStep(), (step + 1) % pc::CMacProgressCtrl::kSteps);

  // Another program's window over this one (as when desktop tests run side
  // by side on one display) is not in the pictures.
  TestFrame cover("Cover", wxSize(320, 150));
  cover.panel->SetBackgroundColour(*wxBLACK);
  cover.frame->SetPosition(window.frame->GetScreenPosition());
  cover.Show();
  ASSERT_TRUE(wxtest::Screenshot(window.frame, "progress_bars"));
  ASSERT_TRUE(wxtest::Screenshot(half, "progress_bar_half"));
  wxImage image(wxtest::ScreenshotPath("progress_bar_half"), wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(image.IsOk());
  const auto& shades = half->Ctrl().GetShades();
  EXPECT_EQ(PixelOf(image, 60, 10), shades.lightest);                          // inside the bar
  EXPECT_EQ(PixelOf(image, 60, 0), shades.dark);                               // its top edge
  EXPECT_EQ(PixelOf(image, 200, 10), pc::CurrentSystemColours().button_face);  // beyond it
  busy->Ctrl().SetIndeterminate(false);
  EXPECT_FALSE(busy->TimerRunning(pc::CMacProgressCtrl::kTimerId));
}

wxKeyEvent CharEvent(int code) {
  wxKeyEvent event(wxEVT_CHAR);
  event.m_keyCode = code;
  event.m_uniChar = code;
  return event;
}

TEST(Widgets, ListEditAndChooserWindowsFollowTheirLogic) {
  SKIP_WITHOUT_DISPLAY();
  TestFrame window("Widgets", wxSize(420, 260));
  auto* list = new pc::ColumnSortListView(window.panel, 20, wxPoint(10, 10), wxSize(400, 150));
  list->List().SetGridLines(true);
  list->List().SetHeadings("No, 40; Name, 120; Start block, 2, 100");
  list->List().AddItem(0, {"1", "loader", "0"});
  list->List().AddItem(1, {"2", "kernel", "12"});
  list->List().AddItem(2, {"3", "rootfs", "100"});
  auto* mac = new pc::MacAddressEditCtrl(window.panel, 21, wxPoint(10, 180), wxSize(200, -1));
  window.Show();

  wxListEvent click(wxEVT_LIST_COL_CLICK, list->GetId());
  click.m_col = 1;
  list->GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(list->GetItemText(0, 1), "kernel");
  list->GetEventHandler()->ProcessEvent(click);  // a second click reverses
  EXPECT_EQ(list->GetItemText(0, 1), "rootfs");
  EXPECT_EQ(list->GetColumnCount(), 3);
  EXPECT_TRUE(list->HasFlag(wxLC_HRULES));

  mac->SetFocus();
  for (char c : std::string("00aabb")) {
    wxKeyEvent event = CharEvent(c);
    mac->GetEventHandler()->ProcessEvent(event);
  }
  EXPECT_EQ(mac->GetValue(), "00:AA:BB");
  wxKeyEvent back = CharEvent(WXK_BACK);
  mac->GetEventHandler()->ProcessEvent(back);
  EXPECT_EQ(mac->GetValue(), "00:AA:B");
  wxtest::Pump();
  EXPECT_TRUE(wxtest::Screenshot(window.frame, "widgets"));

  pc::CChooseFileDialog browse(true, "bin", "", "Bin Files (*.bin)|*.bin|All Files (*.*)|*.*||");
  auto* chooser = new pc::ChooseFileWindow(window.frame, browse.Choice());
  wxtest::ShowAndWaitForPaint(chooser);
  EXPECT_EQ(chooser->FindWindow(wxID_OK)->GetLabel(), "Choose");
  EXPECT_EQ(chooser->FindWindow(wxID_CANCEL)->GetLabel(), "Cancel");
  EXPECT_TRUE(wxtest::Screenshot(chooser, "choose_file"));
  chooser->Destroy();
  EXPECT_EQ(pc::WildcardOf("Bin Files (*.bin)|*.bin|All Files (*.*)|*.*||"),
            "Bin Files (*.bin)|*.bin|All Files (*.*)|*");
}

TEST(WxUiServices, WorkerCallsRunOnTheUiThreadInOrder) {
  SKIP_WITHOUT_DISPLAY();
  TestFrame window("Services", wxSize(200, 80));
  auto* label = new wxStaticText(window.panel, 30, "start", wxPoint(10, 10));
  auto* button = new wxButton(window.panel, 31, "Button", wxPoint(10, 40));
  window.Show();
  pc::WxUiServices ui(window.panel);
  bool box_on_ui_thread = false;
  ui.message_box_hook = [&](const std::string& text, const std::string&, unsigned) -> std::optional<int> {
    box_on_ui_thread = wxThread::IsMain();
    EXPECT_EQ(text, "Proceed?");
    return pc::kIdNo;
  };
  pc::ManualResetEvent queued, done;
  int answer = 0;
  std::string text_seen;
  std::thread worker([&] {
    ui.SetText(30, "from worker");
    ui.Enable(31, false);
    queued.Set();
    answer = ui.MessageBox("Proceed?", "Test", pc::kMbYesNo);
    text_seen = ui.GetText(30);
    done.Set();
  });
  queued.Wait();
  EXPECT_EQ(label->GetLabel(), "start");  // not touched by the worker itself
  wxtest::PumpUntil([&] { return done.IsSet(); });
  worker.join();
  EXPECT_TRUE(box_on_ui_thread);
  EXPECT_EQ(answer, pc::kIdNo);
  EXPECT_EQ(text_seen, "from worker");
  EXPECT_FALSE(button->IsEnabled());

  // The busy cursor nests; a shutdown ends what is left of it.
  ui.SetBusyCursor(true);
  ui.SetBusyCursor(true);
  ui.SetBusyCursor(false);
  EXPECT_TRUE(wxIsBusy());

  // Closed: a worker is answered at once and its calls are dropped.
  ui.Shutdown();
  EXPECT_FALSE(wxIsBusy());
  std::thread late([&] {
    answer = ui.MessageBox("Still there?", "Test", pc::kMbYesNo);
    ui.SetText(30, "too late");
  });
  late.join();
  wxtest::Pump();
  EXPECT_EQ(answer, pc::kIdCancel);
  EXPECT_EQ(label->GetLabel(), "from worker");
}

// A worker that sets a bar far faster than a bar repaints (a job's
// percents): the window's thread is not kept at the bar; it shows the
// latest position, and shows it before any later call of the worker is
// made, so a result box finds the bar where the job left it.
TEST(WxUiServices, ProgressFromAWorkerShowsTheLatestPosition) {
  SKIP_WITHOUT_DISPLAY();
  TestFrame window("Progress", wxSize(300, 80));
  auto* bar = new pc::MacProgressWindow(window.panel, 40, wxPoint(10, 10), wxSize(240, 20));
  window.Show();
  pc::WxUiServices ui(window.panel);
  int at_box = -1;
  ui.message_box_hook = [&](const std::string&, const std::string&, unsigned) -> std::optional<int> {
    at_box = bar->Ctrl().GetPos();
    return pc::kIdOk;
  };
  constexpr int kSets = 5000;
  pc::ManualResetEvent done;
  const int paints = bar->PaintCount();
  std::thread worker([&] {
    for (int i = 1; i <= kSets; ++i) ui.SetProgress(40, i % 101);
    ui.MessageBox("Done", "Test", pc::kMbOk);
    done.Set();
  });
  wxtest::PumpUntil([&] { return done.IsSet(); });
  worker.join();
  EXPECT_EQ(at_box, kSets % 101);
  EXPECT_LT(bar->PaintCount() - paints, 100) << "repaints for " << kSets << " positions";
}

}  // namespace

namespace {

// The window closes while a worker's box is open: the worker is released
// with Cancel and ends; the box, answered afterwards, must not write into the
// worker's finished call (ASan's use-after-return detection is on for this
// program).
TEST(WxUiServices, ShutdownWhileABoxIsOpenReleasesTheWorker) {
  SKIP_WITHOUT_DISPLAY();
  TestFrame window("Services", wxSize(200, 80));
  auto* label = new wxStaticText(window.panel, 30, "start", wxPoint(10, 10));
  window.Show();
  auto ui = std::make_unique<pc::WxUiServices>(window.panel);
  std::thread worker;
  int answer = 0;
  std::string text;
  bool box_shown = false;
  ui->message_box_hook = [&](const std::string&, const std::string&, unsigned) -> std::optional<int> {
    box_shown = true;
    ui->Shutdown();  // the main window closes behind the box
    worker.join();   // the released worker has finished
    return pc::kIdYes;
  };
  worker = std::thread([&] {
    answer = ui->MessageBox("Keep going?", "Test", pc::kMbYesNo);
    text = ui->GetText(30);  // released at once too
  });
  wxtest::PumpUntil([&] { return box_shown; });
  EXPECT_EQ(answer, pc::kIdCancel);
  EXPECT_EQ(text, "");
  EXPECT_EQ(label->GetLabel(), "start");
}

// A box on the screen (no hook answers it) that a worker closes: its
// caller gets what closing its window answers; a box of another text
// stays, and a close with no box open does nothing.
TEST(WxUiServices, CloseMessageBoxEndsTheOpenBox) {
  SKIP_WITHOUT_DISPLAY();
  TestFrame window("Services", wxSize(200, 80));
  window.Show();
  pc::WxUiServices ui(window.panel);
  ui.CloseMessageBox("Wait");
  const struct {
    unsigned style;
    int answer;
  } cases[] = {{pc::kMbOk, pc::kIdOk}, {pc::kMbOkCancel, pc::kIdCancel}, {pc::kMbYesNo, pc::kIdNo}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    int answer = -1;
    pc::ManualResetEvent shown, done;
    ui.message_box_hook = [&](const std::string&, const std::string&, unsigned) -> std::optional<int> {
      shown.Set();  // the box comes right after, before any other call is made
      return std::nullopt;
    };
    std::thread shower([&] {
      answer = ui.MessageBox("Wait", "Test", c.style);
      done.Set();
    });
    std::thread closer([&] {
      shown.Wait();
      ui.CloseMessageBox("Another");
      ui.CloseMessageBox("Wait");
    });
    wxtest::PumpUntil([&] { return done.IsSet(); });
    closer.join();
    shower.join();
    EXPECT_EQ(answer, c.answer);
  }
}

TEST(WxUiServices, TimersTickOnTheUiThreadUntilKilled) {
  SKIP_WITHOUT_DISPLAY();
  TestFrame window("Timers", wxSize(200, 80));
  pc::WxUiServices ui(window.panel);
  int ticks = 0;
  bool on_ui_thread = true;
  // The tick kills its own timer, as the reconnect timer does.
  ui.SetTimer(1, 5, [&] {
    on_ui_thread = on_ui_thread && wxThread::IsMain();
    if (++ticks == 3) ui.KillTimer(1);
  });
  bool slow_ticked = false;
  ui.SetTimer(2, 60, [&] {
    slow_ticked = true;
    ui.KillTimer(2);
  });
  wxtest::PumpUntil([&] { return slow_ticked; });
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(on_ui_thread);

  // After a shutdown no timer starts or ticks.
  ui.SetTimer(1, 5, [&] { ++ticks; });
  ui.Shutdown();
  ui.SetTimer(3, 5, [&] { ++ticks; });
  bool later = false;
  pc::WxUiServices other(window.panel);
  other.SetTimer(1, 40, [&] {
    later = true;
    other.KillTimer(1);
  });
  wxtest::PumpUntil([&] { return later; });
  EXPECT_EQ(ticks, 3);
}

}  // namespace
