// The disk commands: replies and sense data per unit, every block address
// and length checked against the unit before its back end is touched, back
// end failures reported in the CSW, and sectors through each back end.

#include <gtest/gtest.h>

#include <cstring>

#include "msdv_support.h"
#include "nand/nand_driver.h"

namespace msdv_test {
namespace {

using Sense3 = std::array<UINT8, 3>;
// The card's size in 512-byte sectors, so blocks 0 to 8191 exist. The range cases below are built
// from it and sit right at that edge.
constexpr UINT32 kCardSectors = 8192;

// Gives the class an address inside a static 8192-byte image. The offset wraps at the image's
// size, so 10240 lands on byte 2048, and the third argument is ignored.
void cdrom_image(UINT32* address, UINT32 offset, UINT32) {
  static UINT8 image[4 * 2048];
  *address = static_cast<UINT32>(reinterpret_cast<UINTPTR>(image + offset % sizeof image));
}

// ---- INQUIRY ------------------------------------------------------------------------

struct InquiryCase {
  // Becomes the suffix of the generated test name, so it must keep to letters, digits and
  // underscores.
  const char* name;
  std::uint8_t lun;
  // Compared with reply bytes 16 to 31 exactly, so the trailing spaces are part of the
  // expectation.
  const char* product;  // 16 characters
  // Expected bytes 0, 1 and 3 of the reply. The top bit of the second one marks a removable
  // medium.
  std::uint8_t type, removable, version;
};

// googletest finds this by argument-dependent lookup and prints the name instead of a dump of the
// struct's bytes.
void PrintTo(const InquiryCase& c, std::ostream* os) { *os << c.name; }

class Inquiry : public MsdvTest, public testing::WithParamInterface<InquiryCase> {};

TEST_P(Inquiry, NamesTheUnitAndIsPaddedToTheHostsLengthUpTo255) {
  const InquiryCase& c = GetParam();
  // The CD-ROM set-up is used in place of start(), which would give the three disk units only.
  // There is neither NAND nor card here, so the replies also show that INQUIRY does not depend on
  // a medium.
  msdvFlashInitCDROM(nullptr, 0, cdrom_image, 8192);
  run_loop();
  host.plug();
  const Outcome o = command(c.lun, cdb({0x12, 0, 0, 0, 36, 0}), Dir::in, 36);
  EXPECT_EQ(o.csw.status, 0);
  ASSERT_EQ(o.data.data.size(), 36u);
  const Bytes& r = o.data.data;
  EXPECT_EQ(r[0], c.type);
  EXPECT_EQ(r[1], c.removable);
  EXPECT_EQ(r[2], 0);
  EXPECT_EQ(r[3], c.version);
  // The additional length counts the bytes after byte 4: 36 - 5 = 31.
  EXPECT_EQ(r[4], 31);
  EXPECT_EQ(std::string(r.begin() + 8, r.begin() + 16), "K5T40   ");
  EXPECT_EQ(std::string(r.begin() + 16, r.begin() + 32), c.product);
  EXPECT_EQ(std::string(r.begin() + 32, r.begin() + 36), "1.00");

  // The padding counts as data sent: the first 36 bytes match the short reply, zeros follow, and
  // the residue stays 0.
  const Outcome longer = command(c.lun, cdb({0x12, 0, 0, 0, 255, 0}), Dir::in, 255);
  ASSERT_EQ(longer.data.data.size(), 255u);
  EXPECT_EQ(Bytes(longer.data.data.begin(), longer.data.data.begin() + 36), r);
  EXPECT_EQ(longer.data.data[200], 0);
  EXPECT_EQ(longer.csw.residue, 0u);
  // CDB bytes 3 and 4 hold the length high byte first, so 1, 0 asks for 256. The reply is capped
  // at 255, which leaves a residue of 1 while the command still passes.
  const Outcome too_long = command(c.lun, cdb({0x12, 0, 0, 1, 0, 0}), Dir::in, 256);
  EXPECT_EQ(too_long.data.data.size(), 255u);  // a short packet ends it, a halt follows
  EXPECT_FALSE(too_long.data_stalled);
  EXPECT_TRUE(too_long.csw_stalled);
  EXPECT_EQ(too_long.csw.status, 0);
  EXPECT_EQ(too_long.csw.residue, 1u);

  // Vital product data pages are not served.
  for (std::uint8_t page : {0x00, 0x80}) {
    // Bit 0 of CDB byte 1 asks for a vital product data page. The refusal sends no data, so the
    // residue is the full 255.
    const Outcome vpd = command(c.lun, cdb({0x12, 0x01, page, 0, 255, 0}), Dir::in, 255);
    EXPECT_EQ(vpd.csw.status, 1) << int(page);
    EXPECT_TRUE(vpd.data.data.empty()) << int(page);
    EXPECT_EQ(vpd.csw.residue, 255u);
    // (Without a card the SD unit's sense tells of the card first.)
    if (c.lun != kSdLun) {
      // Key 5 with 24/00 is an illegal request with an invalid field in the CDB.
      EXPECT_EQ(sense(c.lun), (Sense3{0x05, 0x24, 0x00})) << int(page);
    }
  }
}

// The NAND and RAM disks report themselves as fixed, the SD reader and the CD-ROM as removable.
// Type 0x05 is the CD/DVD device type.
INSTANTIATE_TEST_SUITE_P(
    Units, Inquiry,
    testing::Values(InquiryCase{"nand", kNandLun, "MSC NAND        ", 0x00, 0x00, 0x01},
                    InquiryCase{"sd_without_card", kSdLun, "SD Card Reader  ", 0x00, 0x80, 0x01},
                    InquiryCase{"ram", kRamLun, "RAM Disk        ", 0x00, 0x00, 0x01},
                    InquiryCase{"cdrom", kCdromLun, "MSC CDROM       ", 0x05, 0x80, 0x32}),
    [](const testing::TestParamInfo<InquiryCase>& info) { return std::string(info.param.name); });

// ---- Sense, capacities, modes ----------------------------------------------------------

TEST_F(MsdvTest, RequestSenseReportsTheLastFailureOnceWithItsFormatByte) {
  start();
  // Blocks run from 0 to 1999, so kRamSectors is the first one past the end, and the failure
  // leaves sense 05/21/00 behind.
  const Outcome bad = command(kRamLun, read10(kRamSectors, 1), Dir::in, 512);
  EXPECT_EQ(bad.csw.status, 1);
  // Sent by hand because sense() drops the format byte and would use up the stored sense.
  const Outcome first = command(kRamLun, cdb({0x03, 0, 0, 0, 18, 0}), Dir::in, 18);
  ASSERT_EQ(first.data.data.size(), 18u);
  EXPECT_EQ(first.data.data[0], 0x70);  // after a failed command
  EXPECT_EQ(first.data.data[2], 0x05);
  // The additional sense length counts what follows byte 7: 18 - 8 = 10.
  EXPECT_EQ(first.data.data[7], 10);
  EXPECT_EQ(first.data.data[12], 0x21);
  EXPECT_EQ(first.data.data[13], 0x00);
  // The first REQUEST SENSE cleared the stored failure, so key and code are now zero and the
  // format byte changes too.
  const Outcome again = command(kRamLun, cdb({0x03, 0, 0, 0, 18, 0}), Dir::in, 18);
  EXPECT_EQ(again.data.data[0], 0xF0);
  EXPECT_EQ(again.data.data[2], 0);
  EXPECT_EQ(again.data.data[12], 0);
  // Unlike INQUIRY, this reply is not padded: 18 of 96 bytes arrive and 96 - 18 = 78 remain as
  // residue.
  const Outcome wide = command(kRamLun, cdb({0x03, 0, 0, 0, 96, 0}), Dir::in, 96);
  EXPECT_EQ(wide.data.data.size(), 18u);
  EXPECT_EQ(wide.csw.residue, 78u);
}

TEST_F(MsdvTest, CapacitiesOfEachUnitComeFromItsBackEnd) {
  sim::nand::Chip chip(sim::nand::Geometry{});  // 1 zone, 48 logical blocks of 32 x 2 KB pages
  ndisk_t nand{};
  ASSERT_EQ(ZADUD_PrepNAND(sim::nand::attach(&chip), &nand, TRUE), 0);
  insert_card(0, kCardSectors);
  // The card has to be in its slot before the port is opened. The open call returns the sector
  // count, which start() hands to the class as the unit's size.
  const INT sd = sicSdOpen0();
  ASSERT_EQ(sd, static_cast<INT>(kCardSectors));
  start(&nand, sd);
  struct Expect {
    std::uint8_t lun;
    UINT32 blocks;
  };
  // The NAND disk offers one logical block fewer than the zone's 48: 47 blocks x 32 pages x 4
  // sectors per 2 KB page = 6016 sectors.
  for (const Expect& e : {Expect{kNandLun, 1 * 47 * 32 * 4}, Expect{kSdLun, kCardSectors}, Expect{kRamLun, 2000}}) {
    const Outcome cap = command(e.lun, cdb({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Dir::in, 8);
    ASSERT_EQ(cap.data.data.size(), 8u) << int(e.lun);
    // READ CAPACITY gives the last block's number, not the count, so the NAND unit answers 6015.
    // READ FORMAT CAPACITIES below gives the count itself.
    EXPECT_EQ(be32(&cap.data.data[0]), e.blocks - 1);
    EXPECT_EQ(be32(&cap.data.data[4]), 512u);
    const Outcome fmt = command(e.lun, cdb({0x23, 0, 0, 0, 0, 0, 0, 0, 0xFC, 0}), Dir::in, 0xFC);
    ASSERT_EQ(fmt.data.data.size(), 0xFCu);  // padded to the host's length
    const Bytes& f = fmt.data.data;
    // The list length covers two 8-byte descriptors, at bytes 4 and 12. With the 4-byte header the
    // useful part ends at byte 20.
    EXPECT_EQ(f[3], 16);
    EXPECT_EQ(be32(&f[4]), e.blocks);
    // The top byte 0x02 marks formatted media and the low three bytes are the block length, 0x200
    // = 512. The second descriptor carries the same size with a code of 0.
    EXPECT_EQ(be32(&f[8]), 0x02000200u);
    EXPECT_EQ(be32(&f[12]), e.blocks);
    EXPECT_EQ(be32(&f[16]), 0x00000200u);
    EXPECT_EQ(f[36], 0);
  }
  // The chip and the disk are locals, while the fixture's loop runs until TearDown, so both are
  // let go before they leave scope.
  ZADUD_UnMountNandDisk(&nand);
  sim::nand::attach(nullptr);
}

struct ModePage {
  const char* name;
  std::uint8_t page;
  Bytes reply;  // with the 8-byte header
};

void PrintTo(const ModePage& c, std::ostream* os) { *os << c.name; }

// Builds a MODE SENSE(10) header. The length goes high byte first and leaves out its own two
// bytes, so a 12-byte page gives 8 + 12 - 2 = 18.
Bytes header(std::uint16_t length) {
  return {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0, 0, 0, 0, 0, 0};
}
// Takes the left side by value, so the page constants can be joined repeatedly without being
// changed.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The RAM disk's 2000 sectors give 15 cylinders of 2 heads x 64 sectors.
const Bytes kPage01 = {0x01, 0x0A, 0x00, 0x03, 0, 0, 0, 0, 0x03, 0, 0, 0};
// The second byte counts what follows it: 0x1E = 30 of 32 bytes. Then come 2 heads, 0x40 = 64
// sectors, 0x0200 bytes per sector and 0x000F cylinders. 2000 / 128 is rounded down to 15, so this
// geometry covers 1920 of the 2000 sectors.
const Bytes kPage05 = Bytes{0x05, 0x1E, 0x13, 0x88, 0x02, 0x40, 0x02, 0x00, 0x00, 0x0F} + Bytes(22, 0);
const Bytes kPage1B = Bytes{0x1B, 0x0A, 0x00, 0x01} + Bytes(8, 0);
const Bytes kPage1C = {0x1C, 0x06, 0x00, 0x05, 0, 0, 0, 0};

class ModeSense10 : public MsdvTest, public testing::WithParamInterface<ModePage> {};

TEST_P(ModeSense10, GivesThePageBehindAHeaderPaddedToTheHostsLength) {
  const ModePage& c = GetParam();
  start();
  const Outcome o = command(kRamLun, cdb({0x5A, 0, c.page, 0, 0, 0, 0, 0, 192, 0}), Dir::in, 192);
  EXPECT_EQ(o.csw.status, 0);
  ASSERT_EQ(o.data.data.size(), 192u);
  // Only the front of the reply is compared with the page. The last byte then stands for the zero
  // padding up to 192.
  EXPECT_EQ(Bytes(o.data.data.begin(), o.data.data.begin() + static_cast<std::ptrdiff_t>(c.reply.size())), c.reply);
  EXPECT_EQ(o.data.data[191], 0);
}

// Page code 0x3F asks for all pages at once. They share one header, so its length is 8 + 12 + 32 +
// 12 + 8 - 2 = 70.
INSTANTIATE_TEST_SUITE_P(Pages, ModeSense10,
                         testing::Values(ModePage{"p01", 0x01, header(18) + kPage01},
                                         ModePage{"p05", 0x05, header(38) + kPage05},
                                         ModePage{"p1B", 0x1B, header(18) + kPage1B},
                                         ModePage{"p1C", 0x1C, header(14) + kPage1C},
                                         ModePage{"all", 0x3F, header(70) + kPage01 + kPage05 + kPage1B + kPage1C}),
                         [](const testing::TestParamInfo<ModePage>& info) { return std::string(info.param.name); });

TEST_F(MsdvTest, SmallCommandsAnswerAsTheUnitCan) {
  start();
  // A page the unit does not have still gets its data phase: 64 zero bytes go out, and only the
  // CSW status and the sense tell of the failure.
  const Outcome unknown_page = command(kRamLun, cdb({0x5A, 0, 0x08, 0, 0, 0, 0, 0, 64, 0}), Dir::in, 64);
  EXPECT_EQ(unknown_page.csw.status, 1);
  EXPECT_EQ(unknown_page.data.data, Bytes(64, 0));
  EXPECT_EQ(sense(kRamLun), (Sense3{0x05, 0x24, 0x00}));

  // MODE SENSE(6) answers with a bare 4-byte header even for page 0x3F. Its first byte, 3, counts
  // the bytes after it, and the rest is padding.
  const Outcome six = command(kRamLun, cdb({0x1A, 0, 0x3F, 0, 192, 0}), Dir::in, 192);
  EXPECT_EQ(six.csw.status, 0);
  EXPECT_EQ(six.data.data, Bytes{0x03} + Bytes(191, 0));

  EXPECT_EQ(command(kRamLun, cdb({0x1E, 0, 0, 0, 1, 0}), Dir::none, 0).csw.status, 1);  // PREVENT
  EXPECT_EQ(sense(kRamLun), (Sense3{0x05, 0x24, 0x00}));
  EXPECT_EQ(command(kRamLun, cdb({0x1E, 0, 0, 0, 0, 0}), Dir::none, 0).csw.status, 0);  // ALLOW
  EXPECT_EQ(command(kRamLun, cdb({0x1B, 0, 0, 0, 0x02, 0}), Dir::none, 0).csw.status, 0);

  // VERIFY of 16 blocks from 0x07C0 = 1984 ends exactly at 2000 and passes. One block later the
  // range reaches 2001 and is refused.
  EXPECT_EQ(command(kRamLun, cdb({0x2F, 0, 0, 0, 0x07, 0xC0, 0, 0, 0x10, 0}), Dir::none, 0).csw.status, 0);
  EXPECT_EQ(command(kRamLun, cdb({0x2F, 0, 0, 0, 0x07, 0xC1, 0, 0, 0x10, 0}), Dir::none, 0).csw.status, 1);
  EXPECT_EQ(sense(kRamLun), (Sense3{0x05, 0x21, 0x00}));

  // The parameter data is taken in full, hence the residue of 0.
  const Outcome select = command(kRamLun, cdb({0x55, 0x10, 0, 0, 0, 0, 0, 0, 24, 0}), Dir::out, 24, Bytes(24, 1));
  EXPECT_EQ(select.csw.status, 0);
  EXPECT_EQ(select.csw.residue, 0u);
}

// ---- Commands the device does not know, units that do not exist ---------------------------

struct Refused {
  const char* name;
  std::uint8_t lun;
  Bytes cb;
  Dir dir;
  // What the host announces in the CBW. As no data is processed, it is also the residue expected
  // back.
  std::uint32_t length;
  Sense3 sense;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class RefusedCommand : public MsdvTest, public testing::WithParamInterface<Refused> {};

TEST_P(RefusedCommand, FailsWithItsSenseAndRefusesAnyDataPhase) {
  const Refused& c = GetParam();
  start();
  const Outcome o = command(c.lun, c.cb, c.dir, c.length);
  EXPECT_EQ(o.csw.status, 1);
  EXPECT_EQ(o.csw.residue, c.length);
  EXPECT_EQ(o.data_stalled, c.dir == Dir::in);  // data from the host is taken and dropped
  EXPECT_FALSE(o.reset);
  EXPECT_TRUE(o.data.data.empty());
  // Must follow the checks on the refused command, since reading the sense is itself a command and
  // clears what it reports.
  EXPECT_EQ(sense(c.lun), c.sense);
}

// start() without arguments sets up three units, so unit 5 gives 25/00, unit not supported. A
// missing card and a missing NAND chip both give 02/3A/00, medium not present. Command 0x43 reads
// a CD's table of contents and is unknown to a disk.
INSTANTIATE_TEST_SUITE_P(
    Commands, RefusedCommand,
    testing::Values(Refused{"unknown_no_data", kRamLun, cdb({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Dir::none, 0,
                            {0x05, 0x24, 0x00}},
                    Refused{"unknown_data_in", kRamLun, cdb({0x4D, 0, 0, 0, 0, 0, 0, 0, 64, 0}), Dir::in, 64,
                            {0x05, 0x24, 0x00}},
                    Refused{"unknown_data_out", kRamLun, cdb({0x3B, 0, 0, 0, 0, 0, 0, 2, 0, 0}), Dir::out, 512,
                            {0x05, 0x24, 0x00}},
                    Refused{"cdrom_command_on_a_disk", kRamLun, cdb({0x43, 0, 0, 0, 0, 0, 0, 0, 20, 0}), Dir::in, 20,
                            {0x05, 0x24, 0x00}},
                    Refused{"no_such_unit", 5, cdb({0x12, 0, 0, 0, 36, 0}), Dir::in, 36, {0x05, 0x25, 0x00}},
                    Refused{"sd_without_card", kSdLun, cdb({0x00, 0, 0, 0, 0, 0}), Dir::none, 0, {0x02, 0x3A, 0x00}},
                    Refused{"sd_without_card_read", kSdLun, read10(0, 1), Dir::in, 512, {0x02, 0x3A, 0x00}},
                    Refused{"nand_absent", kNandLun, read10(0, 1), Dir::in, 512, {0x02, 0x3A, 0x00}}),
    [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// ---- Block ranges and back ends --------------------------------------------------------

struct Range {
  const char* name;
  Bytes cb;
  Dir dir;
  std::uint32_t length;
};

void PrintTo(const Range& c, std::ostream* os) { *os << c.name; }

class OutOfRange : public MsdvTest, public testing::WithParamInterface<Range> {};

TEST_P(OutOfRange, FailsWithoutTouchingTheCard) {
  const Range& c = GetParam();
  TestDisk& card = insert_card(0, kCardSectors);
  start(nullptr, sicSdOpen0());
  // Opening the port may already have read the card, so the log is emptied here. Calls found at
  // the end can then come from the tested command only.
  card.clear_calls();
  // The filler bytes matter for the write cases, where the host still sends its data although the
  // command is refused.
  const Outcome o = command(kSdLun, c.cb, c.dir, c.length, Bytes(c.length, 0xEE));
  EXPECT_EQ(o.csw.status, 1);
  EXPECT_EQ(o.csw.residue, c.length);
  EXPECT_EQ(o.data_stalled, c.dir == Dir::in);
  EXPECT_FALSE(o.reset);
  EXPECT_EQ(sense(kSdLun), (Sense3{0x05, 0x21, 0x00}));
  EXPECT_TRUE(card.calls().empty());
}

// The first case ends at 8191 + 2 = 8193, one block too far. The last two wrap in 32 bits:
// 0xFFFFFFFF + 2 gives 1 and 1 + 0xFFFFFFFF gives 0, so a check on the plain sum would let them
// through.
INSTANTIATE_TEST_SUITE_P(
    Requests, OutOfRange,
    testing::Values(Range{"read_past_the_end", read10(kCardSectors - 1, 2), Dir::in, 1024},
                    Range{"read_at_the_end", read10(kCardSectors, 1), Dir::in, 512},
                    Range{"write_past_the_end", write10(kCardSectors - 1, 2), Dir::out, 1024},
                    Range{"read12_wrapping", read12(0xFFFFFFFF, 2), Dir::in, 1024},
                    Range{"write12_huge_count", write12(1, 0xFFFFFFFF), Dir::out, 512}),
    [](const testing::TestParamInfo<Range>& info) { return std::string(info.param.name); });

TEST_F(MsdvTest, SectorsGoThroughEachBackEndInPieces) {
  sim::nand::Chip chip(sim::nand::Geometry{});
  ndisk_t nand{};
  ASSERT_EQ(ZADUD_PrepNAND(sim::nand::attach(&chip), &nand, TRUE), 0);
  TestDisk& card = insert_card(0, kCardSectors);
  start(&nand, sicSdOpen0());
  // 300 sectors split into pieces of 256 and 44. The range ends at 1300, which lies inside the
  // smallest unit, the RAM disk with 2000 sectors.
  constexpr UINT32 kBlocks = 300, kLba = 1000;  // more than one 128 KB piece
  for (std::uint8_t lun : {kNandLun, kSdLun, kRamLun}) {
    // Seeded with the unit number, so data that ended up in another unit would not match.
    const Bytes data = pattern(lun, kBlocks * 512);
    const Outcome w = command(lun, write10(kLba, kBlocks), Dir::out, kBlocks * 512, data);
    EXPECT_EQ(w.csw.status, 0) << int(lun);
    // The written sectors are fetched past the class, straight from the back end. Otherwise a
    // write and a read with the same addressing mistake would agree with each other.
    Bytes stored(kBlocks * 512);
    if (lun == kNandLun) {
      EXPECT_EQ(ZADUD_read(&nand, kLba, kBlocks, stored.data()), 0);
    }
    if (lun == kSdLun) card.load(kLba, kBlocks, stored.data());
    if (lun == kRamLun) std::memcpy(stored.data(), ram() + kLba * 512, stored.size());
    EXPECT_EQ(stored, data) << int(lun);
    const Outcome r = command(lun, read10(kLba, kBlocks), Dir::in, kBlocks * 512);
    EXPECT_EQ(r.csw.status, 0) << int(lun);
    EXPECT_EQ(r.data.data, data) << int(lun);
  }
  ZADUD_UnMountNandDisk(&nand);
  sim::nand::attach(nullptr);
}

TEST_F(MsdvTest, BackEndFailuresReachTheHostAsFailedCommandsWithSense) {
  sim::nand::Chip chip(sim::nand::Geometry{});
  ndisk_t nand{};
  ASSERT_EQ(ZADUD_PrepNAND(sim::nand::attach(&chip), &nand, TRUE), 0);
  TestDisk& card = insert_card(0, kCardSectors);
  start(&nand, sicSdOpen0());

  // The pieces cover sectors 0 to 255 and 256 to 399, so the first one succeeds and 400 - 256 =
  // 144 sectors are left as residue.
  card.fail_sector(sim::storage::Op::Read, 300);  // in the second 128 KB piece
  const Outcome sd_read = command(kSdLun, read10(0, 400), Dir::in, 400 * 512);
  EXPECT_EQ(sd_read.csw.status, 1);
  EXPECT_EQ(sd_read.data.data.size(), 256u * 512);  // the first piece went
  EXPECT_TRUE(sd_read.data_stalled);
  EXPECT_EQ(sd_read.csw.residue, 144u * 512);
  // Key 3 is a medium error: 11/00 for a failed read, and 0C/00 below for a failed write.
  EXPECT_EQ(sense(kSdLun), (Sense3{0x03, 0x11, 0x00}));

  // The first piece fails: the rest of the host's data is taken and dropped.
  card.fail_sector(sim::storage::Op::Write, 10);
  // The first piece covers sectors 8 to 263 and so includes the bad sector 10.
  const Outcome sd_write = command(kSdLun, write10(8, 300), Dir::out, 300 * 512, Bytes(300 * 512, 1));
  EXPECT_EQ(sd_write.csw.status, 1);
  EXPECT_EQ(sd_write.csw.residue, 300u * 512);  // nothing was written
  EXPECT_FALSE(sd_write.data_stalled);
  EXPECT_FALSE(sd_write.reset);
  EXPECT_EQ(sense(kSdLun), (Sense3{0x03, 0x0C, 0x00}));

  // A NAND page that will not read: the sector was written, so ZADUD reads
  // the chip.
  ASSERT_EQ(command(kNandLun, write10(0, 4), Dir::out, 2048, Bytes(2048, 2)).csw.status, 0);
  // Taken after the write, because the entry must name the physical block that now holds logical
  // block 0.
  const L2PM_T entry = nand.l2pm[0];
  chip.fail_next(sim::nand::Op::read, entry.pba, 0, 1);
  // Four sectors are one 2 KB page, so the single armed failure hits before any data can go to the
  // host.
  const Outcome nand_read = command(kNandLun, read10(0, 4), Dir::in, 2048);
  EXPECT_EQ(nand_read.csw.status, 1);
  EXPECT_TRUE(nand_read.data.data.empty());
  EXPECT_EQ(sense(kNandLun), (Sense3{0x03, 0x11, 0x00}));
  // The next read of the same sectors works.
  EXPECT_EQ(command(kNandLun, read10(0, 4), Dir::in, 2048).data.data, Bytes(2048, 2));
  ZADUD_UnMountNandDisk(&nand);
  sim::nand::attach(nullptr);
}

TEST_F(MsdvTest, ANandRomRefusesWritesAsWriteProtected) {
  sim::nand::Geometry rom;
  // The only field changed from the default geometry, so this maker id alone makes the driver
  // treat the chip as read-only.
  rom.maker_id = 0xC2;
  sim::nand::Chip chip(rom);
  ndisk_t nand{};
  ASSERT_EQ(ZADUD_PrepNAND(sim::nand::attach(&chip), &nand, TRUE), 0);
  start(&nand);
  // Block 0 is well inside the disk, so the refusal comes from the write protection and not from
  // the range check. The sense is 07/27/00, data protect.
  EXPECT_EQ(command(kNandLun, write10(0, 1), Dir::out, 512, Bytes(512, 3)).csw.status, 1);
  EXPECT_EQ(sense(kNandLun), (Sense3{0x07, 0x27, 0x00}));
  ZADUD_UnMountNandDisk(&nand);
  sim::nand::attach(nullptr);
}

}  // namespace
}  // namespace msdv_test
