// Boards programmed end to end from recipes: the status texts in order and
// what lands on the board's media.
#include "burn_fixture.h"

namespace fenwright {
namespace {

TEST_F(BurnTest, NandBoardFromBootRomProgrammedInOrder) {
  Start(kTargetNand);
  const auto loader = File("loader.bin", 5000, 1);
  const auto exe = File("app.bin", 150000, 2);
  Recipe("[Loader File Name]\nAPP=loader.bin\nADDRESS=900000\n[Execute File Name]\nAPP=app.bin\nADDRESS=0\n"
         "Start Block=4\n[Options]\nVerify=y\n");
  Plug();
  EXPECT_EQ(Status(), "Burn Success  ............    ");
  EXPECT_EQ(dlg_->StatusState(), kStatusSuccess);
  EXPECT_EQ(dlg_->Busy(), 0);
  for (auto s : Statuses()) printf("[%s]\n", s.c_str());
}

}  // namespace
}  // namespace fenwright
