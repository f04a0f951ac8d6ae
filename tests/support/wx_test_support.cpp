#include "wx_test_support.h"

#include "screenshot.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/window.h>

#include <cstdlib>
#include <memory>

namespace wxtest {

namespace {

bool started = false;

class WxEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;
    static int argc = 1;
    static char name[] = "gui_test";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    started = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
  }
  void TearDown() override {
    if (!started) return;
    Pump();
    wxEntryCleanup();
    started = false;
  }
};

testing::Environment* const environment = testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace

bool HaveDisplay() { return started; }

void Pump() {
  for (int round = 0; round < 20; ++round) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
  }
}

void PumpUntil(const std::function<bool()>& done) {
  while (!done()) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
  Pump();
}

void ShowAndWaitForPaint(wxWindow* window) {
  // Shared with the handler, which stays bound as long as the window lives.
  auto painted = std::make_shared<bool>(false);
  window->Bind(wxEVT_PAINT, [painted](wxPaintEvent& event) {
    *painted = true;
    event.Skip();
  });
  window->Show();
  window->Raise();
  window->Refresh();
  PumpUntil([&] { return *painted; });
  // The first paint may come before the window is on the screen: paint
  // once more, now that it is.
  *painted = false;
  window->Refresh();
  PumpUntil([&] { return *painted; });
}

std::string ScreenshotPath(const std::string& name) { return std::string(K5T40_SCREENSHOT_DIR) + "/" + name + ".png"; }

bool Screenshot(wxWindow* window, const std::string& name) {
  Pump();
  return pc::SaveScreenshot(window, ScreenshotPath(name));
}

}  // namespace wxtest
