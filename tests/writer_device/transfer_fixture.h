// The transfer routines against the simulated board: a board in its writer
// firmware showing its drive and its virtual COM port, the BoardLink with
// the drive open, the page's port, and the TransferContext a page would
// give a job (a manual clock for the pauses; the port's reads are real
// waits, kept short where a test wants the board silent).
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board_link.h"
#include "fake_ui_services.h"
#include "simulated_board.h"
#include "temp_dir.h"
#include "text_file.h"
#include "transfer_job.h"
#include "vcom_port.h"

namespace writer {

constexpr int kBar = 1065;
// Long enough for a busy machine; the silent-board tests shorten it.
constexpr uint32_t kTestPortTimeoutMs = 5000;
constexpr uint32_t kSilentPortTimeoutMs = 250;

inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 12));
  return v;
}

// The texts of the message boxes `ui` showed.
inline std::vector<std::string> BoxTexts(const pc::FakeUiServices& ui) {
  std::vector<std::string> texts;
  for (const auto& box : ui.MessageBoxes()) texts.push_back(box.text);
  return texts;
}

// The positions set on bar `bar`, in order.
inline std::vector<int> BarPositions(const pc::FakeUiServices& ui, int bar) {
  const std::string prefix = "SetProgress " + std::to_string(bar) + " ";
  std::vector<int> percents;
  for (const auto& entry : ui.Log())
    if (entry.rfind(prefix, 0) == 0) percents.push_back(std::stoi(entry.substr(prefix.size())));
  return percents;
}

// The board's transcript lines that begin with `prefix`.
inline std::vector<std::string> TranscriptLines(boardsim::Board& board, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const auto& line : board.Transcript())
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

// A recording window that can act when the bar moves (a user pressing
// Abort at a given percent).
class TransferUi : public pc::FakeUiServices {
 public:
  std::function<void(int percent)> on_progress;
  void SetProgress(int id, int position) override {
    FakeUiServices::SetProgress(id, position);
    if (on_progress) on_progress(position);
  }
};

class TransferTest : public testing::Test {
 public:
  // A board in the writer firmware of `config.family` (0: the older
  // series, whose records are 44 bytes long).
  void Start(boardsim::BoardConfig config = {}) {
    config.stage = boardsim::Stage::kWriter;
    port_.reset();
    sim_ = std::make_unique<boardsim::SimulatedBoard>(clock_, boardsim::SimulatedBoardOptions{config, true});
    ASSERT_FALSE(sim_->vcom()->PortPath().empty());
    link_ = {};
    link_.family_known = config.family != 0;
    link_.chip_family = config.family;
    link_.ibr_revision = config.ibr_revision;
    int error = 0;
    auto links = sim_->Links();
    link_.device_handles.push_back(links.opener->Open(pc::device::DrivePath("simboard0"), error));
    ASSERT_TRUE(link_.Drive());
    port_ = std::make_unique<CVcomPort>(&ui_, links.open_serial(), links.flash_method);
    context_ = std::make_unique<TransferContext>(
        TransferContext{ui_, kBar, log_, console_, clock_, abort_, shutdown_, port_.get(), kTestPortTimeoutMs});
    if (!log_.IsOpen()) {
      ASSERT_TRUE(log_.Create(dir_ / "log.txt"));
    }
  }
  void TearDown() override {
    port_.reset();
    sim_.reset();
  }

  boardsim::Board& board() { return sim_->board(); }
  const TransferContext& context() const { return *context_; }
  TransferContext& context() { return *context_; }
  std::string port() const { return sim_->vcom()->PortPath(); }

  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    return (dir_ / name).string();
  }
  std::vector<std::string> Boxes() const { return BoxTexts(ui_); }
  // The percents set on the bar, in order, since ForgetPercents.
  std::vector<int> Percents() const {
    std::vector<int> percents = BarPositions(ui_, kBar);
    percents.erase(percents.begin(), percents.begin() + static_cast<std::ptrdiff_t>(forgotten_));
    return percents;
  }
  void ForgetPercents() { forgotten_ += Percents().size(); }
  // The board's transcript lines that begin with `prefix`.
  std::vector<std::string> BoardLines(const std::string& prefix) { return TranscriptLines(board(), prefix); }
  // Descriptors of this process open on `path`: a job leaves none behind.
  static int OpenDescriptors(const std::string& path) {
    int count = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    while (dirent* e = fds ? ::readdir(fds) : nullptr) {
      char target[PATH_MAX];
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) ++count;
    }
    if (fds) ::closedir(fds);
    return count;
  }
  // Nothing of a job stays open: the port, the file.
  void ExpectClosed(const std::string& path) {
    EXPECT_FALSE(port_->IsOpen());
    EXPECT_EQ(OpenDescriptors(path), 0);
  }

  TempDir dir_;
  pc::ManualClock clock_;
  TransferUi ui_;
  pc::LogFile log_;
  pc::TraceConsole console_;
  pc::ManualResetEvent abort_, shutdown_;
  std::unique_ptr<boardsim::SimulatedBoard> sim_;
  BoardLink link_;
  std::unique_ptr<CVcomPort> port_;
  std::unique_ptr<TransferContext> context_;
  size_t forgotten_ = 0;
};

}  // namespace writer
