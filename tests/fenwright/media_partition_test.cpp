// The production writer's two partitions on the board's NAND and SD disks:
// the split (the second takes the rest), its refusals and time-outs, a disk
// image written raw into a partition in whole sectors, and the format.
#include <gtest/gtest.h>

#include "media_fixture.h"
#include "updatepmp.h"

namespace fenwright {
namespace {

using boardsim::FaultKind;
using Set = std::pair<uint32_t, std::vector<uint8_t>>;

std::vector<uint8_t> Words(uint32_t a, uint32_t b) {
  std::vector<uint8_t> bytes(8);
  writer::WriteLe32(bytes.data(), a);
  writer::WriteLe32(bytes.data() + 4, b);
  return bytes;
}

class PartitionTest : public MediaTest {};

// A NAND disk of 1,000,000 sectors (after the sectors before the first
// partition) with volume 1 of 600,000 sectors and volume 2 of 0.
TEST_F(PartitionTest, SecondVolumeTakesTheRest) {
  Start({.nand_blocks = 15657, .nand_block_bytes = 64 * 512});
  struct Case {
    uint32_t second, expected;
  };
  for (const Case c : {Case{0, 400000}, Case{400001, 400000}, Case{300000, 300000}}) {
    SCOPED_TRACE(c.second);
    board().ClearTranscript();
    media().recipe.volume_sectors[0] = 600000;
    media().recipe.volume_sectors[1] = c.second;
    ASSERT_TRUE(media().PartitionNandDisk());
    EXPECT_EQ(media().recipe.volume_sectors[1], c.expected);
    EXPECT_EQ(board().ParametersSet().back(), (Set{8, Words(600000, c.expected)}));
    EXPECT_EQ(board().nand_disk.partitions,
              (std::vector<std::pair<uint32_t, uint32_t>>{{2048, 600000}, {602048, c.expected}}));
    EXPECT_EQ(BoardLines("f 7").size(), 1u) << "the translation layer starts first";
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(PartitionTest, Refusals) {
  Start();
  media().recipe.volume_sectors[0] = 2000000;
  EXPECT_FALSE(media().PartitionSdDisk());
  EXPECT_EQ(Boxes().back(), "The size of disk image SD 1-1 is over than SD");
  EXPECT_TRUE(BoardLines("f 11").empty());

  // The board refuses the sizes: its partition count never reaches 2, and
  // the refusal is the cause.
  media().recipe.volume_sectors[0] = 1000;
  board().InjectFault({FaultKind::kCheckCondition, 'f', 1, 5});
  const size_t sleeps = clock_.Sleeps().size();
  EXPECT_FALSE(media().PartitionSdDisk());
  EXPECT_EQ(Boxes().back(), "The number of partition is wrong !");
  EXPECT_EQ(media().cause, "The board refused the partition sizes");
  EXPECT_EQ(BoardLines("e 13").size(), 10u);
  EXPECT_EQ(clock_.Sleeps().size() - sleeps, 10u);

  // The whole NAND disk reserved: nothing to split.
  media().recipe.reserved_mb = 256;
  ASSERT_TRUE(media().NandSetReservedSizeDisk());
  EXPECT_FALSE(media().PartitionNandDisk());
  EXPECT_EQ(Boxes().back(), "Total size is 0!");
}

// A disk that never answers its size is given up after 100 polls 300 ms
// apart.
TEST_F(PartitionTest, DiskThatNeverComesUp) {
  Start({.sd_present = false});
  media().recipe.volume_sectors[0] = 1000;
  EXPECT_FALSE(media().PartitionSdDisk());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"It takes 30 seconds for SD initialize !"});
  EXPECT_EQ(clock_.Sleeps(), std::vector<uint32_t>(99, 300));
  EXPECT_TRUE(BoardLines("f ").empty());
}

TEST_F(PartitionTest, ImageIsWrittenInWholeSectorsAndComparedOverItsBytes) {
  Start();
  media().recipe.volume_sectors[0] = 2;
  ASSERT_TRUE(media().PartitionNandDisk());
  media().image.name = "NAND1-1.img";
  media().image.execute = 0x1234;
  board().ClearTranscript();
  const auto image = Pattern(1000, 5);
  const auto path = WriteFile("disk.img", image);
  ASSERT_TRUE(media().WriteNandPartitionImage(path, 0));
  EXPECT_EQ(BoardLines("c "), std::vector<std::string>{"c 1024"});
  EXPECT_EQ(BoardLines("d "), std::vector<std::string>{"d 1024"});
  EXPECT_EQ(board().nand_disk_bytes.Read(2048 * 512, 1001), [&] {
    auto expected = image;
    expected.push_back(0);  // the board takes the image's length only
    return expected;
  }());
  EXPECT_EQ(Percents(), (std::vector<int>{0, 100, 100, 0, 100}));

  // One sector more than the partition holds is refused before anything is sent.
  board().ClearTranscript();
  EXPECT_FALSE(media().WriteNandPartitionImage(WriteFile("big.img", Pattern(1025)), 0));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"File size is over than the NAND"});
  EXPECT_TRUE(BoardLines("a ").empty());
  EXPECT_FALSE(media().WriteNandPartitionImage(path, 2));
  EXPECT_EQ(Boxes().back(), "Get the start sector and size of partition 2 to be failed");

  // Nothing to write: the partition is asked, nothing is sent.
  board().ClearTranscript();
  EXPECT_TRUE(media().WriteNandPartitionImage("", 1));
  EXPECT_EQ(BoardLines("e 11 1").size(), 1u);
  EXPECT_TRUE(BoardLines("a ").empty());
}

TEST_F(PartitionTest, SdImageTooLarge) {
  Start();
  media().recipe.volume_sectors[0] = 1;
  ASSERT_TRUE(media().PartitionSdDisk());
  EXPECT_TRUE(media().WriteSdPartitionImage(WriteFile("one.img", Pattern(512)), 0));
  EXPECT_FALSE(media().WriteSdPartitionImage(WriteFile("two.img", Pattern(513)), 0));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"File size is over than the SD"});
}

// A format the board cannot do fails silently; the normal-mode boot is
// still asked for.
TEST_F(PartitionTest, FormatWithoutPartitionsFails) {
  Start();
  EXPECT_FALSE(media().FormatNandPartitions());
  EXPECT_TRUE(board().normal_boot_requested);
  EXPECT_EQ(BoardLines("e 3").size(), 1u) << "the status was read; it says the format failed";
  EXPECT_EQ(media().cause, "The board reports that the format failed");
  EXPECT_TRUE(Boxes().empty());
}

}  // namespace
}  // namespace fenwright
