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
  // A writer that places the copies apart itself (they share one start).
  Start(kTargetNand, {.places_nand_images = true});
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

namespace fenwright {
namespace {

// The writer firmware's drive found at the last of the 200 tries is taken;
// one try later is too late. (The board comes back as the writer this long
// after the boot ROM's run command.)
TEST_F(BurnTest, WriterFoundAtTheLastTry) {
  const struct {
    uint32_t delay_ms;
    int tries;
    const char* last;
  } cases[] = {{22900, 200, "Burn Success  ............"}, {23000, 200, "Mass Storage connect fail"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay_ms);
    boardsim::BoardConfig config;
    config.run_delay_ms = c.delay_ms;
    Start(kTargetNand, config);
    File("app.bin", 4000, 1);
    Recipe("[Execute File Name]\nAPP=app.bin\n");
    const size_t before = Statuses().size();
    Plug();
    const auto statuses = Statuses();
    EXPECT_EQ(std::count_if(statuses.begin() + static_cast<std::ptrdiff_t>(before), statuses.end(),
                            [](const std::string& s) { return s.rfind("Please wait ..........(", 0) == 0; }),
              c.tries);
    EXPECT_EQ(statuses.back(), c.last);
    EXPECT_EQ(dlg_->Busy(), 0);
    dlg_.reset();
  }
}

}  // namespace
}  // namespace fenwright
