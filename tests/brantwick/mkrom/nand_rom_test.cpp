// BuildNandRom against NAND ROM files laid out here from the file's own
// description: head, then entry, data and padding per image in start-block
// order.

#include <gtest/gtest.h>

#include "fake_ui_services.h"
#include "nand_rom.h"
#include "rom_test_support.h"
#include "temp_dir.h"

namespace {

using namespace romtest;

// `flags` goes into the script as lines of its own; `type` is the number expected for them in the
// ROM's entry and never reaches the script.
struct NandImage {
  int number;
  uint32_t start, exec;
  const char* flags;
  uint32_t type;
  std::string name;
  std::string data;
};

// Besides returning the text, this writes each image's data to a file in `dir`, so a test can
// remove or swap those files afterwards. Sections follow the vector's order.
std::string Script(const TempDir& dir, const std::vector<NandImage>& images) {
  std::string script = "[Target Image]\nImage=" + (dir / "nand.bin").string() + "\n";
  for (const auto& image : images) {
    char text[512];
    std::snprintf(text, sizeof text, "[Image %d]\nImage=%s\nName=%s\nExec=0x%x\nStart=0x%x\nEnd=0x0\n%s\n",
                  image.number, WriteFile(dir / ("image" + std::to_string(image.number) + ".bin"), image.data).c_str(),
                  image.name.c_str(), image.exec, image.start, image.flags);
    script += text;
  }
  return script;
}

TEST(NandRom, GoldenFilesAtTheBlockEdges) {
  struct Case {
    uint32_t block;
    std::vector<NandImage> images;  // in the order the file holds them
    std::vector<size_t> padding;
  } cases[] = {
      {0x4000,
       {{0, 0x0, 0x200, "System=1", 3, "system", Pattern(16368, 0)},  // (size + 16) fills the block: no padding
        {3, 0x10, 0x8000, "Data=1\nExecution=1", 1, "kernel", Pattern(16369, 3)},       // one byte over: 16383
        {1, 0x20, 0x0, "ROMFS=1", 2, "a-name-longer-than-thirty-two-characters", ""}},  // empty: 16 KB - 16
       {0, 16383, 16368}},
      {0x20000, {{0, 0x0, 0x200, "", 0, "no-type", Pattern(0x20000, 0)}}, {0x20000 - 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    TempDir dir;
    std::vector<NandImage> in_script = c.images;
    in_script.push_back({9, 0x0, 0x0, "Data=1", 0, "listed", Pattern(10, 9)});  // above 7: not built
    pc::CIniFile ini;
    ini.SetPath((dir / "nandrom.ini").string());
    pc::WriteTextFile(ini.GetPath(), Script(dir, in_script));
    ASSERT_TRUE(ini.ReadFile());
    pc::FakeUiServices ui;
    // Starts at -1 so that a count left unset cannot pass for a real one.
    int count = -1;
    ASSERT_EQ(brantwick::BuildNandRom(ini, c.block, ui, &count), 0);
    EXPECT_EQ(ui.MessageBoxes().at(0).text, "creation success !!");
    EXPECT_EQ(count, static_cast<int>(c.images.size()));

    // The head is 12 bytes: mark, number of images built, block size.
    std::string want = std::string("QZZ\xA5", 4) + U32(c.images.size()) + U32(c.block);
    for (size_t i = 0; i < c.images.size(); ++i) {
      const auto& image = c.images[i];
      // An entry is 64 bytes: 48 for number, name, type, exec and start, then 16 for mark, exec,
      // size and a zero. Those last 16 count towards the block with the data. With 16 KB blocks,
      // 16 + 16369 = 16385 bytes need 16383 of padding to reach two blocks; with 128 KB blocks, 16
      // + 131072 need 131056.
      want += U32(image.number) + Field(image.name, 32) + U32(image.type) + U32(image.exec) + U32(image.start) +
              "QZZ\xA5" + U32(image.exec) + U32(image.data.size()) + U32(0) + image.data +
              std::string(c.padding[i], '\xFF');
      // Entry, data and padding fill whole blocks but for 48 bytes.
      EXPECT_EQ((64 + image.data.size() + c.padding[i] - 48) % c.block, 0u);
    }
    std::string got = ReadFile(dir / "nand.bin");
    // Compared inside EXPECT_TRUE so that a failure prints the first difference and not two whole
    // binary files.
    EXPECT_TRUE(got == want) << FirstDifference(got, want);
  }
}

TEST(NandRom, FailuresLeaveNoPartialFile) {
  // `edit` may change the script's text or the files in the folder.
  struct Refusal {
    const char* what;
    std::function<void(std::string&, const TempDir&)> edit;
    const char* message;
  } refusals[] = {
      {"no target", [](std::string& s, const TempDir&) { s.replace(s.find("[Target Image]"), 14, "[Other]"); },
       "ERROR: Can't open  target file !"},
      {"missing image", [](std::string&, const TempDir& d) { std::filesystem::remove(d / "image1.bin"); },
       "ERROR: Can't open image file !"},
      {"image changing while read",
       [](std::string& s, const TempDir& d) {
         // Replaces the whole path, the folder plus the 10 characters of "image1.bin". Linux
         // reports a size of 0 for this /proc file although reading it gives text, so size and
         // content disagree.
         s.replace(s.find(d.folder() + "image1.bin"), d.folder().size() + 10, "/proc/self/status");
       },
       "ERROR: Can't read image file !"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    TempDir dir;
    std::string script =
        Script(dir, {{0, 0, 0x200, "System=1", 3, "s", Pattern(100, 0)}, {1, 1, 0, "Data=1", 0, "d", Pattern(100, 1)}});
    WriteFile(dir / "nand.bin", "an earlier ROM");
    // Runs once the image files exist and before the script is saved, so both kinds of edit take
    // effect.
    refusal.edit(script, dir);
    pc::CIniFile ini;
    ini.SetPath((dir / "nandrom.ini").string());
    pc::WriteTextFile(ini.GetPath(), script);
    ASSERT_TRUE(ini.ReadFile());
    // Listed after the edit, so an image removed on purpose is not missed later, while a leftover
    // temporary file would be noticed.
    auto files = FilesIn(dir.path());
    pc::FakeUiServices ui;
    EXPECT_EQ(brantwick::BuildNandRom(ini, 0x4000, ui), -1);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, refusal.message);
    // Two of the cases fail at the second image, after the first could be read, and the earlier
    // ROM must survive that too.
    EXPECT_EQ(ReadFile(dir / "nand.bin"), "an earlier ROM");
    EXPECT_EQ(FilesIn(dir.path()), files);
  }
}

}  // namespace
