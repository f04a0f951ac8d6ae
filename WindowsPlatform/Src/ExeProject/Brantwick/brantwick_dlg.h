// CBrantwickDlg: the behaviour of Brantwick's main window. It opens log.txt,
// looks for a board, runs the connect thread, creates the target pages once
// in the frame and shows the page of the selected target; it keeps the
// connection state and the SD port, and writes "BrantwickSD.ini" on Exit.
//
// The window (brantwick_frame.h) is thin: it forwards its events here and is
// driven through UiServices (controls by number) and PageFactory.
//
// Threads: everything here runs on the window's thread except the connect
// run and the pages' jobs, which work on their own copies of the connection
// state; the connect run hands its copy back by a task posted to the
// window's thread. The start-up check for a link waits for that hand-over,
// so it never reads a state being written. One of them drives the board at
// a time: both take the BoardGate, and the reconnect timer waits while it
// is held.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "board_connection.h"
#include "board_gate.h"
#include "ini_file.h"
#include "page_host.h"
#include "target_page.h"

namespace brantwick {

constexpr const char* kAppTitle = "Brantwick";
constexpr const char* kDialogCaption = "Halvern Brantwick";
constexpr const char* kAboutCaption = "About...";
constexpr const char* kAboutText = "Brantwick v2.30.003";
constexpr const char* kNoLinkText = "No VCOM Port and Disk found !";
// A close refused while a page's job runs: Abort stops a job over the
// virtual COM port; over the drive a job runs to its end.
constexpr const char* kJobRunningText =
    "A job is running: wait until it has ended (or press Abort) before closing Brantwick.";
constexpr const char* kJobRunningDiskText = "A job is running: wait until it has ended before closing Brantwick.";

// The window's parts that the logic reaches: where the page frame lies, how
// the pages are made, their controls, and the dialogs opened over it.
class PageWindows : public PageFactory, public PageControls, public DialogHost {
 public:
  // The frame 1001's rectangle in the window's client coordinates.
  virtual pc::Rect FrameRect() = 0;
};

// The reconnect timer's period and how many ticks it waits for the writer.
constexpr unsigned kReconnectPeriodMs = 1000;
constexpr int kReconnectTicks = 30;

class CBrantwickDlg {
 public:
  CBrantwickDlg(pc::UiServices& ui, BoardConnection& board, PageWindows& pages, std::string exe_dir,
                pc::Clock& clock = pc::DefaultClock());
  // Stops a running connect run and the pages' jobs (the cancel event, then
  // each page's abort event) and waits for them.
  ~CBrantwickDlg();

  void OnInitDialog();
  // True when the command was the About entry (then the box was shown).
  bool OnSysCommand(unsigned id);
  void OnChangeTarget();
  void OnReconnect();
  // Exit: writes "BrantwickSD.ini" and ends the dialog, unless a page's job
  // runs (CanClose).
  void OnOK();
  // Whether the window may close now: not while a page's job runs, which
  // would stop half-way through the board's flash; the user is told so
  // (kJobRunningText, over the drive kJobRunningDiskText) and the window
  // stays. The box goes when the job ends, before the job's result box
  // comes. (A connect run ends at once when the window closes.)
  bool CanClose();
  // Alt+P: opens the trace console (a second time does nothing).
  void OnAltP();
  void FillTargetList();
  // Timer 1 looks for a board in the writer firmware once a period, up to
  // 30 ticks. A page job that makes the board start over starts it (the
  // SDRAM page's "Download and run" on the vendor commands).
  void StartReconnectTimer();
  void ReconnectOnTimer(int timer_id);

  // Waits until the connect thread has ended (its hand-over is then posted).
  void JoinConnectThread();
  bool ConnectRunning() const { return connect_running_; }
  bool StartUpDone() const { return start_up_done_; }

  const ConnectionState& State() const { return state_; }
  int SdPort() const { return state_.sd_port; }
  CPageHost& PageHost() { return m_page_host; }
  pc::CIniFile& PathIni() { return m_path_ini; }
  pc::LogFile& Log() { return m_log_file; }
  pc::TraceConsole& Console() { return console_; }
  BoardContext& Context() { return context_; }
  // What the pages reach of the window.
  PageContext& Pages() { return pages_context_; }
  BoardGate& Gate() { return gate_; }

 private:
  void StartConnectThread();
  void OnConnectDone(const ConnectionState& state, ConnectOutcome outcome);
  void FinishStartUp();
  // A page's job has ended: CanClose's box goes if it is open (any thread).
  void CloseRefusal();

  pc::UiServices& ui_;
  BoardConnection& board_;
  PageWindows& pages_;
  std::string m_exe_dir;
  pc::LogFile m_log_file;
  pc::TraceConsole console_;
  pc::ManualResetEvent cancel_;
  BoardContext context_;

  ConnectionState state_;
  CPageHost m_page_host;
  pc::CIniFile m_path_ini;
  BoardGate gate_;
  PageContext pages_context_;

  std::thread connect_thread_;
  bool connect_running_ = false;
  bool waiting_for_start_up_ = false;
  bool start_up_done_ = false;
  int reconnect_ticks_ = 0;
};

}  // namespace brantwick
