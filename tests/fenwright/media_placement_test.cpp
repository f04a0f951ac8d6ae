// Placement of the production writer's SPI and SD images, the boot header
// in front of a System Image, erases of a range or of everything, and the
// reserved sizes.
#include <gtest/gtest.h>

#include "disk_transfers.h"
#include "media_fixture.h"
#include "updatepmp.h"

namespace fenwright {
namespace {

using boardsim::Fault;
using boardsim::FaultKind;

class PlacementTest : public MediaTest {
 public:
  // Burns an image of `size` bytes with `burn`; the start it got.
  uint32_t Burn(bool (ProductionMedia::*burn)(const std::string&), uint32_t number, uint32_t type, uint32_t start,
                size_t size) {
    media().image = {number, "img" + std::to_string(number), type, 0x8000, start};
    const auto path = WriteFile("img" + std::to_string(number), Pattern(size, static_cast<uint8_t>(number)));
    EXPECT_TRUE((media().*burn)(path)) << testing::PrintToString(Boxes());
    return media().image.start;
  }
  // Where the board keeps image `number`, in its units, and its bytes.
  uint32_t StartOf(boardsim::ImageMedium& medium, uint32_t number) { return medium.Find(number)->address2; }
};

TEST_F(PlacementTest, SpiImagesFollowEachOtherIn64KBlocks) {
  Start();
  dlg_->Link().ddr.boot_header = Pattern(64, 0x40);
  auto& spi = board().spi_images;
  Burn(&ProductionMedia::SpiImageBurnDisk, 0, writer::kSystemImage, 0, 30000);  // the loader fits block 0
  EXPECT_EQ(StartOf(spi, 0), 0u);
  EXPECT_EQ(media().placement_cursor, 1u);
  EXPECT_EQ(Burn(&ProductionMedia::SpiImageBurnDisk, 1, 1, 0, 70000), 1u);
  EXPECT_EQ(Burn(&ProductionMedia::SpiImageBurnDisk, 2, 0, 0, 1), 3u);  // 1 + 2 blocks
  // A given start is kept, and the cursor still moves on by the image.
  EXPECT_EQ(Burn(&ProductionMedia::SpiImageBurnDisk, 3, 0, 10, 65536), 10u);
  EXPECT_EQ(Burn(&ProductionMedia::SpiImageBurnDisk, 4, 0, 0, 65537), 5u);
  EXPECT_EQ(media().placement_cursor, 7u);
  EXPECT_EQ(StartOf(spi, 2), 3u);
  EXPECT_EQ(StartOf(spi, 4), 5u);
  EXPECT_EQ(board().spi.Read(0x10000, 70000), Pattern(70000, 1));
  EXPECT_EQ(board().spi.Read(0x30000, 1), Pattern(1, 2));
  EXPECT_EQ(board().spi.Read(0xA0000, 65536), Pattern(65536, 3));

  // Every image verifies where it went; the System Image with the boot header in front.
  for (uint32_t n = 0; n <= 4; ++n) {
    SCOPED_TRACE(n);
    media().image = {n, "", n == 0 ? writer::kSystemImage : 0, 0, 0};
    EXPECT_TRUE(media().SpiImageVerifyDisk((dir_ / ("img" + std::to_string(n))).string()));
  }
  // The next board starts at the beginning again.
  media().StartBoard();
  EXPECT_EQ(media().placement_cursor, 0u);
}

TEST_F(PlacementTest, SdImagesAfterASystemImageStartAtSector34) {
  Start();
  auto& sd = board().sd;
  Burn(&ProductionMedia::SdImageBurnDisk, 0, writer::kSystemImage, 0, 5000);
  EXPECT_EQ(media().placement_cursor, 0x22u);
  EXPECT_EQ(Burn(&ProductionMedia::SdImageBurnDisk, 1, 4, 0, 1000), 34u);
  EXPECT_EQ(Burn(&ProductionMedia::SdImageBurnDisk, 2, 1, 0, 512), 36u);
  EXPECT_EQ(media().placement_cursor, 37u);
  EXPECT_EQ(StartOf(sd, 2), 36u);
  EXPECT_EQ(sd.bytes.Read(36 * 512, 512), Pattern(512, 2));
}

// A System Image longer than the area the cursor leaves it: the image
// placed next goes past it, and one whose given start lies on it is
// refused before anything is sent.
TEST_F(PlacementTest, PlacedImagesGoPastWhatTheRunWrote) {
  struct Case {
    const char* name;
    bool (ProductionMedia::*burn)(const std::string&);
    uint32_t placed, given;  // where the image goes; a given start on the System Image
  };
  const Case cases[] = {{"Spi", &ProductionMedia::SpiImageBurnDisk, 2, 1},      // 100064 bytes: two blocks
                        {"Sd", &ProductionMedia::SdImageBurnDisk, 196, 0x22}};  // 196 sectors
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    dlg_->Link().ddr.boot_header = Pattern(64, 0x40);
    Burn(c.burn, 0, writer::kSystemImage, 0, 100000);
    EXPECT_EQ(Burn(c.burn, 1, 1, 0, 1000), c.placed);
    board().ClearTranscript();
    const size_t boxes = Boxes().size();
    media().image = {2, "img2", 0, 0, c.given};
    EXPECT_FALSE((media().*c.burn)(WriteFile("img2", Pattern(1000))));
    char box[80];
    std::snprintf(box, sizeof box, "Start Block 0x%x overlaps an image burned before !", c.given);
    ASSERT_EQ(Boxes().size(), boxes + 1);
    EXPECT_EQ(Boxes().back(), box);
    EXPECT_TRUE(BoardLines("a ").empty());
  }
}

TEST_F(PlacementTest, NandImagesKeepTheirStart) {
  Start();
  EXPECT_EQ(Burn(&ProductionMedia::NandImageBurnDisk, 1, 1, 0, 1000), 0u);
  EXPECT_EQ(Burn(&ProductionMedia::NandImageBurnDisk, 2, 1, 0, 1000), 0u);
  EXPECT_EQ(media().placement_cursor, 0u);
}

// The boot header goes before System Images only: the first image of a
// recipe without a loader is image 0 of another type and is compared as it
// was burned.
TEST_F(PlacementTest, BootHeaderOnlyBeforeASystemImage) {
  Start();
  dlg_->Link().ddr.boot_header = Pattern(64, 0x40);
  Burn(&ProductionMedia::NandImageBurnDisk, 0, 1, 2, 3000);
  const auto* entry = board().nand.Find(0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->length, 3000u);
  EXPECT_TRUE(media().NandImageVerifyDisk((dir_ / "img0").string()));

  Burn(&ProductionMedia::NandImageBurnDisk, 0, writer::kSystemImage, 0, 3000);
  EXPECT_EQ(board().nand.Find(0)->length, 3064u);
  EXPECT_TRUE(media().NandImageVerifyDisk((dir_ / "img0").string()));
  EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
}

class EraseTest : public MediaTest {
 public:
  // A small NAND image `number` at block `start`.
  void Burn(uint32_t start, uint32_t number) {
    media().image = {number, "x", 0, 0, start};
    EXPECT_TRUE(media().NandImageBurnDisk(WriteFile("x", Pattern(1000))));
  }
};

// The whole NAND goes in ranges of 256 blocks; every range is sent even
// when the board refuses one (the status after them tells).
TEST_F(EraseTest, WholeNandInRanges) {
  Start({.nand_blocks = 4096});
  Burn(1, 100);
  board().ClearTranscript();
  const size_t burn_percents = Percents().size();
  EXPECT_TRUE(media().NandEraseDisk());
  EXPECT_EQ(BoardLines("a 3 60").size(), 16u);
  const auto percents = Percents();
  EXPECT_EQ(std::vector<int>(percents.begin() + static_cast<std::ptrdiff_t>(burn_percents), percents.end()),
            (std::vector<int>{0, 6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66, 72, 78, 84, 90, 96, 100}));
  EXPECT_EQ(board().nand.table.size(), 0u);

  board().ClearTranscript();
  board().InjectFault({FaultKind::kCheckCondition, 'a', 3, 5});
  media().NandEraseDisk();
  EXPECT_EQ(BoardLines("a 3 60").size() + BoardLines("61: CHECK CONDITION").size(), 16u);
  EXPECT_EQ(BoardLines("61: CHECK CONDITION").size(), 3u);
}

TEST_F(EraseTest, NandRangeAndEmptyNand) {
  Start();
  Burn(5, 10);
  Burn(20, 11);
  media().recipe.erase_start = 0;
  media().recipe.erase_end = 0x10;
  EXPECT_TRUE(media().NandEraseDisk());
  EXPECT_EQ(BoardLines("a 3 60").size(), 3u);  // two burns and the erase
  EXPECT_EQ(board().nand.Find(10), nullptr);
  EXPECT_NE(board().nand.Find(11), nullptr);
  EXPECT_EQ(board().nand.bytes.Read(5 * 128 * 1024, 1), std::vector<uint8_t>{0xFF});
  // A failing final status is silent here.
  board().InjectFault({FaultKind::kStatusByte, 'e', 1, 1});
  EXPECT_FALSE(media().NandEraseDisk());
  EXPECT_TRUE(Boxes().empty());

  Start({.nand_blocks = 0});
  EXPECT_FALSE(media().NandEraseDisk());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"NAND size is 0"});
  EXPECT_TRUE(BoardLines("a ").empty());
}

// The whole SPI erase is polled every 100 ms, the bar counting the polls; a
// board that never ends is given up after ten minutes.
TEST_F(EraseTest, WholeSpiPolledAndBounded) {
  Start({.spi_erase_ms = 3000});
  media().image = {1, "x", 0, 0, 2};
  ASSERT_TRUE(media().SpiImageBurnDisk(WriteFile("x", Pattern(1000))));
  EXPECT_TRUE(media().SpiEraseDisk());
  std::vector<int> expected{100};  // the burn's
  for (int i = 1; i <= 30; ++i) expected.push_back(i);
  expected.push_back(100);
  const auto percents = Percents();
  EXPECT_EQ(std::vector<int>(percents.end() - 32, percents.end()), expected);
  EXPECT_TRUE(board().spi_images.table.empty());

  Start({.spi_erase_ms = boardsim::kNever});
  const uint64_t start = clock_.NowMs();
  EXPECT_FALSE(media().SpiEraseDisk());
  EXPECT_EQ(clock_.NowMs() - start, writer::kSpiEraseLimitMs);
  EXPECT_EQ(Percents().back(), 99);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(EraseTest, SpiAndSdRanges) {
  Start();
  for (uint32_t block : {1u, 2u, 3u}) {
    media().image = {block, "x", 0, 0, block};
    ASSERT_TRUE(media().SpiImageBurnDisk(WriteFile("x", Pattern(1000))));
    media().image = {block, "x", 0, 0, block * 100};
    ASSERT_TRUE(media().SdImageBurnDisk(WriteFile("x", Pattern(1000))));
  }
  media().recipe.erase_start = 1;
  media().recipe.erase_end = 2;
  EXPECT_TRUE(media().SpiEraseDisk());
  EXPECT_EQ(board().spi_images.table.size(), 1u);
  EXPECT_EQ(board().spi.Read(0x10000, 1), std::vector<uint8_t>{0xFF});
  EXPECT_NE(board().spi.Read(0x30000, 1), std::vector<uint8_t>{0xFF});

  media().recipe.erase_start = 150;
  media().recipe.erase_end = 400;
  EXPECT_TRUE(media().SdEraseDisk());
  EXPECT_EQ(board().sd.table.size(), 1u);
  EXPECT_NE(board().sd.Find(1), nullptr);

  media().recipe.erase_end = kWholeMedium;
  EXPECT_TRUE(media().SdEraseDisk());
  EXPECT_TRUE(board().sd.table.empty());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(EraseTest, ReservedSizes) {
  Start();
  media().recipe.reserved_mb = 8;
  EXPECT_TRUE(media().NandSetReservedSizeDisk());
  EXPECT_TRUE(media().SdSetReservedSizeDisk());
  dlg_->Link().family_known = false;
  media().recipe.reserved_mb = 4;
  EXPECT_TRUE(media().SdSetReservedSizeDisk());
  using Set = std::pair<uint32_t, std::vector<uint8_t>>;
  EXPECT_EQ(board().ParametersSet(),
            (std::vector<Set>{{0, {8, 0, 0, 0}}, {4, {0, 0}}, {1, {8, 0, 0, 0}}, {1, {4, 0, 0, 0}}}));
  EXPECT_EQ(Percents(), (std::vector<int>{100, 100, 100}));
  EXPECT_EQ(board().nand.reserved_mb, 8u);
  EXPECT_EQ(board().sd.reserved_mb, 4u);
}

}  // namespace
}  // namespace fenwright
