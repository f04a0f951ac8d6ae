/*
 * Carries UiServices calls from any thread to the wx controls below a root window. Calls pass
 * through OnUiThread, which runs them at once on the UI thread and queues them otherwise; Ask adds
 * a waiting caller and a fallback answer. Worker progress takes its own path, where positions are
 * merged and shown at a limited pace. Shared holds the mutex, the closed flag and the pending
 * progress, and is kept alive by queued calls after the services are gone. Shutdown must come
 * before the root window goes, since closed is what stops later calls from touching it.
 */
#include "wx_ui_services.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/gauge.h>
#include <wx/generic/msgdlgg.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <algorithm>
#include <utility>

#include "choose_file_window.h"
#include "mac_progress_window.h"

namespace pc {

namespace {

wxString ToWx(const std::string& text) { return wxString::FromUTF8(text.c_str()); }
std::string FromWx(const wxString& text) { return std::string(text.utf8_str()); }
wxColour ToWx(Colour c) { return wxColour(c.r, c.g, c.b); }

// The low four bits choose the buttons and the next four the icon: 0x34 splits into 0x04, Yes/No,
// and 0x30, warning. An unknown button value gives a plain OK box, an unknown icon value none.
long MessageBoxFlags(unsigned style) {
  long flags = 0;
  switch (style & 0x0F) {
    case kMbOkCancel:
      flags = wxOK | wxCANCEL;
      break;
    case kMbYesNoCancel:
      flags = wxYES_NO | wxCANCEL;
      break;
    case kMbYesNo:
      flags = wxYES_NO;
      break;
    default:
      flags = wxOK;
      break;
  }
  switch (style & 0xF0) {
    case kMbIconError:
      flags |= wxICON_ERROR;
      break;
    case kMbIconQuestion:
      flags |= wxICON_QUESTION;
      break;
    case kMbIconWarning:
      flags |= wxICON_WARNING;
      break;
    case kMbIconInformation:
      flags |= wxICON_INFORMATION;
      break;
  }
  return flags;
}

int Answer(int wx_id) {
  switch (wx_id) {
    case wxID_YES:
      return kIdYes;
    case wxID_NO:
      return kIdNo;
    case wxID_CANCEL:
      return kIdCancel;
    default:
      return kIdOk;
  }
}

// What closing a box's window answers: Cancel where it has Cancel, No for a
// Yes/No box, else OK.
int ClosedAnswer(unsigned style) {
  switch (style & 0x0F) {
    case kMbOkCancel:
    case kMbYesNoCancel:
      return wxID_CANCEL;
    case kMbYesNo:
      return wxID_NO;
    default:
      return wxID_OK;
  }
}

// Overriding Notify keeps ticks out of the event tables, so the timer needs no owner window and no
// id of its own.
class CallbackTimer : public wxTimer {
 public:
  explicit CallbackTimer(std::function<void()> on_tick) : on_tick_(std::move(on_tick)) {}
  void Notify() override { on_tick_(); }

 private:
  std::function<void()> on_tick_;
};

// Stops a timer and deletes it later: a tick may kill or replace its own
// timer, which must outlive the tick.
void Retire(std::unique_ptr<wxTimer> timer) {
  // Stopped at once, so no further tick comes between now and the deletion.
  timer->Stop();
  // The queued function must be copyable, which a unique_ptr capture would prevent. The empty
  // lambda holds the last reference, and the timer dies with it after the current event.
  std::shared_ptr<wxTimer> later(std::move(timer));
  wxTheApp->CallAfter([later] {});
}

}  // namespace

WxUiServices::WxUiServices(wxWindow* root) : root_(root), shared_(std::make_shared<Shared>()) {}

WxUiServices::~WxUiServices() { Shutdown(); }

// Closes the services for good; a second call finds nothing left to undo. The flag is set before
// waiters are woken, so each of them sees it and returns unanswered. Timers and the cursor belong
// to the UI thread and are left alone when the call comes from another one.
void WxUiServices::Shutdown() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
  }
  shared_->done.notify_all();
  if (!wxThread::IsMain()) return;
  for (auto& [id, timer] : timers_) Retire(std::move(timer));
  timers_.clear();
  if (progress_timer_) Retire(std::move(progress_timer_));
  // Gives back the busy cursors still counted, since the calls that would have ended them are now
  // refused.
  for (; busy_ > 0; --busy_) wxEndBusyCursor();
}

// Returns false when the services are closed. True means the work has run, or, for a queued call
// that does not wait, only that it was accepted.
bool WxUiServices::OnUiThread(std::function<void()> work, bool wait) {
  if (!wxThread::IsMain()) return Queue(std::move(work), wait);
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return false;  // the window may be gone
  }
  // The lock is already released here: work may open a modal dialog or take the same mutex itself,
  // as SetTimer does.
  work();
  return true;
}

bool WxUiServices::Queue(std::function<void()> work, bool wait) {
  // A local reference, because the services may be destroyed while this thread still waits on the
  // condition variable.
  auto shared = shared_;
  auto finished = std::make_shared<bool>(false);
  {
    std::lock_guard lock(shared->mutex);
    if (shared->closed) return false;
  }
  // Closed is tested again when the call runs, as a shutdown may have happened while it was
  // queued. Until that test passes only the captured shared state is used, not the services
  // themselves.
  wxTheApp->CallAfter([this, shared, finished, work = std::move(work)] {
    {
      std::lock_guard lock(shared->mutex);
      if (shared->closed) return;
    }
    // What the worker did before this call shows first.
    DeliverProgress();
    work();
    {
      // Set under the mutex, so the waiter cannot test the flag, miss the change and then sleep
      // through the notification.
      std::lock_guard lock(shared->mutex);
      *finished = true;
    }
    shared->done.notify_all();
  });
  if (!wait) return true;
  std::unique_lock lock(shared->mutex);
  // A shutdown also ends the wait. The result is then false unless the work had finished first.
  shared->done.wait(lock, [&] { return *finished || shared->closed; });
  return *finished;
}

template <typename T>
T WxUiServices::Ask(T neutral, std::function<T()> question) {
  // The answer is shared: when a shutdown releases the caller first, the
  // question still running on the UI thread writes into this object, which
  // outlives both sides.
  auto answer = std::make_shared<T>(neutral);
  // On false the shared answer is not read, since the question may be writing it at this moment.
  if (!OnUiThread([answer, question = std::move(question)] { *answer = question(); }, true)) return neutral;
  return *answer;
}

wxWindow* WxUiServices::Find(int id) const { return root_->FindWindow(id); }

int WxUiServices::MessageBox(const std::string& text, const std::string& caption, unsigned style) {
  // Kept by value: after a shutdown the caller may have returned, and its strings be gone, while
  // the box is still open.
  return Ask<int>(kIdCancel, [this, text, caption, style] {
    if (message_box_hook) {
      // A hook may decline by returning nothing, and the real box is then shown.
      if (auto hooked = message_box_hook(text, caption, style)) return *hooked;
    }
    wxGenericMessageDialog box(root_, ToWx(text), ToWx(caption), MessageBoxFlags(style) | wxCENTRE);
    // Holds a pointer to a dialog on this stack frame, so the entry must be removed before the
    // lambda ends. The list is touched only on the UI thread and needs no lock.
    open_boxes_.push_back({text, &box, ClosedAnswer(style)});
    const int answer = box.ShowModal();
    // Found by address, because boxes can nest and two may show the same text.
    open_boxes_.erase(
        std::find_if(open_boxes_.begin(), open_boxes_.end(), [&](const OpenBox& open) { return open.box == &box; }));
    return Answer(answer);
  });
}

void WxUiServices::CloseMessageBox(const std::string& text) {
  OnUiThread(
      [this, text] {
        // EndModal only asks the box to end; its entry leaves the list later, when ShowModal
        // returns, so the loop does not lose its place.
        for (const OpenBox& open : open_boxes_)
          if (open.text == text && open.box->IsModal()) open.box->EndModal(open.closed_answer);
      },
      true);
}

std::optional<std::string> WxUiServices::ChooseFile(const FileChoice& choice) {
  return Ask<std::optional<std::string>>(std::nullopt, [this, choice]() -> std::optional<std::string> {
    // Unlike the message box hook, this one replaces the dialog entirely: an empty result counts
    // as a cancel.
    if (choose_file_hook) return choose_file_hook(choice);
    ChooseFileWindow dialog(root_, choice);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return FromWx(dialog.GetPath());
  });
}

std::optional<std::string> WxUiServices::ShowFolderChooser(const std::string& title, const std::string& start) {
  return Ask<std::optional<std::string>>(std::nullopt, [this, title, start]() -> std::optional<std::string> {
    if (choose_folder_hook) return choose_folder_hook(title, start);
    wxDirDialog dialog(root_, ToWx(title), ToWx(start));
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return FromWx(dialog.GetPath());
  });
}

void WxUiServices::SetText(int id, const std::string& text) {
  OnUiThread(
      [this, id, text] {
        wxWindow* control = Find(id);
        if (!control) return;
        if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) {
          // ChangeValue raises no text event, so text set by the logic does not come back to it as
          // typing.
          edit->ChangeValue(ToWx(text));
        } else {
          control->SetLabel(ToWx(text));
        }
      },
      false);
}

std::string WxUiServices::GetText(int id) {
  return Ask<std::string>({}, [this, id]() -> std::string {
    wxWindow* control = Find(id);
    // A missing control reads as empty text, the same answer as after a shutdown.
    if (!control) return {};
    if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) return FromWx(edit->GetValue());
    if (auto* list = dynamic_cast<wxChoice*>(control)) return FromWx(list->GetStringSelection());
    return FromWx(control->GetLabel());
  });
}

void WxUiServices::Enable(int id, bool enable) {
  OnUiThread(
      [this, id, enable] {
        if (wxWindow* control = Find(id)) control->Enable(enable);
      },
      false);
}

// A worker only stores its position, and at most one delivery is requested for all bars together.
// If it reports 10, 11 and 12 before the UI thread gets there, one queued call shows 12. On the UI
// thread the position is shown directly.
void WxUiServices::SetProgress(int id, int position) {
  if (wxThread::IsMain()) {
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->closed) return;
      // Left in the map, a worker's earlier position would be delivered afterwards and move the
      // bar back.
      shared_->progress.erase(id);  // older than this position
    }
    return ShowProgress(id, position);
  }
  bool first = false;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return;
    shared_->progress[id] = position;
    // exchange returns the old flag, so only the caller that turns it on queues a delivery.
    first = !std::exchange(shared_->progress_due, true);
  }
  if (!first) return;  // on its way: it will carry this position
  auto shared = shared_;
  wxTheApp->CallAfter([this, shared] {
    {
      std::lock_guard lock(shared->mutex);
      if (shared->closed) return;
    }
    DeliverProgressSoon();
  });
}

void WxUiServices::ShowProgress(int id, int position) {
  wxWindow* control = Find(id);
  if (auto* bar = dynamic_cast<MacProgressWindow*>(control)) bar->Ctrl().SetPos(position);
  // The gauge's value is held within its range: with a range of 100, 120 shows as 100 and -5 as 0.
  // The other bar gets the position unchanged.
  if (auto* gauge = dynamic_cast<wxGauge*>(control)) gauge->SetValue(std::clamp(position, 0, gauge->GetRange()));
}

void WxUiServices::DeliverProgressSoon() {
  using namespace std::chrono;
  const auto since = duration_cast<milliseconds>(steady_clock::now() - progress_shown_).count();
  // Enough time has passed since the last showing, so this one need not wait.
  if (since >= kProgressPeriodMs) return DeliverProgress();
  if (!progress_timer_) progress_timer_ = std::make_unique<CallbackTimer>([this] { DeliverProgress(); });
  // Waits out the rest of the period: 10 ms after the last showing, the timer runs for
  // kProgressPeriodMs less 10. Positions arriving meanwhile replace the stored ones and go out
  // with this tick.
  progress_timer_->StartOnce(static_cast<int>(kProgressPeriodMs - since));
}

// Also called before each queued piece of work, so a text such as a final status does not appear
// ahead of the progress reported before it.
void WxUiServices::DeliverProgress() {
  std::map<int, int> due;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return;
    // Positions are taken and the flag cleared under one lock, so a later position requests its
    // own delivery. Painting happens after the lock is released and does not hold up the workers.
    due.swap(shared_->progress);
    shared_->progress_due = false;
  }
  // A timer may find its positions already delivered by queued work; the time of the last showing
  // then stays as it was.
  if (due.empty()) return;
  for (const auto& [id, position] : due) ShowProgress(id, position);
  progress_shown_ = std::chrono::steady_clock::now();
}

void WxUiServices::SetColours(int id, Colour text, Colour background) {
  OnUiThread(
      [this, id, text, background] {
        if (wxWindow* control = Find(id)) {
          control->SetForegroundColour(ToWx(text));
          control->SetBackgroundColour(ToWx(background));
          control->Refresh();
        }
      },
      false);
}

void WxUiServices::SetCheck(int id, bool checked) {
  OnUiThread(
      [this, id, checked] {
        // A missing control gives null, and dynamic_cast of null is null, so both lines below pass
        // it over.
        wxWindow* control = Find(id);
        if (auto* box = dynamic_cast<wxCheckBox*>(control)) box->SetValue(checked);
        if (auto* radio = dynamic_cast<wxRadioButton*>(control)) radio->SetValue(checked);
      },
      false);
}

bool WxUiServices::GetCheck(int id) {
  bool checked = false;
  OnUiThread(
      [&] {
        wxWindow* control = Find(id);
        if (auto* box = dynamic_cast<wxCheckBox*>(control)) checked = box->GetValue();
        if (auto* radio = dynamic_cast<wxRadioButton*>(control)) checked = radio->GetValue();
      },
      true);
  return checked;
}

void WxUiServices::SetBarColour(int id, Colour colour) {
  OnUiThread(
      [this, id, colour] {
        if (auto* bar = dynamic_cast<MacProgressWindow*>(Find(id))) bar->Ctrl().SetColor(colour);
      },
      false);
}

void WxUiServices::SetBusyCursor(bool busy) {
  OnUiThread(
      [this, busy] {
        // The count makes sure that a surplus "false" does not end a busy cursor begun elsewhere
        // in the program.
        if (busy) {
          wxBeginBusyCursor();
          ++busy_;
        } else if (busy_ > 0) {
          wxEndBusyCursor();
          --busy_;
        }
      },
      false);
}

void WxUiServices::ClearList(int id) {
  OnUiThread(
      [this, id] {
        if (auto* list = dynamic_cast<wxChoice*>(Find(id))) list->Clear();
      },
      false);
}

void WxUiServices::AddListItem(int id, const std::string& text) {
  OnUiThread(
      [this, id, text] {
        if (auto* list = dynamic_cast<wxChoice*>(Find(id))) list->Append(ToWx(text));
      },
      false);
}

void WxUiServices::SelectListItem(int id, int index) {
  OnUiThread(
      [this, id, index] {
        auto* list = dynamic_cast<wxChoice*>(Find(id));
        if (!list) return;
        // An index outside the list clears the selection: with three items, 3 and -1 both leave
        // none chosen.
        list->SetSelection(index >= 0 && index < static_cast<int>(list->GetCount()) ? index : wxNOT_FOUND);
      },
      false);
}

int WxUiServices::GetListSelection(int id) {
  return Ask<int>(-1, [this, id] {
    auto* list = dynamic_cast<wxChoice*>(Find(id));
    // wx reports no selection as -1 too, so a missing list and an unselected one look alike.
    return list ? list->GetSelection() : -1;
  });
}

void WxUiServices::SetCaption(const std::string& caption) {
  OnUiThread([this, caption] { wxGetTopLevelParent(root_)->SetLabel(ToWx(caption)); }, false);
}

void WxUiServices::EndDialog(int result) {
  OnUiThread(
      [this, result] {
        if (end_dialog) {
          end_dialog(result);
        } else {
          // The forced close cannot be vetoed by the window's close handler.
          wxGetTopLevelParent(root_)->Close(true);
        }
      },
      false);
}

// Goes straight to the queue even on the UI thread, so the task starts only after the current
// handler has returned. The setters called there run at once and can overtake it.
void WxUiServices::Post(std::function<void()> task) { Queue(std::move(task), false); }

void WxUiServices::SetTimer(int id, unsigned period_ms, std::function<void()> on_tick) {
  OnUiThread(
      [this, id, period_ms, on_tick = std::move(on_tick)] {
        {
          std::lock_guard lock(shared_->mutex);
          if (shared_->closed) return;  // no timer outlives the window
        }
        auto timer = std::make_unique<CallbackTimer>(on_tick);
        // The new timer is running before the old one is retired, and the slot is replaced last.
        // This call may come from the old timer's own tick, so that timer is not deleted here.
        timer->Start(static_cast<int>(period_ms));
        auto& slot = timers_[id];
        if (slot) Retire(std::move(slot));
        slot = std::move(timer);
      },
      false);
}

void WxUiServices::KillTimer(int id) {
  OnUiThread(
      [this, id] {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        // Handed over before the entry is erased; erasing it while it still owned the timer would
        // delete it, possibly during its own tick.
        Retire(std::move(it->second));
        timers_.erase(it);
      },
      false);
}

}  // namespace pc
