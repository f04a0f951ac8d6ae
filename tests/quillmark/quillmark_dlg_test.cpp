// Quillmark's main dialog driven headless: start-up, the enable rules, the
// checks of Convert, the finishing run (scrambling, checksum, success) and
// the request form.
#include "quillmark_dlg.h"

#include <atomic>
#include <thread>

#include "checksum.h"
#include "fake_ui_services.h"
#include "quillmark_ids.h"
#include "quillmark_test_util.h"
#include "temp_dir.h"
#include "text_file.h"

namespace {

using namespace quillmark;

// Runs the main dialog without a window: the tests queue answers for the file and folder choosers,
// call the handlers directly and read the results from the fake UI's texts, boxes and log. A
// conversion works partly on the calling thread and partly on a finishing thread, whose results
// reach the dialog as posted calls. Tests that need an outcome therefore convert, join the
// finishing thread and then run the posted calls. Faults and pauses are put in through the fake's
// text and progress hooks, which compare thread ids to tell the two stages apart.
class QuillmarkDlgTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Source());
    dlg_.OnInitDialog();
  }
  std::filesystem::path Source() { return work_ / "source"; }
  std::string Output() { return (work_ / "image.bin").string(); }
  // The user's choices: source folder, output file, size.
  void Choose(const std::string& size = "5") { Choose(ui_, dlg_, size); }
  // Browsing for the output creates or empties that file at once, so after this call the output
  // exists with no bytes. The size is set as text, as if typed.
  void Choose(pc::FakeUiServices& ui, CQuillmarkDlg& dlg, const std::string& size = "5") {
    ui.QueueFolder(Source().string());
    dlg.OnBrowseSource();
    ui.QueueFile(Output());
    dlg.OnBrowseOutput();
    ui.SetText(kIdSize, size);
  }
  // A started dialog of its own, for one case of a table.
  std::unique_ptr<CQuillmarkDlg> CaseDlg(pc::FakeUiServices& ui) {
    // The dialog keeps working with the given ui, so ui must outlive it. The program folder and
    // the random sequence are shared with the fixture's own dialog.
    auto dlg = std::make_unique<CQuillmarkDlg>(ui, exe_.folder(), rand_, [] { return std::string("x"); },
                                               [](const std::string&) {});
    dlg->OnInitDialog();
    return dlg;
  }
  void Convert() {
    dlg_.OnConvert();
    // The thread must have ended before the posted calls run. Otherwise a result posted later
    // would stay in the queue and the test would read a half-finished dialog.
    dlg_.JoinFinishing();
    ui_.RunPosted();
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    // A box with a caption becomes "caption: text", so a single comparison covers both.
    for (const auto& box : ui_.MessageBoxes()) texts.push_back(box.caption.empty() ? box.text : box.caption + ": " + box.text);
    return texts;
  }
  // Files a run made beside the output, named after it.
  std::vector<std::string> Others() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work_.path())) {
      std::string name = entry.path().filename();
      // The search matches anywhere in the name, so it finds both "image.bin.t1" and names with
      // something in front, such as ".image.bin.t1". Only the output itself is left out.
      if (name != "image.bin" && name.find("image.bin") != std::string::npos) names.push_back(name);
    }
    return names;
  }
  bool SaidSuccessful() {
    for (const auto& box : ui_.MessageBoxes())
      if (box.caption == "Successful") return true;
    return false;
  }

  // dlg_ is built from the members above it and must stay the last one, so that it is also
  // destroyed before them.
  TempDir exe_, work_;
  pc::FakeUiServices ui_;
  CrtRand rand_;
  // A fixed date makes the form's text and length predictable.
  CQuillmarkDlg dlg_{ui_, exe_.folder(), rand_, [] { return std::string("2026.3.7"); },
                     [](const std::string&) {}};
};

TEST_F(QuillmarkDlgTest, StartUpSetsTheControls) {
  EXPECT_TRUE(ui_.Checked(kIdOneFat));
  for (int id : {kIdSize2, kIdSourcePath2, kIdBrowseSource2, kIdLabel2, kIdEncryptionBrowse, kIdKeyPath})
    EXPECT_FALSE(ui_.Enabled(id)) << id;
  EXPECT_TRUE(ui_.Enabled(kIdWithMbr));
  EXPECT_EQ(ui_.Text(kIdSize), "64");
  EXPECT_EQ(ui_.Text(kIdChecksum), "UnKnown");
  EXPECT_EQ(ui_.Text(kIdLabel), "NAND1-1");
  EXPECT_EQ(ui_.Text(kIdLabel2), "NAND1-2");
  EXPECT_EQ(ui_.Text(kIdCustomer), "");
  // The customer name comes from Info.ini beside the program.
  pc::WriteTextFile(exe_ / "Info.ini", "[Information]\nCustomer Name=ACME\n");
  pc::FakeUiServices ui;
  // A second dialog is needed because the first had already started when Info.ini was written.
  CQuillmarkDlg dlg(ui, exe_.folder(), rand_);
  dlg.OnInitDialog();
  EXPECT_EQ(ui.Text(kIdCustomer), "ACME");
}

TEST_F(QuillmarkDlgTest, HandlersFollowTheirEnableRules) {
  dlg_.OnTwoFats();
  for (int id : {kIdSize2, kIdSourcePath2, kIdBrowseSource2, kIdLabel2}) EXPECT_TRUE(ui_.Enabled(id)) << id;
  EXPECT_FALSE(ui_.Enabled(kIdWithMbr));
  dlg_.OnOneFat();
  EXPECT_FALSE(ui_.Enabled(kIdLabel2));
  EXPECT_TRUE(ui_.Enabled(kIdWithMbr));
  // The handler toggles: this call enables the key controls and the one near the end of the test
  // disables them again.
  dlg_.OnEncryption();
  EXPECT_TRUE(ui_.Enabled(kIdEncryptionBrowse));
  EXPECT_TRUE(ui_.Enabled(kIdKeyPath));
  // Neither the folder nor the file exists. Choosing a key only records its path; a missing key
  // shows up when a conversion runs.
  ui_.QueueFile((work_ / "keys" / "key.bin").string());
  dlg_.OnEncryptionBrowse();
  EXPECT_EQ(ui_.Text(kIdKeyPath), (work_ / "keys" / "key.bin").string());
  ui_.QueueFile(std::nullopt);
  dlg_.OnEncryptionBrowse();
  ASSERT_EQ(ui_.FileChoices().size(), 2u);
  EXPECT_EQ(ui_.FileChoices()[1].title, "Select an Encryption file...");
  EXPECT_EQ(ui_.FileChoices()[1].folder, (work_ / "keys").string()) << "starts where the key is";
  EXPECT_EQ(ui_.Text(kIdKeyPath), (work_ / "keys" / "key.bin").string()) << "cancel keeps the key";
  dlg_.OnEncryption();
  EXPECT_FALSE(ui_.Enabled(kIdEncryptionBrowse));
  // A cancelled folder picker clears the source path.
  ui_.QueueFolder(Source().string());
  dlg_.OnBrowseSource2();
  EXPECT_EQ(ui_.Text(kIdSourcePath2), Source().string());
  ui_.QueueFolder(std::nullopt);
  dlg_.OnBrowseSource2();
  EXPECT_EQ(ui_.Text(kIdSourcePath2), "");
}

TEST_F(QuillmarkDlgTest, TheOutputFileIsChosenAndMadeAtOnce) {
  ui_.QueueFile(std::nullopt);
  dlg_.OnBrowseOutput();
  ui_.QueueFile((work_ / "image").string());
  dlg_.OnBrowseOutput();
  ui_.QueueFile((work_ / "no folder" / "x.bin").string());
  dlg_.OnBrowseOutput();
  // Three choices give two boxes: the first is cancelled, the second succeeds silently, and the
  // third names a folder that does not exist.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Please select a File ", "Please check the path"}));
  EXPECT_TRUE(std::filesystem::exists(work_ / "image.bin")) << "the default extension is added";
  EXPECT_EQ(ui_.FileChoices()[0].title, "Choose a file ...");
  EXPECT_EQ(ui_.FileChoices()[0].filter, "binary files *.bin |*.bin|All files *.* |*.*|");
  EXPECT_EQ(ui_.Text(kIdChecksum), "Computing");
}

TEST_F(QuillmarkDlgTest, ConvertChecksStopTheRunWithTheirMessage) {
  // 6 MB is too much for a 5 MB volume but fits the 16 MB that each case starts from.
  qt::WriteFile(Source() / "big.bin", std::string(6 << 20, 'x'));
  std::filesystem::create_directories(work_ / "small");
  struct Case {
    std::function<void()> set_up;
    std::string message;
  } cases[] = {
      {[&] { ui_.SetText(kIdSize, "4"); }, "Image Size is 4MB"},
      {[&] { ui_.SetText(kIdSize, "4096"); }, "Image Size is 4096MB"},
      {[&] { ui_.SetText(kIdSize, "5"); }, "Source File Size More than 6 MB"},
      {[&] { ui_.SetText(kIdSourcePath, ""); }, "Please select a source path!!!"},
      {[&] { ui_.SetText(kIdOutputPath, ""); }, "Please select a save path"},
      {[&] { dlg_.OnTwoFats(); ui_.SetText(kIdSize2, "3"); }, "Image Size is 3MB"},
      {[&] { dlg_.OnTwoFats(); ui_.SetText(kIdSize2, "5"); }, "Please select a source path 2!!!"},
      {[&] {
         // Volume 1 gets 16 MB so that it can hold the source; only volume 2, with 5 MB, is then
         // too small.
         dlg_.OnTwoFats();
         ui_.SetText(kIdSize, "16");
         ui_.SetText(kIdSize2, "5");
         ui_.SetText(kIdSourcePath2, Source().string());
       },
       "Source File Size More than 6 MB"},
  };
  for (const Case& c : cases) {
    // Each case starts from valid choices with one volume and no second source. Without this
    // reset, a two-volume setting or path from an earlier case would change which check answers.
    Choose("16");
    dlg_.OnOneFat();
    ui_.SetText(kIdSourcePath2, "");
    c.set_up();
    // The cases share one fake UI, so boxes are counted from here and not from zero.
    size_t before = ui_.MessageBoxes().size();
    dlg_.OnConvert();
    ASSERT_EQ(ui_.MessageBoxes().size(), before + 1) << c.message;
    EXPECT_EQ(ui_.MessageBoxes().back().text, c.message);
    EXPECT_TRUE(ui_.Enabled(kIdConvert)) << c.message;
    EXPECT_FALSE(dlg_.Finishing());
    // The checks come before any work: no volume file may have been started.
    EXPECT_FALSE(std::filesystem::exists(Output() + ".t1")) << c.message;
  }
}

TEST_F(QuillmarkDlgTest, AConvertedImageGetsItsChecksumThenSuccess) {
  qt::WriteFile(Source() / "a.txt", "hello");
  Choose();
  Convert();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Successful: Dump Memory and Save to File Finished\n\n"});
  // Without an MBR the output is the bare volume, exactly 5 MB with no gap in front.
  ASSERT_EQ(std::filesystem::file_size(Output()), 5u << 20);
  // The sum is taken again from the finished file, so the dialog's value is checked against what
  // is really on disk.
  auto sum = SumFile(Output(), [](uint64_t) {});
  ASSERT_TRUE(sum);
  EXPECT_TRUE(dlg_.ChecksumKnown());
  EXPECT_EQ(ui_.Text(kIdChecksum), ChecksumText(*sum));
  EXPECT_EQ(dlg_.Checksum(), ChecksumText(*sum));
  EXPECT_TRUE(ui_.Enabled(kIdConvert));
  EXPECT_EQ(ui_.Progress(kIdProgress), 0);
  EXPECT_EQ(ui_.BarColour(kIdProgress), (pc::Colour{0x5A, 0xC8, 0x3C}));
  std::vector<std::string> texts = ui_.TextHistory(kIdChecksum);
  // The progress text has been replaced by the final sum, so it can only be found in the history.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Computing......"), texts.end());
}

TEST_F(QuillmarkDlgTest, LabelsAreTakenWhenConvertStarts) {
  Choose();
  ui_.SetText(kIdLabel, "MYDISK");
  Convert();
  std::string boot = qt::ReadFile(Output()).substr(0, 512);
  // The boot sector holds the label in 11 bytes from offset 43, filled up with blanks: six letters
  // and five blanks here.
  EXPECT_EQ(boot.substr(43, 11), "MYDISK     ");
}

TEST_F(QuillmarkDlgTest, RunsThatFailNeverSaySuccessful) {
  qt::WriteFile(work_ / "key.bin", "0123456789");
  // Faults once the image is written, before or while its checksum is taken.
  std::thread::id dialog_thread = std::this_thread::get_id();
  auto gone_when_assembled = [&](pc::FakeUiServices& ui) {
    // The volume's dump and the assembly (on the dialog's thread) end at
    // 100; the image, still under a name of its own, goes.
    ui.on_progress = [&](int id, int position) {
      // The hook also fires at the end of the volume's dump. Files starting with ".image.bin.t"
      // are spared, so the volume's work file survives and the fault hits only the assembled
      // image.
      if (id == kIdProgress && position == 100 && std::this_thread::get_id() == dialog_thread)
        for (const std::string& name : Others())
          if (name.rfind(".image.bin.t", 0) != 0) std::filesystem::remove(work_ / name);
    };
  };
  auto cut_short_while_summed = [&](pc::FakeUiServices& ui) {
    // The checksum text moves after each piece is summed.
    ui.on_text = [&](int id, const std::string&) {
      // The thread check skips texts set by the dialog's own thread. By the time the finishing
      // thread changes the text, the image has the output's name, so that is the file to cut.
      if (id == kIdChecksum && std::this_thread::get_id() != dialog_thread) std::filesystem::resize_file(Output(), 1000);
    };
  };
  auto with_key = [&](std::function<void(pc::FakeUiServices&)> fault) {
    // fault is captured by value because the parameter is gone by the time the returned function
    // runs.
    return [&, fault](pc::FakeUiServices& ui) {
      // The key is queued before the output, because OnEncryptionBrowse runs before Choose and
      // takes the first queued file.
      ui.QueueFile((work_ / "key.bin").string());
      fault(ui);
    };
  };
  // Until the image is finished the output keeps what it held (Browse made
  // it empty); a checksum fails only once the image has the output's name.
  struct Case {
    std::function<void(pc::FakeUiServices&)> set_up;
    bool encryption;
    std::string message;
    // True when the run must leave the output present and empty, as Browse made it.
    bool output_as_before;
    bool with_mbr = false;
  } cases[] = {
      {[](pc::FakeUiServices&) {}, true, "No password file found", true},
      {[&](pc::FakeUiServices&) {
         // These are two files only on a file system that tells upper and lower case apart.
         qt::WriteFile(Source() / "Readme.txt", "1");
         qt::WriteFile(Source() / "README.TXT", "2");
       },
       false, "Names differ only in case: ", true},
      {[&](pc::FakeUiServices&) {
         // Fits by size, not by clusters: 300 files of 17,000 bytes in 5 MB.
         for (int i = 0; i < 300; ++i) qt::WriteFile(Source() / "d" / std::to_string(i), std::string(17000, 'z'));
       },
       false, "Write Data to RAM Disk Failed [Error Code:0xffff8308]\nVolume full: " + (Source() / "d").string() + "/",
       true},
      {gone_when_assembled, false, "Write output file failed!", true, true},
      {with_key(gone_when_assembled), true, "No result file found", true, true},
      {cut_short_while_summed, false, "Failed !! Error code:1003 ", false},
      {with_key(cut_short_while_summed), true, "Failed !! Error code:1003 ", false, true},
  };
  for (const Case& c : cases) {
    // Files from the case before would otherwise be converted again and could cause the wrong
    // failure.
    std::filesystem::remove_all(Source());
    std::filesystem::create_directories(Source());
    pc::FakeUiServices ui;
    // The hooks and queued files go into the fake before a dialog uses it.
    c.set_up(ui);
    auto dlg_of_case = CaseDlg(ui);
    CQuillmarkDlg& dlg = *dlg_of_case;
    if (c.encryption) {
      dlg.OnEncryption();
      // The first case queues no file, so no key gets chosen and the run ends with "No password
      // file found".
      dlg.OnEncryptionBrowse();
    }
    if (c.with_mbr) dlg.OnWithMbr();
    // The size is 5 MB, or 5,242,880 bytes. The 300 files add up to 5,100,000, so they pass
    // Convert's size check and fail only while being copied.
    Choose(ui, dlg);
    dlg.OnConvert();
    dlg.JoinFinishing();
    ui.RunPosted();
    // Exactly one box: a failure is told once, and no success follows it.
    ASSERT_EQ(ui.MessageBoxes().size(), 1u) << c.message;
    EXPECT_EQ(ui.MessageBoxes()[0].text.rfind(c.message, 0), 0u) << ui.MessageBoxes()[0].text;
    EXPECT_FALSE(dlg.ChecksumKnown());
    EXPECT_EQ(ui.Text(kIdChecksum), "UnKnown");
    EXPECT_TRUE(ui.Enabled(kIdConvert));
    EXPECT_EQ(ui.Progress(kIdProgress), 0) << c.message;
    EXPECT_EQ(std::filesystem::exists(Output()) && std::filesystem::file_size(Output()) == 0, c.output_as_before)
        << c.message;
    EXPECT_EQ(Others(), std::vector<std::string>{}) << c.message;
    // Nor does the request form take the failed run.
    ui.SetText(kIdCustomer, "ACME");
    dlg.OnGenerateForm();
    EXPECT_EQ(ui.MessageBoxes().back().text, "CheckSum Value is unknown") << c.message;
  }
}

// Holds a finishing run at a test hook until the test lets it go on.
class Hold {
 public:
  // In the run: the first call holds, later ones pass.
  void Here() {
    // exchange returns the old value, so only the first caller sees false and goes on to wait.
    // Later calls of the same hook return at once.
    if (held_.exchange(true)) return;
    reached_.Set();
    release_.Wait();
  }
  // Bounded only so that a fault fails the test rather than hanging it.
  bool Reached() { return reached_.WaitFor(std::chrono::seconds(60)); }
  void Release() { release_.Set(); }

 private:
  std::atomic<bool> held_{false};
  // One event tells the test that the run has arrived; the other lets the run continue.
  pc::ManualResetEvent reached_, release_;
};

TEST_F(QuillmarkDlgTest, ClosingMidRunShowsNothingMoreAndClaimsNothing) {
  enum Where { kAwaitingTheKey, kSumming, kAboutToTellSuccess };
  for (Where where : {kAwaitingTheKey, kSumming, kAboutToTellSuccess}) {
    // The pipe from the first round must go before the later rounds, which run without a key.
    std::filesystem::remove(work_ / "key");
    pc::FakeUiServices ui;
    auto dlg_of_case = CaseDlg(ui);
    CQuillmarkDlg& dlg = *dlg_of_case;
    Hold hold;
    std::thread::id dialog_thread = std::this_thread::get_id();
    // The hooks fire on the dialog's thread as well. Holding there would block the test itself,
    // which is the only one that can call Release.
    auto in_run = [&] { return std::this_thread::get_id() != dialog_thread; };
    if (where == kAwaitingTheKey) {
      // The key file is a pipe: the run waits there until it is written.
      qt::MakePipe(work_ / "key");
      dlg.OnEncryption();
      ui.QueueFile((work_ / "key").string());
      dlg.OnEncryptionBrowse();
    }
    ui.on_text = [&](int id, const std::string&) {
      if (where == kSumming && id == kIdChecksum && in_run()) hold.Here();
    };
    ui.on_progress = [&](int id, int position) {
      // On the finishing thread, position 100 marks the end of the sum, just before success would
      // be shown.
      if (where == kAboutToTellSuccess && id == kIdProgress && position == 100 && in_run()) hold.Here();
    };
    Choose(ui, dlg);
    dlg.OnConvert();
    // The pipe case uses no hook, so waiting for Reached would only run into its time limit. The
    // run counts as held because nothing has been written to the pipe.
    bool held = where == kAwaitingTheKey || hold.Reached();
    EXPECT_TRUE(held) << where;
    EXPECT_TRUE(dlg.Finishing()) << where;
    // Taken while the run is held, as the state the output must still have after closing.
    std::string image = qt::ReadFile(Output());

    dlg.OnClose();
    if (where == kAwaitingTheKey) {
      // Writing the key wakes the waiting run. Unless the run is let go in one of these two ways,
      // JoinFinishing would never return.
      qt::WriteToPipe(work_ / "key", std::string(32, 'k'));
    } else {
      hold.Release();
    }
    dlg.JoinFinishing();
    ui.RunPosted();
    EXPECT_FALSE(dlg.Finishing()) << where;
    for (const auto& box : ui.MessageBoxes()) ADD_FAILURE() << where << ": a box after close: " << box.text;
    EXPECT_FALSE(dlg.ChecksumKnown()) << where;
    // The text stays at its progress form: neither a sum nor "UnKnown" may be written after
    // closing.
    EXPECT_EQ(ui.Text(kIdChecksum).rfind("Computing", 0), 0u) << where << ": " << ui.Text(kIdChecksum);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both images in full.
    EXPECT_TRUE(qt::ReadFile(Output()) == image) << where << ": the output is as it was when the dialog closed";
    EXPECT_EQ(Others(), std::vector<std::string>{}) << where;
  }
}

TEST_F(QuillmarkDlgTest, AChecksumOfAnEarlierOutputNeverReachesTheForm) {
  // A template and a customer are in place, so an unknown checksum is the only thing that can stop
  // the form.
  qt::WriteFile(exe_ / "Request Form.ini", std::string(700, ' '));
  ui_.SetText(kIdCustomer, "ACME");
  Choose();
  dlg_.OnConvert();
  // RunPosted is left out on purpose: the finished sum is still queued when the other output is
  // chosen, and must be dropped when it arrives.
  dlg_.JoinFinishing();
  // Another output is chosen before the checksum reached the dialog.
  ui_.QueueFile((work_ / "other.bin").string());
  dlg_.OnBrowseOutput();
  ui_.RunPosted();
  EXPECT_FALSE(dlg_.ChecksumKnown());
  EXPECT_EQ(ui_.Text(kIdChecksum), "Computing");
  dlg_.OnGenerateForm();
  EXPECT_EQ(ui_.MessageBoxes().back().text, "CheckSum Value is unknown");
  EXPECT_FALSE(std::filesystem::exists(work_ / "ACME-R479LM-other Request Form.txt"));
}

TEST_F(QuillmarkDlgTest, GenerateFormChecksThenWritesTheFormAndInfoIni) {
  // The checksum is checked before the customer name, which is empty here as well.
  dlg_.OnGenerateForm();
  EXPECT_EQ(Messages().back(), "CheckSum Value is unknown");
  std::filesystem::copy_file(K5T40_QUILLMARK_FIXTURES "/Request Form.ini", exe_ / "Request Form.ini");
  Choose();
  Convert();
  dlg_.OnGenerateForm();
  EXPECT_EQ(Messages().back(), "Please Input CustomerName");
  // The customer name becomes part of the form's file name, so separators or ".." could lead out
  // of the output's folder.
  for (const char* customer : {"../up", "a/b", "a\\b"}) {
    ui_.SetText(kIdCustomer, customer);
    dlg_.OnGenerateForm();
    EXPECT_EQ(Messages().back(), "Customer Name must not hold '/', '\\' or '..'") << customer;
  }
  ui_.SetText(kIdCustomer, "ACME");
  dlg_.OnGenerateForm();
  EXPECT_EQ(Messages().back(), "Create Request Form Successful");
  std::string form = qt::ReadFile(work_ / "ACME-R479LM-image Request Form.txt");
  EXPECT_EQ(form.substr(360, 8), "2026.3.7");
  // To the template's 698 bytes come the date (8), the stem "image" (5), the customer (4),
  // "image.bin" (9) and the checksum (8), besides a text of 6.
  EXPECT_EQ(form.size(), 698u + 8 + 6 + 5 + 4 + 9 + 8);
  // The checksum's place moves by the 32 bytes inserted ahead of it, from 661 to 693.
  EXPECT_EQ(form.find(dlg_.Checksum()), 661u + 8 + 6 + 5 + 4 + 9);
  EXPECT_EQ(qt::ReadFile(exe_ / "Info.ini"), "[Information]\r\nCustomer Name=ACME\r\n\r\n");
  // A known checksum is not enough: the output must still open when the form is made.
  std::filesystem::remove(Output());
  dlg_.OnGenerateForm();
  EXPECT_EQ(Messages().back(), "Open Output file is failed");
}

TEST_F(QuillmarkDlgTest, SpecialProcessingKeepsTheImageToItsMark) {
  qt::WriteFile(Source() / "a.txt", "hello");
  dlg_.OnSpecial();
  Choose();
  Convert();
  ASSERT_TRUE(SaidSuccessful());
  uintmax_t size = std::filesystem::file_size(Output());
  EXPECT_LT(size, 1u << 20);
  // The mark counts sectors, so the cut falls on a multiple of 512.
  EXPECT_EQ(size % 512, 0u);
  // The boot sector still describes the whole volume.
  std::string boot = qt::ReadFile(Output()).substr(0, 512);
  // Bytes 19 and 20 hold the volume's sector count, low byte first: 10,240 sectors are the full 5
  // MB, although the file is far shorter.
  EXPECT_EQ((uint8_t)boot[19] | ((uint8_t)boot[20] << 8), 10240);
}

TEST_F(QuillmarkDlgTest, TheBusyCursorShowsWhileTheSourceIsCountedAndCopied) {
  qt::WriteFile(Source() / "a.txt", "hello");
  Choose();
  Convert();
  ASSERT_TRUE(SaidSuccessful());
  // Counted before the bar starts; copied between 30 and 40.
  std::vector<std::string> steps;
  // Only the cursor, the bar's colour and the positions 30 and 40 are kept from the log, so their
  // order can be compared without the other steps between them.
  for (const std::string& entry : ui_.Log())
    if (entry.rfind("BusyCursor", 0) == 0 || entry == "SetProgress 1007 30" || entry == "SetProgress 1007 40" ||
        entry.rfind("SetBarColour", 0) == 0)
      steps.push_back(entry);
  EXPECT_EQ(steps, (std::vector<std::string>{"BusyCursor 1", "BusyCursor 0", "SetBarColour 1007",
                                             "SetProgress 1007 30", "BusyCursor 1", "BusyCursor 0",
                                             "SetProgress 1007 40", "SetBarColour 1007"}));
  EXPECT_FALSE(ui_.Busy());
}

TEST_F(QuillmarkDlgTest, BothSourceChoosersStartWhereTheLastChoiceWas) {
  ui_.QueueFolder(Source().string());
  dlg_.OnBrowseSource();
  dlg_.OnTwoFats();
  // No folder is queued for either the result or the start; the test looks only at where the
  // chooser was asked to open.
  dlg_.OnBrowseSource2();
  ASSERT_EQ(ui_.FolderChoices().size(), 2u);
  EXPECT_TRUE(std::filesystem::is_directory(ui_.FolderChoices()[0].start)) << "the home folder";
  EXPECT_EQ(ui_.FolderChoices()[1].start, Source().string());
  EXPECT_EQ(ui_.FolderChoices()[1].title, "Select a directory...");
}

TEST(VolumeLabels, AreCutToTenCharactersThatFitElevenBytes) {
  struct Case {
    std::string text, bytes;
  } cases[] = {
      {"NAND1-1", "NAND1-1"},
      {"ABCDEFGHIJKL", "ABCDEFGHIJ"},
      {"六个汉字标签", "六个汉"},
      {"abcdefgh漢", "abcdefgh漢"},
      {"abcdefghi漢", "abcdefghi"},
      {"abcdefghié", "abcdefghié"},
      {"abcdefghijé", "abcdefghij"},
  };
  // Both limits apply, and a character is never split. Three of the Chinese characters take 9
  // bytes in UTF-8 and a fourth would make 12, so three remain. "abcdefgh漢" has 8 + 3 = 11 bytes
  // and just fits, while one more letter pushes the last character out.
  for (const Case& c : cases) EXPECT_EQ(VolumeLabelBytes(c.text, 10), c.bytes) << c.text;
}

TEST_F(QuillmarkDlgTest, TheAboutEntryShowsTheAboutBox) {
  int shown = 0;
  dlg_.show_about = [&] { ++shown; };
  // 16 and 31 are 0x10 and 0x1F: Windows uses the low four bits of a system command itself, so
  // they must not matter. 32 is the next command and is not the dialog's own.
  EXPECT_TRUE(dlg_.OnSysCommand(16));
  EXPECT_TRUE(dlg_.OnSysCommand(31));
  EXPECT_FALSE(dlg_.OnSysCommand(32));
  EXPECT_EQ(shown, 2);
}

}  // namespace
