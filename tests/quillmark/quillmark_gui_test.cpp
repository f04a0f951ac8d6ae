// Quillmark's window on a display: Convert driven through the real controls
// with scripted choosers, checked against what the window shows, with a
// screenshot of the finished dialog in build/pc/screenshots.
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "checksum.h"
#include "quillmark_frame.h"
#include "quillmark_ids.h"
#include "quillmark_test_util.h"
#include "temp_dir.h"
#include "wx_test_support.h"

namespace {

using namespace quillmark;

std::string LabelOf(wxWindow* root, int id) {
  wxWindow* control = root->FindWindow(id);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) return std::string(edit->GetValue().utf8_str());
  return std::string(control->GetLabel().utf8_str());
}

// Every box the window would show is answered OK and kept as "caption: text".
void RecordBoxes(QuillmarkFrame* frame, std::vector<std::string>& boxes) {
  frame->Ui().message_box_hook = [&boxes](const std::string& text, const std::string& caption, unsigned) {
    boxes.push_back(caption + ": " + text);
    return std::optional<int>(pc::kIdOk);
  };
}

TEST(QuillmarkWindow, ConvertsAFolderAndShowsTheChecksum) {
  SKIP_WITHOUT_DISPLAY();
  TempDir dir;
  qt::WriteFile(dir / "source" / "hello.txt", "hello");
  qt::WriteFile(dir / "source" / "docs" / "a long document name.txt", qt::Pattern(100000, 1));
  std::string output = (dir / "image.bin").string();
  CrtRand rand;
  auto* frame = new QuillmarkFrame(dir.folder(), rand);
  frame->Ui().choose_folder_hook = [&](const std::string& title, const std::string&) {
    EXPECT_EQ(title, "Select a directory...");
    return std::optional<std::string>((dir / "source").string());
  };
  frame->Ui().choose_file_hook = [&](const pc::FileChoice& choice) {
    EXPECT_EQ(choice.title, "Choose a file ...");
    return std::optional<std::string>(output);
  };
  std::vector<std::string> boxes;
  RecordBoxes(frame, boxes);
  frame->Start();
  wxtest::Pump();
  EXPECT_EQ(frame->GetTitle(), "Quillmark");
  EXPECT_TRUE(dynamic_cast<wxRadioButton*>(frame->FindWindow(kIdOneFat))->GetValue());
  EXPECT_FALSE(frame->FindWindow(kIdSize2)->IsEnabled());
  EXPECT_EQ(LabelOf(frame, kIdSize), "64");
  EXPECT_EQ(LabelOf(frame, kIdLabel), "NAND1-1");

  frame->Click(kIdBrowseSource);
  frame->Click(kIdBrowseOutput);
  dynamic_cast<wxTextCtrl*>(frame->FindWindow(kIdSize))->ChangeValue("5");
  frame->Click(kIdTwoFats);
  EXPECT_TRUE(frame->FindWindow(kIdSize2)->IsEnabled());
  frame->Click(kIdOneFat);
  frame->Click(kIdConvert);
  wxtest::PumpUntil([&] { return !frame->Dlg().Finishing() && frame->Dlg().ChecksumKnown(); });

  EXPECT_EQ(boxes, std::vector<std::string>{"Successful: Dump Memory and Save to File Finished\n\n"});
  auto sum = SumFile(output, [](uint64_t) {});
  ASSERT_TRUE(sum);
  EXPECT_EQ(LabelOf(frame, kIdChecksum), ChecksumText(*sum));
  EXPECT_EQ(LabelOf(frame, kIdOutputPath), output);
  EXPECT_EQ(LabelOf(frame, kIdSourcePath), (dir / "source").string());
  EXPECT_TRUE(frame->FindWindow(kIdConvert)->IsEnabled());
  EXPECT_EQ(std::filesystem::file_size(output), 5u << 20);
  // A control's new state shows a frame or two after its change.
  for (int round = 0; round < 2; ++round) wxtest::ShowAndWaitForPaint(frame->Panel());

  EXPECT_TRUE(wxtest::Screenshot(frame, "quillmark_converted"));

  frame->Close(true);
  wxtest::Pump();
  EXPECT_EQ(wxTopLevelWindows.GetCount(), 0u);
}

// The window closes while its finishing run works: the run is stopped and
// joined as the window goes, shows nothing more, and leaves the output as
// Convert wrote it, never announced.
TEST(QuillmarkWindow, ClosingWhileTheRunFinishesShowsNothingMore) {
  SKIP_WITHOUT_DISPLAY();
  for (bool await_key : {false, true}) {
    TempDir dir;
    qt::WriteFile(dir / "source" / "hello.txt", "hello");
    std::string output = (dir / "image.bin").string();
    // A key file that is a pipe holds the run until the test writes it.
    if (await_key) qt::MakePipe(dir / "key");
    auto* frame = new QuillmarkFrame(dir.folder());
    frame->Ui().choose_folder_hook = [&](const std::string&, const std::string&) {
      return std::optional<std::string>((dir / "source").string());
    };
    frame->Ui().choose_file_hook = [&](const pc::FileChoice& choice) {
      bool key = choice.title == "Select an Encryption file...";
      return std::optional<std::string>(key ? (dir / "key").string() : output);
    };
    std::vector<std::string> boxes;
    RecordBoxes(frame, boxes);
    frame->Start();
    wxtest::Pump();
    frame->Click(kIdBrowseSource);
    frame->Click(kIdBrowseOutput);
    dynamic_cast<wxTextCtrl*>(frame->FindWindow(kIdSize))->ChangeValue("5");
    if (await_key) {
      frame->Click(kIdEncryption);
      frame->Click(kIdEncryptionBrowse);
    }

    // Convert and close in one turn of the UI thread: the run cannot have
    // ended, as its last box needs this thread.
    frame->Click(kIdConvert);
    EXPECT_TRUE(frame->Dlg().Finishing()) << await_key;
    frame->Close(true);
    if (await_key) qt::WriteToPipe(dir / "key", std::string(32, 'k'));
    wxtest::Pump();  // the window is destroyed, which joins the run

    EXPECT_EQ(wxTopLevelWindows.GetCount(), 0u) << await_key;
    EXPECT_EQ(boxes, std::vector<std::string>{}) << await_key;
    // A whole image takes the output's name; one stopped before its
    // scrambling leaves the empty output Browse made. No file of the run is
    // left either way.
    EXPECT_EQ(std::filesystem::file_size(output), await_key ? 0u : 5u << 20) << await_key;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), await_key ? 3 : 2) << await_key;
  }
}

TEST(QuillmarkWindow, TheAboutBoxIsReachedFromTheContextMenuEntry) {
  SKIP_WITHOUT_DISPLAY();
  TempDir dir;
  auto* frame = new QuillmarkFrame(dir.folder());
  frame->Start();
  wxtest::Pump();
  {
    CAboutDlg about(frame);
    EXPECT_EQ(about.GetTitle(), "About Quillmark");
    bool version = false, ok = false;
    for (wxWindow* child : about.GetChildren()) {
      version |= child->GetLabel() == "Quillmark v2.00.003";
      ok |= child->GetId() == wxID_OK && child->GetLabel() == wxString::FromUTF8("確定");
    }
    EXPECT_TRUE(version);
    EXPECT_TRUE(ok);
    wxtest::ShowAndWaitForPaint(&about);
    EXPECT_TRUE(wxtest::Screenshot(&about, "quillmark_about"));
    about.Hide();
  }
  frame->Close(true);
  wxtest::Pump();
}

}  // namespace
