// The search for the wanted board's drives over fake device trees.
#include "usb_enum.h"

#include <gtest/gtest.h>

#include "fake_sysfs.h"
#include "temp_dir.h"
#include "text_file.h"

namespace writer {
namespace {

using pc::device::DeviceNode;
using pc::device::FixedDeviceSource;

// Exactly the 21 characters that take part in the comparison; anything behind them, such as a
// serial, does not count.
constexpr const char* kWanted = "USB\\VID_0416&PID_5593";

// A USB board with one disk whose volume shows as `drive` (none: no drive).
void AddBoard(DeviceTree& tree, const std::string& id, const std::string& volume, const std::string& drive,
              bool removable = true) {
  // A drive is found through a chain: the USB node has a disk child, the child's interface names a
  // volume, and a drive shows that volume. The flag `removable` belongs to the USB node; the disk
  // child is always added as not removable.
  size_t usb = tree.Add({id, removable, "", "Board " + volume, {}, {}, {}});
  tree.Add({"SCSI\\DISK\\" + volume, false, "", "disk", {"/dev/" + volume}, {}, {}}, usb);
  tree.interface_volumes.push_back({"/dev/" + volume, volume});
  if (!drive.empty()) tree.drives.push_back({drive, volume});
}

class UsbEnumTest : public testing::Test {
 protected:
  std::vector<std::string> Search(const std::string& wanted = kWanted) {
    DriveSearch search;
    // Each call starts from an empty search, so a second one in the same test does not inherit the
    // drives of the first.
    search.wanted_device_id = wanted;
    FindWantedDeviceDrives(source_, search, log_, console_);
    return search.g_drive_letters;
  }
  DeviceTree& Tree() {
    // The tree comes into being on first use. A source without one stands for a listing that
    // failed, which is not the same as an empty tree.
    if (!source_.tree) source_.tree.emplace();
    return *source_.tree;
  }

  FixedDeviceSource source_;
  TempDir dir_;
  pc::LogFile log_;
  pc::TraceConsole console_;
};

TEST_F(UsbEnumTest, CollectsOnlyTheDrivesOfTheWantedBoard) {
  AddBoard(Tree(), "USB\\VID_0416&PID_9396\\1", "sdb", "sg1");
  AddBoard(Tree(), "USB\\VID_0416&PID_5593\\2", "sdc", "sg2");
  // Differs from the wanted board in the last digit alone, so a comparison that stopped early
  // would let sg3 in.
  AddBoard(Tree(), "USB\\VID_0416&PID_5595\\3", "sdd", "sg3");
  EXPECT_EQ(Search(), (std::vector<std::string>{"sg2"}));
  EXPECT_TRUE(Search("USB\\VID_1234&PID_0000").empty());
}

TEST_F(UsbEnumTest, IdentifierComparesTwentyOneCharactersIgnoringCase) {
  AddBoard(Tree(), "usb\\vid_0416&pid_5593\\SERIAL-A", "sdb", "sg1");
  EXPECT_EQ(Search("USB\\VID_0416&PID_5593\\OTHER-SERIAL"), (std::vector<std::string>{"sg1"}));
  // The difference is in the 21st character, the last one compared.
  EXPECT_TRUE(Search("USB\\VID_0416&PID_5592").empty());
}

TEST_F(UsbEnumTest, FlagCarriesOverToANonUsbRemovableDeviceWalkedNext) {
  AddBoard(Tree(), "USB\\VID_0416&PID_5593\\2", "sdb", "sg1");
  // A removable card reader that is no USB device keeps the verdict of the
  // device walked before it.
  size_t reader = Tree().Add({"SD\\READER\\0", true, "", "reader", {"/dev/mmcblk0"}, {}, {}});
  (void)reader;
  Tree().interface_volumes.push_back({"/dev/mmcblk0", "mmcblk0"});
  Tree().drives.push_back({"mmc0", "mmcblk0"});
  // The order of adding matters: the reader has to come right after the matching board to take
  // over its verdict.
  EXPECT_EQ(Search(), (std::vector<std::string>{"sg1", "mmc0"}));
}

TEST_F(UsbEnumTest, VolumeWithoutDriveAndNonRemovableDevicesContributeNothing) {
  AddBoard(Tree(), "USB\\VID_0416&PID_5593\\1", "sdb", "");            // no drive shows its volume
  AddBoard(Tree(), "USB\\VID_0416&PID_5593\\2", "sdc", "sg2", false);  // not removable: never searched
  EXPECT_TRUE(Search().empty());
}

TEST_F(UsbEnumTest, RemovableChildIsWalkedOnceAndRemovalRelationsAreFollowed) {
  // A hub holding the board: both removable; the board is walked from the
  // second pass only, not again as the hub's child.
  size_t hub = Tree().Add({"USB\\VID_05E3&PID_0608\\HUB", true, "", "hub", {}, {}, {}});
  // The board has no disk child here; its volume hangs on a node that is named by instance id in
  // the removal relations, so that path is the one that finds the drive.
  size_t board = Tree().Add({"USB\\VID_0416&PID_5593\\1", true, "", "board", {}, {"STORAGE\\VOLUME\\1"}, {}}, hub);
  (void)board;
  Tree().Add({"STORAGE\\VOLUME\\1", false, "", "volume", {"vol1"}, {}, {}});
  Tree().interface_volumes.push_back({"vol1", "v1"});
  Tree().drives.push_back({"sg4", "v1"});
  // The list holds sg4 once, although the board can be reached both by itself and through the hub.
  EXPECT_EQ(Search(), (std::vector<std::string>{"sg4"}));
}

TEST_F(UsbEnumTest, RemovalRelationsThatLoopEndTheWalk) {
  // The board names itself as its own removal relation, the shortest possible loop.
  Tree().Add({"USB\\VID_0416&PID_5593\\1", true, "", "board", {"vol1"}, {"USB\\VID_0416&PID_5593\\1"}, {}});
  Tree().interface_volumes.push_back({"vol1", "v1"});
  Tree().drives.push_back({"sg4", "v1"});
  // Checks that the walk returns and has found the drive; how often the drive is listed is left
  // open.
  EXPECT_FALSE(Search().empty());
}

TEST_F(UsbEnumTest, UnreadableVolumeStopsThatNodesInterfaces) {
  // "lost" has no volume entry and stands before "vol1", so the drive behind "vol1" is not reached
  // although its own entries are complete.
  Tree().Add({"USB\\VID_0416&PID_5593\\1", true, "", "board", {"lost", "vol1"}, {}, {}});
  Tree().interface_volumes.push_back({"vol1", "v1"});
  Tree().drives.push_back({"sg4", "v1"});
  EXPECT_TRUE(Search().empty());
}

TEST_F(UsbEnumTest, FailedListingEndsTheSearch) {
  source_.tree.reset();
  EXPECT_TRUE(Search().empty());
}

TEST_F(UsbEnumTest, TracesInstanceIdsAndDescriptions) {
  AddBoard(Tree(), "USB\\VID_0416&PID_5593\\2", "sdb", "sg1");
  // A second drive on the same volume, to show how several are joined in the trace.
  Tree().drives.push_back({"sg7", "sdb"});
  // Has neither a friendly name nor a description, so the trace must fall back to "Device".
  Tree().Add({"USB\\VID_1111&PID_2222\\X", true, "", "", {}, {}, {}});
  ASSERT_TRUE(log_.Create(dir_ / "log.txt"));
  console_.Open();
  testing::internal::CaptureStdout();
  Search();
  const std::string out = testing::internal::GetCapturedStdout();
  // Closed before it is read back, so that buffered text has reached the file.
  log_.Close();
  // All instance ids come before the first description, which shows two passes. The drive list is
  // that of the whole search: the second device has no disk, yet its line names sg1 and sg7 too.
  EXPECT_EQ(out,
            "Instance id USB\\VID_0416&PID_5593\\2\n\n"
            "Instance id USB\\VID_1111&PID_2222\\X\n\n"
            "Device Descriptor Board sdb - Drive (sg1:,sg7:)\n"
            "Device Descriptor Device - Drive (sg1:,sg7:)\n");
  // The log has the same content in another form: no "Instance id" in front, and the blank line
  // stands before a description instead of after an id.
  EXPECT_EQ(*pc::ReadBinaryFile(dir_ / "log.txt"),
            "USB\\VID_0416&PID_5593\\2\nUSB\\VID_1111&PID_2222\\X\n"
            "\nDevice Descriptor Board sdb - Drive (sg1:,sg7:)\n"
            "\nDevice Descriptor Device - Drive (sg1:,sg7:)\n");
}

TEST_F(UsbEnumTest, DescriptionPrefersFriendlyNameAndIsCutToItsRoom) {
  Tree().Add({"USB\\VID_0416&PID_5593\\1", true, "Friendly", "Desc", {}, {}, {}});
  DriveSearch search;
  // Set by hand, because no search runs here to fill it in.
  search.tree = &Tree();
  EXPECT_EQ(DescribeDeviceDrives(search, 0, 512), "Friendly");
  // A room of 5 keeps 4 characters; one place stays reserved.
  EXPECT_EQ(DescribeDeviceDrives(search, 0, 5), "Frie");
}

TEST(UsbEnumSysfsTest, FindsTheWantedBoardsDrivesInASysfsFolder) {
  TempDir dir;
  FakeSysfs sysfs(dir.path());
  // The same vendor but another product, so sg1 must stay out.
  sysfs.Disk(sysfs.UsbDevice("1-1", "0416", "9396", "", "Boot ROM"), 5, "sdb", "sg1");
  auto board = sysfs.UsbDevice("1-2", "0416", "5593", "A1", "Writer");
  sysfs.Disk(board, 6, "sdc", "sg2");
  auto hub = sysfs.UsbDevice("1-3", "05e3", "0608", "", "Hub");
  // The same kind of board behind a hub: its serial differs, it matches too.
  sysfs.Disk(sysfs.UsbDevice("1-3.1", "0416", "5593", "B2", "Writer", hub), 7, "sdd", "sg3");
  // A disk of the board without an sg node: a volume without a drive.
  sysfs.Disk(sysfs.UsbDevice("1-4", "0416", "5593", "C3", "Writer"), 8, "sde", "");

  pc::device::SysfsDeviceSource source(dir.path());
  pc::LogFile log;
  pc::TraceConsole console;
  DriveSearch search;
  // Written in lower case, so this path too depends on a comparison that ignores case.
  search.wanted_device_id = "usb\\vid_0416&pid_5593";
  FindWantedDeviceDrives(source, search, log, console);
  EXPECT_EQ(search.g_drive_letters, (std::vector<std::string>{"sg2", "sg3"}));
}

}  // namespace
}  // namespace writer
