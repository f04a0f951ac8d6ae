/*
 * Runs the long board operations of a dialog page on one worker thread and keeps the controls in
 * step with them. StartJob takes the program-wide gate, locks controls and starts the worker; the
 * job calls BeginRun, a transfer routine and EndRun; the worker then unlocks and releases the
 * gate. The abort event links the two threads: AbortJob and StopAndJoin set it, BeginRun clears
 * it. OnInitDialog must come before any of this, as it supplies the window and the port.
 */
#include "target_page.h"

#include <filesystem>

#include "brantwick_dlg.h"
#include "brantwick_ids.h"
#include "choose_file_dialog.h"
#include "rom_values.h"

namespace brantwick {

namespace {

constexpr const char* kImageFilter = "Bin,Img Files  (*.bin;*.img;*.gz)|*.bin;*.img;*.gz|All Files (*.*)|*.*||";
constexpr uint32_t kPortQueue = 2048;

// The page whose job runs on this thread, if any.
thread_local const TargetPage* t_job_page = nullptr;

}  // namespace

TargetPage::TargetPage(PageContext& context, int dialog_id, TargetPage* parent)
    : context_(context), dialog_id_(dialog_id), parent_(parent) {}

// Destroying a std::thread that is still joinable terminates the program, so the worker is joined
// here at the latest.
TargetPage::~TargetPage() { StopAndJoin(); }

void TargetPage::OnInitDialog(PageWindow& window) {
  window_ = &window;
  const auto& links = context_.links;
  port_ = std::make_unique<writer::CVcomPort>(&window.Ui(), links.open_serial ? links.open_serial() : nullptr,
                                               links.flash_method);
}

void TargetPage::PostListRefresh() {
  Ui().Post([this] { OnListRefresh(); });
}

void TargetPage::StopAndJoin() {
  // Set before the join, or the wait would last as long as the whole transfer.
  abort_.Set();
  JoinWorker();
}

void TargetPage::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

int TargetPage::RadioIndex(const std::vector<int>& group) {
  int index = 0;
  for (int id : group) {
    if (Checked(id)) return index;
    ++index;
  }
  return -1;
}

void TargetPage::SetRadio(const std::vector<int>& group, int index) {
  int i = 0;
  // An index of -1 matches no button and clears the whole group.
  for (int id : group) Ui().SetCheck(id, i++ == index);
}

void TargetPage::Show(const std::string& text) {
  // The variable is thread-local, so on the window's thread it is null and a box shown from there
  // leaves the refusal box alone.
  if (t_job_page == this && context_.job_ends) context_.job_ends();
  Ui().MessageBox(text, kAppTitle, pc::kMbOk);
}

bool TargetPage::Confirm(const char* caption) {
  return Ui().MessageBox(kConfirmText, caption, pc::kMbOkCancel | pc::kMbIconWarning) == pc::kIdOk;
}

std::optional<std::string> TargetPage::ChooseImageFile(const char* section, bool remember) {
  pc::CIniFile& paths = context_.path_ini;
  pc::CChooseFileDialog chooser(true, "", "", kImageFilter);
  chooser.Choice().title = "Choose burning file...";
  // No folder remembered for the section yet: the empty folder lets the
  // chooser open where it opens by itself, not in a fixed folder that need
  // not exist.
  chooser.Choice().folder = paths.GetValue(section, "PATH");
  auto path = chooser.DoModal(Ui());
  if (path && remember) RememberFolder(section, *path);
  return path;
}

void TargetPage::RememberFolder(const char* section, const std::string& path) {
  pc::CIniFile& paths = context_.path_ini;
  paths.SetValue(section, "PATH", FolderOf(path), true);
  paths.WriteFile();
}

bool TargetPage::FileFits(const std::string& path, uint64_t start, const std::string& start_text,
                          std::optional<uint64_t> flash_bytes, uint64_t extra) {
  std::error_code error;
  // The error_code overload does not throw. On failure it returns the largest value, so the error
  // is tested before the size is used in the sum below.
  const uintmax_t file = std::filesystem::file_size(path, error);
  if (!flash_bytes || path.empty() || error) return true;
  const uint64_t bytes = file + extra;
  // Comparing with the room left avoids a sum that could overflow, and the first test keeps the
  // subtraction from wrapping. In a 65536-byte flash from 61440, 4096 bytes fit and 4097 do not.
  if (start <= *flash_bytes && bytes <= *flash_bytes - start) return true;
  Show("The file does not fit: " + std::to_string(bytes) + " bytes from " + start_text + " run past the end of the " +
       std::to_string(*flash_bytes) + "-byte flash.");
  return false;
}

void TargetPage::AbortJob(int button, int bar) {
  abort_.Set();
  // The button stays disabled until EndRun enables it again, so one run gets one abort click.
  Ui().Enable(button, false);
  Ui().SetProgress(bar, 0);
}

bool TargetPage::StartJob(int bar, std::optional<pc::Colour> colour, std::vector<int> locks, Job job) {
  if (!context_.gate.TryBegin()) return false;
  if (colour) {
    Ui().SetProgress(bar, 0);
    Ui().SetBarColour(bar, *colour);
  }
  for (int id : locks) Ui().Enable(id, false);
  // Assigning to a std::thread that is still joinable would terminate the program, so even a
  // finished worker has to be joined first.
  JoinWorker();  // the last job has let the gate go: its thread is ending
  worker_ = std::thread([this, job = std::move(job), board = context_.state, locks = std::move(locks)] {
    t_job_page = this;
    const bool table_changed = job(board);
    if (context_.job_ends) context_.job_ends();
    // Unlocking precedes gate.End: once the gate is free another job may disable these same
    // controls, and this loop would undo that.
    for (int id : locks) Ui().Enable(id, true);
    context_.gate.End();
    // The refresh runs once the board is free, on the list page's thread.
    if (table_changed && parent_) parent_->PostListRefresh();
  });
  return true;
}

void TargetPage::LockBoard(bool locked) {
  context_.main_ui.Enable(kIdTargetCombo, !locked);
  context_.main_ui.Enable(kIdReconnect, !locked);
  if (parent_) parent_->OnSubPageJob(locked);
}

void TargetPage::BeginRun(int button, std::initializer_list<int> others) {
  LockBoard(true);
  for (int id : others) Ui().Enable(id, false);
  // Cleared before the caption changes, so that a click on "Abort" is not wiped out by the reset.
  abort_.Reset();
  Ui().SetText(button, kAbortCaption);
}

void TargetPage::EndRun(int button, const char* idle_caption) {
  // Only the job's own button comes back here; the job itself enables the others it passed to
  // BeginRun.
  Ui().Enable(button, true);
  Ui().SetText(button, idle_caption);
  LockBoard(false);
}

writer::TransferContext TargetPage::Transfer(int bar) {
  return {Ui(),    bar, context_.log, context_.console, context_.clock, abort_, context_.shutdown, port_.get(),
          context_.port_timeout_ms};
}

bool TargetPage::OpenPortForQuery(const std::string& port_name) {
  if (port_->Open(port_name, kPortQueue, kPortQueue) != 0) {
    Show("Failed to open " + port_name);
    return false;
  }
  // The two zeros are the Win32 codes for no parity and one stop bit. On success the port is left
  // open, so the caller has to close it.
  port_->SetState(9600, 8, 0, 0);
  port_->SetTimeouts(1, context_.port_timeout_ms);
  return true;
}

}  // namespace brantwick
