// Helpers of the oracle tests of Convert: a host tree, one Convert through
// the dialog with a fake window, and the outside tools' verdict on a volume
// and on a partitioned image, with our own library's mount beside theirs.
#pragma once

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "ansi_text.h"
#include "fake_ui_services.h"
#include "fat_fixtures.h"
#include "quillmark_dlg.h"
#include "quillmark_ids.h"
#include "quillmark_test_util.h"
#include "storage/test_disk.h"
#include "temp_dir.h"

namespace qt {

using namespace quillmark;

// A file of every tree that our own library reads back.
constexpr const char* kMountedFile = "page plus one.bin";

// A host tree with what images must carry: long and nested names, names
// that meet in one short name, empty files and folders, files of 0, 1, 512,
// 4096 + 1 bytes and a few MB.
inline void MakeTree(const std::filesystem::path& root, unsigned seed) {
  const std::pair<const char*, size_t> files[] = {
      {"empty.txt", 0},
      {"one.bin", 1},
      {"sector.bin", 512},
      {kMountedFile, 4097},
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

// What our own library finds on a partition's volume: its size and one file.
struct Mounted {
  uint64_t sectors;
  std::string content;
  bool operator==(const Mounted&) const = default;
};
inline void PrintTo(const Mounted& m, std::ostream* out) {
  *out << m.sectors << " sectors, " << m.content.size() << " bytes";
}

// The image on a disk as long as its table says, mounted by our own
// library: every partition gets its volume, and kMountedFile has the
// content of the volume's tree.
inline void ExpectLibraryMounts(const std::string& image, uint64_t sectors, const std::vector<Mounted>& expected) {
  std::string disk_file = image + ".disk";
  std::filesystem::copy_file(image, disk_file);
  auto disk = sim::storage::TestDisk::file(disk_file, (UINT32)sectors);
  ASSERT_EQ(fsPhysicalDiskConnected(disk->pdisk()), 0);
  std::vector<Mounted> mounted;
  for (PARTITION_T* p = disk->pdisk()->ptPartList; p != nullptr; p = p->ptNextPart) {
    if (p->ptLDisk == nullptr) continue;  // the extended partition holds no volume itself
    std::vector<CHAR> path;
    ASSERT_TRUE(AnsiToWide(std::string(1, (char)p->ptLDisk->nDriveNo) + ":\\" + kMountedFile, 259, path));
    std::string content(1 << 16, 0);
    INT n = 0;
    INT h = fsOpenFile(path.data(), nullptr, FS_OPEN_READ);
    if (h >= 0) {
      fsReadFile(h, (UINT8*)content.data(), (INT)content.size(), &n);
      fsCloseFile(h);
    }
    mounted.push_back({p->uTotalSecN, content.substr(0, (size_t)n)});
  }
  fsUnmountPhysicalDisk(disk->pdisk());
  EXPECT_EQ(mounted, expected);
}

// A volume of an image: the tree it was made from, its size and label.
struct VolumeOf {
  std::filesystem::path tree;
  uint64_t sectors;
  std::string label;
};

// An image of the MBR layouts (one volume, or two behind an extended
// partition): sfdisk -V finds the table sound; the entries lie as the
// layout says, each volume's entry as long as the volume and the extended
// one holding the EBR's 63 sectors and the second volume; each partition,
// taken as its entry gives it, holds a volume of that size (minfo) with its
// tree and label (fsck.fat, mcopy); our own library mounts every volume.
// The image may end inside its last volume (the special processing).
inline void ExpectPartitionedImage(const std::string& image, const std::vector<VolumeOf>& volumes) {
  EXPECT_EQ(fixtures::table_problems(image), "") << image;
  using Entry = std::tuple<uint64_t, uint64_t, std::string>;
  std::vector<Entry> expected = {{63, volumes.at(0).sectors, "c"}};
  if (volumes.size() == 2) {
    uint64_t ebr = 63 + volumes[0].sectors;
    expected.push_back({ebr, 63 + volumes[1].sectors, "f"});
    expected.push_back({ebr + 63, volumes[1].sectors, "b"});
  }
  std::vector<fixtures::SfdiskPartition> parts = fixtures::partitions(image);
  std::vector<Entry> entries;
  for (const auto& p : parts) entries.push_back({p.start, p.size, p.type});
  ASSERT_EQ(entries, expected);
  std::vector<Mounted> mounted;
  for (size_t i = 0; i < volumes.size(); ++i) {
    const VolumeOf& v = volumes[i];
    std::string volume = Partition(image, parts[i == 0 ? 0 : 2], image + ".v" + std::to_string(i + 1));
    EXPECT_EQ(BootSectorSize(volume), v.sectors);
    ExpectVolumeHolds(volume, v.tree, v.label);
    mounted.push_back({v.sectors, qt::ReadFile(v.tree / kMountedFile)});
  }
  const auto& last = parts.back();
  ExpectLibraryMounts(image, last.start + last.size, mounted);
}

}  // namespace qt
