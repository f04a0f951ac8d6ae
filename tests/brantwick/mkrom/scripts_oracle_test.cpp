// Python's configparser reads the scripts the composers' dialogs write
// (mkrom.ini, spirom.ini, nandrom.ini) as they are: the same sections, keys
// and values (configparser strips blanks at the ends of a value).

#include <gtest/gtest.h>

#include "fake_dialog_window.h"
#include "make_rom_nand_dlg.h"
#include "make_rom_nor_dlg.h"
#include "make_rom_spi_dlg.h"
#include "rom_test_support.h"
#include "temp_dir.h"
#include "tool_output.h"

namespace {

using namespace brantwick;
using namespace romtest;

// Has each of the three composer dialogs write its script headless, then compares two independent
// readings of it. Python's configparser prints section, key and value as tab-separated lines, and
// OurDump prints the same lines from pc::CIniFile; the two texts must be identical, so order and
// letter case count as well as content. The dialogs share one ComposerContext whose exe_dir is the
// temporary folder, and their scripts land in its mkrom subfolder, so the dialogs have to run
// before the comparison.
const char* kDumpScript = R"(
import configparser, sys
cp = configparser.RawConfigParser(delimiters=('=',), interpolation=None, strict=True)
cp.optionxform = str
with open(sys.argv[1], encoding='latin-1', newline='') as f:
    cp.read_file(f)
for s in cp.sections():
    for k, v in cp.items(s):
        print(s + '\t' + k + '\t' + v)
)";

// What configparser should print for the script: every section and value in
// file order, as our store holds them.
std::string OurDump(const std::string& path) {
  // The store is asked by section name, so the raw text is walked for the section headers in file
  // order; names and values then come from the store.
  pc::CIniFile ini;
  ini.SetPath(path);
  EXPECT_TRUE(ini.ReadFile());
  std::string text = pc::ReadTextFile(path).value_or("");
  std::string out, section;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.size() > 2 && line.front() == '[') {
      section = line.substr(1, line.size() - 2);
      for (int i = 0; i < ini.NumValues(section); ++i) {
        std::string name = ini.ValueName(section, i);
        std::string value = ini.GetValue(section, name);
        // Mirrors configparser's stripping. A value of blanks alone, such as the SPI System
        // image's Exec " ", has no first character and becomes "", which also keeps substr from
        // being called with npos.
        size_t first = value.find_first_not_of(" \t"), last = value.find_last_not_of(" \t");
        out += section + "\t" + name + "\t" +
               (first == std::string::npos ? "" : value.substr(first, last - first + 1)) + "\n";
      }
    }
  }
  return out;
}

void ExpectConfigparserAgrees(const TempDir& dir, const std::string& script) {
  std::string python = (dir / "dump.py").string();
  // In the dump program optionxform = str keeps the case of keys, which configparser would lower,
  // and '=' as sole delimiter keeps a colon from ending a key.
  WriteFile(python, kDumpScript);
  std::string ours = OurDump(script);
  // Two empty dumps would compare equal and prove nothing.
  EXPECT_NE(ours, "");
  // Starts false, so the last check holds only if tool_output sets it.
  bool ok = false;
  EXPECT_EQ(tool_output("python3 " + python + " '" + script + "'", &ok), ours) << script;
  EXPECT_TRUE(ok);
}

TEST(ComposerScriptsOracle, ConfigparserReadsWhatTheDialogsWrite) {
  TempDir dir;
  ComposerContext context;
  context.exe_dir = dir.folder();
  // Puts the SPI dialog in bank mode, where the start "1" typed below is bank 1; as an offset it
  // would be refused for missing a 64K boundary.
  context.disk_connected = true;
  std::string boot = WriteFile(dir / "boot 1.bin", Pattern(100, 1));
  // The percent sign would be taken as interpolation syntax by a configparser that had it switched
  // on.
  std::string image = WriteFile(dir / "image%1.bin", Pattern(200, 2));

  {  // NOR: boot information, a user PHY, an image entry, Make.
    CMakeRomNorDlg nor(context);
    FakeDialogWindow w;
    w.Open(nor);
    w.parts.push_back([](ComposerDialog& d, FakeDialogWindow& c) {
      c.ui.SetText(kPhyNameEdit, "LAN 8720");
      c.Click(d, kPhyOk);
    });
    w.Click(nor, kNorPhyAdd);  // the script does not exist yet: refused
    w.parts.push_back([&](ComposerDialog& d, FakeDialogWindow& c) {
      c.ui.SetText(kNorImageNumber, "3");
      c.ui.SetText(kNorImageBase, "10020000");
      c.ui.SetCheck(kNorImageActive, true);
      c.ui.QueueFile(image);
      c.Click(d, kNorImageBrowse);
      c.Click(d, kNorImageOk);
    });
    w.Click(nor, kNorAddImage);
    w.parts.push_back([](ComposerDialog& d, FakeDialogWindow& c) {
      c.ui.SetText(kPhyNameEdit, "LAN 8720");
      c.Click(d, kPhyOk);
    });
    // The same PHY entry again, accepted now that the image entry before it has created the
    // script.
    w.Click(nor, kNorPhyAdd);
    w.ui.QueueFile(boot);
    w.Click(nor, kNorBootBrowse);
    w.ui.SetText(kNorMacEdit, "00:11:22:33:44:55");
    w.ui.SetText(kNorIpAddress, "10.0.0.2");
    w.ui.QueueFile((dir / "nor.bin").string());
    w.Click(nor, kNorMake);
    EXPECT_EQ(w.ui.EndResult(), pc::kIdOk);
  }
  {  // SPI: a System image (Exec " ") and a data image.
    CMakeRomSpiDlg spi(context);
    FakeDialogWindow w;
    w.Open(spi);
    for (const char* number : {"0", "1"}) {
      w.parts.push_back([&, number](ComposerDialog& d, FakeDialogWindow& c) {
        c.ui.SetText(kSpiImageNumber, number);
        bool system = std::string(number) == "0";
        c.ui.SetCheck(kSpiTypeData, !system);
        c.ui.SetCheck(kSpiTypeSystem, system);
        // The click handler sets the start field by type, so the start is typed after it, and just
        // for the data image.
        c.Click(d, system ? kSpiTypeSystem : kSpiTypeData);
        if (!system) c.ui.SetText(kSpiImageStart, "1");
        c.ui.QueueFile(system ? boot : image);
        c.Click(d, kSpiImageBrowse);
        c.Click(d, kSpiImageOk);
      });
      w.Click(spi, kSpiAddImage);
    }
    w.ui.QueueFile((dir / "spi.bin").string());
    w.Click(spi, kSpiMake);
    EXPECT_EQ(w.ui.EndResult(), pc::kIdOk);
  }
  {  // NAND: a System image.
    CMakeRomNandDlg nand(context);
    FakeDialogWindow w;
    w.Open(nand);
    w.parts.push_back([&](ComposerDialog& d, FakeDialogWindow& c) {
      // Data is checked when this dialog opens, and the fake window does not clear it when another
      // type is checked.
      c.ui.SetCheck(kNandTypeData, false);
      c.ui.SetCheck(kNandTypeSystem, true);
      c.Click(d, kNandTypeSystem);
      c.ui.QueueFile(boot);
      c.Click(d, kNandImageBrowse);
      c.Click(d, kNandImageOk);
    });
    w.Click(nand, kNandAddImage);
    w.ui.QueueFile((dir / "nand.bin").string());
    w.Click(nand, kNandMake);
    EXPECT_EQ(w.ui.EndResult(), pc::kIdOk);
  }
  for (const char* name : {"mkrom.ini", "spirom.ini", "nandrom.ini"}) {
    SCOPED_TRACE(name);
    ExpectConfigparserAgrees(dir, (dir / "mkrom" / name).string());
  }
  // A PHY entry lost by the dialog would be missing from both dumps alike, so its presence is
  // checked separately.
  EXPECT_NE(OurDump((dir / "mkrom" / "mkrom.ini").string()).find("PHY\tLAN 8720\tLAN 8720"), std::string::npos);
}

}  // namespace
