// The composers' windows on a display: each of the six dialogs shown with
// its controls and values (screenshots in build/pc/screenshots), clicks
// reaching the dialogs' behaviour, and a modal run through an entry dialog.

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "choose_file_window.h"
#include "column_sort_list_view.h"
#include "composer_windows.h"
#include "make_rom_nand_dlg.h"
#include "make_rom_nor_dlg.h"
#include "make_rom_spi_dlg.h"
#include "rom_test_support.h"
#include "temp_dir.h"
#include "wx_test_support.h"

namespace {

using namespace brantwick;
using namespace romtest;

std::string TextOf(wxWindow* window, int id) {
  wxWindow* control = window->FindWindow(id);
  if (!control) return "<none>";
  if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) return std::string(edit->GetValue().utf8_str());
  return std::string(control->GetLabel().utf8_str());
}

// The result is -1 when the id is missing or is no list, which keeps that apart from an empty
// list's 0.
int RowsOf(wxWindow* window, int id) {
  auto* list = dynamic_cast<pc::ColumnSortListView*>(window->FindWindow(id));
  return list ? list->GetItemCount() : -1;
}

// Hands a command event straight to the control's handler, without moving the mouse. ASSERT_NE
// leaves this helper only: after a missing control the calling test still goes on.
void Click(wxWindow* window, int id) {
  wxWindow* control = window->FindWindow(id);
  ASSERT_NE(control, nullptr) << id;
  // Handlers are bound by event type, so the type has to match the control's class. Anything that
  // is neither a radio button nor a check box is treated as a push button.
  wxEventType type = dynamic_cast<wxRadioButton*>(control) ? wxEVT_RADIOBUTTON
                     : dynamic_cast<wxCheckBox*>(control)  ? wxEVT_CHECKBOX
                                                           : wxEVT_BUTTON;
  // A made-up event does not change the control by itself, so the radio button is set before its
  // handler looks at it. A check box gets no such change and reports the state it already has.
  if (auto* radio = dynamic_cast<wxRadioButton*>(control)) radio->SetValue(true);
  wxCommandEvent event(type, id);
  event.SetEventObject(control);
  control->GetEventHandler()->ProcessEvent(event);
  wxtest::Pump();
}

// The composer window opened last (the modal one in front).
ComposerWindow* TopComposer() {
  // Windows shown modelessly through Shown are passed over. The loop keeps the last modal match,
  // so with an entry dialog open over its composer the entry dialog wins; null means that none is
  // modal.
  ComposerWindow* top = nullptr;
  for (wxWindow* window : wxTopLevelWindows) {
    if (auto* composer = dynamic_cast<ComposerWindow*>(window); composer && composer->IsModal()) top = composer;
  }
  return top;
}

// A composer dialog's window shown modelessly, destroyed at the end.
struct Shown {
  // The window works on a reference to the dialog, so declare the dialog before its Shown: locals
  // go in reverse order, and the window is then gone first. The same order destroys an entry
  // window before the list window it has as parent.
  Shown(ComposerDialog& dialog, wxWindow* parent = nullptr) {
    window = new ComposerWindow(parent, dialog);
    window->Init();
    wxtest::ShowAndWaitForPaint(window);
  }
  ~Shown() {
    // wxWidgets deletes a top-level window later, from its event handling, so the pump after
    // Destroy gives that deletion a chance to happen before the test moves on.
    window->Destroy();
    wxtest::Pump();
  }
  ComposerWindow* window;
};

// A temporary program folder with a script for each of the three composers, all naming the same
// image file.
struct Folder {
  Folder() {
    std::filesystem::create_directory(dir / "mkrom");
    // The image comes before the scripts because its path is written into them.
    image = WriteFile(dir / "kernel.bin", Pattern(3000, 1));
    pc::WriteTextFile(
        dir / "mkrom" / "mkrom.ini",
        "[Boot Image]\nImage=" + image +
            "\nName=u-boot\n[Boot Info]\nmac=00:11:22:33:44:55\n"
            "ip=192.168.0.20\ndhcp=1\nphy=0\nbuffer_base=0x500000\nbuffer_size=0x100000\nbaudrate=115200\n"
            "serial_number=0001\nturbo_mode=0\n[PHY]\nLAN8720=LAN8720\n"
            "[Image 1]\nImage=" +
            image +
            "\nName=kernel\nBase=0x10020000\nLoad=0x8000\nActive=1\n"
            "Execution=1\nNo Footer=0\n");
    // Two entries: a system image with a blank Exec, and a logo at start 1.
    pc::WriteTextFile(dir / "mkrom" / "spirom.ini", "[Image 0]\nImage=" + image +
                                                        "\nName=system\nExec= \nStart=0x0\nEnd=0x0\nSystem=1\n"
                                                        "[Image 1]\nImage=" +
                                                        image + "\nName=logo\nExec=0x0\nStart=0x1\nEnd=0x1\nLogo=1\n");
    pc::WriteTextFile(dir / "mkrom" / "nandrom.ini",
                      "[Image 0]\nImage=" + image + "\nName=system\nExec=0x200\nStart=0x0\nEnd=0x0\nSystem=1\n");
    // The composers look for their scripts in mkrom under this folder.
    context.exe_dir = dir.folder();
    context.disk_connected = true;
  }
  TempDir dir;
  std::string image;
  ComposerContext context;
};

TEST(ComposerWindows, NorDialogs) {
  SKIP_WITHOUT_DISPLAY();
  Folder folder;
  CMakeRomNorDlg nor(folder.context);
  Shown list(nor);
  EXPECT_EQ(list.window->GetTitle(), "Make ROM (NOR)");
  EXPECT_EQ(TextOf(list.window, kNorBootNameEdit), "u-boot");
  EXPECT_EQ(TextOf(list.window, kNorMacEdit), "00:11:22:33:44:55");
  EXPECT_EQ(TextOf(list.window, kNorIpAddress), "192.168.0.20");
  // The two built-in types and the LAN8720 from the script's PHY section.
  EXPECT_EQ(dynamic_cast<wxChoice*>(list.window->FindWindow(kNorPhyCombo))->GetCount(), 3u);
  EXPECT_EQ(dynamic_cast<wxChoice*>(list.window->FindWindow(kNorBaudCombo))->GetStringSelection(), "115200");
  EXPECT_TRUE(dynamic_cast<wxRadioButton*>(list.window->FindWindow(kNorDhcpEnable))->GetValue());
  // The list holds the numbered image only; the boot image has its own field and no row.
  EXPECT_EQ(RowsOf(list.window, kNorImageList), 1);
  EXPECT_TRUE(wxtest::Screenshot(list.window, "make_rom_nor"));

  // A click reaches the dialog: Modify without a selection.
  std::vector<std::string> boxes;
  // The hook answers in place of a real message box, which would wait for a user. It holds `boxes`
  // by reference, so the vector has to outlive the clicks.
  list.window->Services().message_box_hook = [&](const std::string& text, const std::string&, unsigned) {
    boxes.push_back(text);
    return std::optional<int>(pc::kIdOk);
  };
  Click(list.window, kNorModifyImage);
  EXPECT_EQ(boxes, std::vector<std::string>{"Please select one item to modify !"});

  CMakeRomNorImageDlg entry(false);
  // Section and caption are given before Shown calls Init, so the window comes up with the values
  // of [Image 1].
  entry.SetSection("1", nor.Script());
  entry.SetCaption("Modify");
  Shown image(entry, list.window);
  EXPECT_EQ(image.window->GetTitle(), "Modify");
  // The script's 0x10020000 appears in the field without its 0x.
  EXPECT_EQ(TextOf(image.window, kNorImageBase), "10020000");
  EXPECT_TRUE(dynamic_cast<wxCheckBox*>(image.window->FindWindow(kNorImageExec))->GetValue());
  EXPECT_TRUE(wxtest::Screenshot(image.window, "make_rom_nor_image"));

  CAddPhyTypeDlg phy(false);
  Shown add(phy, list.window);
  EXPECT_EQ(add.window->GetTitle(), "Add PHY Type");
  EXPECT_TRUE(wxtest::Screenshot(add.window, "add_phy_type"));
  Click(add.window, kPhyCancel);
  EXPECT_EQ(add.window->Result(), pc::kIdCancel);
}

TEST(ComposerWindows, SpiDialogs) {
  SKIP_WITHOUT_DISPLAY();
  Folder folder;
  CMakeRomSpiDlg spi(folder.context);
  Shown list(spi);
  EXPECT_EQ(list.window->GetTitle(), "Make ROM (SPI)");
  EXPECT_EQ(RowsOf(list.window, kSpiImageList), 2);
  EXPECT_TRUE(wxtest::Screenshot(list.window, "make_rom_spi"));

  CMakeRomSpiImageDlg entry(false, true);
  entry.SetSection("0", spi.Script());
  entry.SetCaption("Modify");
  Shown image(entry, list.window);
  wxtest::Pump();
  // Bank mode: the system image starts at bank 0, without an address.
  EXPECT_EQ(TextOf(image.window, kSpiStartLabel), "Image start bank : 0x");
  EXPECT_TRUE(dynamic_cast<wxRadioButton*>(image.window->FindWindow(kSpiTypeSystem))->GetValue());
  EXPECT_FALSE(image.window->FindWindow(kSpiImageStart)->IsEnabled());
  EXPECT_EQ(TextOf(image.window, kSpiImageStart), "0");
  EXPECT_TRUE(wxtest::Screenshot(image.window, "make_rom_spi_image"));
  // Leaving the system type makes the start editable again, which shows that the radio button's
  // event reached the dialog.
  Click(image.window, kSpiTypeExecute);
  EXPECT_TRUE(image.window->FindWindow(kSpiImageStart)->IsEnabled());
}

TEST(ComposerWindows, NandDialogs) {
  SKIP_WITHOUT_DISPLAY();
  Folder folder;
  CMakeRomNandDlg nand(folder.context);
  Shown list(nand);
  EXPECT_EQ(list.window->GetTitle(), "Make ROM (NAND)");
  EXPECT_EQ(RowsOf(list.window, kNandImageList), 1);
  // Neither the script nor Folder's context names a block size, so this is the composer's default.
  EXPECT_EQ(dynamic_cast<wxChoice*>(list.window->FindWindow(kNandBlockSizeCombo))->GetStringSelection(), "16k");
  EXPECT_TRUE(wxtest::Screenshot(list.window, "make_rom_nand"));

  CMakeRomNandImageDlg entry(false);
  entry.SetSection("0", nand.Script());
  entry.SetCaption("Modify");
  Shown image(entry, list.window);
  wxtest::Pump();
  EXPECT_TRUE(dynamic_cast<wxRadioButton*>(image.window->FindWindow(kNandTypeSystem))->GetValue());
  EXPECT_FALSE(image.window->FindWindow(kNandImageExecAddress)->IsEnabled());
  // The system type disables the field but the script's 0x200 is still shown in it.
  EXPECT_EQ(TextOf(image.window, kNandImageExecAddress), "200");
  EXPECT_TRUE(wxtest::Screenshot(image.window, "make_rom_nand_image"));
}

TEST(ComposerWindows, ModalRunThroughAnEntryDialog) {
  SKIP_WITHOUT_DISPLAY();
  Folder folder;
  std::string rom = (folder.dir / "nand.bin").string();
  wxFrame* page = new wxFrame(nullptr, wxID_ANY, "page");
  page->Show();
  ComposerWindows runner(page);

  // While the composer runs modally: Modify through its modal entry dialog,
  // then Cancel. Each step runs inside the open dialog's event loop; boxes
  // are answered (and recorded) so that nothing waits for a user.
  std::vector<std::string> boxes;
  auto answer = [&](const std::string& text, const std::string&, unsigned) {
    boxes.push_back(text);
    return std::optional<int>(pc::kIdOk);
  };
  // Queued before MakeNandRom, because that call does not return until its dialog closes; the
  // dialog's own event loop then runs this function.
  wxTheApp->CallAfter([&] {
    ComposerWindow* list = TopComposer();
    ASSERT_NE(list, nullptr);
    list->Services().message_box_hook = answer;
    // Queued before the click on Modify for the same reason: Click comes back only after the entry
    // dialog has ended, so the steps for that dialog must already be waiting.
    wxTheApp->CallAfter([&, list] {
      ComposerWindow* entry = TopComposer();
      ASSERT_NE(entry, list);
      entry->Services().message_box_hook = answer;
      EXPECT_EQ(entry->GetTitle(), "Modify");
      EXPECT_EQ(TextOf(entry, kNandImageName), "system");
      Click(entry, kNandImageOk);
    });
    // Modify needs exactly one selected row.
    dynamic_cast<pc::ColumnSortListView*>(list->FindWindow(kNandImageList))->List().SelectItem(0);
    Click(list, kNandModifyImage);
    // The entry kept its number, so its row was replaced and not added a second time.
    EXPECT_EQ(RowsOf(list, kNandImageList), 1);
    Click(list, kNandCancel);
  });
  EXPECT_EQ(MakeNandRom(runner, folder.context, 0x4000), std::nullopt);
  EXPECT_EQ(boxes, std::vector<std::string>{});
  // Read back from disk: pressing OK in the entry dialog saves the entry, even though the composer
  // itself is cancelled afterwards.
  pc::CIniFile ini;
  ini.SetPath((folder.dir / "mkrom" / "nandrom.ini").string());
  ASSERT_TRUE(ini.ReadFile());
  // Folder's script has no Data key, so a "0" here can only come from that save.
  EXPECT_EQ(ini.GetValue("Image 0", "Data"), "0");  // the entry was written again
  EXPECT_EQ(ini.GetValue("Image 0", "System"), "1");
  page->Destroy();
  wxtest::Pump();
}

TEST(ComposerWindows, SaveChooserAddsTheDefaultExtension) {
  SKIP_WITHOUT_DISPLAY();
  TempDir dir;
  pc::FileChoice save;
  save.open = false;
  save.folder = dir.folder();
  save.default_extension = ".bin";
  save.filter = "Bin Files (*.bin)|*.bin|All Files (*.*)|*.*||";
  // A bare "rom" gains .bin, while "rom.img" keeps the extension that was typed.
  for (const auto& [typed, path] : {std::pair<std::string, std::string>{"rom", "rom.bin"}, {"rom.img", "rom.img"}}) {
    save.file_name = typed;
    auto* chooser = new pc::ChooseFileWindow(nullptr, save);
    wxtest::ShowAndWaitForPaint(chooser);
    EXPECT_EQ(std::filesystem::path(std::string(chooser->GetPath().utf8_str())).filename(), path);
    chooser->Destroy();
  }
  wxtest::Pump();
}

}  // namespace
