// CFenwrightDlg: the behaviour of Fenwright's dialog. It shows the target,
// the coloured status line, the progress bar and the post-processing
// choices, and keeps what the attach and burn threads work with: the board
// link (m_device_handle and the connection values), the busy flag and the
// media routines with their image record.
//
// The window (fenwright_frame.h) is thin: it forwards its events here and is
// driven through UiServices (controls by number).
//
// Threads: the handlers run on the window's thread. The status line and the
// progress bar may be set from any thread (UiServices queues them in
// order); the status state is read by whoever paints.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "board_link.h"
#include "clock.h"
#include "colour.h"
#include "device_changes.h"
#include "device_links.h"
#include "fenwright_ids.h"
#include "log_file.h"
#include "manual_reset_event.h"
#include "production_media.h"
#include "production_recipe.h"
#include "target_ini.h"
#include "trace_console.h"
#include "ui_services.h"

namespace fenwright {

constexpr const char* kAppTitle = "Fenwright";
constexpr const char* kAboutCaption = "About Fenwright";
constexpr const char* kAboutText = "Fenwright Version 3.01.001";
constexpr const char* kAboutMenuText = "&About Fenwright...";
constexpr const char* kIdleText = "Plug USB and power-on to start programming";
constexpr const char* kSpiSizeFailure = "SPI flash size unknown                      ";
// How long a failed run's text stays before the next board is taken.
constexpr uint32_t kFailureHoldMs = 3000;
// How often the window looks for arriving and leaving devices.
constexpr unsigned kDevicePollMs = 500;
constexpr int kDeviceTimer = 1;
// How often the station asks for the writer firmware before giving up.
constexpr int kWriterTries = 200;

// m_status_state: the colour of the status line.
enum StatusState : int { kStatusRunning = 0, kStatusFailure = 1, kStatusSuccess = 2 };
// Red for a failure, blue for a success, black while a step runs.
pc::Colour StatusColour(int state);

// The image file filter and the choosers' titles.
constexpr const char* kImageFilter = "Bin,Img Files  (*.bin)|*.bin|All Files (*.*)|*.*||";
constexpr const char* kImageTitle = "Choose burn image file...";
constexpr const char* kFolderTitle = "Select a directory...";

class CFenwrightDlg {
 public:
  // `module_dir`: g_module_dir, the folder of the program with its trailing
  // '/', where the recipe and the board's files lie. `links`: what the
  // board is reached through.
  CFenwrightDlg(pc::UiServices& ui, std::string module_dir, pc::device::DeviceLinks links = {},
                pc::Clock& clock = pc::DefaultClock());

  // The eight settings, copies of the application's (Target.ini).
  TargetSettings settings;

  void OnInitDialog();
  // True when the command was the About entry (the box was shown).
  bool OnSysCommand(unsigned id);
  void OnTargetChanged();
  void OnPostProcessing();
  void OnBrowseImage1() { BrowseImage(kIdImage1, settings.burn_image_1); }
  void OnBrowseImage2() { BrowseImage(kIdImage2, settings.burn_image_2); }
  void OnBrowseFolder1() { BrowseFolder(kIdFolder1, settings.copy_files_1); }
  void OnBrowseFolder2() { BrowseFolder(kIdFolder2, settings.copy_files_2); }
  // Save (button 1): ends the dialog with kIdOk; Cancel and closing end it
  // with kIdCancel.
  void OnSave();
  void OnCancel();
  // The window goes: a routine that runs stops at its next piece or pause.
  void OnClose();

  // The status line: the text and its colour state (any thread). The text
  // alone leaves the state as it is. The line has no background of its own:
  // the window draws it on the dialog's.
  void SetStatus(const std::string& text, int state);
  void SetStatus(const std::string& text);
  int StatusState() const { return m_status_state; }

  // The About box (the window shows it).
  std::function<void()> show_about;
  // Called once OnInitDialog's first device poll has taken what is present
  // (a board there then is not an arrival): the program plugs its
  // simulated board in only after it.
  std::function<void()> on_first_poll;

  // The first steps of every board's run, for the burn sequence. The
  // placement cursor starts at 0 whatever the target; SPI and SPIRAW ask
  // the flash size ('e' kind 7) and push "SPIFLASH ID.ini" when it is 0;
  // NAND pushes "NAND ID.ini". A size that cannot be asked ends the run in
  // red (EndRunWithFailure); false then.
  bool IdentifyFlash();
  // The common end of a failed run: the text in red, the board's drive
  // closed, 3 s for the operator to see it, then the next board may come.
  // A `cause` the station knows (the missing key and the file it belongs
  // in, the file and what is wrong with it, what the board answered) goes
  // on a line of its own under the text, and to the console with it.
  void EndRunWithFailure(const std::string& text, const std::string& cause = "");

  // Board attach (fenwright_attach.cpp). The window's device-change
  // handler: an arrival of a board while no board is handled starts the
  // attach thread; a removal while idle asks for the next board. False
  // for an arrival ignored because an attach thread still runs.
  bool OnDeviceChange(uint32_t event);
  // Polls the present devices and hands their changes to OnDeviceChange
  // (the window's timer).
  void PollDevices();
  // A board's USB identity (vendor 0416, boot ROM or writer) is present.
  bool DetectBoardUsb();
  // The attach thread's body: recipe, identification, boot-ROM download,
  // writer wait; its last act starts the burn thread. Runs on the calling
  // thread; clears the busy flag on every way out that starts no burn.
  void AttachThreadProc();
  // Starts the burn thread unless one is recorded; false then.
  bool StartBurnThread();
  // Waits until the attach and burn threads have ended (tests, closing).
  void WaitIdle();

  // The burn sequence (fenwright_burn.cpp): one complete run of the recipe
  // on the board; the busy flag is clear when it returns, whatever failed.
  void RunBurnProcedure();
  ProductionRecipe& Recipe() { return g_recipe; }

  // Post-processing of the board's volumes (fenwright_post_process.cpp).
  bool BurnNandDiskImages();
  bool PrepareNandVolumes();
  bool BurnSdDiskImages();
  bool PrepareSdVolumes();
  // The board's own volume labelled `label` (case-sensitive), the first
  // when two carry it: true with m_drive_root set to its root.
  bool FindDriveByVolumeLabel(const std::string& label);
  // Copies the tree of m_copy_source onto m_drive_root, breadth-first;
  // a source folder that does not exist fails. A name FAT cannot hold, two
  // names that differ only in case, or a link to a folder that holds it,
  // anywhere in the tree, stop it (a message box) before anything of the
  // tree is written.
  bool CopyFolderToVolume();
  // One folder's files (copied and compared, then all compared once more)
  // and its subfolders (listed and made on the volume): 0, or -1 on
  // failure.
  int CopyFolderFiles(const std::string& folder);
  // Both files open, same size, same bytes.
  bool CompareFiles(const std::string& source, const std::string& relative);
  std::string m_copy_source;
  std::string m_drive_root;
  std::vector<std::string> m_folder_list;
  int m_files_copied = 0;

  // What the attach and burn threads use.
  writer::BoardLink& Link() { return link_; }
  ProductionMedia& Media() { return media_; }
  std::atomic<int>& Busy() { return g_busy; }
  const pc::device::DeviceLinks& Links() const { return links_; }
  pc::TraceConsole& Console() { return console_; }
  pc::Clock& Clock() { return clock_; }
  const std::string& ModuleDir() const { return module_dir_; }

 private:
  // The ten post-processing controls.
  void EnablePostProcessControls(bool enable);
  void FillTargetCombo();
  void ShowPostProcessChoice();
  void BrowseImage(int edit_id, std::string& path);
  void BrowseFolder(int edit_id, std::string& path);
  bool PostProcessTarget() const { return settings.target == kTargetNand || settings.target == kTargetSd; }
  // The burn sequence's parts (fenwright_burn.cpp).
  bool WaitForWriter();
  bool BurnLoader(uint32_t& counter);
  bool BurnLogo(uint32_t& counter);
  bool BurnExecuteFile(uint32_t& counter);
  bool BurnLists(uint32_t& counter);
  bool NandStartsApart();
  bool NandImagesKept();
  bool SdramSteps();
  bool PostProcess();
  bool CopyToVolume(const std::string& label, int folder_id, const std::string& no_label,
                    const std::string& copy_failed);
  // The copy of `source` on the volume is not what `source` is: the
  // message, the cause, and -1.
  int Differs(const std::string& source);
  writer::StepContext Steps();
  void CloseDrive();

  pc::UiServices& ui_;
  std::string module_dir_;
  pc::device::DeviceLinks links_;
  pc::Clock& clock_;
  pc::LogFile log_;  // never opened: Fenwright keeps no log file
  pc::TraceConsole console_;
  pc::ManualResetEvent no_abort_;  // Fenwright has no Abort
  pc::ManualResetEvent shutdown_;
  writer::BoardLink link_;
  ProductionMedia media_;
  std::string copy_cause_;  // why the last copy failed
  std::atomic<int> m_status_state{kStatusRunning};
  std::atomic<int> g_busy{0};
  ProductionRecipe g_recipe;
  pc::device::DeviceChangeWatcher watcher_;
  // The threads; each flag is set while its thread works (m_attach_thread
  // and m_burn_thread).
  std::thread attach_thread_, burn_thread_;
  std::atomic<bool> m_attach_thread{false}, m_burn_thread{false};

 public:
  ~CFenwrightDlg();
};

}  // namespace fenwright
