// The SPI and NAND composers' dialogs driven headless: the entry dialogs'
// checks and fixed fields, the End each entry gets, the list over the
// script, and Make.

#include <gtest/gtest.h>

#include "fake_dialog_window.h"
#include "make_rom_nand_dlg.h"
#include "make_rom_spi_dlg.h"
#include "rom_test_support.h"
#include "spi_rom.h"
#include "temp_dir.h"

namespace {

using namespace brantwick;
using namespace romtest;

// Parts queued in a FakeDialogWindow play the user inside a modal dialog: Fill builds one that
// types an Entry, presses OK and hands back the message boxes, for SPI or NAND depending on the
// Ids struct. The fixtures tie a temporary folder, a context pointing at it, a window and a
// composer dialog together, and their Add goes through the real Add button. Results are read back
// from the saved script, the list rows and the bytes of the built ROM. A part has to be queued
// before the click or RunModal that opens its dialog, and a file before the click that asks for
// it.
const std::vector<int> kSpiTypes = {kSpiTypeData,   kSpiTypeExecute, kSpiTypeRomFs,
                                    kSpiTypeSystem, kSpiTypeLogo,    kSpiTypeUbi};
const std::vector<int> kNandTypes = {kNandTypeData, kNandTypeExecute, kNandTypeRomFs, kNandTypeSystem};

// Clears the rest of the group by hand, since the fake keeps a separate state for each button. It
// runs no handler, so callers follow it with a Click on the same id.
void CheckRadio(pc::FakeUiServices& ui, const std::vector<int>& group, int id) {
  for (int other : group) ui.SetCheck(other, other == id);
}

// Fields are text so that bad input such as "999" or "" can be typed. exec and start are hex
// digits without a prefix: "8000" is saved as "0x8000". An empty path skips the browse step, which
// leaves a new entry without an image and a modified one with the image it had.
struct Entry {
  std::string number;
  int type;          // radio button
  std::string path;  // chosen with "..." when not empty
  std::string exec, start;
};

// A part of an entry dialog (SPI or NAND by the controls given): fills the
// fields, presses OK and keeps the boxes it raised.
template <typename Ids>
FakeDialogWindow::Part Fill(const Entry& e, std::vector<std::string>* boxes) {
  // Captures by copy because the part runs later, when e may refer to a temporary that is gone.
  // Just the pointer to boxes is copied, so the vector must outlive the modal run.
  return [=](ComposerDialog& dialog, FakeDialogWindow& w) {
    w.ui.SetText(Ids::kNumber, e.number);
    CheckRadio(w.ui, Ids::Types(), e.type);
    w.Click(dialog, e.type);  // a click on the radio button, as the user makes it
    // The type click may have fixed and disabled these fields, as it does for a System image;
    // typing over them would hide the values the dialog chose.
    if (w.ui.Enabled(Ids::kExec)) w.ui.SetText(Ids::kExec, e.exec);
    if (w.ui.Enabled(Ids::kStart)) w.ui.SetText(Ids::kStart, e.start);
    if (!e.path.empty()) {
      w.ui.QueueFile(e.path);
      w.Click(dialog, Ids::kBrowse);
    }
    w.Click(dialog, Ids::kOk);
    if (boxes) *boxes = Boxes(w.ui);
  };
}

// Compile-time control ids for Fill, so one template serves both entry dialogs. NandIds must offer
// the same names.
struct SpiIds {
  static constexpr int kNumber = kSpiImageNumber, kExec = kSpiImageExecAddress, kStart = kSpiImageStart,
                       kBrowse = kSpiImageBrowse, kOk = kSpiImageOk;
  static const std::vector<int>& Types() { return kSpiTypes; }
};
struct NandIds {
  static constexpr int kNumber = kNandImageNumber, kExec = kNandImageExecAddress, kStart = kNandImageStart,
                       kBrowse = kNandImageBrowse, kOk = kNandImageOk;
  static const std::vector<int>& Types() { return kNandTypes; }
};

// Reads from disk, so tests see what was saved and not what a dialog holds in memory. EXPECT is
// used because ASSERT needs a function returning void; after a failed read the caller goes on with
// whatever the store holds.
pc::CIniFile ReadScript(const std::filesystem::path& path) {
  pc::CIniFile ini;
  ini.SetPath(path.string());
  EXPECT_TRUE(ini.ReadFile());
  return ini;
}

// Both fields are filled before the type click. A row that still expects "8000" and "3" thus shows
// that the handler left them alone, and the other rows show that it replaced them. System clears
// the execute address in bank mode but sets it to 200 in offset mode.
TEST(SpiComposer, EntryDialogFixesTheStartByMode) {
  struct Case {
    bool bank;
    int type;
    const char* label;
    bool editable;
    const char* exec;
    const char* start;
  } cases[] = {
      {true, kSpiTypeData, "Image start bank : 0x", true, "8000", "3"},
      {true, kSpiTypeSystem, "Image start bank : 0x", false, "", "0"},
      {false, kSpiTypeSystem, "Image start offset : 0x", false, "200", "0"},
      {false, kSpiTypeLogo, "", true, "8000", "3"},  // offset mode, not System: untouched
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + 100 * c.bank);
    CMakeRomSpiImageDlg entry(false, c.bank);
    FakeDialogWindow w;
    w.Open(entry);
    w.ui.SetText(kSpiImageExecAddress, "8000");
    w.ui.SetText(kSpiImageStart, "3");
    CheckRadio(w.ui, kSpiTypes, c.type);
    w.Click(entry, c.type);
    EXPECT_EQ(w.ui.Text(kSpiStartLabel), c.label);
    EXPECT_EQ(w.ui.Enabled(kSpiImageExecAddress), c.editable);
    EXPECT_EQ(w.ui.Enabled(kSpiImageStart), c.editable);
    EXPECT_EQ(w.ui.Text(kSpiImageExecAddress), c.exec);
    EXPECT_EQ(w.ui.Text(kSpiImageStart), c.start);
  }
}

// Each row breaks one rule and expects exactly one box, so the check that fails must stop the ones
// after it. Offset 0x18000 is one and a half times 64K and is refused, while 0x20000 is twice 64K
// and passes. The script starts with an Image 0 so that the duplicate row has something to collide
// with.
TEST(SpiComposer, EntryDialogRefusals) {
  TempDir dir;
  std::filesystem::create_directory(dir / "mkrom");
  pc::WriteTextFile(dir / "mkrom" / "spirom.ini", "[Image 0]\nImage=/x\nName=sys\nSystem=1\n");
  std::string file = WriteFile(dir / "app.bin", "app");
  struct Case {
    bool bank;
    Entry entry;
    const char* box;  // nullptr: accepted
  } cases[] = {
      {true, {"8", kSpiTypeData, file, "0", "1"}, "<Image No> should between 0-7 !"},
      {true, {"999", kSpiTypeData, file, "0", "1"}, "Please enter an integer between 0 and 255."},
      {true, {"0", kSpiTypeSystem, file, "", ""}, "<Image No> duplicate !"},
      {true, {"1", kSpiTypeData, "", "0", "1"}, "Please choose image !"},
      {true, {"1", kSpiTypeData, file, "0", ""}, "Please enter start bank or offset !"},
      {false, {"1", kSpiTypeData, file, "0", "18000"}, "Start offset must be 64K boundary !"},
      {false, {"1", kSpiTypeData, file, "0", "20000"}, nullptr},
      {true, {"1", kSpiTypeData, file, "0", "3"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.number + " " + c.entry.start);
    // The test sets just the path and never calls ReadFile; the duplicate row still depends on
    // Image 0 being found in that file.
    pc::CIniFile ini;
    ini.SetPath((dir / "mkrom" / "spirom.ini").string());
    CMakeRomSpiImageDlg entry(false, c.bank);
    entry.SetSection("", ini);
    FakeDialogWindow parent;
    std::vector<std::string> boxes;
    parent.parts.push_back(Fill<SpiIds>(c.entry, &boxes));
    int result = parent.RunModal(entry);
    EXPECT_EQ(boxes, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    // A refused OK does not end the entry dialog, so the modal run comes back as kIdCancel.
    EXPECT_EQ(result, c.box ? pc::kIdCancel : pc::kIdOk);
  }
  // Image 0 must be the system image (checked once the number is free).
  pc::WriteTextFile(dir / "mkrom" / "spirom.ini", "");
  pc::CIniFile empty;
  empty.SetPath((dir / "mkrom" / "spirom.ini").string());
  CMakeRomSpiImageDlg entry(false, true);
  entry.SetSection("", empty);
  FakeDialogWindow parent;
  std::vector<std::string> boxes;
  // The script was emptied above, so number 0 is no duplicate any more and the logo type is what
  // gets refused.
  parent.parts.push_back(Fill<SpiIds>({"0", kSpiTypeLogo, file, "0", "0"}, &boxes));
  parent.RunModal(entry);
  EXPECT_EQ(boxes, std::vector<std::string>{"Image 0 must be <system> type !"});
}

// A composer dialog over a fresh folder with no script. The bank flag goes into disk_connected,
// which selects bank or offset mode, and the context is filled before the dialog is built from it.
struct SpiComposerFixture {
  explicit SpiComposerFixture(bool bank) {
    context.exe_dir = dir.folder();
    context.disk_connected = bank;
    context.chip_family = 2;
    context.boot_header = {0xA5, 0x5A, 0x5A, 0x51, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    context.console = &console;
    dlg = std::make_unique<CMakeRomSpiDlg>(context);
    window.Open(*dlg);
  }
  pc::CIniFile Script() { return ReadScript(dir / "mkrom" / "spirom.ini"); }
  // The click runs the whole modal entry, so boxes is filled by the time it returns. An expected
  // refusal cannot go through here, since any box fails the test.
  void Add(const Entry& e) {
    std::vector<std::string> boxes;
    window.parts.push_back(Fill<SpiIds>(e, &boxes));
    window.Click(*dlg, kSpiAddImage);
    EXPECT_EQ(boxes, std::vector<std::string>{});
  }
  TempDir dir;
  pc::TraceConsole console;
  ComposerContext context;
  FakeDialogWindow window;
  // Declared last so that it is destroyed first, while the context, console and window it was used
  // with still exist.
  std::unique_ptr<CMakeRomSpiDlg> dlg;
};

TEST(SpiComposer, AddComputesTheEndInEachMode) {
  for (bool bank : {true, false}) {
    SCOPED_TRACE(bank);
    SpiComposerFixture spi(bank);
    std::string system = WriteFile(spi.dir / "system.bin", Pattern(0x10000, 0));
    // With the 16 extra bytes counted in offset mode this is 0x10001, one byte past 64 KB; in bank
    // mode its 0xFFF1 bytes still fit one bank.
    std::string app = WriteFile(spi.dir / "app.bin", Pattern(0x10000 - 15, 1));
    spi.Add({"0", kSpiTypeSystem, system, "", ""});
    spi.Add({"2", kSpiTypeExecute, app, "8000", bank ? "3" : "30000"});
    pc::CIniFile ini = spi.Script();
    // Bank mode: the last bank used. Offset mode: the first 64 KB boundary
    // behind the image counted with 16 more bytes.
    EXPECT_EQ(ini.GetValue("Image 0", "End"), bank ? "0x0" : "0x20000");
    // In offset mode 0x10001 rounds up to 0x20000, and the start 0x30000 brings the end to
    // 0x50000. Image 0 counts as 0x10010 there and ends at 0x20000, though its own bytes fill bank
    // 0 exactly.
    EXPECT_EQ(ini.GetValue("Image 2", "End"), bank ? "0x3" : "0x50000");
    // The blank is saved in both modes, even though the entry dialog shows 200 for a System image
    // in offset mode.
    EXPECT_EQ(ini.GetValue("Image 0", "Exec"), " ");  // a System image added here
    EXPECT_EQ(ini.GetValue("Image 0", "Start"), "0x0");
    EXPECT_EQ(ini.GetValue("Image 2", "Exec"), "0x8000");
    EXPECT_EQ(ini.GetValue("Image 2", "Execution"), "1");
    // Types not chosen are written as "0" rather than left out, so changing the type later
    // overwrites the old flag.
    EXPECT_EQ(ini.GetValue("Image 2", "Logo"), "0");
    auto& list = spi.window.List(kSpiImageList);
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetRow(0).texts,
              (std::vector<std::string>{"0", "system", "system", " ", "0x0", bank ? "0x0" : "0x20000"}));
    EXPECT_EQ(list.GetRow(1).texts[2], "execute");
  }
}

// Make is refused first without a script and then without an Image 0, before a complete script
// builds. In between, the logo entry becomes a data entry.
TEST(SpiComposer, ModifyFromLogoToDataAndMake) {
  SpiComposerFixture spi(true);
  std::string system = WriteFile(spi.dir / "system.bin", Pattern(1000, 0));
  std::string logo = WriteFile(spi.dir / "logo.bin", Pattern(300, 1));
  std::string rom = (spi.dir / "spi.bin").string();

  spi.window.ui.QueueFile(rom);
  spi.window.Click(*spi.dlg, kSpiMake);
  EXPECT_EQ(Boxes(spi.window.ui), std::vector<std::string>{"ERROR: Can't open script file !"});
  spi.Add({"1", kSpiTypeLogo, logo, "0", "1"});
  spi.window.Click(*spi.dlg, kSpiMake);
  EXPECT_EQ(Boxes(spi.window.ui).back(), "ERROR: No Image 0 !");

  spi.Add({"0", kSpiTypeSystem, system, "", ""});
  // Image 1 was added first and so is row 0; rows follow the order of adding here, not the image
  // number.
  spi.window.List(kSpiImageList).SelectItem(0);
  // The empty path keeps the logo's file, which the ROM bytes confirm below. No boxes are
  // collected; the saved script shows whether the change was accepted.
  spi.window.parts.push_back(Fill<SpiIds>({"1", kSpiTypeData, "", "40", "2"}, nullptr));
  spi.window.Click(*spi.dlg, kSpiModifyImage);
  pc::CIniFile ini = spi.Script();
  EXPECT_EQ(ini.GetValue("Image 1", "Logo"), "0");
  EXPECT_EQ(ini.GetValue("Image 1", "Data"), "1");
  EXPECT_EQ(ini.GetValue("Image 1", "Start"), "0x2");
  EXPECT_EQ(ini.GetValue("Image 1", "Exec"), "0x40");

  spi.window.ui.QueueFile(rom);
  spi.window.Click(*spi.dlg, kSpiMake);
  EXPECT_EQ(Boxes(spi.window.ui).back(), "creation success !!");
  EXPECT_EQ(spi.window.ui.EndResult(), pc::kIdOk);
  EXPECT_EQ(spi.dlg->TargetPath(), rom);
  std::string bytes = ReadFile(rom);
  // Image 1 starts at bank 2, which is 0x20000, and its 300 bytes are filled up to a whole bank,
  // which makes 0x30000.
  ASSERT_EQ(bytes.size(), 0x30000u);
  // The sum is 0xFC42: 16 bytes of header, the 48-byte record of image 0, then 2 bytes into the
  // record of image 1.
  EXPECT_EQ(bytes.substr(0xFC00 + 16 + 48 + 2, 2), U16(0));  // image 1's type: Data
  EXPECT_EQ(bytes.substr(0x20000, 300), Pattern(300, 1));
  EXPECT_EQ(spi.context.boot_header[8], 0);  // the connection's header is untouched
}

// Neither section names an image file, as opening the dialog fills the list from the script alone.
// Section 12 is listed although the entry dialog accepts no number above 7.
TEST(SpiComposer, OpensTheListAndPrintsTheTypes) {
  TempDir dir;
  std::filesystem::create_directory(dir / "mkrom");
  pc::WriteTextFile(dir / "mkrom" / "spirom.ini",
                    "[Image 0]\nName=sys\nExec= \nStart=0x0\nEnd=0x0\nData=0\nSystem=1\n"
                    "[Image 12]\nName=late\nExec=0x8000\nStart=0x9\nEnd=0x9\nROMFS=1\nUBI=1\n");
  ComposerContext context;
  context.exe_dir = dir.folder();
  pc::TraceConsole console;
  context.console = &console;
  CMakeRomSpiDlg dlg(context);
  FakeDialogWindow window;
  window.Open(dlg);
  auto& list = window.List(kSpiImageList);
  ASSERT_EQ(list.GetItemCount(), 2);
  EXPECT_EQ(list.GetRow(0).texts, (std::vector<std::string>{"0", "sys", "system", " ", "0x0", "0x0"}));
  // ROMFS and UBI are both set in this section, and the list prints UBI.
  EXPECT_EQ(list.GetRow(1).texts, (std::vector<std::string>{"12", "late", "UBI", "0x8000", "0x9", "0x9"}));
  EXPECT_EQ(list.GetColumn(3).name, "Execute address");
  EXPECT_EQ(list.GetColumn(3).width, 100);
}

// An empty port name stands for no virtual COM port, in which case ends are counted in 16 KB
// blocks while entries are added.
struct NandComposerFixture {
  explicit NandComposerFixture(std::string port = "") {
    context.exe_dir = dir.folder();
    context.port_name = std::move(port);
    dlg = std::make_unique<CMakeRomNandDlg>(context);
    window.Open(*dlg);
  }
  void Add(const Entry& e) {
    std::vector<std::string> boxes;
    window.parts.push_back(Fill<NandIds>(e, &boxes));
    window.Click(*dlg, kNandAddImage);
    EXPECT_EQ(boxes, std::vector<std::string>{});
  }
  pc::CIniFile Script() { return ReadScript(dir / "mkrom" / "nandrom.ini"); }
  TempDir dir;
  ComposerContext context;
  FakeDialogWindow window;
  std::unique_ptr<CMakeRomNandDlg> dlg;
};

// One dialog is switched from System to ROMFS to show that the start field is opened again. For
// the refusals the script holds just Image 3, so the entry numbered 0 passes the duplicate check
// and fails on its type.
TEST(NandComposer, EntryDialogSystemImageAndRefusals) {
  CMakeRomNandImageDlg entry(false);
  FakeDialogWindow w;
  w.Open(entry);
  EXPECT_TRUE(w.ui.Checked(kNandTypeData));
  CheckRadio(w.ui, kNandTypes, kNandTypeSystem);
  w.Click(entry, kNandTypeSystem);
  EXPECT_EQ(w.ui.Text(kNandImageExecAddress), "200");
  EXPECT_EQ(w.ui.Text(kNandImageStart), "0");
  EXPECT_FALSE(w.ui.Enabled(kNandImageStart));
  CheckRadio(w.ui, kNandTypes, kNandTypeRomFs);
  w.Click(entry, kNandTypeRomFs);
  EXPECT_TRUE(w.ui.Enabled(kNandImageStart));

  TempDir dir;
  std::filesystem::create_directory(dir / "mkrom");
  pc::WriteTextFile(dir / "mkrom" / "nandrom.ini", "[Image 3]\nName=x\n");
  std::string file = WriteFile(dir / "a.bin", "a");
  struct Case {
    Entry entry;
    const char* box;
  } cases[] = {
      {{"8", kNandTypeData, file, "0", "1"}, "<Image No> should between 0-7 !"},
      {{"3", kNandTypeData, file, "0", "1"}, "<Image No> duplicate !"},
      {{"4", kNandTypeData, "", "0", "1"}, "Please choose image !"},
      {{"0", kNandTypeExecute, file, "0", "1"}, "Image 0 must be <system> type !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    pc::CIniFile ini;
    ini.SetPath((dir / "mkrom" / "nandrom.ini").string());
    CMakeRomNandImageDlg refused(false);
    refused.SetSection("", ini);
    FakeDialogWindow parent;
    std::vector<std::string> boxes;
    parent.parts.push_back(Fill<NandIds>(c.entry, &boxes));
    // SetSection with an empty name opens the dialog for a new entry, and a refusal again shows as
    // kIdCancel.
    EXPECT_EQ(parent.RunModal(refused), pc::kIdCancel);
    EXPECT_EQ(boxes, std::vector<std::string>{c.box});
  }
}

TEST(NandComposer, EndsKeepTheirBlockSizeAndMakeUsesTheCombo) {
  NandComposerFixture nand;  // no virtual COM port: 16 KB until Make
  // The two sizes lie on either side of a block's end once 16 bytes are added: 0x4000 fills one
  // block and 0x4001 needs two. The second image starts at block 0x10 and so ends at 0x11.
  std::string system = WriteFile(nand.dir / "system.bin", Pattern(0x4000 - 16, 0));
  std::string app = WriteFile(nand.dir / "app.bin", Pattern(0x4000 - 15, 1));
  nand.Add({"0", kNandTypeSystem, system, "", ""});
  nand.Add({"5", kNandTypeExecute, app, "8000", "10"});
  pc::CIniFile ini = nand.Script();
  EXPECT_EQ(ini.GetValue("Image 0", "End"), "0x0");   // one block exactly
  EXPECT_EQ(ini.GetValue("Image 5", "End"), "0x11");  // one byte into a second block
  EXPECT_EQ(ini.GetValue("Image 0", "Exec"), "0x200");
  EXPECT_EQ(ini.GetValue("Image 5", "Execution"), "1");
  // A section above 7 shows in the list but is not built or counted.
  ini.SetValue("Image 9", "Name", "nine", true);
  // Given a file that exists, so that Image 9 is left out for its number and not for a missing
  // image.
  ini.SetValue("Image 9", "Image", app, true);
  ini.WriteFile();
  // The section was written behind the open dialog's back, so its row is added by hand. Three rows
  // against a count of 2 then show that the count does not come from the list.
  nand.window.List(kNandImageList).AddItem(2, {"9", "nine"});

  nand.window.ui.SelectListItem(kNandBlockSizeCombo, 1);  // 128k
  std::string rom = (nand.dir / "nand.bin").string();
  nand.window.ui.QueueFile(rom);
  nand.window.Click(*nand.dlg, kNandMake);
  EXPECT_EQ(Boxes(nand.window.ui).back(), "creation success !!");
  EXPECT_EQ(nand.dlg->ImageCount(), 2);
  EXPECT_EQ(nand.dlg->BlockSize(), 0x20000u);
  std::string bytes = ReadFile(rom);
  // The word at offset 4 is the image count and the one at 8 the block size from the combo.
  EXPECT_EQ(bytes.substr(4, 8), U32(2) + U32(0x20000));
  // A 12-byte header, then one full 128 KB block and 48 more bytes for each image; the second
  // image, which needed two blocks of 16 KB, fits one of these.
  EXPECT_EQ(bytes.size(), 12u + 2 * (0x20000 + 48));
  EXPECT_EQ(nand.Script().GetValue("Image 5", "End"), "0x11");  // saved ends keep their block size
}

TEST(NandComposer, BoardBlockSizeWinsOverTheCombo) {
  TempDir dir;
  ComposerContext context;
  context.exe_dir = dir.folder();
  // A port name stands for a connected board, whose block size is passed to MakeNandRom below.
  context.port_name = "/dev/ttyACM0";
  std::filesystem::create_directory(dir / "mkrom");
  std::string system = WriteFile(dir / "system.bin", Pattern(100, 0));
  pc::WriteTextFile(dir / "mkrom" / "nandrom.ini",
                    "[Image 0]\nImage=" + system + "\nName=system\nExec=0x200\nStart=0x0\nEnd=0x0\nSystem=1\n");
  std::string rom = (dir / "rom.bin").string();
  FakeDialogWindow page;
  // MakeNandRom opens the composer dialog itself, so this part acts on the composer's own page and
  // not on an entry dialog. It picks a combo entry that should lose to the board's 0x40000.
  page.parts.push_back([&](ComposerDialog& dialog, FakeDialogWindow& w) {
    w.ui.SelectListItem(kNandBlockSizeCombo, 2);
    w.ui.QueueFile(rom);
    w.Click(dialog, kNandMake);
  });
  auto made = MakeNandRom(page, context, 0x40000);
  // Stops the test here on failure, because the lines below dereference the result.
  ASSERT_TRUE(made);
  EXPECT_EQ(made->path, rom);
  EXPECT_EQ(made->image_count, 1);
  EXPECT_EQ(ReadFile(rom).substr(8, 4), U32(0x40000));
  // The 100-byte image still takes a whole 0x40000 block, plus its 48 bytes and the 12-byte
  // header.
  EXPECT_EQ(ReadFile(rom).size(), 12u + 0x40000 + 48);
}

}  // namespace
