// The class in the USB device core: its descriptors at both speeds as a host
// reads them, the endpoint set-up of each speed, and the two class requests.

#include <gtest/gtest.h>

#include "msdv_support.h"
#include "sim/bus.h"

namespace msdv_test {
namespace {

using sim::usbh::Speed;

// Multi-byte fields are low byte first, so 0x00, 0x02 is USB 2.0. The last four bytes are the
// indexes of the three strings read below and the number of configurations.
const Bytes kDevice = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x16,
                       0x04, 0x93, 0x00, 0x00, 0x11, 0x01, 0x02, 0x03, 0x01};
const Bytes kQualifier = {0x0A, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x01, 0x00};

// Builds the full 32-byte set: 9 for the configuration, 9 for the interface and 7 for each of the
// bulk endpoints 0x81 (in) and 0x02 (out). Class bytes 08/06/50 mean mass storage, SCSI,
// bulk-only. Only the descriptor type and the packet size differ between the speeds.
Bytes configuration(std::uint8_t type, std::uint8_t lo, std::uint8_t hi) {
  return {0x09, type, 0x20, 0x00, 0x01, 0x01, 0x00, 0xC0, 0x32, 0x09, 0x04, 0x00, 0x00, 0x02, 0x08, 0x06,
          0x50, 0x00, 0x07, 0x05, 0x81, 0x02, lo,   hi,   0xFF, 0x07, 0x05, 0x02, 0x02, lo,   hi,   0xFF};
}

// Widens each character with a zero byte, which is right for ASCII only. The first byte is the
// total length: "USB MSC" has 7 characters, giving 2 + 14 = 16.
Bytes utf16(const std::string& text) {
  Bytes d = {static_cast<std::uint8_t>(2 + 2 * text.size()), 0x03};
  for (char c : text) {
    d.push_back(static_cast<std::uint8_t>(c));
    d.push_back(0);
  }
  return d;
}

struct SpeedCase {
  const char* name;
  Speed speed;
  Bytes configuration;        // descriptor type 2
  Bytes other_speed;          // descriptor type 7
  std::uint32_t packet;       // usbdMaxPacketSize, EPx_MPS
  // Both ends are inclusive: 512 to 1023 holds one 512-byte packet, and 256 to 383 holds two of
  // 64.
  std::uint32_t in_buffer[2];   // EPA_START_ADDR, EPA_END_ADDR
  std::uint32_t out_buffer[2];  // EPB_START_ADDR, EPB_END_ADDR
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class Descriptors : public MsdvTest, public testing::WithParamInterface<SpeedCase> {};

TEST_P(Descriptors, AreByteExactAndTheEndpointsAreSetUpForTheSpeed) {
  const SpeedCase& c = GetParam();
  start(nullptr, 0, c.speed);
  EXPECT_EQ(host.descriptor(0x0100), kDevice);
  EXPECT_EQ(host.descriptor(0x0200), c.configuration);
  // A host first asks for these 9 bytes to learn the total length, so a short request must return
  // the same start, cut off.
  EXPECT_EQ(host.descriptor(0x0200, 9), Bytes(c.configuration.begin(), c.configuration.begin() + 9));
  EXPECT_EQ(host.descriptor(0x0600), kQualifier);
  EXPECT_EQ(host.descriptor(0x0700), c.other_speed);
  EXPECT_EQ(host.descriptor(0x0300), (Bytes{0x04, 0x03, 0x09, 0x04}));
  EXPECT_EQ(host.descriptor(0x0301), utf16("Halvern"));
  EXPECT_EQ(host.descriptor(0x0302), utf16("USB MSC"));
  EXPECT_EQ(host.descriptor(0x0303), utf16("0000000K5T40"));
  EXPECT_TRUE(host.descriptor(0x0304).empty());  // no such string: a stall

  // Read after the host has connected, because packet size and buffer ranges depend on the speed
  // that was agreed on.
  EXPECT_EQ(usbdInfo.usbdMaxPacketSize, c.packet);
  EXPECT_EQ(sim::bus::peek(EPA_MPS), c.packet);
  EXPECT_EQ(sim::bus::peek(EPB_MPS), c.packet);
  EXPECT_EQ(sim::bus::peek(EPA_CFG), 0x1Bu);
  EXPECT_EQ(sim::bus::peek(EPB_CFG), 0x23u);
  EXPECT_EQ(sim::bus::peek(EPA_IRQ_ENB), 0x08u);
  EXPECT_EQ(sim::bus::peek(EPB_IRQ_ENB), 0x10u);
  EXPECT_EQ(sim::bus::peek(EPA_START_ADDR), c.in_buffer[0]);
  EXPECT_EQ(sim::bus::peek(EPA_END_ADDR), c.in_buffer[1]);
  EXPECT_EQ(sim::bus::peek(EPB_START_ADDR), c.out_buffer[0]);
  EXPECT_EQ(sim::bus::peek(EPB_END_ADDR), c.out_buffer[1]);

  // Data moves at this speed: the RAM disk's partition table.
  const Outcome o = command(kRamLun, read10(0, 1), Dir::in, 512);
  EXPECT_EQ(o.csw.status, 0);
  ASSERT_EQ(o.data.data.size(), 512u);
  EXPECT_EQ(o.data.data[510], 0x55);
  EXPECT_EQ(o.data.data[511], 0xAA);
}

// Packet sizes are given low byte first: 0x00, 0x02 is 512 and 0x40, 0x00 is 64. The other-speed
// descriptor of one case carries the packet size of the other.
INSTANTIATE_TEST_SUITE_P(
    Speeds, Descriptors,
    testing::Values(SpeedCase{"high", Speed::high, configuration(0x02, 0x00, 0x02), configuration(0x07, 0x40, 0x00),
                              512, {512, 1023}, {1024, 1535}},
                    SpeedCase{"full", Speed::full, configuration(0x02, 0x40, 0x00), configuration(0x07, 0x00, 0x02),
                              64, {256, 383}, {512, 639}}),
    [](const testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

TEST_F(MsdvTest, InitPrintsTheBannerAndInstallsTheEndpointsAndHooks) {
  // SetUp has already called msdvInit, so its output is dropped before the second call is checked.
  sim::console::take();
  msdvInit();
  EXPECT_EQ(sim::console::take(), "K5T40 MSC Library (20170606)\n");
  EXPECT_EQ(usbdInfo.i32EPA_Num, 1);
  EXPECT_EQ(usbdInfo.i32EPB_Num, 2);
  // Endpoints the class does not use are marked with -1.
  EXPECT_EQ(usbdInfo.i32EPC_Num, -1);
  EXPECT_EQ(usbdInfo.i32EPD_Num, -1);
  EXPECT_EQ(msdvInfo.SizePerSector, 512u);
  // 0x20000 bytes are 128 KB or 256 sectors, the piece size into which longer transfers are split.
  EXPECT_EQ(msdvInfo.USBD_DMA_LEN, 0x20000u);
  EXPECT_EQ(msdvInfo.Mass_LUN, 0);
}

TEST_F(MsdvTest, GetMaxLunAnswersTheHighestUnit) {
  run_loop();
  host.plug();
  // The request returns the highest unit number, not a count, so an empty class answers 0 just as
  // a single unit would.
  EXPECT_EQ(host.get_max_lun(), 0);  // no units yet
  msdvFlashInit(nullptr, 0);
  EXPECT_EQ(host.get_max_lun(), 2);
  // The callback may hand out address 0 because no CD-ROM command is sent in this test.
  msdvFlashInitCDROM(nullptr, 0, [](UINT32* a, UINT32, UINT32) { *a = 0; }, 2048);
  EXPECT_EQ(host.get_max_lun(), 3);
}

TEST_F(MsdvTest, ClassRequestsOtherThanTheTwoOfBulkOnlyStall) {
  start();
  struct Request {
    std::uint8_t type, request;
    std::uint16_t value, index, length;
  };
  // The first three are Get Max LUN with a wrong value, index or length, and the next two are the
  // reset with a length or a value it must not have. The last two are requests the class does not
  // know.
  for (const Request& r : {Request{0xA1, 0xFE, 1, 0, 1}, Request{0xA1, 0xFE, 0, 1, 1}, Request{0xA1, 0xFE, 0, 0, 2},
                           Request{0x21, 0xFF, 0, 0, 1}, Request{0x21, 0xFF, 1, 0, 0}, Request{0xA1, 0x01, 0, 0, 1},
                           Request{0x21, 0x20, 0, 0, 0}}) {
    Bytes data(r.length);
    EXPECT_EQ(host.control(r.type, r.request, r.value, r.index, data), USB_ST_STALL)
        << std::hex << int(r.type) << " " << int(r.request);
  }
  // The stalls must not leave the control pipe or the bulk pipes stuck, so a correct reset and a
  // normal command follow.
  EXPECT_EQ(host.mass_storage_reset(), 0);
  EXPECT_EQ(command(kRamLun, cdb({0x00, 0, 0, 0, 0, 0}), Dir::none, 0).csw.status, 0);
}

// The stand-in's hold on the device board's task: no pass runs, while the
// controller and the class's interrupt work still answer the host.
TEST_F(MsdvTest, AHeldDeviceTaskGetsNoTurnWhileTheBusIsAnswered) {
  start();
  sim::usbd::hold_task(true);
  // Counted once the hold is in place, so the number must stay the same until it is released.
  const std::uint64_t passes = task_->passes();
  EXPECT_EQ(host.get_max_lun(), 2);
  // The controller accepts the 31 bytes into its buffer by itself, so the host sees success
  // although no pass has looked at the command.
  EXPECT_EQ(host.bulk_out(host.cbw(1, kRamLun, cdb({0x00, 0, 0, 0, 0, 0}), Dir::none, 0)).status, 0);
  // 5 ms would be 40 passes if the task were running.
  sim::clock::advance(5000);
  EXPECT_EQ(task_->passes(), passes);
  EXPECT_EQ(sim::usbd::queued(0x02), 31u);  // the CBW, not taken
  sim::usbd::hold_task(false);
  // The waiting CBW is handled once the task runs again. It has no data phase, so the 13-byte CSW
  // is the next thing the host reads.
  const Transfer csw = host.bulk_in(13);
  EXPECT_EQ(csw.status, 0);
  EXPECT_EQ(csw.data.size(), 13u);
}

}  // namespace
}  // namespace msdv_test
