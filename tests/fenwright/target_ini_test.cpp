// Target.ini: the bytes the program writes, what the reader takes from the
// file (its own and files written by hand), and the settings' way through
// the dialog: Save writes them back, Cancel leaves the file alone.
#include <gtest/gtest.h>

#include "fake_ui_services.h"
#include "fenwright_app.h"
#include "fenwright_ids.h"
#include "temp_dir.h"
#include "text_file.h"

namespace fenwright {
namespace {

// A station without Target.ini writes this.
constexpr const char kDefaultsOnDisk[] =
    "[Target]\r\r\nNAND\r\n\r\r\n"
    "[AdjustTarget]\r\r\n1\r\r\n\r\n"
    "[PostProcess]\r\r\n0\r\r\n\r\n"
    "[SelectNo]\r\r\n0\r\r\n\r\n"
    "[Burn_Image_1]\r\r\n\r\n\r\r\n"
    "[Burn_Image_2]\r\r\n\r\n\r\r\n"
    "[Copy_Files_1]\r\r\n\r\n\r\r\n"
    "[Copy_Files_2]\r\r\n\r\n\r\r\n";

// Each field differs from its default, so one that is not written or not read back shows up in a
// comparison. The blanks in two of the paths check that a path is not cut at a blank.
TargetSettings EveryField() {
  TargetSettings s;
  s.target = kTargetSpiRaw;
  s.adjust_target = 0;
  s.post_process = 1;
  s.select_no = 1;
  s.burn_image_1 = "/images/nand 1-1.bin";
  s.burn_image_2 = "/images/nand1-2.img";
  s.copy_files_1 = "/data/first";
  s.copy_files_2 = "/data/second folder";
  return s;
}

TEST(TargetIniTest, DefaultsAndEveryFieldOnDisk) {
  TempDir dir;
  // No program needs to exist under this name; the folder part decides where Target.ini goes.
  const std::string exe = dir.folder() + "fenwright";
  CFenwrightApp app(exe);
  EXPECT_EQ(app.ModuleDir(), dir.folder());
  app.ReadTargetIni(exe);  // no file: the defaults stay
  EXPECT_EQ(app.settings, TargetSettings{});
  ASSERT_TRUE(app.WriteTargetIni(exe));
  // Read as binary, so the mixed line ends, \r\r\n and \r\n, are compared byte for byte. A file
  // that could not be read does not compare equal to the text.
  EXPECT_EQ(pc::ReadBinaryFile(dir / "Target.ini"), std::string(kDefaultsOnDisk));

  app.settings = EveryField();
  ASSERT_TRUE(app.WriteTargetIni(exe));
  EXPECT_EQ(pc::ReadBinaryFile(dir / "Target.ini"),
            "[Target]\r\r\nSPIRAW\r\n\r\r\n[AdjustTarget]\r\r\n0\r\r\n\r\n[PostProcess]\r\r\n1\r\r\n\r\n"
            "[SelectNo]\r\r\n1\r\r\n\r\n[Burn_Image_1]\r\r\n/images/nand 1-1.bin\r\n\r\r\n"
            "[Burn_Image_2]\r\r\n/images/nand1-2.img\r\n\r\r\n[Copy_Files_1]\r\r\n/data/first\r\n\r\r\n"
            "[Copy_Files_2]\r\r\n/data/second folder\r\n\r\r\n");
  // A second application starts from the defaults, so what it holds after the read has come from
  // the file and not from memory.
  CFenwrightApp again(exe);
  again.ReadTargetIni(exe);
  EXPECT_EQ(again.settings, EveryField());

  // Every target reads back as written.
  for (uint8_t target = 0; target < kTargetCount; ++target) {
    // The other fields keep their values from EveryField; the name under [Target] is what changes
    // from one round to the next.
    app.settings.target = target;
    ASSERT_TRUE(app.WriteTargetIni(exe));
    again.ReadTargetIni(exe);
    EXPECT_EQ(again.settings.target, target);
  }
}

TEST(TargetIniTest, ReaderTakesFilesWrittenByHand) {
  struct Case {
    const char* name;
    const char* text;  // as a text-mode read gives it
    TargetSettings expected;
  };
  TargetSettings spi;
  spi.target = kTargetSpi;
  TargetSettings sd_flags;
  // The flags end up as 0 or 1 whatever number the file holds: 7 and -1 both give 1. The low byte
  // decides, so 256, which is 0x100, gives 0.
  sd_flags.target = kTargetSd;
  sd_flags.adjust_target = 0;
  sd_flags.post_process = 1;
  sd_flags.select_no = 1;
  TargetSettings zero_flags;
  zero_flags.adjust_target = 0;
  TargetSettings paths;
  // The blanks at both ends belong to the path and are kept, unlike the blanks before a number.
  paths.burn_image_2 = "  /a b/c.bin ";
  const Case cases[] = {
      {"an empty line, then the name in lower case", "[Target]\n\n spi\n \t\nspi\n", spi},
      {"ordinary line ends, numbers with blanks and signs",
       "[Target]\nsd\n[AdjustTarget]\n0\n[PostProcess]\n  7 apples\n[SelectNo]\n-1\n", sd_flags},
      {"an unknown name gives NAND, a number whose low byte is 0 gives 0", "[Target]\nEMMC\n[AdjustTarget]\n256\n",
       zero_flags},
      {"a flag that is not a number gives 0", "[AdjustTarget]\nyes\n", zero_flags},
      {"the file ends after [Target]", "[Target]\n\n\n", TargetSettings{}},
      {"a path is the whole next line", "[Burn_Image_2]\n  /a b/c.bin \n", paths},
      {"a section line may carry more", "xx[Target]yy\r\nSPI\n", spi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsing starts from the defaults, so a section the text leaves out must show its default in
    // the expected settings.
    EXPECT_EQ(ParseTargetIni(c.text, TargetSettings{}), c.expected);
  }
  // Without a [Target] the target is NAND whatever it was; the rest keeps.
  TargetSettings before = EveryField();
  // The start has kTargetSpiRaw and select_no 1. The text names only [SelectNo], so that flag
  // becomes 0, the target falls back to NAND and the paths and other flags stay.
  TargetSettings after = before;
  after.target = kTargetNand;
  after.select_no = 0;
  EXPECT_EQ(ParseTargetIni("[SelectNo]\n0\n", before), after);
}

TEST(TargetIniTest, FileNextToTheProgram) {
  EXPECT_EQ(TargetIniPath("/opt/fenwright/bin/fenwright"), "/opt/fenwright/bin/Target.ini");
  // A program name without a folder gives a bare file name, which is relative to the current
  // directory.
  EXPECT_EQ(TargetIniPath("fenwright"), "Target.ini");
}

// The application reads Target.ini into the dialog and takes the settings
// back only on Save; [AdjustTarget] changes only in the file.
class SaveCancelTest : public testing::Test {
 public:
  // Writes a starting file whose target, flags and paths differ from what ChangeEverything picks,
  // so a change that is lost on Save, or one that slips through on Cancel, can be seen.
  void SetUp() override {
    exe_ = dir_.folder() + "fenwright";
    TargetSettings start = EveryField();
    start.target = kTargetNand;
    start.adjust_target = 1;
    start.select_no = 0;
    CFenwrightApp writer(exe_);
    writer.settings = start;
    ASSERT_TRUE(writer.WriteTargetIni(exe_));
    // The assertion before this ends SetUp if the write failed, so the file is there when the
    // result is dereferenced.
    before_ = *pc::ReadBinaryFile(dir_ / "Target.ini");
  }
  // The operator changes every choice of the dialog.
  void ChangeEverything(CFenwrightDlg& dlg) {
    // The dialog is initialised before any control is touched. After that each control is set, or
    // each picker answer queued, before the handler that uses it is called.
    dlg.OnInitDialog();
    ui_.SelectListItem(kIdTargetCombo, kTargetSd);
    dlg.OnTargetChanged();
    ui_.SetCheck(kIdPostProcess, false);
    dlg.OnPostProcessing();
    ui_.QueueFile("/new/one.bin");
    dlg.OnBrowseImage1();
    ui_.QueueFile("/new/two.bin");
    dlg.OnBrowseImage2();
    ui_.QueueFolder("/new/dir1");
    dlg.OnBrowseFolder1();
    // An empty answer is the operator leaving the folder picker without a choice. It clears the
    // old folder: the save test expects copy_files_2 to be empty afterwards.
    ui_.QueueFolder(std::nullopt);
    dlg.OnBrowseFolder2();
    // No handler is called for this pair; the save test sees the new choice in the file as
    // select_no 1.
    ui_.SetCheck(kIdBurnImages, false);
    ui_.SetCheck(kIdCopyFolders, true);
    dlg.settings.adjust_target = 0;  // not something the dialog can change
  }

  TempDir dir_;
  std::string exe_;
  // The file's bytes as SetUp left them, for the comparison after Cancel.
  std::string before_;
  pc::FakeUiServices ui_;
};

TEST_F(SaveCancelTest, SaveWritesTheDialogsSettings) {
  CFenwrightApp app(exe_);
  CFenwrightDlg dlg(ui_, app.ModuleDir());
  app.BeforeDialog(dlg);
  // Shows that the dialog started with the folder from the file, so the empty value expected later
  // is a real change.
  EXPECT_EQ(dlg.settings.copy_files_2, "/data/second folder");
  ChangeEverything(dlg);
  dlg.OnSave();
  ASSERT_EQ(ui_.EndResult(), pc::kIdOk);
  // The dialog's result decides whether the application takes the settings over, so it is passed
  // on as the dialog gave it.
  ASSERT_TRUE(app.AfterDialog(dlg, *ui_.EndResult()));

  TargetSettings expected;
  expected.target = kTargetSd;
  // Still the file's value, although ChangeEverything set the dialog's copy to 0.
  expected.adjust_target = 1;
  expected.post_process = 0;
  expected.select_no = 1;
  expected.burn_image_1 = "/new/one.bin";
  expected.burn_image_2 = "/new/two.bin";
  expected.copy_files_1 = "/new/dir1";
  expected.copy_files_2 = "";
  CFenwrightApp reread(exe_);
  reread.ReadTargetIni(exe_);
  EXPECT_EQ(reread.settings, expected);
}

TEST_F(SaveCancelTest, CancelAndClosingLeaveTheFileAlone) {
  CFenwrightApp app(exe_);
  CFenwrightDlg dlg(ui_, app.ModuleDir());
  app.BeforeDialog(dlg);
  ChangeEverything(dlg);
  dlg.OnCancel();
  ASSERT_EQ(ui_.EndResult(), pc::kIdCancel);
  // Cancel counts as success too: true here does not mean that a file was written.
  EXPECT_TRUE(app.AfterDialog(dlg, *ui_.EndResult()));
  // Comparing bytes and not parsed settings also catches a rewrite that would read back the same.
  EXPECT_EQ(pc::ReadBinaryFile(dir_ / "Target.ini"), before_);
}

}  // namespace
}  // namespace fenwright
