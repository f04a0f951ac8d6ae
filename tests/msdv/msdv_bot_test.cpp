// Bulk-only as a scripted host meets it: the thirteen cases of host and
// device expectations, CBWs that are no CBWs or come out of turn, resets in
// the middle of a command, and the cable pulled during one.

#include <gtest/gtest.h>

#include <cstring>

#include "msdv_support.h"

namespace msdv_test {
namespace {

constexpr UINT32 kLba = 100;  // four RAM disk sectors the cases read and write

const Bytes kTestUnitReady = cdb({0x00, 0, 0, 0, 0, 0});

enum class Stall : std::uint8_t { none, data, csw };

struct BotCase {
  const char* name;
  Dir dir;
  std::uint32_t length;     // the CBW's
  Bytes cb;                 // the command
  std::uint32_t moved;      // data bytes that cross
  Stall stall;              // where the host meets a halt
  std::uint8_t status;      // CSW
  std::uint32_t residue;    // CSW
  std::uint32_t written;    // bytes of the host's data that reach the disk
};

void PrintTo(const BotCase& c, std::ostream* os) { *os << c.name; }

class ThirteenCases : public MsdvTest, public testing::WithParamInterface<BotCase> {};

TEST_P(ThirteenCases, TheDeviceAnswersAsBulkOnlyRequiresAndServesTheNextCommand) {
  const BotCase& c = GetParam();
  start();
  const Bytes before = pattern(1, 2048);
  std::memcpy(ram() + kLba * 512, before.data(), before.size());
  const Bytes host_data = pattern(2, c.length);

  const Outcome o = command(kRamLun, c.cb, c.dir, c.length, host_data);
  ASSERT_TRUE(o.csw.received);
  EXPECT_EQ(o.csw.signature, 0x53425355u);
  EXPECT_EQ(o.csw.tag, o.tag);
  EXPECT_EQ(o.csw.status, c.status);
  EXPECT_EQ(o.csw.residue, c.residue);
  EXPECT_EQ(o.data_stalled, c.stall == Stall::data);
  EXPECT_EQ(o.csw_stalled, c.stall == Stall::csw);
  if (c.dir == Dir::in) {
    ASSERT_EQ(o.data.data.size(), c.moved);
    EXPECT_TRUE(std::equal(o.data.data.begin(), o.data.data.end(), before.begin()));
  }
  Bytes expected = before;
  std::memcpy(expected.data(), host_data.data(), c.written);
  EXPECT_EQ(Bytes(ram() + kLba * 512, ram() + kLba * 512 + 2048), expected);

  if (c.status == 2) host.reset_recovery();  // what a host does after a phase error
  const Outcome next = command(kRamLun, kTestUnitReady, Dir::none, 0);
  EXPECT_EQ(next.csw.status, 0);
  EXPECT_EQ(next.csw.tag, next.tag);
}

// Hn/Hi/Ho: the host expects no data, data in, data out; Dn/Di/Do: what
// the device means to do. READ(10) and WRITE(10) of 4 sectors (2048 bytes)
// and TEST UNIT READY (no data).
INSTANTIATE_TEST_SUITE_P(
    BulkOnly, ThirteenCases,
    testing::Values(
        BotCase{"c01_Hn_eq_Dn", Dir::none, 0, kTestUnitReady, 0, Stall::none, 0, 0, 0},
        BotCase{"c02_Hn_lt_Di", Dir::none, 0, read10(kLba, 4), 0, Stall::none, 2, 0, 0},
        BotCase{"c03_Hn_lt_Do", Dir::none, 0, write10(kLba, 4), 0, Stall::none, 2, 0, 0},
        BotCase{"c04_Hi_gt_Dn", Dir::in, 512, kTestUnitReady, 0, Stall::data, 0, 512, 0},
        BotCase{"c05_Hi_gt_Di", Dir::in, 4096, read10(kLba, 4), 2048, Stall::data, 1, 2048, 0},
        BotCase{"c06_Hi_eq_Di", Dir::in, 2048, read10(kLba, 4), 2048, Stall::none, 0, 0, 0},
        BotCase{"c07_Hi_lt_Di", Dir::in, 1024, read10(kLba, 4), 0, Stall::data, 2, 1024, 0},
        BotCase{"c08_Hi_ne_Do", Dir::in, 2048, write10(kLba, 4), 0, Stall::data, 2, 2048, 0},
        BotCase{"c09_Ho_gt_Dn", Dir::out, 512, kTestUnitReady, 0, Stall::data, 0, 512, 0},
        BotCase{"c10_Ho_ne_Di", Dir::out, 2048, read10(kLba, 4), 0, Stall::data, 2, 2048, 0},
        BotCase{"c11_Ho_gt_Do", Dir::out, 4096, write10(kLba, 4), 0, Stall::data, 1, 2048, 2048},
        BotCase{"c12_Ho_eq_Do", Dir::out, 2048, write10(kLba, 4), 0, Stall::none, 0, 0, 2048},
        BotCase{"c13_Ho_lt_Do", Dir::out, 1024, write10(kLba, 4), 0, Stall::data, 2, 1024, 0}),
    [](const testing::TestParamInfo<BotCase>& info) { return std::string(info.param.name); });

// ---- CBWs that are no CBWs ------------------------------------------------------------

struct BadCbw {
  const char* name;
  Bytes packet;
};

void PrintTo(const BadCbw& c, std::ostream* os) { *os << c.name; }

Bytes good_cbw() { return BotHost().cbw(7, kRamLun, kTestUnitReady, Dir::none, 0); }
Bytes with(Bytes b, std::size_t at, std::uint8_t value) {
  b[at] = value;
  return b;
}
Bytes sized(Bytes b, std::size_t size) {
  b.resize(size, 0);
  return b;
}

class InvalidCbw : public MsdvTest, public testing::WithParamInterface<BadCbw> {};

TEST_P(InvalidCbw, HaltsBothEndpointsUntilResetRecoveryThenTheNextCbwIsServed) {
  start();
  ASSERT_EQ(host.bulk_out(GetParam().packet).status, 0);
  EXPECT_EQ(host.bulk_in(13).status, USB_ST_STALL);
  // A CLEAR_FEATURE alone does not bring the device back.
  host.clear_halt(0x81);
  EXPECT_EQ(host.bulk_in(13).status, USB_ST_STALL);
  EXPECT_EQ(host.bulk_out(good_cbw()).status, USB_ST_STALL);
  host.reset_recovery();
  EXPECT_FALSE(sim::usbd::halted(0x81));
  EXPECT_FALSE(sim::usbd::halted(0x02));
  const Outcome o = command(kRamLun, kTestUnitReady, Dir::none, 0);
  EXPECT_EQ(o.csw.status, 0);
  EXPECT_EQ(o.csw.tag, o.tag);
}

INSTANTIATE_TEST_SUITE_P(
    Packets, InvalidCbw,
    testing::Values(BadCbw{"wrong_signature", with(good_cbw(), 0, 0x54)}, BadCbw{"short_30", sized(good_cbw(), 30)},
                    BadCbw{"long_32", sized(good_cbw(), 32)}, BadCbw{"full_packet", sized(good_cbw(), 512)},
                    BadCbw{"command_length_0", with(good_cbw(), 14, 0)},
                    BadCbw{"command_length_17", with(good_cbw(), 14, 17)}),
    [](const testing::TestParamInfo<BadCbw>& info) { return std::string(info.param.name); });

TEST_F(MsdvTest, ACbwBeforeTheCswOfTheLastCommandIsRefusedUntilResetRecovery) {
  start();
  // Case 4: the device halts bulk-IN and owes the CSW after the host clears
  // it; this host sends its next CBW instead.
  ASSERT_EQ(host.bulk_out(host.cbw(1, kRamLun, kTestUnitReady, Dir::in, 512)).status, 0);
  EXPECT_EQ(host.bulk_in(512).status, USB_ST_STALL);
  ASSERT_EQ(host.bulk_out(host.cbw(2, kRamLun, kTestUnitReady, Dir::none, 0)).status, 0);
  host.clear_halt(0x81);
  EXPECT_EQ(host.bulk_in(13).status, USB_ST_STALL);
  host.reset_recovery();
  EXPECT_EQ(command(kRamLun, kTestUnitReady, Dir::none, 0).csw.status, 0);
}

TEST_F(MsdvTest, AResetInTheMiddleOfADataPhaseDropsTheCommand) {
  start();
  // READ(10) of 1024 sectors; the host takes 64 KB and gives up.
  ASSERT_EQ(host.bulk_out(host.cbw(1, kRamLun, read10(0, 1024), Dir::in, 1024 * 512)).status, 0);
  const Transfer part = host.bulk_in(65536);
  EXPECT_EQ(part.status, 0);
  EXPECT_EQ(Bytes(part.data.begin(), part.data.begin() + 512), Bytes(ram(), ram() + 512));
  host.reset_recovery();
  EXPECT_EQ(msdvInfo.Bulk_First_Flag, 0);
  const Outcome o = command(kRamLun, read10(59, 1), Dir::in, 512);
  EXPECT_EQ(o.csw.status, 0);
  EXPECT_EQ(o.data.data, Bytes(ram() + 59 * 512, ram() + 60 * 512));
}

TEST_F(MsdvTest, TheCablePulledDuringACommandLeavesTheClassReadyForTheNextConnection) {
  start();
  ASSERT_EQ(host.bulk_out(host.cbw(1, kRamLun, write10(200, 256), Dir::out, 256 * 512)).status, 0);
  EXPECT_EQ(host.bulk_out(Bytes(65536, 0x77)).status, 0);  // half the data: the device waits for the rest
  host.unplug();
  sim::clock::advance(10000);
  EXPECT_EQ(usbdInfo.USBModeFlag, 0u);
  host.plug();
  EXPECT_EQ(msdvInfo.Bulk_First_Flag, 0);
  const Outcome o = command(kRamLun, kTestUnitReady, Dir::none, 0);
  EXPECT_EQ(o.csw.status, 0);
}

TEST_F(MsdvTest, LongTransfersGoInPiecesAtBothSpeeds) {
  for (sim::usbh::Speed speed : {sim::usbh::Speed::high, sim::usbh::Speed::full}) {
    if (task_ == nullptr) start(nullptr, 0, speed);
    else host.plug(speed);
    const Bytes data = pattern(static_cast<int>(speed), 300 * 512);  // more than one 128 KB piece
    const Outcome w = command(kRamLun, write12(1000, 300), Dir::out, 300 * 512, data);
    EXPECT_EQ(w.csw.status, 0);
    EXPECT_EQ(w.csw.residue, 0u);
    EXPECT_EQ(Bytes(ram() + 1000 * 512, ram() + 1300 * 512), data);
    const Outcome r = command(kRamLun, read12(1000, 300), Dir::in, 300 * 512);
    EXPECT_EQ(r.csw.status, 0);
    EXPECT_EQ(r.data.data, data);
    host.unplug();
  }
}

}  // namespace
}  // namespace msdv_test
