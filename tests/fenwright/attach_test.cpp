// The attach of a board: what a board in its boot ROM goes through, what a
// board already in its writer firmware skips, and the image numbers of the
// run that follows.
#include "burn_fixture.h"

namespace fenwright {
namespace {

bool Has(const std::vector<uint32_t>& sleeps, uint32_t ms) {
  return std::find(sleeps.begin(), sleeps.end(), ms) != sleeps.end();
}

TEST_F(BurnTest, BoardInItsBootRomIsLoadedFirst) {
  Start(kTargetNand);
  File("app.bin", 40000, 1);
  Recipe("[Execute File Name]\nAPP=app.bin\n[Execute Image File Backup]\nNO=2\n");
  Plug();
  EXPECT_FALSE(writer::TranscriptLines(board(), "Q").empty());  // the boot ROM was probed
  EXPECT_TRUE(Has(clock_.Sleeps(), 1000));
  EXPECT_TRUE(Has(clock_.Sleeps(), 3000));
  // The execute file and its two copies, numbered in burn order.
  ASSERT_EQ(board().nand.table.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(board().nand.table[i].number, i);
  EXPECT_EQ(Statuses().back(), "Burn Success  ............");
}

TEST_F(BurnTest, BoardInItsWriterSkipsTheBootRom) {
  Start(kTargetNand, {.stage = boardsim::Stage::kWriter});
  File("app.bin", 40000, 1);
  Recipe("[Execute File Name]\nAPP=app.bin\n");
  Plug();
  EXPECT_TRUE(writer::TranscriptLines(board(), "Q").empty());
  EXPECT_FALSE(Has(clock_.Sleeps(), 1000));
  EXPECT_TRUE(Has(clock_.Sleeps(), 3000));
  const auto statuses = Statuses();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Detect Mass Storage...(1)"), 0);
  EXPECT_EQ(statuses.back(), "Burn Success  ............");
  ASSERT_EQ(board().nand.table.size(), 1u);
  EXPECT_EQ(board().nand.table[0].number, 0u);
}

}  // namespace
}  // namespace fenwright
