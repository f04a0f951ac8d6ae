// UiServices over a wx window: controls are found by number among the
// window's children. Calls from other threads never touch a window: the ones
// that return something run on the UI thread while the caller waits, the
// others are queued there in order. Once Shutdown is called (the window is
// closing) queued work is dropped, timers stop and waiting callers get a
// neutral answer (Cancel, nothing chosen, empty text), so that a worker can
// always finish. An answer lives in an object that the worker and the UI
// thread share: a box still open when the worker was released writes there,
// never into the worker's finished call.
//
// Progress from other threads: a job may set its bar thousands of times a
// second, far faster than a bar repaints, and every queued call is made
// before the window's thread turns back to input, timers and painting. So
// only the latest position of each bar is kept, and the bars are brought up
// to date at most once per kProgressPeriodMs, and before any other call of a
// worker is made (a result box finds its bar where the job left it).
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui_services.h"

namespace pc {

class WxUiServices : public UiServices {
 public:
  // How often bars set from other threads are brought up to date.
  static constexpr int kProgressPeriodMs = 40;

  explicit WxUiServices(wxWindow* root);
  ~WxUiServices() override;

  // Ends all marshalling, stops the timers and ends the busy cursors begun
  // here; call on the UI thread before the window is destroyed.
  void Shutdown();
  // Runs `work` on the UI thread and waits for it; false when it did not
  // run (shut down).
  bool RunOnUiThread(std::function<void()> work) { return OnUiThread(std::move(work), true); }
  // Called with each message box before it is shown; an answer given here
  // is used instead of showing it (tests answer boxes this way).
  std::function<std::optional<int>(const std::string& text, const std::string& caption, unsigned style)>
      message_box_hook;
  // When set, the choosers are not shown: these give the answers (tests
  // script the choosers this way).
  std::function<std::optional<std::string>(const FileChoice& choice)> choose_file_hook;
  std::function<std::optional<std::string>(const std::string& title, const std::string& folder)> choose_folder_hook;
  // What EndDialog does (by default: close the top-level window).
  std::function<void(int)> end_dialog;

  // The boxes are wx's own (a platform's box cannot be closed from code).
  int MessageBox(const std::string& text, const std::string& caption, unsigned style) override;
  void CloseMessageBox(const std::string& text) override;
  std::optional<std::string> ChooseFile(const FileChoice& choice) override;
  void SetText(int id, const std::string& text) override;
  std::string GetText(int id) override;
  void Enable(int id, bool enable) override;
  void SetProgress(int id, int position) override;
  void SetColours(int id, Colour text, Colour background) override;
  void SetCheck(int id, bool checked) override;
  bool GetCheck(int id) override;
  void SetBarColour(int id, Colour colour) override;
  void SetBusyCursor(bool busy) override;
  void ClearList(int id) override;
  void AddListItem(int id, const std::string& text) override;
  void SelectListItem(int id, int index) override;
  int GetListSelection(int id) override;
  void SetCaption(const std::string& caption) override;
  void EndDialog(int result) override;
  void Post(std::function<void()> task) override;
  void SetTimer(int id, unsigned period_ms, std::function<void()> on_tick) override;
  void KillTimer(int id) override;

 protected:
  std::optional<std::string> ShowFolderChooser(const std::string& title, const std::string& start) override;

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool closed = false;
    std::map<int, int> progress;  // bars set from other threads, not yet shown
    bool progress_due = false;    // their delivery is on its way
  };
  // Runs `work` on the UI thread: at once when called there, else queued
  // (and waited for when `wait`). False when it did not run (closed).
  bool OnUiThread(std::function<void()> work, bool wait);
  // Queues `work` for the UI thread, whichever thread calls.
  bool Queue(std::function<void()> work, bool wait);
  // `question`'s answer, asked on the UI thread; `neutral` when shut down.
  template <typename T>
  T Ask(T neutral, std::function<T()> question);
  wxWindow* Find(int id) const;
  void ShowProgress(int id, int position);
  // UI thread: brings the bars up to date now, or once the period since the
  // last time has passed.
  void DeliverProgress();
  void DeliverProgressSoon();

  // A message box on the screen, with what closing its window answers.
  struct OpenBox {
    std::string text;
    wxDialog* box;
    int closed_answer;
  };

  wxWindow* root_;
  std::shared_ptr<Shared> shared_;
  std::vector<OpenBox> open_boxes_;                 // UI thread only, the latest last
  std::map<int, std::unique_ptr<wxTimer>> timers_;  // UI thread only
  int busy_ = 0;                                     // busy cursors begun, UI thread only
  std::unique_ptr<wxTimer> progress_timer_;          // UI thread only
  std::chrono::steady_clock::time_point progress_shown_;
};

}  // namespace pc
