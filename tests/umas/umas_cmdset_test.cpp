// The command-set adapters: the command blocks each subclass puts on the
// wire, the mode parameter headers between their six- and ten-byte forms
// (also over scatter lists), and INQUIRY answers claiming ANSI version 2.

#include <gtest/gtest.h>

#include <cstring>

#include "umas_internal.h"
#include "umas_support.h"

namespace umas_test {
namespace {

using Bytes = std::vector<UINT8>;

// A device of one subclass on the bus, and commands run through its
// command block with a buffer of the test's own.
class Adapter : public UmasTest {
 protected:
  // Makes a fresh disk of the given subclass, destroying the previous one held in disk_. The extra
  // flags are ORed in after the plug, so the probe's own commands run without them, and the
  // console is cleared so that a test sees just its own output.
  UMAS_DATA_T* plug(std::uint8_t subclass, UINT32 flags = 0) {
    MassStorageConfig config;
    config.subclass = subclass;
    disk_ = std::make_unique<UsbDisk>(config);
    disk_->add_ram_lun(64);
    disk_->plug();
    UMAS_DATA_T* umas = last_device();
    if (umas != nullptr) umas->flags |= flags;
    sim::console::clear();
    return umas;
  }
  INT run(UMAS_DATA_T* umas, const Bytes& cdb, UINT8 direction, Bytes& buffer) {
    SCSI_CMD_T* srb = umas->srb;
    // The command borrows the device's own srb. Its buffer pointer and length are saved here and
    // put back afterwards, because the test's buffer lives only as long as the test.
    UINT8* own = srb->request_buff;
    const UINT32 own_length = srb->request_bufflen;
    memset(srb->cmnd, 0, sizeof srb->cmnd);
    memcpy(srb->cmnd, cdb.data(), cdb.size());
    srb->cmd_len = static_cast<UINT8>(cdb.size());
    srb->lun = 0;
    srb->use_sg = 0;
    srb->sc_data_direction = direction;
    srb->request_buff = buffer.data();
    srb->request_bufflen = static_cast<UINT32>(buffer.size());
    // The number of blocks sent so far is the index of the next one, so this must be read before
    // the command runs.
    first_block_ = disk_->device->command_blocks().size();
    const INT result = run_scsi_command(srb, umas);
    srb->request_buff = own;
    srb->request_bufflen = own_length;
    return result;
  }
  // The command block the last run put on the wire (an automatic REQUEST
  // SENSE may follow it).
  Bytes wire() const {
    const sim::usbh::CommandBlock& b = disk_->device->command_blocks().at(first_block_);
    return Bytes(b.bytes.begin(), b.bytes.begin() + b.length);
  }
  std::unique_ptr<UsbDisk> disk_;
  size_t first_block_ = 0;
};

struct WireCase {
  const char* name;
  std::uint8_t subclass;
  // Added to the device's flags after the probe. UMAS_FL_MODE_XLATE turns on the six- to ten-byte
  // change for subclasses 6 and 1, while subclass 2 does it without the flag.
  UINT32 flags;
  Bytes sent;
  Bytes on_wire;
  std::string console;
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class AdapterWire : public Adapter, public testing::WithParamInterface<WireCase> {};

TEST_P(AdapterWire, PutsTheCommandBlockOnTheWireInItsSubclassForm) {
  const WireCase& c = GetParam();
  UMAS_DATA_T* umas = plug(c.subclass, c.flags);
  ASSERT_NE(umas, nullptr);
  Bytes buffer(4 * 512);
  // WRITE_6 (0x0A) is the one opcode in the table that sends data. The result is ignored, since
  // the case is about the block sent and not the answer.
  run(umas, c.sent, c.sent[0] == 0x0A ? UMAS_DIR_OUT : UMAS_DIR_IN, buffer);
  EXPECT_EQ(wire(), c.on_wire);
  EXPECT_NE(sim::console::take().find(c.console), std::string::npos);
}

// In READ_6 and WRITE_6, bytes 1 to 3 hold the address and byte 4 the count; in the ten-byte form
// they move to bytes 2 to 5 and 7 to 8. For example 08 01 00 02 01 00 becomes 28 00 00 01 00 02 00
// 00 01 00, and the ATAPI form adds two zero bytes. The UFI cases also replace the length asked
// for: 0x80 becomes 36 for INQUIRY and 0xC0 becomes 8 for MODE SENSE.
INSTANTIATE_TEST_SUITE_P(
    Subclasses, AdapterWire,
    testing::Values(
        WireCase{"scsi_read6_unchanged", 6, 0, {0x08, 0x00, 0x00, 0x02, 0x01, 0x00}, {0x08, 0x00, 0x00, 0x02, 0x01, 0x00}, ""},
        WireCase{"scsi_read6_as_read10_with_flag",
                 6, UMAS_FL_MODE_XLATE, {0x08, 0x00, 0x00, 0x02, 0x01, 0x00},
                 {0x28, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00},
                 "Changing READ_6 to READ_10\nCommand:[READ_10], (10 bytes)\n28 00 00 00 00 02 00 00 01 00 \n"},
        WireCase{"rbc_write6_as_write10_with_flag",
                 1, UMAS_FL_MODE_XLATE, {0x0A, 0x00, 0x00, 0x03, 0x02, 0x00},
                 {0x2A, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x02, 0x00}, "Changing WRITE_6 to WRITE_10\n"},
        WireCase{"atapi_read6_as_read10_padded",
                 2, 0, {0x08, 0x01, 0x00, 0x02, 0x01, 0x00},
                 {0x28, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, ""},
        WireCase{"atapi_test_unit_ready_padded", 5, 0, {0x00, 0, 0, 0, 0, 0}, Bytes(12, 0), ""},
        WireCase{"qic_padded_only", 3, 0, {0x08, 0x00, 0x00, 0x02, 0x01, 0x00},
                 {0x08, 0x00, 0x00, 0x02, 0x01, 0x00, 0, 0, 0, 0, 0, 0}, ""},
        WireCase{"ufi_inquiry_asks_36", 4, 0, {0x12, 0, 0, 0, 0x80, 0}, {0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0},
                 "Fixing INQUIRY data to show SCSI rev 2\n"},
        WireCase{"ufi_request_sense_asks_18", 4, 0, {0x03, 0, 0, 0, 0x60, 0}, {0x03, 0, 0, 0, 18, 0, 0, 0, 0, 0, 0, 0},
                 ""},
        WireCase{"ufi_mode_sense6_as_mode_sense10_asking_8", 4, 0, {0x1A, 0, 0x3F, 0, 0xC0, 0},
                 {0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 8, 0, 0, 0}, ""},
        WireCase{"ufi_mode_sense10_asks_8", 4, 0, {0x5A, 0, 0x3F, 0, 0, 0, 0, 0x01, 0x00, 0},
                 {0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 8, 0, 0, 0}, ""},
        WireCase{"atapi_mode_sense6_as_mode_sense10", 2, 0, {0x1A, 0, 0x3F, 0, 0xC0, 0},
                 {0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0}, ""}),
    [](const testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

TEST_F(Adapter, UfiModeSenseAnswerComesBackWithAFourByteHeader) {
  UMAS_DATA_T* umas = plug(UMAS_SC_UFI);
  ASSERT_NE(umas, nullptr);
  // 0xEE marks bytes that were not written, so the zeros checked at the end of the buffer must
  // come from the conversion.
  Bytes buffer(16, 0xEE);
  EXPECT_EQ(run(umas, {0x1A, 0, 0x3F, 0, 16, 0}, UMAS_DIR_IN, buffer), 0);
  // The device answered 8 bytes of ten-byte header (data length 26).
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{26, 0, 0, 0}));
  EXPECT_EQ(Bytes(buffer.end() - 4, buffer.end()), Bytes(4, 0));
  // The device was sent MODE SENSE(10), but the caller's opcode is back in place afterwards.
  EXPECT_EQ(umas->srb->cmnd[0], 0x1A);
}

TEST_F(Adapter, AtapiModeSenseAnswerKeepsItsPageAfterTheShortHeader) {
  UMAS_DATA_T* umas = plug(UMAS_SC_8070);
  ASSERT_NE(umas, nullptr);
  Bytes buffer(64, 0xEE);
  EXPECT_EQ(run(umas, {0x1A, 0, 0x08, 0, 64, 0}, UMAS_DIR_IN, buffer), 0);
  // 26 is the 6 header bytes after the length field, 2 bytes of page header and 18 of page data.
  // The conversion carries the value over as it came.
  EXPECT_EQ(buffer[0], 26);  // the ten-byte length's low byte
  EXPECT_EQ(buffer[3], 0);   // no block descriptors
  EXPECT_EQ(buffer[4], 0x08);
  EXPECT_EQ(buffer[5], 18);
}

TEST_F(Adapter, AtapiModeSelectSendsTheTenByteHeader) {
  UMAS_DATA_T* umas = plug(UMAS_SC_8020);
  ASSERT_NE(umas, nullptr);
  // The conversion works in place and keeps the length of 12: the header grows from 4 to 8 bytes,
  // the page moves up by 4, and the buffer ends after the page's first four bytes.
  Bytes data = {11, 0x05, 0x80, 0, 0x08, 6, 1, 2, 3, 4, 5, 6};
  run(umas, {0x15, 0x10, 0, 0, 12, 0}, UMAS_DIR_OUT, data);
  EXPECT_EQ(wire(), (Bytes{0x55, 0x10, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0}));
  EXPECT_EQ(data, (Bytes{0, 11, 0x05, 0x80, 0, 0, 0, 0, 0x08, 6, 1, 2}));
}

TEST_F(Adapter, EveryAdapterShowsInquiryAnswersAsVersionTwo) {
  for (std::uint8_t subclass = 1; subclass <= 6; ++subclass) {
    UMAS_DATA_T* umas = plug(subclass);
    ASSERT_NE(umas, nullptr);
    Bytes buffer(36, 0);
    EXPECT_EQ(run(umas, {0x12, 0, 0, 0, 36, 0}, UMAS_DIR_IN, buffer), 0) << int{subclass};
    EXPECT_EQ(buffer[2], 0x02) << int{subclass};
    EXPECT_EQ(Bytes(buffer.begin() + 8, buffer.begin() + 13), (Bytes{'K', '5', 'T', '4', '0'}));
    EXPECT_EQ(sim::console::take(), "Fixing INQUIRY data to show SCSI rev 2\n") << int{subclass};
    disk_->unplug();
  }
}

TEST_F(Adapter, ShortInquiryIsTakenAsItIsWithoutRequestSense) {
  UMAS_DATA_T* umas = plug(UMAS_SC_SCSI);
  ASSERT_NE(umas, nullptr);
  // 20 of the 36 bytes arrive: enough to cover the vendor name at byte 8, while byte 20 is the
  // first that must keep its zero.
  disk_->device->fail(Stage::data, Fault::short_data, 20);
  Bytes buffer(36, 0);
  EXPECT_EQ(run(umas, {0x12, 0, 0, 0, 36, 0}, UMAS_DIR_IN, buffer), 0);
  EXPECT_EQ(disk_->device->command_blocks().size(), first_block_ + 1);  // no REQUEST SENSE followed
  EXPECT_EQ(buffer[8], 'K');
  EXPECT_EQ(buffer[20], 0);  // nothing past what came
}

// ---- Mode headers over flat buffers and scatter lists ------------------------------------------

// Runs a conversion over 'bytes' cut into scatter entries of 'cuts' sizes
// (one flat buffer when empty) and returns the bytes after it.
Bytes convert(Bytes bytes, const std::vector<UINT32>& cuts, void (*conversion)(SCSI_CMD_T*)) {
  // The scatter entries point into 'bytes', the function's own copy, so the conversion changes it
  // in place and the caller's data stays as it was. With use_sg set, request_buff holds the list
  // and not the data. The cuts must not add up to more than the size of 'bytes'.
  SCSI_CMD_T srb{};
  std::vector<SCATTER_LIST_T> sg;
  if (cuts.empty()) {
    srb.request_buff = bytes.data();
    srb.request_bufflen = static_cast<UINT32>(bytes.size());
  } else {
    UINT32 at = 0;
    for (UINT32 cut : cuts) {
      sg.push_back({bytes.data() + at, cut});
      at += cut;
    }
    srb.request_buff = reinterpret_cast<UINT8*>(sg.data());
    srb.use_sg = static_cast<UINT16>(sg.size());
  }
  conversion(&srb);
  return bytes;
}

TEST(ModeHeader, SixToTenAndBackOverFlatAndScatteredBuffers) {
  // Bytes 0, 1, 2 and 3 of the short header are bytes 1, 2, 3 and 7 of the long one.
  const Bytes six = {11, 0x05, 0x80, 8, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC};
  const Bytes ten = {0, 11, 0x05, 0x80, 0, 0, 0, 8, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
  // The 16 bytes are left whole, cut so that the 8-byte header ends exactly on an entry boundary
  // (4, 4, 8), cut so that it crosses one (3, 10, 3), or put in a single entry (16).
  for (const std::vector<UINT32>& cuts : {std::vector<UINT32>{}, {4, 4, 8}, {3, 10, 3}, {16}}) {
    EXPECT_EQ(convert(six, cuts, usb_stor_scsiSense6to10), ten) << cuts.size();
    const Bytes back = {11, 0x05, 0x80, 8, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0, 0, 0, 0};
    EXPECT_EQ(convert(ten, cuts, usb_stor_scsiSense10to6), back) << cuts.size();
  }
}

TEST(ModeHeader, LongLengthsAndShortBuffersAreReportedNotOverrun) {
  sim::console::clear();
  const Bytes small = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(convert(small, {}, usb_stor_scsiSense10to6), small);
  EXPECT_EQ(sim::console::take(), "Buffer length smaller than header!!\n");
  // The lengths 0x0120 (288) and 0x0100 (256) do not fit the single bytes of the short header.
  // Each is held at 0xFF and reported by its own line, which is why the last message comes twice.
  const Bytes ten = {0x01, 0x20, 0, 0, 0, 0, 0x01, 0x00, 9, 9, 9, 9};
  const Bytes six = convert(ten, {}, usb_stor_scsiSense10to6);
  EXPECT_EQ(Bytes(six.begin(), six.begin() + 4), (Bytes{0xFF, 0, 0, 0xFF}));
  EXPECT_EQ(sim::console::take(),
            "usb_stor_scsiSense10to6 - Had to truncate MODE_SENSE_10 buffer into MODE_SENSE.\n"
            "outputBufferSize is 12 and length is 36.\n"
            "usb_stor_scsiSense10to6 - Command will be truncated to fit in SENSE6 buffer.\n"
            "usb_stor_scsiSense10to6 - Command will be truncated to fit in SENSE6 buffer.\n");
}

}  // namespace
}  // namespace umas_test
