/*
 * Keeps a make-believe window in memory, with one Control entry per id that the setters fill and
 * the getters read back. One mutex guards the containers, and the methods take it themselves. Code
 * supplied by the test (on_message_box, on_text, on_progress, posted tasks, timer ticks) runs with
 * the mutex released, so it can call back into this object. Answers and paths have to be queued
 * before the call that will use them, and posted tasks wait for RunPosted.
 */
#include "fake_ui_services.h"

#include <algorithm>

namespace pc {

// Takes no lock itself: the caller must already hold mutex_. std::mutex is not recursive, so
// locking here would hang every method that logs.
void FakeUiServices::Record(const std::string& entry) { log_.push_back(entry); }

void FakeUiServices::QueueAnswer(int answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

// A queued nullopt is a scripted "cancelled" and uses up one place: after QueueFile(nullopt) and
// QueueFile("a"), the first ChooseFile gives nullopt and the second "a".
void FakeUiServices::QueueFile(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  files_.push_back(std::move(path));
}

void FakeUiServices::QueueFolder(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  folders_.push_back(std::move(path));
}

// Gives what SetText last stored, even when a list item is selected; GetText prefers the item.
std::string FakeUiServices::Text(int id) const {
  std::lock_guard lock(mutex_);
  auto it = controls_.find(id);
  return it == controls_.end() ? "" : it->second.text;
}

// An id without an entry counts as enabled, which agrees with the default in Control.
bool FakeUiServices::Enabled(int id) const {
  std::lock_guard lock(mutex_);
  auto it = controls_.find(id);
  return it == controls_.end() || it->second.enabled;
}

std::vector<std::string> FakeUiServices::ListItems(int id) const {
  std::lock_guard lock(mutex_);
  auto it = controls_.find(id);
  return it == controls_.end() ? std::vector<std::string>{} : it->second.items;
}

int FakeUiServices::Progress(int id) const {
  std::lock_guard lock(mutex_);
  auto it = controls_.find(id);
  return it == controls_.end() ? 0 : it->second.progress;
}

bool FakeUiServices::Checked(int id) const {
  std::lock_guard lock(mutex_);
  auto it = controls_.find(id);
  return it != controls_.end() && it->second.checked;
}

Colour FakeUiServices::BarColour(int id) const {
  std::lock_guard lock(mutex_);
  auto it = controls_.find(id);
  return it == controls_.end() ? Colour{} : it->second.bar;
}

Colour FakeUiServices::TextColour(int id) const {
  std::lock_guard lock(mutex_);
  auto it = controls_.find(id);
  return it == controls_.end() ? Colour{} : it->second.text_colour;
}

std::string FakeUiServices::Caption() const {
  std::lock_guard lock(mutex_);
  return caption_;
}

std::optional<int> FakeUiServices::EndResult() const {
  std::lock_guard lock(mutex_);
  return end_result_;
}

std::vector<FakeUiServices::MessageBoxCall> FakeUiServices::MessageBoxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

std::vector<FileChoice> FakeUiServices::FileChoices() const {
  std::lock_guard lock(mutex_);
  return file_choices_;
}

std::vector<FakeUiServices::FolderChoice> FakeUiServices::FolderChoices() const {
  std::lock_guard lock(mutex_);
  return folder_choices_;
}

bool FakeUiServices::Busy() const {
  std::lock_guard lock(mutex_);
  return busy_ > 0;
}

std::vector<std::string> FakeUiServices::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<std::string> FakeUiServices::TextHistory(int id) const {
  std::lock_guard lock(mutex_);
  auto it = controls_.find(id);
  return it == controls_.end() ? std::vector<std::string>{} : it->second.history;
}

// Takes the lock anew for each task, so a task can post more and the loop finds them. If A is
// queued and A posts B, both run and the result is 2. A task that always posts another would keep
// this from returning.
int FakeUiServices::RunPosted() {
  int count = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return count;
      // The task leaves the queue before it runs, so a RunPosted called from inside it does not
      // start it again.
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
    ++count;
  }
}

bool FakeUiServices::TickTimer(int id) {
  std::function<void()> on_tick;
  {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    // Works on a copy, because the tick may call KillTimer or SetTimer for its own id, which would
    // destroy the function while it runs.
    on_tick = it->second.on_tick;
  }
  on_tick();
  return true;
}

bool FakeUiServices::TimerRunning(int id) const {
  std::lock_guard lock(mutex_);
  return timers_.count(id) != 0;
}

unsigned FakeUiServices::TimerPeriod(int id) const {
  std::lock_guard lock(mutex_);
  auto it = timers_.find(id);
  return it == timers_.end() ? 0 : it->second.period_ms;
}

// The answer comes from the first of these that applies: the box was closed meanwhile,
// on_message_box gave a value, an answer is queued, the default for the buttons.
int FakeUiServices::MessageBox(const std::string& text, const std::string& caption, unsigned style) {
  MessageBoxCall call{text, caption, style};
  // Shared and compared by pointer, so two open boxes with equal text stay distinct, and the entry
  // survives when open_boxes_ grows under a nested box.
  auto open = std::make_shared<OpenBox>(OpenBox{text});
  {
    std::lock_guard lock(mutex_);
    open_boxes_.push_back(open);
  }
  std::optional<int> answer;
  // Runs unlocked, so the callback can call CloseMessageBox, OpenBoxes or even MessageBox again.
  if (on_message_box) answer = on_message_box(call);
  std::lock_guard lock(mutex_);
  open_boxes_.erase(std::find(open_boxes_.begin(), open_boxes_.end(), open));
  // Logged only after the callback is done: whatever the callback did, a nested box included,
  // stands before this box in the log.
  Record("MessageBox " + text);
  boxes_.push_back(call);
  // Being closed outranks the callback's own answer, and leaves the queued answers for later
  // boxes.
  if (open->closed) {
    // The low four bits select the buttons; masking lets other style flags pass without effect, as
    // 0x34 becomes 0x04.
    const unsigned buttons = style & 0x0F;
    return buttons == kMbOkCancel || buttons == kMbYesNoCancel ? kIdCancel : buttons == kMbYesNo ? kIdNo : kIdOk;
  }
  if (answer) return *answer;
  if (!answers_.empty()) {
    int scripted = answers_.front();
    answers_.pop_front();
    return scripted;
  }
  return (style & 0x0F) == kMbYesNo || (style & 0x0F) == kMbYesNoCancel ? kIdYes : kIdOk;
}

// Only marks the boxes, every open one with this text; each MessageBox call removes its own entry
// when its callback returns. With no match, the call is just logged.
void FakeUiServices::CloseMessageBox(const std::string& text) {
  std::lock_guard lock(mutex_);
  Record("CloseMessageBox " + text);
  for (const auto& open : open_boxes_)
    if (open->text == text) open->closed = true;
}

std::vector<std::string> FakeUiServices::OpenBoxes() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  for (const auto& open : open_boxes_)
    if (!open->closed) texts.push_back(open->text);
  return texts;
}

std::optional<std::string> FakeUiServices::ChooseFile(const FileChoice& choice) {
  std::lock_guard lock(mutex_);
  Record("ChooseFile " + choice.title);
  // Kept before the queue is looked at, so a cancelled choice is also on record.
  file_choices_.push_back(choice);
  if (files_.empty()) return std::nullopt;
  auto path = files_.front();
  files_.pop_front();
  return path;
}

std::optional<std::string> FakeUiServices::ShowFolderChooser(const std::string& title, const std::string& start) {
  std::lock_guard lock(mutex_);
  // Logged as "ChooseFolder", not under the method's name.
  Record("ChooseFolder " + title);
  folder_choices_.push_back({title, start});
  if (folders_.empty()) return std::nullopt;
  auto path = folders_.front();
  folders_.pop_front();
  return path;
}

// Each call adds to the history, even when the text is the same as before.
void FakeUiServices::SetText(int id, const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    Record("SetText " + std::to_string(id) + " " + text);
    controls_[id].text = text;
    controls_[id].history.push_back(text);
  }
  // Outside the lock, so the callback can read Text or set another one. It gets the caller's
  // arguments, since another thread may have replaced the stored text by now.
  if (on_text) on_text(id, text);
}

// A selected list item stands for the control's text: with items "A", "B" and selection 1 the
// result is "B", whatever SetText stored. Without a selection it is the stored text.
std::string FakeUiServices::GetText(int id) {
  std::lock_guard lock(mutex_);
  auto& control = controls_[id];
  if (control.selection >= 0 && control.selection < static_cast<int>(control.items.size())) {
    return control.items[control.selection];
  }
  return control.text;
}

void FakeUiServices::Enable(int id, bool enable) {
  std::lock_guard lock(mutex_);
  Record("Enable " + std::to_string(id) + " " + (enable ? "1" : "0"));
  controls_[id].enabled = enable;
}

// The position is stored as given, with no clamping, and on_progress runs after the lock is
// released.
void FakeUiServices::SetProgress(int id, int position) {
  {
    std::lock_guard lock(mutex_);
    Record("SetProgress " + std::to_string(id) + " " + std::to_string(position));
    controls_[id].progress = position;
  }
  if (on_progress) on_progress(id, position);
}

void FakeUiServices::SetColours(int id, Colour text, Colour background) {
  std::lock_guard lock(mutex_);
  // The log line has only the id; a test that cares about the text colour asks TextColour.
  Record("SetColours " + std::to_string(id));
  controls_[id].text_colour = text;
  controls_[id].background = background;
}

void FakeUiServices::SetCheck(int id, bool checked) {
  std::lock_guard lock(mutex_);
  Record("SetCheck " + std::to_string(id) + " " + (checked ? "1" : "0"));
  controls_[id].checked = checked;
}

bool FakeUiServices::GetCheck(int id) {
  std::lock_guard lock(mutex_);
  auto it = controls_.find(id);
  return it != controls_.end() && it->second.checked;
}

void FakeUiServices::SetBarColour(int id, Colour colour) {
  std::lock_guard lock(mutex_);
  Record("SetBarColour " + std::to_string(id));
  controls_[id].bar = colour;
}

void FakeUiServices::SetBusyCursor(bool busy) {
  std::lock_guard lock(mutex_);
  Record(std::string("BusyCursor ") + (busy ? "1" : "0"));
  // A count, not a flag, so that nested jobs work: true, true, false leaves 1 and Busy still
  // holds.
  busy_ += busy ? 1 : -1;
}

void FakeUiServices::ClearList(int id) {
  std::lock_guard lock(mutex_);
  Record("ClearList " + std::to_string(id));
  controls_[id].items.clear();
  // Reset together with the items, or the old index would select an item of the next list.
  controls_[id].selection = -1;
}

void FakeUiServices::AddListItem(int id, const std::string& text) {
  std::lock_guard lock(mutex_);
  Record("AddListItem " + std::to_string(id) + " " + text);
  controls_[id].items.push_back(text);
}

void FakeUiServices::SelectListItem(int id, int index) {
  std::lock_guard lock(mutex_);
  Record("SelectListItem " + std::to_string(id) + " " + std::to_string(index));
  auto& control = controls_[id];
  // An index outside the present items clears the selection, so items must be added first: with
  // three items, index 3 gives -1. The log keeps the index asked for.
  control.selection = index >= 0 && index < static_cast<int>(control.items.size()) ? index : -1;
}

int FakeUiServices::GetListSelection(int id) {
  std::lock_guard lock(mutex_);
  return controls_[id].selection;
}

void FakeUiServices::SetCaption(const std::string& caption) {
  std::lock_guard lock(mutex_);
  Record("SetCaption " + caption);
  caption_ = caption;
}

void FakeUiServices::EndDialog(int result) {
  std::lock_guard lock(mutex_);
  Record("EndDialog " + std::to_string(result));
  // Only noted: later calls still work, and a second EndDialog replaces the result.
  end_result_ = result;
}

// Not logged. The task runs on the thread that calls RunPosted, not on the posting one.
void FakeUiServices::Post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(task));
}

void FakeUiServices::SetTimer(int id, unsigned period_ms, std::function<void()> on_tick) {
  std::lock_guard lock(mutex_);
  Record("SetTimer " + std::to_string(id) + " " + std::to_string(period_ms));
  // Setting a timer that is already running replaces its period and function.
  timers_[id] = {period_ms, std::move(on_tick)};
}

void FakeUiServices::KillTimer(int id) {
  std::lock_guard lock(mutex_);
  Record("KillTimer " + std::to_string(id));
  timers_.erase(id);
}

}  // namespace pc
