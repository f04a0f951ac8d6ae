// The board's volumes on Linux (by label, mounted by the desktop) and the
// device arrivals and removals taken from device snapshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "device_changes.h"
#include "temp_dir.h"
#include "volume_access.h"

namespace pc::device {
namespace {

namespace fs = std::filesystem;

// Node and Tree build device trees by hand, and a FixedDeviceSource hands them to the code under
// test in place of a real listing. ByLabelVolumes joins three inputs: the tree tells which USB
// device a disk belongs to, the by-label links give label and block node, and the mounts file
// gives the folder. DeviceChangeWatcher compares successive trees from its source, so the order of
// its polls matters.
DeviceNode Node(const std::string& id, std::vector<std::string> volumes = {}) {
  DeviceNode node;
  node.instance_id = id;
  node.volume_interfaces = std::move(volumes);
  return node;
}

// A device tree with the board's disk (below its USB device) and another
// USB disk of another vendor.
DeviceTree Tree(const fs::path& dev) {
  DeviceTree tree;
  const size_t board = tree.Add(Node("USB\\VID_0416&PID_5593\\SIM0001"));
  // The node names the whole disk sdb, while labels and mounts name partitions such as sdb1, which
  // have to be matched to it. Vendor and product stand only in the parent's id.
  tree.Add(Node("SCSI\\DISK\\6:0:0:0", {(dev / "sdb").string()}), board);
  const size_t stick = tree.Add(Node("USB\\VID_0781&PID_5567\\X"));
  tree.Add(Node("SCSI\\DISK\\7:0:0:0", {(dev / "sdc").string()}), stick);
  return tree;
}

TEST(ByLabelVolumesTest, OnlyTheBoardsMountedVolumes) {
  TempDir dir;
  const fs::path dev = dir / "dev", by_label = dir / "by-label";
  fs::create_directories(by_label);
  fs::create_directories(dev);
  for (const char* node : {"sdb1", "sdb2", "sdc1"}) std::ofstream(dev / node) << "";
  // The stick carries the board's label too; a third board volume is not
  // mounted.
  fs::create_symlink("../dev/sdc1", by_label / "NAND1-1");
  // In the link name \x2d stands for "-", so the label reads NAND1-2. The relative target resolves
  // from the by-label folder to dev/sdb1.
  fs::create_symlink("../dev/sdb1", by_label / "NAND1\\x2d2");
  fs::create_symlink("../dev/sdb2", by_label / "Other\\x20Label");
  // The mounts file writes a space as a backslash and three octal digits, so NAND1\0402 is \040
  // followed by a 2: "NAND1 2".
  std::ofstream(dir / "mounts") << dev.string() << "/sdc1 /media/user/NAND1-1 vfat rw 0 0\n"
                                << dev.string() << "/sdb1 /media/user/NAND1\\0402 vfat rw 0 0\n";
  FixedDeviceSource source;
  source.tree = Tree(dev);
  ByLabelVolumes volumes(source, by_label, dir / "mounts");
  const auto found = volumes.BoardVolumes();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].label, "NAND1-2");
  EXPECT_EQ(found[0].root, "/media/user/NAND1 2");
  // The last \x has no hex digits after it and stays as it is.
  EXPECT_EQ(UnescapeLabel("SD1\\x2d1\\x20x\\x"), "SD1-1 x\\x");
}

TEST(ByLabelVolumesTest, FilesOnAMountedVolume) {
  TempDir dir;
  FixedDeviceSource source;
  // Neither path exists, which does not matter here: the file calls are given the volume's root
  // directly.
  ByLabelVolumes volumes(source, dir / "none", dir / "none");
  const std::string root = (dir / "volume").string();
  fs::create_directories(root);
  std::ofstream(dir / "source.bin") << "abc";
  EXPECT_TRUE(volumes.MakeFolder(root, "sub"));
  EXPECT_TRUE(volumes.MakeFolder(root, "sub"));  // there already
  EXPECT_TRUE(volumes.CopyFile(dir / "source.bin", root, "sub/copy.bin"));
  // The new text differs in every byte and in length, so leftovers of the first copy would show.
  std::ofstream(dir / "source.bin") << "defg";
  EXPECT_TRUE(volumes.CopyFile(dir / "source.bin", root, "sub/copy.bin"));  // replaced
  auto file = volumes.OpenFile(root, "sub/copy.bin");
  ASSERT_TRUE(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*file), {}), "defg");
  EXPECT_FALSE(volumes.OpenFile(root, "missing.bin"));
  EXPECT_FALSE(volumes.CopyFile(dir / "missing.bin", root, "x.bin"));
}

TEST(DeviceChangeWatcherTest, ArrivalsAndRemovals) {
  FixedDeviceSource source;
  DeviceChangeWatcher watcher(&source);
  auto with = [](std::vector<std::string> ids) {
    DeviceTree tree;
    for (auto& id : ids) tree.Add(Node(id));
    return tree;
  };
  struct Step {
    std::optional<DeviceTree> tree;
    std::vector<uint32_t> events;
  };
  // The first poll only sets the starting point, so HUB raises nothing. A failed listing keeps the
  // last good tree: the next step is still compared with BOARD-9396 and gives one removal, then
  // one arrival. If the failure counted as an empty tree, unplug and replug events would appear
  // for devices that never left.
  const Step steps[] = {
      {with({"HUB"}), {}},                                                   // present at start
      {with({"HUB", "BOARD-9396"}), {kDeviceArrival}},                       // plugged in
      {std::nullopt, {}},                                                    // listing failed
      {with({"HUB", "BOARD-5593"}), {kDeviceRemoveComplete, kDeviceArrival}},  // new identity
      {with({"HUB", "BOARD-5593"}), {}},
      {with({"HUB"}), {kDeviceRemoveComplete}},  // unplugged
  };
  for (const Step& step : steps) {
    source.tree = step.tree;
    EXPECT_EQ(watcher.Poll(), step.events);
  }
  // A watcher without a source reports no events.
  EXPECT_TRUE(DeviceChangeWatcher(nullptr).Poll().empty());
}

}  // namespace
}  // namespace pc::device
