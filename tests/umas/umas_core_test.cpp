// Registration, probe and disconnect: which interfaces the driver takes, how
// many LUNs it brings up, the GUID, the callbacks, refusals that leave no
// record, and removal of the driver with devices on the bus.

#include <gtest/gtest.h>

#include "umas_support.h"

namespace umas_test {
namespace {

struct ProbeCase {
  const char* name;
  std::uint8_t subclass;
  std::uint8_t protocol;
  bool taken;
  const char* transport;  // the transport line the probe prints
  const char* command_set;
  int luns_on_the_device;
  // For bulk-only devices this follows the number of LUNs on the device, except that subclasses 2,
  // 3 and 5 stay at LUN 0. For protocols 0 and 1 it is 7.
  int highest_lun;  // what the driver settles on
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class Probe : public UmasTest, public testing::WithParamInterface<ProbeCase> {};

TEST_P(Probe, TakesTheInterfaceWithItsTransportAndCommandSet) {
  const ProbeCase& c = GetParam();
  MassStorageConfig config;
  config.subclass = c.subclass;
  config.protocol = c.protocol;
  UsbDisk disk(config);
  for (int i = 0; i < c.luns_on_the_device; ++i) disk.add_ram_lun(64);
  sim::console::clear();
  disk.plug();
  const std::string console = sim::console::take();
  // A refused interface must stay unclaimed in the USB core as well, so that another driver could
  // still take it.
  if (!c.taken) {
    EXPECT_TRUE(g_connected.empty());
    EXPECT_EQ(sim::usbh::device(disk.port)->actconfig->interface[0].driver, nullptr);
    return;
  }
  ASSERT_EQ(g_connected.size(), 1u);
  UMAS_DATA_T* umas = last_device();
  EXPECT_EQ(umas->subclass, c.subclass);
  EXPECT_EQ(umas->protocol, c.protocol);
  EXPECT_EQ(umas->max_lun, c.highest_lun);
  EXPECT_NE(console.find(std::string("Mass storage transport: ") + c.transport + "\n"), std::string::npos) << console;
  EXPECT_NE(console.find(std::string("Mass storage protocol: ") + c.command_set + "\n"), std::string::npos);
  // Every LUN the driver settled on has a drive record; those the device
  // has are disks.
  int records = 0;
  // A drive record exists for each LUN number up to max_lun whether or not a disk came up on it:
  // the UFI floppy has one LUN and max_lun 7, so 8 records and a single disk.
  for (UMAS_DRIVE_T* d = umas->drive_list; d != nullptr; d = d->next) ++records;
  EXPECT_EQ(records, c.highest_lun + 1);
  for (int lun = 0; lun <= c.highest_lun; ++lun)
    EXPECT_EQ(disk_of(umas, lun) != nullptr, lun < c.luns_on_the_device) << "LUN " << lun;
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, Probe,
    testing::Values(ProbeCase{"bulk_scsi_one_lun", 6, 0x50, true, "Bulk-only", "Transparent SCSI", 1, 0},
                    ProbeCase{"bulk_scsi_three_luns", 6, 0x50, true, "Bulk-only", "Transparent SCSI", 3, 2},
                    ProbeCase{"bulk_rbc", 1, 0x50, true, "Bulk-only", "Reduced Block Commands (RBC)", 1, 0},
                    ProbeCase{"bulk_8020i_one_lun_whatever_reported", 2, 0x50, true, "Bulk-only", "8020i", 2, 0},
                    ProbeCase{"bulk_qic", 3, 0x50, true, "Bulk-only", "QIC-157", 2, 0},
                    ProbeCase{"bulk_8070i", 5, 0x50, true, "Bulk-only", "8070i", 2, 0},
                    ProbeCase{"cbi_ufi_floppy", 4, 0, true, "Control/Bulk/Interrupt", "Uniform Floppy Interface (UFI)",
                              1, 7},
                    ProbeCase{"cb_scsi", 6, 1, true, "Control/Bulk", "Transparent SCSI", 1, 7},
                    ProbeCase{"subclass_7_not_matched", 7, 0x50, false, "", "", 1, 0},
                    ProbeCase{"protocol_2_not_matched", 6, 2, false, "", "", 1, 0}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

TEST_F(UmasTest, InterfaceWithoutTheEndpointsItsTransportNeedsIsRefused) {
  struct Case {
    std::uint8_t protocol;
    bool interrupt_endpoint;
    bool bulk_in;
  };
  // Protocol 0 is given without its interrupt endpoint and bulk-only without its bulk-in endpoint.
  // The device must have seen no command, which shows that the check comes before the first one.
  for (const Case c : {Case{0, false, true}, Case{0x50, false, false}}) {
    MassStorageConfig config;
    config.protocol = c.protocol;
    config.interrupt_endpoint = c.interrupt_endpoint;
    config.bulk_in_endpoint = c.bulk_in;
    UsbDisk disk(config);
    disk.add_ram_lun(64);
    sim::console::clear();
    disk.plug();
    EXPECT_NE(sim::console::take().find("Endpoint sanity check failed! Rejecting dev.\n"), std::string::npos);
    EXPECT_TRUE(g_connected.empty());
    EXPECT_EQ(disk.device->commands_seen(), 0);
  }
}

TEST_F(UmasTest, GetMaxLunStalledOrOutOfRangeIsBounded) {
  struct Case {
    bool stall;
    int answer;
    int highest;
  };
  // A stall gives LUN 0 alone, an answer of 9 is cut to 7, and 200 is not cut but taken as 0. The
  // stall must also be followed by one CLEAR_HALT, which the other two cases must not send.
  for (const Case c : {Case{true, -1, 0}, Case{false, 9, 7}, Case{false, 200, 0}}) {
    UsbDisk disk;
    disk.add_ram_lun(64);
    // The device is created here without being plugged in, so its answers can be set before the
    // probe asks for them.
    disk.make();
    disk.bulk().stall_get_max_lun(c.stall);
    disk.bulk().answer_max_lun(c.answer);
    disk.plug();
    ASSERT_NE(last_device(), nullptr);
    EXPECT_EQ(last_device()->max_lun, c.highest) << c.answer;
    EXPECT_EQ(disk.device->count("CLEAR_HALT 80"), c.stall ? 1 : 0);
    disk.unplug();
  }
}

TEST_F(UmasTest, TwoDevicesOfOneVendorAndProductShareTheirGuid) {
  UsbDisk a, b;
  a.add_ram_lun(64);
  b.add_ram_lun(64);
  sim::console::clear();
  a.plug();
  b.plug();
  ASSERT_EQ(g_connected.size(), 2u);
  // The GUID's first word is 0x04165011, and the console line below shows the other two as zero.
  // Equal GUIDs still belong to separate records, so a GUID cannot be used to tell two devices
  // apart.
  EXPECT_EQ(g_connected[0]->guid[0], 0x04165011u);
  EXPECT_EQ(std::vector<UINT32>(g_connected[0]->guid, g_connected[0]->guid + 3),
            std::vector<UINT32>(g_connected[1]->guid, g_connected[1]->guid + 3));
  const std::string console = sim::console::take();
  EXPECT_NE(console.find("New GUID 041650110000000000000000\n"), std::string::npos) << console;
  EXPECT_NE(g_connected[0], g_connected[1]);
}

TEST_F(UmasTest, DisconnectRunsTheCallbackTakesTheDisksBackAndFreesEverything) {
  UsbDisk disk;
  disk.add_ram_lun(64);
  disk.add_ram_lun(64);
  disk.plug();
  ASSERT_EQ(g_connected.size(), 1u);
  // Checked to be above zero so that the zero after the unplug proves something was freed.
  const int blocks_while_connected = sim::usbh::live_allocations();
  EXPECT_GT(blocks_while_connected, 0);
  sim::console::clear();
  disk.unplug();
  // By now the records are freed, so the two lists may be compared as pointer values but no entry
  // may be dereferenced.
  EXPECT_EQ(g_disconnected, g_connected);
  const std::string console = sim::console::take();
  EXPECT_NE(console.find("storage_disconnect called\n"
                         "storage_disconnect -- releasing main URB\n"
                         "storage_disconnect -- usb_unlink_urb() returned -22\n"),
            std::string::npos)
      << console;
  EXPECT_EQ(sim::usbh::live_allocations(), 0);
  EXPECT_EQ(sim::usbh::live_urbs(), 0);
  EXPECT_EQ(sim::usbh::live_devices(), 0);
  PDISK_T* disks = fsGetFullDiskInfomation();
  EXPECT_EQ(disks, nullptr);
}

TEST_F(UmasTest, RemovingTheDriverDisconnectsItsDevicesFirst) {
  UsbDisk disk;
  disk.add_ram_lun(64);
  disk.plug();
  ASSERT_EQ(g_connected.size(), 1u);
  UMAS_RemoveUmasCore();
  EXPECT_EQ(g_disconnected.size(), 1u);
  EXPECT_EQ(sim::usbh::live_allocations(), 0);
  EXPECT_EQ(fsGetFullDiskInfomation(), nullptr);
  // Registered again, the driver finds the device still on the bus.
  ASSERT_EQ(UMAS_InitUmasCore(), 0);
  // g_connected keeps its earlier entry, so the count of 2 means the one device was connected a
  // second time without being plugged again.
  EXPECT_EQ(g_connected.size(), 2u);
}

TEST_F(UmasTest, RegistrationRefusedByTheCoreGivesMinusOne) {
  // The driver is taken out first, since the fixture has it registered already.
  UMAS_RemoveUmasCore();
  sim::usbh::refuse_registration(true);
  sim::console::clear();
  EXPECT_EQ(UMAS_InitUmasCore(), -1);
  EXPECT_EQ(sim::console::take().find("registered"), std::string::npos);
  sim::usbh::refuse_registration(false);
  // A refused attempt must leave nothing that keeps a later one from working.
  EXPECT_EQ(UMAS_InitUmasCore(), 0);
  EXPECT_EQ(sim::console::take(), "USB Mass Storage support registered.\n");
}

TEST_F(UmasTest, OutOfMemoryAtAnyAllocationOfTheProbeLeavesNothingBehind) {
  // The allocations of one good plug, then each of them failing in turn: the
  // device is refused or a command fails, and nothing is left when it goes.
  std::uint64_t allocations = 0;
  {
    UsbDisk disk;
    disk.add_ram_lun(64);
    // The difference of the running counter gives the number of allocations of one good plug,
    // which is the upper bound of the loop below.
    const std::uint64_t before = sim::usbh::counters().allocations;
    disk.plug();
    allocations = sim::usbh::counters().allocations - before;
    disk.unplug();
  }
  ASSERT_GT(allocations, 4u);
  for (std::uint64_t n = 1; n <= allocations; ++n) {
    UsbDisk disk;
    disk.add_ram_lun(64);
    disk.make();
    // Armed after make(), so the count to n starts with the plug. It is switched off again before
    // the unplug, which must run undisturbed.
    sim::usbh::fail_allocation(static_cast<int>(n));
    disk.plug();
    sim::usbh::fail_allocation(0);
    disk.unplug();
    // Whether the device was taken is left open, as some failures cost only a command; what counts
    // is that nothing outlives the unplug.
    EXPECT_EQ(sim::usbh::live_allocations(), 0) << "allocation " << n;
    EXPECT_EQ(sim::usbh::live_urbs(), 0) << "allocation " << n;
    EXPECT_EQ(sim::usbh::live_devices(), 0) << "allocation " << n;
  }
  EXPECT_EQ(fsGetFullDiskInfomation(), nullptr);
}

}  // namespace
}  // namespace umas_test
