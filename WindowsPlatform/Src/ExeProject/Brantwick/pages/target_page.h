// The target pages of Brantwick's main window and of the list pages' own
// hosts: what every page shares (the page pattern), its window, and what it
// reaches of the program.
//
// The page pattern, which every page and sub-page follows:
// - A page is logic over its own UiServices (its controls by number); its
//   window (PageWindow) is thin. CPageHost makes each page once, calls
//   OnInitDialog when the window exists and OnShowWindow when it shows or
//   hides the page; the window forwards clicks as OnCommand.
// - A job button (Burn, Verify, Download, Apply) reads its idle caption or
//   "Abort". Idle: the handler takes the fields from the controls, checks
//   them (the page's message for a missing or malformed one), asks for
//   confirmation where the page does (Confirm), and StartJob sets the bar to
//   0 and the job's colour and runs the job on the page's worker thread.
//   "Abort" (AbortJob): the abort event is set, the button disabled, the bar
//   set to 0; a routine over the virtual COM port stops at its next test of
//   the event and closes the port itself, a routine over the vendor
//   commands runs to its end.
// - The job, on the worker: the file check (its message, then the job ends
//   without touching a control); BeginRun (the main window's target list and
//   Re-Connect and the list page's buttons disabled, the page's other job
//   buttons disabled, the abort event reset, the caption "Abort"); the
//   routine of the link in use (the vendor commands when m_disk_connected,
//   else the virtual COM port); the result box; the bar back to 0; EndRun
//   (the button back with its idle caption, the main window's controls
//   enabled). A job that changed the board's image table returns true: the
//   list page then refreshes its table, once the board is free again.
// - While a job runs, the page's file choice and Make Rom are disabled with
//   the other job buttons (StartJob's locks), and enabled again once the job
//   and its result box have ended.
// - A box the window shows to refuse a close during the job goes when the
//   job ends: before the job's first box of its own (Show, its result) or,
//   without one, at its end.
// - One job in the whole program at a time: StartJob takes the BoardGate
//   (which a connect run holds too) and the worker lets it go as its last
//   act; a page whose gate is taken starts nothing, and the window's thread
//   sends nothing to the board meanwhile (BoardFree before every refresh or
//   query).
// - The page's CVcomPort is opened only while a job or a query runs; the
//   routine that opened it closes it.
// - A job works on copies taken when it starts (its fields, the connection
//   state), never on what the window's thread may change meanwhile. When
//   the page goes, its abort event is set and its worker joined (the
//   program's shutdown event stops every routine first).
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board_connection.h"
#include "board_gate.h"
#include "colour.h"
#include "composer_dialog.h"
#include "ini_file.h"
#include "page_host.h"
#include "transfer_job.h"
#include "vcom_port.h"

namespace brantwick {

// Colours of the pages' bars.
constexpr pc::Colour kGreen{90, 200, 60};
constexpr pc::Colour kRed{255, 0, 0};
constexpr pc::Colour kBlue{0, 0, 255};

constexpr const char* kAbortCaption = "Abort";
constexpr const char* kConfirmText = "Do you confirm this operation ?";

// What the pages reach of the main window and the program. `state` and
// `path_ini` belong to the window's thread; a job takes a copy of the state
// when it starts.
struct PageContext {
  pc::UiServices& main_ui;  // target list 1000, page frame 1001, status line 1003, Re-Connect 1004
  ConnectionState& state;
  BoardGate& gate;
  pc::CIniFile& path_ini;
  pc::LogFile& log;
  pc::TraceConsole& console;
  pc::Clock& clock;
  const pc::ManualResetEvent& shutdown;  // set when the window closes
  std::string exe_dir;                   // the program folder, with a trailing '/'
  pc::device::DeviceLinks links;         // where the pages' ports go
  // The board was told to start over (it runs a downloaded image): the
  // window looks for it again (its reconnect timer). Callable from any
  // thread.
  std::function<void()> board_restarts;
  // A page's job has ended, or shows its own box once its routine has
  // returned (its result): the window's refusal to close, still open, goes
  // first. Called on the job's worker.
  std::function<void()> job_ends;
  // How long the pages' port reads wait for the board.
  uint32_t port_timeout_ms = writer::kVcomReadTimeoutMs;
};

// A page's window as its logic uses it.
class PageWindow {
 public:
  virtual ~PageWindow() = default;
  virtual pc::UiServices& Ui() = 0;  // the page's own controls
  virtual pc::CColumnSortList& List(int id) = 0;
  // Where control `id` lies in the page (the list pages' group box).
  virtual pc::Rect ControlRect(int id) = 0;
  // Makes the sub-pages of a list page inside this page.
  virtual PageFactory& SubPages() = 0;
  // Runs the ROM composers modally over the page.
  virtual DialogRunner& Composers() = 0;
};

class TargetPage {
 public:
  TargetPage(PageContext& context, int dialog_id, TargetPage* parent);
  virtual ~TargetPage();
  TargetPage(const TargetPage&) = delete;
  TargetPage& operator=(const TargetPage&) = delete;

  int DialogId() const { return dialog_id_; }
  // The window exists: the page sets its controls up. Pages that override
  // it call it first.
  virtual void OnInitDialog(PageWindow& window);
  // The button, radio button or check box `id` was clicked.
  virtual void OnCommand(int id) { (void)id; }
  virtual void OnShowWindow(bool show) { (void)show; }
  // A job of one of this page's sub-pages starts or ends.
  virtual void OnSubPageJob(bool running) { (void)running; }
  // List pages: the table refresh, on the window's thread.
  virtual void OnListRefresh() {}
  // Posts the table refresh to this page's thread.
  void PostListRefresh();

  // The page is going: its job stops at its next test, and this waits for
  // its worker.
  void StopAndJoin();
  // Waits for the page's worker to end (tests).
  void JoinWorker();

 protected:
  using Job = std::function<bool(const ConnectionState& board)>;

  PageContext& Context() { return context_; }
  PageWindow& Window() { return *window_; }
  pc::UiServices& Ui() { return window_->Ui(); }
  TargetPage* Parent() { return parent_; }
  writer::CVcomPort& Port() { return *port_; }
  const pc::ManualResetEvent& AbortEvent() const { return abort_; }

  // Controls.
  std::string Text(int id) { return Ui().GetText(id); }
  bool Checked(int id) { return Ui().GetCheck(id); }
  // The place of the checked button in a radio group; -1 when none is.
  int RadioIndex(std::initializer_list<int> group) { return RadioIndex(std::vector<int>(group)); }
  int RadioIndex(const std::vector<int>& group);
  void SetRadio(std::initializer_list<int> group, int index) { SetRadio(std::vector<int>(group), index); }
  void SetRadio(const std::vector<int>& group, int index);
  // A plain OK box with the program's title. From the page's job, the
  // window's refusal to close goes first (PageContext::job_ends).
  void Show(const std::string& text);
  // "Do you confirm this operation ?" in an OK/Cancel box: true for OK.
  bool Confirm(const char* caption);

  // The file choice of the pages' Browse and "..." buttons: one existing
  // file, starting in the folder path.ini keeps under PATH of `section`;
  // after OK that file's folder is kept there again. Nothing on Cancel.
  // With `remember` false the folder is kept only when RememberFolder is
  // called (a file the page may still refuse).
  std::optional<std::string> ChooseImageFile(const char* section, bool remember = true);
  void RememberFolder(const char* section, const std::string& path);

  // Before a burn: true when the file at `path`, with `extra` bytes sent
  // before it, fits between `start` (bytes; shown as `start_text`) and the
  // end of a flash of `flash_bytes`; false after a message that says it
  // does not. Without a size the board reported, and for a file that cannot
  // be measured (the job says so), nothing is refused here.
  bool FileFits(const std::string& path, uint64_t start, const std::string& start_text,
                std::optional<uint64_t> flash_bytes, uint64_t extra = 0);

  // Job buttons.
  bool Running(int button) { return Text(button) == kAbortCaption; }
  void AbortJob(int button, int bar);
  bool BoardFree() const { return !context_.gate.Busy(); }
  // Starts `job` on the page's worker with a copy of the connection state;
  // false when the board is not free (nothing then happens). With a
  // `colour`, the bar is set to 0 and to it first. The controls `locks`
  // (the page's file choice and Make Rom, and the other jobs a job locks
  // out) are disabled from here until the job has ended, its result box
  // included: pressed meanwhile, they could do nothing.
  bool StartJob(int bar, std::optional<pc::Colour> colour, std::vector<int> locks, Job job);
  bool StartJob(int bar, std::optional<pc::Colour> colour, Job job) {
    return StartJob(bar, colour, {}, std::move(job));
  }

  // In the job.
  void BeginRun(int button, std::initializer_list<int> others);
  void EndRun(int button, const char* idle_caption);
  void LockBoard(bool locked);
  // The context of a transfer routine on this page's bar and port.
  writer::TransferContext Transfer(int bar);

  // Opens the page's port for a query on the window's thread (9600-8-N-1,
  // reads waiting up to the port time-out); "Failed to open %s" when it
  // cannot be opened.
  bool OpenPortForQuery(const std::string& port_name);

 private:
  PageContext& context_;
  int dialog_id_;
  TargetPage* parent_;
  PageWindow* window_ = nullptr;
  std::unique_ptr<writer::CVcomPort> port_;
  pc::ManualResetEvent abort_;
  std::thread worker_;
};

// The logic of a page dialog: nullptr for the numbers that have none yet.
std::unique_ptr<TargetPage> MakeTargetPage(int dialog_id, PageContext& context, TargetPage* parent);

}  // namespace brantwick
