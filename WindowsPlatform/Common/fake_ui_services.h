// A recording UiServices for headless tests: it keeps the state of every
// control it was told about, logs every call in order, answers message boxes
// and choosers from scripted queues, and holds posted tasks until the test
// runs them (RunPosted), as the window's thread would. Timers tick only when
// the test says so (TickTimer). Safe from any thread.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ui_services.h"

namespace pc {

class FakeUiServices : public UiServices {
 public:
  struct MessageBoxCall {
    std::string text, caption;
    unsigned style;
  };
  struct FolderChoice {
    std::string title, start;  // the folder the chooser opened in
  };

  // Scripted answers, used in order; when a queue is empty: kIdOk (kIdYes
  // for yes/no boxes) and "cancelled" for the choosers.
  void QueueAnswer(int answer);
  void QueueFile(std::optional<std::string> path);
  void QueueFolder(std::optional<std::string> path);
  // Called with each message box as it is shown (a test can act "while it
  // is open"); its answer is taken when not nullopt. CloseMessageBox
  // meanwhile closes it: its answer is then what closing its window gives.
  std::function<std::optional<int>(const MessageBoxCall&)> on_message_box;
  // Called with each progress position as it is set (a test can change the
  // world in the middle of a job).
  std::function<void(int id, int position)> on_progress;
  // Called with each text as it is set, from the thread that sets it.
  std::function<void(int id, const std::string& text)> on_text;

  // What the window shows.
  std::string Text(int id) const;
  bool Enabled(int id) const;  // true for a control never disabled
  std::vector<std::string> ListItems(int id) const;
  int Progress(int id) const;
  bool Checked(int id) const;  // false for a control never checked
  Colour BarColour(int id) const;
  Colour TextColour(int id) const;  // as SetColours gave it
  std::string Caption() const;
  std::optional<int> EndResult() const;
  std::vector<MessageBoxCall> MessageBoxes() const;
  // The texts of the boxes open now (in an on_message_box call), the
  // latest last.
  std::vector<std::string> OpenBoxes() const;
  std::vector<FileChoice> FileChoices() const;
  std::vector<FolderChoice> FolderChoices() const;
  // Whether the busy cursor shows (more SetBusyCursor(true) than false).
  bool Busy() const;
  // Every call in order, as "SetText 1003 text", "Enable 1004 0", "MessageBox text"...
  std::vector<std::string> Log() const;
  // Texts a control was given, in order.
  std::vector<std::string> TextHistory(int id) const;

  // Runs the posted tasks, and those they post, until none is left; the
  // number run.
  int RunPosted();
  // One tick of a running timer; false when timer `id` is not running.
  bool TickTimer(int id);
  bool TimerRunning(int id) const;
  unsigned TimerPeriod(int id) const;  // 0 when not running

  int MessageBox(const std::string& text, const std::string& caption = "", unsigned style = kMbOk) override;
  // Logged as "CloseMessageBox text".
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
  struct Timer {
    unsigned period_ms;
    std::function<void()> on_tick;
  };
  struct Control {
    std::string text;
    std::vector<std::string> history;
    bool enabled = true;
    int progress = 0;
    bool checked = false;
    Colour text_colour, background;
    Colour bar;
    std::vector<std::string> items;
    int selection = -1;
  };
  void Record(const std::string& entry);

  mutable std::mutex mutex_;
  std::map<int, Control> controls_;
  std::vector<std::string> log_;
  std::vector<MessageBoxCall> boxes_;
  struct OpenBox {
    std::string text;
    bool closed = false;
  };
  std::vector<std::shared_ptr<OpenBox>> open_boxes_;
  std::vector<FileChoice> file_choices_;
  std::vector<FolderChoice> folder_choices_;
  int busy_ = 0;
  std::deque<int> answers_;
  std::deque<std::optional<std::string>> files_, folders_;
  std::deque<std::function<void()>> posted_;
  std::map<int, Timer> timers_;
  std::string caption_;
  std::optional<int> end_result_;
};

}  // namespace pc
