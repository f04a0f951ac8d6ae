// What the logic of a dialog or page asks of its window. The logic classes
// hold the state and the rules and talk to their window only through this
// interface; the wx windows implement it (wx/wx_ui_services.h), tests use
// FakeUiServices (fake_ui_services.h) with scripted answers.
//
// Threads: every call may come from any thread. Off the window's thread the
// calls that return something (message box, choosers, GetText, selection)
// are made on the window's thread while the caller waits; the others are
// posted and made in the order they were called, except that a progress
// bar may skip positions: it shows the latest one, at a pace the window can
// keep (a job's percents never crowd out the window's own events). No worker
// thread touches a window itself.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "colour.h"

namespace pc {

// Message-box buttons and icons, and the answers.
enum MessageBoxStyle : unsigned {
  kMbOk = 0x00,
  kMbOkCancel = 0x01,
  kMbYesNoCancel = 0x03,
  kMbYesNo = 0x04,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
};
enum MessageBoxAnswer : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

// A file chooser. `filter` is the usual "Text (*.txt)|*.txt|All Files (*.*)|*.*||".
struct FileChoice {
  bool open = true;  // false: save
  std::string title;
  std::string default_extension;
  std::string file_name;
  std::string filter;
  std::string folder;
  std::string ok_label;      // empty: the platform's own
  std::string cancel_label;  // empty: the platform's own
  // Save: ask before an existing file is replaced.
  bool overwrite_prompt = false;
};

class UiServices {
 public:
  virtual ~UiServices() = default;

  virtual int MessageBox(const std::string& text, const std::string& caption = "", unsigned style = kMbOk) = 0;
  // Closes the message box showing `text` that these services have open,
  // if there is one, as closing its window would: its MessageBox answers
  // Cancel, No for a Yes/No box, OK for an OK box. A box that no longer
  // applies goes this way (a refusal to close while a job runs, once the
  // job has ended) before another comes over it.
  virtual void CloseMessageBox(const std::string& text) = 0;
  // The chosen path, or nothing when the user cancels.
  virtual std::optional<std::string> ChooseFile(const FileChoice& choice) = 0;
  // The folder chooser opens in `folder`; without one, in the folder last
  // chosen through these services while it still exists, else in the
  // user's home folder: it always opens in a real folder.
  std::optional<std::string> ChooseFolder(const std::string& title, const std::string& folder = "");

  // Controls by their number.
  virtual void SetText(int id, const std::string& text) = 0;
  virtual std::string GetText(int id) = 0;
  virtual void Enable(int id, bool enable) = 0;
  virtual void SetProgress(int id, int position) = 0;
  // For a progress bar the text colour is the colour of the bar.
  virtual void SetColours(int id, Colour text, Colour background) = 0;
  // Check boxes and radio buttons.
  virtual void SetCheck(int id, bool checked) = 0;
  virtual bool GetCheck(int id) = 0;
  // The base colour of a progress bar (CMacProgressCtrl::SetColor).
  virtual void SetBarColour(int id, Colour colour) = 0;
  // The busy cursor, while the window's thread works and takes no input;
  // calls nest (BusyCursor below pairs them).
  virtual void SetBusyCursor(bool busy) = 0;
  // Drop-down lists.
  virtual void ClearList(int id) = 0;
  virtual void AddListItem(int id, const std::string& text) = 0;
  virtual void SelectListItem(int id, int index) = 0;
  virtual int GetListSelection(int id) = 0;  // -1: none

  // The window itself.
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void EndDialog(int result) = 0;
  // Runs `task` later on the window's thread, in order.
  virtual void Post(std::function<void()> task) = 0;
  // Timer `id`: `on_tick` runs on the window's thread every `period_ms`
  // until KillTimer (setting it again replaces it).
  virtual void SetTimer(int id, unsigned period_ms, std::function<void()> on_tick) = 0;
  virtual void KillTimer(int id) = 0;

 protected:
  // Shows the folder chooser, opening in `start`.
  virtual std::optional<std::string> ShowFolderChooser(const std::string& title, const std::string& start) = 0;

 private:
  std::mutex folder_mutex_;
  std::string last_folder_;
};

// The busy cursor for the life of the object.
class BusyCursor {
 public:
  explicit BusyCursor(UiServices& ui) : ui_(ui) { ui_.SetBusyCursor(true); }
  ~BusyCursor() { ui_.SetBusyCursor(false); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  UiServices& ui_;
};

}  // namespace pc
