// Where the production routines differ from the pages' routines: the
// messages they show, their status attempts and pauses, the placement of
// SPI and SD images, the erases of a range or of everything, the reserved
// sizes, the partitions and their images, and the format. Every way out
// closes the job's file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "media_fixture.h"
#include "text_file.h"

namespace fenwright {
namespace {

using boardsim::Fault;
using boardsim::FaultKind;

// 70,000 bytes are more than one 64 KB block (65,536) and not a whole number of 512-byte sectors:
// 136 sectors hold 69,632 bytes, so a partition image of this size needs 137.
constexpr size_t kFileSize = 70000;

class MediaJobsTest : public MediaTest {};

using Job = std::function<bool(ProductionMedia& m, const std::string& path)>;
// These wrappers give the routines one signature, so that a table row can name any of them as its
// job or as the step before it. What a routine needs besides the path, such as the image's number
// and start or the SDRAM address, must be set in the media object first.
Job NandBurn = [](ProductionMedia& m, const std::string& p) { return m.NandImageBurnDisk(p); };
Job NandVerify = [](ProductionMedia& m, const std::string& p) { return m.NandImageVerifyDisk(p); };
Job SpiBurn = [](ProductionMedia& m, const std::string& p) { return m.SpiImageBurnDisk(p); };
Job SpiVerify = [](ProductionMedia& m, const std::string& p) { return m.SpiImageVerifyDisk(p); };
Job SdBurn = [](ProductionMedia& m, const std::string& p) { return m.SdImageBurnDisk(p); };
Job SdVerify = [](ProductionMedia& m, const std::string& p) { return m.SdImageVerifyDisk(p); };
Job RawBurn = [](ProductionMedia& m, const std::string& p) { return m.SpiRawBurnDisk(p); };
Job RawVerify = [](ProductionMedia& m, const std::string& p) { return m.SpiRawVerifyDisk(p); };
Job Sdram = [](ProductionMedia& m, const std::string& p) { return m.SdramDownloadDisk(p); };
// Writes the image to the first partition and reads it back in the same call. That is why its
// read-back and compare faults need no earlier burn in the table.
Job NandPartitionImage = [](ProductionMedia& m, const std::string& p) { return m.WriteNandPartitionImage(p, 0); };
Job SdPartitionImage = [](ProductionMedia& m, const std::string& p) { return m.WriteSdPartitionImage(p, 1); };

struct FaultCase {
  const char* name;
  // An empty function tests false, so nullptr skips this step. It has to run without showing a
  // box, because the boxes are compared from the start of the test.
  Job before;  // a job that succeeds first (the burn a verify reads back), or nothing
  Fault fault;
  Job job;
  // The complete list of boxes expected, in order and to the last character. An empty list means
  // that the job fails without telling the user.
  std::vector<std::string> boxes;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The third value is how many times the fault strikes. One refusal is enough here, since these
// jobs do not send a refused header again.
Fault Refused(int command) { return {FaultKind::kCheckCondition, command, 1, 5}; }
Fault Fails(int command) { return {FaultKind::kFail, command}; }
Fault Corrupt() { return {FaultKind::kCorruptData, 'd', 1, 9}; }
// The status command itself succeeds but brings back a status byte of 1. One such answer fails a
// burn at once, whereas a status read that fails is tried again, as FinalStatusAttempts shows.
Fault BadStatus() { return {FaultKind::kStatusByte, 'e', 1, 1}; }
// Fills the fault column for a job that fails by itself, here the verify of an image that was
// never burned.
Fault NoFault() { return {FaultKind::kStatusByte, 'x', 1, 0}; }  // never met

// The same fault gives different texts in different routines, and the rows keep these differences:
// a refused header shows "Write Process error" in a NAND burn, "Writer Process error !" in the
// SDRAM download and nothing in a raw SPI burn. Even the line break at the end of "Compare Error
// !\n" counts. Making the texts uniform in the routines would fail these rows.
const FaultCase kFaults[] = {
    {"NandBurnHeader", nullptr, Refused('a'), NandBurn, {"Write Process error"}},
    {"SpiBurnHeader", nullptr, Refused('a'), SpiBurn, {"Write Process error"}},
    {"SdBurnHeader", nullptr, Refused('a'), SdBurn, {"Write Process error"}},
    {"SdramHeader", nullptr, Refused('a'), Sdram, {"Writer Process error !"}},
    {"RawBurnHeaderIsSilent", nullptr, Refused('a'), RawBurn, {}},
    {"NandVerifyHeader", NandBurn, Refused('a'), NandVerify, {"Verification fails"}},
    {"SpiVerifyHeaderIsSilent", SpiBurn, Refused('a'), SpiVerify, {}},
    {"SdVerifyHeader", SdBurn, Refused('a'), SdVerify, {"Write Process error"}},
    {"RawVerifyHeaderIsSilent", RawBurn, Refused('a'), RawVerify, {}},
    {"NandReadBack", NandBurn, Fails('d'), NandVerify, {"Get File Data Failed !\n"}},
    {"SpiReadBack", SpiBurn, Fails('d'), SpiVerify, {"Get File Data Failed !\n"}},
    {"RawReadBackIsSilent", RawBurn, Fails('d'), RawVerify, {}},
    {"PartitionReadBackIsSilent", nullptr, Fails('d'), NandPartitionImage, {}},
    {"NandDifference", NandBurn, Corrupt(), NandVerify, {"Compare Error !\n"}},
    {"SdDifference", SdBurn, Corrupt(), SdVerify, {"Compare Error !\n"}},
    {"RawDifference", RawBurn, Corrupt(), RawVerify, {"Compare Error !"}},
    {"PartitionDifference", nullptr, Corrupt(), SdPartitionImage, {"Compare Error !"}},
    {"NandStatus", nullptr, BadStatus(), NandBurn, {"Get Information error"}},
    {"RawStatus", nullptr, BadStatus(), RawBurn, {"Get Information error"}},
    {"SdramStatus", nullptr, BadStatus(), Sdram, {"return value error !"}},
    {"DataRefused", nullptr, Fails('c'), SdBurn, {"Update error !"}},
    {"PartitionDataRefused", nullptr, Fails('c'), NandPartitionImage, {"Update error !"}},
    {"PartitionHeader", nullptr, Refused('a'), SdPartitionImage, {"Write Process error"}},
    {"PartitionWithoutItsPlace",
     nullptr,
     Fails('e'),
     NandPartitionImage,
     {"Get the start sector and size of partition 0 to be failed"}},
    {"VerifyOfAnImageNotThere", nullptr, NoFault(), NandVerify, {"Verification fails"}},
};

class FaultTest : public MediaTest, public testing::WithParamInterface<FaultCase> {};

// Each case gets a new board, has both disks split so that the partition jobs have a target, runs
// the optional first job, and only then meets its fault.
TEST_P(FaultTest, ShowsItsOwnTextAndClosesTheFile) {
  const FaultCase& c = GetParam();
  Start();
  ProductionMedia& m = media();
  // The burn and the verify after it use the same number, 3, by which the verify finds the image
  // on the board.
  m.image = {3, "image", 0, 0, 4};
  // 1000 sectors are 512,000 bytes, so the 137 sectors of the test image fit and no partition job
  // on this volume fails for its size.
  m.recipe.volume_sectors[0] = 1000;
  ASSERT_TRUE(m.PartitionNandDisk());
  ASSERT_TRUE(m.PartitionSdDisk());
  const auto path = WriteFile("image.bin", Pattern(kFileSize));
  if (c.before) {
    ASSERT_TRUE(c.before(m, path));
  }
  // Injected only now, because a fault that strikes once would otherwise be used up by the splits
  // or by the burn, and the job under test would meet a healthy board.
  board().InjectFault(c.fault);
  EXPECT_FALSE(c.job(m, path));
  EXPECT_EQ(Boxes(), c.boxes);
  // Checked after a failure, where an early return could leave the file open.
  EXPECT_EQ(writer::TransferTest::OpenDescriptors(path), 0);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Jobs, FaultTest, testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaJobsTest, FilesThatCannotBeSent) {
  Start();
  media().recipe.volume_sectors[0] = 1000;
  ASSERT_TRUE(media().PartitionNandDisk());
  const auto missing = (dir_ / "missing.bin").string();
  const auto empty = WriteFile("empty.bin", {});
  struct Case {
    const char* name;
    Job job;
    std::string path;
    bool result;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"SDRAM, missing", Sdram, missing, false, {"Open file failed in write file(2)"}},
      {"SPI image, missing", SpiBurn, missing, false, {"Open file failed in write file!"}},
      {"SPI image verify, missing", SpiVerify, missing, false, {"Open file failed in write file"}},
      {"NAND image, missing", NandBurn, missing, false, {"Open file failed in write file"}},
      {"partition, missing", NandPartitionImage, missing, false, {"Open file failed in write file"}},
      // A folder opens for reading too, with a length that means nothing.
      {"NAND image, a folder", NandBurn, dir_.folder(), false, {"Open file failed in write file"}},
      {"partition, a folder", NandPartitionImage, dir_.folder(), false, {"Open file failed in write file"}},
      {"NAND image, empty", NandBurn, empty, false, {"File length is zero\n"}},
      {"partition, empty", NandPartitionImage, empty, false, {"File length is zero"}},
      {"NAND image, no path", NandBurn, "", false, {}},
      {"partition, no path: nothing to write", NandPartitionImage, "", true, {}},
  };
  // Every case gets its own dialog and box list, while the board with its split NAND disk stays
  // the same. The transcript is cleared each time, so that a header seen below belongs to this
  // case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board().ClearTranscript();
    pc::FakeUiServices ui;
    CFenwrightDlg dlg(ui, dir_.folder(), sim_->Links(), clock_);
    // Hands over the open drive. Without it each routine would stop at "No Device Handle" before
    // looking at the file.
    dlg.Link() = dlg_->Link();
    EXPECT_EQ(c.job(dlg.Media(), c.path), c.result);
    EXPECT_EQ(writer::BoxTexts(ui), c.boxes);
    EXPECT_TRUE(BoardLines("a ").empty()) << "nothing is sent";
  }
  // Without the board's drive every routine says so.
  CFenwrightDlg unplugged(ui_, dir_.folder(), sim_->Links(), clock_);
  EXPECT_FALSE(unplugged.Media().NandEraseDisk());
  // With a drive, an empty path means nothing to write and succeeds. The failure here shows that
  // the drive is checked before the path.
  EXPECT_FALSE(unplugged.Media().WriteSdPartitionImage("", 0));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"No Device Handle", "No Device Handle"}));
}

// A file that ends early or changes size while it is sent or compared fails
// the job with the file's own message, even when what was read matched.
TEST_F(MediaJobsTest, FileThatChangesDuringTheJob) {
  enum Change { kShrinks, kGrows };
  for (Change change : {kShrinks, kGrows}) {
    for (bool verify : {false, true}) {
      SCOPED_TRACE(std::string(change == kShrinks ? "shrinks" : "grows") + (verify ? ", verify" : ", burn"));
      // Renews the board and the dialog but not ui_, whose boxes pile up over the four rounds.
      // Hence only those after `shown` are compared below.
      Start();
      const auto path = WriteFile("image.bin", Pattern(kFileSize));
      if (verify) {
        ASSERT_TRUE(NandBurn(media(), path));
      }
      const size_t shown = Boxes().size();
      bool changed = false;
      // Set after the burn that a verify needs, so that burn runs undisturbed. The file changes
      // once, at the first bar position above 0, when the job is already under way: from 70,000
      // bytes to 4,096 or to 140,000. In a grown file the first 70,000 bytes still match, so
      // comparing them is not enough to notice it.
      ui_.on_progress = [&](int id, int percent) {
        if (id != kIdProgress || changed || percent == 0) return;
        changed = true;
        std::filesystem::resize_file(path, change == kShrinks ? 4096 : 2 * kFileSize);
      };
      EXPECT_FALSE((verify ? NandVerify : NandBurn)(media(), path));
      const auto boxes = Boxes();
      EXPECT_EQ(std::vector<std::string>(boxes.begin() + static_cast<long>(shown), boxes.end()),
                std::vector<std::string>{"Open file failed in write file"});
      EXPECT_EQ(writer::TransferTest::OpenDescriptors(path), 0);
      // The callback refers to locals of this round, and the next round's first burn would call it
      // after they are gone.
      ui_.on_progress = nullptr;
    }
  }
}

// Each routine reads the final status as often as it may, with its own
// pauses; one more failure fails the job.
TEST_F(MediaJobsTest, FinalStatusAttempts) {
  struct Case {
    const char* name;
    std::function<bool(ProductionMedia&, const std::string&)> job;
    uint32_t attempts;
    uint32_t wait_ms, pause_ms;
  };
  const Case cases[] = {
      {"NAND image", NandBurn, 5, 100, 0},
      {"SPI image", SpiBurn, 10, 100, 0},
      {"SPI raw", RawBurn, 10, 100, 0},
      {"SD image", SdBurn, 50, 100, 200},
      {"SD erase", [](ProductionMedia& m, const std::string&) { return m.SdEraseDisk(); }, 10, 100, 0},
      {"NAND reserved", [](ProductionMedia& m, const std::string&) { return m.NandSetReservedSizeDisk(); }, 5, 100, 0},
      {"SD reserved", [](ProductionMedia& m, const std::string&) { return m.SdSetReservedSizeDisk(); }, 5, 100, 0},
  };
  const auto path = WriteFile("f.bin", Pattern(1000));
  for (const Case& c : cases) {
    // Tries both sides of the limit. For the NAND image, four failures leave the fifth read to
    // succeed, and five fail the job.
    for (uint32_t failures : {c.attempts - 1, c.attempts}) {
      SCOPED_TRACE(std::string(c.name) + ", failures " + std::to_string(failures));
      Start();
      media().image = {1, "f", 0, 0, 0};
      board().InjectFault({FaultKind::kFail, 'e', failures});
      const size_t boxes_before = Boxes().size();
      // The clock also runs on through Start(), so only the sleeps from here on belong to the job.
      const auto sleeps_before = clock_.Sleeps().size();
      const bool ok = c.job(media(), path);
      EXPECT_EQ(ok, failures < c.attempts);
      const auto all_sleeps = clock_.Sleeps();
      const std::vector<uint32_t> sleeps(all_sleeps.begin() + static_cast<std::ptrdiff_t>(sleeps_before),
                                         all_sleeps.end());
      std::vector<uint32_t> expected{c.wait_ms};
      // Pauses lie between attempts, with none after the last. The SD image thus sleeps 100 ms
      // once and then 200 ms 49 times, whether the 50th read succeeds or fails. A pause of 0 is
      // not recorded as a sleep at all.
      if (c.pause_ms) expected.insert(expected.end(), c.attempts - 1, c.pause_ms);
      EXPECT_EQ(sleeps, expected);
      const auto boxes = Boxes();
      EXPECT_EQ(boxes.size() - boxes_before, ok ? 0u : 1u);
      if (!ok) {
        EXPECT_EQ(boxes.back(), "Get Information error");
      }
    }
  }
}

// The SDRAM download reads its one status after 200 ms, and none when the
// data runs.
TEST_F(MediaJobsTest, SdramStatusOnlyWhenStored) {
  Start();
  const auto path = WriteFile("f.bin", Pattern(1000));
  media().sdram_address = 0x10000;
  board().InjectFault(BadStatus());
  EXPECT_FALSE(media().SdramDownloadDisk(path));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"return value error !"});
  EXPECT_EQ(clock_.Sleeps(), std::vector<uint32_t>{200});
  EXPECT_EQ(BoardLines("e ").size(), 1u);
  media().sdram_run = true;
  // Another address than the first download's, so the run address checked below can only come from
  // this one.
  media().sdram_address = 0x20000;
  EXPECT_TRUE(media().SdramDownloadDisk(path));
  EXPECT_TRUE(board().sdram_run);
  EXPECT_EQ(board().sdram_run_address, 0x20000u);
  EXPECT_EQ(BoardLines("e ").size(), 1u) << "no status read after a run";
  EXPECT_EQ(clock_.Sleeps().size(), 1u);
}

// The first steps of a board: the placement cursor starts over for every
// target, SPI and SPIRAW ask the flash size, NAND pushes its geometry.
TEST_F(MediaJobsTest, FirstStepsOfABoard) {
  ASSERT_TRUE(pc::WriteTextFile(dir_ / "SPIFLASH ID.ini", "[ID]\nef4015 7\n"));
  ASSERT_TRUE(pc::WriteTextFile(dir_ / "NAND ID.ini", "[1stID]\nEC DA 10 95 44 64 2048 5\n"));
  struct Case {
    const char* name;
    uint8_t target;
    std::vector<std::string> commands;  // what goes to the board
  };
  // The commands are compared as a whole and in order. SPIRAW asks the size with "e 7 0", finds it
  // unknown, goes on with "e 8 0" and "f 6 4", and then asks the size again. SD sends nothing, yet
  // its cursor must still be reset.
  const Case cases[] = {
      {"NAND", kTargetNand, {"e 6 0", "f 2 4", "f 3 4", "f 15 4"}},
      {"SD", kTargetSd, {}},
      {"SPI, size known", kTargetSpi, {"e 7 0"}},
      {"SPIRAW, size from the table", kTargetSpiRaw, {"e 7 0", "e 8 0", "f 6 4", "e 7 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boardsim::BoardConfig config;
    // The same value as in the table file written above. It must be in the configuration before
    // Start() builds the board.
    if (c.target == kTargetSpiRaw) config.spi_table_value = 7;
    Start(config);
    dlg_->settings.target = c.target;
    // A leftover from an earlier board, which IdentifyFlash() has to clear.
    media().placement_cursor = 5;
    EXPECT_TRUE(dlg_->IdentifyFlash());
    EXPECT_EQ(media().placement_cursor, 0u);
    EXPECT_EQ(board().Transcript(), c.commands);
    EXPECT_TRUE(Boxes().empty());
  }
}

// A flash size that cannot be asked ends the run in red, the drive closed,
// and the station free for the next board after 3 s.
TEST_F(MediaJobsTest, FailedSpiSizeEndsTheRunInRed) {
  Start();
  dlg_->settings.target = kTargetSpi;
  // Starts from a success and a busy station, so that the red status and the count of 0 below must
  // come from the failure.
  dlg_->SetStatus("Mass Storage connected                       ", kStatusSuccess);
  dlg_->Busy() = 1;
  board().InjectFault({FaultKind::kFail, 'e'});
  EXPECT_FALSE(dlg_->IdentifyFlash());
  EXPECT_EQ(ui_.Text(kIdStatus),
            std::string(kSpiSizeFailure) + "\nThe SPI flash size query did not reach the board: Input/output error");
  EXPECT_EQ(dlg_->StatusState(), kStatusFailure);
  EXPECT_EQ(ui_.TextColour(kIdStatus), StatusColour(kStatusFailure));
  // Start() put an open drive into the link, so a null here means that the failure path dropped
  // it.
  EXPECT_EQ(dlg_->Link().Drive(), nullptr);
  EXPECT_EQ(clock_.Sleeps(), std::vector<uint32_t>{kFailureHoldMs});
  EXPECT_EQ(dlg_->Busy(), 0);
}

}  // namespace
}  // namespace fenwright
