// The production writer's whole partition step on the simulated board,
// whose format is mkfs.fat's: both disks split, formatted and booted in
// normal mode.
#include <gtest/gtest.h>

#include "media_fixture.h"

namespace fenwright {
namespace {

class FormatTest : public MediaTest {};

TEST_F(FormatTest, NandAndSdVolumesAreMade) {
  Start();
  ProductionMedia& m = media();
  m.recipe.volume_sectors[0] = 65536;
  ASSERT_TRUE(m.PartitionNandDisk());
  ASSERT_TRUE(m.FormatNandPartitions());
  EXPECT_TRUE(board().nand_disk.formatted);
  ASSERT_TRUE(m.PartitionSdDisk());
  ASSERT_TRUE(m.FormatSdPartitions());
  EXPECT_TRUE(board().sd_disk.formatted);
  EXPECT_TRUE(board().normal_boot_requested);
  EXPECT_TRUE(Boxes().empty());
  // The first volume's boot sector.
  const auto boot = board().nand_disk_bytes.Read(2048 * 512, 512);
  EXPECT_EQ(boot[510], 0x55);
  EXPECT_EQ(boot[511], 0xAA);
}

}  // namespace
}  // namespace fenwright
