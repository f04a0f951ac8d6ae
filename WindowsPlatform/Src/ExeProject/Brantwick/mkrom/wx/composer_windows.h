// The wx windows of the ROM composers. ComposerWindow builds the controls of
// one composer dialog from its number, gives the dialog its UI services and
// lists, and forwards every click of a button, radio button or check box to
// the dialog; it holds no behaviour. ComposerWindows runs the composers
// modally over a page's window.
#pragma once

#include <wx/dialog.h>

#include <memory>
#include <optional>

#include "composer_dialog.h"
#include "wx_ui_services.h"

namespace brantwick {

class ComposerWindow : public wxDialog, public DialogWindow {
 public:
  ComposerWindow(wxWindow* parent, ComposerDialog& dialog);
  ~ComposerWindow() override;

  // Lets the dialog show its values; call once before showing the window.
  void Init();
  // What the dialog ended with, once it has (shown modelessly too).
  std::optional<int> Result() const { return result_; }
  pc::WxUiServices& Services() { return *ui_; }

  pc::UiServices& Ui() override { return *ui_; }
  pc::CColumnSortList& List(int id) override;
  // A sub-dialog, modal over this window.
  int RunModal(ComposerDialog& child) override;

 private:
  void End(int result);

  ComposerDialog& dialog_;
  std::unique_ptr<pc::WxUiServices> ui_;
  std::optional<int> result_;
};

class ComposerWindows : public DialogRunner {
 public:
  explicit ComposerWindows(wxWindow* parent) : parent_(parent) {}
  int RunModal(ComposerDialog& dialog) override;

 private:
  wxWindow* parent_;
};

// Runs `dialog` modally in a window over `parent`.
int RunComposerWindow(wxWindow* parent, ComposerDialog& dialog);

}  // namespace brantwick
