// The PC platform layer: text-mode files, the log, the trace console, the
// event and the clocks, the program folder, the fake UI services.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "clock.h"
#include "fake_ui_services.h"
#include "log_file.h"
#include "manual_reset_event.h"
#include "program_folder.h"
#include "replacement_file.h"
#include "temp_dir.h"
#include "text_file.h"
#include "trace_console.h"

namespace {

TEST(TextFile, TextModeBytes) {
  EXPECT_EQ(pc::ToTextMode("[SD_Port]\r\n2\r\n\n"), "[SD_Port]\r\r\n2\r\r\n\r\n");
  EXPECT_EQ(pc::FromTextMode("a\r\nb\rc\r\r\n"), "a\nb\rc\r\n");
  TempDir dir;
  ASSERT_TRUE(pc::WriteTextFile(dir / "t.txt", "x\ny\n"));
  EXPECT_EQ(pc::ReadBinaryFile(dir / "t.txt"), "x\r\ny\r\n");
  EXPECT_EQ(pc::ReadTextFile(dir / "t.txt"), "x\ny\n");
  EXPECT_EQ(pc::ReadTextFile(dir / "none"), std::nullopt);
  EXPECT_EQ(pc::ReadTextFile(dir.path()), std::nullopt);  // a folder is no file
  EXPECT_FALSE(pc::WriteTextFile(dir / "none" / "t.txt", "x"));
}

// A settings file that an editor saved with a UTF-8 byte-order mark reads
// without it; the same bytes anywhere else, or only some of them, stay.
TEST(TextFile, ByteOrderMarkAtTheStartIsNoText) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xEF\xBB\xBF[Loader File Name]\r\nAPP=boot.bin\r\n", "[Loader File Name]\nAPP=boot.bin\n"},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},
      {"\xEF\xBB[A]", "\xEF\xBB[A]"},
  };
  TempDir dir;
  for (const auto& [bytes, text] : cases) {
    std::ofstream(dir / "t.ini", std::ios::binary) << bytes;
    EXPECT_EQ(pc::ReadTextFile(dir / "t.ini"), text) << bytes;
  }
}

TEST(LogFile, CreatedEmptyAppendsAndIgnoresWritesWhenNotOpen) {
  TempDir dir;
  std::ofstream(dir / "log.txt") << "old run";
  pc::LogFile log;
  log.Append("lost");  // never opened: no write anywhere
  ASSERT_TRUE(log.Create(dir / "log.txt"));
  log.Append("a\n");
  pc::LogLastError(log, ENOENT);
  EXPECT_EQ(pc::ReadBinaryFile(dir / "log.txt"), "a\nResult: No such file or directory\n");

  pc::LogFile unopenable;
  EXPECT_FALSE(unopenable.Create(dir / "no-folder" / "log.txt"));
  EXPECT_FALSE(unopenable.IsOpen());
  unopenable.Append("nothing happens");
}

TEST(TraceConsole, OnlyTheFirstOpenSucceeds) {
  pc::TraceConsole console;
  testing::internal::CaptureStdout();
  console.Print("hidden");
  EXPECT_TRUE(console.Open());
  EXPECT_FALSE(console.Open());
  console.Print("shown");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown");
  EXPECT_TRUE(console.IsOpen());
}

TEST(ManualResetEvent, StaysSetUntilReset) {
  pc::ManualResetEvent event;
  EXPECT_FALSE(event.IsSet());
  std::thread setter([&] { event.Set(); });
  event.Wait();
  setter.join();
  EXPECT_TRUE(event.IsSet());
  event.Wait();  // still set: returns at once
  event.Reset();
  EXPECT_FALSE(event.WaitFor(std::chrono::milliseconds(0)));
}

TEST(ManualClock, PausesMoveTimeAtOnceAndStopWhenWoken) {
  pc::ManualClock clock;
  pc::ManualResetEvent wake;
  clock.Sleep(100);
  EXPECT_FALSE(clock.SleepUnless(wake, 300));
  EXPECT_EQ(clock.NowMs(), 400u);
  wake.Set();
  EXPECT_TRUE(clock.SleepUnless(wake, 1000));
  EXPECT_EQ(clock.NowMs(), 400u);
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{100, 300}));
  pc::ManualResetEvent set(true);
  EXPECT_TRUE(pc::DefaultClock().SleepUnless(set, 60000));  // a set event never waits
}

TEST(ProgramFolder, IsTheFolderOfThisTestProgram) {
  std::string folder = pc::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(std::filesystem::exists(folder + "pc_common_tests"));
}

// A replacement takes the target's place only on Commit; until then, or
// when discarded, the target keeps its bytes and no other file is left. A
// link at the target's name is replaced, not written through.
TEST(ReplacementFile, TakesThePlaceOnlyWhenCommitted) {
  TempDir dir;
  const auto target = dir / "out.bin";
  std::ofstream(target) << "old";
  auto count = [&] { return std::distance(std::filesystem::directory_iterator(dir.path()), {}); };
  {
    pc::ReplacementFile file(target);
    ASSERT_TRUE(file.Open());
    EXPECT_TRUE(file.Write("new", 3));
    EXPECT_EQ(count(), 2);
  }
  EXPECT_EQ(pc::ReadBinaryFile(target), "old");
  EXPECT_EQ(count(), 1);

  std::ofstream(dir / "victim") << "kept";
  std::filesystem::remove(target);
  std::filesystem::create_symlink(dir / "victim", target);
  pc::ReplacementFile file(target);
  ASSERT_TRUE(file.Open());
  EXPECT_TRUE(file.Write("new", 3));
  ASSERT_TRUE(file.Commit());
  EXPECT_FALSE(std::filesystem::is_symlink(target));
  EXPECT_EQ(pc::ReadBinaryFile(target), "new");
  EXPECT_EQ(pc::ReadBinaryFile(dir / "victim"), "kept");
  EXPECT_EQ(count(), 2);

  pc::ReplacementFile nowhere(dir / "missing-folder" / "out.bin");
  EXPECT_FALSE(nowhere.Open());
  EXPECT_FALSE(nowhere.Commit());
}

TEST(FakeUiServices, RecordsStateAndAnswersFromScripts) {
  pc::FakeUiServices ui;
  ui.QueueAnswer(pc::kIdNo);
  EXPECT_EQ(ui.MessageBox("Sure?", "Brantwick", pc::kMbYesNo), pc::kIdNo);
  EXPECT_EQ(ui.MessageBox("Again?", "Brantwick", pc::kMbYesNo), pc::kIdYes);
  EXPECT_EQ(ui.MessageBox("Done"), pc::kIdOk);
  ui.AddListItem(1000, "SDRAM");
  ui.AddListItem(1000, "NAND");
  ui.SelectListItem(1000, 1);
  EXPECT_EQ(ui.GetText(1000), "NAND");
  ui.Enable(1004, false);
  EXPECT_FALSE(ui.Enabled(1004));
  EXPECT_TRUE(ui.Enabled(1));
  int ran = 0;
  std::thread worker([&] {
    ui.Post([&] {
      ui.Post([&] { ++ran; });
      ++ran;
    });
  });
  worker.join();
  EXPECT_EQ(ran, 0);  // posted work waits for the window's thread
  EXPECT_EQ(ui.RunPosted(), 2);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(ui.Log().front(), "MessageBox Sure?");
}

// A box is open while its on_message_box call runs; closed meanwhile, it
// answers as closing its window would, whatever was scripted.
TEST(FakeUiServices, BoxClosedWhileOpenAnswersAsItsWindowsClose) {
  pc::FakeUiServices ui;
  std::vector<std::string> open;
  ui.on_message_box = [&](const pc::FakeUiServices::MessageBoxCall& box) -> std::optional<int> {
    open = ui.OpenBoxes();
    if (box.text != "Stays") ui.CloseMessageBox(box.text);
    return pc::kIdYes;
  };
  EXPECT_EQ(ui.MessageBox("Sure?", "", pc::kMbYesNo), pc::kIdNo);
  EXPECT_EQ(open, std::vector<std::string>{"Sure?"});
  EXPECT_EQ(ui.MessageBox("Go on?", "", pc::kMbOkCancel), pc::kIdCancel);
  EXPECT_EQ(ui.MessageBox("Note", "", pc::kMbOk), pc::kIdOk);
  EXPECT_EQ(ui.MessageBox("Stays", "", pc::kMbYesNo), pc::kIdYes);
  EXPECT_TRUE(ui.OpenBoxes().empty());
  EXPECT_EQ(ui.Log()[1], "MessageBox Sure?");
  EXPECT_EQ(ui.Log()[0], "CloseMessageBox Sure?");
}

// The folder chooser opens in a real folder: the one chosen last while it
// exists, else the home folder; a folder the caller names wins.
TEST(UiServices, FolderChoosersStartWhereTheLastChoiceWasElseAtHome) {
  TempDir dir;
  std::filesystem::create_directories(dir / "home");
  std::filesystem::create_directories(dir / "chosen");
  const char* saved = std::getenv("HOME");
  std::string saved_home = saved != nullptr ? saved : "";
  ::setenv("HOME", (dir / "home").c_str(), 1);
  pc::FakeUiServices ui;
  ui.QueueFolder((dir / "chosen").string());
  ui.ChooseFolder("t");
  ui.ChooseFolder("t");  // cancelled: the last choice stays
  ui.ChooseFolder("t", "/given");
  std::filesystem::remove(dir / "chosen");
  ui.ChooseFolder("t");
  saved != nullptr ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
  std::vector<std::string> starts;
  for (const auto& choice : ui.FolderChoices()) starts.push_back(choice.start);
  EXPECT_EQ(starts, (std::vector<std::string>{(dir / "home").string(), (dir / "chosen").string(), "/given",
                                              (dir / "home").string()}));
}

}  // namespace
