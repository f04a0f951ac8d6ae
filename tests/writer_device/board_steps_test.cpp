// AddPMPdevice and IbrConnect: the board identified and its revision
// decided from each drive's own descriptor, the command transcript of the
// boot-ROM connect for every chip family and revision and for the older
// series, and the refusals that send nothing.
#include "board_steps.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ddr_settings.h"
#include "disk_transfers.h"
#include "fake_scsi_device.h"
#include "firmware_image.h"
#include "step_fixture.h"
#include "updatepmp.h"

namespace writer {
namespace {

using boardsim::Stage;
using Lines = std::vector<std::string>;

const char* BootPid(int family) { return family == 1 ? "9396" : family == 2 ? "9596" : "9296"; }

// The writer file's body as the stand-in files hold it: 70000 bytes at
// 0x800000, sent in two pieces.
const Lines kBody = {"U 00800000", "r 65536", "r 4464", "run 00800000"};

Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct TranscriptCase {
  const char* name;
  int family, revision;
  const char* ini;
  int revision_after;  // what AddPMPdevice and LoadDdrSettings leave
  Lines expected;
};

class TranscriptTest : public StepTest, public testing::WithParamInterface<TranscriptCase> {};

// A board in the boot ROM: identified by its boot-ROM product, DDR settings
// loaded for its family, then the boot-ROM connect.
TEST_P(TranscriptTest, IbrConnectSendsWhatTheFamilyAndRevisionNeed) {
  const TranscriptCase& c = GetParam();
  Start({.config = {.family = c.family, .ibr_revision = c.revision}}, c.ini);
  ASSERT_TRUE(AddPMPdevice(link_, context(), BootPid(c.family)));
  link_.family_known = true;
  link_.chip_family = c.family;
  ASSERT_EQ(LoadDdrSettings(link_, dir_.folder()), 0);
  EXPECT_EQ(link_.ibr_revision, c.revision_after);
  board().ClearTranscript();
  ASSERT_EQ(IbrConnect(link_, context()), IbrResult::kOk);
  EXPECT_EQ(board().Transcript(), c.expected);
  EXPECT_EQ(link_.firmware_version, " 2026/06/15-V01");
  EXPECT_EQ(link_.firmware_length, 70000u);
  clock_.Advance(300);
  EXPECT_EQ(board().CurrentStage(), Stage::kWriter);
  EXPECT_EQ(board().sdram.Read(0x800000, 4), (std::vector<uint8_t>{0x70, 0x8F, 0xAE, 0xCD}));
  EXPECT_TRUE(ui_.MessageBoxes().empty());
}

constexpr const char* kSkew = "[CLOCK_SKEW]\nDQSODS=00001010\nCKDQSDS=00888800\n";

INSTANTIATE_TEST_SUITE_P(
    Families, TranscriptTest,
    testing::Values(
        TranscriptCase{"Family1Revision1ClockSkew", 1, 1,
                       "[CLOCK_SKEW]\nDQSODS=00001010\nCKDQSDS=00888800\n[K5T40 USER_DEFINE]\nB0003008=0000805A\n", 1,
                       Join({"Q 1", "R 00001010", "S 00888800"}, kBody)},
        TranscriptCase{"Family1Revision2Registers", 1, 2,
                       "[M6610 USER_DEFINE]\nB0003008=0000805A\nB0003004=21\n[K5T40 USER_DEFINE]\nB0003004=00000099\n",
                       2, Join({"Q 1", "R b0003008", "S 0000805a", "R b0003004", "S 00000021"}, kBody)},
        // No register section: family 1 falls back to revision 1 and its clock skew.
        TranscriptCase{"Family1WithoutSection", 1, 2, kSkew, 1, Join({"Q 1", "R 00001010", "S 00888800"}, kBody)},
        TranscriptCase{"Family2Registers", 2, 2, "[USER_DEFINE]\nB0003008=0000805A\n55AA55AA=00000001\n", 2,
                       Join({"Q 1", "R b0003008", "S 0000805a"}, kBody)},
        TranscriptCase{"Family2WithoutSection", 2, 1, kSkew, 1, Join({"Q 1"}, kBody)},
        // Family 3, revision 2: table 2, the read step, and one more probe.
        TranscriptCase{"Family3Revision2Table2", 3, 2, "[K5T46 USER_DEFINE]\n5A5A5A5A=00000002\n", 2,
                       Join({"Q 1", "R b0003000", "S 01130476", "R b0003000", "S 01030476", "U 001aaaa8", "q 4", "Q 1"},
                            kBody)},
        // Revision 1: the table register is a register like any other.
        TranscriptCase{"Family3Revision1", 3, 1, "[M6612 USER_DEFINE]\n5A5A5A5A=00000000\n", 1,
                       Join({"Q 1", "R 5a5a5a5a", "S 00000000"}, kBody)}),
    [](const testing::TestParamInfo<TranscriptCase>& info) { return info.param.name; });

// Table 0 of family 3 with revision 2: sixteen register writes.
TEST_F(StepTest, TableZeroSendsSixteenRegisters) {
  Start({.config = {.family = 3, .ibr_revision = 2}}, "[K5T46 USER_DEFINE]\n5A5A5A5A=00000000\n");
  ASSERT_TRUE(AddPMPdevice(link_, context(), "9296"));
  link_.family_known = true;
  link_.chip_family = 3;
  ASSERT_EQ(LoadDdrSettings(link_, dir_.folder()), 0);
  ASSERT_EQ(IbrConnect(link_, context()), IbrResult::kOk);
  const auto writes = board().RegisterWrites();
  ASSERT_EQ(writes.size(), 16u);
  EXPECT_EQ(writes.front(), std::make_pair(0xB0003008u, 0x0000805Au));
  EXPECT_EQ(writes.back(), std::make_pair(0xB0003004u, 0x00000020u));
}

// The older series: the first stage takes "musb.bin"'s body at the recovery
// address, the second stage the rest of the file at 0xE00000, and the board
// ends as the older writer.
TEST_F(StepTest, OlderSeriesTakesTheBodyThenTheTail) {
  Start({.config = {.family = 0}});
  ASSERT_TRUE(AddPMPdevice(link_, context(), "B190"));
  board().ClearTranscript();
  ASSERT_EQ(IbrConnect(link_, context()), IbrResult::kOk);
  EXPECT_EQ(board().Transcript(), (Lines{"Q 1", "U ffe76000", "r 8192", "run ffe76000"}));
  EXPECT_EQ(link_.firmware_length, 8192u);
  clock_.Advance(300);
  ASSERT_TRUE(AddPMPdevice(link_, context(), "B191"));
  board().ClearTranscript();
  ASSERT_TRUE(DownloadFirmwareTail(link_, context(), dir_.folder() + "musb.bin"));
  EXPECT_EQ(board().Transcript(), (Lines{"a 0 12 sel 0", "c 12000", "run 00e00000"}));
  std::ifstream file(dir_ / "musb.bin", std::ios::binary);
  std::vector<char> whole((std::istreambuf_iterator<char>(file)), {});
  const std::vector<uint8_t> tail(whole.begin() + 16 + 8192, whole.end());
  EXPECT_EQ(board().sdram.Read(0xE00000, tail.size()), tail);
  clock_.Advance(300);
  EXPECT_EQ(board().ProductId(), 0xB192);
}

// A boot ROM whose information replies are shorter than the buffer still
// connects.
TEST_F(StepTest, ShortInformationRepliesStillConnect) {
  Start({.config = {.family = 2, .ibr_reply_bytes = 16}}, "[USER_DEFINE]\nB0003008=0000805A\n");
  ASSERT_TRUE(AddPMPdevice(link_, context(), "9596"));
  link_.family_known = true;
  link_.chip_family = 2;
  LoadDdrSettings(link_, dir_.folder());
  EXPECT_EQ(IbrConnect(link_, context()), IbrResult::kOk);
}

TEST_F(StepTest, ProbesTenTimesWithPausesAndHonoursCancel) {
  Start({});
  ASSERT_TRUE(AddPMPdevice(link_, context(), "9396"));
  board().InjectFault({boardsim::FaultKind::kFail, 'Q', 9});
  EXPECT_EQ(IbrConnect(link_, context()), IbrResult::kOk) << "the tenth probe answers";
  EXPECT_EQ(clock_.Sleeps(), std::vector<uint32_t>(9, 100));

  Start({});
  ASSERT_TRUE(AddPMPdevice(link_, context(), "9396"));
  board().InjectFault({boardsim::FaultKind::kFail, 'Q', 10});
  EXPECT_EQ(IbrConnect(link_, context()), IbrResult::kProbeFailed);
  EXPECT_NE(Log().find("Result: "), std::string::npos);

  board().InjectFault({boardsim::FaultKind::kFail, 'Q', 10});
  cancel_.Set();
  const size_t sleeps = clock_.Sleeps().size();
  EXPECT_EQ(IbrConnect(link_, context()), IbrResult::kCancelled);
  EXPECT_EQ(clock_.Sleeps().size(), sleeps);
}

// A writer file shorter than its header, or than the body its header
// names, is refused before anything of it goes to the board.
TEST_F(StepTest, RefusedWriterFilesSendNothing) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    IbrResult result;
  };
  FW_IMAGE_HEAD head;
  head.load_address = 0x800000;
  head.body_length = 100;
  auto header = head.ToBytes();
  std::vector<uint8_t> short_body(header.begin(), header.end());
  short_body.resize(16 + 99);
  std::vector<uint8_t> exact(header.begin(), header.end());
  exact.resize(16 + 100);
  const Case cases[] = {
      {"header cut", {1, 2, 3}, IbrResult::kBadWriterFile},
      {"body shorter than named", short_body, IbrResult::kBadWriterFile},
      {"body as named", exact, IbrResult::kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start({});
    std::ofstream(dir_ / "QC51_musb.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    ASSERT_TRUE(AddPMPdevice(link_, context(), "9396"));
    link_.family_known = true;
    link_.chip_family = 1;
    board().ClearTranscript();
    EXPECT_EQ(IbrConnect(link_, context()), c.result);
    const auto transcript = board().Transcript();
    const bool sent = std::any_of(transcript.begin(), transcript.end(), [](const std::string& l) { return l[0] == 'U'; });
    EXPECT_EQ(sent, c.result == IbrResult::kOk);
  }
  // Neither writer file of the family: nothing to open.
  Start({});
  std::filesystem::remove(dir_ / "QC51_musb.bin");
  ASSERT_TRUE(AddPMPdevice(link_, context(), "9396"));
  link_.family_known = true;
  link_.chip_family = 1;
  EXPECT_EQ(IbrConnect(link_, context()), IbrResult::kNoWriterFile);
  link_.device_handles.clear();
  EXPECT_EQ(IbrConnect(link_, context()), IbrResult::kNoHandle);
}

TEST_F(StepTest, FirmwareTailRefusalsSendNothing) {
  Start({.config = {.family = 0, .stage = Stage::kOlderSecondStage}});
  ASSERT_TRUE(AddPMPdevice(link_, context(), "B191"));
  const std::string musb = dir_.folder() + "musb.bin";
  const uint64_t size = std::filesystem::file_size(musb);
  struct Case {
    uint32_t body;
    const char* box;
  } cases[] = {
      {static_cast<uint32_t>(size - 16 + 1), "Invalid Image !"},  // the header's body runs past the file
      {static_cast<uint32_t>(size - 16), "File length is zero\n"},
  };
  for (const auto& c : cases) {
    link_.firmware_length = c.body;
    EXPECT_FALSE(DownloadFirmwareTail(link_, context(), musb));
    EXPECT_EQ(ui_.MessageBoxes().back().text, c.box);
    EXPECT_EQ(ui_.MessageBoxes().back().caption, "Brantwick");
  }
  EXPECT_FALSE(DownloadFirmwareTail(link_, context(), dir_.folder() + "missing.bin"));
  EXPECT_EQ(ui_.MessageBoxes().back().text, "Open file failed in write file(3)");
  EXPECT_FALSE(DownloadFirmwareTail(link_, context(), ""));
  EXPECT_EQ(ui_.MessageBoxes().size(), 3u);
  EXPECT_TRUE(board().Transcript().empty());
  link_.device_handles.clear();
  EXPECT_FALSE(DownloadFirmwareTail(link_, context(), musb));
  EXPECT_EQ(ui_.MessageBoxes().back().text, "No Device Handle");
}

// AddPMPdevice on drives of its own making: each drive's own descriptor
// decides, the deciding drive's handle goes first, and the handles it
// replaces are let go.
class AddDeviceTest : public testing::Test {
 public:
  // The board "USB\VID_0416&PID_9396" with a drive per descriptor.
  void Board(const std::vector<pc::device::StorageDescriptor>& drives) {
    auto& tree = source_.tree.emplace();
    const size_t usb = tree.Add({"USB\\VID_0416&PID_9396\\X", true, "", "board", {}, {}, {}});
    for (size_t i = 0; i < drives.size(); ++i) {
      const std::string name = "sg" + std::to_string(i + 1);
      tree.Add({"DISK\\" + name, false, "", "disk", {"if" + name}, {}, {}}, usb);
      tree.interface_volumes.push_back({"if" + name, "vol" + name});
      tree.drives.push_back({name, "vol" + name});
      if (!drives[i].vendor.empty() || drives[i].bus_type) opener_.Add("/dev/" + name)->descriptor = drives[i];
    }
  }
  bool Add(const std::string& pid = "9396", Program program = Program::kBrantwick) {
    StepContext context{ui_, log_, console_, clock_, cancel_, "/nonexistent/", {&opener_, &source_, {}, nullptr},
                        program};
    return AddPMPdevice(link_, context, pid);
  }

  pc::device::FakeScsiOpener opener_;
  pc::device::FixedDeviceSource source_;
  pc::FakeUiServices ui_;
  pc::LogFile log_;
  pc::TraceConsole console_;
  pc::ManualClock clock_;
  pc::ManualResetEvent cancel_;
  BoardLink link_;
};

pc::device::StorageDescriptor Drive(uint32_t bus, const char* vendor, const char* product, const char* revision) {
  return {bus, true, vendor, product, revision};
}

TEST_F(AddDeviceTest, EachDrivesOwnDescriptorDecides) {
  // The first drive is not on USB; the second tells revision 1.
  Board({Drive(1, "K5T40", "USB DEV", "2.00"), Drive(7, "K5T40", "USB DEV", "1.00")});
  auto old_handle = std::make_shared<pc::device::FakeScsiDevice>();
  std::weak_ptr<pc::device::ScsiDevice> old = old_handle;
  link_.device_handles = {std::move(old_handle)};
  ASSERT_TRUE(Add());
  EXPECT_TRUE(old.expired()) << "the replaced handle is let go";
  EXPECT_EQ(link_.ibr_revision, 1);
  EXPECT_EQ(link_.drive_paths, (std::vector<std::string>{"/dev/sg2", "/dev/sg1"}));
  pc::device::StorageDescriptor first;
  ASSERT_TRUE(QueryStorageDescriptor(link_.Drive(), first));
  EXPECT_EQ(first.revision, "1.00");
}

TEST_F(AddDeviceTest, RevisionRules) {
  struct Case {
    const char* vendor;
    const char* product;
    const char* revision;
    bool user_defined;
    int family;
    Program program;
    int expected;
  } cases[] = {
      {"Halvern", "Writer", "2.00", true, 1, Program::kBrantwick, 7},  // the writer: revision as it was
      {"R77QC51", "USB DEV", "1.00", true, 1, Program::kBrantwick, 1},
      {"R77QC51", "USB DEV", "2.00", true, 1, Program::kBrantwick, 2},
      {"73QX18", "OTHER", "1.00", false, 1, Program::kBrantwick, 1},  // not "USB DEV": second rule, family 1
      {"K5T40", "USB DEV", "1.00", true, 2, Program::kBrantwick, 1},
      {"K5T40", "USB DEV", "2.00", false, 1, Program::kBrantwick, 1},
      {"K5T40", "USB DEV", "2.00", false, 2, Program::kBrantwick, 2},
      {"Halvern", "Writer", "2.00", true, 1, Program::kFenwright, 2},  // Fenwright reads the revision text only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.vendor) + " " + c.revision);
    Board({Drive(7, c.vendor, c.product, c.revision)});
    link_.ibr_revision = 7;
    link_.ddr_user_defined = c.user_defined;
    link_.chip_family = c.family;
    ASSERT_TRUE(Add("9396", c.program));
    EXPECT_EQ(link_.ibr_revision, c.expected);
  }
}

TEST_F(AddDeviceTest, SuccessOnlyWithAUsableHandle) {
  // No drive on USB, and a drive that does not open: nothing usable.
  Board({Drive(1, "K5T40", "USB DEV", "1.00"), {}});
  EXPECT_FALSE(Add());
  // On USB without a revision text: Brantwick takes the drive, Fenwright not.
  Board({Drive(7, "K5T40", "USB DEV", "3.00")});
  link_.ibr_revision = 2;
  EXPECT_TRUE(Add());
  EXPECT_EQ(link_.ibr_revision, 2);
  ASSERT_NE(link_.Drive(), nullptr);
  Board({Drive(7, "K5T40", "USB DEV", "3.00")});
  EXPECT_FALSE(Add("9396", Program::kFenwright));
  // Another product: no drive at all.
  EXPECT_FALSE(Add("9596"));
  // Product 100E belongs to vendor 0813.
  EXPECT_FALSE(Add("100E"));
  EXPECT_EQ(link_.vid, "0813");
}

}  // namespace
}  // namespace writer
