// The board connection as the main window sees it: find a board on USB, run
// one connection attempt on the connect thread, the board-side steps of the
// target list, the loader download of a virtual COM port, and the reconnect
// timer's look for the writer firmware. UsbBoardConnection
// (usb_board_connection.h) is the real one; FakeBoardConnection
// (fake_board_connection.h) stands in for the window's own tests.
//
// Threads: Connect runs on the connect thread and works only on its own copy
// of the connection state; the window adopts that copy on its own thread when
// the run has ended. Connect talks to the window only through the UI
// services it is given (status line 1003, version text 1094, message boxes)
// and the dialogs it opens over it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "board_link.h"
#include "device_links.h"
#include "clock.h"
#include "log_file.h"
#include "manual_reset_event.h"
#include "page_host.h"
#include "trace_console.h"
#include "ui_services.h"

namespace brantwick {

// The connection state that the pages, the transfer routines and the ROM
// composers read: the board's values (writer::BoardLink: family, revision,
// drive handles, DDR settings...) and the window's own.
struct ConnectionState : writer::BoardLink {
  bool vcom_connected = true;  // m_vcom_connected: 1 until a run clears it
  bool disk_connected = true;  // m_disk_connected
  std::string port_name;       // m_port_name: the virtual COM port, empty when none
  std::string status_text;     // m_status_text
  int spi_blocks = 0;          // m_spi_blocks: SPI flash size in 64 KB blocks
  int sd_port = 0;             // g_sd_port: 0 to 2, from BrantwickSD.ini
  uint32_t nand_size = 0;      // m_nand_size: the NAND flash in MB, asked by the NAND page's Option
  uint32_t sd_size = 0;        // m_sd_size: the SD card in MB, asked by the SD page's Option
  bool usb_boot_found = false;  // g_usb_boot_found
  bool usb_disk_found = false;  // g_usb_disk_found
};

// What the window does when a run has ended.
enum class ConnectOutcome {
  kFillTargetList,  // reached the target list: fill it, enable the list and Re-Connect
  kEnableBoth,      // failed without a target list: enable the list and Re-Connect
  kEnableReconnect  // failed: the list stays as it was, Re-Connect enabled alone
};

// Dialogs that the board steps open over the main window.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // Opens dialog `dialog_id` over the main window, which takes no input
  // until the dialog ends (EndDialog on the returned services, whose
  // controls are the dialog's). Callable from any thread; nullptr when the
  // main window is going.
  virtual std::shared_ptr<pc::UiServices> OpenDialog(int dialog_id) = 0;
};

// What a connection run may use besides the state.
struct BoardContext {
  pc::UiServices& ui;
  pc::LogFile& log;
  pc::TraceConsole& console;
  pc::Clock& clock;
  const pc::ManualResetEvent& cancel;  // set when the window closes
  std::string exe_dir;                 // the program folder, with a trailing '/'
  PageControls& pages;                 // the SPI sizes of the target list's steps
  DialogHost& dialogs;                 // the auto-download dialog
};

class BoardConnection {
 public:
  virtual ~BoardConnection() = default;
  // DetectBoardUsb, on the window's thread: true when a board shows on USB
  // (setting usb_boot_found or usb_disk_found); "Please plug board in !" in
  // the status line when none does.
  virtual bool DetectBoardUsb(ConnectionState& state, BoardContext& context) = 0;
  // ConnectThread, on the connect thread: one connection attempt.
  virtual ConnectOutcome Connect(ConnectionState& state, BoardContext& context) = 0;
  // The board-side step before the page of a target-list entry is shown
  // ("SD Card", "SPI (Raw Data)", "SPI" on the disk link), on the window's
  // thread; false: the page is not shown.
  virtual bool PrepareTarget(const std::string& entry, ConnectionState& state, BoardContext& context) = 0;
  // The loader download of the auto-download dialog: its version text.
  virtual std::string AutoDownload(const std::string& port_name, BoardContext& context) = 0;
  // One look of the reconnect timer for a board in the writer firmware, on
  // the window's thread: true when one answered (its family set up).
  virtual bool FindWriter(ConnectionState& state, BoardContext& context) = 0;
  // The device links the pages' ports go through (none: the real serial
  // ports, without the method request).
  virtual pc::device::DeviceLinks Links() const { return {}; }
};

}  // namespace brantwick
