// The device-tree model read from a fake sysfs folder.
#include "device_tree.h"

#include <gtest/gtest.h>

#include "fake_sysfs.h"
#include "sg_scsi_device.h"
#include "temp_dir.h"

namespace pc::device {
namespace {

// The tests lay out a small sysfs folder, have ReadSysfsDeviceTree turn it into a tree, and check
// the nodes, drives and ports that come out. Nodes refer to their children by index in the node
// list, so the order of that list is checked first and the later checks by index rest on it.
// SgNodeIsOnUsb is given the folder itself, not the tree. The folder has to be filled before the
// read: a device added later shows only after another read.
TEST(DeviceTreeTest, SysfsGivesUsbDevicesDisksDrivesAndPorts) {
  TempDir dir;
  FakeSysfs sysfs(dir.path());
  auto board = sysfs.UsbDevice("1-1", "0416", "5593", "", "Writer");
  sysfs.Disk(board, 6, "sdb", "sg2");
  auto reader = sysfs.UsbDevice("1-2", "0bda", "0129", "R1", "Reader", {}, "fixed");
  sysfs.Disk(reader, 7, "sdc", "");  // no sg node: a volume without a drive
  sysfs.AcmPort(board, 3, "Halvern ARM 926-Based MCU Ports");

  auto tree = ReadSysfsDeviceTree(dir.path());
  ASSERT_TRUE(tree);
  std::vector<std::string> ids;
  for (const auto& node : tree->nodes) ids.push_back(node.instance_id);
  // The last part of a USB id is the serial where there is one (R1), else the bus name (1-1). Hex
  // digits become upper case, so 0bda gives 0BDA. A disk comes right after its own USB device,
  // before the next one.
  EXPECT_EQ(ids,
            (std::vector<std::string>{"USB\\VID_1D6B&PID_0002\\usb1", "USB\\VID_0416&PID_5593\\1-1",
                                      "SCSI\\DISK\\6:0:0:0", "USB\\VID_0BDA&PID_0129\\R1", "SCSI\\DISK\\7:0:0:0"}));
  // The hub's removable file says "unknown", which counts as not removable, just as "fixed" does.
  EXPECT_FALSE(tree->nodes[0].removable);  // root hub
  EXPECT_TRUE(tree->nodes[1].removable);
  EXPECT_FALSE(tree->nodes[3].removable);  // on a fixed port
  EXPECT_EQ(tree->nodes[0].children, (std::vector<size_t>{1, 3}));
  EXPECT_EQ(tree->nodes[1].children, (std::vector<size_t>{2}));
  EXPECT_EQ(tree->nodes[1].description, "Writer");
  EXPECT_EQ(tree->nodes[2].volume_interfaces, (std::vector<std::string>{"/dev/sdb"}));
  // The name is found although sdc has no entry among the drives.
  EXPECT_EQ(tree->VolumeName("/dev/sdc"), "sdc");
  ASSERT_EQ(tree->drives.size(), 1u);
  EXPECT_EQ(tree->drives[0].drive, "sg2");
  EXPECT_EQ(tree->drives[0].volume_name, "sdb");

  EXPECT_EQ(tree->device_classes, (std::vector<std::string>{"MCUPorts"}));
  ASSERT_EQ(tree->ports.size(), 1u);
  // The number is carried over from the tty name: ttyACM3 gives COM3, while the path keeps the
  // Linux name.
  EXPECT_EQ(tree->ports[0].port_name, "COM3");
  EXPECT_EQ(tree->ports[0].path, "/dev/ttyACM3");
  EXPECT_EQ(tree->ports[0].description, "Halvern ARM 926-Based MCU Ports");

  EXPECT_TRUE(SgNodeIsOnUsb(dir.path(), "sg2"));
  // No sg9 was made; a missing node gives a plain false.
  EXPECT_FALSE(SgNodeIsOnUsb(dir.path(), "sg9"));
}

TEST(DeviceTreeTest, DiskOutsideUsbIsATopNodeAndNotOnUsb) {
  TempDir dir;
  FakeSysfs sysfs(dir.path());
  // No USB device is made along this PCI path, so the disk has no USB node to hang below.
  sysfs.Disk(dir.path() / "devices" / "pci0000:00" / "0000:00:17.0" / "ata1", 0, "sda", "sg0");
  auto tree = ReadSysfsDeviceTree(dir.path());
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->nodes.size(), 2u);  // the root hub and the disk, neither below the other
  EXPECT_TRUE(tree->nodes[0].children.empty());
  EXPECT_EQ(tree->nodes[1].instance_id, "SCSI\\DISK\\0:0:0:0");
  EXPECT_FALSE(SgNodeIsOnUsb(dir.path(), "sg0"));
}

TEST(DeviceTreeTest, PortsOfOtherDriversAndAFolderWithoutUsbAreLeftOut) {
  TempDir dir;
  // This has to come before FakeSysfs, whose constructor already creates the USB folder and the
  // root hub. Without them the result is no tree at all, not an empty one.
  EXPECT_FALSE(ReadSysfsDeviceTree(dir.path()));
  FakeSysfs sysfs(dir.path());
  auto modem = sysfs.UsbDevice("1-3", "1234", "5678", "", "Modem product");
  sysfs.AcmPort(modem, 0, "", "option");
  auto tree = ReadSysfsDeviceTree(dir.path());
  ASSERT_TRUE(tree);
  EXPECT_TRUE(tree->device_classes.empty());
  EXPECT_TRUE(tree->ports.empty());

  sysfs.AcmPort(sysfs.UsbDevice("1-4", "0416", "5593", "", "Board product"), 1, "");
  tree = ReadSysfsDeviceTree(dir.path());
  // The modem's port is still in the folder, so a count of one also shows that it stays left out.
  ASSERT_EQ(tree->ports.size(), 1u);
  EXPECT_EQ(tree->ports[0].description, "Board product");  // no interface text: the product
}

}  // namespace
}  // namespace pc::device
