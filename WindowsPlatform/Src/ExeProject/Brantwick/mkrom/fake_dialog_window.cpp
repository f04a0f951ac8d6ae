/*
 * Runs dialogs headless: each sub-dialog gets a fresh fake window, is opened there and is driven
 * by the next scripted part, which queues any deeper parts on that inner window.
 */
#include "fake_dialog_window.h"

namespace brantwick {

int FakeDialogWindow::RunModal(ComposerDialog& dialog) {
  dialogs_run.push_back(dialog.DialogId());
  FakeDialogWindow window;
  window.Open(dialog);
  if (!parts.empty()) {
    Part part = std::move(parts.front());
    parts.pop_front();
    part(dialog, window);
  }
  return window.ui.EndResult().value_or(pc::kIdCancel);
}

void FakeDialogWindow::Open(ComposerDialog& dialog) {
  dialog.OnInitDialog(*this);
  ui.RunPosted();
}

void FakeDialogWindow::Click(ComposerDialog& dialog, int id) {
  dialog.OnCommand(id);
  ui.RunPosted();
}

}  // namespace brantwick
