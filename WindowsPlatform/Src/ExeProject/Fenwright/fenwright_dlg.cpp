/*
 * Turns the window's events into settings and control states, and supplies steps that a board's
 * run uses: the status line, the flash identification and the common end of a failure. The
 * handlers write the operator's choices into `settings`, which the burn reads. OnInitDialog starts
 * the timer that polls for boards. OnClose and the destructor set `shutdown_`, which cuts short
 * the pauses of a run.
 */
#include "fenwright_dlg.h"

#include "nand_id_table.h"
#include "updatepmp.h"

namespace fenwright {

pc::Colour StatusColour(int state) {
  if (state == kStatusFailure) return {255, 0, 0};
  if (state == kStatusSuccess) return {0, 0, 255};
  return {0, 0, 0};
}

// The members are built in the order the class declares them: `media_` takes `link_`, `console_`
// and the events, so it must stay below them. `watcher_` reads the member `links_`, since the
// parameter has been moved from by then.
CFenwrightDlg::CFenwrightDlg(pc::UiServices& ui, std::string module_dir, pc::device::DeviceLinks links,
                             pc::Clock& clock)
    : ui_(ui),
      module_dir_(std::move(module_dir)),
      links_(std::move(links)),
      clock_(clock),
      media_(link_, writer::TransferContext{ui, kIdProgress, log_, console_, clock, no_abort_, shutdown_}),
      watcher_(links_.devices) {
  link_.ibr_revision = 1;
}

// The stop is set before the wait, so a run holding a failure on screen does not delay it by the
// full 3 s.
CFenwrightDlg::~CFenwrightDlg() {
  shutdown_.Set();
  WaitIdle();
}

void CFenwrightDlg::OnInitDialog() {
  link_.ddr_user_defined = true;
  ui_.SetText(kIdImage1, settings.burn_image_1);
  ui_.SetText(kIdImage2, settings.burn_image_2);
  ui_.SetText(kIdFolder1, settings.copy_files_1);
  ui_.SetText(kIdFolder2, settings.copy_files_2);
  ui_.SetCheck(settings.select_no == 1 ? kIdCopyFolders : kIdBurnImages, true);
  if (settings.post_process == 0) EnablePostProcessControls(false);
  SetStatus(kIdleText, kStatusRunning);
  FillTargetCombo();
  // Post-processing exists only for NAND and SD.
  if (!PostProcessTarget()) {
    ui_.Enable(kIdPostProcess, false);
    EnablePostProcessControls(false);
  }
  ui_.Enable(kIdTargetCombo, settings.adjust_target == 1);
  // The devices present now were there before the program.
  watcher_.Poll();
  ui_.SetTimer(kDeviceTimer, kDevicePollMs, [this] { PollDevices(); });
  if (on_first_poll) on_first_poll();
}

bool CFenwrightDlg::OnSysCommand(unsigned id) {
  // Windows uses the low four bits of a system command itself, so they are masked off: 0x0013
  // compares as 0x0010.
  if ((id & 0xFFF0) != kIdmAboutBox) return false;
  if (show_about) show_about();
  return true;
}

void CFenwrightDlg::FillTargetCombo() {
  ui_.ClearList(kIdTargetCombo);
  for (const char* name : kTargetNames) ui_.AddListItem(kIdTargetCombo, name);
  ui_.SelectListItem(kIdTargetCombo, settings.target);
  ui_.SetCheck(kIdPostProcess, settings.post_process != 0);
}

void CFenwrightDlg::OnTargetChanged() {
  settings.post_process = ui_.GetCheck(kIdPostProcess) ? 1 : 0;
  const int selected = ui_.GetListSelection(kIdTargetCombo);
  // A selection outside the list keeps the old target, because the burn indexes its per-target
  // tables with it unchecked.
  if (selected >= 0 && selected < kTargetCount) settings.target = static_cast<uint8_t>(selected);
  SetStatus(kIdleText, kStatusRunning);
  if (!PostProcessTarget()) {
    ui_.Enable(kIdPostProcess, false);
    EnablePostProcessControls(false);
    return;
  }
  ui_.Enable(kIdPostProcess, true);
  // Switched off, the choices stay as they are.
  if (settings.post_process == 1) EnablePostProcessControls(true);
}

void CFenwrightDlg::OnPostProcessing() {
  settings.post_process = settings.post_process ? 0 : 1;
  EnablePostProcessControls(settings.post_process == 1);
}

void CFenwrightDlg::EnablePostProcessControls(bool enable) {
  for (int id : kPostProcessControls) ui_.Enable(id, enable);
}

void CFenwrightDlg::BrowseImage(int edit_id, std::string& path) {
  pc::FileChoice choice;
  choice.title = kImageTitle;
  choice.filter = kImageFilter;
  const auto chosen = ui_.ChooseFile(choice);
  if (!chosen) return;
  // `path` refers to a field of `settings`, so the choice counts at once, before Save.
  path = *chosen;
  ui_.SetText(edit_id, path);
}

void CFenwrightDlg::BrowseFolder(int edit_id, std::string& path) {
  // A cancelled picker empties the field.
  path = ui_.ChooseFolder(kFolderTitle, "").value_or("");
  ui_.SetText(edit_id, path);
}

void CFenwrightDlg::OnSave() {
  settings.select_no = ui_.GetCheck(kIdCopyFolders) ? 1 : 0;
  settings.post_process = ui_.GetCheck(kIdPostProcess) ? 1 : 0;
  ui_.EndDialog(pc::kIdOk);
}

void CFenwrightDlg::OnCancel() { ui_.EndDialog(pc::kIdCancel); }

void CFenwrightDlg::OnClose() {
  ui_.KillTimer(kDeviceTimer);
  shutdown_.Set();
}

void CFenwrightDlg::SetStatus(const std::string& text, int state) {
  m_status_state = state;
  // The colour is queued ahead of the text, so a failure does not first appear in the previous
  // colour.
  ui_.SetColours(kIdStatus, StatusColour(state), {});
  ui_.SetText(kIdStatus, text);
}

void CFenwrightDlg::SetStatus(const std::string& text) { ui_.SetText(kIdStatus, text); }

bool CFenwrightDlg::IdentifyFlash() {
  media_.StartBoard();
  if (settings.target == kTargetNand) {
    writer::ApplyNandIdTable(link_, Steps());
    return true;
  }
  if (settings.target != kTargetSpi && settings.target != kTargetSpiRaw) return true;
  writer::WRITER_STATUS size{};
  if (!writer::WriterGetStatus(link_.Drive(), size.data(), writer::kStatusSpiSizeKb)) {
    EndRunWithFailure(kSpiSizeFailure, BoardAnswer("the SPI flash size query"));
    return false;
  }
  // A reported size of 0 is no failure: the ID table is tried and the run goes on, whatever came
  // of it.
  if (writer::ReadLe32(size.data()) == 0)
    writer::ApplySpiFlashIdTable(link_.Drive(), link_.family_known, module_dir_, ui_);
  return true;
}

void CFenwrightDlg::EndRunWithFailure(const std::string& text, const std::string& cause) {
  SetStatus(cause.empty() ? text : text + "\n" + cause, kStatusFailure);
  std::string failed = text;
  // Drops the padding for the console. For a text of blanks alone the search gives npos, and npos
  // + 1 wraps to 0, which erases it whole.
  failed.erase(failed.find_last_not_of(" \t") + 1);
  console_.Print(failed + (cause.empty() ? "" : ": " + cause) + "\n");
  CloseDrive();
  // The busy flag is cleared only after this hold, so the next board is not taken while the
  // operator reads the text.
  clock_.SleepUnless(shutdown_, kFailureHoldMs);
  g_busy = 0;
}

void CFenwrightDlg::CloseDrive() {
  if (!link_.device_handles.empty()) link_.device_handles[0].reset();
}

writer::StepContext CFenwrightDlg::Steps() {
  return {ui_, log_, console_, clock_, shutdown_, module_dir_, links_, writer::Program::kFenwright};
}

}  // namespace fenwright
