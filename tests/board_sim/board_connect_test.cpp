// The board's personalities and transitions, its command transcript, its
// answers to queries and parameters, the faults it injects and its place in
// the enumeration, driven through the vendor command layer.
#include <cerrno>
#include <fstream>

#include "board_test_support.h"
#include "fake_ui_services.h"
#include "temp_dir.h"
#include "usb_enum.h"

namespace boardsim {
namespace {

using writer::LastCommand;

struct Identity {
  int family, revision;
  uint16_t boot_pid, writer_pid;
  const char* revision_text;
};

class IdentityTest : public BoardTest, public testing::WithParamInterface<Identity> {};

// The boot ROM takes register pairs and the writer body at the download
// address, and after the run command leaves the bus and comes back as the
// writer firmware of its family, which needs a new drive handle.
TEST_P(IdentityTest, BootRomDownloadEndsInTheWriterFirmware) {
  const Identity& id = GetParam();
  Start({.family = id.family, .ibr_revision = id.revision});
  EXPECT_EQ(board().ProductId(), id.boot_pid);
  writer::StorageDescriptor d;
  ASSERT_TRUE(writer::QueryStorageDescriptor(h(), d));
  EXPECT_EQ(d.bus_type, 7u);
  EXPECT_EQ(d.revision, id.revision_text);
  EXPECT_EQ(d.vendor.find("Halvern"), std::string::npos);

  std::vector<uint8_t> reply(writer::kIbrReplySize);
  ASSERT_TRUE(writer::IbrProbe(h(), reply.data(), 1));
  ASSERT_TRUE(writer::IbrSetRegisterAddress(h(), reply.data(), 0xB0003008));
  ASSERT_TRUE(writer::IbrSetRegisterValue(h(), reply.data(), 0x805A));
  ASSERT_TRUE(writer::IbrSetAddress(h(), reply.data(), 0x800000));
  auto body = Pattern(65536 + 100, 3);
  ASSERT_TRUE(writer::IbrWriteData(h(), body.data(), 65536));
  ASSERT_TRUE(writer::IbrWriteData(h(), body.data() + 65536, 100));
  ASSERT_TRUE(writer::IbrRun(h(), reply.data(), true));

  EXPECT_EQ(board().Transcript(), (std::vector<std::string>{"Q 1", "R b0003008", "S 0000805a", "U 00800000", "r 65536",
                                                            "r 100", "run 00800000"}));
  EXPECT_EQ(board().RegisterWrites(), (std::vector<std::pair<uint32_t, uint32_t>>{{0xB0003008, 0x805A}}));
  EXPECT_EQ(board().sdram.Read(0x800000, body.size()), body);
  EXPECT_FALSE(board().Present());
  clock_.Advance(299);
  EXPECT_FALSE(board().Present());
  clock_.Advance(1);
  ASSERT_TRUE(board().Present());
  EXPECT_EQ(board().ProductId(), id.writer_pid);
  EXPECT_EQ(board().CurrentStage(), Stage::kWriter);
  EXPECT_FALSE(Query(writer::kStatusLastOperation)) << "the boot ROM's handle is stale";
  ASSERT_TRUE(Reopen());
  ASSERT_TRUE(writer::QueryStorageDescriptor(h(), d));
  EXPECT_NE(d.vendor.find("Halvern"), std::string::npos);
  EXPECT_EQ(Query(writer::kStatusLastOperation), 0u);
  EXPECT_FALSE(writer::IbrProbe(h(), reply.data(), 1)) << "the writer firmware refuses boot-ROM commands";
}

INSTANTIATE_TEST_SUITE_P(Families, IdentityTest,
                         testing::Values(Identity{1, 1, 0x9396, 0x5593, "1.00"}, Identity{2, 2, 0x9596, 0x5595, "2.00"},
                                         Identity{3, 2, 0x9296, 0x5592, "2.00"}));

TEST_F(BoardTest, RunTransitionsFollowTheirDelays) {
  std::vector<uint8_t> reply(writer::kIbrReplySize);
  // Never: the board does not come back.
  Start({.run_delay_ms = kNever});
  ASSERT_TRUE(writer::IbrSetAddress(h(), reply.data(), 0x800000));
  ASSERT_TRUE(writer::IbrWriteData(h(), reply.data(), 16));
  ASSERT_TRUE(writer::IbrRun(h(), reply.data(), true));
  clock_.Advance(3600 * 1000);
  EXPECT_FALSE(board().Present());

  // Nothing loaded: the run starts nothing and the boot ROM stays.
  Start();
  ASSERT_TRUE(writer::IbrRun(h(), reply.data(), true));
  EXPECT_TRUE(board().Present());
  EXPECT_EQ(board().CurrentStage(), Stage::kBootRom);

  // A run left unanswered still counts as success and the board moves on.
  Start({.run_delay_ms = 0, .run_answers = false});
  ASSERT_TRUE(writer::IbrSetAddress(h(), reply.data(), 0x800000));
  ASSERT_TRUE(writer::IbrWriteData(h(), reply.data(), 16));
  EXPECT_TRUE(writer::IbrRun(h(), reply.data(), true));
  EXPECT_EQ(board().CurrentStage(), Stage::kWriter);
}

// Older series: first stage 0xB190 takes the body and runs it; the second
// stage 0xB191 takes the rest as an SDRAM download and run at 0xE00000 and
// becomes the writer 0xB192, which uses the 44-byte image record.
TEST_F(BoardTest, OlderSeriesStagesEndInTheWriter) {
  Start({.family = 0});
  EXPECT_EQ(board().ProductId(), 0xB190);
  std::vector<uint8_t> reply(writer::kIbrReplySize);
  ASSERT_TRUE(writer::IbrSetAddress(h(), reply.data(), 0xFFE76000));
  ASSERT_TRUE(writer::IbrWriteData(h(), reply.data(), 64));
  ASSERT_TRUE(writer::IbrRun(h(), reply.data(), false));
  clock_.Advance(300);
  EXPECT_EQ(board().ProductId(), 0xB191);
  ASSERT_TRUE(Reopen());
  uint8_t status[8];
  EXPECT_FALSE(writer::WriterGetStatus(h(), status, writer::kStatusLastOperation)) << "second stage takes 'a' and 'c'";
  auto tail = Pattern(70000, 9);
  ASSERT_TRUE(Send(writer::kTargetSdram, Raw(1, 70000, 0xE00000), tail));
  EXPECT_TRUE(board().sdram_run);
  EXPECT_EQ(board().sdram.Read(0xE00000, tail.size()), tail);
  clock_.Advance(300);
  EXPECT_EQ(board().ProductId(), 0xB192);
  ASSERT_TRUE(Reopen());

  writer::NORBOOT_NAND_HEAD head;
  head.length = 5;
  head.number = 4;
  head.address2 = 20;
  auto bytes = head.ToBytes(false);
  ASSERT_TRUE(Send(writer::kTargetNandImage, bytes, Pattern(5, 1)));
  std::vector<uint8_t> table(44);
  ASSERT_TRUE(writer::WriterReadTable(h(), table.data(), 44, writer::kMediumNand, writer::kTableImageRecords, 0));
  auto records = writer::ParseImageTable(table, 1, false);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].number, 4u);
  EXPECT_EQ(records[0].address2, 20u);

  // The whole-flash erase sends 60 bytes with the range at the 44-byte
  // form's positions (start at 36, last block at 32).
  std::vector<uint8_t> range(60, 0);
  range[0] = writer::kModeErase;
  std::fill_n(&range[8], 4, 0xFF);
  range[32] = 255;
  ASSERT_TRUE(writer::WriterSendHeader(h(), range.data(), writer::kTargetNandImage, 60, 0));
  EXPECT_EQ(TableCount(writer::kMediumNand), 0u);
}

TEST_F(BoardTest, QueriesAndParametersAnswerAsTheWriterFirmware) {
  Start({.stage = Stage::kWriter});
  const std::pair<uint8_t, uint32_t> answers[] = {
      {writer::kStatusNandBlocks, 2048}, {writer::kStatusNandSize, 256},   {writer::kStatusSdSize, 512},
      {writer::kStatusSpiSizeKb, 2048},  {writer::kStatusSpiId, 0xEF4015}, {writer::kStatusSpiEraseProgress, 0},
      {writer::kStatusLastOperation, 0},
  };
  for (auto [kind, value] : answers) EXPECT_EQ(Query(kind), value) << "kind " << int{kind};
  writer::WRITER_STATUS id{};
  ASSERT_TRUE(writer::WriterGetStatus(h(), id.data(), writer::kStatusNandId));
  EXPECT_EQ(LastCommand().moved, 5u);
  EXPECT_EQ(id[0], 0xEC);
  EXPECT_EQ(id[4], 0x44);
  EXPECT_FALSE(Query(1)) << "no such kind";
  EXPECT_EQ(LastCommand().scsi_status, pc::device::kScsiCheckCondition);

  uint8_t reserved[4] = {16, 0, 0, 0};
  uint32_t taken = 0;
  ASSERT_TRUE(writer::WriterSetParameter(h(), reserved, 4, taken, writer::kParamNandReserved));
  EXPECT_EQ(board().nand.reserved_mb, 16u);
  uint8_t port = 2;
  ASSERT_TRUE(writer::WriterSetParameter(h(), &port, 1, taken, writer::kParamSdPort));
  EXPECT_EQ(board().ParametersSet().back(), (std::pair<uint32_t, std::vector<uint8_t>>{5, {2, 0}}));
  EXPECT_EQ(board().Transcript().back(), "f 5 2");
}

// A flash whose size the board only knows from the table's value: the
// "SPIFLASH ID.ini" lookup of the vendor layer sends it and reads the size.
TEST_F(BoardTest, SpiSizeComesWithTheTableValue) {
  Start({.stage = Stage::kWriter, .spi_table_value = 77});
  EXPECT_EQ(Query(writer::kStatusSpiSizeKb), 0u);
  TempDir dir;
  std::ofstream(dir / "SPIFLASH ID.ini") << "[ID]\nc22015 12\nef4015 77\n";
  pc::FakeUiServices ui;
  EXPECT_EQ(writer::ApplySpiFlashIdTable(h(), true, dir.folder(), ui), 2048u);
}

struct FaultCase {
  const char* name;
  Fault fault;
  int error;
  uint8_t status;
  uint32_t moved;
};

class FaultTest : public BoardTest, public testing::WithParamInterface<FaultCase> {};

// Each fault fails the command it hits as the vendor layer sees it, and the
// next command succeeds again.
TEST_P(FaultTest, FailsOneCommand) {
  const FaultCase& c = GetParam();
  Start({.stage = Stage::kWriter});
  board().InjectFault(c.fault);
  EXPECT_EQ(Query(writer::kStatusNandBlocks), std::nullopt);
  EXPECT_EQ(LastCommand().error, c.error);
  EXPECT_EQ(LastCommand().scsi_status, c.status);
  EXPECT_EQ(LastCommand().moved, c.moved);
  EXPECT_EQ(Query(writer::kStatusNandBlocks), 2048u);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest,
                         testing::Values(FaultCase{"Fail", {FaultKind::kFail, 'e'}, EIO, 0, 0},
                                         FaultCase{"NoAnswer", {FaultKind::kNoAnswer}, ETIMEDOUT, 0, 0},
                                         FaultCase{
                                             "CheckCondition", {FaultKind::kCheckCondition, 'e', 1, 3}, EIO, 2, 0},
                                         FaultCase{"ShortData", {FaultKind::kShortData, 'e', 1, 2}, EIO, 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardTest, StatusByteAndFaultsOfOtherCommands) {
  Start({.stage = Stage::kWriter});
  board().InjectFault({FaultKind::kStatusByte, 'e', 2, 0x5A});
  board().InjectFault({FaultKind::kFail, 'c'});
  EXPECT_EQ(Query(writer::kStatusNandBlocks), 2048u) << "faults wait for their command";
  EXPECT_EQ(Query(writer::kStatusLastOperation).value() & 0xFF, 0x5Au);
  EXPECT_EQ(Query(writer::kStatusLastOperation).value() & 0xFF, 0x5Au);
  EXPECT_EQ(Query(writer::kStatusLastOperation), 0u);
  EXPECT_FALSE(Send(writer::kTargetSdram, Raw(0, 4, 0x8000), {1, 2, 3, 4}));
}

// Dropping off the bus: commands fail, the enumeration no longer shows the
// board, and only a replug (and a new handle) brings it back.
TEST_F(BoardTest, DropOffLeavesTheBusAndTheEnumeration) {
  Start({.stage = Stage::kWriter});
  BoardDeviceSource source;
  source.boards = {{board_.get(), "simboard0"}};
  pc::LogFile log;
  pc::TraceConsole console;
  auto search = [&](const char* wanted) {
    writer::DriveSearch s;
    s.wanted_device_id = wanted;
    writer::FindWantedDeviceDrives(source, s, log, console);
    return s.g_drive_letters;
  };
  EXPECT_EQ(search("USB\\VID_0416&PID_5593"), std::vector<std::string>{"simboard0"});
  EXPECT_TRUE(search("USB\\VID_0416&PID_9396").empty());

  board().InjectFault({FaultKind::kDropOff});
  EXPECT_FALSE(Query(writer::kStatusNandBlocks));
  EXPECT_EQ(LastCommand().error, ENODEV);
  EXPECT_FALSE(Query(writer::kStatusNandBlocks));
  EXPECT_TRUE(search("USB\\VID_0416&PID_5593").empty());
  EXPECT_FALSE(Reopen());
  board().Replug();
  EXPECT_FALSE(Query(writer::kStatusNandBlocks)) << "the old handle stays stale";
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(Query(writer::kStatusNandBlocks), 2048u);
  EXPECT_EQ(search("USB\\VID_0416&PID_5593"), std::vector<std::string>{"simboard0"});
}

}  // namespace
}  // namespace boardsim
