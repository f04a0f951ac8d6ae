// The raw driver table over a simulated chip.

#include <gtest/gtest.h>

#include <vector>

#include "nand/nand_driver.h"

namespace {

using sim::nand::Chip;
using sim::nand::Geometry;

// Calls the driver table over a simulated chip and checks both what the calls return and what they
// do to the chip object. The table's functions take no chip argument: attach chooses the chip they
// work on, so it must come before any other call. Each test passes null to attach at its end,
// before its local chip goes out of scope.
TEST(NandDriver, InitReportsTheChipsGeometryAndIdentity) {
  Geometry g;
  g.zones = 2;
  g.blocks_per_zone = 16;
  g.pages_per_block = 64;
  g.page_size = 4096;
  g.lb_per_zone = 12;
  g.nand_type = 1;
  g.write_page_in_seq = 1;
  g.maker_id = 0xAD;
  g.device_id = 0xD7;
  Chip chip(g);
  chip.set_factory_bad(5);
  ndrv_t* drv = sim::nand::attach(&chip);
  // The fields start at zero and each expected value is non-zero, so a field that init forgets to
  // fill fails its check.
  ndisk_t disk{};
  ASSERT_EQ(drv->init(&disk), 0);
  EXPECT_EQ(disk.vendor_ID, 0xAD);
  EXPECT_EQ(disk.device_ID, 0xD7);
  EXPECT_EQ(disk.NAND_type, 1);
  EXPECT_EQ(disk.nZone, 2);
  EXPECT_EQ(disk.nBlockPerZone, 16);
  EXPECT_EQ(disk.nPagePerBlock, 64);
  EXPECT_EQ(disk.nLBPerZone, 12);
  EXPECT_EQ(disk.nPageSize, 4096);
  EXPECT_EQ(disk.write_page_in_seq, 1);
  EXPECT_EQ(disk.nBadBlockCount, 1);

  // The forced result is used up by one init, and the next succeeds without further setup.
  sim::nand::fail_next_init(-9);
  EXPECT_EQ(drv->init(&disk), -9);
  EXPECT_EQ(drv->init(&disk), 0);
  sim::nand::attach(nullptr);
}

TEST(NandDriver, PagesDirtyBitsAndChipEraseGoThroughToTheChip) {
  Geometry g;
  g.blocks_per_zone = 12;
  g.pages_per_block = 8;
  g.page_size = 512;
  Chip chip(g);
  chip.set_factory_bad(4);
  ndrv_t* drv = sim::nand::attach(&chip);
  std::vector<UINT8> page(512, 0xA5);
  EXPECT_EQ(drv->pwrite(3, 0, page.data()), 0);
  EXPECT_EQ(drv->is_page_dirty(3, 0), 1);
  EXPECT_EQ(drv->is_page_dirty(3, 1), 0);
  EXPECT_EQ(drv->is_valid_block(4), 0);
  EXPECT_NE(drv->is_valid_block(3), 0);
  std::vector<UINT8> back(512);
  EXPECT_EQ(drv->pread(3, 0, back.data()), 0);
  EXPECT_EQ(back, page);
  EXPECT_EQ(drv->chip_erase(), 0);
  EXPECT_EQ(drv->is_page_dirty(3, 0), 0);
  EXPECT_EQ(chip.erase_count(4), 0u);  // bad blocks are left alone
  // Block 11 is the highest one used here, so the chip erase did not stop at the bad block 4.
  EXPECT_EQ(chip.erase_count(11), 1u);
  EXPECT_EQ(drv->block_erase(4), sim::nand::kErrBadBlock);
  sim::nand::attach(nullptr);
}

}  // namespace
