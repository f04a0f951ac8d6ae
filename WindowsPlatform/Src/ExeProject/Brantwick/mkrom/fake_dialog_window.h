// A composer dialog's window for headless tests: a FakeUiServices for its
// controls, a list for every list number asked, and sub-dialogs that run a
// scripted part each (what the user does while it is open).
#pragma once

#include <deque>
#include <functional>
#include <map>

#include "composer_dialog.h"
#include "fake_ui_services.h"

namespace brantwick {

class FakeDialogWindow : public DialogWindow {
 public:
  using Part = std::function<void(ComposerDialog& dialog, FakeDialogWindow& window)>;

  pc::FakeUiServices ui;
  // The parts of the next sub-dialogs, used in order; a sub-dialog without
  // a part is cancelled at once.
  std::deque<Part> parts;
  // The numbers of the sub-dialogs run, in order.
  std::vector<int> dialogs_run;

  pc::UiServices& Ui() override { return ui; }
  pc::CColumnSortList& List(int id) override { return lists_[id]; }
  // Opens the sub-dialog in a window of its own, runs its part, and gives
  // what it ended with (cancel when it did not end).
  int RunModal(ComposerDialog& dialog) override;

  // Opens `dialog` in this window: OnInitDialog, then the tasks it posted.
  void Open(ComposerDialog& dialog);
  // A click on control `id`: OnCommand, then the tasks it posted.
  void Click(ComposerDialog& dialog, int id);

 private:
  std::map<int, pc::CColumnSortList> lists_;
};

}  // namespace brantwick
