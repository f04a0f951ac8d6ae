// Bulk-only as a scripted host meets it: the thirteen cases of host and
// device expectations, CBWs that are no CBWs or come out of turn, resets in
// the middle of a command or before a halt it still meant to raise, and the
// cable pulled during one.

#include <gtest/gtest.h>

#include <cstring>

#include "msdv_support.h"
#include "nand/nand_driver.h"

namespace msdv_test {
namespace {

const Bytes kTestUnitReady = cdb({0x00, 0, 0, 0, 0, 0});
const Bytes kInquiry = cdb({0x12, 0, 0, 0, 36, 0});
const Bytes kInquiryVpd = cdb({0x12, 0x01, 0x80, 0, 255, 0});  // the unit serial number page
const Bytes kReadCapacity = cdb({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0});
const Bytes kRequestSense = cdb({0x03, 0, 0, 0, 18, 0});

constexpr UINT32 kLba = 100;            // the blocks the commands read and write
constexpr UINT32 kFirst = kLba - 1;     // the blocks watched: one before them,
constexpr UINT32 kWatched = 1 + 4 + 4;  // up to four of the command's and four beyond

// The host's length, from what the device means to move (D) and the excess
// of the case (d: inside one packet, one packet, several packets).
enum class Host : std::uint8_t { zero, equal, more, less, excess };  // 0, D, D + d, D - d, d
// Where the host meets a halt of bulk-IN (bulk-OUT never halts in a data phase).
enum class Halt : std::uint8_t { none, data, csw };

struct BotCase {
  const char* name;
  Bytes cb;
  std::uint32_t device;  // D
  Dir dir;               // the host's
  Host host;
  bool processed;       // D bytes count as moved (else none do)
  std::uint8_t status;  // CSW; 1 with sense 05/24/00
  Halt halt;            // where the host meets one
  bool written;         // the host's data reaches the command's blocks
};

// Hn/Hi/Ho: the host expects no data, data in, data out; Dn/Di/Do: what the
// device means to do.
const BotCase kCases[] = {
    {"c01 Hn=Dn TEST UNIT READY", kTestUnitReady, 0, Dir::none, Host::zero, false, 0, Halt::none, false},
    {"c02 Hn<Di READ(10)", read10(kLba, 4), 2048, Dir::none, Host::zero, false, 2, Halt::none, false},
    {"c02 Hn<Di INQUIRY", kInquiry, 36, Dir::none, Host::zero, false, 2, Halt::none, false},
    {"c02 Hn<Di READ CAPACITY", kReadCapacity, 8, Dir::none, Host::zero, false, 2, Halt::none, false},
    {"c03 Hn<Do WRITE(10)", write10(kLba, 4), 2048, Dir::none, Host::zero, false, 2, Halt::none, false},
    {"c04 Hi>Dn TEST UNIT READY", kTestUnitReady, 0, Dir::in, Host::excess, false, 0, Halt::data, false},
    {"c04 Hi>Dn INQUIRY of a VPD page", kInquiryVpd, 0, Dir::in, Host::excess, false, 1, Halt::data, false},
    {"c05 Hi>Di READ(10) 1 block", read10(kLba, 1), 512, Dir::in, Host::more, true, 1, Halt::data, false},
    {"c05 Hi>Di READ(10) 4 blocks", read10(kLba, 4), 2048, Dir::in, Host::more, true, 1, Halt::data, false},
    {"c05 Hi>Di REQUEST SENSE", kRequestSense, 18, Dir::in, Host::more, true, 0, Halt::csw, false},
    {"c06 Hi=Di READ(10)", read10(kLba, 4), 2048, Dir::in, Host::equal, true, 0, Halt::none, false},
    {"c07 Hi<Di READ(10)", read10(kLba, 4), 2048, Dir::in, Host::less, false, 2, Halt::data, false},
    {"c08 Hi<>Do WRITE(10)", write10(kLba, 4), 2048, Dir::in, Host::excess, false, 2, Halt::data, false},
    {"c09 Ho>Dn TEST UNIT READY", kTestUnitReady, 0, Dir::out, Host::excess, false, 0, Halt::none, false},
    {"c10 Ho<>Di READ(10)", read10(kLba, 4), 2048, Dir::out, Host::excess, false, 2, Halt::none, false},
    {"c11 Ho>Do WRITE(10) 1 block", write10(kLba, 1), 512, Dir::out, Host::more, true, 1, Halt::none, true},
    {"c11 Ho>Do WRITE(10) 4 blocks", write10(kLba, 4), 2048, Dir::out, Host::more, true, 1, Halt::none, true},
    {"c12 Ho=Do WRITE(10)", write10(kLba, 4), 2048, Dir::out, Host::equal, true, 0, Halt::none, true},
    {"c13 Ho<Do WRITE(10)", write10(kLba, 4), 2048, Dir::out, Host::less, false, 2, Halt::none, false},
};

std::uint32_t host_length(const BotCase& c, std::uint32_t excess) {
  switch (c.host) {
    case Host::zero: return 0;
    case Host::equal: return c.device;
    case Host::more: return c.device + excess;
    case Host::less: return c.device - excess;
    case Host::excess: return excess;
  }
  return 0;
}

struct Setting {
  const char* name;
  sim::usbh::Speed speed;
  std::uint8_t lun;
};

void PrintTo(const Setting& s, std::ostream* os) { *os << s.name; }

// The RAM disk and a NAND unit (ZADUD on a fresh chip) at one speed.
class ThirteenCases : public MsdvTest, public testing::WithParamInterface<Setting> {
 protected:
  void SetUp() override {
    MsdvTest::SetUp();
    ASSERT_EQ(ZADUD_PrepNAND(sim::nand::attach(&chip_), &nand_, TRUE), 0);
    start(&nand_, 0, GetParam().speed);
  }
  void TearDown() override {
    if (sim::usbd::connected()) host.unplug();
    task_.reset();
    ZADUD_UnMountNandDisk(&nand_);
    sim::nand::attach(nullptr);
    MsdvTest::TearDown();
  }
  // The watched blocks of the unit, read and written on the board's side.
  Bytes watched() {
    Bytes b(kWatched * 512);
    if (GetParam().lun == kRamLun) {
      std::memcpy(b.data(), ram() + kFirst * 512, b.size());
    } else {
      EXPECT_EQ(ZADUD_read(&nand_, kFirst, kWatched, b.data()), 0);
    }
    return b;
  }
  void fill(const Bytes& b) {
    if (GetParam().lun == kRamLun) {
      std::memcpy(ram() + kFirst * 512, b.data(), b.size());
    } else {
      ASSERT_EQ(ZADUD_write(&nand_, kFirst, kWatched, const_cast<UINT8*>(b.data())), 0);
    }
  }

  sim::nand::Chip chip_{sim::nand::Geometry{}};
  ndisk_t nand_{};
};

// Each case with the excess inside one packet, of exactly one packet and of
// several: what the host receives, the CSW, where it meets a halt, the
// blocks (none beyond the command's touched), and the next command served
// without a halt left behind. Only a phase error makes the host reset.
TEST_P(ThirteenCases, EachCaseEndsWithTheCswTheHostExpectsAndTheBlocksBeyondUntouched) {
  const std::uint8_t lun = GetParam().lun;
  const std::uint32_t packet = GetParam().speed == sim::usbh::Speed::high ? 512 : 64;
  int seed = 0;
  for (const BotCase& c : kCases) {
    for (std::uint32_t excess : {31u, packet, 3 * packet}) {
      const bool fixed = c.host == Host::zero || c.host == Host::equal;
      if (fixed && excess != 31) continue;  // the excess plays no part
      const std::uint32_t length = host_length(c, excess);
      SCOPED_TRACE(std::string(c.name) + ", host length " + std::to_string(length));
      const Bytes before = pattern(++seed, kWatched * 512);
      fill(before);
      const Bytes host_data = pattern(++seed, length);

      const Outcome o = command(lun, c.cb, c.dir, length, host_data);
      EXPECT_TRUE(o.csw.valid);
      EXPECT_EQ(o.csw.status, c.status);
      const std::uint32_t moved = c.processed ? c.device : 0;
      EXPECT_EQ(o.csw.residue, length - moved);
      EXPECT_EQ(o.data_stalled, c.halt == Halt::data);
      EXPECT_EQ(o.csw_stalled, c.halt == Halt::csw);
      EXPECT_EQ(o.reset, c.status == 2);
      if (c.dir == Dir::in) {
        EXPECT_EQ(o.data.data.size(), moved);
        if (c.cb[0] == 0x28 && o.data.data.size() == moved) {
          EXPECT_TRUE(std::equal(o.data.data.begin(), o.data.data.end(), before.begin() + 512));
        }
      }
      Bytes expected = before;
      if (c.written) std::memcpy(expected.data() + 512, host_data.data(), c.device);
      EXPECT_EQ(watched(), expected);

      if (c.status == 1) {
        EXPECT_EQ(sense(lun), (std::array<UINT8, 3>{0x05, 0x24, 0x00}));
      }
      const Outcome next = command(lun, kTestUnitReady, Dir::none, 0);
      EXPECT_EQ(next.csw.status, 0);
      EXPECT_FALSE(next.reset);
      EXPECT_FALSE(sim::usbd::halted(0x81));
      EXPECT_FALSE(sim::usbd::halted(0x02));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BulkOnly, ThirteenCases,
                         testing::Values(Setting{"high_ram", sim::usbh::Speed::high, kRamLun},
                                         Setting{"high_nand", sim::usbh::Speed::high, kNandLun},
                                         Setting{"full_ram", sim::usbh::Speed::full, kRamLun},
                                         Setting{"full_nand", sim::usbh::Speed::full, kNandLun}),
                         [](const testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

// ---- CBWs that are no CBWs ------------------------------------------------------------

struct BadCbw {
  const char* name;
  Bytes packet;
};

void PrintTo(const BadCbw& c, std::ostream* os) { *os << c.name; }

// A WRITE(10) of one block: a device that took a bad one would change the disk.
Bytes good_cbw() { return BotHost().cbw(7, kRamLun, write10(kLba, 1), Dir::out, 512); }
Bytes with(Bytes b, std::size_t at, std::uint8_t value) {
  b[at] = value;
  return b;
}
Bytes sized(Bytes b, std::size_t size) {
  b.resize(size, 0);
  return b;
}

class InvalidCbw : public MsdvTest, public testing::WithParamInterface<BadCbw> {};

TEST_P(InvalidCbw, HaltsBothEndpointsUntilResetRecoveryAndChangesNoData) {
  start();
  const Bytes disk(ram(), ram() + kRamSectors * 512);
  ASSERT_EQ(host.bulk_out(GetParam().packet).status, 0);
  EXPECT_EQ(host.bulk_out(Bytes(512, 0xEE)).status, USB_ST_STALL);  // the write's data
  EXPECT_EQ(host.bulk_in(13).status, USB_ST_STALL);
  // A CLEAR_FEATURE alone does not bring the device back.
  host.clear_halt(0x81);
  host.clear_halt(0x02);
  EXPECT_EQ(host.bulk_in(13).status, USB_ST_STALL);
  EXPECT_EQ(host.bulk_out(GetParam().packet).status, USB_ST_STALL);
  host.reset_recovery();
  EXPECT_FALSE(sim::usbd::halted(0x81));
  EXPECT_FALSE(sim::usbd::halted(0x02));
  const Outcome o = command(kRamLun, kTestUnitReady, Dir::none, 0);
  EXPECT_EQ(o.csw.status, 0);
  EXPECT_TRUE(o.csw.valid);
  EXPECT_FALSE(o.reset);
  EXPECT_EQ(Bytes(ram(), ram() + kRamSectors * 512), disk);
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

// ---- Reset recovery before a halt the aborted command still meant to raise ------------

// Where the device waits, before bulk-IN halts, when the host's recovery
// lands.
enum class Wait : std::uint8_t {
  drain,        // case 5: for the host to take the last packet of the data
  until_reset,  // a CBW while a CSW is owed: for that CSW to go, then both
                // endpoints halt until the reset
};

struct RecoveryCase {
  const char* name;
  sim::usbh::Speed speed;
  Wait wait;
  bool read_first;  // after the recovery the READ(10) comes before the TEST UNIT READY
};

void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

constexpr UINT32 kAbortedLba = 0x492;

class RecoveryBeforeHalt : public MsdvTest, public testing::WithParamInterface<RecoveryCase> {
 protected:
  void SetUp() override {
    MsdvTest::SetUp();
    start(nullptr, 0, GetParam().speed);
    const Bytes blocks = pattern(1, 9 * 512);
    std::memcpy(ram() + kAbortedLba * 512, blocks.data(), blocks.size());
  }
  // The device's loop comes round many times.
  static void settle() { sim::clock::advance(2000); }
  void set_configuration(std::uint16_t value) {
    Bytes none;
    EXPECT_EQ(host.control(0x00, USB_REQ_SET_CONFIGURATION, value, 0, none), 0);
  }
  // READ(10) of 9 blocks with a CBW length of 7606 (case 5). The host takes
  // part of the data and stops with the last packet still in the endpoint's
  // buffer: the device has queued all of its data and waits for that packet
  // to go. (The buffer holds one packet at high speed and two at full speed;
  // a host that stops earlier meets the device still queueing data, a wait
  // that raises no halt.)
  void wait_to_drain() {
    const std::uint32_t taken = GetParam().speed == sim::usbh::Speed::high ? 3865 : 4505;
    ASSERT_EQ(host.bulk_out(host.cbw(host.next_tag(), kRamLun, read10(kAbortedLba, 9), Dir::in, 7606)).status, 0);
    const Transfer part = host.bulk_in(taken);
    ASSERT_EQ(part.status, 0);
    EXPECT_EQ(part.data, Bytes(ram() + kAbortedLba * 512, ram() + kAbortedLba * 512 + taken));
    settle();
  }
  // A TEST UNIT READY whose CSW the host leaves on the endpoint. Setting the
  // configuration again ends the device's wait for that CSW but leaves it in
  // the buffer, still owed (the one way a packet can still sit on bulk-IN
  // when a CBW comes out of turn); the host's next CBW lands before the
  // device's loop comes round. The device halts bulk-OUT and waits for the
  // stale CSW to go before bulk-IN halts too, both until the reset.
  void wait_to_halt_until_reset() {
    ASSERT_EQ(host.bulk_out(host.cbw(host.next_tag(), kRamLun, kTestUnitReady, Dir::none, 0)).status, 0);
    settle();
    ASSERT_EQ(sim::usbd::queued(0x81), 13u);
    set_configuration(0);
    settle();
    host.before_device_runs([this] {
      set_configuration(1);
      EXPECT_EQ(host.bulk_out(host.cbw(host.next_tag(), kRamLun, kTestUnitReady, Dir::none, 0)).status, 0);
    });
    settle();
    EXPECT_TRUE(sim::usbd::halted(0x02));
  }
};

// The host clears bulk-IN (not halted yet) and runs reset recovery, all
// while the device still waits to halt it: the reset cancels that halt, and
// the next commands pass with no halt met and no second recovery, whichever
// of them comes first.
TEST_P(RecoveryBeforeHalt, LeavesTheDeviceReadyForTheNextCbw) {
  const RecoveryCase& c = GetParam();
  if (c.wait == Wait::drain) {
    wait_to_drain();
  } else {
    wait_to_halt_until_reset();
  }
  ASSERT_FALSE(sim::usbd::halted(0x81));
  ASSERT_GT(sim::usbd::queued(0x81), 0u);  // what the device waits to see go

  host.before_device_runs([this] {
    host.clear_halt(0x81);
    host.reset_recovery();
  });
  settle();
  EXPECT_FALSE(sim::usbd::halted(0x81));
  EXPECT_FALSE(sim::usbd::halted(0x02));

  const Bytes blocks(ram() + kAbortedLba * 512, ram() + (kAbortedLba + 8) * 512);
  for (bool read : {c.read_first, !c.read_first}) {
    SCOPED_TRACE(read ? "READ(10)" : "TEST UNIT READY");
    const Outcome o = read ? command(kRamLun, read10(kAbortedLba, 8), Dir::in, 4096)
                           : command(kRamLun, kTestUnitReady, Dir::none, 0);
    EXPECT_TRUE(o.csw.valid);
    EXPECT_EQ(o.csw.status, 0);
    EXPECT_EQ(o.csw.residue, 0u);
    EXPECT_FALSE(o.data_stalled);
    EXPECT_FALSE(o.csw_stalled);
    EXPECT_FALSE(o.reset);
    if (read) {
      EXPECT_EQ(o.data.data, blocks);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, RecoveryBeforeHalt,
    testing::Values(RecoveryCase{"high_drain_tur", sim::usbh::Speed::high, Wait::drain, false},
                    RecoveryCase{"high_drain_read", sim::usbh::Speed::high, Wait::drain, true},
                    RecoveryCase{"full_drain_tur", sim::usbh::Speed::full, Wait::drain, false},
                    RecoveryCase{"full_drain_read", sim::usbh::Speed::full, Wait::drain, true},
                    RecoveryCase{"high_until_reset_tur", sim::usbh::Speed::high, Wait::until_reset, false},
                    RecoveryCase{"high_until_reset_read", sim::usbh::Speed::high, Wait::until_reset, true},
                    RecoveryCase{"full_until_reset_tur", sim::usbh::Speed::full, Wait::until_reset, false},
                    RecoveryCase{"full_until_reset_read", sim::usbh::Speed::full, Wait::until_reset, true}),
    [](const testing::TestParamInfo<RecoveryCase>& info) { return std::string(info.param.name); });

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
