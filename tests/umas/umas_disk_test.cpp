// The SCSI disk glue: LUN bring-up and rescan, the FAT disk of a LUN, sector
// reads and writes with their bounds and retries, units the glue refuses, the
// command gate, and a device that goes away while its disks are mounted.

#include <gtest/gtest.h>

#include <cstring>

#include "fat_files.h"
#include "fat_test_util.h"
#include "umas_internal.h"
#include "umas_support.h"

namespace umas_test {
namespace {

using Bytes = std::vector<UINT8>;

TEST_F(UmasTest, LunBecomesAFatDiskFilledFromInquiryAndReadCapacity) {
  UsbDisk stick;
  stick.add_ram_lun(64);
  stick.target.set_identity(0, "Kingfish", "DataTraveler 2.0");
  // READ CAPACITY gives the address of the last block, not a count: 0x3FFFF means 0x40000 = 262144
  // sectors. The RAM medium has just 64, so the size is taken from the report. 262144 sectors of
  // 512 bytes are 131072 KB, the unit of uDiskSize.
  stick.target.report_capacity(0, 0x3FFFF, 512);
  sim::console::clear();
  stick.plug();
  ASSERT_NE(last_device(), nullptr);
  PDISK_T* disk = disk_of(last_device(), 0);
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->nDiskType, FS_DISK_USB);
  EXPECT_STREQ(disk->szManufacture, "Kingfish");
  EXPECT_STREQ(disk->szProduct, "DataTraveler 2.0");
  EXPECT_STREQ(disk->szSerialNo, "");
  EXPECT_EQ(disk->uTotalSectorN, 0x40000u);
  EXPECT_EQ(disk->nSectorSize, 512);
  EXPECT_EQ(disk->uDiskSize, 131072u);
  EXPECT_EQ(disk->nPreferDriveNo, 'C');
  EXPECT_EQ(static_cast<UMAS_DRIVE_T*>(disk->pvPrivate)->lun_no, 0);
  EXPECT_EQ(disk->ptDriver->read, umas_disk_read);
  const std::string console = sim::console::take();
  // One unbroken piece of output, so it also fixes the order of the commands: INQUIRY, TEST UNIT
  // READY, REQUEST SENSE, READ CAPACITY.
  EXPECT_NE(console.find("\n\n\n******* Read lun 0 ******\n\n"
                         "INQUIRY ==>\n"
                         "Fixing INQUIRY data to show SCSI rev 2\n"
                         "Manufacture: Kingfish\n"
                         "Product: DataTraveler 2.0\n"
                         "Serail number: \n"
                         "TEST UNIT READY ==>\n"
                         "REQUEST SENSE ==>\n"
                         "REQUEST_SENSE - no sense\n"
                         "READ CAPACITY ==>\n"
                         "USB disk found: size=128 MB, uTotalSectorN=262144\n"),
            std::string::npos)
      << console;
}

TEST_F(UmasTest, EveryLunOfAStickIsItsOwnDiskAndTheHighestConnectsFirst) {
  UsbDisk stick;
  // The sizes 64, 80 and 96 tell the LUNs apart in the checks below.
  for (int i = 0; i < 3; ++i) stick.add_ram_lun(64 + 16 * i);
  stick.plug();
  ASSERT_NE(last_device(), nullptr);
  for (int lun = 0; lun < 3; ++lun) {
    PDISK_T* disk = disk_of(last_device(), lun);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->uTotalSectorN, 64u + 16 * lun);
    // The preferred letter follows the LUN number and not the order of connection, so LUN 0 asks
    // for C: although it is connected last.
    EXPECT_EQ(disk->nPreferDriveNo, 'C' + lun);
  }
  // The disk list is in connection order: LUN 2 first.
  PDISK_T* copy = fsGetFullDiskInfomation();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->uTotalSectorN, 96u);
  fsReleaseDiskInformation(copy);
}

TEST_F(UmasTest, UnitAttentionThreeTimesGivesTheLunUpUntilARescan) {
  UsbDisk stick;
  stick.add_ram_lun(64);
  // Bring-up tries TEST UNIT READY three times, so three unit attentions use up every try. A
  // fourth answer would have been good, which is why the rescan further down succeeds.
  stick.target.unit_attention(0, 3);
  sim::console::clear();
  const sim::clock::Micros start = sim::clock::now();
  stick.plug();
  ASSERT_NE(last_device(), nullptr);
  EXPECT_EQ(disk_of(last_device(), 0), nullptr);
  EXPECT_EQ(std::count(stick.target.commands(0).begin(), stick.target.commands(0).end(), 0x00), 3);
  // Three tries have two pauses between them, each of at least 10 board ticks.
  EXPECT_GE(sim::clock::now() - start, 2 * 10 * sim::clock::kMicrosPerBoardTick);
  EXPECT_EQ(sim::console::take().find("READ CAPACITY ==>"), std::string::npos);

  UMAS_ScanAllDevice();
  PDISK_T* disk = disk_of(last_device(), 0);
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->uTotalSectorN, 64u);
  EXPECT_STREQ(disk->szManufacture, "");  // a rescan reads no names
  // 64 sectors are 32 KB, which rounds down to 0 MB.
  EXPECT_NE(sim::console::take().find("*************************\n* READ CAPACITY         *\n"
                                      "*************************\n"
                                      "USB disk found: size=0 MB, uTotalSectorN=64\n"),
            std::string::npos);
  UMAS_ScanAllDevice();  // connected LUNs are left alone
  EXPECT_EQ(disk_of(last_device(), 0), disk);
}

TEST_F(UmasTest, UnitAttentionOnceIsWaitedOutAtBringUp) {
  UsbDisk stick;
  stick.add_ram_lun(64);
  stick.target.unit_attention(0, 1);
  stick.plug();
  EXPECT_NE(disk_of(last_device(), 0), nullptr);
}

TEST_F(UmasTest, LunWithoutMediumIsGivenUpAndConnectsAfterTheMediumComes) {
  UsbDisk reader;
  reader.add_ram_lun(64);
  reader.target.remove_medium(0);
  sim::console::clear();
  reader.plug();
  // A missing medium is answered with a sense other than unit attention, which the glue reports
  // and gives up on.
  EXPECT_NE(sim::console::take().find("TEST_UNIT_READY not UNIT_ATTENTION!\n"), std::string::npos);
  EXPECT_EQ(disk_of(last_device(), 0), nullptr);
  UMAS_ScanAllDevice();
  EXPECT_EQ(disk_of(last_device(), 0), nullptr);
  auto card = TestDisk::ram(128);
  reader.target.change_medium(0, *card);
  // The change raises a unit attention. A scan that meets it uses it up, so it may take the second
  // one to connect the card.
  UMAS_ScanAllDevice();  // the unit attention of the change
  UMAS_ScanAllDevice();
  ASSERT_NE(disk_of(last_device(), 0), nullptr);
  EXPECT_EQ(disk_of(last_device(), 0)->uTotalSectorN, 128u);
}

TEST_F(UmasTest, UnitsOfOtherBlockSizesAreNotConnected) {
  UsbDisk stick;
  stick.add_ram_lun(64, 512);
  stick.add_ram_lun(64, 2048);
  stick.add_ram_lun(64, 4096);
  sim::console::clear();
  stick.plug();
  ASSERT_NE(last_device(), nullptr);
  EXPECT_NE(disk_of(last_device(), 0), nullptr);
  EXPECT_EQ(disk_of(last_device(), 1), nullptr);
  EXPECT_EQ(disk_of(last_device(), 2), nullptr);
  const std::string console = sim::console::take();
  EXPECT_NE(console.find("USB disk block size 2048 not supported!\n"), std::string::npos);
  EXPECT_NE(console.find("USB disk block size 4096 not supported!\n"), std::string::npos);
  UMAS_ScanAllDevice();  // a rescan refuses them too
  EXPECT_EQ(disk_of(last_device(), 1), nullptr);
}

TEST_F(UmasTest, CapacityAnswersAreBoundedBeforeTheySizeTheDisk) {
  struct Case {
    UINT32 last;
    UINT32 block;
    bool connected;
    UINT32 sectors;
  };
  // The disk size is the last address plus one. With 0xFFFFFFFF that sum would wrap to 0, so it is
  // held at 0xFFFFFFFF. The other three have block sizes other than 512 (far too large, zero, and
  // 520) and get no disk.
  for (const Case c : {Case{0xFFFFFFFFu, 512, true, 0xFFFFFFFFu}, Case{100, 0x40000000u, false, 0},
                       Case{100, 0, false, 0}, Case{100, 520, false, 0}}) {
    UsbDisk stick;
    stick.add_ram_lun(64);
    stick.target.report_capacity(0, c.last, c.block);
    stick.plug();
    ASSERT_NE(last_device(), nullptr);
    PDISK_T* disk = disk_of(last_device(), 0);
    EXPECT_EQ(disk != nullptr, c.connected) << c.block;
    if (disk != nullptr) {
      EXPECT_EQ(disk->uTotalSectorN, c.sectors);
    }
    stick.unplug();
  }
}

class SectorIo : public UmasTest {
 protected:
  void SetUp() override {
    UmasTest::SetUp();
    stick_.add_ram_lun(128);
    stick_.plug();
    ASSERT_NE(last_device(), nullptr);
    disk_ = disk_of(last_device(), 0);
    ASSERT_NE(disk_, nullptr);
    // The counters are global and bring-up may have moved them, so they start from zero here and
    // the tests can check exact values.
    _umas_error_count = 0;
    _umas_data_count = 0;
    sim::console::clear();
  }
  UsbDisk stick_;
  PDISK_T* disk_ = nullptr;
};

TEST_F(SectorIo, ReadsAndWritesReachTheMediumAndPutTheOwnBufferBack) {
  Bytes out(3 * 512);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<UINT8>(i * 13);
  // A transfer points the srb at the caller's buffer for its duration. Unless the old pointer is
  // put back, the next command that relies on the srb's own buffer would use memory the caller may
  // have freed.
  UINT8* own = last_device()->srb->request_buff;
  EXPECT_EQ(umas_disk_write(disk_, 5, 3, out.data(), FALSE), 0);
  Bytes stored(3 * 512);
  // Read straight from the medium, so a mistake made alike in the write and read paths cannot
  // hide.
  stick_.media[0]->load(5, 3, stored.data());
  EXPECT_EQ(stored, out);
  Bytes in(3 * 512);
  EXPECT_EQ(umas_disk_read(disk_, 5, 3, in.data()), 0);
  EXPECT_EQ(in, out);
  EXPECT_EQ(_umas_data_count, 6u);
  EXPECT_EQ(last_device()->srb->request_buff, own);
  const sim::usbh::CommandBlock& read = stick_.device->last_command_block();
  EXPECT_EQ(Bytes(read.bytes.begin(), read.bytes.begin() + 10), (Bytes{0x28, 0, 0, 0, 0, 5, 0, 0, 3, 0}));
}

TEST_F(UmasTest, LongTransfersGoInPiecesThatFitTheWaitEvenAtFullSpeed) {
  // 6 MB in one call: as one transfer it would take longer than the 5 s a
  // bulk transfer may, at full speed.
  constexpr INT kSectors = 12000;
  UsbDisk stick;
  stick.add_ram_lun(kSectors + 16);
  stick.plug(sim::usbh::Speed::full);
  ASSERT_NE(last_device(), nullptr);
  PDISK_T* disk = disk_of(last_device(), 0);
  Bytes out(static_cast<size_t>(kSectors) * 512);
  // Adding the sector number makes neighbouring sectors differ; with i alone every sector would
  // hold the same 512 bytes, and pieces put in the wrong place would go unnoticed.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<UINT8>(i / 512 + i);
  const size_t first = stick.device->command_blocks().size();
  EXPECT_EQ(umas_disk_write(disk, 3, kSectors, out.data(), FALSE), 0);
  Bytes in(out.size());
  EXPECT_EQ(umas_disk_read(disk, 3, kSectors, in.data()), 0);
  EXPECT_TRUE(in == out);
  UINT32 sectors = 0;
  const auto& blocks = stick.device->command_blocks();
  for (size_t i = first; i < blocks.size(); ++i) {
    const sim::usbh::CommandBlock& b = blocks[i];
    // The write commands in the list are skipped, so the sum covers the read alone.
    if (b.bytes[0] != 0x28) continue;
    const UINT32 count = b.bytes[7] << 8 | b.bytes[8];
    // 128 sectors are 64 KB. 12000 sectors therefore need at least 94 commands: 93 full ones make
    // 11904, and 96 sectors are left.
    EXPECT_LE(count, 128u);
    sectors += count;
  }
  EXPECT_EQ(sectors, static_cast<UINT32>(kSectors));
  EXPECT_EQ(stick.device->count("RESET"), 0);
}

TEST_F(SectorIo, SectorBeyondTheDiskIsRefusedWithoutTraffic) {
  Bytes buffer(512);
  const std::uint64_t urbs = sim::usbh::counters().urbs_submitted;
  // The disk has sectors 0 to 127, so 128 is the first address to be refused.
  EXPECT_EQ(umas_disk_read(disk_, 128, 1, buffer.data()), -1);
  EXPECT_EQ(umas_disk_write(disk_, 200, 1, buffer.data(), FALSE), -1);
  EXPECT_EQ(sim::usbh::counters().urbs_submitted, urbs);
  EXPECT_EQ(sim::console::take(),
            "umas_disk_read - exceed disk size! (128/128)\numas_disk_write - exceed disk size! (200/128)\n");
  // A disk that says it has no sectors is read anyway.
  disk_->uTotalSectorN = 0;
  EXPECT_EQ(umas_disk_read(disk_, 7, 1, buffer.data()), 0);
  EXPECT_GT(sim::usbh::counters().urbs_submitted, urbs);
  disk_->uTotalSectorN = 128;
}

TEST_F(SectorIo, MediumErrorIsTriedElevenTimesThenDiskIo) {
  // Sector 9 is the second of the two asked for, so the whole transfer fails each time. The first
  // try and ten repeats make 11 errors, and the data counter does not move for failed tries.
  stick_.media[0]->fail_sector(sim::storage::Op::Read, 9);
  Bytes buffer(2 * 512);
  EXPECT_EQ(umas_disk_read(disk_, 8, 2, buffer.data()), FAT_ERR_DISK_IO);
  EXPECT_EQ(_umas_error_count, 11u);
  EXPECT_EQ(_umas_data_count, 0u);
  char line[96];
  snprintf(line, sizeof line, "umas_disk_read - %x failed at sector 8 (2)\n",
           static_cast<unsigned>(reinterpret_cast<UINTPTR>(disk_)));
  EXPECT_NE(sim::console::take().find(line), std::string::npos);
  // A unit attention (the medium changed) costs one try.
  stick_.media[0]->clear_faults();
  stick_.target.unit_attention(0, 1);
  EXPECT_EQ(umas_disk_read(disk_, 8, 2, buffer.data()), 0);
  EXPECT_EQ(_umas_error_count, 12u);
}

TEST_F(SectorIo, CommandGateRefusesWhatCannotBeSent) {
  UMAS_DATA_T* umas = last_device();
  SCSI_CMD_T* srb = umas->srb;
  memset(srb->cmnd, 0, sizeof srb->cmnd);
  // The gate is tested one refusal at a time, and each step first removes the reason for the last.
  // No direction gives a plain error, and LUN 3 on a one-LUN stick gives a bad target.
  srb->sc_data_direction = UMAS_DIR_NONE;
  EXPECT_EQ(run_scsi_command(srb, umas), -1);
  EXPECT_EQ(srb->result, UMAS_RESULT_ERROR);
  srb->sc_data_direction = UMAS_DIR_IN;
  srb->lun = 3;
  srb->target = 0;
  EXPECT_EQ(run_scsi_command(srb, umas), -1);
  EXPECT_EQ(srb->result, UMAS_RESULT_BAD_TARGET);
  srb->lun = 0;
  srb->cmnd[0] = kStartStop;
  umas->flags |= UMAS_FL_START_STOP;
  // The skipped command returns -1 like the other refusals, but its result is 0, so a caller
  // cannot tell the cases apart by the return value alone.
  EXPECT_EQ(run_scsi_command(srb, umas), -1);
  EXPECT_EQ(srb->result, 0);
  EXPECT_EQ(sim::console::take(),
            "run_scsi_command - UNKNOWN data direction\n"
            "run_scsi_command - Bad LUN (0/3)\n"
            "run_scsi_command - Skipping START_STOP command\n");
}

TEST_F(SectorIo, RemovedDeviceAnswersNotReadyWithoutTouchingTheBus) {
  UMAS_DATA_T* umas = last_device();
  USB_DEV_T* dev = umas->pusb_dev;
  // A null pusb_dev makes the driver treat the device as gone. The pointer is kept and put back at
  // the end, since the device itself is still plugged in.
  umas->pusb_dev = nullptr;
  const std::uint64_t urbs = sim::usbh::counters().urbs_submitted;
  SCSI_CMD_T* srb = umas->srb;
  Bytes sense(32, 0xEE);
  UINT8* own = srb->request_buff;
  memset(srb->cmnd, 0, sizeof srb->cmnd);
  srb->cmnd[0] = kRequestSense;
  srb->sc_data_direction = UMAS_DIR_IN;
  srb->request_buff = sense.data();
  srb->request_bufflen = 18;
  EXPECT_EQ(run_scsi_command(srb, umas), 0);
  // Fixed-format sense data made up by the driver: 0x70 for a current error, key 0x02 for not
  // ready, 0x0A more bytes, and the additional code 0x04 with qualifier 0x03.
  EXPECT_EQ(Bytes(sense.begin(), sense.begin() + 14),
            (Bytes{0x70, 0, 0x02, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x04, 0x03}));
  // The buffer is 32 bytes but request_bufflen is 18, so byte 18 is the first that must not be
  // written.
  EXPECT_EQ(sense[18], 0xEE);
  srb->request_buff = own;
  Bytes buffer(512);
  EXPECT_EQ(umas_disk_read(disk_, 0, 1, buffer.data()), FAT_ERR_DISK_IO);
  EXPECT_EQ(srb->sense_buffer[12], 0x04);
  EXPECT_EQ(sim::usbh::counters().urbs_submitted, urbs);
  umas->pusb_dev = dev;
}

// ---- Going away while mounted -------------------------------------------------------------------

// A stick with a FAT volume on its only LUN, mounted.
class MountedStick : public UmasTest {
 protected:
  void SetUp() override {
    UmasTest::SetUp();
    plug_fresh(stick_);
    ASSERT_NE(last_device(), nullptr);
    ASSERT_EQ(letter_of(disk_of(last_device(), 0)), 'C');
    // Goes through the FAT library, so the volume is shown to be mounted before a test starts.
    ASSERT_EQ(zt::write_all("C:\\KEEP.TXT", "kept"), 0);
  }
  // Plugs in 'stick' with one LUN holding a fresh FAT volume.
  static void plug_fresh(UsbDisk& stick) {
    zt::Bpb b;
    b.clusters = 3000;
    b.sec_per_clus = 1;
    auto medium = TestDisk::ram(b.total() + 16);
    // The volume is written before the plug, so that the library finds it when bring-up connects
    // the disk.
    zt::write_volume(*medium, 0, b);
    stick.add_lun(std::move(medium));
    stick.plug();
  }
  UsbDisk stick_;
};

TEST_F(MountedStick, UnplugTakesTheDiskBackFromTheLibraryAndFreesEverythingOnce) {
  // The file stays open over the unplug: its handle must be refused afterwards and not reach a
  // freed disk record.
  const INT handle = fsOpenFile(zt::Wide("C:\\KEEP.TXT"), nullptr, FS_OPEN_READ);
  ASSERT_GE(handle, 0);
  stick_.unplug();
  EXPECT_EQ(fsGetFullDiskInfomation(), nullptr);
  LDISK_T* ld = nullptr;
  EXPECT_NE(fs_lookup_drive('C', &ld), 0);
  EXPECT_EQ(fsCloseFile(handle), FAT_ERR_BAD_HANDLE);
  EXPECT_EQ(sim::usbh::live_allocations(), 0);
  EXPECT_EQ(sim::usbh::live_devices(), 0);
  // The letter is free for the next stick.
  EXPECT_EQ(fs_last_drive_no(), 'C');
}

TEST_F(MountedStick, UnplugInTheMiddleOfATransferFailsItAndTheDisconnectFollows) {
  stick_.device->fail(Stage::data, Fault::unplug);
  Bytes buffer(512);
  sim::console::clear();
  EXPECT_EQ(umas_disk_read(disk_of(last_device(), 0), 0, 1, buffer.data()), FAT_ERR_DISK_IO);
  const std::string console = sim::console::take();
  EXPECT_NE(console.find("usb_stor_transfer_partial - transfer aborted\n"), std::string::npos) << console;
  EXPECT_NE(console.find("run_scsi_command - scsi command aborted\n"), std::string::npos);
  // The disconnect is still to come: it runs from the hub's work, so the driver does not free its
  // records while umas_disk_read is using them.
  EXPECT_EQ(g_disconnected.size(), 0u);
  sim::usbh::run_hub();
  // The device has already left its port, so the stick must not try to unplug it a second time.
  stick_.port = -1;
  EXPECT_EQ(g_disconnected.size(), 1u);
  EXPECT_EQ(fsGetFullDiskInfomation(), nullptr);
  EXPECT_EQ(sim::usbh::live_allocations(), 0);
}

// ---- Going away with unwritten data ----------------------------------------------------------

// The stick goes while the library still holds data for it: a file open
// for writing whose data, FAT and entry wait in the caches, or writes that a
// write-protected stick refused. A pulled stick can take none of it; a
// stick still plugged in when the driver is removed takes what it can.
// Either way the disk is taken back, its record freed once, and the library
// and the heap are fit for the next stick.
struct GoingCase {
  const char* name;
  bool write_protected;
  bool driver_removed;  // UMAS_RemoveUmasCore, else the stick is pulled
};

void PrintTo(const GoingCase& c, std::ostream* os) { *os << c.name; }

class StickGoesWithUnwrittenData : public MountedStick, public testing::WithParamInterface<GoingCase> {
 protected:
  Bytes medium_bytes() {
    // Goes to the medium directly, past the library's caches and the USB path, so it shows what
    // was really stored.
    TestDisk& medium = *stick_.media[0];
    Bytes bytes(static_cast<size_t>(medium.sectors()) * 512);
    medium.load(0, static_cast<INT>(medium.sectors()), bytes.data());
    return bytes;
  }
};

TEST_P(StickGoesWithUnwrittenData, DiskIsTakenBackAndItsRecordFreedOnce) {
  const GoingCase& c = GetParam();
  // The caches are emptied before the protection is set and the snapshot is taken, as KEEP.TXT
  // from SetUp could otherwise reach the medium later and spoil the comparison.
  ASSERT_EQ(fsFlushIOCache(), 0);
  if (c.write_protected) stick_.target.write_protect(0, true);
  const Bytes before = medium_bytes();

  std::string data = zt::file_content(5, 5000);
  INT handle = -1;
  if (c.write_protected) {
    EXPECT_NE(zt::write_all("C:\\NEW.TXT", data), 0) << "refused all the way up";
  } else {
    handle = fsOpenFile(zt::Wide("C:\\NEW.TXT"), nullptr, FS_OPEN_CREATE | FS_OPEN_WRITE);
    ASSERT_GT(handle, 0);
    INT written = 0;
    ASSERT_EQ(fsWriteFile(handle, reinterpret_cast<UINT8*>(data.data()), 5000, &written), 0);
  }

  sim::console::clear();
  if (c.driver_removed)
    UMAS_RemoveUmasCore();
  else
    stick_.unplug();
  const bool write_back_failed = sim::console::take().find("umas_disk_write - ") != std::string::npos;
  // Of the four cases just one writes everything back: an unprotected stick whose driver is
  // removed. A pulled stick cannot be reached, and a protected one refuses.
  EXPECT_EQ(write_back_failed, c.write_protected || !c.driver_removed);
  EXPECT_EQ(g_disconnected.size(), 1u);
  EXPECT_EQ(fsGetFullDiskInfomation(), nullptr);
  EXPECT_EQ(sim::usbh::live_allocations(), 0);
  if (handle > 0) {
    EXPECT_EQ(fsCloseFile(handle), FAT_ERR_BAD_HANDLE);
  }
  if (c.write_protected) {
    EXPECT_EQ(medium_bytes(), before);
  }

  // Registered again, the driver finds a stick still plugged in: it holds
  // what was written back.
  if (c.driver_removed) {
    ASSERT_EQ(UMAS_InitUmasCore(), 0);
    ASSERT_EQ(letter_of(disk_of(last_device(), 0)), 'C');
    EXPECT_EQ(zt::read_all("C:\\NEW.TXT"), c.write_protected ? "" : data);
    // Pulled so that C: is free for the next stick.
    stick_.unplug();
  }
  // The next stick gets C: and keeps what is written to it.
  UsbDisk next;
  plug_fresh(next);
  ASSERT_EQ(letter_of(disk_of(last_device(), 0)), 'C');
  ASSERT_EQ(zt::write_all("C:\\NEXT.TXT", data), 0);
  EXPECT_EQ(zt::read_all("C:\\NEXT.TXT"), data);
}

const GoingCase kGoingCases[] = {
    {"pulled_with_a_file_open", false, false},
    {"driver_removed_with_a_file_open", false, true},
    {"write_protected_pulled", true, false},
    {"write_protected_driver_removed", true, true},
};

INSTANTIATE_TEST_SUITE_P(Endings, StickGoesWithUnwrittenData, testing::ValuesIn(kGoingCases),
                         [](const testing::TestParamInfo<GoingCase>& info) { return std::string(info.param.name); });

TEST_F(MountedStick, LibraryClosedFirstLeavesTheDisksToTheDriverToFree) {
  // The library goes while the driver still holds the disk, so the unplug has to free the disk
  // records without its help.
  fsCloseFileSystem();
  stick_.unplug();
  EXPECT_EQ(g_disconnected.size(), 1u);
  EXPECT_EQ(sim::usbh::live_allocations(), 0);
  // Opened again so that whatever runs after this test finds the library in place.
  ASSERT_EQ(fsInitFileSystem(), 0);
}

}  // namespace
}  // namespace umas_test
