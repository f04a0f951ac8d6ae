// Board attach: a board that arrives is identified, brought from its boot
// ROM to the writer firmware when it waits there, and handed to the burn
// thread once the writer firmware's drive shows. One board at a time: the
// busy flag is set from the accepted arrival until the board is finished or
// given up.

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "board_steps.h"
#include "ddr_settings.h"
#include "fenwright_dlg.h"

namespace fenwright {

namespace {

// Boot-ROM and writer products together: an arrival only needs to be a known board, and the attach
// thread finds out which state it is in.
constexpr const char* kBoardProducts[] = {"PID_B190", "PID_9396", "PID_9596", "PID_9296",
                                          "PID_B192", "PID_5593", "PID_5595", "PID_5592"};

constexpr int kFamilyRounds = 50;
constexpr uint32_t kRoundPauseMs = 300;
constexpr int kBootRomTries = 100;
constexpr uint32_t kTryPauseMs = 100;
constexpr uint32_t kBootRomSettleMs = 1000;
constexpr uint32_t kWriterStartMs = 3000;

constexpr const char* kRecoveryText = "Detect Recovery mode..(%d)                     ";
constexpr const char* kBootRomText = "Detect Mass Storage...(%d)                    ";
constexpr const char* kWriterText = "Please wait ..........(%d)                   ";
constexpr const char* kResetText = "Please reset chip and try                   ";
constexpr const char* kConnectFailText = "Mass Storage connect fail                    ";
constexpr const char* kConnectedText = "Mass Storage connected                       ";
constexpr const char* kNoHandleText = "No Device Handle                            ";
constexpr const char* kFileOpenText = "File Open error                             ";

std::string Numbered(const char* format, int n) {
  char text[96];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

}  // namespace

// False only while an attach thread is still at work; an arrival that is no board, or comes while
// the station is busy, is ignored with true.
bool CFenwrightDlg::OnDeviceChange(uint32_t event) {
  if (event == pc::device::kDeviceArrival) {
    if (m_attach_thread) return false;
    if (!DetectBoardUsb() || g_busy != 0) return true;
    g_busy = 1;
    // The old thread has finished but may still be joinable, and assigning to a joinable
    // std::thread ends the program.
    if (attach_thread_.joinable()) attach_thread_.join();
    // Set before the thread starts; set afterwards, it could overwrite the false of a thread that
    // ended quickly and block later arrivals.
    m_attach_thread = true;
    attach_thread_ = std::thread([this] {
      AttachThreadProc();
      m_attach_thread = false;
    });
  } else if (event == pc::device::kDeviceRemoveComplete && g_busy == 0) {
    // Only when idle: a board on its way from boot ROM to writer may drop off the bus, and its
    // progress text must stay.
    SetStatus(kIdleText, kStatusRunning);
  }
  return true;
}

void CFenwrightDlg::PollDevices() {
  for (uint32_t event : watcher_.Poll()) OnDeviceChange(event);
}

bool CFenwrightDlg::DetectBoardUsb() {
  if (!links_.devices) return false;
  const auto tree = links_.devices->Snapshot();
  if (!tree) return false;
  for (const auto& node : tree->nodes) {
    std::string id = node.instance_id;
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::toupper(c); });
    if (id.find("VID_0416") == std::string::npos) continue;
    for (const char* pid : kBoardProducts)
      if (id.find(pid) != std::string::npos) return true;
  }
  return false;
}

// Runs on its own thread through four stages: recipe, family, boot ROM if needed, writer drive.
// Each early return leaves `burning` false, so Release frees the station.
void CFenwrightDlg::AttachThreadProc() {
  bool burning = false;
  // Whatever way the attach ends, a board that is not handed to the burn
  // thread leaves the station free for the next one.
  struct Release {
    std::atomic<int>& busy;
    // A reference, so the destructor sees the value at the end of the attach, not the one at its
    // start.
    bool& burning;
    ~Release() {
      if (!burning) busy = 0;
    }
  } release{g_busy, burning};

  if (LoadProductionIni(module_dir_, g_recipe) != 0) return;
  ui_.SetProgress(kIdProgress, 0);
  const writer::StepContext steps = Steps();

  const writer::BoardProduct* found = nullptr;
  for (int round = 1; !found; ++round) {
    for (const writer::BoardProduct& product : writer::kFamilyProducts) {
      if (!writer::AddPMPdevice(link_, steps, product.pid)) continue;
      found = &product;
      break;
    }
    if (found) break;
    SetStatus(Numbered(kRecoveryText, round), kStatusRunning);
    // The 50th round gives up without a pause, so the pauses add up to 49 times 300 ms, about 15
    // seconds.
    if (round == kFamilyRounds || !steps.Pause(kRoundPauseMs)) {
      link_.family_known = false;
      return;
    }
  }
  link_.chip_family = found->chip_family;
  link_.family_known = true;
  writer::LoadDdrSettings(link_, module_dir_);
  link_.ibr_address = writer::kRecoveryAddress;

  // A board that already runs the writer firmware skips the boot ROM and goes on to the wait for
  // its drive.
  if (!found->writer) {
    bool boot_rom = false;
    for (int n = 1; n <= kBootRomTries && !boot_rom; ++n) {
      SetStatus(Numbered(kBootRomText, n), kStatusRunning);
      boot_rom = writer::AddPMPdevice(link_, steps, writer::BootRomProduct(link_.chip_family));
      if (!steps.Pause(kTryPauseMs)) return;
    }
    // A missing boot ROM skips the settling pause and shows the reset text; a cancelled pause
    // returns without changing the status.
    if (!boot_rom || !steps.Pause(kBootRomSettleMs)) {
      if (!boot_rom) SetStatus(kResetText, kStatusFailure);
      return;
    }
    const writer::IbrResult result = writer::IbrConnect(link_, steps);
    if (result == writer::IbrResult::kNoHandle) SetStatus(kNoHandleText, kStatusFailure);
    if (result == writer::IbrResult::kNoWriterFile) SetStatus(kFileOpenText);
    if (result != writer::IbrResult::kOk) {
      SetStatus(kResetText, kStatusFailure);
      return;
    }
  }

  // The drive opened so far is let go before the wait, and the search below looks for the writer's
  // product afresh.
  CloseDrive();
  if (!steps.Pause(kWriterStartMs)) return;
  bool writer_found = false;
  for (int n = 1; n <= kWriterTries && !writer_found; ++n) {
    SetStatus(Numbered(kWriterText, n), kStatusRunning);
    writer_found = writer::AddPMPdevice(link_, steps, writer::WriterProduct(link_.chip_family));
    // The pause follows a successful try too, so the drive gets a further 100 ms before the attach
    // goes on.
    if (!steps.Pause(kTryPauseMs)) return;
  }
  if (!writer_found) {
    SetStatus(kConnectFailText, kStatusFailure);
    return;
  }
  SetStatus(kConnectedText, kStatusSuccess);
  CloseDrive();
  // From a true here the busy flag stays set after this thread ends; a false lets Release clear
  // it.
  burning = StartBurnThread();
}

// Joins and flags as the attach does: the finished thread is joined before the new one is
// assigned, and the flag is set before the new one can clear it.
bool CFenwrightDlg::StartBurnThread() {
  if (m_burn_thread) return false;
  if (burn_thread_.joinable()) burn_thread_.join();
  m_burn_thread = true;
  burn_thread_ = std::thread([this] {
    RunBurnProcedure();
    m_burn_thread = false;
  });
  return true;
}

void CFenwrightDlg::WaitIdle() {
  // The attach thread comes first because it may still start the burn thread, which the second
  // line then waits for. The ID checks keep a thread from joining itself, which would fail with an
  // exception or a deadlock.
  if (attach_thread_.joinable() && attach_thread_.get_id() != std::this_thread::get_id()) attach_thread_.join();
  if (burn_thread_.joinable() && burn_thread_.get_id() != std::this_thread::get_id()) burn_thread_.join();
}

}  // namespace fenwright
