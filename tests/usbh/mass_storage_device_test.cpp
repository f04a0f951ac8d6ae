// The scripted mass-storage devices on their own: the SCSI target over test
// disks of every block size, its medium states, and the Bulk-only and CBI
// devices' wrappers and failure switches, driven transfer by transfer.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "usbh_peers/mass_storage_device.h"

namespace {

using namespace sim::usbh;
using sim::storage::TestDisk;
using Bytes = std::vector<std::uint8_t>;

// Builds a READ(10) command block with the address and the count in big-endian order, as SCSI
// wants them. read10(100, 1) puts 0x64 in byte 5 and 1 in byte 8. The unit number goes into the
// top three bits of byte 1.
Bytes read10(std::uint32_t lba, std::uint16_t count, std::uint8_t lun = 0) {
  return {0x28, static_cast<std::uint8_t>(lun << 5), static_cast<std::uint8_t>(lba >> 24),
          static_cast<std::uint8_t>(lba >> 16), static_cast<std::uint8_t>(lba >> 8), static_cast<std::uint8_t>(lba),
          0, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0};
}

// Reads a big-endian word. Only p[0] is widened first: shifted by 24 as a plain int, a byte of
// 0x80 or more would reach the sign bit.
std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

class TargetBlocks : public testing::TestWithParam<std::uint32_t> {};

TEST_P(TargetBlocks, CapacityAndTransfersAreInBlocksOverTheDisksSectors) {
  const std::uint32_t block = GetParam();
  auto disk = TestDisk::ram(64);
  ScsiTarget target;
  target.add_lun(*disk, block);
  Bytes data;
  const std::uint8_t capacity[10] = {0x25};
  ASSERT_TRUE(target.execute(0, capacity, data));
  // READ CAPACITY reports the last block address, not the number of blocks: 64 sectors of 512
  // bytes make 16 blocks of 2048, so the answer is 15.
  EXPECT_EQ(be32(&data[0]), 64 * 512 / block - 1);
  EXPECT_EQ(be32(&data[4]), block);

  Bytes sector(512, 0xC3);
  // The disk counts in its own 512-byte sectors, so block 1 starts at sector 4 for 2048-byte
  // blocks and at sector 8 for 4096. Only that one sector is marked, so finding the pattern at
  // bytes 0 and 511 proves the address was scaled.
  disk->store(block / 512, 1, sector.data());  // first sector of block 1
  Bytes cdb = read10(1, 1);
  EXPECT_EQ(target.plan(0, cdb.data()).length, block);
  ASSERT_TRUE(target.execute(0, cdb.data(), data));
  ASSERT_EQ(data.size(), block);
  EXPECT_EQ(data[0], 0xC3);
  EXPECT_EQ(data[511], 0xC3);

  // The first address past the end equals the number of blocks, 16 for 2048-byte blocks. The sense
  // expected is illegal request, address out of range.
  cdb = read10(64 * 512 / block, 1);  // one past the end
  EXPECT_FALSE(target.execute(0, cdb.data(), data));
  EXPECT_EQ(target.sense(0), (Sense{0x05, 0x21, 0x00}));
}

// 512 is the plain case where block and sector agree; the other two make one block span 4 and 8
// sectors.
INSTANTIATE_TEST_SUITE_P(BlockSizes, TargetBlocks, testing::Values(512u, 2048u, 4096u));

TEST(ScsiTarget, MediumStatesAnswerWithTheirSenseUntilTheyPass) {
  auto disk = TestDisk::ram(16);
  auto other = TestDisk::ram(16);
  ScsiTarget target;
  target.add_lun(*disk);
  const std::uint8_t tur[6] = {0x00};
  const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
  const std::uint8_t sense[6] = {0x03, 0, 0, 0, 18, 0};
  Bytes data;

  // A new medium leaves a unit attention pending. INQUIRY passes and leaves it there, the next
  // TEST UNIT READY fails on it, and REQUEST SENSE then returns the key in byte 2 and the
  // additional code in byte 12.
  target.change_medium(0, *other);
  ASSERT_TRUE(target.execute(0, inquiry, data));  // INQUIRY does not meet the attention
  EXPECT_EQ(data.size(), 36u);
  EXPECT_FALSE(target.execute(0, tur, data));
  ASSERT_TRUE(target.execute(0, sense, data));
  EXPECT_EQ(data[2], 0x06);
  EXPECT_EQ(data[12], 0x28);
  EXPECT_TRUE(target.execute(0, tur, data));  // once only

  // The count is in commands: two fail with "becoming ready", the third succeeds.
  target.becoming_ready(0, 2);
  EXPECT_FALSE(target.execute(0, tur, data));
  EXPECT_EQ(target.sense(0), (Sense{0x02, 0x04, 0x01}));
  EXPECT_FALSE(target.execute(0, tur, data));
  EXPECT_TRUE(target.execute(0, tur, data));

  // Unlike the two states above, a missing medium does not wear off, hence the repeated command.
  target.remove_medium(0);
  EXPECT_FALSE(target.execute(0, tur, data));
  EXPECT_FALSE(target.execute(0, tur, data));
  EXPECT_EQ(target.sense(0), (Sense{0x02, 0x3A, 0x00}));

  const std::uint8_t unknown[6] = {0xC5};
  target.change_medium(0, *disk);
  // Takes up the attention raised by the medium change; without it the unknown opcode would meet
  // that sense instead of "invalid command".
  target.execute(0, tur, data);
  EXPECT_FALSE(target.execute(0, unknown, data));
  EXPECT_EQ(target.sense(0), (Sense{0x05, 0x20, 0x00}));

  disk->fail_sector(sim::storage::Op::Read, 3);
  // The read covers sectors 2 and 3, so the bad sector is the second one and the whole command
  // still fails.
  const Bytes cdb = read10(2, 2);
  EXPECT_FALSE(target.execute(0, cdb.data(), data));
  EXPECT_EQ(target.sense(0), (Sense{0x03, 0x11, 0x00}));
}

// ---- Bulk-only device, transfer by transfer ---------------------------------------------

class BulkOnly : public testing::Test {
 protected:
  // Members are built in declaration order, so the device is already bound to the target when the
  // body adds the disk. The configuration is set here because the tests start with bulk transfers
  // straight away.
  BulkOnly() : disk_(TestDisk::ram(32)) {
    target_.add_lun(*disk_);
    ControlRequest set_config{0x00, USB_REQ_SET_CONFIGURATION, 1, 0, 0};
    device_.control(set_config, nullptr);
  }
  // Sends a CBW for 'cdb' with 'length' bytes in.
  Answer cbw(const Bytes& cdb, std::uint32_t length, std::uint32_t tag = 7) {
    // A command wrapper is always 31 bytes: 15 of header and 16 for the command block. Zero
    // filling leaves the unit number at 0 and pads short commands; a 'cdb' longer than 16 bytes
    // would run past the end.
    Bytes w(31, 0);
    // "USBC" in memory when copied from a little-endian host, as the other header words are.
    const std::uint32_t sig = 0x43425355;
    memcpy(&w[0], &sig, 4);
    memcpy(&w[4], &tag, 4);
    memcpy(&w[8], &length, 4);
    w[12] = 0x80;
    w[14] = static_cast<std::uint8_t>(cdb.size());
    memcpy(&w[15], cdb.data(), cdb.size());
    return device_.transfer(MassStorageDevice::kBulkOut, w.data(), w.size());
  }
  Answer in(Bytes& buffer) { return device_.transfer(MassStorageDevice::kBulkIn, buffer.data(), buffer.size()); }

  // The target works on this disk and the device on the target, so the order of these three
  // members matters: destruction runs backwards and the disk goes last.
  std::unique_ptr<TestDisk> disk_;
  ScsiTarget target_;
  BulkOnlyDevice device_{target_};
};

TEST_F(BulkOnly, CommandDataStatusAndTheCswCarriesTagAndResidue) {
  // The wrapper promises 1024 bytes but the command reads one block of 512. The difference must
  // come back as the residue of 512.
  ASSERT_EQ(cbw(read10(0, 1), 1024).handshake, Handshake::ack);
  Bytes data(1024);
  Answer a = in(data);
  EXPECT_EQ(a.length, 512u);  // short: the device has one block
  Bytes csw(13);
  a = in(csw);
  ASSERT_EQ(a.length, 13u);
  std::uint32_t sig, tag, residue;
  memcpy(&sig, &csw[0], 4);
  memcpy(&tag, &csw[4], 4);
  memcpy(&residue, &csw[8], 4);
  EXPECT_EQ(sig, 0x53425355u);
  EXPECT_EQ(tag, 7u);
  EXPECT_EQ(residue, 512u);
  EXPECT_EQ(csw[12], 0);
  // Out of step: a status read with no command stalls and halts the endpoint.
  EXPECT_EQ(in(csw).handshake, Handshake::stall);
  EXPECT_TRUE(device_.halted(MassStorageDevice::kBulkIn));
}

TEST_F(BulkOnly, FaultsMeetTheStageOfTheCommandTheyWereSetFor) {
  // The last argument picks the command, counted from 1, and the one before it makes the stall
  // happen twice. Both faults are set up front and wait for their command.
  device_.fail(Stage::status, Fault::stall, 2, 2);
  device_.fail(Stage::status, Fault::bad_tag, 0, 3);
  Bytes csw(13);
  const Bytes tur = {0x00, 0, 0, 0, 0, 0};
  ASSERT_EQ(cbw(tur, 0).handshake, Handshake::ack);  // command 1: untouched
  EXPECT_EQ(in(csw).length, 13u);
  ASSERT_EQ(cbw(tur, 0).handshake, Handshake::ack);  // command 2: two stalled status reads
  EXPECT_EQ(in(csw).handshake, Handshake::stall);
  // CLEAR_FEATURE with value 0 lifts the endpoint's halt. It is sent after each stall, so that the
  // second stall comes from the fault and not from a halt left standing.
  ControlRequest clear{0x02, USB_REQ_CLEAR_FEATURE, 0, MassStorageDevice::kBulkIn, 0};
  device_.control(clear, nullptr);
  EXPECT_EQ(in(csw).handshake, Handshake::stall);
  device_.control(clear, nullptr);
  EXPECT_EQ(in(csw).length, 13u);
  ASSERT_EQ(cbw(tur, 0, 41).handshake, Handshake::ack);  // command 3: another tag
  ASSERT_EQ(in(csw).length, 13u);
  std::uint32_t tag;
  memcpy(&tag, &csw[4], 4);
  // The wrapper carried 41, so 42 is the fault's doing.
  EXPECT_EQ(tag, 42u);
  EXPECT_EQ(device_.count("CLEAR_HALT 81"), 2);
}

TEST_F(BulkOnly, NoAnswerLastsUntilTheClassReset) {
  device_.fail(Stage::command, Fault::no_answer);
  const Bytes tur = {0x00, 0, 0, 0, 0, 0};
  EXPECT_EQ(cbw(tur, 0).handshake, Handshake::nak);
  // The second attempt shows the silence is a lasting state, not a single lost answer.
  EXPECT_EQ(cbw(tur, 0).handshake, Handshake::nak);
  ControlRequest reset{0x21, 0xFF, 0, 0, 0};
  EXPECT_EQ(device_.control(reset, nullptr).handshake, Handshake::ack);
  EXPECT_EQ(cbw(tur, 0).handshake, Handshake::ack);
  std::uint8_t max_lun = 9;
  ControlRequest get_max_lun{0xA1, 0xFE, 0, 0, 1};
  EXPECT_EQ(device_.control(get_max_lun, &max_lun).length, 1u);
  // The answer is the highest unit number, not a count, so one unit gives 0. The preset 9 shows
  // the byte was really written.
  EXPECT_EQ(max_lun, 0);
}

TEST(CbiDeviceTest, StatusComesOnTheInterruptEndpointAfterTheData) {
  auto disk = TestDisk::ram(8);
  ScsiTarget target;
  target.add_lun(*disk);
  MassStorageConfig config;
  // Protocol 0 is CBI with completion on the interrupt endpoint, and subclass 4 is UFI, which
  // decides what the two status bytes mean.
  config.protocol = 0;
  config.subclass = 4;
  CbiDevice device(target, config);
  ControlRequest set_config{0x00, USB_REQ_SET_CONFIGURATION, 1, 0, 0};
  device.control(set_config, nullptr);
  std::uint8_t irq[2];
  EXPECT_EQ(device.transfer(MassStorageDevice::kInterruptIn, irq, 2).handshake, Handshake::nak);
  Bytes cdb = read10(100, 1);  // beyond the disk: fails
  // UFI command blocks are 12 bytes long, so the 10-byte command is padded with zeros to match the
  // request's length.
  cdb.resize(12);
  ControlRequest adsc{0x21, 0x00, 0, 0, 12};
  // The control transfer is acknowledged although the command fails. The failure shows only in the
  // interrupt status, after an empty data stage.
  ASSERT_EQ(device.control(adsc, cdb.data()).handshake, Handshake::ack);
  Bytes data(512);
  EXPECT_EQ(device.transfer(MassStorageDevice::kBulkIn, data.data(), data.size()).length, 0u);  // no data
  EXPECT_EQ(device.transfer(MassStorageDevice::kInterruptIn, irq, 2).length, 2u);
  EXPECT_EQ(irq[0], 0x21);  // UFI: ASC, ASCQ of the failure
  EXPECT_EQ(irq[1], 0x00);
  cdb = read10(1, 1);
  cdb.resize(12);
  ASSERT_EQ(device.control(adsc, cdb.data()).handshake, Handshake::ack);
  EXPECT_EQ(device.transfer(MassStorageDevice::kInterruptIn, irq, 2).handshake, Handshake::nak);  // data first
  EXPECT_EQ(device.transfer(MassStorageDevice::kBulkIn, data.data(), data.size()).length, 512u);
  EXPECT_EQ(device.transfer(MassStorageDevice::kInterruptIn, irq, 2).length, 2u);
  EXPECT_EQ(irq[0], 0);
  EXPECT_EQ(device.last_command_block().bytes[0], 0x28);
}

}  // namespace
