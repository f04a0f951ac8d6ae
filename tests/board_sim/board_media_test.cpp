// Round trips on each medium through the vendor command layer: burn, table
// read, verify, read back, modify and erase, as the transfer routines send
// them.
#include "board_test_support.h"

namespace boardsim {
namespace {

using writer::NORBOOT_NAND_HEAD;

// Burns images and raw data through the vendor command layer, then checks the result in the
// board's table, in the data read back and, in several tests, in its memory. A job is a header,
// followed for a burn by its data; the status query then tells how it ended. A verify header
// chooses what the next read-back returns, so the two must stay in that order. Images are found by
// number in a table for each medium, while raw and partition jobs name a position. Start sets up
// the board a test works on, and tests that need a different configuration call it again.
NORBOOT_NAND_HEAD Image(uint32_t mode, uint32_t number, uint32_t length = 0, uint32_t start = 0, uint32_t type = 0) {
  NORBOOT_NAND_HEAD head;
  head.mode = mode;
  head.number = number;
  head.length = length;
  head.address2 = start;
  head.type = type;
  return head;
}

std::vector<NORBOOT_NAND_HEAD> Table(BoardTest& t, uint8_t medium) {
  // The count comes first because it sizes the buffer. A refused count becomes 0 and a failed read
  // returns an empty vector, so a size check in the caller catches both.
  const uint32_t count = t.TableCount(medium).value_or(0);
  std::vector<uint8_t> bytes(writer::ImageTableBytes(count, true));
  const uint8_t selector = medium == writer::kMediumSd ? writer::kMediumSelectorSd : 0;
  if (!writer::WriterReadTable(t.h(), bytes.data(), static_cast<uint32_t>(bytes.size()), medium,
                               writer::kTableImageRecords, selector))
    return {};
  // The true here has to match the one given to ImageTableBytes and the one used for ToBytes,
  // since it selects the record layout; the older series uses false and 44-byte records.
  return writer::ParseImageTable(bytes, count, true);
}

// Start and end positions count in units that differ by medium: 128 KB blocks on NAND, single
// bytes on SPI and 512-byte sectors on SD.
struct ImageMediumCase {
  const char* name;
  uint8_t target, medium, selector;
  uint32_t unit;  // of the start and end positions
};

class ImageRoundTrip : public BoardTest, public testing::WithParamInterface<ImageMediumCase> {};

// One image goes through burn, table read, verify, modify and erase, while a second, one-byte
// image stays in the table to show that the jobs touch the image they name.
TEST_P(ImageRoundTrip, BurnTableVerifyModifyErase) {
  const ImageMediumCase& m = GetParam();
  Start({.stage = Stage::kWriter});
  const auto data = Pattern(200000, 5);
  // The condition holds just for a unit of 1, so SPI starts at byte 0x30000 while NAND starts at
  // block 3 and SD at sector 3. The second image goes 1 MB further on, clear of the first one's
  // 200000 bytes.
  const uint32_t start = 3 * m.unit == 3 ? 0x30000 : 3;
  auto head = Image(writer::kModeBurn, 1, 200000, start, 1);
  head.address1 = 0x8000;  // execute address
  // Six letters are copied without a terminator, so the string comparison on the table record
  // relies on the next byte of the name being zero.
  std::copy_n("kernel", 6, head.name.begin());
  ASSERT_TRUE(Send(m.target, head.ToBytes(true), data, m.selector));
  EXPECT_EQ(Query(writer::kStatusLastOperation), 0u);
  // A one-byte image: its piece travels as two bytes.
  ASSERT_TRUE(
      Send(m.target, Image(writer::kModeBurn, 2, 1, start + (1u << 20) / m.unit, 0).ToBytes(true), {0x42}, m.selector));

  auto table = Table(*this, m.medium);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].number, 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table[0].name.data())), "kernel");
  EXPECT_EQ(table[0].length, 200000u);
  EXPECT_EQ(table[0].type, 1u);
  EXPECT_EQ(table[0].address2, start);
  // In a table record address1 holds the last unit used, not the execute address sent with the
  // burn. On NAND 200000 bytes round up to 2 blocks, so the end is 3 + 2 - 1 = 4; on SD they take
  // 391 sectors and end at 393.
  EXPECT_EQ(table[0].address1, start + (200000 + m.unit - 1) / m.unit - 1) << "end position";
  EXPECT_EQ(table[1].length, 1u);

  // The verify header gives just the number, with length and start left at 0, so the board has to
  // take both from its own table.
  ASSERT_TRUE(
      writer::WriterSendHeader(h(), Image(writer::kModeVerify, 1).ToBytes(true).data(), m.target, 60, m.selector));
  EXPECT_EQ(ReadBack(data.size(), m.selector), data);
  ASSERT_TRUE(
      writer::WriterSendHeader(h(), Image(writer::kModeVerify, 2).ToBytes(true).data(), m.target, 60, m.selector));
  EXPECT_EQ(ReadBack(1, m.selector), std::vector<uint8_t>{0x42});

  // Verify data corrupted on the way back.
  board().InjectFault({FaultKind::kCorruptData, 'd', 1, 7});
  // The fault is tied to command 'd', so this header still succeeds and the damage shows up in the
  // read-back.
  ASSERT_TRUE(
      writer::WriterSendHeader(h(), Image(writer::kModeVerify, 1).ToBytes(true).data(), m.target, 60, m.selector));
  auto corrupted = ReadBack(data.size(), m.selector);
  EXPECT_NE(corrupted, data);
  // The complement is computed as an int, so without the cast a byte of 0x05 would compare as -6
  // instead of 0xFA.
  EXPECT_EQ(corrupted[7], static_cast<uint8_t>(~data[7]));

  ASSERT_TRUE(writer::WriterSendHeader(h(), Image(writer::kModeModify, 1, 0, 0, 4).ToBytes(true).data(), m.target, 60,
                                       m.selector));
  EXPECT_EQ(Query(writer::kStatusLastOperation), 0u);
  EXPECT_EQ(Table(*this, m.medium)[0].type, 4u);
  // A modify of an unknown number is accepted as a command and fails through the status query,
  // whereas a verify of a missing image is refused at the header.
  ASSERT_TRUE(
      writer::WriterSendHeader(h(), Image(writer::kModeModify, 9).ToBytes(true).data(), m.target, 60, m.selector));
  EXPECT_EQ(Query(writer::kStatusLastOperation), 1u) << "no image 9";

  ASSERT_TRUE(
      writer::WriterSendHeader(h(), Image(writer::kModeErase, 1).ToBytes(true).data(), m.target, 60, m.selector));
  EXPECT_EQ(Query(writer::kStatusLastOperation), 0u);
  // Image 2 remains, so the erase removed one record and not the whole table.
  EXPECT_EQ(TableCount(m.medium), 1u);
  EXPECT_FALSE(
      writer::WriterSendHeader(h(), Image(writer::kModeVerify, 1).ToBytes(true).data(), m.target, 60, m.selector))
      << "an image that is gone cannot be verified";
}

INSTANTIATE_TEST_SUITE_P(
    Media, ImageRoundTrip,
    testing::Values(ImageMediumCase{"Nand", writer::kTargetNandImage, writer::kMediumNand, 0, 128 * 1024},
                    ImageMediumCase{"Spi", writer::kTargetSpiImage, writer::kMediumSpi, 0, 1},
                    ImageMediumCase{"Sd", writer::kTargetSdImage, writer::kMediumSd, writer::kMediumSelectorSd, 512}),
    [](const auto& info) { return std::string(info.param.name); });

// A writer that places NAND images itself puts each past the images in its
// table, whatever start the header names; an image burned again keeps no
// place of its own.
TEST_F(BoardTest, WriterThatPlacesNandImages) {
  Start({.stage = Stage::kWriter, .places_nand_images = true});
  const uint32_t block = 128 * 1024;
  ASSERT_TRUE(Send(writer::kTargetNandImage, Image(0, 0, 10, 0, 3).ToBytes(true), Pattern(10, 1)));
  // One byte more than a block makes this image take two blocks, 1 and 2, after image 0 in block
  // 0.
  ASSERT_TRUE(Send(writer::kTargetNandImage, Image(0, 1, block + 1, 0).ToBytes(true), Pattern(block + 1, 2)));
  ASSERT_TRUE(Send(writer::kTargetNandImage, Image(0, 2, 10, 0).ToBytes(true), Pattern(10, 3)));
  // Burning image 1 again drops its old record and adds a new one at the end. The requested start
  // of 40 is ignored: the image lands in block 4, after image 2 in block 3, and blocks 1 and 2 are
  // not reused.
  ASSERT_TRUE(Send(writer::kTargetNandImage, Image(0, 1, 10, 40).ToBytes(true), Pattern(10, 4)));
  const auto table = Table(*this, writer::kMediumNand);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].address2, 0u);
  EXPECT_EQ(table[1].number, 2u);
  EXPECT_EQ(table[1].address2, 3u) << "past image 1's two blocks";
  EXPECT_EQ(table[2].number, 1u);
  EXPECT_EQ(table[2].address2, 4u);
  EXPECT_EQ(board().nand.bytes.Read(4 * block, 10), Pattern(10, 4));
}

// The whole-flash NAND erase in ranges of 256 blocks, the system area, and
// a range of SPI flash.
TEST_F(BoardTest, NandRangeAndSystemAreaErase) {
  Start({.stage = Stage::kWriter});
  ASSERT_TRUE(Send(writer::kTargetNandImage, Image(0, 0, 10, 0, 3).ToBytes(true), Pattern(10, 1)));
  ASSERT_TRUE(Send(writer::kTargetNandImage, Image(0, 1, 10, 100, 1).ToBytes(true), Pattern(10, 2)));
  ASSERT_TRUE(Send(writer::kTargetNandImage, Image(0, 2, 10, 300, 1).ToBytes(true), Pattern(10, 3)));
  ASSERT_TRUE(writer::WriterSendHeader(h(), Image(2, 0xFFFFEEEE).ToBytes(true).data(), 3, 60, 0));
  EXPECT_EQ(TableCount(writer::kMediumNand), 2u);
  // For a range erase address2 is the first block and address1 the last, both included. Blocks 0
  // to 255 cover the image at block 100 and spare the one at block 300.
  auto range = Image(2, 0xFFFFFFFF, 0, 0);
  range.address1 = 255;
  ASSERT_TRUE(writer::WriterSendHeader(h(), range.ToBytes(true).data(), 3, 60, 0));
  auto left = Table(*this, writer::kMediumNand);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].number, 2u);
  // Erased flash reads as 0xFF, so this shows that the data went and not just the table record.
  EXPECT_EQ(board().nand.bytes.Read(100 * 128 * 1024, 10), std::vector<uint8_t>(10, 0xFF));

  // The production writer's range erase (0xFFFFFFFE): SPI flash in 64 KB
  // blocks.
  ASSERT_TRUE(Send(writer::kTargetSpiImage, Image(0, 1, 10, 0x20000).ToBytes(true), Pattern(10, 1)));
  ASSERT_TRUE(Send(writer::kTargetSpiImage, Image(0, 2, 10, 0x40000).ToBytes(true), Pattern(10, 1)));
  // The range counts 64 KB blocks although SPI image positions are bytes. Blocks 2 and 3 span
  // 0x20000 to 0x3FFFF, which takes image 1 and stops just short of image 2 at 0x40000.
  auto spi_range = Image(2, 0xFFFFFFFE, 0, 2);
  spi_range.address1 = 3;
  ASSERT_TRUE(writer::WriterSendHeader(h(), spi_range.ToBytes(true).data(), 5, 60, 0));
  auto spi_left = Table(*this, writer::kMediumSpi);
  ASSERT_EQ(spi_left.size(), 1u);
  EXPECT_EQ(spi_left[0].number, 2u);
}

// The whole SPI erase runs on the clock: 'e' kind 2 reads non-zero until
// it is done, and never when the erase never ends.
TEST_F(BoardTest, SpiWholeEraseProgressOnTheClock) {
  // The same steps run for an erase of 3000 ms and for one that does not end.
  for (std::optional<uint32_t> duration : {std::optional<uint32_t>(3000), kNever}) {
    Start({.stage = Stage::kWriter, .spi_erase_ms = duration});
    ASSERT_TRUE(Send(writer::kTargetSpiImage, Image(0, 1, 10, 0x1000).ToBytes(true), Pattern(10, 1)));
    ASSERT_TRUE(writer::WriterSendHeader(h(), Image(2, 0xFFFFFFFF).ToBytes(true).data(), 5, 60, 0));
    EXPECT_NE(Query(writer::kStatusSpiEraseProgress), 0u);
    // Stopping at 2999 ms and then adding 1 pins the end of the erase to exactly 3000 ms.
    clock_.Advance(2999);
    EXPECT_NE(Query(writer::kStatusSpiEraseProgress), 0u);
    clock_.Advance(1);
    EXPECT_EQ(Query(writer::kStatusSpiEraseProgress) == 0u, duration.has_value());
    // The image's record goes when the erase completes, so an erase that never ends leaves it in
    // the table.
    EXPECT_EQ(TableCount(writer::kMediumSpi), duration ? 0u : 1u);
  }
}

struct RawCase {
  const char* name;
  uint8_t target;
  uint32_t offset;
};
class RawRoundTrip : public BoardTest, public testing::WithParamInterface<RawCase> {};

// Raw NOR and SPI: burn at the offset, status, read back by a verify header.
TEST_P(RawRoundTrip, BurnThenReadBack) {
  const RawCase& c = GetParam();
  Start({.stage = Stage::kWriter});
  // 65539 bytes is odd and just past 64 KB, so a transfer that handles only whole 64 KB pieces or
  // even lengths would fail the comparison below.
  const auto data = Pattern(65536 + 3, 11);
  ASSERT_TRUE(Send(c.target, Raw(0, static_cast<uint32_t>(data.size()), c.offset), data));
  EXPECT_EQ(Query(writer::kStatusLastOperation), 0u);
  // The raw verify header gives the offset with a length of 0; how much comes back is decided by
  // the read-back.
  ASSERT_TRUE(writer::WriterSendHeader(h(), Raw(3, 0, c.offset).data(), c.target, 12, 0));
  EXPECT_EQ(ReadBack(data.size()), data);
  EXPECT_FALSE(writer::WriterSendHeader(h(), Raw(7, 0, 0).data(), c.target, 12, 0)) << "no such mode";
}

INSTANTIATE_TEST_SUITE_P(Media, RawRoundTrip,
                         testing::Values(RawCase{"Nor", writer::kTargetRawNor, 0x20000},
                                         RawCase{"Spi", writer::kTargetRawSpi, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// SDRAM downloads keep the run flag; data without a header is refused.
TEST_F(BoardTest, SdramDownloadKeepsTheRunFlag) {
  Start({.stage = Stage::kWriter});
  // Starting at 1 makes the zero below prove that the refused call reset the count.
  uint32_t taken = 1;
  uint8_t byte = 0;
  EXPECT_FALSE(writer::WriterSendData(h(), &byte, 1, taken, 0));
  EXPECT_EQ(taken, 0u);
  // Running with 1 first and 0 second shows that the flag follows the latest download and does not
  // stay set.
  for (uint32_t run : {1u, 0u}) {
    // The seed changes with the flag, so the second comparison cannot pass on bytes left by the
    // first download at the same address.
    const auto data = Pattern(1000, static_cast<uint8_t>(run));
    ASSERT_TRUE(Send(writer::kTargetSdram, Raw(run, 1000, 0x8000), data));
    EXPECT_EQ(board().sdram_run, run == 1);
    EXPECT_EQ(board().sdram.Read(0x8000, 1000), data);
  }
  EXPECT_EQ(Query(writer::kStatusLastOperation), 0u);
}

// The SD card state and a card that is missing: the board refuses the SD
// queries and every SD image job.
TEST_F(BoardTest, SdCardState) {
  Start({.stage = Stage::kWriter});
  uint8_t state[4] = {};
  EXPECT_TRUE(writer::WriterReadTable(h(), state, 4, writer::kMediumSd, writer::kTableSdState, 3));
  // A second Start replaces the board with one that has no card, so the same state query must now
  // be refused.
  Start({.stage = Stage::kWriter, .sd_present = false});
  EXPECT_FALSE(writer::WriterReadTable(h(), state, 4, writer::kMediumSd, writer::kTableSdState, 3));
  EXPECT_FALSE(Query(writer::kStatusSdSize));
  // The modes cover burn, modify, erase and verify. The header asks for 512 bytes but no data is
  // supplied, as the refusal is expected at the header itself.
  for (uint32_t mode : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(mode);
    writer::NORBOOT_NAND_HEAD head;
    head.mode = mode;
    head.length = 512;
    head.number = 1;
    head.address2 = 0x40;
    EXPECT_FALSE(Send(writer::kTargetSdImage, head.ToBytes(true), {}, writer::kMediumSelectorSd));
    EXPECT_EQ(writer::LastCommand().scsi_status, pc::device::kScsiCheckCondition);
  }
  EXPECT_TRUE(board().sd.table.empty());
}

}  // namespace
}  // namespace boardsim

namespace boardsim {
namespace {

// Holds the parameter, query and target codes that differ between the NAND and SD disks, so that
// one test body can run the same sequence on both.
struct DiskCase {
  const char* name;
  bool nand;
  uint8_t reserved_kind, sizes_kind, sectors_kind, count_kind, partition_kind, target;
  // A megabyte is 2048 sectors, so NAND has (256 - 8) * 2048 - 2048 = 505856 sectors left and SD
  // has 1030144.
  uint32_t total_after_reserve;  // 8 MB reserved, and the 2048 sectors before partition 1
};

class PartitionedDiskTest : public BoardTest, public testing::WithParamInterface<DiskCase> {};

// The production writer's sequence: reserve, initialise, split into two
// partitions, write a disk image raw into the second and read it back,
// boot in normal mode (the format is in board_format_test.cpp).
TEST_P(PartitionedDiskTest, PartitionWriteReadFormat) {
  const DiskCase& c = GetParam();
  Start({.stage = Stage::kWriter});
  uint32_t taken = 0;
  if (c.nand) {
    EXPECT_FALSE(Query(c.sectors_kind)) << "the translation layer is not initialised";
  }
  uint8_t reserved[4] = {8, 0, 0, 0};
  ASSERT_TRUE(writer::WriterSetParameter(h(), reserved, 4, taken, c.reserved_kind));
  if (c.nand) {
    // Initialising carries no data, hence the null pointer and zero length. It follows the reserve
    // so that the sector count below already leaves out the reserved 8 MB.
    ASSERT_TRUE(writer::WriterSetParameter(h(), nullptr, 0, taken, writer::kParamNandInit));
  }
  EXPECT_EQ(Query(c.sectors_kind), c.total_after_reserve);
  EXPECT_EQ(Query(c.count_kind), 0u);

  // The two sizes add up to one sector more than the disk has, the smallest excess that must be
  // refused.
  const auto too_big = Words({c.total_after_reserve, 1});
  ASSERT_FALSE(writer::WriterSetParameter(h(), too_big.data(), 8, taken, c.sizes_kind));
  const auto sizes = Words({100000, 200000});
  ASSERT_TRUE(writer::WriterSetParameter(h(), sizes.data(), 8, taken, c.sizes_kind));
  EXPECT_EQ(Query(c.count_kind), 2u);
  writer::WRITER_STATUS part{};
  // Partition indexes start at 0, so 1 is the second: it begins at 2048 + 100000 = 102048, and
  // index 2 is refused.
  ASSERT_TRUE(writer::WriterGetStatus(h(), part.data(), c.partition_kind, 1));
  EXPECT_EQ(writer::ReadLe32(part.data()), 102048u);
  EXPECT_EQ(writer::ReadLe32(part.data() + 4), 200000u);
  EXPECT_FALSE(writer::WriterGetStatus(h(), part.data(), c.partition_kind, 2));

  const auto& disk = c.nand ? board().nand_disk_bytes : board().sd.bytes;
  const uint64_t base = c.nand ? 0 : 8u << 20;
  const auto mbr = disk.Read(base, 512);
  EXPECT_EQ(mbr[510], 0x55);
  EXPECT_EQ(mbr[511], 0xAA);
  // Partition entries start at byte 446 and take 16 bytes, with the start sector 8 bytes in, so
  // the second partition's start is at byte 470.
  EXPECT_EQ(writer::ReadLe32(&mbr[446 + 16 + 8]), 102048u);

  const auto image = Pattern(70000, 3);
  // The start is a sector counted from the beginning of the disk, not of the partition, so 102048
  // is the first sector of partition 2.
  auto head = Image(writer::kModeBurn, 7, 70000, 102048);
  ASSERT_TRUE(Send(c.target, head.ToBytes(true), image));
  EXPECT_EQ(Query(writer::kStatusLastOperation), 0u);
  EXPECT_EQ(disk.Read(base + 102048ull * 512, image.size()), image);
  // Unlike an image verify, this header repeats the length and start along with the number.
  ASSERT_TRUE(writer::WriterSendHeader(h(), Image(writer::kModeVerify, 7, 70000, 102048).ToBytes(true).data(), c.target,
                                       60, 0));
  EXPECT_EQ(ReadBack(image.size()), image);
  // Sector 1000 lies before the first partition at 2048, so the board refuses the header before
  // any data could overwrite that area.
  EXPECT_FALSE(
      writer::WriterSendHeader(h(), Image(writer::kModeBurn, 7, 512, 1000).ToBytes(true).data(), c.target, 60, 0))
      << "outside the partitions";

  ASSERT_TRUE(writer::WriterSetParameter(h(), nullptr, 0, taken, writer::kParamBootNormal));
  EXPECT_TRUE(board().normal_boot_requested);
  // The board must still answer on the same handle after the request for a normal boot.
  EXPECT_EQ(Query(writer::kStatusLastOperation), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, PartitionedDiskTest,
    testing::Values(DiskCase{"Nand", true, writer::kParamNandReserved, writer::kParamNandPartitionSizes,
                             writer::kStatusNandSectors, writer::kStatusNandPartitionCount,
                             writer::kStatusNandPartition, writer::kTargetNandPartition, (256u - 8) * 2048 - 2048},
                    DiskCase{"Sd", false, writer::kParamSdReserved, writer::kParamSdPartitionSizes,
                             writer::kStatusSdSectors, writer::kStatusSdPartitionCount, writer::kStatusSdPartition,
                             writer::kTargetSdPartition, (512u - 8) * 2048 - 2048}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boardsim
