// Fenwright's window on a display: the dialog at start, its status line in
// each of its three colours (screenshots in build/pc/screenshots, checked
// for the colour's pixels), the progress bar, and Save ending the dialog.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/stattext.h>

#include <fstream>

#include "fenwright_frame.h"
#include "fenwright_ids.h"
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame->Dlg().SetStatus(c.text, c.state);
    frame->Ui().SetProgress(kIdProgress, 40 + 20 * c.state);
    wxtest::ShowAndWaitForPaint(frame);
    const std::string name = std::string("fenwright_status_") + c.name;
    ASSERT_TRUE(wxtest::Screenshot(frame, name));
    EXPECT_EQ(std::string(status->GetLabel().utf8_str()), c.text);
    EXPECT_EQ(dynamic_cast<wxGauge*>(frame->FindWindow(kIdProgress))->GetValue(), 40 + 20 * c.state);
    const wxRect line(status->GetPosition() + frame->Panel()->GetPosition(), status->GetSize());
    EXPECT_GT(PixelsOfColour(wxtest::ScreenshotPath(name), line, c.colour), 20);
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

// A board plugged into the station is programmed to "Burn Success" in blue.
TEST(FenwrightWindow, BoardProgrammedToBurnSuccess) {
  SKIP_WITHOUT_DISPLAY();
  TempDir dir;
  ASSERT_TRUE(boardsim::WriteStandInFiles(dir.path()));
  std::ofstream(dir / "app.bin", std::ios::binary) << std::string(50000, 'x');
  std::ofstream(dir / "Fenwright.ini") << "[Execute File Name]\nAPP=app.bin\n";
  pc::ManualClock clock;
  boardsim::SimulatedBoard sim(clock, {});
  auto* frame = new FenwrightFrame(dir.folder(), sim.Links(), clock);
  frame->Start();
  wxtest::Pump();
  frame->Dlg().OnDeviceChange(pc::device::kDeviceArrival);
  wxWindow* status = frame->FindWindow(kIdStatus);
  wxtest::PumpUntil([&] { return frame->Dlg().Busy() == 0; });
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
