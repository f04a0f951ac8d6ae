// How the transfer routines end when the board misbehaves: wrong, short or
// missing acknowledgements, failure progress words, writes the port takes
// short, a board that stops answering, failing commands and status reads,
// and the user's Abort or the window's closing at a given block. Every job
// ends as its link says, with nothing left open.
#include <gtest/gtest.h>

#include <thread>

#include "disk_transfers.h"
#include "transfer_fixture.h"
#include "vcom_transfers.h"

namespace writer {
namespace {

using boardsim::Fault;
using boardsim::FaultKind;
using Texts = std::vector<std::string>;

constexpr size_t kFileSize = 3 * kVcomBlock + 5;

class FaultTest : public TransferTest {
 public:
  void SetUp() override {
    Start();
    path_ = WriteFile("image.bin", Pattern(kFileSize));
  }
  ImageFields Fields() const { return {1, "image", 0, 0, 4}; }
  std::string path_;
  RAW_TRANSFER_HEAD kept_raw_;
  NORBOOT_NAND_HEAD kept_image_;
};

using VcomJobCall = bool (*)(FaultTest& t);

bool NandBurn(FaultTest& t) {
  return NandImageBurnVcom(t.context(), t.port(), t.path_, t.Fields(), t.kept_image_);
}

struct VcomFaultCase {
  const char* name;
  Fault fault;
  VcomJobCall job;
  Texts boxes;
};

class VcomFaultTest : public FaultTest, public testing::WithParamInterface<VcomFaultCase> {};

TEST_P(VcomFaultTest, TheJobFailsWithItsMessageAndClosesEverything) {
  const VcomFaultCase& c = GetParam();
  context().port_timeout_ms = kSilentPortTimeoutMs;
  sim_->vcom()->InjectFault(c.fault);
  EXPECT_FALSE(c.job(*this));
  EXPECT_EQ(Boxes(), c.boxes);
  ExpectClosed(path_);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VcomFaultTest,
    testing::Values(
        VcomFaultCase{"WrongAck", {FaultKind::kWrongAck}, NandBurn, {"ACK error !"}},
        VcomFaultCase{"ShortAck", {FaultKind::kShortAck}, NandBurn, {"ACK error !"}},
        VcomFaultCase{"WrongAckOnTheLastBlock", {FaultKind::kWrongAck, -1, 4}, NandBurn, {"ACK error !"}},
        VcomFaultCase{"ErrorProgress", {FaultKind::kErrorProgress}, NandBurn, {"Burn error"}},
        VcomFaultCase{"HeaderWrittenShort", {FaultKind::kShortWrite, -1, 1, 10}, NandBurn, {"Write NAND head error"}},
        // The header goes whole, the first block is cut: the job may not go
        // on without it.
        VcomFaultCase{"BlockWrittenShort", {FaultKind::kShortWrite, -1, 2, 1000}, NandBurn, {"ACK error !"}},
        VcomFaultCase{"SilentBoard", {FaultKind::kNoAnswer}, NandBurn, {"ACK error !"}},
        VcomFaultCase{"SilentBoardSdram",
                      {FaultKind::kNoAnswer},
                      [](FaultTest& t) { return SdramDownloadVcom(t.context(), t.port(), t.path_, 0x8000, false); },
                      {"SDRAM head ACK error !"}},
        VcomFaultCase{"RawHeaderWrittenShort",
                      {FaultKind::kShortWrite, -1, 1, 4},
                      [](FaultTest& t) { return NorRawBurnVcom(t.context(), t.port(), t.path_, 0, t.kept_raw_); },
                      {"Write RAW NOR head error"}},
        VcomFaultCase{"RawErrorProgress",
                      {FaultKind::kErrorProgress},
                      [](FaultTest& t) { return SpiRawBurnVcom(t.context(), t.port(), t.path_, t.kept_raw_); },
                      {"Burn error"}},
        VcomFaultCase{"EraseErrorProgress",
                      {FaultKind::kErrorProgress},
                      [](FaultTest& t) { return NorEraseVcom(t.context(), t.port(), true, 0); },
                      {"Erase error"}},
        VcomFaultCase{"NandEraseHeaderShortIsSilent",
                      {FaultKind::kShortWrite, -1, 1, 10},
                      [](FaultTest& t) { return NandEraseVcom(t.context(), t.port(), false, 1); },
                      {}},
        VcomFaultCase{"NorModifyHeaderShort",
                      {FaultKind::kShortWrite, -1, 1, 10},
                      [](FaultTest& t) { return NorImageModifyVcom(t.context(), t.port(), 1, kNorActive); },
                      {"NOR write modify head error !!!"}},
        VcomFaultCase{"ModifyOfASilentBoard",
                      {FaultKind::kNoAnswer},
                      [](FaultTest& t) { return SpiImageModifyVcom(t.context(), t.port(), 1, 0); },
                      {"ACK error !"}},
        VcomFaultCase{"VerifyOfASilentBoard",
                      {FaultKind::kNoAnswer},
                      [](FaultTest& t) {
                        t.kept_raw_.length = static_cast<uint32_t>(kFileSize);  // as a burn of the file left it
                        return NorRawVerifyVcom(t.context(), t.port(), t.path_, t.kept_raw_);
                      },
                      {"ACK error !"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The Abort or the window's closing at block k of a burn, of a verify and
// during an erase's progress: false without a message, the port and the
// file closed, and nothing more sent.
TEST_F(FaultTest, AbortOrClosingAtABlockStopsTheVcomJob) {
  const auto big = WriteFile("big.bin", Pattern(20 * kVcomBlock));  // 5 % a block
  for (auto* event : {&abort_, &shutdown_}) {
    for (int k : {1, 7, 19}) {
      SCOPED_TRACE(k);
      Start();
      ui_.on_progress = [event, k](int percent) {
        if (percent == 5 * k) event->Set();
      };
      EXPECT_FALSE(NandImageBurnVcom(context(), port(), big, Fields(), kept_image_));
      event->Reset();
      EXPECT_TRUE(Boxes().empty());
      ExpectClosed(big);
      EXPECT_EQ(Percents().back(), 5 * k);
      // The block after k went out before the test found the event.
      EXPECT_LE(BoardLines("block").size(), static_cast<size_t>(k + 1));
      if (k + 1 < 20) {
        EXPECT_TRUE(board().nand.table.empty());
      }
    }
  }
  ui_.on_progress = nullptr;

  // A verify stops the same way; an erase before the next progress word.
  Start();
  RAW_TRANSFER_HEAD kept;
  ASSERT_TRUE(SpiRawBurnVcom(context(), port(), big, kept));
  ui_.on_progress = [&](int percent) {
    if (percent == 35) abort_.Set();
  };
  EXPECT_FALSE(SpiRawVerifyVcom(context(), port(), big, kept));
  EXPECT_EQ(Percents().back(), 35);
  abort_.Reset();
  ExpectClosed(big);
  Start();  // the board still waits for the verdict the verify never sent
  ui_.on_progress = [&](int percent) {
    if (percent == 50) abort_.Set();
  };
  EXPECT_FALSE(SpiEraseVcom(context(), port(), true, 0));
  EXPECT_EQ(Percents().back(), 50);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(port_->IsOpen());
  ui_.on_progress = nullptr;
}

// A job waiting on a board that never answers, with no time-out of its
// own: only the Abort can end the wait, and it does.
TEST_F(FaultTest, AbortEndsAWaitOnASilentBoard) {
  context().port_timeout_ms = UINT32_MAX;
  sim_->vcom()->InjectFault({FaultKind::kNoAnswer});
  std::thread user([this] {
    while (BoardLines("header").empty()) std::this_thread::yield();
    abort_.Set();
  });
  EXPECT_FALSE(NandImageBurnVcom(context(), port(), path_, Fields(), kept_image_));
  user.join();
  EXPECT_TRUE(Boxes().empty());
  ExpectClosed(path_);
}

// A verify against a file shorter or longer than the burn whose header it
// sends again fails before anything goes to the board; the board, not left
// waiting for blocks and verdicts, takes the next burns.
TEST_F(FaultTest, VcomVerifyOfAFileOfAnotherLengthSendsNothing) {
  ASSERT_TRUE(NandBurn(*this));
  RAW_TRANSFER_HEAD kept_raw;
  ASSERT_TRUE(SpiRawBurnVcom(context(), port(), path_, kept_raw));
  for (size_t length : {size_t{kVcomBlock}, kFileSize + 1}) {
    SCOPED_TRACE(length);
    const auto other = WriteFile("other.bin", Pattern(length));
    board().ClearTranscript();
    EXPECT_FALSE(NandImageVerifyVcom(context(), port(), other, kept_image_, 1));
    EXPECT_FALSE(SpiRawVerifyVcom(context(), port(), other, kept_raw));
    EXPECT_TRUE(BoardLines("header").empty());
    ExpectClosed(other);
    EXPECT_TRUE(NandBurn(*this));
    EXPECT_TRUE(NandBurn(*this));
  }
  EXPECT_TRUE(Boxes().empty());
}

// A board that claims fewer images than it sends leaves records in the
// port; the next job's open drops them, so the burn reads its own
// acknowledgements.
TEST_F(FaultTest, BytesLeftInThePortAreDroppedWhenTheNextJobOpensIt) {
  for (uint32_t n = 1; n <= 3; ++n)
    ASSERT_TRUE(NandImageBurnVcom(context(), port(), path_, {n, "image", 0, 0, 4 * n}, kept_image_));
  sim_->vcom()->InjectFault({FaultKind::kTableCount, -1, 1, 1});
  ASSERT_EQ(port_->Open(port(), 2048, 2048), 0u);
  port_->ChooseMethod(kMethodReadNandTable);
  std::vector<NORBOOT_NAND_HEAD> table;
  EXPECT_EQ(ReadImageTableVcom(*port_, table), VcomTableRead::kOk);
  EXPECT_EQ(table.size(), 1u);
  port_->Close();
  EXPECT_TRUE(NandImageBurnVcom(context(), port(), path_, {4, "image", 0, 0, 16}, kept_image_));
  EXPECT_TRUE(Boxes().empty());
}

using DiskJobCall = bool (*)(FaultTest& t);

bool NandBurnDisk(FaultTest& t) {
  return NandImageBurnDisk(t.link_, t.context(), t.path_, t.Fields(), t.kept_image_);
}

struct DiskFaultCase {
  const char* name;
  Fault fault;
  DiskJobCall job;
  bool done;
  Texts boxes;
  int logged;  // "Result:" lines in log.txt
};

class DiskFaultTest : public FaultTest, public testing::WithParamInterface<DiskFaultCase> {};

TEST_P(DiskFaultTest, TheJobEndsAsItsTargetSays) {
  const DiskFaultCase& c = GetParam();
  board().InjectFault(c.fault);
  EXPECT_EQ(c.job(*this), c.done);
  EXPECT_EQ(Boxes(), c.boxes);
  ExpectClosed(path_);
  const auto log = pc::ReadBinaryFile(dir_ / "log.txt").value_or("");
  size_t results = 0;
  for (size_t at = log.find("Result:"); at != std::string::npos; at = log.find("Result:", at + 1)) ++results;
  EXPECT_EQ(results, static_cast<size_t>(c.logged));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DiskFaultTest,
    testing::Values(
        DiskFaultCase{"DataCommandFails", {FaultKind::kFail, 'c'}, NandBurnDisk, false, {"Update error !"}, 0},
        DiskFaultCase{"DataTakenShort", {FaultKind::kShortData, 'c', 1, 100}, NandBurnDisk, false, {"Update error !"}, 0},
        DiskFaultCase{"BoardStopsAnswering", {FaultKind::kNoAnswer, 'c', 100}, NandBurnDisk, false, {"Update error !"},
                      0},
        DiskFaultCase{"BoardDropsOff", {FaultKind::kDropOff, 'c'}, NandBurnDisk, false, {"Update error !"}, 0},
        DiskFaultCase{"HeaderRefused", {FaultKind::kCheckCondition, 'a', 1, 5}, NandBurnDisk, false, {}, 1},
        DiskFaultCase{"StatusByteNotZero", {FaultKind::kStatusByte, 'e', 1, 1}, NandBurnDisk, false, {}, 0},
        DiskFaultCase{"StatusFailsEveryAttempt", {FaultKind::kFail, 'e', 5}, NandBurnDisk, false, {}, 5},
        DiskFaultCase{"StatusFailsFourTimesThenPasses", {FaultKind::kFail, 'e', 4}, NandBurnDisk, true, {}, 4},
        DiskFaultCase{"ReadBackFails",
                      {FaultKind::kFail, 'd'},
                      [](FaultTest& t) {
                        return SpiRawBurnDisk(t.link_, t.context(), t.path_) &&
                               SpiRawVerifyDisk(t.link_, t.context(), t.path_);
                      },
                      false,
                      {},
                      0},
        DiskFaultCase{"ReadBackCorrupted",
                      {FaultKind::kCorruptData, 'd', 1, 7},
                      [](FaultTest& t) {
                        return NandBurnDisk(t) && NandImageVerifyDisk(t.link_, t.context(), t.path_, t.Fields());
                      },
                      false,
                      {},
                      0}),
    [](const auto& info) { return std::string(info.param.name); });

// How often each target reads the status and how long it pauses between
// attempts: the attempt before the last may still succeed; with all of
// them failing the job fails.
struct StatusCase {
  const char* name;
  DiskJobCall job;
  int attempts;
  uint32_t pause_ms;
};

class StatusTest : public FaultTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTest, StatusFailingKTimesThenPassing) {
  const StatusCase& c = GetParam();
  for (int failures : {c.attempts - 1, c.attempts}) {
    SCOPED_TRACE(failures);
    SetUp();
    if (failures > 0) board().InjectFault({FaultKind::kFail, 'e', static_cast<uint32_t>(failures)});
    const size_t before = clock_.Sleeps().size();
    EXPECT_EQ(c.job(*this), failures < c.attempts);
    std::vector<uint32_t> pauses(1, 100);
    pauses.insert(pauses.end(), static_cast<size_t>(c.pause_ms ? std::min(failures, c.attempts - 1) : 0),
                  c.pause_ms);
    const auto sleeps = clock_.Sleeps();
    EXPECT_EQ(std::vector<uint32_t>(sleeps.begin() + static_cast<std::ptrdiff_t>(before), sleeps.end()), pauses);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, StatusTest,
    testing::Values(
        StatusCase{"NandImage", NandBurnDisk, 5, 0},
        StatusCase{"SpiImage",
                   [](FaultTest& t) { return SpiImageBurnDisk(t.link_, t.context(), t.path_, t.Fields(), t.kept_image_); },
                   10, 0},
        StatusCase{"SdImage",
                   [](FaultTest& t) {
                     ImageFields f = t.Fields();
                     f.start = 0x40;
                     return SdImageBurnDisk(t.link_, t.context(), t.path_, f, t.kept_image_);
                   },
                   50, 200},
        StatusCase{"NorRaw", [](FaultTest& t) { return NorRawBurnDisk(t.link_, t.context(), t.path_, 0, t.kept_raw_); },
                   5, 0},
        StatusCase{"SpiRaw", [](FaultTest& t) { return SpiRawBurnDisk(t.link_, t.context(), t.path_); }, 10, 0},
        StatusCase{"Sdram", [](FaultTest& t) { return SdramDownloadDisk(t.link_, t.context(), t.path_, 0x8000, false); },
                   1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The disk link ignores the page's Abort (a started job runs to its end);
// the window's closing stops it before its next piece.
TEST_F(FaultTest, DiskJobsRunOnThroughAbortButStopWhenTheWindowCloses) {
  const auto big = WriteFile("big.bin", Pattern(4 * kMaxTransferBytes));
  abort_.Set();
  EXPECT_TRUE(SpiRawBurnDisk(link_, context(), big));
  EXPECT_EQ(BoardLines("c ").size(), 4u);
  abort_.Reset();

  board().ClearTranscript();
  ui_.on_progress = [&](int percent) {
    if (percent == 50) shutdown_.Set();
  };
  EXPECT_FALSE(NandImageBurnDisk(link_, context(), big, Fields(), kept_image_));
  EXPECT_EQ(BoardLines("c ").size(), 2u);
  EXPECT_TRUE(Boxes().empty());
  ExpectClosed(big);
}

}  // namespace
}  // namespace writer
