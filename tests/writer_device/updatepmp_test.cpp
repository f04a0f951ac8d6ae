// The vendor command layer against the recording SCSI device: every block
// byte by byte as the command tables give it, the records, the verdict on
// status and residual, and "SPIFLASH ID.ini".
#include "updatepmp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "fake_scsi_device.h"
#include "fake_ui_services.h"
#include "temp_dir.h"
#include "text_file.h"

namespace writer {
namespace {

using pc::device::FakeScsiDevice;

// The 80-byte block as the tables describe it, written offset by offset.
std::array<uint8_t, 80> Golden(std::array<uint8_t, 10> cdb, bool data_in, uint32_t length, uint32_t timeout,
                               uint8_t sense = 24) {
  // Starts as zeros, so each byte not set below is also checked to be zero in the real block.
  std::array<uint8_t, 80> b{};
  b[0] = 44;  // Length
  b[4] = 1;   // TargetId
  b[6] = 10;  // CdbLength
  // The run command is the one whose golden block passes 0 here; the others keep the default of
  // 24.
  b[7] = sense;
  b[8] = data_in ? 1 : 0;
  for (int i = 0; i < 4; ++i) {
    // Both numbers go low byte first: a length of 0x123456 puts 0x56, 0x34, 0x12 and 0 at offsets
    // 12 to 15.
    b[12 + i] = static_cast<uint8_t>(length >> (8 * i));
    b[16 + i] = static_cast<uint8_t>(timeout >> (8 * i));
  }
  b[24] = 48;  // SenseInfoOffset
  // The ten CDB bytes fill offsets 28 to 37; a shorter list in a table row is filled up with zeros
  // by the array's initialisation.
  std::copy(cdb.begin(), cdb.end(), b.begin() + 28);
  return b;
}

struct CommandCase {
  const char* name;
  // A std::function rather than a function pointer, since some rows carry their own `taken` inside
  // the lambda.
  std::function<bool(ScsiDevice*, uint8_t*)> call;
  std::array<uint8_t, 80> golden;
};

std::vector<CommandCase> Commands() {
  // Captured by value on purpose: the send calls need a variable to write their count to, and this
  // one is gone once the function returns. Each mutable lambda writes to its own copy.
  uint32_t taken = 0;
  return {
      {"probe", [](ScsiDevice* h, uint8_t* b) { return IbrProbe(h, b, 1); }, Golden({0x06, 'Q', 1}, true, 0xDFF, 20)},
      {"set address", [](ScsiDevice* h, uint8_t* b) { return IbrSetAddress(h, b, 0xFFE76000); },
       Golden({0x06, 'U', 0x00, 0x60, 0xE7, 0xFF}, true, 0xDFF, 20)},
      {"register address", [](ScsiDevice* h, uint8_t* b) { return IbrSetRegisterAddress(h, b, 0xB0003008); },
       Golden({0x06, 'R', 0x08, 0x30, 0x00, 0xB0}, true, 0xDFF, 20)},
      {"register value", [](ScsiDevice* h, uint8_t* b) { return IbrSetRegisterValue(h, b, 0x0000805A); },
       Golden({0x06, 'S', 0x5A, 0x80, 0x00, 0x00}, true, 0xDFF, 20)},
      {"read data", [](ScsiDevice* h, uint8_t* b) { return IbrReadData(h, b, 0x123456); },
       Golden({0x06, 'q', 0x56, 0x34, 0x12, 0}, true, 0x123456, 20)},
      {"write data", [](ScsiDevice* h, uint8_t* b) { return IbrWriteData(h, b, 65536); },
       Golden({0x06, 'r', 0x00, 0x00, 0x01, 0}, false, 65536, 50)},
      {"run, family unknown", [](ScsiDevice* h, uint8_t* b) { return IbrRun(h, b, false); },
       Golden({0x06, 0x60}, true, 8, 5, 0)},
      {"run, family known", [](ScsiDevice* h, uint8_t* b) { return IbrRun(h, b, true); },
       Golden({0x06, 0x60}, true, 0, 5, 0)},
      {"send header SD", [](ScsiDevice* h, uint8_t* b) { return WriterSendHeader(h, b, kTargetSdImage, 60, 3); },
       Golden({'a', 3, 0, 0, 0, 0, 7, 0}, false, 60, 100)},
      {"send header raw", [](ScsiDevice* h, uint8_t* b) { return WriterSendHeader(h, b, kTargetRawSpi, 12, 0); },
       Golden({'a', 0, 0, 0, 0, 0, 6, 0}, false, 12, 100)},
      {"read table", [](ScsiDevice* h, uint8_t* b) { return WriterReadTable(h, b, 4, kMediumSd, kTableSdState, 3); },
       Golden({'b', 3, 0, 0, 0, 0, 3, 2}, true, 4, 50)},
      {"send data", [taken](ScsiDevice* h, uint8_t* b) mutable { return WriterSendData(h, b, 4096, taken, 0); },
       Golden({'c'}, false, 4096, 20)},
      {"read data SD", [](ScsiDevice* h, uint8_t* b) { return WriterReadData(h, b, 65536, 3); },
       Golden({'d', 3}, true, 65536, 20)},
      {"query", [](ScsiDevice* h, uint8_t* b) { return WriterGetStatus(h, b, kStatusLastOperation); },
       Golden({'e', 0, 0, 0, 0, 0, 3, 0}, true, 4, 20)},
      {"query partition", [](ScsiDevice* h, uint8_t* b) { return WriterGetStatus(h, b, kStatusSdPartition, 1); },
       Golden({'e', 0, 0, 0, 0, 0, 14, 1}, true, 8, 20)},
      {"set parameter",
       [taken](ScsiDevice* h, uint8_t* b) mutable { return WriterSetParameter(h, b, 4, taken, kParamSpiFlashValue); },
       Golden({'f', 0, 0, 0, 0, 0, 6, 0}, false, 4, 100)},
      {"send header, production form",
       [](ScsiDevice* h, uint8_t* b) { return WriterSendHeaderNoCheck(h, b, kTargetNandImage, 60, 0); },
       Golden({'a', 0, 0, 0, 0, 0, 3, 0}, false, 60, 100)},
      {"set parameter, production form",
       [taken](ScsiDevice* h, uint8_t* b) mutable {
         // Expects the same layout as the checked form: 'f' first, the parameter in byte 6, the
         // length in the transfer field alone.
         return WriterSetParameterNoCheck(h, b, 8, taken, kParamNandPartitionSizes);
       },
       Golden({'f', 0, 0, 0, 0, 0, 8, 0}, false, 8, 100)},
  };
}

TEST(UpdatepmpTest, EveryCommandBlockMatchesTheTables) {
  // As large as the longest transfer in the table, the read of 0x123456 bytes, so a row's data
  // stays inside it.
  std::vector<uint8_t> buffer(0x123456);
  for (const auto& c : Commands()) {
    SCOPED_TRACE(c.name);
    // A new device for each row, so that its first and only recorded call is the row's own.
    FakeScsiDevice device;
    EXPECT_TRUE(c.call(&device, buffer.data()));
    // Fatal, because the next line indexes the first call.
    ASSERT_EQ(device.Calls().size(), 1u);
    EXPECT_EQ(device.Calls()[0].block.bytes, c.golden);
  }
}

TEST(UpdatepmpTest, StatusReplyLengthFollowsTheKind) {
  for (uint8_t kind = 0; kind <= 14; ++kind) {
    SCOPED_TRACE(int{kind});
    // Kind 6 answers with 5 bytes, kinds 11 and 14 with 8, the remaining kinds with 4.
    const uint32_t expected = kind == 6 ? 5 : (kind == 11 || kind == 14) ? 8 : 4;
    FakeScsiDevice device;
    WRITER_STATUS reply{};
    // The partition index 2 is passed for every kind, to show that the 4- and 5-byte kinds drop it
    // and send 0 in byte 7.
    EXPECT_TRUE(WriterGetStatus(&device, reply.data(), kind, 2));
    const auto& block = device.Calls()[0].block;
    EXPECT_EQ(block.DataTransferLength(), expected);
    EXPECT_EQ(block.Cdb()[6], kind);
    EXPECT_EQ(block.Cdb()[7], expected == 8 ? 2 : 0);  // partition index only for 11 and 14
  }
}

TEST(UpdatepmpTest, OneBytePieceTravelsAsTwoBytesWithoutReadingPastTheBuffer) {
  // The one-byte buffer on the heap: AddressSanitizer catches a read past it.
  auto one = std::make_unique<uint8_t[]>(1);
  one[0] = 0xA7;
  FakeScsiDevice device;
  // A value no call here should return, so a count left unwritten would be noticed.
  uint32_t taken = 99;
  EXPECT_TRUE(WriterSendData(&device, one.get(), 1, taken, 0));
  // The count is in the caller's bytes: 1, although 2 went over the wire.
  EXPECT_EQ(taken, 1u);
  EXPECT_TRUE(WriterSetParameter(&device, one.get(), 1, taken, kParamSdPort));
  EXPECT_EQ(taken, 1u);
  for (const auto& call : device.Calls()) {
    EXPECT_EQ(call.block.DataTransferLength(), 2u);
    // The added second byte is zero, not whatever lies behind the buffer.
    EXPECT_EQ(call.data_out, (std::vector<uint8_t>{0xA7, 0x00}));
  }

  // Two bytes are the smallest piece that needs no filling up; they go out unchanged and count as
  // 2.
  const std::vector<uint8_t> two{1, 2};
  EXPECT_TRUE(WriterSendData(&device, two.data(), 2, taken, 0));
  EXPECT_EQ(device.Calls().back().data_out, two);
  EXPECT_EQ(taken, 2u);
}

TEST(UpdatepmpTest, CheckConditionShortTransferAndCallFailureAreFailures) {
  struct Case {
    const char* name;
    FakeScsiDevice::Reply reply;
    int error;
    uint8_t status;
    uint32_t moved;
  };
  // The fourth field of a reply is the count moved. With -1 the device fills it in: the check
  // condition still shows all 4096 bytes moved, the failed call shows 0.
  const Case cases[] = {
      {"check condition", {0, pc::device::kScsiCheckCondition, {}, -1, {0x70, 0, 5}}, EIO, 2, 4096},
      {"short transfer", {0, 0, {}, 4000, {}}, EIO, 0, 4000},
      {"call failed", {ENODEV, 0, {}, -1, {}}, ENODEV, 0, 0},
  };
  std::vector<uint8_t> data(4096);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScsiDevice device;
    device.QueueReply(c.reply);
    uint32_t taken = 77;
    EXPECT_FALSE(WriterSendData(&device, data.data(), 4096, taken, 0));
    // A failed piece counts as nothing taken, even where 4000 of its 4096 bytes moved; the real
    // count is kept in LastCommand().
    EXPECT_EQ(taken, 0u);
    // A refusal and a short transfer both become EIO, so scsi_status and moved are what tells them
    // apart; a failed call keeps its own errno.
    EXPECT_EQ(LastCommand().error, c.error);
    EXPECT_EQ(LastCommand().scsi_status, c.status);
    EXPECT_EQ(LastCommand().moved, c.moved);
    EXPECT_EQ(LastCommand().asked, 4096u);
  }
  // A read that came short fails too.
  FakeScsiDevice device;
  // Two bytes arrive where this status kind asks for four.
  device.QueueReply({0, 0, {1, 2}, 2, {}});
  WRITER_STATUS reply{};
  EXPECT_FALSE(WriterGetStatus(&device, reply.data(), kStatusLastOperation));
  // A null device fails with EBADF instead of being dereferenced.
  EXPECT_FALSE(IbrProbe(nullptr, data.data(), 1));
  EXPECT_EQ(LastDeviceError(), EBADF);
}

// The boot ROM chooses the length of its information replies: a short one
// counts, with the count moved; data pieces and status replies need every
// byte.
TEST(UpdatepmpTest, BootRomInformationRepliesMayComeShort) {
  struct Case {
    const char* name;
    std::function<bool(ScsiDevice*, uint8_t*)> call;
    bool accepted;
  };
  // The four commands that get a boot ROM information reply accept a short one; the three that
  // read data or a table do not.
  const Case cases[] = {
      {"probe", [](ScsiDevice* h, uint8_t* b) { return IbrProbe(h, b, 1); }, true},
      {"set address", [](ScsiDevice* h, uint8_t* b) { return IbrSetAddress(h, b, 0x800000); }, true},
      {"register address", [](ScsiDevice* h, uint8_t* b) { return IbrSetRegisterAddress(h, b, 0xB0003008); }, true},
      {"register value", [](ScsiDevice* h, uint8_t* b) { return IbrSetRegisterValue(h, b, 0x21); }, true},
      {"read data", [](ScsiDevice* h, uint8_t* b) { return IbrReadData(h, b, 64); }, false},
      {"writer read data", [](ScsiDevice* h, uint8_t* b) { return WriterReadData(h, b, 64, 0); }, false},
      {"writer table", [](ScsiDevice* h, uint8_t* b) { return WriterReadTable(h, b, 64, kMediumNand, 1, 0); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScsiDevice device;
    // Three bytes are fewer than any of these commands asks for.
    device.QueueReply({0, 0, {0x5A, 0xA5, 0x01}, 3, {}});
    std::vector<uint8_t> buffer(kIbrReplySize, 0xEE);
    EXPECT_EQ(c.call(&device, buffer.data()), c.accepted);
    // The count is recorded whether the short reply is accepted or not, so a caller can learn how
    // much of its buffer was filled.
    EXPECT_EQ(LastCommand().moved, 3u);
    EXPECT_EQ(LastCommand().error, c.accepted ? 0 : EIO);
  }
  // A refusal is still a failure, however long the reply.
  FakeScsiDevice device;
  // The status decides here: the length alone would pass for this command, since it tolerates
  // short replies.
  device.QueueReply({0, pc::device::kScsiCheckCondition, {}, 0, {0x70, 0, 5}});
  std::vector<uint8_t> buffer(kIbrReplySize);
  EXPECT_FALSE(IbrProbe(&device, buffer.data(), 1));
}

// The layer's message boxes carry the program's title.
TEST(UpdatepmpTest, MessageBoxesCarryTheProgramTitle) {
  TempDir dir;
  pc::FakeUiServices ui;
  FakeScsiDevice device;
  // No "SPIFLASH ID.ini" exists in the new folder, which yields the first of the three boxes.
  EXPECT_EQ(ApplySpiFlashIdTable(&device, true, dir.folder(), ui), 0u);
  EXPECT_EQ(GetFileSize((dir / "missing.bin").string(), ui), -1);
  SetProgramTitle("Fenwright");
  EXPECT_EQ(GetFileSize((dir / "missing.bin").string(), ui), -1);
  // The title is shared by the whole program. It is put back before the fatal check below, so that
  // a failure there cannot leave the changed title to later tests.
  SetProgramTitle("Brantwick");
  ASSERT_EQ(ui.MessageBoxes().size(), 3u);
  EXPECT_EQ(ui.MessageBoxes()[0].text, "Can not get the ini file for SPIFLASH ID");
  EXPECT_EQ(ui.MessageBoxes()[0].caption, "Brantwick");
  EXPECT_EQ(ui.MessageBoxes()[1].text, "ERROR: Can't open file !");
  EXPECT_EQ(ui.MessageBoxes()[1].caption, "Brantwick");
  EXPECT_EQ(ui.MessageBoxes()[2].caption, "Fenwright");
}

TEST(UpdatepmpTest, RunSucceedsWhateverTheBoardDoes) {
  FakeScsiDevice device;
  device.QueueReply({ENODEV, 0, {}, -1, {}});  // the board dropped off the bus
  // Eight bytes are enough: the form for an unknown family asks for 8 and the form for a known one
  // for 0.
  uint8_t reply[8];
  EXPECT_TRUE(IbrRun(&device, reply, false));
  EXPECT_TRUE(IbrRun(nullptr, reply, true));
}

TEST(UpdatepmpTest, OversizedPiecesAreRefusedBeforeSending) {
  // One byte over the 65536 that a single write may carry.
  std::vector<uint8_t> data(65537);
  FakeScsiDevice device;
  uint32_t taken = 1;
  EXPECT_FALSE(WriterSendData(&device, data.data(), 65537, taken, 0));
  EXPECT_FALSE(IbrWriteData(&device, data.data(), 65537));
  // The first length that no longer fits the three length bytes of the read command. The buffer is
  // far smaller, so this call must stop before any data moves.
  EXPECT_FALSE(IbrReadData(&device, data.data(), 0x1000000));
  EXPECT_TRUE(device.Calls().empty());
  // A refused piece also resets the count, here from 1 to 0.
  EXPECT_EQ(taken, 0u);
}

TEST(UpdatepmpTest, HeaderDataAndParameterCommandsTraceTheirResult) {
  pc::TraceConsole console;
  console.Open();
  // The layer keeps a pointer to this local console, so it must be set back to nullptr before the
  // test returns.
  SetTraceConsole(&console);
  FakeScsiDevice device;
  // Meets the first command, the header; the later ones find no queued reply and succeed.
  device.QueueReply({EIO, 0, {}, -1, {}});
  uint8_t head[12] = {};
  uint32_t taken = 0;
  testing::internal::CaptureStdout();
  WriterSendHeader(&device, head, kTargetSdram, 12, 0);
  WriterSendData(&device, head, 12, taken, 0);
  WriterReadData(&device, head, 12, 0);  // no trace
  const std::string out = testing::internal::GetCapturedStdout();
  SetTraceConsole(nullptr);
  EXPECT_NE(out.find("\nupdatepmp "), std::string::npos);
  EXPECT_NE(out.find(" Result: " + std::string(std::strerror(EIO)) + "\n"), std::string::npos);
  EXPECT_NE(out.find(" Result: " + std::string(std::strerror(0)) + "\n"), std::string::npos);
  size_t traces = 0;
  // Steps one character past each hit, so every "Result:" is counted once. Three commands ran and
  // two left a trace, since reading data leaves none.
  for (size_t at = 0; (at = out.find("Result:", at)) != std::string::npos; ++at) ++traces;
  EXPECT_EQ(traces, 2u);
}

// The production writer's forms go on as if the board took the command;
// what it answered stays in LastCommand() and in the trace.
TEST(UpdatepmpTest, ProductionFormsReportSuccessAndKeepTheBoardsAnswer) {
  pc::TraceConsole console;
  console.Open();
  SetTraceConsole(&console);
  FakeScsiDevice device;
  // Replies are used in order: the refusal meets the header, the lost device the parameter.
  device.QueueReply({0, pc::device::kScsiCheckCondition, {}, -1, {0x70, 0, 5}});
  device.QueueReply({ENODEV, 0, {}, -1, {}});
  uint8_t record[60] = {};
  uint32_t taken = 0;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(WriterSendHeaderNoCheck(&device, record, kTargetNandImage, 60, 0));
  // The return value says success, so LastCommand() is where a caller can see the refusal.
  EXPECT_EQ(LastCommand().error, EIO);
  EXPECT_EQ(LastCommand().scsi_status, pc::device::kScsiCheckCondition);
  EXPECT_TRUE(WriterSetParameterNoCheck(&device, record, 1, taken, kParamSdFormatEnable));
  EXPECT_EQ(LastCommand().error, ENODEV);
  // The count is reported as taken although the call failed; the checked form would give 0.
  EXPECT_EQ(taken, 1u);
  EXPECT_EQ(device.Calls().back().block.DataTransferLength(), 2u) << "one byte travels as two";
  const std::string out = testing::internal::GetCapturedStdout();
  SetTraceConsole(nullptr);
  EXPECT_NE(out.find("The board refused the command (" + std::string(std::strerror(EIO)) + ")"), std::string::npos);
  EXPECT_NE(out.find(" Result: " + std::string(std::strerror(ENODEV)) + "\n"), std::string::npos);
}

TEST(UpdatepmpTest, OpenDeviceTracesAFailure) {
  pc::device::FakeScsiOpener opener;
  opener.Add("/dev/sg2");
  pc::TraceConsole console;
  console.Open();
  SetTraceConsole(&console);
  testing::internal::CaptureStdout();
  auto missing = OpenDevice(opener, "/dev/sg9");
  auto found = OpenDevice(opener, "/dev/sg2");
  const std::string out = testing::internal::GetCapturedStdout();
  SetTraceConsole(nullptr);
  EXPECT_EQ(missing, nullptr);
  EXPECT_NE(found, nullptr);
  EXPECT_NE(out.find("No device !\n"), std::string::npos);
  // First and last hit coincide, so the message appears once and the successful open adds none.
  // The check before it is needed, because two searches without a hit would be equal as well.
  EXPECT_EQ(out.find("No device !\n"), out.rfind("No device !\n"));
}

TEST(UpdatepmpTest, RecordsLayOutLittleEndian) {
  RAW_TRANSFER_HEAD raw{1, 0x00012345, 0x80E00000};
  // Three 32-bit words, each low byte first: 0x00012345 becomes 45 23 01 00.
  EXPECT_EQ(raw.ToBytes(), (std::array<uint8_t, 12>{1, 0, 0, 0, 0x45, 0x23, 0x01, 0, 0, 0, 0xE0, 0x80}));

  NORBOOT_NAND_HEAD head;
  head.mode = kModeVerify;
  head.length = 0x11223344;
  head.number = 5;
  // Fills all 32 bytes without a terminator. The letters start over after 'Z', so byte 31 is 'F'
  // and byte 15 is 'P'.
  for (size_t i = 0; i < 32; ++i) head.name[i] = static_cast<uint8_t>('A' + i % 26);
  head.type = 3;
  head.address1 = 0xA1;
  head.address2 = 0xA2;
  head.address3 = 0xA3;
  const auto full = head.ToBytes(true);
  // The small form has room for 16 name bytes instead of 32, which moves the fields behind the
  // name from offset 44 to 28 and the total from 60 to 44.
  const auto small = head.ToBytes(false);
  ASSERT_EQ(full.size(), 60u);
  ASSERT_EQ(small.size(), 44u);
  EXPECT_EQ(full[0], 3);
  EXPECT_EQ(full[4], 0x44);
  EXPECT_EQ(full[7], 0x11);
  EXPECT_EQ(full[8], 5);
  EXPECT_EQ(full[12], 'A');
  EXPECT_EQ(full[43], 'A' + 31 % 26);
  EXPECT_EQ(full[44], 3);
  EXPECT_EQ(full[48], 0xA1);
  EXPECT_EQ(full[52], 0xA2);
  EXPECT_EQ(full[56], 0xA3);
  // The last name byte that fits; the rest of the name is cut off and the type follows directly.
  EXPECT_EQ(small[27], 'A' + 15);
  EXPECT_EQ(small[28], 3);
  EXPECT_EQ(small[32], 0xA1);
  EXPECT_EQ(small[36], 0xA2);
  EXPECT_EQ(small[40], 0xA3);
  // Reading back and writing again must give the same 60 bytes, which covers each field without
  // comparing them one by one.
  auto back = NORBOOT_NAND_HEAD::FromBytes(full.data(), true);
  EXPECT_EQ(back.ToBytes(true), full);
}

TEST(UpdatepmpTest, ImageTableCountIsBoundedByTheBytesAndOneTransfer) {
  NORBOOT_NAND_HEAD head;
  head.number = 7;
  // Holds 88 bytes: two small records of 44.
  std::vector<uint8_t> two;
  for (int i = 0; i < 2; ++i) {
    auto bytes = head.ToBytes(false);
    two.insert(two.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(ParseImageTable(two, 2, false).size(), 2u);
  // The count comes from outside the bytes, so a huge one must yield the two records present and
  // not read past them.
  EXPECT_EQ(ParseImageTable(two, 0xFFFFFFFF, false).size(), 2u);  // a count the bytes do not hold
  EXPECT_EQ(ParseImageTable(two, 1, false).size(), 1u);
  // Three full records of 60 bytes. For the largest count the plain product would not fit 32 bits,
  // so the result has to be capped at one transfer.
  EXPECT_EQ(ImageTableBytes(3, true), 180u);
  EXPECT_LE(ImageTableBytes(0xFFFFFFFF, true), 65536u);
  EXPECT_LE(ImageTableBytes(0xFFFFFFFF, false), 65536u);
}

// "SPIFLASH ID.ini" with `lines` after the [ID] line.
std::string IdFile(const std::vector<std::string>& lines) {
  // A comment stands before [ID], so each table built here also checks that the parser passes over
  // what precedes that line.
  std::string text = "; flash table\n[ID]\n";
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST(UpdatepmpTest, SpiFlashIdTableTakesFiftyLinesAndBadLinesNeverMatch) {
  std::vector<std::string> lines;
  for (int i = 0; i < 51; ++i) lines.push_back(std::to_string(i + 1) + " " + std::to_string(100 + i));
  lines[3] = "not a number";
  lines[4] = "ef4017";  // the identifier alone: the value does not parse
  const auto entries = ParseSpiFlashIdTable(IdFile(lines));
  // A bad line still takes up a place: fifty entries include the two invalid ones, and the 51st
  // line is dropped.
  ASSERT_EQ(entries.size(), 50u);
  EXPECT_TRUE(entries[0].valid);
  EXPECT_EQ(entries[0].id, 1u);
  // The value, unlike the identifier, is read as decimal: "100" gives 100.
  EXPECT_EQ(entries[0].value, 100);
  EXPECT_FALSE(entries[3].valid);
  EXPECT_FALSE(entries[4].valid);
  EXPECT_EQ(entries[49].id, 0x50u);
  EXPECT_TRUE(ParseSpiFlashIdTable("1 2\n3 4\n").empty());  // no [ID] line
}

class ApplySpiFlashIdTableTest : public testing::Test {
 protected:
  // A fatal failure in this helper ends the helper alone; the calling test goes on without a
  // table.
  void WriteTable(const std::vector<std::string>& lines) {
    ASSERT_TRUE(pc::WriteTextFile(dir_ / "SPIFLASH ID.ini", IdFile(lines)));
  }
  uint32_t Apply(bool family_known = true) { return ApplySpiFlashIdTable(&device_, family_known, dir_.folder(), ui_); }
  // A successful reply holding one 32-bit word low byte first: 0xEF4018 travels as 18 40 EF 00.
  static FakeScsiDevice::Reply Word(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    WriteLe32(bytes.data(), value);
    return {0, 0, bytes, -1, {}};
  }

  TempDir dir_;
  FakeScsiDevice device_;
  pc::FakeUiServices ui_;
};

TEST_F(ApplySpiFlashIdTableTest, SendsTheValueOfTheReportedFlashAndReturnsTheSize) {
  // The reported flash is listed twice, with 9 and with 11, to show which entry wins.
  WriteTable({"c22017 7", "ef4018 9", "ef4018 11"});
  // The replies are queued in the order the function asks: identifier, acceptance of the value,
  // size. In another order the size would be taken for an identifier.
  device_.QueueReply(Word(0xEF4018));
  device_.QueueReply({});
  device_.QueueReply(Word(16384));
  // The result is the answer to the last query, not a number from the file.
  EXPECT_EQ(Apply(), 16384u);
  const auto& calls = device_.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].block.Cdb()[6], kStatusSpiId);
  EXPECT_EQ(calls[1].block.Cdb()[0], 'f');
  EXPECT_EQ(calls[1].block.Cdb()[6], kParamSpiFlashValue);
  EXPECT_EQ(calls[1].data_out, (std::vector<uint8_t>{9, 0, 0, 0}));  // the first entry that matches
  EXPECT_EQ(calls[2].block.Cdb()[6], kStatusSpiSizeKb);
}

TEST_F(ApplySpiFlashIdTableTest, YieldsZeroWhenItCannotApply) {
  // With the family unknown it stops before the device and the file: no command is sent, and the
  // single box counted below belongs to the next call.
  EXPECT_EQ(Apply(false), 0u);
  EXPECT_TRUE(device_.Calls().empty());

  EXPECT_EQ(Apply(), 0u);  // no file
  ASSERT_EQ(ui_.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui_.MessageBoxes()[0].text, "Can not get the ini file for SPIFLASH ID");

  // An unparsable line holds identifier 0 in no way: a flash reporting 0 is
  // not listed.
  WriteTable({"c22017 7", "garbage"});
  device_.QueueReply(Word(0));
  EXPECT_EQ(Apply(), 0u);
  // A well-formed identifier that the table does not list.
  device_.QueueReply(Word(0xC22018));
  EXPECT_EQ(Apply(), 0u);
  device_.QueueReply({0, pc::device::kScsiCheckCondition, {}, -1, {}});
  EXPECT_EQ(Apply(), 0u);
  // One query each for the three calls that had a table. The call without a file sent nothing, and
  // no value went out for an unlisted flash.
  EXPECT_EQ(device_.Calls().size(), 3u);  // only the identifier queries
}

TEST(UpdatepmpTest, FileSizeHexAndOrderHelpers) {
  TempDir dir;
  // The temporary stream is destroyed at the end of this statement, so the file is written out and
  // closed before its size is taken.
  std::ofstream(dir / "f.bin", std::ios::binary) << std::string(1234, 'x');
  pc::FakeUiServices ui;
  EXPECT_EQ(GetFileSize((dir / "f.bin").string(), ui), 1234);
  EXPECT_EQ(GetFileSize((dir / "none.bin").string(), ui), -1);
  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text, "ERROR: Can't open file !");

  EXPECT_EQ(ParseHex("1aF"), 0x1AFu);
  EXPECT_EQ(ParseHex("0x20"), 0x20u);
  // Text that is no number gives 0, so a caller cannot tell it from a real "0".
  EXPECT_EQ(ParseHex("zz"), 0u);
  // The first member alone decides: {1, 9} precedes {2, 0}, and two entries with equal starts
  // precede each other in neither order, as a sort requires.
  EXPECT_TRUE(LessByStart({1, 9}, {2, 0}));
  EXPECT_FALSE(LessByStart({2, 0}, {2, 1}));
}

}  // namespace
}  // namespace writer
