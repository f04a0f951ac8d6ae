// The NAND ROM page against the simulated board over its virtual COM port:
// a chosen file checked against the board's block size and converted on
// the user's word; files refused (not a NAND ROM, malformed, read-only, no
// port); burn and verify with their texts and enables; Abort; "Make Rom"
// with the board's block size.
#include <gtest/gtest.h>

#include <filesystem>

#include "make_rom_nand_dlg.h"
#include "mkrom_ids.h"
#include "nand_rom.h"
#include "nand_rom_page.h"
#include "page_scenario.h"
#include "text_file.h"

namespace brantwick {
namespace {

using Lines = std::vector<std::string>;

constexpr int kNandRomPageNumber = 2;

// A NAND ROM of two images built for `block`, at `name` in the scenario's
// folder.
std::string BuildRom(PageScenario& p, uint32_t block, const std::string& name) {
  const std::string rom = (p.s.dir / name).string();
  const std::string image0 = p.WriteFile("sys.bin", PageScenario::Pattern(20000, 1));
  const std::string image1 = p.WriteFile("app.bin", PageScenario::Pattern(150000, 2));
  pc::CIniFile script;
  script.SetPath((p.s.dir / "nandrom.ini").string());
  pc::WriteTextFile(script.GetPath(), "[Target Image]\nImage=" + rom + "\n[Image 0]\nImage=" + image0 +
                                          "\nName=sys\nExec=0x0\nStart=0x0\nEnd=0x0\nSystem=1\n[Image 1]\nImage=" +
                                          image1 + "\nName=app\nExec=0x8000\nStart=0x4\nEnd=0x0\nData=1\n");
  EXPECT_TRUE(script.ReadFile());
  pc::FakeUiServices ui;
  EXPECT_EQ(BuildNandRom(script, block, ui), 0);
  return rom;
}

std::string Bytes(const std::string& path) { return pc::ReadBinaryFile(path).value_or(""); }

class NandRomPage : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(p.Connected(Link::kVcom));
    p.ShowPage(kNandRomPageNumber);
  }
  CNandRomPage& Page() { return p.LogicOf<CNandRomPage>(kNandRomPage); }
  // The page's boxes after the first `from`.
  Lines BoxesSince(size_t from) {
    const Lines all = p.Boxes(kNandRomPage);
    return Lines(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  }
  pc::FakeUiServices& Ui() { return p.Ui(kNandRomPage); }

  PageScenario p{Link::kVcom};
};

// The board's block is 128 KB: a file built for it is taken at once, one
// built for 16 KB is converted when the user agrees.
TEST_F(NandRomPage, FileCheckedAgainstTheBoardsBlockSize) {
  const std::string rom = BuildRom(p, 0x20000, "rom128.bin");
  p.Choose(kNandRomPage, kIdNandRomBrowse, rom);
  EXPECT_TRUE(p.Boxes(kNandRomPage).empty());
  EXPECT_EQ(Ui().Text(kIdNandRomFile), " " + rom);
  EXPECT_EQ(Ui().Text(kIdNandRomCount), "2");
  EXPECT_EQ(p.s.dlg.PathIni().GetValue("RAWNAND", "PATH"), p.s.dir.folder());
  EXPECT_EQ(p.BoardLines("method 4").size(), 1u);

  const std::string want = Bytes(rom);
  const std::string small = BuildRom(p, 0x4000, "rom16.bin");
  const std::string before = Bytes(small);
  Ui().QueueAnswer(pc::kIdCancel);
  p.Choose(kNandRomPage, kIdNandRomBrowse, small);
  EXPECT_EQ(p.Boxes(kNandRomPage), (Lines{"NAND Block size does not match, do you want to convert it automically ?",
                                          "Invalidate NAND image !"}));
  EXPECT_EQ(Ui().Text(kIdNandRomFile), " ...");
  EXPECT_EQ(Ui().Text(kIdNandRomCount), "0");
  EXPECT_TRUE(Page().FilePath().empty());
  EXPECT_TRUE(Bytes(small) == before);

  p.Choose(kNandRomPage, kIdNandRomBrowse, small);
  EXPECT_EQ(p.Boxes(kNandRomPage).back(), "Convert success !");
  EXPECT_EQ(Ui().Text(kIdNandRomFile), " " + small);
  EXPECT_EQ(Ui().Text(kIdNandRomCount), "2");
  EXPECT_TRUE(Bytes(small) == want) << "the file built for 128 KB";
}

// Files that are no NAND ROM the board can take are refused and left as
// they were.
TEST_F(NandRomPage, RefusedFiles) {
  const std::string good = Bytes(BuildRom(p, 0x4000, "good.bin"));
  struct Case {
    const char* what;
    std::string bytes;
    Lines boxes;
  } cases[] = {
      {"no NAND ROM", "plain data, no head", {"Invalidate NAND image !"}},
      {"block size 0", good.substr(0, 8) + std::string(4, '\0') + good.substr(12), {"Invalidate NAND image !"}},
      {"truncated", good.substr(0, good.size() - 100), {"Invalidate NAND image !"}},
      {"count past the end", good.substr(0, 4) + std::string("\x03\0\0\0", 4) + good.substr(8),
       {"Invalidate NAND image !"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t from = Ui().MessageBoxes().size();
    const std::string path = p.WriteFile("bad.bin", std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    p.Choose(kNandRomPage, kIdNandRomBrowse, path);
    EXPECT_EQ(BoxesSince(from), c.boxes);
    EXPECT_TRUE(Bytes(path) == c.bytes);
    EXPECT_EQ(Ui().Text(kIdNandRomFile), " ...");
  }
  // Nothing that can be read and written (a folder by that name; a
  // read-only file stops a user who is not root the same way).
  const size_t from = Ui().MessageBoxes().size();
  const std::string folder = (p.s.dir / "folder.bin").string();
  std::filesystem::create_directory(folder);
  p.Choose(kNandRomPage, kIdNandRomBrowse, folder);
  EXPECT_EQ(BoxesSince(from), (Lines{"ERROR: Can't open  target file !", "Invalidate NAND image !"}));
  EXPECT_TRUE(p.s.dlg.PathIni().GetValue("RAWNAND", "PATH").empty()) << "no refused file's folder is kept";
}

// Without a virtual COM port no file is taken.
TEST(NandRomPageDisk, NoPortNoFile) {
  PageScenario p(Link::kDisk);
  ASSERT_TRUE(p.Connected(Link::kDisk));
  p.s.dlg.Pages().state.port_name.clear();
  p.ShowPage(kNandRomPageNumber);
  p.Choose(kNandRomPage, kIdNandRomBrowse, BuildRom(p, 0x20000, "rom.bin"));
  EXPECT_EQ(p.Boxes(kNandRomPage), Lines{"Invalidate NAND image !"});
}

TEST_F(NandRomPage, BurnAndVerify) {
  const std::string rom = BuildRom(p, 0x20000, "rom.bin");
  p.Choose(kNandRomPage, kIdNandRomBrowse, rom);
  p.board().ClearTranscript();
  p.ClickAndFinish(kNandRomPage, kIdNandRomBurn);
  EXPECT_EQ(p.Trail(kNandRomPage, {kIdNandRomBurn, kIdNandRomVerify}),
            (Lines{"MessageBox Do you confirm this operation ?", "Enable 1091 0", "SetText 1088 Abort",
                   "Enable 1091 1", "MessageBox Burn successfully", "Enable 1088 1", "SetText 1088 Burn"}));
  const std::string bytes = Bytes(rom);
  const auto burned = p.board().nand.bytes.Read(0, bytes.size() - 12);
  EXPECT_TRUE(std::string(burned.begin(), burned.end()) == bytes.substr(12)) << "the file after its head";
  EXPECT_EQ(p.BoardLines("header 4"), Lines{"header 4: 0 " + std::to_string(bytes.size() - 12)});
  EXPECT_EQ(Ui().Progress(kIdNandRomProgress), 0);

  p.ClickAndFinish(kNandRomPage, kIdNandRomVerify);
  EXPECT_EQ(p.Boxes(kNandRomPage).back(), "Verify OK !");
  const uint8_t flipped = static_cast<uint8_t>(~bytes[5000]);
  p.board().Locked([&] { return p.board().nand.bytes.Write(5000 - 12, &flipped, 1); });
  p.ClickAndFinish(kNandRomPage, kIdNandRomVerify);
  EXPECT_EQ(p.Boxes(kNandRomPage).back(), "Verify Error !");
}

// Abort: the routine closes the port and fails at its next test; no result
// box, and Verify stays disabled until a burn succeeds.
TEST_F(NandRomPage, AbortedBurn) {
  p.Choose(kNandRomPage, kIdNandRomBrowse, BuildRom(p, 0x20000, "rom.bin"));
  bool pressed = false;
  p.Page(kNandRomPage).ui.on_progress = [&](int id, int percent) {
    if (id != kIdNandRomProgress || pressed || percent < 20) return;
    pressed = true;
    p.Click(kNandRomPage, kIdNandRomBurn);
  };
  p.ClickAndFinish(kNandRomPage, kIdNandRomBurn);
  ASSERT_TRUE(pressed);
  EXPECT_EQ(p.Boxes(kNandRomPage), Lines{"Do you confirm this operation ?"});
  EXPECT_FALSE(Ui().Enabled(kIdNandRomVerify));
  EXPECT_EQ(Ui().Text(kIdNandRomBurn), "Burn");
  EXPECT_TRUE(Ui().Enabled(kIdNandRomBurn));
}

// "Make Rom" gives the composer the board's block size; the file it makes
// becomes the page's with its image count.
TEST_F(NandRomPage, MakeRomWithTheBoardsBlockSize) {
  const std::string image = p.WriteFile("sys.bin", PageScenario::Pattern(3000));
  const std::string rom = (p.s.dir / "made.bin").string();
  FakeDialogWindow& composers = p.Page(kNandRomPage).composers;
  uint32_t block = 0;
  composers.parts.push_back([&](ComposerDialog& dialog, FakeDialogWindow& w) {
    block = dynamic_cast<CMakeRomNandDlg&>(dialog).BlockSize();
    w.parts.push_back([&](ComposerDialog& entry, FakeDialogWindow& e) {
      e.ui.SetText(kNandImageNumber, "0");
      e.ui.SetCheck(kNandTypeData, false);
      e.ui.SetCheck(kNandTypeSystem, true);
      e.Click(entry, kNandTypeSystem);
      e.ui.QueueFile(image);
      e.Click(entry, kNandImageBrowse);
      e.Click(entry, kNandImageOk);
    });
    w.Click(dialog, kNandAddImage);
    w.ui.QueueFile(rom);
    w.Click(dialog, kNandMake);
  });
  p.Click(kNandRomPage, kIdNandRomMakeRom);
  EXPECT_EQ(block, 0x20000u);
  EXPECT_EQ(Ui().Text(kIdNandRomFile), " " + rom);
  EXPECT_EQ(Ui().Text(kIdNandRomCount), "1");
  EXPECT_EQ(Bytes(rom).substr(8, 4), std::string("\0\0\x02\0", 4)) << "the head's block size";
  p.ClickAndFinish(kNandRomPage, kIdNandRomBurn);
  EXPECT_EQ(p.Boxes(kNandRomPage).back(), "Burn successfully");
}

// A board whose block size the page does not know: "Make Rom" opens
// nothing, and a chosen file is refused with the board's answer named.
TEST(NandRomPageBlock, UnknownBlockSize) {
  boardsim::BoardConfig config;
  config.nand_block_bytes = 0x8000;
  PageScenario p(Link::kVcom, config);
  ASSERT_TRUE(p.Connected(Link::kVcom));
  p.ShowPage(kNandRomPageNumber);
  p.Click(kNandRomPage, kIdNandRomMakeRom);
  EXPECT_TRUE(p.Page(kNandRomPage).composers.dialogs_run.empty());
  p.Choose(kNandRomPage, kIdNandRomBrowse, BuildRom(p, 0x4000, "rom.bin"));
  EXPECT_EQ(p.Boxes(kNandRomPage), (Lines{"Unknown NAND Block Size !", "Invalidate NAND image !"}));
}

}  // namespace
}  // namespace brantwick
