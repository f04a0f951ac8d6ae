// The transports against misbehaving devices: the Bulk-only error recovery
// (clear-halt, reset recovery, phase error, bad status wrappers, time-outs),
// Control/Bulk and Control/Bulk/Interrupt status handling, and the retries
// of the sector glue above them. Each case is a sector read through the disk
// driver with a fault injected into the device for its first try.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tool_output.h"
#include "umas_internal.h"
#include "umas_support.h"

namespace umas_test {
namespace {

// True when 'wanted' appear in 'log' in this order (other lines between).
testing::AssertionResult in_order(const std::vector<std::string>& log, const std::vector<std::string>& wanted) {
  auto at = log.begin();
  for (const std::string& w : wanted) {
    // The search goes on from the last match and compares whole lines, so a wanted line that
    // stands earlier in the log does not count.
    at = std::find(at, log.end(), w);
    if (at == log.end()) {
      std::string all;
      for (const std::string& line : log) all += "  " + line + "\n";
      return testing::AssertionFailure() << "\"" << w << "\" missing (in order) from:\n" << all;
    }
    // Stepping past the match makes a line wanted twice need two entries in the log: a second "CSW
    // 0" cannot be met by the first one.
    ++at;
  }
  return testing::AssertionSuccess();
}

std::vector<UINT8> pattern(size_t size, UINT8 seed) {
  std::vector<UINT8> bytes(size);
  // The sum is cut to a byte: with seed 3, index 37 gives 3 + 259 = 262, stored as 6. The bytes do
  // not depend on the size, so pattern(512, 3) is the first half of pattern(1024, 3).
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<UINT8>(seed + i * 7);
  return bytes;
}

struct RecoveryCase {
  const char* name;
  Stage stage;
  Fault fault;
  // Handed to fail() as it is; its meaning goes with the fault. For a stall of the status stage it
  // is the number of stalls in a row, 1 or 2 in the table.
  std::uint32_t value;
  int commands;  // how many commands in a row meet the fault
  // False means the read must end in FAT_ERR_DISK_IO, and the buffer is then not looked at.
  bool read_ok;
  int failed_tries;                 // _umas_error_count after the read
  int resets;                       // class resets the device saw
  std::vector<std::string> device;  // lines of the device's log, in order
  // Looked for as a part of the console text; an empty string matches whatever was printed.
  std::string console;              // a line the driver prints
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of the type. Without
// it a failing case would be shown as raw bytes.
void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

// A Bulk-only stick of one LUN with a known first sector, plugged.
class BulkRecovery : public UmasTest, public testing::WithParamInterface<RecoveryCase> {
 protected:
  // The base class comes first: it starts the driver and registers the callback through which
  // last_device() learns of the stick.
  void SetUp() override {
    UmasTest::SetUp();
    stick_.add_ram_lun(256);
    const std::vector<UINT8> first = pattern(1024, 3);
    // Two sectors of 512 bytes take the whole 1024-byte pattern. They are stored before the stick
    // is plugged, so the driver cannot have read older contents.
    stick_.media[0]->store(0, 2, first.data());
    stick_.plug();
    ASSERT_NE(last_device(), nullptr);
    disk_ = disk_of(last_device(), 0);
    ASSERT_NE(disk_, nullptr);
    // The log, the console and the error count are emptied only after the mount, so the tests see
    // nothing but their own reads.
    stick_.device->clear_log();
    sim::console::clear();
    _umas_error_count = 0;
  }
  // The fixture outlives TearDown, so the driver is removed while the stick is still on the bus;
  // the destructor detaches it afterwards.
  UsbDisk stick_;
  // Belongs to the driver's drive list and is valid only while the driver runs.
  PDISK_T* disk_ = nullptr;
};

TEST_P(BulkRecovery, ReadRecoversOrFailsAsTheTableSays) {
  const RecoveryCase& c = GetParam();
  // The "good" row passes 0 commands, so its fault meets none and the row shows a plain read.
  stick_.device->fail(c.stage, c.fault, c.value, 1, c.commands);
  // The filler makes a read that returns 0 without filling the whole buffer fail the comparison
  // below.
  std::vector<UINT8> buffer(1024, 0xEE);
  const INT result = umas_disk_read(disk_, 0, 2, buffer.data());
  // Taken before the checks, because their failure messages print it too.
  const std::string console = sim::console::take();
  EXPECT_EQ(result, c.read_ok ? 0 : FAT_ERR_DISK_IO) << console;
  if (c.read_ok) {
    EXPECT_EQ(buffer, pattern(1024, 3));
  }
  EXPECT_EQ(_umas_error_count, static_cast<UINT32>(c.failed_tries));
  // in_order() lets other lines stand between the wanted ones, so a reset too many would pass
  // there; the exact count catches it.
  EXPECT_EQ(stick_.device->count("RESET"), c.resets);
  EXPECT_TRUE(in_order(stick_.device->log(), c.device));
  EXPECT_NE(console.find(c.console), std::string::npos) << console;
}

// Two ways of recovery show in the rows. A failed command (data stall, short data) is followed by
// REQUEST SENSE, CBW 03 with 18 bytes, and no reset. A transport error (phase error, bad wrapper,
// time-out) gets a class reset, after which the halts of 81 and 02 are cleared in that order. Both
// count one failed try and then send the READ(10) again. A single status stall, or a residue
// although all data came, costs no try. After 11 failed tries the read gives up with
// FAT_ERR_DISK_IO.
INSTANTIATE_TEST_SUITE_P(
    BulkOnly, BulkRecovery,
    testing::Values(
        RecoveryCase{"good", Stage::data, Fault::residue, 0, 0, true, 0, 0, {"CBW 28 lun 0 len 1024", "CSW 0"}, ""},
        RecoveryCase{"command_stall_clears_out_skips_data_then_reset",
                     Stage::command, Fault::stall, 0, 1, true, 1, 1,
                     {"STALL CBW", "CLEAR_HALT 02", "STALL 81", "CLEAR_HALT 81", "STALL 81", "CLEAR_HALT 81", "RESET",
                      "CLEAR_HALT 81", "CLEAR_HALT 02", "CBW 28 lun 0 len 1024", "CSW 0"},
                     "UMAS_BulkTransport - 1 clearing endpoint halt for pipe 0x"},
        RecoveryCase{"data_stall_clears_in_and_senses",
                     Stage::data, Fault::stall, 0, 1, true, 1, 0,
                     {"STALL DATA 81", "CLEAR_HALT 81", "CSW 1", "CBW 03 lun 0 len 18", "CSW 0", "CBW 28 lun 0 len 1024",
                      "CSW 0"},
                     "usb_stor_transfer_partial - clearing endpoint halt for pipe 0x"},
        RecoveryCase{"status_stall_once_read_again",
                     Stage::status, Fault::stall, 1, 1, true, 0, 0, {"STALL CSW", "CLEAR_HALT 81", "CSW 0"},
                     "Attempting to get CSW (2nd try)...\n"},
        RecoveryCase{"status_stall_twice_reset_recovery",
                     Stage::status, Fault::stall, 2, 1, true, 1, 1,
                     {"STALL CSW", "CLEAR_HALT 81", "STALL CSW", "CLEAR_HALT 81", "RESET", "CLEAR_HALT 81",
                      "CLEAR_HALT 02", "CSW 0"},
                     "get CSW command 2nd try failed - clearing halt for pipe 0x"},
        RecoveryCase{"phase_error_reset_recovery", Stage::status, Fault::phase_error, 0, 1, true, 1, 1,
                     {"CSW 2", "RESET", "CLEAR_HALT 81", "CLEAR_HALT 02", "CSW 0"},
                     "UMAS_InvokeTransport - transport indicates transport error\n"},
        RecoveryCase{"bad_signature_reset_recovery", Stage::status, Fault::bad_signature, 0, 1, true, 1, 1,
                     {"RESET", "CSW 0"}, "Bulk status Sig 0x53425355 T 0x"},
        RecoveryCase{"bad_tag_reset_recovery", Stage::status, Fault::bad_tag, 0, 1, true, 1, 1, {"RESET", "CSW 0"},
                     "Bulk status Sig 0x55534253 T 0x"},
        RecoveryCase{"status_above_2_reset_recovery", Stage::status, Fault::bad_status, 0, 1, true, 1, 1,
                     {"CSW 3", "RESET"}, "Stat 0x3\n"},
        RecoveryCase{"short_status_reset_recovery", Stage::status, Fault::bad_length, 0, 1, true, 1, 1, {"RESET"},
                     "Bulk status Sig"},
        RecoveryCase{"residue_with_all_data_is_good", Stage::status, Fault::residue, 512, 1, true, 0, 0, {"CSW 0"},
                     ""},
        RecoveryCase{"short_data_is_an_error_even_with_no_sense",
                     Stage::data, Fault::short_data, 512, 1, true, 1, 0,
                     {"CSW 0", "CBW 03 lun 0 len 18", "CBW 28 lun 0 len 1024"},
                     "UMAS_InvokeTransport - unexpectedly short transfer\n"},
        RecoveryCase{"command_time_out_unlinks_and_resets", Stage::command, Fault::no_answer, 0, 1, true, 1, 1,
                     {"NAK CBW", "RESET", "CBW 28 lun 0 len 1024", "CSW 0"}, "usb_stor_bulk_msg time-out failed!\n"},
        RecoveryCase{"data_time_out_unlinks_before_the_status_read", Stage::data, Fault::no_answer, 0, 1, true, 1, 1,
                     {"CBW 28 lun 0 len 1024", "NAK DATA 81", "RESET", "CBW 28 lun 0 len 1024", "CSW 0"},
                     "usb_stor_transfer_partial - device NAKed\n"},
        RecoveryCase{"status_time_out_unlinks_and_resets", Stage::status, Fault::no_answer, 0, 1, true, 1, 1,
                     {"NAK CSW", "RESET", "CSW 0"}, "usb_stor_bulk_msg time-out failed!\n"},
        RecoveryCase{"phase_error_every_try_gives_disk_io", Stage::status, Fault::phase_error, 0, 11, false, 11, 11,
                     {"CSW 2", "RESET"}, "umas_disk_read - "},
        // Each try is a READ(10) and its REQUEST SENSE.
        RecoveryCase{"short_data_every_try_gives_disk_io", Stage::data, Fault::short_data, 100, 22, false, 11, 0,
                     {"CSW 0"}, " failed at sector 0 (2)\n"}),
    [](const testing::TestParamInfo<RecoveryCase>& info) { return std::string(info.param.name); });

TEST_F(BulkRecovery, TimeOutWaitsFiveSecondsOfTicksWhereverTheTickCounterStands) {
  sim::clock::set_ticks(0xFFFFFFFFu - 100);  // the wait crosses the wrap
  stick_.device->fail(Stage::command, Fault::no_answer);
  std::vector<UINT8> buffer(512);
  // The span covers the timed-out try, the recovery and the good retry. The limit of 6 seconds
  // leaves room for one wait only, since two would take at least 10.
  const sim::clock::Micros start = sim::clock::now();
  EXPECT_EQ(umas_disk_read(disk_, 0, 1, buffer.data()), 0);
  const sim::clock::Micros waited = sim::clock::now() - start;
  EXPECT_GE(waited, 5000000u);
  EXPECT_LT(waited, 6000000u);
}

TEST_F(BulkRecovery, TimedOutCommandWrapperIsNeverDeliveredLate) {
  stick_.device->fail(Stage::command, Fault::no_answer);
  std::vector<UINT8> buffer(512);
  EXPECT_EQ(umas_disk_read(disk_, 0, 1, buffer.data()), 0);
  // Lets time pass so that a transfer still queued would have its chance to reach the device
  // before the counts are checked.
  sim::clock::step_ticks(100);
  // The wrapper that timed out was taken back: only the retry reached the
  // device after its reset.
  EXPECT_EQ(stick_.device->count("CBW 28"), 1);
  // The device's own count must agree with the serial number in the driver's command block; a
  // wrapper arriving late would put them apart.
  EXPECT_EQ(stick_.device->commands_seen(), last_device()->srb->serial_number);
}

TEST_F(BulkRecovery, HaltTheDeviceWillNotClearFailsEveryTryUntilItDoes) {
  // The stall is set once, yet all tries fail: the endpoint stays halted for as long as the device
  // refuses to clear it.
  stick_.device->refuse_clear_halt(true);
  stick_.device->fail(Stage::data, Fault::stall);
  std::vector<UINT8> buffer(512);
  EXPECT_EQ(umas_disk_read(disk_, 0, 1, buffer.data()), FAT_ERR_DISK_IO);
  EXPECT_NE(sim::console::take().find("clear_halt failed!!\n"), std::string::npos);
  stick_.device->refuse_clear_halt(false);
  // The halt is still there from the failed read, so this read must clear it without a new plug or
  // reset from the test.
  EXPECT_EQ(umas_disk_read(disk_, 0, 1, buffer.data()), 0);
  EXPECT_EQ(std::vector<UINT8>(buffer.begin(), buffer.end()), pattern(512, 3));
}

TEST_F(BulkRecovery, ResetRefusedByTheDeviceReportsFailureAndTheRetrySucceedsOnceItRecovers) {
  // bulk() casts without a check, so it may be used only on a device made with protocol 0x50.
  stick_.bulk().refuse_reset(true);
  // This concerns a status wrapper, so it is meant for the read at the end and not for the direct
  // reset, which reads none.
  stick_.device->fail(Stage::status, Fault::phase_error);
  UMAS_DATA_T* umas = last_device();
  // Called directly to see the result code, which umas_disk_read() would hide behind its retries.
  EXPECT_EQ(UMAS_BulkReset(umas), UMAS_RESET_FAILED);
  EXPECT_NE(sim::console::take().find("Bulk soft reset failed -32\n"), std::string::npos);
  stick_.bulk().refuse_reset(false);
  std::vector<UINT8> buffer(512);
  EXPECT_EQ(umas_disk_read(disk_, 0, 1, buffer.data()), 0);
}

// ---- Control/Bulk and Control/Bulk/Interrupt ---------------------------------------------

struct CbiCase {
  const char* name;
  // In these rows 0 reports completion through the interrupt pipe and 1 does without it. UsbDisk
  // makes a CbiDevice for either, as for every value but 0x50.
  std::uint8_t protocol;
  // 6 is the SCSI command set, 4 is UFI.
  std::uint8_t subclass;
  Stage stage;
  Fault fault;
  int failed_tries;
  int resets;
  std::vector<std::string> device;
  std::string console;
  // Stands last with a default so that rows can leave it out; only the long-interrupt row sets it,
  // to 4 bytes.
  std::uint16_t interrupt_max_packet = 2;
};

void PrintTo(const CbiCase& c, std::ostream* os) { *os << c.name; }

// The protocol and subclass come from the row, so the test body builds its own disk instead of
// sharing one made in SetUp().
class CbiRecovery : public UmasTest, public testing::WithParamInterface<CbiCase> {};

TEST_P(CbiRecovery, ReadRecoversAfterOneBadTry) {
  const CbiCase& c = GetParam();
  MassStorageConfig config;
  config.protocol = c.protocol;
  config.subclass = c.subclass;
  config.interrupt_max_packet = c.interrupt_max_packet;
  // A local disk leaves the bus at the end of the test body, before TearDown() removes the driver.
  // This is the reverse of the order in BulkRecovery.
  UsbDisk disk(config);
  disk.add_ram_lun(64);
  const std::vector<UINT8> first = pattern(512, 9);
  disk.media[0]->store(0, 1, first.data());
  disk.plug();
  ASSERT_NE(last_device(), nullptr);
  PDISK_T* pdisk = disk_of(last_device(), 0);
  ASSERT_NE(pdisk, nullptr);
  // What plugging and mounting left behind is dropped here, so the counts below belong to the one
  // read.
  disk.device->clear_log();
  sim::console::clear();
  _umas_error_count = 0;

  // No value or count is given, so even the "cbi_good" row sets a fault. It is a residue, which
  // these transports have no status wrapper to carry, and the read must succeed at the first try.
  disk.device->fail(c.stage, c.fault);
  std::vector<UINT8> buffer(512);
  EXPECT_EQ(umas_disk_read(pdisk, 0, 1, buffer.data()), 0);
  EXPECT_EQ(buffer, first);
  EXPECT_EQ(_umas_error_count, static_cast<UINT32>(c.failed_tries));
  EXPECT_EQ(disk.device->count("RESET"), c.resets);
  EXPECT_TRUE(in_order(disk.device->log(), c.device));
  const std::string console = sim::console::take();
  EXPECT_NE(console.find(c.console), std::string::npos) << console;
}

// Only the phase error leads to a class reset here. The stalls are followed by REQUEST SENSE (ADSC
// 03, 18 bytes) after the halt is cleared, on pipe 00 for a command and 81 for data. A missing,
// foreign or overlong interrupt fails the try, and the read is simply sent again. Unlike on
// Bulk-only, a time-out of the status stage needs no reset.
INSTANTIATE_TEST_SUITE_P(
    ControlBulk, CbiRecovery,
    testing::Values(
        CbiCase{"cbi_good", 0, 6, Stage::data, Fault::residue, 0, 0, {"ADSC 28 lun 0 len 512", "INT 00 00"}, ""},
        CbiCase{"cbi_command_stall_clears_control_pipe", 0, 6, Stage::command, Fault::stall, 1, 0,
                {"STALL ADSC", "CLEAR_HALT 00", "ADSC 03 lun 0 len 18", "ADSC 28 lun 0 len 512"},
                "UMAS_CbTransport - clear_halt() returns 0\n"},
        CbiCase{"cbi_no_interrupt_aborts", 0, 6, Stage::status, Fault::no_answer, 1, 0,
                {"NO INTERRUPT", "ADSC 28 lun 0 len 512", "INT 00 00"}, "Did not get interrupt on CBI\n"},
        CbiCase{"cbi_interrupt_of_another_type_is_not_a_completion", 0, 6, Stage::status, Fault::bad_signature, 1, 0,
                {"INT 01 00", "ADSC 28 lun 0 len 512"}, "-- not a command-completion IRQ\n"},
        CbiCase{"cbi_phase_error_resets", 0, 6, Stage::status, Fault::phase_error, 1, 1,
                {"INT 00 02", "RESET", "CLEAR_HALT 81", "CLEAR_HALT 02", "ADSC 28 lun 0 len 512"},
                "UMAS_InvokeTransport - transport indicates transport error\n"},
        CbiCase{"cbi_long_interrupt_kept_in_its_buffer", 0, 6, Stage::status, Fault::bad_length, 1, 0,
                {"ADSC 28 lun 0 len 512", "INT 00 00"}, "-- IRQ too short\n", 4},
        CbiCase{"cbi_ufi_data_stall_senses", 0, 4, Stage::data, Fault::stall, 1, 0,
                {"STALL DATA 81", "CLEAR_HALT 81", "ADSC 03 lun 0 len 18", "ADSC 28 lun 0 len 512"},
                "usb_stor_transfer_partial - unknown error\n"},
        CbiCase{"cb_data_stall_senses", 1, 6, Stage::data, Fault::stall, 1, 0,
                {"STALL DATA 81", "CLEAR_HALT 81", "ADSC 03 lun 0 len 18", "ADSC 28 lun 0 len 512"},
                "usb_stor_transfer_partial - clearing endpoint halt for pipe 0x"}),
    [](const testing::TestParamInfo<CbiCase>& info) { return std::string(info.param.name); });

// ---- Pieces of the transports ----------------------------------------------------------------

TEST(TransferLength, ComesFromTheTableOfOperationCodes) {
  struct Case {
    // Only the leading bytes; the rest of the command block stays zero.
    std::vector<UINT8> cdb;
    UINT8 direction;
    UINT32 bufflen;
    UINT32 expected;
    const char* message;
  };
  // In the rows that take the length from the table or the command block, the buffer length
  // differs from the result, which shows where it came from. For 0x5A, bytes 7-8 hold 01 02 and
  // give 0x102 = 258 although the buffer has 9 bytes, so the length is not cut to the buffer. For
  // 0x2A, byte 8 says 9 but the buffer's 777 wins. The unsupported 0x02 prints its message and
  // still falls back to the buffer length.
  const Case cases[] = {
      {{0x00}, UMAS_DIR_IN, 100, 0, ""},                                    // digit
      {{0x25}, UMAS_DIR_IN, 100, 8, ""},                                    // digit 8
      {{0x12, 0, 0, 0, 36}, UMAS_DIR_IN, 100, 36, ""},                      // L: byte 4
      {{0x5A, 0, 0x3F, 0, 0, 0, 0, 0x01, 0x02}, UMAS_DIR_IN, 9, 0x102, ""},  // H: bytes 7-8
      {{0x28}, UMAS_DIR_IN, 4096, 4096, ""},                                // B: buffer
      {{0x2A, 0, 0, 0, 0, 0, 0, 0, 9}, UMAS_DIR_OUT, 777, 777, ""},         // out: buffer
      {{0x02}, UMAS_DIR_IN, 55, 55, "Error: UNSUPPORTED COMMAND 02\n"},      // X
      {{0xB7, 0, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04}, UMAS_DIR_IN, 1, 0x01020304, ""},  // D: bytes 6-9
      {{0xB6, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x06}, UMAS_DIR_IN, 1, 0x0506, ""},             // I: bytes 8-9
  };
  for (const Case& c : cases) {
    SCSI_CMD_T srb{};
    memcpy(srb.cmnd, c.cdb.data(), c.cdb.size());
    srb.sc_data_direction = c.direction;
    srb.request_bufflen = c.bufflen;
    sim::console::clear();
    // int{} makes the code print as a hex number; a UINT8 would go out as a character.
    EXPECT_EQ(usb_stor_transfer_length(&srb), c.expected) << std::hex << int{c.cdb[0]};
    EXPECT_EQ(sim::console::take(), c.message);
  }
  // Scatter entries count whole.
  UINT8 a[10], b[30];
  // 10 + 30 = 40. request_bufflen stays 0 in this block, so the sum can come only from the
  // entries.
  SCATTER_LIST_T sg[2] = {{a, sizeof a}, {b, sizeof b}};
  SCSI_CMD_T srb{};
  srb.cmnd[0] = 0x28;
  srb.sc_data_direction = UMAS_DIR_IN;
  srb.use_sg = 2;
  // The entries travel through the plain buffer pointer; a use_sg other than 0 tells the driver to
  // read them as a list.
  srb.request_buff = reinterpret_cast<UINT8*>(sg);
  EXPECT_EQ(usb_stor_transfer_length(&srb), 40u);
}

}  // namespace
}  // namespace umas_test
