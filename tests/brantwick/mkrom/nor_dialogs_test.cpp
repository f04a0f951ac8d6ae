// The NOR composer's dialogs driven headless: opening over mkrom.ini, the
// entry dialog's checks, Add, Modify, Remove, the PHY list, Browse and Make.

#include <gtest/gtest.h>

#include "fake_dialog_window.h"
#include "make_rom_nor_dlg.h"
#include "rom_test_support.h"
#include "temp_dir.h"

namespace {

using namespace brantwick;
using namespace romtest;

// The texts come in column order: number, name, flag letters, base, load.
std::vector<std::string> Row(pc::CColumnSortList& list, int row) { return list.GetRow(row).texts; }

// The composer open over a folder with mkrom/mkrom.ini (when `script` is
// given) and two image files.
struct NorComposer {
  // An empty `script` leaves out the mkrom folder altogether, which is the state at first use.
  // Folder, context and script are ready before the dialog is made and opened, because opening
  // reads them.
  explicit NorComposer(const std::string& script = "", bool family_known = false) {
    context.exe_dir = dir.folder();
    context.family_known = family_known;
    boot = WriteFile(dir / "loader.bin", Pattern(500, 1));
    kernel = WriteFile(dir / "kernel.img", Pattern(3000, 2));
    if (!script.empty()) {
      std::filesystem::create_directory(dir / "mkrom");
      pc::WriteTextFile(dir / "mkrom" / "mkrom.ini", script);
    }
    dlg = std::make_unique<CMakeRomNorDlg>(context);
    window.Open(*dlg);
  }
  pc::CColumnSortList& List() { return window.List(kNorImageList); }
  // Reads the file from disk at each call, so the tests see what the dialog has saved and not what
  // it holds in memory. The result is a copy: fetch it again after a further change.
  pc::CIniFile Script() {
    pc::CIniFile ini;
    ini.SetPath((dir / "mkrom" / "mkrom.ini").string());
    EXPECT_TRUE(ini.ReadFile());
    return ini;
  }

  // Members are destroyed in reverse order, so the dialog goes before the window it was opened in,
  // and the folder goes last.
  TempDir dir;
  ComposerContext context;
  std::string boot, kernel;
  FakeDialogWindow window;
  std::unique_ptr<CMakeRomNorDlg> dlg;
};

// A part of dialog 143: fills the fields given and presses OK; the boxes
// it raised go to `boxes`.
FakeDialogWindow::Part FillImage(const std::string& number, std::optional<std::string> browse,
                                 std::vector<int> checks = {}, std::vector<std::string>* boxes = nullptr,
                                 const std::string& base = "10020000", const std::string& load = "8000") {
  // Captures by copy because the part runs later, when a click opens the entry dialog. Of `boxes`
  // only the pointer is copied, so the vector must still exist then.
  return [=](ComposerDialog& dialog, FakeDialogWindow& w) {
    w.ui.SetText(kNorImageNumber, number);
    w.ui.SetText(kNorImageBase, base);
    w.ui.SetText(kNorImageLoad, load);
    // Boxes are only ever ticked here. When an entry is modified, the flags it already has stay as
    // they were.
    for (int id : checks) w.ui.SetCheck(id, true);
    if (browse) {
      // Queued before the click, as Browse asks for its file at once.
      w.ui.QueueFile(*browse);
      w.Click(dialog, kNorImageBrowse);
    }
    w.Click(dialog, kNorImageOk);
    if (boxes) *boxes = Boxes(w.ui);
  };
}

// Holds awkward values on purpose: address parts outside 0 to 255, a PHY index past the list's
// end, and an image 9 that the entry dialog would not accept but the list still shows.
const char* kScript =
    "[Target Image]\nImage=/old/place/nor.bin\n"
    "[Boot Image]\nImage=/boot/u-boot.bin\nName=u-boot\n"
    "[Boot Info]\nmac=00:11:22:33:44:55\nip=10.0.300.-1\ndhcp=0\nphy=255\nbuffer_base=0x600000\n"
    "buffer_size=0x80000\nbaudrate=57600\nserial_number=0042\nturbo_mode=1\n"
    "[PHY]\nRTL8201=RTL8201\nKSZ8041=KSZ8041\n"
    "[Image 2]\nImage=/x/linux.bin\nName=linux\nBase=0x10040000\nLoad=0x8000\nActive=1\nCopy to RAM=1\n"
    "Execution=0\nCompressed=1\nFile=1\nROMFS=1\nNo Footer=0\n"
    "[Image 9]\nImage=/x/nine.bin\nName=nine\nBase=0x10100000\nLoad=0x0\n";

TEST(NorComposer, OpensWithTheScriptsValues) {
  NorComposer nor(kScript);
  auto& ui = nor.window.ui;
  EXPECT_EQ(ui.Text(kNorBootNameEdit), "u-boot");
  EXPECT_EQ(ui.Text(kNorMacEdit), "00:11:22:33:44:55");
  // 300 becomes 300 - 256 = 44, and -1 becomes 255.
  EXPECT_EQ(ui.Text(kNorIpAddress), "10.0.44.255");  // each number modulo 256
  EXPECT_TRUE(ui.Checked(kNorDhcpDisable));
  EXPECT_FALSE(ui.Checked(kNorDhcpEnable));
  EXPECT_TRUE(ui.Checked(kNorTurboEnable));
  EXPECT_EQ(ui.ListItems(kNorPhyCombo), (std::vector<std::string>{"DM9161X", "IP101A", "RTL8201", "KSZ8041"}));
  EXPECT_EQ(ui.GetListSelection(kNorPhyCombo), 3);  // 255: the last item
  EXPECT_EQ(ui.Text(kNorBufferBaseEdit), "600000");
  EXPECT_EQ(ui.Text(kNorBufferSizeEdit), "80000");
  EXPECT_EQ(ui.GetListSelection(kNorBaudCombo), 0);
  EXPECT_EQ(ui.Text(kNorSerialEdit), "0042");
  ASSERT_EQ(nor.List().GetItemCount(), 2);
  // Five flags are set and give five letters; Execution=0 adds none.
  EXPECT_EQ(Row(nor.List(), 0), (std::vector<std::string>{"2", "linux", "acfzr", "0x10040000", "0x8000"}));
  EXPECT_EQ(Row(nor.List(), 1), (std::vector<std::string>{"9", "nine", "", "0x10100000", "0x0"}));
  EXPECT_EQ(nor.List().GetColumnCount(), 5);
  EXPECT_TRUE(nor.List().GetGridLines());
}

// Without a script the fields get built-in values. The address stays empty and no PHY is selected,
// hence the -1.
TEST(NorComposer, FirstUseShowsTheDefaultsAndMakesTheFolder) {
  NorComposer nor;
  auto& ui = nor.window.ui;
  EXPECT_TRUE(std::filesystem::is_directory(nor.dir / "mkrom"));
  EXPECT_EQ(ui.Text(kNorBufferBaseEdit), "500000");
  EXPECT_EQ(ui.Text(kNorBufferSizeEdit), "100000");
  EXPECT_EQ(ui.Text(kNorSerialEdit), "0000");
  EXPECT_EQ(ui.Text(kNorIpAddress), "");
  EXPECT_EQ(ui.ListItems(kNorBaudCombo), (std::vector<std::string>{"57600", "115200"}));
  EXPECT_EQ(ui.GetListSelection(kNorBaudCombo), 1);
  EXPECT_TRUE(ui.Checked(kNorDhcpEnable));
  EXPECT_TRUE(ui.Checked(kNorTurboDisable));
  EXPECT_EQ(ui.GetListSelection(kNorPhyCombo), -1);
  EXPECT_EQ(nor.List().GetItemCount(), 0);
}

TEST(NorComposer, EntryDialogRefusesBadEntriesAndKeepsOpen) {
  NorComposer nor(kScript);
  struct Case {
    const char* number;
    bool browse;
    const char* box;
  } cases[] = {
      {"0", true, "<Image No> should between 1-7 !"},
      {"8", true, "<Image No> should between 1-7 !"},
      {"256", true, "Please enter an integer between 0 and 255."},
      {"x1", true, "Please enter an integer between 0 and 255."},
      {"2", true, "<Image No> duplicate !"},
      {"3", false, "Please choose image !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    std::vector<std::string> boxes;
    // The part is queued before the click that opens its dialog. Without a browse the entry has no
    // image, which is what the case for number 3 is about.
    nor.window.parts.push_back(FillImage(c.number, c.browse ? std::optional(nor.kernel) : std::nullopt, {}, &boxes));
    nor.window.Click(*nor.dlg, kNorAddImage);
    // "256" and "x1" fail as numbers before the range 1-7 is looked at, so a refused OK raises a
    // single box.
    EXPECT_EQ(boxes, std::vector<std::string>{c.box});
    EXPECT_EQ(nor.List().GetItemCount(), 2);  // the dialog stayed open: nothing added
  }
  // Bit n stands for section [Image n]; the refused entries left the saved script with 2 and 9.
  EXPECT_EQ(nor.Script().SectionMask("Image"), (1u << 2) | (1u << 9));
}

TEST(NorComposer, AddModifyAndRemoveKeepScriptAndListTogether) {
  NorComposer nor(kScript);
  std::vector<std::string> boxes;
  // Base and load keep FillImage's defaults, 10020000 and 8000.
  nor.window.parts.push_back(FillImage("5", nor.kernel, {kNorImageActive, kNorImageRomFs, kNorImageNoFooter}, &boxes));
  nor.window.Click(*nor.dlg, kNorAddImage);
  EXPECT_TRUE(boxes.empty());
  ASSERT_EQ(nor.List().GetItemCount(), 3);
  // The new row goes to the end, after image 9, and not into number order. No Footer is ticked as
  // well but has no letter in the flags column.
  EXPECT_EQ(Row(nor.List(), 2), (std::vector<std::string>{"5", "kernel", "ar", "0x10020000", "0x8000"}));
  pc::CIniFile ini = nor.Script();
  std::vector<std::string> names;
  for (int i = 0; i < ini.NumValues("Image 5"); ++i) names.push_back(ini.ValueName("Image 5", i));
  // The order of the keys is checked along with their names. Flags that are off are written too,
  // as "0".
  EXPECT_EQ(names, (std::vector<std::string>{"Image", "Name", "Base", "Load", "Active", "Copy to RAM", "Execution",
                                             "Compressed", "File", "ROMFS", "No Footer"}));
  EXPECT_EQ(ini.GetValue("Image 5", "Image"), nor.kernel);
  EXPECT_EQ(ini.GetValue("Image 5", "ROMFS"), "1");
  EXPECT_EQ(ini.GetValue("Image 5", "No Footer"), "1");
  EXPECT_EQ(ini.GetValue("Image 5", "File"), "0");

  // Modify needs exactly one row.
  nor.window.Click(*nor.dlg, kNorModifyImage);
  nor.List().SetItemSelected(0, true);
  // Rows 0 and 2 are now both selected, so this Modify is refused like the one with no selection.
  nor.List().SetItemSelected(2, true);
  nor.window.Click(*nor.dlg, kNorModifyImage);
  EXPECT_EQ(Boxes(nor.window.ui),
            (std::vector<std::string>{"Please select one item to modify !", "Please select one item to modify !"}));

  // Modify image 5 into image 6: the entry dialog opens with its values, its
  // own number is no duplicate.
  nor.List().SetItemSelected(0, false);
  std::string shown_base;
  // Runs inside the click on Modify further down, so `shown_base` has its value once that click
  // returns.
  nor.window.parts.push_back([&](ComposerDialog& dialog, FakeDialogWindow& w) {
    shown_base = w.ui.Text(kNorImageBase);
    EXPECT_EQ(w.ui.Caption(), "Modify");
    EXPECT_TRUE(w.ui.Checked(kNorImageNoFooter));
    w.Click(dialog, kNorImageOk);  // own number: accepted
    EXPECT_EQ(w.ui.EndResult(), pc::kIdOk);
  });
  nor.window.Click(*nor.dlg, kNorModifyImage);
  EXPECT_EQ(shown_base, "10020000");
  // Selects the row anew, since the first Modify has rewritten it.
  nor.List().SelectItem(2);
  // No file is browsed and no box ticked, so image path, name and flags must come from the old
  // entry; only number, base and load change.
  nor.window.parts.push_back(FillImage("6", std::nullopt, {}, &boxes, "10060000", "0"));
  nor.window.Click(*nor.dlg, kNorModifyImage);
  EXPECT_TRUE(boxes.empty());
  ini = nor.Script();
  // The section moved from 5 to 6: no [Image 5] stays behind.
  EXPECT_EQ(ini.SectionMask("Image"), (1u << 2) | (1u << 6) | (1u << 9));
  EXPECT_EQ(ini.GetValue("Image 6", "Name"), "kernel");
  EXPECT_EQ(ini.GetValue("Image 6", "Base"), "0x10060000");
  EXPECT_EQ(Row(nor.List(), nor.List().GetItemCount() - 1),
            (std::vector<std::string>{"6", "kernel", "ar", "0x10060000", "0x0"}));

  // Remove: the selected rows and their sections.
  for (int r = 0; r < nor.List().GetItemCount(); ++r) nor.List().SetItemSelected(r, false);
  nor.window.Click(*nor.dlg, kNorRemoveImage);
  EXPECT_EQ(Boxes(nor.window.ui).back(), "Please select item(s) to remove !");
  // Images 2 and 9. Removing neighbouring rows in one go would show a mistake in the row numbers,
  // which shift as rows disappear.
  nor.List().SetItemSelected(0, true);
  nor.List().SetItemSelected(1, true);
  nor.window.Click(*nor.dlg, kNorRemoveImage);
  EXPECT_EQ(nor.List().GetItemCount(), 1);
  EXPECT_EQ(nor.Script().SectionMask("Image"), 1u << 6);
}

TEST(NorComposer, PhyListAddAndDelete) {
  for (bool family_known : {false, true}) {
    SCOPED_TRACE(family_known);
    NorComposer nor(kScript, family_known);
    // One character over the limit, which is 32 when the family is known and 16 when it is not.
    std::string long_name(family_known ? 33 : 17, 'p');
    std::vector<std::vector<std::string>> boxes;
    for (const std::string& name : {long_name, std::string("rtl8201"), std::string("LAN8720")}) {
      // The three names are tried in separate runs of the dialog, and `boxes` gains one list per
      // run, in the order of the names.
      nor.window.parts.push_back([&, name](ComposerDialog& dialog, FakeDialogWindow& w) {
        w.ui.SetText(kPhyNameEdit, name);
        w.Click(dialog, kPhyOk);
        boxes.push_back(Boxes(w.ui));
      });
      nor.window.Click(*nor.dlg, kNorPhyAdd);
    }
    EXPECT_EQ(boxes[0],
              std::vector<std::string>{family_known ? "Phy name too long (Max 32) !" : "Phy name too long (Max 16) !"});
    EXPECT_EQ(boxes[1], std::vector<std::string>{"Phy name duplicate !"});  // case is ignored
    EXPECT_TRUE(boxes[2].empty());
    auto& ui = nor.window.ui;
    // An accepted name goes to the end of the list and is saved at once.
    EXPECT_EQ(ui.ListItems(kNorPhyCombo).back(), "LAN8720");
    EXPECT_EQ(nor.Script().GetValue("PHY", "LAN8720"), "LAN8720");

    // Items 0 and 1 are built in and cannot be deleted; the script's own types start at 2.
    ui.SelectListItem(kNorPhyCombo, 1);
    nor.window.Click(*nor.dlg, kNorPhyDel);
    EXPECT_EQ(Boxes(ui).back(), "Default value can not be deleted !");
    ui.SelectListItem(kNorPhyCombo, 2);  // RTL8201
    nor.window.Click(*nor.dlg, kNorPhyDel);
    EXPECT_EQ(ui.ListItems(kNorPhyCombo), (std::vector<std::string>{"DM9161X", "IP101A", "KSZ8041", "LAN8720"}));
    // After the deletion the selection falls back to the first item, and that index replaces the
    // 255 in the script.
    EXPECT_EQ(ui.GetListSelection(kNorPhyCombo), 0);
    pc::CIniFile ini = nor.Script();
    // Two types from the script, plus LAN8720, minus RTL8201. The built-in ones are not stored.
    EXPECT_EQ(ini.NumValues("PHY"), 2);
    EXPECT_EQ(ini.GetValue("Boot Info", "phy"), "0");
  }
}

TEST(NorComposer, BrowseCutsTheBootLoaderName) {
  for (bool family_known : {false, true}) {
    NorComposer nor("", family_known);
    std::string path = WriteFile(nor.dir / "a-boot-loader-with-a-long-name-v2.bin", "x");
    nor.window.ui.QueueFile(path);
    nor.window.Click(*nor.dlg, kNorBootBrowse);
    // The extension is dropped and the 33 characters that remain are cut to 31, or to 15 when the
    // family is not known.
    EXPECT_EQ(nor.window.ui.Text(kNorBootNameEdit),
              family_known ? "a-boot-loader-with-a-long-name-" : "a-boot-loader-w");
    auto choice = nor.window.ui.FileChoices().back();
    EXPECT_EQ(choice.title, "Choose bootloader file...");
    EXPECT_TRUE(choice.open);
    EXPECT_EQ(choice.ok_label, "Choose");
  }
}

TEST(NorComposer, MakeChecksWritesTheScriptAndBuilds) {
  NorComposer nor;
  auto& ui = nor.window.ui;
  std::string rom = (nor.dir / "out.bin").string();

  // Make asks for the target file before it checks any field, so cancelling the chooser raises no
  // box even though no boot loader is set.
  ui.QueueFile(std::nullopt);  // the chooser cancelled: nothing happens
  nor.window.Click(*nor.dlg, kNorMake);
  EXPECT_TRUE(Boxes(ui).empty());
  // Make asks again at each attempt, so a path is queued before each click.
  ui.QueueFile(rom);
  nor.window.Click(*nor.dlg, kNorMake);
  EXPECT_EQ(Boxes(ui).back(), "Please choose bootloader image file !");
  auto save = ui.FileChoices().back();
  EXPECT_FALSE(save.open);
  EXPECT_EQ(save.title, "Set rom bin file...");
  EXPECT_EQ(save.filter, "Bin Files (*.bin)|*.bin|All Files (*.*)|*.*||");
  EXPECT_EQ(save.default_extension, ".bin");
  EXPECT_TRUE(save.overwrite_prompt);
  EXPECT_EQ(save.ok_label, "");  // the platform's save dialog, not the "Choose" chooser

  ui.QueueFile(nor.boot);
  nor.window.Click(*nor.dlg, kNorBootBrowse);
  // Five groups where an address has six.
  ui.SetText(kNorMacEdit, "00:11:22:33:44");
  ui.QueueFile(rom);
  nor.window.Click(*nor.dlg, kNorMake);
  EXPECT_EQ(Boxes(ui).back(), "Invalid MAC address !");
  // A refused Make leaves the dialog open, with no result set.
  EXPECT_FALSE(ui.EndResult());

  ui.SetText(kNorMacEdit, "00:11:22:33:44:55");
  // The last number is missing and is saved as 0, giving 192.168.0.0.
  ui.SetText(kNorIpAddress, "192.168.0.");
  ui.SelectListItem(kNorPhyCombo, 1);
  ui.QueueFile(rom);
  nor.window.Click(*nor.dlg, kNorMake);
  EXPECT_EQ(Boxes(ui).back(), "creation success !!");
  EXPECT_EQ(ui.EndResult(), pc::kIdOk);
  EXPECT_EQ(nor.dlg->TargetPath(), rom);
  // The boot loader's 500 bytes stand at the very start of the ROM.
  EXPECT_EQ(ReadFile(rom).substr(0, 500), Pattern(500, 1));

  pc::CIniFile ini = nor.Script();
  EXPECT_EQ(ini.GetValue("Target Image", "Image"), rom);
  EXPECT_EQ(ini.GetValue("Boot Image", "Name"), "loader");
  // What was on show goes back into the script: the buffer fields regain their 0x, the radio
  // buttons become 1 or 0, and phy is the index of the selected item, not its name.
  const std::pair<const char*, const char*> boot_info[] = {
      {"mac", "00:11:22:33:44:55"}, {"ip", "192.168.0.0"},       {"dhcp", "1"},          {"phy", "1"},
      {"buffer_base", "0x500000"},  {"buffer_size", "0x100000"}, {"baudrate", "115200"}, {"serial_number", "0000"},
      {"turbo_mode", "0"}};
  for (const auto& [name, value] : boot_info) EXPECT_EQ(ini.GetValue("Boot Info", name), value) << name;
}

TEST(NorComposer, FailedBuildKeepsTheDialogOpen) {
  // The boot image has a path and a name, so the dialog's own checks pass and the failure comes
  // from the build, which cannot open the file.
  NorComposer nor("[Boot Image]\nImage=/no/such/loader.bin\nName=loader\n[Boot Info]\nmac=00:11:22:33:44:55\n");
  nor.window.ui.QueueFile((nor.dir / "out.bin").string());
  nor.window.Click(*nor.dlg, kNorMake);
  // The build names the cause first, then the dialog reports that the ROM was not made.
  EXPECT_EQ(Boxes(nor.window.ui),
            (std::vector<std::string>{"ERROR: Can't open bootloader file !", "Create Rom Bin error !"}));
  EXPECT_FALSE(nor.window.ui.EndResult());
  EXPECT_FALSE(std::filesystem::exists(nor.dir / "out.bin"));
}

TEST(NorComposer, OpenerTakesThePathOnlyOnOk) {
  TempDir dir;
  ComposerContext context;
  context.exe_dir = dir.folder();
  FakeDialogWindow page;
  // Plays the composer's dialog when MakeNorRom runs it; cancelling must give no path.
  page.parts.push_back([](ComposerDialog& dialog, FakeDialogWindow& w) { w.Click(dialog, kNorCancel); });
  EXPECT_EQ(MakeNorRom(page, context), std::nullopt);

  std::string boot = WriteFile(dir / "boot.bin", "boot");
  std::string rom = (dir / "rom.bin").string();
  // `boot` and `rom` are held by reference, so they are declared before the run that uses them.
  page.parts.push_back([&](ComposerDialog& dialog, FakeDialogWindow& w) {
    w.ui.QueueFile(boot);
    w.Click(dialog, kNorBootBrowse);
    w.ui.SetText(kNorMacEdit, "00:11:22:33:44:55");
    w.ui.QueueFile(rom);
    w.Click(dialog, kNorMake);
  });
  EXPECT_EQ(MakeNorRom(page, context), rom);
  // The composer ran once per call, and no further dialog was opened through the page.
  EXPECT_EQ(page.dialogs_run, (std::vector<int>{kMakeRomNorDialog, kMakeRomNorDialog}));
}

}  // namespace
