/*
 * Takes the main window from board detection to the page of the selected target. Start-up looks
 * for a board on USB, lets the connect thread work on a copy of the connection state, and takes
 * that copy back on the window's thread before it checks the links and makes the pages. The target
 * list is then rebuilt from the link flags, and the selected entry decides the page. Connect runs
 * and page jobs exclude each other through gate_, while cancel_ tells running work to stop when
 * the dialog ends.
 */
#include "brantwick_dlg.h"

#include <vector>

#include "brantwick_ids.h"
#include "sd_port_file.h"
#include "updatepmp.h"

namespace brantwick {

namespace {

// One row of the target list. The page is the position in kMainPages, not in the list: on the disk
// link "SPI (Raw Data)" stands before "SPI", yet their pages are 6 and 5. A row with the last flag
// set is left out once the chip family is known.
struct TargetEntry {
  const char* text;
  int page;
  bool only_while_family_unknown;
};

constexpr TargetEntry kDiskTargets[] = {
    {"SDRAM", 0, false},   {"NAND", 1, false},           {"NOR (Raw Data)", 4, true},
    {"SD Card", 7, false}, {"SPI (Raw Data)", 6, false}, {"SPI", 5, false},
};
constexpr TargetEntry kVcomTargets[] = {
    {"SDRAM", 0, false},         {"NAND", 1, false}, {"NAND(Raw Data)", 2, false}, {"NOR", 3, true},
    {"NOR(Raw Data)", 4, false}, {"SPI", 5, false},  {"SPI(Raw Data)", 6, false},
};

// Entries whose page needs a step on the board first (disk link only).
bool NeedsPreparing(const std::string& text) { return text == "SD Card" || text == "SPI (Raw Data)" || text == "SPI"; }

}  // namespace

CBrantwickDlg::CBrantwickDlg(pc::UiServices& ui, BoardConnection& board, PageWindows& pages, std::string exe_dir,
                             pc::Clock& clock)
    : ui_(ui),
      board_(board),
      pages_(pages),
      m_exe_dir(std::move(exe_dir)),
      context_{ui, m_log_file, console_, clock, cancel_, m_exe_dir, pages, pages},
      pages_context_{ui,          state_,          gate_,
                     m_path_ini,  m_log_file,      console_,
                     clock,       cancel_,         m_exe_dir,
                     board.Links(), [this] { ui_.Post([this] { StartReconnectTimer(); }); },
                     [this] { CloseRefusal(); }} {
  writer::SetTraceConsole(&console_);
}

CBrantwickDlg::~CBrantwickDlg() {
  // Set before the join, so that a connect run is asked to stop instead of being waited for to its
  // normal end. The pages are cleared while the state, log and gate that pages_context_ refers to
  // still exist.
  cancel_.Set();
  m_page_host.Clear();
  if (connect_thread_.joinable()) connect_thread_.join();
  // Comes after the join because the run may still print, and before console_ is destroyed, so no
  // pointer to it stays behind.
  writer::SetTraceConsole(nullptr);
}

void CBrantwickDlg::OnInitDialog() {
  ReadSdPortFile(m_exe_dir, state_.sd_port);
  state_.ddr_user_defined = true;
  if (!m_log_file.Create(m_exe_dir + "log.txt")) return;  // no pages, no connect thread

  if (board_.DetectBoardUsb(state_, context_)) {
    StartConnectThread();
  } else {
    // No board on USB: no link can be up, whatever the flags said before.
    state_.vcom_connected = state_.disk_connected = false;
  }
  // A run downloads the loader itself when it finds the port; the window
  // never runs a second download beside it.
  if (!connect_running_ && !state_.port_name.empty()) {
    ui_.SetText(kIdVersionStatic, board_.AutoDownload(state_.port_name, context_));
  }

  // The link check needs the result of the run just started: it waits for
  // the run's hand-over (OnConnectDone) instead of racing it.
  if (connect_running_) {
    waiting_for_start_up_ = true;
  } else {
    FinishStartUp();
  }
}

// Runs at once when no connect run was started, otherwise from OnConnectDone with the run's result
// already in state_.
void CBrantwickDlg::FinishStartUp() {
  start_up_done_ = true;
  if (!state_.vcom_connected && !state_.disk_connected) {
    ui_.MessageBox(kNoLinkText, kAppTitle, pc::kMbOk);
    ui_.EndDialog(0);
    return;
  }
  m_path_ini.SetPath(m_exe_dir + "path.ini");
  m_path_ini.ReadFile();
  m_page_host.SetFrameRect(pages_.FrameRect());
  m_page_host.SetCenter(true);
  // The order of adding gives the page numbers that TargetEntry uses: the eighth entry,
  // kSdListPage, becomes page 7.
  for (int dialog : kMainPages) m_page_host.AddPage(dialog, pages_, &pages_context_);
  m_page_host.ShowPage(-1);
  ui_.SelectListItem(kIdTargetCombo, 0);
  ui_.SetText(kIdPageFrame, ui_.GetText(kIdTargetCombo));
  state_.usb_boot_found = state_.usb_disk_found = false;
}

void CBrantwickDlg::StartConnectThread() {
  if (connect_running_) return;
  if (!gate_.TryBegin()) return;  // a page's job holds the board
  // An ended run leaves its thread joinable, and assigning over a joinable std::thread terminates
  // the program.
  if (connect_thread_.joinable()) connect_thread_.join();
  // Disabled before the run starts, so that no second run can be asked for.
  ui_.Enable(kIdReconnect, false);
  ui_.Enable(kIdTargetCombo, false);
  connect_running_ = true;
  // The thread gets its own copy of state_, and the posted task copies the result again, so
  // neither thread reads what the other writes.
  connect_thread_ = std::thread([this, state = state_]() mutable {
    ConnectOutcome outcome = board_.Connect(state, context_);
    ui_.Post([this, state, outcome] { OnConnectDone(state, outcome); });
  });
}

void CBrantwickDlg::OnConnectDone(const ConnectionState& state, ConnectOutcome outcome) {
  connect_running_ = false;
  gate_.End();
  // Replaces the whole state, so a run must hand back unchanged the fields it does not decide,
  // such as sd_port.
  state_ = state;
  if (waiting_for_start_up_) {
    waiting_for_start_up_ = false;
    FinishStartUp();
    if (!state_.vcom_connected && !state_.disk_connected) return;  // the dialog ends
  }
  if (outcome == ConnectOutcome::kFillTargetList) FillTargetList();
  // After kEnableReconnect the target list stays disabled and only the button can be used.
  if (outcome != ConnectOutcome::kEnableReconnect) ui_.Enable(kIdTargetCombo, true);
  ui_.Enable(kIdReconnect, true);
}

void CBrantwickDlg::JoinConnectThread() {
  if (connect_thread_.joinable()) connect_thread_.join();
}

bool CBrantwickDlg::OnSysCommand(unsigned id) {
  // Windows uses the low four bits of a system command itself, so they are masked off: 0x12
  // becomes 0x10 and still counts as About.
  if ((id & 0xFFF0) != kIdmAboutBox) return false;
  ui_.MessageBox(kAboutText, kAboutCaption, pc::kMbOk);
  return true;
}

void CBrantwickDlg::OnChangeTarget() {
  ui_.SetText(kIdPageFrame, ui_.GetText(kIdTargetCombo));
  FillTargetList();
}

void CBrantwickDlg::OnReconnect() {
  if (ui_.GetText(kIdReconnect) == "Abort") return;
  StartConnectThread();
}

bool CBrantwickDlg::CanClose() {
  // The gate is also held during a connect run, which must not block closing, hence the second
  // test.
  if (!gate_.Busy() || connect_running_) return true;
  ui_.MessageBox(state_.disk_connected ? kJobRunningDiskText : kJobRunningText, kAppTitle,
                 pc::kMbOk | pc::kMbIconWarning);
  return false;
}

void CBrantwickDlg::CloseRefusal() {
  // Tries both texts instead of choosing by state_, which belongs to the window's thread while
  // this may run on another.
  for (const char* refusal : {kJobRunningText, kJobRunningDiskText}) ui_.CloseMessageBox(refusal);
}

void CBrantwickDlg::OnOK() {
  if (!CanClose()) return;
  WriteSdPortFile(m_exe_dir, state_.sd_port);
  // CanClose lets a connect run through, so it is told to stop here.
  cancel_.Set();
  ui_.EndDialog(1);
}

void CBrantwickDlg::OnAltP() { console_.Open(); }

void CBrantwickDlg::StartReconnectTimer() {
  reconnect_ticks_ = 0;
  ui_.SetTimer(kReconnectTimer, kReconnectPeriodMs, [this] { ReconnectOnTimer(kReconnectTimer); });
}

void CBrantwickDlg::ReconnectOnTimer(int timer_id) {
  // A connect run owns the board while it lasts (its hand-over decides),
  // and so does a page's job.
  if (timer_id != kReconnectTimer || connect_running_ || gate_.Busy()) return;
  auto show = [this](const std::string& text) {
    ui_.SetText(kIdStatusStatic, text);
    m_log_file.Append(text);
  };
  if (board_.FindWriter(state_, context_)) {
    show("Mass Storage Connected !");
    state_.disk_connected = true;
  } else if (++reconnect_ticks_ > kReconnectTicks) {
    show("Reconnect Failed!");
    state_.disk_connected = false;
  } else {
    return;
  }
  FillTargetList();
  ui_.KillTimer(kReconnectTimer);
}

void CBrantwickDlg::FillTargetList() {
  // The selection is kept by position, not by text, so after a change of link the same position
  // can name another target.
  int remembered = ui_.GetListSelection(kIdTargetCombo);
  if (remembered < 0) remembered = 0;
  ui_.ClearList(kIdTargetCombo);

  // Both tables hold an "SPI" entry, so the text alone cannot tell whether the board needs
  // preparing; the disk flag does.
  struct Listed {
    TargetEntry target;
    bool disk;
  };
  std::vector<Listed> entries;
  auto add = [&](const auto& table, bool disk) {
    for (const auto& target : table) {
      if (!target.only_while_family_unknown || !state_.family_known) entries.push_back({target, disk});
    }
  };
  // Disk entries come first when both links are up. With the disk link alone and the family known,
  // "NOR (Raw Data)" drops out, so position 2 is "SD Card" and shows page 7.
  if (state_.disk_connected) add(kDiskTargets, true);
  if (state_.vcom_connected) add(kVcomTargets, false);

  if (entries.empty()) {
    ui_.AddListItem(kIdTargetCombo, "SDRAM");
  } else {
    for (const auto& entry : entries) ui_.AddListItem(kIdTargetCombo, entry.target.text);
    ui_.SelectListItem(kIdTargetCombo, remembered);
    // Read back because the remembered position may lie beyond a list that has become shorter; a
    // negative answer shows no page.
    int selected = ui_.GetListSelection(kIdTargetCombo);
    if (selected >= 0) {
      const Listed& entry = entries[selected];
      if (entry.disk && NeedsPreparing(entry.target.text) &&
          !board_.PrepareTarget(entry.target.text, state_, context_)) {
        // A failed preparation leaves the page already shown in place.
        return;
      }
      m_page_host.ShowPage(entry.target.page);
    }
  }
  ui_.SetText(kIdPageFrame, ui_.GetText(kIdTargetCombo));
}

}  // namespace brantwick
