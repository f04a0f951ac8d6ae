// The connection values of a writer program: what the connection steps
// (board_steps.h, ddr_settings.h, disk_transfers.h) read and write about the
// board, and what else they use. Each program keeps its own BoardLink
// (Brantwick starts ibr_revision at 0, Fenwright at 1); the steps keep no
// state of their own, so one program's values never leak into another's.
//
// A BoardLink is copied between threads (a connect run works on a copy that
// the window adopts afterwards), so the drive handles are shared: a handle
// closes when the last copy that holds it lets it go.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clock.h"
#include "device_links.h"
#include "log_file.h"
#include "manual_reset_event.h"
#include "scsi_pass_through.h"
#include "trace_console.h"
#include "ui_services.h"

namespace writer {

// Where the boot ROM takes the writer firmware during a recovery.
constexpr uint32_t kRecoveryAddress = 0xFFE76000;
// Drives of one board that are kept.
constexpr size_t kMaxBoardDrives = 8;

// The DDR settings of "Brantwick.ini" (LoadDdrSettings).
struct DdrSettings {
  uint32_t boot_exec_address = 0;  // g_boot_exec_address: [ADDRESS] ADDRESS
  uint32_t dqsods = 0;             // g_dqsods: [CLOCK_SKEW] DQSODS
  uint32_t ckdqsds = 0;            // g_ckdqsds: [CLOCK_SKEW] CKDQSDS
  bool clock_skew_set = false;     // g_clock_skew_set
  // The boot ROM's register writes (g_ddr_reg_addr, g_ddr_reg_value): address,
  // value; address 0x55555555 in family 3 is a read step.
  std::vector<std::pair<uint32_t, uint32_t>> ibr_registers;
  // BOOT_CODE_HEAD (g_boot_header); its size is g_boot_header_size.
  std::vector<uint8_t> boot_header;
};

struct BoardLink {
  bool family_known = false;      // g_family_known
  int chip_family = 0;            // g_chip_family: 1 to 3, 0 for the older series
  int ibr_revision = 0;           // g_ibr_revision: boot-ROM revision 1 or 2, 0 until identified
  bool ddr_user_defined = false;  // m_ddr_user_defined: set at start-up
  uint32_t ibr_address = kRecoveryAddress;  // g_ibr_address: where 'U' points the boot ROM
  uint32_t firmware_length = 0;             // m_length: body length of the writer file sent by IbrConnect
  std::string firmware_version;             // version text of that file, empty until read
  std::string vid, pid;                     // m_vid, m_pid of the last AddPMPdevice
  std::vector<std::string> drive_paths;     // m_drive_path
  // m_device_handle: entry 0 carries every disk command.
  std::vector<std::shared_ptr<pc::device::ScsiDevice>> device_handles;
  DdrSettings ddr;

  pc::device::ScsiDevice* Drive() const { return device_handles.empty() ? nullptr : device_handles[0].get(); }
};

// Where the steps differ between the programs.
enum class Program {
  kBrantwick,
  kFenwright,  // AddPMPdevice decides the revision by the revision text alone
};

// What the steps use besides the board's values. Log lines go to `log`
// (Fenwright passes one that is not open); every pause goes through `clock`
// and ends early when `cancel` is set.
struct StepContext {
  pc::UiServices& ui;
  pc::LogFile& log;
  pc::TraceConsole& console;
  pc::Clock& clock;
  const pc::ManualResetEvent& cancel;
  std::string exe_dir;  // the program folder, with a trailing '/'
  pc::device::DeviceLinks links;
  Program program = Program::kBrantwick;

  // Pauses `ms`; false when cancelled (then the caller stops).
  bool Pause(uint32_t ms) const { return !clock.SleepUnless(cancel, ms); }
  bool Cancelled() const { return cancel.IsSet(); }
};

}  // namespace writer
