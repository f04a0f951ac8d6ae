// The jobs without a file and the particular rules of the others, on the
// simulated board: erases (ranges of the whole NAND, the SPI poll, system
// area), modify, reserved sizes, the SPI read to a file, the System Image
// prefix, the headers the pages' fields make, the NAND verify's copy file,
// the image tables, and files too large to send.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "disk_transfers.h"
#include "fake_scsi_device.h"
#include "transfer_fixture.h"
#include "vcom_transfers.h"

namespace writer {
namespace {

using boardsim::FaultKind;
using Texts = std::vector<std::string>;

class JobTest : public TransferTest {
 public:
  // Burns `size` bytes as NAND image `number` at `block` over the disk link.
  void BurnNand(uint32_t number, uint32_t block, size_t size = 5000, uint32_t type = 0) {
    NORBOOT_NAND_HEAD kept;
    const auto path = WriteFile("nand" + std::to_string(number), Pattern(size, static_cast<uint8_t>(number)));
    ASSERT_TRUE(NandImageBurnDisk(link_, context(), path, {number, "n", type, 0, block}, kept));
  }
  std::vector<uint32_t> NandNumbers() {
    std::vector<uint32_t> numbers;
    for (const auto& e : board().nand.table) numbers.push_back(e.number);
    return numbers;
  }
  void Reset() {
    ForgetPercents();
    board().ClearTranscript();
  }
};

// The whole NAND in ranges of 256 blocks: 8 for 2048 blocks, the percent
// (100 / ranges) x (i + 1), then 100 and the status. The range goes at the
// record form's positions (44-byte form for the older writer), in 60 bytes.
TEST_F(JobTest, WholeNandEraseGoesInRangesOf256Blocks) {
  for (int family : {1, 0}) {
    SCOPED_TRACE(family);
    Start({.family = family});
    BurnNand(1, 4);
    BurnNand(2, 1800);
    Reset();
    ASSERT_TRUE(NandEraseDisk(link_, context(), NandErase::kAllFlash, 0));
    EXPECT_TRUE(board().nand.table.empty());
    EXPECT_EQ(BoardLines("a "), Texts(8, "a 3 60 sel 0"));
    EXPECT_EQ(BoardLines("e "), (Texts{"e 0 0", "e 3 0"}));
    EXPECT_EQ(Percents(), (std::vector<int>{0, 12, 24, 36, 48, 60, 72, 84, 96, 100}));
  }
  const auto record = NandRangeEraseRecord(256, 511, false);
  ASSERT_EQ(record.size(), 60u);
  EXPECT_EQ(ReadLe32(&record[0]), 2u);
  EXPECT_EQ(ReadLe32(&record[8]), 0xFFFFFFFFu);
  EXPECT_EQ(ReadLe32(&record[32]), 511u) << "last block at the execute address";
  EXPECT_EQ(ReadLe32(&record[36]), 256u) << "first block at the start";
  const auto sixty = NandRangeEraseRecord(256, 511, true);
  EXPECT_EQ(ReadLe32(&sixty[48]), 511u);
  EXPECT_EQ(ReadLe32(&sixty[52]), 256u);
}

TEST_F(JobTest, NandEraseOfNoBlocksIsRefused) {
  Start({.nand_blocks = 0});
  EXPECT_FALSE(NandEraseDisk(link_, context(), NandErase::kAllFlash, 0));
  EXPECT_EQ(Boxes(), Texts{"NAND size is 0"});
  EXPECT_TRUE(BoardLines("a ").empty());
}

// One image (the status says whether it existed) and the system area (no
// status read).
TEST_F(JobTest, NandEraseOfAnImageAndOfTheSystemArea) {
  Start();
  BurnNand(1, 4);
  BurnNand(0, 40, 3000, kSystemImage);
  BurnNand(2, 80);
  Reset();
  EXPECT_TRUE(NandEraseDisk(link_, context(), NandErase::kImage, 1));
  EXPECT_FALSE(NandEraseDisk(link_, context(), NandErase::kImage, 1)) << "gone already";
  EXPECT_EQ(NandNumbers(), (std::vector<uint32_t>{0, 2}));
  board().ClearTranscript();
  EXPECT_TRUE(NandEraseDisk(link_, context(), NandErase::kSystemArea, 0));
  EXPECT_EQ(NandNumbers(), std::vector<uint32_t>{2});
  EXPECT_EQ(board().Transcript(), Texts{"a 3 60 sel 0"});
  EXPECT_EQ(Percents().back(), 100);
  EXPECT_TRUE(Boxes().empty());
}

// The whole SPI flash: 'e' kind 2 once a second until it reads 0, the
// percent counting the polls; a flash that never ends is given up.
TEST_F(JobTest, SpiWholeEraseIsPolledOnceASecondAndBoundedInTime) {
  Start({.spi_erase_ms = 3000});
  ASSERT_TRUE(SpiEraseDisk(link_, context(), true, 0));
  EXPECT_EQ(Percents(), (std::vector<int>{0, 1, 2, 3, 100}));
  EXPECT_EQ(clock_.Sleeps(), std::vector<uint32_t>(3, 1000));

  Start({.spi_erase_ms = boardsim::kNever});
  ForgetPercents();
  const size_t before = clock_.Sleeps().size();
  EXPECT_FALSE(SpiEraseDisk(link_, context(), true, 0));
  EXPECT_EQ(clock_.Sleeps().size() - before, kSpiEraseLimitMs / 1000);
  EXPECT_EQ(Percents().back(), 99) << "the bar stops at 99";
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(JobTest, SpiAndSdEraseOfOneImage) {
  Start();
  NORBOOT_NAND_HEAD kept;
  const auto path = WriteFile("img", Pattern(3000));
  ASSERT_TRUE(SpiImageBurnDisk(link_, context(), path, {3, "s", 0, 0, 0x10000}, kept));
  ASSERT_TRUE(SdImageBurnDisk(link_, context(), path, {3, "d", 0, 0, 0x40}, kept));
  board().ClearTranscript();
  EXPECT_TRUE(SpiEraseDisk(link_, context(), false, 3));
  EXPECT_TRUE(SdEraseDisk(link_, context(), false, 3));
  EXPECT_TRUE(board().spi_images.table.empty());
  EXPECT_TRUE(board().sd.table.empty());
  EXPECT_EQ(board().Transcript(), (Texts{"a 5 60 sel 0", "a 7 60 sel 3", "e 3 0"})) << "SPI reads no status";
}

// Modify over both links: the type changes; an image that does not exist
// fails (NAND and SD after the status, SPI says "Modify OK" at once).
TEST_F(JobTest, ModifyChangesTheTypeOverBothLinks) {
  Start();
  BurnNand(1, 4);
  EXPECT_TRUE(NandImageModifyDisk(link_, context(), 1, 2));
  EXPECT_EQ(board().nand.Find(1)->type, 2u);
  EXPECT_FALSE(NandImageModifyDisk(link_, context(), 9, 2));
  EXPECT_TRUE(SpiImageModifyDisk(link_, context(), 9, 1));
  EXPECT_TRUE(NandImageModifyVcom(context(), port(), 1, 1));
  EXPECT_EQ(board().nand.Find(1)->type, 1u);
  EXPECT_FALSE(NandImageModifyVcom(context(), port(), 9, 1));
  EXPECT_EQ(Boxes(), (Texts{"Modify OK", "Modify OK", "Modify OK", "Modify Error"}));
  EXPECT_FALSE(port_->IsOpen());
}

// Erase over the virtual COM port: one image, then all (0xFFFFFFFF), each
// following the board's progress to 100.
TEST_F(JobTest, VcomEraseFollowsTheBoardsProgress) {
  Start();
  BurnNand(1, 4);
  BurnNand(2, 8);
  Reset();
  ASSERT_TRUE(NandEraseVcom(context(), port(), false, 1));
  EXPECT_EQ(NandNumbers(), std::vector<uint32_t>{2});
  ASSERT_TRUE(NandEraseVcom(context(), port(), true, 1));
  EXPECT_TRUE(board().nand.table.empty());
  EXPECT_EQ(Percents(), (std::vector<int>{50, 100, 50, 100}));
  EXPECT_EQ(BoardLines("header"), (Texts{"header 3: mode 2 number 1", "header 3: mode 2 number 4294967295"}));
  EXPECT_TRUE(Boxes().empty());
}

// Reserved sizes: 'f' kind 0 (NAND); SD sends its format flag (kind 4)
// first while the family is known, then kind 1.
TEST_F(JobTest, ReservedSizesAndTheSdFormatFlag) {
  using Set = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;
  Start();
  ASSERT_TRUE(NandSetReservedSizeDisk(link_, context(), 16));
  ASSERT_TRUE(SdSetReservedSizeDisk(link_, context(), 8, true));
  EXPECT_EQ(board().ParametersSet(), (Set{{0, {16, 0, 0, 0}}, {4, {1, 0}}, {1, {8, 0, 0, 0}}}));
  EXPECT_EQ(board().nand.reserved_mb, 16u);
  EXPECT_EQ(board().sd.reserved_mb, 8u);
  EXPECT_EQ(Percents().back(), 100);

  Start({.family = 0});
  ASSERT_TRUE(SdSetReservedSizeDisk(link_, context(), 4, true));
  EXPECT_EQ(board().ParametersSet(), (Set{{1, {4, 0, 0, 0}}}));
  board().InjectFault({FaultKind::kFail, 'f'});
  link_.family_known = true;
  EXPECT_FALSE(SdSetReservedSizeDisk(link_, context(), 4, false));
}

// The SPI flash read into a file, piece by piece; a read that fails leaves
// the file that was there as it was, and no stray file beside it.
TEST_F(JobTest, SpiReadToAFileReplacesItOnlyWhenWhole) {
  Start();
  const auto data = Pattern(70000);
  ASSERT_TRUE(SpiRawBurnDisk(link_, context(), WriteFile("burn.bin", data)));
  const auto save = (dir_ / "save.bin").string();
  WriteFile("save.bin", {1, 2, 3});
  Reset();
  board().InjectFault({FaultKind::kFail, 'd'});
  EXPECT_FALSE(SpiRawReadDisk(link_, context(), save, 2 * kMaxTransferBytes));
  EXPECT_EQ(pc::ReadBinaryFile(save), std::string("\1\2\3"));

  ASSERT_TRUE(SpiRawReadDisk(link_, context(), save, 2 * kMaxTransferBytes));
  auto expected = data;
  expected.resize(2 * kMaxTransferBytes, 0xFF);
  EXPECT_EQ(pc::ReadBinaryFile(save), std::string(expected.begin(), expected.end()));
  EXPECT_EQ(Percents(), (std::vector<int>{0, 0, 50, 100}));
  EXPECT_EQ(ui_.BarColour(kBar), kVerifyColour);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 3) << "burn.bin, save.bin, log.txt";
}

// A System Image while the family is known carries the DDR boot header in
// front: 32 bytes for family 1 with boot-ROM revision 1, the whole header
// otherwise; the header's length word counts it, and the verify of image 0
// compares it too. While the family is unknown: the 44-byte record, no
// prefix.
TEST_F(JobTest, SystemImagePrefix) {
  struct Case {
    int family, revision;
    size_t header_size, prefix_size;
  };
  for (const Case& c : {Case{1, 1, 48, 32}, Case{2, 2, 48, 48}, Case{0, 2, 48, 0}}) {
    SCOPED_TRACE(c.family);
    Start({.family = c.family, .ibr_revision = c.revision});
    link_.ddr.boot_header = Pattern(c.header_size, 0x40);
    const auto data = Pattern(70000, 3);
    const auto path = WriteFile("system.img", data);
    const ImageFields fields{7, "system", kSystemImage, 0x8000, 9};
    NORBOOT_NAND_HEAD kept;
    board().ClearTranscript();
    ASSERT_TRUE(NandImageBurnDisk(link_, context(), path, fields, kept));
    EXPECT_EQ(kept.length, data.size() + c.prefix_size);
    EXPECT_EQ(kept.number, 0u) << "a System Image takes no number, execute address or start";
    EXPECT_EQ(kept.address1 | kept.address2, 0u);
    const Texts pieces{c.family ? "a 3 60 sel 0" : "a 3 44 sel 0", "c 65536",
                       "c " + std::to_string(data.size() + c.prefix_size - 65536)};
    const auto transcript = board().Transcript();
    ASSERT_GE(transcript.size(), 3u);
    EXPECT_EQ(Texts(transcript.begin(), transcript.begin() + 3), pieces);

    auto expected = link_.ddr.boot_header;
    expected.resize(c.prefix_size);
    if (c.prefix_size) WriteLe32(&expected[8], static_cast<uint32_t>(data.size()));
    expected.insert(expected.end(), data.begin(), data.end());
    const auto* entry = board().nand.Find(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(board().nand.Data(*entry), expected);

    EXPECT_TRUE(NandImageVerifyDisk(link_, context(), path, fields));
    uint8_t flipped = static_cast<uint8_t>(expected[5] ^ 1);
    board().nand.bytes.Write(uint64_t{entry->address2} * board().nand.unit + 5, &flipped, 1);
    EXPECT_FALSE(NandImageVerifyDisk(link_, context(), path, fields));
  }
}

// The headers the pages' fields make over the virtual COM port: names cut
// at 32 characters, a System Image without number, execute address and
// start, the NOR flag bits in the type; a verify repeats the kept header.
TEST_F(JobTest, VcomImageHeadersFromThePageFields) {
  Start();
  const auto path = WriteFile("img", Pattern(100));
  NORBOOT_NAND_HEAD kept;
  const std::string long_name(40, 'n');
  ASSERT_TRUE(NandImageBurnVcom(context(), port(), path, {5, long_name, kSystemImage, 0x8000, 9}, kept));
  EXPECT_EQ(std::string(kept.name.begin(), kept.name.end()), std::string(32, 'n')) << "no terminating zero";
  EXPECT_EQ(kept.number | kept.address1 | kept.address2, 0u);
  EXPECT_EQ(ui_.BarColour(kBar), kBurnColour);

  ASSERT_TRUE(NorImageBurnVcom(context(), port(), path, {5, "nor", kNorActive | kNorExecute, 0x8080, 0x40000}, kept));
  const auto* nor = board().nor_images.Find(5);
  ASSERT_NE(nor, nullptr);
  EXPECT_EQ(nor->type, 5u);
  EXPECT_EQ(nor->address2, 0x40000u);
  EXPECT_EQ(nor->execute, 0x8080u);
  EXPECT_TRUE(NorImageModifyVcom(context(), port(), 5, kNorFile));
  EXPECT_EQ(board().nor_images.Find(5)->type, uint32_t{kNorFile});
  board().ClearTranscript();
  EXPECT_TRUE(NorImageVerifyVcom(context(), port(), path, kept));
  EXPECT_EQ(BoardLines("header"), Texts{"header 1: mode 3 number 5"});
  EXPECT_EQ(ui_.BarColour(kBar), kVerifyColour);
}

// The NAND verify leaves what the board sent in "_<name>" beside the file,
// the last partial block too, also when it differed; an older copy, or a
// link someone left at that name, is replaced, never written through.
TEST_F(JobTest, NandVerifyCopyFile) {
  Start();
  const auto data = Pattern(2 * kVcomBlock + 100);
  const auto path = WriteFile("image.bin", data);
  NORBOOT_NAND_HEAD kept;
  ASSERT_TRUE(NandImageBurnVcom(context(), port(), path, {2, "image", 0, 0, 4}, kept));
  const auto victim = WriteFile("victim", {9, 9});
  std::filesystem::create_symlink(victim, dir_ / "_image.bin");

  ASSERT_TRUE(NandImageVerifyVcom(context(), port(), path, kept, 2));
  EXPECT_EQ(pc::ReadBinaryFile(victim), std::string("\t\t"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir_ / "_image.bin"));
  EXPECT_EQ(pc::ReadBinaryFile(dir_ / "_image.bin"), std::string(data.begin(), data.end()));

  uint8_t flipped = static_cast<uint8_t>(data[0] ^ 1);
  board().nand.bytes.Write(uint64_t{board().nand.Find(2)->address2} * board().nand.unit, &flipped, 1);
  EXPECT_FALSE(NandImageVerifyVcom(context(), port(), path, kept, 2));
  auto sent = std::string(1, static_cast<char>(flipped)) + std::string(data.begin() + 1, data.begin() + kVcomBlock);
  EXPECT_EQ(pc::ReadBinaryFile(dir_ / "_image.bin"), sent) << "the first block came, and differed";
  EXPECT_TRUE(Boxes().empty());
}

// The image tables as the pages read them, over both links; a count that
// the board sends is bounded before it sizes anything.
TEST_F(JobTest, ImageTablesOverBothLinks) {
  Start();
  BurnNand(1, 4);
  BurnNand(2, 8);
  const auto table = ReadImageTableDisk(link_.Drive(), kMediumNand, true);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 2u);
  EXPECT_EQ((*table)[1].number, 2u);
  EXPECT_EQ((*table)[1].address2, 8u);

  ASSERT_EQ(port_->Open(port(), 2048, 2048), 0u);
  port_->ChooseMethod(kMethodReadNandTable);
  std::vector<NORBOOT_NAND_HEAD> vcom_table;
  EXPECT_EQ(ReadImageTableVcom(*port_, vcom_table), VcomTableRead::kOk);
  ASSERT_EQ(vcom_table.size(), 2u);
  EXPECT_EQ(vcom_table[0].number, 1u);
  port_->Close();

  pc::device::FakeScsiDevice fake;
  pc::device::FakeScsiDevice::Reply count;
  count.data = {0xFF, 0xFF, 0xFF, 0x7F};
  fake.QueueReply(count);
  ASSERT_TRUE(ReadImageTableDisk(&fake, kMediumSd, true));
  ASSERT_EQ(fake.Calls().size(), 2u);
  EXPECT_EQ(fake.Calls()[1].block.DataTransferLength(), 65520u) << "1092 records, what one transfer holds";
  EXPECT_EQ(fake.Calls()[1].block.Cdb()[1], kMediumSelectorSd);
}

// Files of 2 GB or more are refused on both links before anything is sent;
// the percent of lengths past 42 MB does not overflow.
TEST_F(JobTest, FilesOfTwoGigabytesAreRefused) {
  Start();
  const auto path = (dir_ / "huge.img").string();
  std::filesystem::resize_file(WriteFile("huge.img", {}), kMaxJobFileBytes);
  NORBOOT_NAND_HEAD kept;
  EXPECT_FALSE(NandImageBurnDisk(link_, context(), path, {1, "h", 0, 0, 4}, kept));
  EXPECT_FALSE(NandImageBurnVcom(context(), port(), path, {1, "h", 0, 0, 4}, kept));
  EXPECT_EQ(Boxes(), Texts(2, kFileTooLarge));
  EXPECT_TRUE(BoardLines("a ").empty());
  EXPECT_TRUE(BoardLines("header").empty());

  EXPECT_EQ(Percent(45'000'000, 90'000'000), 50u);
  EXPECT_EQ(Percent(kMaxJobFileBytes - 2, kMaxJobFileBytes - 1), 99u);
  EXPECT_EQ(Percent(kMaxJobFileBytes - 1, kMaxJobFileBytes - 1), 100u);
}

// No drive, no path, no port: nothing starts.
TEST_F(JobTest, MissingDrivePathOrPort) {
  Start();
  const auto path = WriteFile("img", Pattern(10));
  BoardLink none;
  RAW_TRANSFER_HEAD kept;
  EXPECT_FALSE(NorRawBurnDisk(none, context(), path, 0, kept));
  EXPECT_FALSE(NorRawBurnDisk(link_, context(), "", 0, kept));
  EXPECT_FALSE(NorRawBurnVcom(context(), "", path, 0, kept));
  EXPECT_FALSE(NorRawBurnVcom(context(), "/nonexistent/port", path, 0, kept));
  EXPECT_FALSE(NorRawBurnDisk(link_, context(), (dir_ / "missing").string(), 0, kept));
  EXPECT_FALSE(SpiRawBurnVcom(context(), port(), (dir_ / "missing").string(), kept));
  EXPECT_EQ(Boxes(), (Texts{"No Device Handle", "Failed to open /nonexistent/port",
                            "Open file failed in write file(4)", "File Open error\n"}));
  EXPECT_TRUE(board().Transcript().empty() || BoardLines("a ").empty());
  EXPECT_FALSE(port_->IsOpen());
}

}  // namespace
}  // namespace writer
