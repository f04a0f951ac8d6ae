// The auto-download dialog over the simulated board's virtual COM port: the
// loader image's announce and blocks with the bar's percent, the refusals
// that send nothing, a short announce, a board that never answers, and one
// download at a time.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "auto_download_dlg.h"
#include "firmware_image.h"
#include "scenario.h"

namespace brantwick {
namespace {

using Lines = std::vector<std::string>;

class AutoDownloadTest : public testing::Test {
 public:
  void SetUp() override { sim_ = std::make_unique<boardsim::SimulatedBoard>(clock_, options_); }
  // "xusb.bin": the header (magic, load address 0x8000, the body length it
  // names) and `body` bytes.
  void WriteLoader(uint32_t body, uint32_t named, std::array<uint8_t, 4> magic = writer::kHelperMagic) {
    writer::FW_IMAGE_HEAD head;
    head.magic = magic;
    head.load_address = 0x8000;
    head.body_length = named;
    head.version = {0x02, 0x28, 0x02, 0x26};
    const auto bytes = head.ToBytes();
    std::ofstream file(dir_ / "xusb.bin", std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (uint32_t i = 0; i < body; ++i) file.put(static_cast<char>(i * 7));
  }
  // The dialog run once: its recording services.
  std::shared_ptr<pc::FakeUiServices> Run(bool expect_downloaded) {
    CAutoDownloadDlg dialog(windows_, sim_->Links(), dir_.folder(), cancel_);
    dialog.SetPortName(sim_->vcom()->PortPath());
    EXPECT_EQ(dialog.DoModal(), 0);
    EXPECT_EQ(dialog.Downloaded(), expect_downloaded);
    version_ = dialog.GetVersionText();
    return windows_.dialogs.back().second;
  }
  std::vector<std::string> BoardLines(const char* start) {
    Lines lines;
    for (const auto& line : sim_->board().Transcript())
      if (line.rfind(start, 0) == 0) lines.push_back(line);
    return lines;
  }
  // The bar's positions after its reset to 0.
  static std::vector<std::string> Percents(const pc::FakeUiServices& dialog) {
    Lines percents;
    for (const auto& call : dialog.Log())
      if (call.rfind("SetProgress 1002 ", 0) == 0) percents.push_back(call.substr(17));
    return {percents.begin() + 1, percents.end()};
  }

  TempDir dir_;
  pc::ManualClock clock_;
  boardsim::SimulatedBoardOptions options_{.config = {}, .vcom = true};
  std::unique_ptr<boardsim::SimulatedBoard> sim_;
  FakePageWindows windows_;
  pc::ManualResetEvent cancel_;
  std::string version_;
};

// 16 + 4096 bytes: one block, percent 100 once. 16 + 4100: a block of
// 4096 (99, not a multiple of 5, not posted) and a block of 4 (100).
TEST_F(AutoDownloadTest, BlocksAndPercents) {
  struct Case {
    uint32_t body;
    Lines blocks;
    Lines percents;
  } cases[] = {
      {4096, {"block 4096"}, {"100"}},
      {4100, {"block 4096", "block 4"}, {"100"}},
      {3 * 4096 + 10, {"block 4096", "block 4096", "block 4096", "block 10"}, {"100"}},
      {20 * 4096, Lines(20, "block 4096"), {"5", "10", "15", "20", "25", "30", "35", "40", "45", "50", "55", "60",
                                           "65", "70", "75", "80", "85", "90", "95", "100"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    SetUp();
    WriteLoader(c.body, c.body);
    const auto dialog = Run(true);
    EXPECT_EQ(BoardLines("loader"), Lines{"loader " + std::to_string(c.body) + " bytes at 00008000"});
    EXPECT_EQ(BoardLines("block"), c.blocks);
    EXPECT_EQ(Percents(*dialog), c.percents);
    EXPECT_EQ(dialog->TextHistory(kIdDownloadText), Lines{"Initializing :"});
    EXPECT_EQ(dialog->EndResult(), 0);
    EXPECT_EQ(version_, " 2026/02/28-V02");
    EXPECT_EQ(sim_->board().CurrentStage(), boardsim::Stage::kWriter);
    EXPECT_TRUE(dialog->MessageBoxes().empty());
  }
}

// Files that are no loader image send nothing.
TEST_F(AutoDownloadTest, RefusedFilesSendNothing) {
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* box;
  } cases[] = {
      {"missing", [] {}, " xusb.bin File Open error \n"},
      {"empty", [this] { std::ofstream(dir_ / "xusb.bin"); }, "File length is zero\n"},
      {"header cut", [this] { std::ofstream(dir_ / "xusb.bin") << "QZZ"; }, "Invalid Image !"},
      {"wrong magic", [this] { WriteLoader(100, 100, {'Q', 'Z', 'Z', 0}); }, "Invalid Image !"},
      {"body shorter than named", [this] { WriteLoader(100, 101); }, "Invalid Image !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::filesystem::remove(dir_ / "xusb.bin");
    c.make();
    const auto dialog = Run(false);
    ASSERT_EQ(dialog->MessageBoxes().size(), 1u);
    EXPECT_EQ(dialog->MessageBoxes()[0].text, c.box);
    EXPECT_EQ(dialog->MessageBoxes()[0].caption, "Brantwick");
    EXPECT_TRUE(BoardLines("loader").empty());
    EXPECT_EQ(dialog->EndResult(), 0);
  }
}

// The board's endpoint takes half the announce: the download fails at once.
// A board that never answers: the first block's acknowledgement does not
// come within the port's second.
TEST_F(AutoDownloadTest, ShortAnnounceAndSilentBoardFail) {
  WriteLoader(5000, 5000);
  sim_->vcom()->InjectFault({boardsim::FaultKind::kShortWrite, -1, 1, 4});
  auto dialog = Run(false);
  EXPECT_TRUE(BoardLines("block").empty());
  EXPECT_TRUE(dialog->MessageBoxes().empty());

  SetUp();
  sim_->vcom()->InjectFault({boardsim::FaultKind::kNoAnswer});
  dialog = Run(false);
  EXPECT_EQ(Percents(*dialog), Lines{});
  EXPECT_EQ(sim_->board().CurrentStage(), boardsim::Stage::kBootRom);
}

// No port name: nothing is tried.
TEST_F(AutoDownloadTest, NoPortNoWord) {
  WriteLoader(100, 100);
  CAutoDownloadDlg dialog(windows_, sim_->Links(), dir_.folder(), cancel_);
  EXPECT_EQ(dialog.DoModal(), 0);
  EXPECT_FALSE(dialog.Downloaded());
  EXPECT_TRUE(windows_.dialogs.back().second->MessageBoxes().empty());
}

// A dialog host that holds the first dialog's opening until released.
class HeldDialogs : public FakePageWindows {
 public:
  std::shared_ptr<pc::UiServices> OpenDialog(int dialog_id) override {
    if (++opened == 1) {
      held.Set();
      release.Wait();
    }
    return FakePageWindows::OpenDialog(dialog_id);
  }
  std::atomic<int> opened{0};
  pc::ManualResetEvent held, release;
};

TEST(AutoDownload, OneDownloadAtATime) {
  TempDir dir;
  pc::ManualClock clock;
  boardsim::SimulatedBoard sim(clock, {.config = {}, .vcom = true});
  ASSERT_TRUE(boardsim::WriteStandInFiles(dir.path()));
  UsbBoardConnection connection(sim.Links(), (dir / "registry.ini").string());
  pc::FakeUiServices ui;
  HeldDialogs windows;
  CBrantwickDlg dlg(ui, connection, windows, dir.folder(), clock);
  std::string first;
  std::thread run([&] { first = connection.AutoDownload(sim.vcom()->PortPath(), dlg.Context()); });
  windows.held.Wait();
  EXPECT_EQ(connection.AutoDownload(sim.vcom()->PortPath(), dlg.Context()), "");
  EXPECT_EQ(windows.opened, 1);
  windows.release.Set();
  run.join();
  EXPECT_EQ(first, " 2026/06/15-V01");
}

}  // namespace
}  // namespace brantwick
