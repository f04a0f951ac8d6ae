// Fenwright's window on a display: the dialog at start, its status line in
// each of its three colours (screenshots in build/pc/screenshots, checked
// for the colour's pixels), the progress bar, and Save ending the dialog.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/stattext.h>

#include <fstream>

#include "fenwright_frame.h"
#include "fenwright_ids.h"
#include "mac_progress_window.h"
#include "simulated_board.h"
#include "temp_dir.h"
#include "wx_test_support.h"

namespace {

using namespace fenwright;

// Pixels of the status line (in the window's picture) close to `colour`.
int PixelsOfColour(const std::string& png, const wxRect& line, pc::Colour colour) {
  wxImage image;
  if (!image.LoadFile(wxString::FromUTF8(png.c_str()), wxBITMAP_TYPE_PNG)) return -1;
  int count = 0;
  for (int y = line.GetTop(); y <= line.GetBottom(); ++y) {
    for (int x = line.GetLeft(); x <= line.GetRight(); ++x) {
      const int dr = image.GetRed(x, y) - colour.r, dg = image.GetGreen(x, y) - colour.g,
                db = image.GetBlue(x, y) - colour.b;
      if (dr * dr + dg * dg + db * db < 40 * 40) ++count;
    }
  }
  return count;
}

// Rows of the filled part of the bar (in the window's picture) that are not
// the dialog's background: how high the bar is drawn.
int BarRows(const std::string& png, const wxRect& bar) {
  wxImage image;
  if (!image.LoadFile(wxString::FromUTF8(png.c_str()), wxBITMAP_TYPE_PNG)) return -1;
  const int x = bar.GetLeft() + bar.GetWidth() / 4, above = bar.GetTop() - 3;
  int rows = 0;
  for (int y = bar.GetTop(); y <= bar.GetBottom(); ++y) {
    const int dr = image.GetRed(x, y) - image.GetRed(x, above), dg = image.GetGreen(x, y) - image.GetGreen(x, above),
              db = image.GetBlue(x, y) - image.GetBlue(x, above);
    if (dr * dr + dg * dg + db * db > 40 * 40) ++rows;
  }
  return rows;
}

TEST(FenwrightWindow, StatusLineInEachColour) {
  SKIP_WITHOUT_DISPLAY();
  TempDir dir;
  auto* frame = new FenwrightFrame(dir.folder());
  TargetSettings settings;
  settings.target = kTargetSd;
  settings.post_process = 1;
  settings.burn_image_1 = "/images/nand1-1.bin";
  frame->Dlg().settings = settings;
  int result = -1;
  frame->on_end = [&](int r) { result = r; };
  frame->Start();
  wxtest::Pump();

  EXPECT_EQ(frame->GetTitle(), "Fenwright");
  auto* targets = dynamic_cast<wxChoice*>(frame->FindWindow(kIdTargetCombo));
  ASSERT_NE(targets, nullptr);
  EXPECT_EQ(targets->GetStringSelection(), "SD");
  EXPECT_TRUE(dynamic_cast<wxCheckBox*>(frame->FindWindow(kIdPostProcess))->GetValue());
  EXPECT_TRUE(frame->FindWindow(kIdImage1)->IsEnabled());
  EXPECT_FALSE(frame->FindWindow(kIdTest)->IsShown());
  wxWindow* status = frame->FindWindow(kIdStatus);
  EXPECT_EQ(std::string(status->GetLabel().utf8_str()), kIdleText);

  struct Case {
    const char* name;
    int state;
    const char* text;
    pc::Colour colour;
  };
  const Case cases[] = {
      {"black", kStatusRunning, "Please wait ..........(12)                   ", {0, 0, 0}},
      {"red", kStatusFailure, "Mass Storage connect fail                    ", {255, 0, 0}},
      {"blue", kStatusSuccess, "Burn Success  ............    ", {0, 0, 255}},
      // A failure's cause on the line under its text.
      {"red_with_cause",
       kStatusFailure,
       "Format NAND and normal failed \nSizeofNAND1-1 of [Post Process] is missing from Fenwright.ini",
       {255, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame->Dlg().SetStatus(c.text, c.state);
    frame->Ui().SetProgress(kIdProgress, 40 + 20 * c.state);
    wxtest::ShowAndWaitForPaint(frame);
    const std::string name = std::string("fenwright_status_") + c.name;
    ASSERT_TRUE(wxtest::Screenshot(frame, name));
    EXPECT_EQ(std::string(status->GetLabel().utf8_str()), c.text);
    wxWindow* bar = frame->FindWindow(kIdProgress);
    EXPECT_EQ(dynamic_cast<pc::MacProgressWindow*>(bar)->Ctrl().GetPos(), 40 + 20 * c.state);
    // As high as the other writers' bars, not a thin line.
    const wxRect bar_rect(bar->GetPosition() + frame->Panel()->GetPosition(), bar->GetSize());
    EXPECT_EQ(bar_rect.GetHeight(), 20);
    EXPECT_GE(BarRows(wxtest::ScreenshotPath(name), bar_rect), 16);
    const wxRect line(status->GetPosition() + frame->Panel()->GetPosition(), status->GetSize());
    EXPECT_GT(PixelsOfColour(wxtest::ScreenshotPath(name), line, c.colour), 20);
    // The line under the text shows the cause, or nothing.
    const wxRect lower(line.GetLeft(), line.GetTop() + line.GetHeight() / 2, line.GetWidth(), line.GetHeight() / 2);
    const bool cause = std::string(c.text).find('\n') != std::string::npos;
    EXPECT_EQ(PixelsOfColour(wxtest::ScreenshotPath(name), lower, c.colour) > 20, cause);
    for (const Case& other : cases) {
      if (other.state != c.state && other.state != kStatusRunning) {
        EXPECT_EQ(PixelsOfColour(wxtest::ScreenshotPath(name), line, other.colour), 0) << other.name;
      }
    }
  }

  frame->Click(kIdSave);
  wxtest::Pump();
  EXPECT_EQ(result, pc::kIdOk);
  EXPECT_EQ(wxTopLevelWindows.GetCount(), 0u);
}

// A board plugged into the station, as the program plugs in its simulated
// board once the window's first device poll has looked, is found by the
// window's poll and programmed to "Burn Success" in blue.
TEST(FenwrightWindow, BoardProgrammedToBurnSuccess) {
  SKIP_WITHOUT_DISPLAY();
  TempDir dir;
  ASSERT_TRUE(boardsim::WriteStandInFiles(dir.path()));
  std::ofstream(dir / "app.bin", std::ios::binary) << std::string(50000, 'x');
  std::ofstream(dir / "Fenwright.ini") << "[Execute File Name]\nAPP=app.bin\n";
  pc::ManualClock clock;
  boardsim::SimulatedBoard sim(clock, {});
  sim.board().Unplug();
  auto* frame = new FenwrightFrame(dir.folder(), sim.Links(), clock);
  frame->Dlg().on_first_poll = [&] { sim.board().Replug(); };
  frame->Start();
  wxWindow* status = frame->FindWindow(kIdStatus);
  wxtest::PumpUntil([&] { return frame->Dlg().StatusState() != kStatusRunning && frame->Dlg().Busy() == 0; });
  frame->Dlg().WaitIdle();
  wxtest::Pump();
  EXPECT_EQ(std::string(status->GetLabel().utf8_str()), "Burn Success  ............    ");
  EXPECT_EQ(frame->Dlg().StatusState(), kStatusSuccess);
  wxtest::ShowAndWaitForPaint(frame);
  ASSERT_TRUE(wxtest::Screenshot(frame, "fenwright_burn_success"));
  const wxRect line(status->GetPosition() + frame->Panel()->GetPosition(), status->GetSize());
  EXPECT_GT(PixelsOfColour(wxtest::ScreenshotPath("fenwright_burn_success"), line, {0, 0, 255}), 20);
  frame->Click(kIdCancel);
  wxtest::Pump();
}

}  // namespace
