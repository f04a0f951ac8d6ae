// Desktop tests: a wx application for the whole test program (set up once,
// on the main thread), skipped when there is no display, and the folder the
// screenshots go to (build/pc/screenshots).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

class wxWindow;

namespace wxtest {

bool HaveDisplay();
// Handles what is queued for the UI thread (posted calls, paints, windows
// to delete), until nothing is left.
void Pump();
// Pumps until `done` holds (for a worker waiting on the UI thread).
void PumpUntil(const std::function<bool()>& done);
// Shows a window (again) and pumps until it has been painted on the screen.
void ShowAndWaitForPaint(wxWindow* window);
std::string ScreenshotPath(const std::string& name);
// Saves the window's screenshot as ScreenshotPath(name), once what is queued
// for the UI thread has been handled; false when it could not be taken.
bool Screenshot(wxWindow* window, const std::string& name);

}  // namespace wxtest

#define SKIP_WITHOUT_DISPLAY() \
  if (!wxtest::HaveDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)"
