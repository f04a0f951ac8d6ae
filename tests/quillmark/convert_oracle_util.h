// Helpers of the oracle tests of Convert: a host tree, one Convert through
// the dialog with a fake window, and the outside tools' verdict on a volume.
#pragma once

#include <filesystem>
#include <string>

#include "fake_ui_services.h"
#include "fat_fixtures.h"
#include "quillmark_dlg.h"
#include "quillmark_ids.h"
#include "quillmark_test_util.h"
#include "temp_dir.h"

namespace qt {

using namespace quillmark;

// A host tree with what images must carry: long and nested names, names
// that meet in one short name, empty files and folders, files of 0, 1, 512,
// 4096 + 1 bytes and a few MB.
inline void MakeTree(const std::filesystem::path& root, unsigned seed) {
  const std::pair<const char*, size_t> files[] = {
      {"empty.txt", 0},
      {"one.bin", 1},
      {"sector.bin", 512},
      {"page plus one.bin", 4097},
      {"big file.bin", 3 << 20},
      {"A Long File Name With Spaces, More Than Thirteen Characters.txt", 100},
      {"folder one/folder two/deep file.txt", 2000},
      {"folder one/a b.txt", 10},
      {"folder one/a_b.txt", 11},
      {"file.longext", 12},
      {"file.lon", 13},
      {"naïve café.txt", 14},
      {"Mixed.Case.Name.TXT", 15},
      {".hidden", 16},
      {"folder one/.config.json", 17},
  };
  for (const auto& [name, size] : files) qt::WriteFile(root / name, qt::Pattern(size, seed + (unsigned)size));
  std::filesystem::create_directories(root / "empty folder");
}

// One Convert through the dialog, answered by a fake window.
struct ConvertRun {
  pc::FakeUiServices ui;
  CQuillmarkDlg dlg;
  // The program's folder is 'exe_dir' (with a trailing '/').
  explicit ConvertRun(const std::string& exe_dir)
      : dlg(ui, exe_dir, ProgramRand(), [] { return std::string("2026.1.1"); }, [](const std::string&) {}) {
    dlg.OnInitDialog();
  }
  void Source(int id, const std::filesystem::path& path) {
    ui.QueueFolder(path.string());
    id == kIdSourcePath ? dlg.OnBrowseSource() : dlg.OnBrowseSource2();
  }
  // One volume of 'size_mb' from a tree made at 'tree'.
  void OneTree(const std::filesystem::path& tree, unsigned seed, const std::string& size_mb) {
    MakeTree(tree, seed);
    Source(kIdSourcePath, tree);
    ui.SetText(kIdSize, size_mb);
  }
  // True when the run said "Successful"; when 'must' a failure's messages
  // fail the test.
  bool Convert(const std::string& output, bool must = true) {
    size_t before = ui.MessageBoxes().size();
    ui.QueueFile(output);
    dlg.OnBrowseOutput();
    dlg.OnConvert();
    dlg.JoinFinishing();
    ui.RunPosted();
    std::vector<pc::FakeUiServices::MessageBoxCall> boxes = ui.MessageBoxes();
    for (size_t i = before; i < boxes.size(); ++i)
      if (boxes[i].caption == "Successful") return true;
    for (size_t i = before; must && i < boxes.size(); ++i) ADD_FAILURE() << boxes[i].text;
    return false;
  }
};

// Bytes [offset, offset + length) of a file as a file of its own.
inline std::string Slice(const std::string& image, uint64_t offset, uint64_t length, const std::string& to) {
  fixtures::must("dd status=none bs=512 if='" + image + "' of='" + to + "' skip=" + std::to_string(offset / 512) +
                 " count=" + std::to_string(length / 512));
  return to;
}

// The sectors a volume's boot sector says it has, as minfo reads them.
inline uint64_t BootSectorSize(const std::string& volume) {
  auto fields = fixtures::minfo(volume);
  uint64_t small = std::stoull(fields["small size"]);
  return small != 0 ? small : std::stoull(fields["big size"]);
}

// The partition as the table gives it, taken from the image; a trimmed
// image ends inside it, and the rest of it reads as zeros.
inline std::string Partition(const std::string& image, const fixtures::SfdiskPartition& part, const std::string& to) {
  Slice(image, part.start * 512, part.size * 512, to);
  std::filesystem::resize_file(to, part.size * 512);
  return to;
}

// The volume gives back exactly the tree.
inline void ExpectVolumeHolds(const std::string& volume, const std::filesystem::path& tree, const std::string& label) {
  EXPECT_EQ(fixtures::fsck_problems(volume), "") << volume;
  std::filesystem::path out = volume + ".out";
  std::filesystem::create_directories(out);
  fixtures::must("LC_ALL=C.UTF-8 mcopy -s -n -i '" + volume + "' '::*' '" + out.string() + "/'");
  EXPECT_EQ(fixtures::run("diff -r '" + tree.string() + "' '" + out.string() + "'").out, "") << volume;
  EXPECT_NE(fixtures::must("mlabel -s -i '" + volume + "' ::").find(label), std::string::npos);
}

}  // namespace qt
