// The SPI pages against the simulated board over its drive and over its
// virtual COM port: the image table, burn, verify, modify and erase with the
// table refreshed after each change; the raw page's burn, verify and read
// and their lock-out; the routine each link runs; the texts and enables in
// order; the fields' checks; Abort and the time limit of the whole-flash
// erase; "Make Rom" and path.ini.
#include <gtest/gtest.h>

#include <filesystem>

#include "brantwick_ids.h"
#include "disk_transfers.h"
#include "mkrom_ids.h"
#include "page_scenario.h"
#include "spi_raw_page.h"
#include "text_file.h"

namespace brantwick {
namespace {

using Lines = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

constexpr int kSpiPage = 5, kSpiRawPageNumber = 6;

class SpiPages : public testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(p.Connected(GetParam()));
    p.ShowPage(kSpiPage);
  }
  bool Disk() const { return GetParam() == Link::kDisk; }
  Rows Table() { return p.Rows(kSpiListPage, kIdSpiTable); }
  // An image chosen on the Add New page with number 1, start 0x10000 and
  // execute address 0x8000.
  std::vector<uint8_t> Ready(size_t size = 10000) {
    auto data = PageScenario::Pattern(size);
    p.Choose(kSpiAddPage, kIdSpiAddBrowse, p.WriteFile("kernel.img", data));
    p.Ui(kSpiAddPage).SetText(kIdSpiAddNumber, "1");
    p.Ui(kSpiAddPage).SetText(kIdSpiAddStart, "10000");
    p.Ui(kSpiAddPage).SetText(kIdSpiAddExecute, "8000");
    return data;
  }

  PageScenario p{GetParam()};
};

TEST_P(SpiPages, BurnVerifyModifyEraseRefreshTheTable) {
  EXPECT_EQ(p.Ui(kSpiListPage).Text(kIdSpiGroup), "Add New");
  EXPECT_EQ(p.BoardLines("b 2 0").size(), Disk() ? 1u : 0u);
  EXPECT_EQ(p.BoardLines("method 9").size(), Disk() ? 0u : 1u);
  const auto data = Ready();
  EXPECT_EQ(p.Ui(kSpiAddPage).Text(kIdSpiAddName), "kernel");
  EXPECT_EQ(p.s.dlg.PathIni().GetValue("SPI", "PATH"), p.s.dir.folder());
  p.board().ClearTranscript();
  p.ClickAndFinish(kSpiAddPage, kIdSpiAddBurn);
  EXPECT_EQ(p.Trail(kSpiAddPage, {kIdSpiAddBurn, kIdSpiAddVerify}),
            (Lines{"MessageBox Do you confirm this operation ?", "Enable 1049 0", "SetText 1047 Abort",
                   "MessageBox Burn successfully", "Enable 1049 1", "Enable 1047 1", "SetText 1047 Burn"}));
  EXPECT_EQ(PageScenario::Trail(p.Ui(kSpiListPage), {kIdSpiAddNew, kIdSpiErase}),
            (Lines{"Enable 1166 0", "Enable 1048 0", "Enable 1166 1", "Enable 1048 1"}));
  // The routine of the link in use.
  EXPECT_EQ(p.BoardLines("a 5 60").size(), Disk() ? 1u : 0u);
  EXPECT_EQ(p.BoardLines("method 5").size(), Disk() ? 0u : 1u);
  EXPECT_EQ(p.board().spi.Read(0x10000, data.size()), data);
  ASSERT_EQ(Table().size(), 1u);
  EXPECT_EQ(Table()[0][0], "1");
  EXPECT_EQ(Table()[0][1], "kernel");
  EXPECT_EQ(Table()[0][2], "data");
  EXPECT_EQ(Table()[0][3], "0x10000");

  p.ClickAndFinish(kSpiAddPage, kIdSpiAddVerify);
  EXPECT_EQ(p.Boxes(kSpiAddPage).back(), "Verify OK !");
  const uint8_t flipped = static_cast<uint8_t>(~data[5]);
  p.board().Locked([&] { return p.board().spi.Write(0x10000 + 5, &flipped, 1); });
  p.ClickAndFinish(kSpiAddPage, kIdSpiAddVerify);
  EXPECT_EQ(p.Boxes(kSpiAddPage).back(), "Verify Error !");

  // No type chosen: the board is sent -1, as it has always been.
  p.Ui(kSpiModifyPage).SetText(kIdSpiModifyNumber, "1");
  p.ClickAndFinish(kSpiModifyPage, kIdSpiModifyApply);
  EXPECT_EQ(p.board().spi_images.table.at(0).type, 0xFFFFFFFFu);
  EXPECT_EQ(Table()[0][2], "unknown");
  p.Ui(kSpiModifyPage).SetCheck(kIdSpiModifyRomFs, true);
  p.ClickAndFinish(kSpiModifyPage, kIdSpiModifyApply);
  EXPECT_EQ(Table()[0][2], "romfs");
  EXPECT_EQ(p.Trail(kSpiModifyPage, {kIdSpiModifyApply}),
            (Lines{"Enable 1185 0", "MessageBox Modify OK", "Enable 1185 1", "Enable 1185 0", "MessageBox Modify OK",
                   "Enable 1185 1"}));

  p.Ui(kSpiErasePage).SetText(kIdSpiEraseNumber, "1");
  p.ClickAndFinish(kSpiErasePage, kIdSpiEraseApply);
  EXPECT_EQ(p.Trail(kSpiErasePage, {kIdSpiEraseApply}),
            (Lines{"SetText 1180 Abort", "MessageBox Erase successfully", "Enable 1180 1", "SetText 1180 Apply"}));
  EXPECT_TRUE(Table().empty());
}

// The Add New page's checks, before anything starts; the start must lie on
// a 64 KB boundary over the virtual COM port only.
TEST_P(SpiPages, AddChecks) {
  struct Case {
    int type;
    const char *number, *start, *execute;
    const char* vcom_box;  // nullptr: the confirmation (answered Cancel)
    const char* disk_box;
  } cases[] = {
      {kIdSpiTypeData, "", "10000", "8000", "Please input image information", "Please input image information"},
      {kIdSpiTypeData, "0", "10000", "8000", "Please input correct information", "Please input correct information"},
      {kIdSpiTypeData, "1", "0", "8000", nullptr, nullptr},
      {kIdSpiTypeData, "1", "18000", "8000", "Start offset must be 64K boundary !", nullptr},
      {kIdSpiTypeLogo, "1", "20000", "", nullptr, nullptr},
      {kIdSpiTypeSystem, "", "", "", nullptr, nullptr},
  };
  pc::FakeUiServices& add = p.Ui(kSpiAddPage);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.number) + "/" + c.start + "/" + c.execute);
    for (int id : {kIdSpiTypeData, kIdSpiTypeLogo, kIdSpiTypeSystem}) add.SetCheck(id, id == c.type);
    add.SetText(kIdSpiAddNumber, c.number);
    add.SetText(kIdSpiAddStart, c.start);
    add.SetText(kIdSpiAddExecute, c.execute);
    const char* box = Disk() ? c.disk_box : c.vcom_box;
    if (!box) add.QueueAnswer(pc::kIdCancel);
    const size_t boxes = add.MessageBoxes().size();
    p.ClickAndFinish(kSpiAddPage, kIdSpiAddBurn);
    ASSERT_EQ(add.MessageBoxes().size(), boxes + 1);
    EXPECT_EQ(add.MessageBoxes().back().text, box ? box : "Do you confirm this operation ?");
  }
  EXPECT_TRUE(add.TextHistory(kIdSpiAddBurn).empty()) << "no job started";
  EXPECT_FALSE(add.Enabled(kIdSpiAddStart)) << "a System Image has no start";
  p.ClickAndFinish(kSpiModifyPage, kIdSpiModifyApply);
  EXPECT_EQ(p.Boxes(kSpiModifyPage), Lines{"Please input image number"});
  p.ClickAndFinish(kSpiErasePage, kIdSpiEraseApply);
  EXPECT_EQ(p.Boxes(kSpiErasePage), Lines{"Please input image number"});
}

// Abort in the middle of a burn: the virtual COM port's routine stops at
// its next block; the vendor commands' runs to its end.
TEST_P(SpiPages, AbortInTheMiddleOfABurn) {
  Ready(300 * 1024);
  bool pressed = false;
  p.Page(kSpiAddPage).ui.on_progress = [&](int id, int percent) {
    if (id != kIdSpiAddProgress || pressed || percent < 20) return;
    pressed = true;
    p.Click(kSpiAddPage, kIdSpiAddBurn);
  };
  p.ClickAndFinish(kSpiAddPage, kIdSpiAddBurn);
  ASSERT_TRUE(pressed);
  EXPECT_EQ(p.Boxes(kSpiAddPage).back(), Disk() ? "Burn successfully" : "Burn Failed");
  EXPECT_EQ(p.board().spi_images.table.size(), Disk() ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Links, SpiPages, testing::Values(Link::kDisk, Link::kVcom),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

// The whole-flash erase over the drive polls the board once a second: Abort
// ends the wait, and a board that never finishes is given up after ten
// minutes; the table is not refreshed after either.
TEST(SpiErase, WholeFlashEraseIsAbortableAndBounded) {
  for (bool abort : {true, false}) {
    SCOPED_TRACE(abort ? "abort" : "time out");
    boardsim::BoardConfig config;
    config.spi_erase_ms = boardsim::kNever;
    PageScenario p(Link::kDisk, config);
    ASSERT_TRUE(p.Connected(Link::kDisk));
    p.ShowPage(kSpiPage);
    p.Ui(kSpiErasePage).SetCheck(kIdSpiEraseImage, false);
    p.Ui(kSpiErasePage).SetCheck(kIdSpiEraseAll, true);
    if (abort) {
      p.Page(kSpiErasePage).ui.on_progress = [&](int id, int percent) {
        if (id == kIdSpiEraseProgress && percent == 3) p.Click(kSpiErasePage, kIdSpiEraseApply);
      };
    }
    const uint64_t start = p.clock.NowMs();
    const size_t tables = p.BoardLines("b 2 0").size();
    p.ClickAndFinish(kSpiErasePage, kIdSpiEraseApply);
    EXPECT_EQ(p.Boxes(kSpiErasePage), Lines{"Erase Failed"});
    const uint64_t waited = p.clock.NowMs() - start;
    if (abort) {
      EXPECT_LT(waited, 4000u);
    } else {
      EXPECT_GE(waited, writer::kSpiEraseLimitMs);
      EXPECT_LT(waited, writer::kSpiEraseLimitMs + 2000);
    }
    EXPECT_EQ(p.BoardLines("b 2 0").size(), tables);
    EXPECT_EQ(p.Ui(kSpiErasePage).Text(kIdSpiEraseApply), "Apply");
    EXPECT_TRUE(p.Ui(kSpiErasePage).Enabled(kIdSpiEraseApply));
  }
}

class SpiRawPage : public testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(p.Connected(GetParam()));
    p.ShowPage(kSpiRawPageNumber);
  }
  bool Disk() const { return GetParam() == Link::kDisk; }
  PageScenario p{GetParam()};
};

TEST_P(SpiRawPage, BurnAndVerifyFromOffsetZero) {
  const auto data = PageScenario::Pattern(70000, 3);
  const std::string file = p.WriteFile("flash.bin", data);
  p.Choose(kSpiRawPage, kIdSpiRawBrowse, file);
  EXPECT_EQ(p.Ui(kSpiRawPage).Text(kIdSpiRawFile), file);
  EXPECT_EQ(p.s.dlg.PathIni().GetValue("WriteImage", "Image"), file);
  EXPECT_EQ(p.s.dlg.PathIni().GetValue("RAWSPI", "PATH"), p.s.dir.folder());
  p.board().ClearTranscript();
  p.ClickAndFinish(kSpiRawPage, kIdSpiRawBurn);
  // Read, Make Rom, both Browse buttons and Verify stay disabled until the
  // job has ended.
  EXPECT_EQ(p.Trail(kSpiRawPage, {kIdSpiRawBurn, kIdSpiRawVerify, kIdSpiRawRead, kIdSpiRawSaveBrowse, kIdSpiRawMakeRom,
                                  kIdSpiRawBrowse}),
            (Lines{"MessageBox Do you confirm this operation ?", "Enable 1189 0", "Enable 1050 0", "Enable 1148 0",
                   "Enable 1188 0", "Enable 1049 0", "SetText 1047 Abort", "MessageBox Burn successfully",
                   "Enable 1049 1", "Enable 1047 1", "SetText 1047 Burn", "Enable 1189 1", "Enable 1050 1",
                   "Enable 1148 1", "Enable 1188 1"}));
  EXPECT_EQ(p.Ui(kSpiRawPage).MessageBoxes().front().caption, "Brantwick Burn");
  EXPECT_EQ(p.BoardLines("a 6 12").size(), Disk() ? 1u : 0u);
  EXPECT_EQ(p.BoardLines("method 6").size(), Disk() ? 0u : 1u);
  EXPECT_EQ(p.board().spi.Read(0, data.size()), data);

  p.ClickAndFinish(kSpiRawPage, kIdSpiRawVerify);
  EXPECT_EQ(p.Boxes(kSpiRawPage).back(), "Verify OK !");
  const uint8_t flipped = static_cast<uint8_t>(~data[69999]);
  p.board().Locked([&] { return p.board().spi.Write(69999, &flipped, 1); });
  p.ClickAndFinish(kSpiRawPage, kIdSpiRawVerify);
  EXPECT_EQ(p.Boxes(kSpiRawPage).back(), "Verify Error !");
}

INSTANTIATE_TEST_SUITE_P(Links, SpiRawPage, testing::Values(Link::kDisk, Link::kVcom),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

// Read takes the first blocks of the flash into the save file, within the
// flash's size; while it runs the burn side is locked out.
TEST(SpiRawRead, BlocksIntoTheSaveFile) {
  PageScenario p(Link::kDisk);
  ASSERT_TRUE(p.Connected(Link::kDisk));
  p.ShowPage(kSpiRawPageNumber);
  p.s.dlg.Pages().state.spi_blocks = 32;  // 2 MB, as the target list's step leaves it
  const auto data = PageScenario::Pattern(0x20000, 9);
  p.board().Locked([&] { return p.board().spi.Write(0, data.data(), data.size()); });
  pc::FakeUiServices& raw = p.Ui(kSpiRawPage);
  for (const char* blocks : {"", "0", "33", "x"}) {
    raw.SetText(kIdSpiRawBlocks, blocks);
    p.ClickAndFinish(kSpiRawPage, kIdSpiRawRead);
  }
  raw.SetText(kIdSpiRawBlocks, "2");
  p.ClickAndFinish(kSpiRawPage, kIdSpiRawRead);
  EXPECT_EQ(p.Boxes(kSpiRawPage), (Lines{"Set the wrong blocks!", "Set the wrong blocks!", "Set the wrong blocks!",
                                         "Set the wrong blocks!", "Please choose exported file !"}));
  EXPECT_TRUE(raw.TextHistory(kIdSpiRawRead).empty()) << "nothing started";

  const std::string save = (p.s.dir / "saved.bin").string();
  raw.QueueFile(save);
  p.Click(kSpiRawPage, kIdSpiRawSaveBrowse);
  EXPECT_EQ(raw.Text(kIdSpiRawSaveFile), save);
  EXPECT_EQ(p.s.dlg.PathIni().GetValue("ReadImage", "Image"), save);
  const size_t from = p.LogSize(kSpiRawPage);
  p.ClickAndFinish(kSpiRawPage, kIdSpiRawRead);
  EXPECT_EQ(p.Trail(kSpiRawPage, {kIdSpiRawRead, kIdSpiRawBurn, kIdSpiRawMakeRom}, from),
            (Lines{"Enable 1047 0", "Enable 1148 0", "SetText 1050 Abort", "MessageBox Read OK !", "Enable 1050 1",
                   "SetText 1050 Read", "Enable 1047 1", "Enable 1148 1"}));
  EXPECT_EQ(pc::ReadBinaryFile(save).value_or(""), std::string(data.begin(), data.end()));
}

// "Make Rom" opens the SPI composer; the file it makes becomes the page's
// burn file, and path.ini keeps it for the next start.
TEST(SpiRawMakeRom, TheComposedFileBecomesTheBurnFile) {
  PageScenario p(Link::kDisk);
  ASSERT_TRUE(p.Connected(Link::kDisk));
  p.ShowPage(kSpiRawPageNumber);
  const std::string image = p.WriteFile("boot.bin", PageScenario::Pattern(5000));
  const std::string rom = (p.s.dir / "spi.bin").string();
  FakeDialogWindow& composers = p.Page(kSpiRawPage).composers;
  composers.parts.push_back([](ComposerDialog& dialog, FakeDialogWindow& w) { w.Click(dialog, kSpiCancel); });
  composers.parts.push_back([&](ComposerDialog& dialog, FakeDialogWindow& w) {
    w.parts.push_back([&](ComposerDialog& entry, FakeDialogWindow& e) {
      e.ui.SetText(kSpiImageNumber, "0");
      for (int type : {kSpiTypeData, kSpiTypeExecute, kSpiTypeRomFs, kSpiTypeLogo, kSpiTypeUbi})
        e.ui.SetCheck(type, false);
      e.ui.SetCheck(kSpiTypeSystem, true);
      e.Click(entry, kSpiTypeSystem);
      e.ui.QueueFile(image);
      e.Click(entry, kSpiImageBrowse);
      e.Click(entry, kSpiImageOk);
    });
    w.Click(dialog, kSpiAddImage);
    w.ui.QueueFile(rom);
    w.Click(dialog, kSpiMake);
  });
  p.Click(kSpiRawPage, kIdSpiRawMakeRom);
  EXPECT_EQ(p.Ui(kSpiRawPage).Text(kIdSpiRawFile), "");
  p.Click(kSpiRawPage, kIdSpiRawMakeRom);
  EXPECT_EQ(p.Ui(kSpiRawPage).Text(kIdSpiRawFile), " " + rom);
  ASSERT_TRUE(std::filesystem::exists(rom));
  pc::CIniFile saved;
  saved.SetPath((p.s.dir / "path.ini").string());
  ASSERT_TRUE(saved.ReadFile());
  EXPECT_EQ(saved.GetValue("WriteImage", "Image"), rom);
  p.ClickAndFinish(kSpiRawPage, kIdSpiRawBurn);
  EXPECT_EQ(p.Boxes(kSpiRawPage).back(), "Burn successfully");
  EXPECT_EQ(p.LogicOf<CSpiRawPage>(kSpiRawPage).FilePath(), rom);
}

}  // namespace
}  // namespace brantwick
