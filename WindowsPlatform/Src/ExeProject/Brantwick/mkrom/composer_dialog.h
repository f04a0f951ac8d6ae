// What the ROM composers' dialogs share with their windows and openers.
//
// Each dialog keeps its behaviour in a plain class (ComposerDialog): the
// window builds the controls of the dialog's number, hands the dialog its
// DialogWindow when they exist, and forwards every click of a button, radio
// button or check box as OnCommand. The dialog reads and writes its
// controls through the UI services and ends itself with EndDialog. A dialog
// runs its own sub-dialogs through the same DialogWindow, so tests drive the
// whole composer headless (fake_dialog_window.h) and the wx windows
// (wx/composer_windows.h) stay thin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "column_sort_list.h"
#include "trace_console.h"
#include "ui_services.h"

namespace brantwick {

class DialogWindow;

class ComposerDialog {
 public:
  virtual ~ComposerDialog() = default;
  virtual int DialogId() const = 0;
  // The window and its controls exist; show the dialog's values.
  virtual void OnInitDialog(DialogWindow& window) = 0;
  // The button, radio button or check box `id` was clicked.
  virtual void OnCommand(int id) = 0;
};

class DialogRunner {
 public:
  virtual ~DialogRunner() = default;
  // Runs `dialog` modally; what it ended with (pc::kIdOk, pc::kIdCancel).
  virtual int RunModal(ComposerDialog& dialog) = 0;
};

// A dialog's window: its controls, its image list, and the runner of its
// sub-dialogs (modal over this window).
class DialogWindow : public DialogRunner {
 public:
  virtual pc::UiServices& Ui() = 0;
  virtual pc::CColumnSortList& List(int id) = 0;
};

// What the composers read of the program and of the board's connection.
struct ComposerContext {
  std::string exe_dir;          // the program folder, with a trailing '/'
  bool family_known = false;    // g_family_known: names of up to 31 characters, else 15
  int chip_family = 0;          // g_chip_family: which boot header the SPI ROM carries
  int ibr_revision = 0;         // g_ibr_revision
  bool disk_connected = false;  // m_disk_connected: SPI starts are 64 KB banks, else byte offsets
  std::string port_name;        // m_port_name: without one the NAND block size is chosen in the dialog
  // The DDR boot header as built at connect time (g_boot_header, its
  // g_boot_header_size bytes); the SPI composer puts a copy in front of image 0.
  std::vector<uint8_t> boot_header;
  pc::TraceConsole* console = nullptr;  // the console of Alt+P, when there is one
};

}  // namespace brantwick
