// The units and the service loop: the RAM disk's format byte for byte, the
// unit set-up, the SD card's life through the card-detect pin and the host's
// eject, and the loop's block mode.

#include <gtest/gtest.h>

#include <cstring>

#include "msdv_support.h"
#include "nand/nand_driver.h"

namespace msdv_test {
namespace {

using Sense3 = std::array<UINT8, 3>;
// Half the size of the card swapped in later, so a stale capacity would show.
constexpr UINT32 kSmallCardSectors = 4096;

// Reads byte by byte because boot sector fields sit at odd offsets, such as 11 and 19, where a
// direct 16-bit load could be misaligned.
UINT32 le16(const UINT8* p) { return p[0] | p[1] << 8; }
UINT32 le32(const UINT8* p) { return le16(p) | le16(p + 2) << 16; }

TEST_F(MsdvTest, TheRamDiskIsAPartitionedFat12VolumeOf1941Sectors) {
  // Set-up without a NAND disk returns 1 and still builds the RAM disk. With a NAND disk it
  // returns 0, as the next test shows.
  ASSERT_EQ(msdvFlashInit(nullptr, 0), 1);
  const UINT8* disk = ram();
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(msdvInfo.Storage_Base_Addr_RAMDISK % 32, 0u);
  EXPECT_EQ(msdvInfo.gTotalSectors_RAM, 2000);

  const UINT8* entry = disk + 446;
  // An active FAT12 entry (0x80, type 0x01) that starts at sector 59 and holds 0x0795 = 1941
  // sectors, so the partition ends exactly at 59 + 1941 = 2000.
  EXPECT_EQ(Bytes(entry, entry + 16), (Bytes{0x80, 7, 4, 0, 0x01, 3, 8, 249, 59, 0, 0, 0, 0x95, 0x07, 0, 0}));
  EXPECT_EQ(Bytes(disk + 462, disk + 510), Bytes(48, 0));
  EXPECT_EQ(le16(disk + 510), 0xAA55u);

  // The boot sector is the partition's first sector. The layout follows from its fields: 1
  // reserved sector puts the first FAT at 60, two FATs of 10 sectors end at 80, and 256 root
  // entries of 32 bytes take 16 sectors, so data begins at 96.
  const UINT8* boot = disk + 59 * 512;
  EXPECT_EQ(Bytes(boot, boot + 11), (Bytes{0xE9, 0, 0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}));
  EXPECT_EQ(le16(boot + 11), 512u);
  EXPECT_EQ(boot[13], 32);  // sectors per cluster
  EXPECT_EQ(le16(boot + 14), 1u);
  EXPECT_EQ(boot[16], 2);
  EXPECT_EQ(le16(boot + 17), 256u);
  EXPECT_EQ(le16(boot + 19), 1941u);
  EXPECT_EQ(boot[21], 0xF8);
  EXPECT_EQ(le16(boot + 22), 10u);
  EXPECT_EQ(le16(boot + 24), 8u);
  EXPECT_EQ(le16(boot + 26), 4u);
  // The hidden sector count must repeat the partition's start from the table above.
  EXPECT_EQ(le32(boot + 28), 59u);
  // The 32-bit total stays 0 because 1941 fits the 16-bit field at offset 19.
  EXPECT_EQ(le32(boot + 32), 0u);
  EXPECT_EQ(boot[38], 0x29);
  EXPECT_EQ(std::string(boot + 43, boot + 54), "NO NAME    ");
  EXPECT_EQ(std::string(boot + 54, boot + 61), "FAT12  ");
  EXPECT_EQ(le16(boot + 510), 0xAA55u);

  for (UINT32 fat : {60u, 70u}) {
    const UINT8* f = disk + fat * 512;
    // The first two 12-bit entries are reserved and begin with the media byte 0xF8, the same as at
    // boot offset 21. The zeros after them mark the clusters as free.
    EXPECT_EQ(Bytes(f, f + 4), (Bytes{0xF8, 0xFF, 0xFF, 0x00})) << fat;
    EXPECT_EQ(Bytes(f + 4, f + 10 * 512), Bytes(10 * 512 - 4, 0)) << fat;
  }
  EXPECT_EQ(Bytes(disk + 80 * 512, disk + 96 * 512), Bytes(16 * 512, 0));  // root directory

  // These positions count from the start of the disk, not of the partition.
  const Disk_Par_Info& d = msdvInfo.DDB;
  EXPECT_EQ(d.partition_size, 1941u);
  EXPECT_EQ(d.bpb_location, 59u);
  EXPECT_EQ(d.rootdir_location, 80u);
  EXPECT_EQ(d.data_location, 96u);
  EXPECT_EQ(d.capacity, 1);
  EXPECT_EQ(d.fatsectorno, 10);
}

TEST_F(MsdvTest, UnitSetUpNumbersTheUnitsAndSizesTheNandDisk) {
  sim::nand::Geometry g;
  g.zones = 2;
  g.blocks_per_zone = 64;
  g.lb_per_zone = 50;
  g.page_size = 512;
  sim::nand::Chip chip(g);
  ndisk_t nand{};
  ASSERT_EQ(ZADUD_PrepNAND(sim::nand::attach(&chip), &nand, TRUE), 0);
  // No card is behind the 1234: the class takes the caller's sector count as it is.
  EXPECT_EQ(msdvFlashInit(&nand, 1234), 0);
  // This is the number of units, so the highest unit number is 2. Kinds that were not set up hold
  // MSDV_NO_UNIT instead of a number.
  EXPECT_EQ(msdvInfo.Mass_LUN, 3);
  EXPECT_EQ(msdvInfo.F_SM_LUN, 0);
  EXPECT_EQ(msdvInfo.F_SD_LUN, 1);
  EXPECT_EQ(msdvInfo.F_RAM_LUN, 2);
  EXPECT_EQ(msdvInfo.F_CDROM_LUN, MSDV_NO_UNIT);
  EXPECT_EQ(msdvInfo.F_SPI_LUN, MSDV_NO_UNIT);
  // Each of the 2 zones gives 50 - 1 logical blocks of 32 one-sector pages: 2 x 49 x 32 = 3136.
  EXPECT_EQ(msdvInfo.gTotalSectors_SM, 2 * 49 * 32 * 1);
  EXPECT_EQ(msdvInfo.gTotalSectors_SD, 1234);
  // TearDown calls this again, so it has to bear being called twice.
  msdvDeinit();
  EXPECT_EQ(msdvInfo.Storage_Base_Addr_RAMDISK, 0u);
  EXPECT_EQ(msdvInfo.gTotalSectors_RAM, 0);
  ZADUD_UnMountNandDisk(&nand);
  sim::nand::attach(nullptr);
}

// ---- The SD card's life -----------------------------------------------------------

class SdCard : public MsdvTest {
 protected:
  // A card in the slot of port 'port', opened by the application and given
  // to the class.
  void start_with_card(UINT32 port = 0) {
    // The port is chosen first so that the card, the open call and the loop all refer to the same
    // slot.
    msdvSdPortSelect(port);
    insert_card(port, kSmallCardSectors);
    // Indexed by port, which must be 0 to 2.
    INT (*const open[])() = {sicSdOpen0, sicSdOpen1, sicSdOpen2};
    start(nullptr, open[port]());
    // One millisecond is eight loop passes, enough to settle on the card present. What was printed
    // so far is then dropped, so the tests see only their own messages.
    sim::clock::advance(1000);
    sim::console::take();
  }
  // Loop passes for 'ms' of virtual time.
  static void wait(int ms = 2) { sim::clock::advance(static_cast<sim::clock::Micros>(ms) * 1000); }
  // TEST UNIT READY. When it fails, it leaves the sense that the next sense() call reads.
  bool ready() { return command(kSdLun, cdb({0x00, 0, 0, 0, 0, 0}), Dir::none, 0).csw.status == 0; }
  Bytes first_sector() { return command(kSdLun, read10(0, 1), Dir::in, 512).data.data; }
};

TEST_F(SdCard, ARemovedCardFailsItsCommandsAndANewOneIsIdentifiedAndReportedOnce) {
  start_with_card();
  EXPECT_TRUE(ready());
  sim::sd::remove(0);
  wait();
  EXPECT_EQ(sim::console::take(), "SD Remove\n");
  EXPECT_FALSE(ready());
  EXPECT_EQ(sense(kSdLun), (Sense3{0x02, 0x3A, 0x00}));
  EXPECT_TRUE(first_sector().empty());

  // insert_card() destroys the previous disk, so the old card must have left its slot by now.
  TestDisk& other = insert_card(0, 2 * kSmallCardSectors);
  const Bytes marked = pattern(5, 512);
  // Virtual time has not moved since the insert, so the mark is on the card before the loop first
  // looks at it.
  other.store(0, 1, marked.data());
  wait();
  EXPECT_EQ(sim::console::take(), "SD Insert\n");
  // Key 6 with 28/00 announces a changed medium. It comes without a failed command before it.
  EXPECT_EQ(sense(kSdLun), (Sense3{0x06, 0x28, 0x00}));
  EXPECT_EQ(sense(kSdLun), (Sense3{0x00, 0x00, 0x00}));  // once
  EXPECT_TRUE(ready());
  EXPECT_EQ(first_sector(), marked);
  const Outcome cap = command(kSdLun, cdb({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Dir::in, 8);
  EXPECT_EQ(be32(&cap.data.data[0]), 2 * kSmallCardSectors - 1);
}

TEST_F(SdCard, AnEjectedCardStaysOutUntilItIsTakenOutAndPutBack) {
  start_with_card();
  EXPECT_EQ(command(kSdLun, cdb({0x1B, 0, 0, 0, 0x02, 0}), Dir::none, 0).csw.status, 0);
  // The card is still in the slot during these 80 passes. The loop must not take its presence for
  // a new insert, which would undo the eject.
  wait(10);
  EXPECT_FALSE(ready());
  EXPECT_EQ(sim::console::take(), "");
  sim::sd::remove(0);
  wait();
  EXPECT_EQ(sim::console::take(), "SD Remove\n");
  EXPECT_FALSE(ready());
  insert_card(0, kSmallCardSectors);
  wait();
  EXPECT_EQ(sim::console::take(), "SD Insert\n");
  // No sense was read after the insert, so a pending medium change does not make TEST UNIT READY
  // fail.
  EXPECT_TRUE(ready());
}

TEST_F(SdCard, ACardThatCannotBeIdentifiedStaysOutWithoutRetryingEveryPass) {
  start_with_card();
  sim::sd::remove(0);
  wait();
  sim::sd::Card broken;
  // The disk of the removed card is still owned by the fixture and serves again. Only the failing
  // initialisation differs.
  broken.medium = card_->pdisk();
  broken.fail_init = true;
  sim::sd::insert(0, broken);
  // About 160 passes: a retry on every pass would print the insert message over and over, but it
  // is expected once.
  wait(20);
  EXPECT_EQ(sim::console::take(), "SD Remove\nSD Insert\n");
  EXPECT_FALSE(ready());
  sim::sd::remove(0);
  wait();
  insert_card(0, kSmallCardSectors);
  wait();
  EXPECT_EQ(sim::console::take(), "SD Remove\nSD Insert\n");
  EXPECT_TRUE(ready());
}

TEST_F(SdCard, Port2FollowsItsOwnDetectPinAndPort1HasNone) {
  start_with_card(2);
  EXPECT_TRUE(ready());
  sim::sd::remove(0);  // another port's card: no matter
  wait();
  EXPECT_TRUE(ready());
  sim::sd::remove(2);
  wait();
  EXPECT_FALSE(ready());
  host.unplug();
  // Cable and loop are stopped before the port changes, so no pass runs while the units are set up
  // again.
  task_.reset();
  msdvSdPortSelect(1);
  EXPECT_EQ(sim::console::take(), "SD Remove\nSelect SD port to 1\n");
  insert_card(1, kSmallCardSectors);
  // The size is 0 and the application never opened port 1. The loop has to find and identify the
  // card by itself, without a detect pin.
  msdvFlashInit(nullptr, 0);
  run_loop();
  host.plug();
  wait();
  EXPECT_EQ(sim::console::take(), "SD Insert\n");
  EXPECT_TRUE(ready());
}

TEST_F(SdCard, TheWriteProtectMessageComesOnceAfterEachInsert) {
  start_with_card();
  const Bytes mode_sense = cdb({0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 72, 0});
  command(kSdLun, mode_sense, Dir::in, 72);
  // The repeat must print nothing. Only a new insert arms the message again.
  command(kSdLun, mode_sense, Dir::in, 72);
  EXPECT_EQ(sim::console::take(), "MSC - SD Write-Protection is Disabled\n");
  sim::sd::remove(0);
  wait();
  insert_card(0, kSmallCardSectors);
  wait();
  command(kSdLun, mode_sense, Dir::in, 72);
  EXPECT_EQ(sim::console::take(), "SD Remove\nSD Insert\nMSC - SD Write-Protection is Disabled\n");
}

// ---- The loop ---------------------------------------------------------------------

int g_calls;

TEST_F(MsdvTest, BlockModeLoopsUntilTheExitCallbackSaysStop) {
  msdvFlashInit(nullptr, 0);
  msdvBlcokModeEnable(TRUE);
  sim::console::take();
  // Block mode would have no way to end without a callback, so the call must return at once.
  msdvMassEvent(nullptr);  // no callback: nothing at all
  EXPECT_EQ(sim::console::take(), "");
  g_calls = 0;
  // The callback answers 1, 1, 0, and the zero ends the loop after the third call.
  msdvMassEvent([] { return ++g_calls < 3 ? 1 : 0; });
  EXPECT_EQ(g_calls, 3);
  EXPECT_EQ(sim::console::take(), "MSC - SD Card detect pin is in use\n");

  msdvBlcokModeEnable(FALSE);
  g_calls = 0;
  // This callback never answers 0 here, so the test would hang if the loop consulted it with block
  // mode off.
  msdvMassEvent([] { return ++g_calls; });
  EXPECT_EQ(g_calls, 0);  // one pass, no callback
}

TEST_F(MsdvTest, BlockModeServesTheHostFromTheApplicationsTask) {
  msdvFlashInit(nullptr, 0);
  msdvBlcokModeEnable(TRUE);
  // Static, because the callback is a plain function pointer and its lambda cannot capture a
  // local. It is set again below since it keeps its value if the test is repeated.
  static bool g_stop = false;
  g_stop = false;
  task_ = std::make_unique<sim::usbd::Task>([] { msdvMassEvent([] { return g_stop ? 0 : 1; }); });
  host.plug();
  const Outcome o = command(kRamLun, read10(59, 1), Dir::in, 512);
  EXPECT_EQ(o.csw.status, 0);
  EXPECT_EQ(o.data.data, Bytes(ram() + 59 * 512, ram() + 60 * 512));
  // Has to come before the task is destroyed: the task sits inside msdvMassEvent and gets out only
  // when the callback returns 0.
  g_stop = true;
  host.unplug();
  task_.reset();
}

}  // namespace
}  // namespace msdv_test
