// Fenwright's dialog headless: what it shows at start for each target and
// setting, the target and post-processing switches, the choosers, Save's
// radio buttons, and the status line's three colours.
#include <gtest/gtest.h>

#include "fake_ui_services.h"
#include "fenwright_dlg.h"
#include "fenwright_ids.h"

namespace fenwright {
namespace {

// Drives the dialog against a fake UI that records control states, texts and colours, so no window
// is needed. Each test sets the settings or the fake's controls, calls the dialog's handler
// directly, then checks both the settings and what the fake shows. OnInitDialog has to run before
// the handlers, since it carries the settings into the controls.
class DialogTest : public testing::Test {
 public:
  // The settings are assigned before OnInitDialog because that call reads them; values set later
  // would not reach the controls.
  void Open(const TargetSettings& settings) {
    dlg_.settings = settings;
    dlg_.OnInitDialog();
  }
  // The post-processing controls that are enabled.
  int EnabledChoices() const {
    // The tests expect 0 or 10 here. The post-processing check box itself is not counted: it can
    // be enabled while the count is 0.
    int enabled = 0;
    for (int id : kPostProcessControls) enabled += ui_.Enabled(id) ? 1 : 0;
    return enabled;
  }

  // Declared before the dialog, which is built from it and so must be constructed after it and
  // destroyed before it.
  pc::FakeUiServices ui_;
  CFenwrightDlg dlg_{ui_, "/station/"};
};

TEST_F(DialogTest, StartShowsTheSettings) {
  TargetSettings s;
  s.post_process = 1;
  // 1 selects the folder copy, 0 the disk images; the two radio checks below depend on it.
  s.select_no = 1;
  s.burn_image_1 = "/a.bin";
  s.burn_image_2 = "/b.bin";
  s.copy_files_1 = "/c";
  s.copy_files_2 = "/d";
  Open(s);
  EXPECT_EQ(ui_.ListItems(kIdTargetCombo), (std::vector<std::string>{"NAND", "SD", "SPI", "SPIRAW"}));
  EXPECT_EQ(ui_.GetListSelection(kIdTargetCombo), kTargetNand);
  EXPECT_EQ(ui_.Text(kIdImage1), "/a.bin");
  EXPECT_EQ(ui_.Text(kIdImage2), "/b.bin");
  EXPECT_EQ(ui_.Text(kIdFolder1), "/c");
  EXPECT_EQ(ui_.Text(kIdFolder2), "/d");
  EXPECT_TRUE(ui_.Checked(kIdCopyFolders));
  EXPECT_FALSE(ui_.Checked(kIdBurnImages));
  EXPECT_TRUE(ui_.Checked(kIdPostProcess));
  EXPECT_EQ(EnabledChoices(), 10);
  EXPECT_TRUE(ui_.Enabled(kIdTargetCombo));
  EXPECT_EQ(ui_.Text(kIdStatus), kIdleText);
  // Idle shares the running state, hence the black text.
  EXPECT_EQ(dlg_.StatusState(), kStatusRunning);
  EXPECT_EQ(ui_.TextColour(kIdStatus), (pc::Colour{0, 0, 0}));
  EXPECT_TRUE(dlg_.Link().ddr_user_defined);
  EXPECT_EQ(dlg_.Link().ibr_revision, 1);
}

TEST_F(DialogTest, EnableRulesAtStart) {
  // `check_box` is the post-processing switch, `choices` the controls it governs, `combo` the
  // target list.
  struct Case {
    const char* name;
    uint8_t target;
    int post_process, adjust_target;
    bool check_box, choices, combo;
  };
  const Case cases[] = {
      {"NAND, post-processing off", kTargetNand, 0, 1, true, false, true},
      {"SD, post-processing on", kTargetSd, 1, 1, true, true, true},
      {"SPI disables the group even when on", kTargetSpi, 1, 1, false, false, true},
      {"SPIRAW", kTargetSpiRaw, 1, 1, false, false, true},
      {"[AdjustTarget] 0 fixes the target", kTargetNand, 1, 0, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new UI and dialog for each case, hiding the fixture's pair, so no control state carries
    // over from the case before.
    pc::FakeUiServices ui;
    CFenwrightDlg dlg(ui, "/station/");
    dlg.settings.target = c.target;
    dlg.settings.post_process = c.post_process;
    dlg.settings.adjust_target = c.adjust_target;
    dlg.OnInitDialog();
    EXPECT_EQ(ui.GetListSelection(kIdTargetCombo), c.target);
    EXPECT_EQ(ui.Enabled(kIdPostProcess), c.check_box);
    for (int id : kPostProcessControls) EXPECT_EQ(ui.Enabled(id), c.choices) << id;
    EXPECT_EQ(ui.Enabled(kIdTargetCombo), c.combo);
  }
}

TEST_F(DialogTest, TargetChangeSetsTheGroupAndTheIdleStatus) {
  TargetSettings s;
  s.target = kTargetSpi;
  s.post_process = 1;
  Open(s);
  // Leaves a finished run's status behind, so the idle text and state checked below can only come
  // from the target change.
  dlg_.SetStatus("Burn Success  ............    ", kStatusSuccess);
  ui_.SelectListItem(kIdTargetCombo, kTargetNand);
  dlg_.OnTargetChanged();
  EXPECT_EQ(dlg_.settings.target, kTargetNand);
  EXPECT_TRUE(ui_.Enabled(kIdPostProcess));
  // The setting stayed 1 while SPI kept the group disabled, so moving to NAND brings the choices
  // back at once.
  EXPECT_EQ(EnabledChoices(), 10);
  EXPECT_EQ(ui_.Text(kIdStatus), kIdleText);
  EXPECT_EQ(dlg_.StatusState(), kStatusRunning);

  ui_.SelectListItem(kIdTargetCombo, kTargetSpiRaw);
  dlg_.OnTargetChanged();
  EXPECT_FALSE(ui_.Enabled(kIdPostProcess));
  EXPECT_EQ(EnabledChoices(), 0);

  // With post-processing off, going back to SD enables the check box only.
  ui_.SetCheck(kIdPostProcess, false);
  ui_.SelectListItem(kIdTargetCombo, kTargetSd);
  dlg_.OnTargetChanged();
  // The setting was 1 until now: the target change takes it over from the check box.
  EXPECT_EQ(dlg_.settings.post_process, 0);
  EXPECT_TRUE(ui_.Enabled(kIdPostProcess));
  EXPECT_EQ(EnabledChoices(), 0);
}

TEST_F(DialogTest, PostProcessingSwitchesTheChoices) {
  Open(TargetSettings{});
  EXPECT_EQ(EnabledChoices(), 0);
  // Nothing sets the check box between the two calls, so each call flips the setting: 0 to 1, then
  // back to 0.
  dlg_.OnPostProcessing();
  EXPECT_EQ(dlg_.settings.post_process, 1);
  EXPECT_EQ(EnabledChoices(), 10);
  dlg_.OnPostProcessing();
  EXPECT_EQ(dlg_.settings.post_process, 0);
  EXPECT_EQ(EnabledChoices(), 0);
}

TEST_F(DialogTest, Choosers) {
  TargetSettings s;
  s.burn_image_1 = "/old.bin";
  s.copy_files_1 = "/old";
  Open(s);
  // An empty optional plays a cancelled chooser. A cancelled file chooser keeps the old path,
  // while a cancelled folder picker clears it.
  ui_.QueueFile(std::nullopt);
  dlg_.OnBrowseImage1();
  EXPECT_EQ(dlg_.settings.burn_image_1, "/old.bin") << "cancel changes nothing";
  ui_.QueueFile("/new.img");
  dlg_.OnBrowseImage2();
  EXPECT_EQ(dlg_.settings.burn_image_2, "/new.img");
  EXPECT_EQ(ui_.Text(kIdImage2), "/new.img");
  // The last recorded request is the one from OnBrowseImage2.
  const auto choice = ui_.FileChoices().back();
  EXPECT_TRUE(choice.open);
  EXPECT_EQ(choice.title, "Choose burn image file...");
  EXPECT_EQ(choice.filter, "Bin,Img Files  (*.bin)|*.bin|All Files (*.*)|*.*||");

  ui_.QueueFolder("/new");
  dlg_.OnBrowseFolder2();
  EXPECT_EQ(dlg_.settings.copy_files_2, "/new");
  EXPECT_EQ(ui_.Text(kIdFolder2), "/new");
  ui_.QueueFolder(std::nullopt);
  dlg_.OnBrowseFolder1();
  EXPECT_EQ(dlg_.settings.copy_files_1, "") << "a cancelled picker empties the field";
  EXPECT_EQ(ui_.Text(kIdFolder1), "");
}

TEST_F(DialogTest, SaveTakesTheRadioButtonsEvenWithPostProcessingOff) {
  TargetSettings s;
  // Starts on the opposite choice, so the 1 expected after Save must come from the radio buttons.
  s.select_no = 0;
  Open(s);
  ui_.SetCheck(kIdBurnImages, false);
  ui_.SetCheck(kIdCopyFolders, true);
  dlg_.OnSave();
  EXPECT_EQ(dlg_.settings.select_no, 1);
  EXPECT_EQ(dlg_.settings.post_process, 0);
  EXPECT_EQ(ui_.EndResult(), pc::kIdOk);
}

TEST_F(DialogTest, StatusLineColours) {
  Open(TargetSettings{});
  struct Case {
    int state;
    pc::Colour colour;
  };
  const Case cases[] = {{kStatusFailure, {255, 0, 0}}, {kStatusSuccess, {0, 0, 255}}, {kStatusRunning, {0, 0, 0}}};
  for (const Case& c : cases) {
    dlg_.SetStatus("text " + std::to_string(c.state), c.state);
    EXPECT_EQ(dlg_.StatusState(), c.state);
    EXPECT_EQ(ui_.TextColour(kIdStatus), c.colour);
    EXPECT_EQ(ui_.Text(kIdStatus), "text " + std::to_string(c.state));
  }
  // A text alone keeps the colour.
  dlg_.SetStatus("failed", kStatusFailure);
  // Without a state argument the failure state set just before stays, and the red with it.
  dlg_.SetStatus("File Open error                             ");
  EXPECT_EQ(dlg_.StatusState(), kStatusFailure);
  EXPECT_EQ(ui_.TextColour(kIdStatus), (pc::Colour{255, 0, 0}));
}

TEST_F(DialogTest, AboutEntry) {
  int shown = 0;
  dlg_.show_about = [&] { ++shown; };
  EXPECT_TRUE(dlg_.OnSysCommand(kIdmAboutBox));
  EXPECT_FALSE(dlg_.OnSysCommand(0xF060));  // close
  // Still 1 after both commands: the close command returned false and did not open the about box.
  EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace fenwright
