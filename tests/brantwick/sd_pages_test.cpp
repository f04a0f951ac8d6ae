// The SD pages against the simulated board over its drive: the image table,
// burn, verify, modify and erase with the table refreshed after each
// change; the start-sector rule; the card's port told again before every
// job that writes the card, and the job stopped when the board does not
// take it; the Option page's size, checks, ports and the format, whose
// volume fsck.fat judges; over the virtual COM port nothing is sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "page_scenario.h"
#include "sd_pages.h"

namespace brantwick {
namespace {

using Lines = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

constexpr int kSdPage = 7;

boardsim::BoardConfig SmallCard() {
  boardsim::BoardConfig config;
  config.sd_mb = 64;
  return config;
}

class SdPages : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(p.Connected(Link::kDisk));
    p.ShowPage(kSdPage);
  }
  Rows Table() { return p.Rows(kSdListPage, kIdSdTable); }
  std::vector<uint8_t> Ready(const char* start) {
    auto data = PageScenario::Pattern(5000);
    p.Choose(kSdAddPage, kIdSdAddBrowse, p.WriteFile("logo.bmp", data));
    p.Ui(kSdAddPage).SetText(kIdSdAddNumber, "2");
    p.Ui(kSdAddPage).SetText(kIdSdAddStart, start);
    p.Ui(kSdAddPage).SetText(kIdSdAddExecute, "0");
    return data;
  }
  // The port the board was told before each image header.
  Lines PortsThenHeaders() {
    Lines lines;
    for (const auto& line : p.board().Transcript())
      if (line.rfind("f 5", 0) == 0 || line.rfind("a 7", 0) == 0) lines.push_back(line);
    return lines;
  }

  PageScenario p{Link::kDisk, SmallCard()};
};

TEST_F(SdPages, BurnVerifyModifyEraseOnTheChosenPort) {
  EXPECT_EQ(p.BoardLines("b 3 0").size(), 1u);
  EXPECT_EQ(p.Ui(kSdListPage).Text(kIdSdGroup), "Add New");
  const auto data = Ready("22");
  EXPECT_EQ(p.s.dlg.PathIni().GetValue("SD card", "PATH"), p.s.dir.folder());
  p.s.dlg.Pages().state.sd_port = 1;
  p.board().ClearTranscript();
  p.ClickAndFinish(kSdAddPage, kIdSdAddBurn);
  EXPECT_EQ(p.Trail(kSdAddPage, {kIdSdAddBurn, kIdSdAddVerify}),
            (Lines{"MessageBox Do you confirm this operation ?", "Enable 1205 0", "SetText 1204 Abort",
                   "MessageBox Burn successfully", "Enable 1205 1", "Enable 1204 1", "SetText 1204 Burn"}));
  EXPECT_EQ(PortsThenHeaders(), (Lines{"f 5 2", "a 7 60 sel 3"})) << "the port, then the image";
  EXPECT_EQ(p.board().sd_port, 1);
  EXPECT_EQ(p.board().sd.bytes.Read(0x22 * 512, data.size()), data);
  EXPECT_EQ(Table(), (Rows{{"2", "logo", "data", "0x22", "0x2b"}}));

  p.ClickAndFinish(kSdAddPage, kIdSdAddVerify);
  EXPECT_EQ(p.Boxes(kSdAddPage).back(), "Verify OK !");

  p.Ui(kSdModifyPage).SetText(kIdSdModifyNumber, "2");
  p.Ui(kSdModifyPage).SetCheck(kIdSdModifyData, false);
  p.Ui(kSdModifyPage).SetCheck(kIdSdModifyExecute, true);
  p.ClickAndFinish(kSdModifyPage, kIdSdModifyApply);
  EXPECT_EQ(Table()[0][2], "execute");
  // A failed modify shows nothing of the page's own.
  p.Ui(kSdModifyPage).SetText(kIdSdModifyNumber, "9");
  p.ClickAndFinish(kSdModifyPage, kIdSdModifyApply);
  EXPECT_EQ(p.Boxes(kSdModifyPage), (Lines{"Modify OK"}));

  // The erase asks first: Cancel sends nothing.
  p.Ui(kSdErasePage).SetText(kIdSdEraseNumber, "2");
  p.Ui(kSdErasePage).QueueAnswer(pc::kIdCancel);
  p.board().ClearTranscript();
  p.ClickAndFinish(kSdErasePage, kIdSdEraseApply);
  EXPECT_TRUE(p.board().Transcript().empty());
  EXPECT_EQ(Table().size(), 1u);
  p.s.dlg.Pages().state.sd_port = 2;
  p.ClickAndFinish(kSdErasePage, kIdSdEraseApply);
  EXPECT_EQ(p.Trail(kSdErasePage, {kIdSdEraseApply}),
            (Lines{"MessageBox Do you confirm this operation ?", "MessageBox Do you confirm this operation ?",
                   "SetText 1209 Abort", "MessageBox Erase successfully", "Enable 1209 1", "SetText 1209 Apply"}));
  EXPECT_EQ(p.board().Transcript().at(0), "f 5 2") << "the port goes first";
  EXPECT_EQ(p.board().sd_port, 2);
  EXPECT_TRUE(Table().empty());
}

// The start sector is checked before the confirmation is asked for: the
// card's first 0x22 sectors are the board's.
TEST_F(SdPages, StartSectorRule) {
  constexpr const char* kConfirm = "Do you confirm this operation ?";
  struct Case {
    int type;
    const char* start;
    Lines boxes;
  } cases[] = {
      {kIdSdTypeData, "21", {"Image start sector should be larger than 21h"}},
      {kIdSdTypeData, "0", {"Please input correct information"}},
      {kIdSdTypeData, "22", {kConfirm, "Burn successfully"}},
      {kIdSdTypeSystem, "", {kConfirm, "Burn successfully"}},
  };
  Ready("22");
  pc::FakeUiServices& add = p.Ui(kSdAddPage);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    for (int id : {kIdSdTypeData, kIdSdTypeSystem}) add.SetCheck(id, id == c.type);
    add.SetText(kIdSdAddStart, c.start);
    const size_t from = add.MessageBoxes().size();
    p.ClickAndFinish(kSdAddPage, kIdSdAddBurn);
    const Lines boxes = p.Boxes(kSdAddPage);
    EXPECT_EQ(Lines(boxes.begin() + static_cast<std::ptrdiff_t>(from), boxes.end()), c.boxes);
  }
  EXPECT_EQ(p.board().sd.table.size(), 2u);
}

// The Option page: the card's size, the reserved size's checks, the ports,
// and a format that leaves a clean FAT volume behind the reserved area of
// the card on the chosen port.
TEST_F(SdPages, OptionFormatsTheCardOnTheChosenPort) {
  p.Click(kSdListPage, kIdSdOption);
  pc::FakeUiServices& option = p.Ui(kSdFormatPage);
  EXPECT_EQ(p.Ui(kSdListPage).Text(kIdSdGroup), "Option");
  EXPECT_EQ(option.Text(kIdSdTotalSize), "64");
  EXPECT_TRUE(option.GetCheck(kIdSdPort0));
  for (const char* size : {"", "65"}) {
    option.SetText(kIdSdReservedSize, size);
    p.ClickAndFinish(kSdFormatPage, kIdSdFormatApply);
  }
  EXPECT_EQ(p.Boxes(kSdFormatPage),
            (Lines{"Please input system reserved size", "The value can not larger than total size"}));
  EXPECT_EQ(option.Text(kIdSdReservedSize), "");

  // Port 2: the board is told at once, the table and the size read again.
  p.board().ClearTranscript();
  option.SetCheck(kIdSdPort0, false);
  option.SetCheck(kIdSdPort0 + 2, true);
  p.Click(kSdFormatPage, kIdSdPort0 + 2);
  EXPECT_EQ(p.s.dlg.Pages().state.sd_port, 2);
  EXPECT_EQ(p.board().Transcript(),
            (Lines{"f 5 2", "b 3 2 4", "b 3 0 4", "e 5 0"}));

  // The reserved size alone formats nothing; with "Enable SD Format" the
  // user is asked first.
  option.SetText(kIdSdReservedSize, "8");
  p.ClickAndFinish(kSdFormatPage, kIdSdFormatApply);
  EXPECT_EQ(p.Boxes(kSdFormatPage).back(), "Set successfully");
  EXPECT_EQ(p.board().sd.reserved_mb, 8u);
  EXPECT_TRUE(p.board().sd_formats.empty());
  p.Click(kSdFormatPage, kIdSdFormatEnable);
  option.QueueAnswer(pc::kIdCancel);
  const size_t lines = p.board().Transcript().size();
  p.ClickAndFinish(kSdFormatPage, kIdSdFormatApply);
  EXPECT_EQ(p.Boxes(kSdFormatPage).back(), "Do you confirm this operation ?");
  EXPECT_EQ(p.board().Transcript().size(), lines);
  p.ClickAndFinish(kSdFormatPage, kIdSdFormatApply);
  EXPECT_EQ(p.Boxes(kSdFormatPage).back(), "Set successfully");
  EXPECT_EQ(p.board().sd_formats, std::vector<uint8_t>{2});
  EXPECT_EQ(option.Text(kIdSdFormatApply), "Apply");

  const auto volume = p.board().sd.bytes.Read(8u << 20, 56u << 20);
  const std::string image = (p.s.dir / "sd.img").string();
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(volume.data()), static_cast<std::streamsize>(volume.size()));
  EXPECT_EQ(std::system(("/usr/sbin/fsck.fat -n " + image + " >/dev/null 2>&1").c_str()), 0);
}

// A board that does not take the port runs no format and no erase: they
// would land on another port's card.
TEST_F(SdPages, NoFormatOrEraseWhenThePortIsNotTaken) {
  p.board().Locked([&] {
    boardsim::ImageEntry entry;
    entry.number = 1;
    entry.address2 = 0x40;
    return p.board().sd.Store(entry, {1, 2, 3});
  });
  p.Click(kSdListPage, kIdSdOption);
  p.s.dlg.Pages().state.sd_port = 1;
  p.Ui(kSdFormatPage).SetText(kIdSdReservedSize, "8");
  p.Click(kSdFormatPage, kIdSdFormatEnable);
  p.board().InjectFault({boardsim::FaultKind::kFail, 'f', 1});
  p.ClickAndFinish(kSdFormatPage, kIdSdFormatApply);
  EXPECT_EQ(p.Boxes(kSdFormatPage).back(), "Set Failed");
  EXPECT_TRUE(p.board().sd_formats.empty());
  EXPECT_EQ(p.board().sd.reserved_mb, 0u);

  p.Ui(kSdErasePage).SetCheck(kIdSdEraseImage, false);
  p.Ui(kSdErasePage).SetCheck(kIdSdEraseAll, true);
  p.board().InjectFault({boardsim::FaultKind::kFail, 'f', 1});
  p.ClickAndFinish(kSdErasePage, kIdSdEraseApply);
  EXPECT_EQ(p.Boxes(kSdErasePage).back(), "Erase Failed");
  EXPECT_EQ(p.board().sd.table.size(), 1u);
  EXPECT_TRUE(p.BoardLines("a 7").empty());
}

// An older board (family unknown) has one port: choosing Port 2 only
// changes the page's port, and jobs send none.
TEST_F(SdPages, PortOfABoardWithoutPortCommands) {
  p.s.dlg.Pages().state.family_known = false;
  p.Click(kSdListPage, kIdSdOption);
  p.board().ClearTranscript();
  p.Click(kSdFormatPage, kIdSdPort0 + 2);
  EXPECT_EQ(p.s.dlg.Pages().state.sd_port, 2);
  EXPECT_TRUE(p.board().Transcript().empty());
  // The reserved size 0 is taken when the card's size is 0.
  p.s.dlg.Pages().state.sd_size = 0;
  p.Page(kSdFormatPage).logic->OnShowWindow(true);
  p.Ui(kSdFormatPage).SetText(kIdSdReservedSize, "0");
  p.ClickAndFinish(kSdFormatPage, kIdSdFormatApply);
  EXPECT_EQ(p.Boxes(kSdFormatPage).back(), "Set successfully");
  EXPECT_TRUE(p.BoardLines("f 5").empty());
}

// Over the virtual COM port the SD table stays empty and nothing is sent.
TEST(SdPagesVcom, NothingIsSent) {
  PageScenario p(Link::kVcom);
  ASSERT_TRUE(p.Connected(Link::kVcom));
  p.board().ClearTranscript();
  p.ShowPage(kSdPage);
  EXPECT_TRUE(p.Rows(kSdListPage, kIdSdTable).empty());
  EXPECT_TRUE(p.board().Transcript().empty());
}

}  // namespace
}  // namespace brantwick
