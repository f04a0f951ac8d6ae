// The SD card glue: each port's card as a FAT disk, ports used side by
// side, the card-detect and failure paths, the bus clock it sets, sector
// requests beyond the card, cards of 2^31 sectors and more, and a card
// taken back while the library still holds data for it.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "fat_files.h"
#include "fat_images.h"
#include "register_fields.h"
#include "sdPortDisk.h"
#include "sd_support.h"
#include "sim/sim.h"

namespace sd_test {
namespace {

// The tests open cards through the port functions, then judge the result from outside the driver:
// in the FAT library's disk list, in the simulated registers, and in the bytes or calls the card's
// medium recorded. Most begin with insert_volume, which puts a formatted card in a slot, and find
// the resulting disk with disk_of. The driver tables are also called directly, past the library,
// where a test needs an exact sector request. Ports, the card-detect flag and the clock settings
// are global state, so each test has to leave the ports closed for the next.
constexpr UINT32 kCardSectors = 8192;
constexpr UINT32 kFMICR = 0xB1006800, kSDCR = 0xB1006820, kSDTMOUT = 0xB100683C, kCLKDIV2 = 0xB0000214;
constexpr UINT32 kGPAFUN = 0xB0000080, kGPBFUN = 0xB0000084, kGPDFUN = 0xB000008C, kGPEFUN = 0xB0000090;

using Open = INT (*)();
using Close = VOID (*)();
// These three tables are indexed by port number and must keep the same order, since the loops open
// a port through one and look for its disk through another.
const Open kOpen[] = {sicSdOpen0, sicSdOpen1, sicSdOpen2};
const Close kClose[] = {sicSdClose0, sicSdClose1, sicSdClose2};
STORAGE_DRIVER_T* const kDrivers[] = {&_SD0DiskDriver, &_SD1DiskDriver, &_SD2DiskDriver};

class SdPortDisk : public SdSlots {
 protected:
  // The ports are closed first, while the cards' media still exist. The detect flag is a global
  // that Port0WithoutACard leaves at 1, so it is put back for the tests that follow.
  void TearDown() override {
    for (INT port = 0; port < 3; ++port) sicSdClose_sel(port);
    g_SD0_card_detect = 0;
    SdSlots::TearDown();
  }
  // A card holding a FAT16 volume from sector 0.
  TestDisk& insert_volume(unsigned slot, UINT32 type = FMI_TYPE_SD_HIGH) {
    TestDisk& disk = insert(slot, kCardSectors, type);
    zt::Bpb bpb;
    // The cluster count decides the FAT type: 7000 lies between 4085 and 65524, hence FAT16. The
    // volume must also fit in the kCardSectors of the card.
    bpb.clusters = 7000;
    zt::write_volume(disk, 0, bpb);
    return disk;
  }

 public:
  // The card in 'slot' again, with a failure switch on.
  void fail_card(unsigned slot, bool sim::sd::Card::*failure) {
    // A new Card around the same medium keeps the volume already written there, while type,
    // product and serial fall back to the defaults of Card. The method is public because the
    // lambdas in FailedOpensLeaveThePortClosed call it through a SdPortDisk reference, which
    // protected access would not allow from a derived test class.
    sim::sd::Card c;
    c.medium = card(slot).pdisk();
    c.*failure = true;
    sim::sd::insert(slot, c);
  }

 protected:
  // A disk is recognised by its driver pointer, so the order of the library's list does not
  // matter. Null means that the port has no disk registered.
  static PDISK_T* disk_of(INT port) {
    for (PDISK_T* d = fs_physical_disk_list(); d != nullptr; d = d->ptPDiskAllLink)
      if (d->ptDriver == kDrivers[port]) return d;
    return nullptr;
  }
};

TEST_F(SdPortDisk, EachPortOpensAsACardDisk) {
  for (INT port = 0; port < 3; ++port) {
    SCOPED_TRACE(port);
    insert_volume(static_cast<unsigned>(port));
    ASSERT_EQ(kOpen[port](), static_cast<INT>(kCardSectors));
    EXPECT_EQ(kOpen[port](), 0) << "already open";
    PDISK_T* disk = disk_of(port);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->nDiskType, FS_DISK_CARD) << "type 0x20, instance 0 on every port";
    EXPECT_EQ(disk->nSectorSize, 512);
    EXPECT_EQ(disk->uTotalSectorN, kCardSectors);
    // The size is in KB, two sectors to each: 8192 sectors give 4096.
    EXPECT_EQ(disk->uDiskSize, kCardSectors / 2);
    EXPECT_STREQ(disk->szManufacture, "");
    EXPECT_STREQ(disk->szProduct, ("CARD" + std::to_string(port)).c_str());
    EXPECT_STREQ(disk->szSerialNo, ("SN" + std::to_string(port)).c_str());
    // Drive C is expected on every pass because the pass before closed its port and gave the
    // letter back.
    EXPECT_NE(drive('C'), nullptr);
    EXPECT_EQ((sim::bus::peek(kSDCR) >> 29) & 3, static_cast<UINT32>(port));
    // The mask covers bits 15 to 27, so besides the two fields this also requires bit 15 to be
    // clear.
    EXPECT_EQ(sim::bus::peek(kSDCR) & 0x0FFF8000, 0x09010000u) << "bits 24-27 9, 16-23 1, 1-bit bus";
    EXPECT_EQ(sim::bus::peek(kSDTMOUT), 0xFFFFFFu);

    kClose[port]();
    EXPECT_EQ(disk_of(port), nullptr);
    EXPECT_EQ(drive('C'), nullptr);
    UINT8 buffer[512];
    // The driver's functions can still be called after the close; with no card open, even sector 0
    // counts as out of range.
    EXPECT_EQ(kDrivers[port]->read(nullptr, 0, 1, buffer), SD_ERR_RANGE) << "closed";
  }
  // The calls without a port number must act on port 0, which the loop above has left closed.
  insert_volume(0);
  EXPECT_EQ(sicSdOpen(), static_cast<INT>(kCardSectors));
  EXPECT_EQ(_SDDiskDriver.read, _SD0DiskDriver.read);
  sicSdClose();
  EXPECT_EQ(disk_of(0), nullptr);
}

TEST_F(SdPortDisk, PortsOpenSideBySideEachTransferReselectsItsPort) {
  insert_volume(0);
  insert_volume(1);
  ASSERT_GT(sicSdOpen0(), 0);
  ASSERT_GT(sicSdOpen1(), 0);
  ASSERT_NE(drive('C'), nullptr);
  ASSERT_NE(drive('D'), nullptr);
  const std::vector<zt::FatFile> on_c = {{"C:\\PORT0.TXT", zt::file_content(1, 3000)},
                                         {"C:\\DIR\\second.bin", zt::file_content(2, 9000)}};
  const std::vector<zt::FatFile> on_d = {{"D:\\PORT1.TXT", zt::file_content(3, 5000)},
                                         {"D:\\DIR\\second.bin", zt::file_content(4, 9000)}};
  // The writes alternate between the cards, so each one starts with the other port selected or
  // with the engine set to another mode. A transfer that relied on the state left by its
  // predecessor would reach the wrong card or fail.
  for (size_t i = 0; i < on_c.size(); ++i) {
    ASSERT_TRUE(zt::write_files({on_c[i]}));
    sim::bus::write32(kFMICR, 8);  // the NAND driver takes the engine between
    ASSERT_TRUE(zt::write_files({on_d[i]}));
  }
  // Flushing while both ports are open makes the write-back of cached sectors switch ports as
  // well.
  ASSERT_EQ(fsFlushIOCache(), 0);
  EXPECT_TRUE(zt::files_read_back(on_c));
  EXPECT_TRUE(zt::files_read_back(on_d));
  sicSdClose1();
  EXPECT_TRUE(zt::files_read_back(on_c)) << "port 0 unharmed by closing port 1";
  // The files could have been read back from the library's caches; the write records show that
  // both cards really received data.
  EXPECT_GT(card(0).writes().size(), 0u);
  EXPECT_GT(card(1).writes().size(), 0u);
}

TEST_F(SdPortDisk, Port0WithoutACard) {
  // With the flag at 1 the open consults the detect pin and stops at once on the empty slot. With
  // 0 it takes a card as present, and the failure comes later, from identification, with another
  // code and no console message.
  g_SD0_card_detect = 1;
  EXPECT_EQ(sicSdOpen0(), SD_ERR_NO_CARD);
  EXPECT_EQ(sim::console::take(), "ERROR: fmiInitSDDevice(): SD port 0 has no card ! REG_SDISR = 0x00010000\n");
  EXPECT_EQ(sim::bus::peek(kGPAFUN) & 0x0C, 0x0Cu) << "detect pin routed";
  EXPECT_EQ(fmiSD_CardStatus(), SD_ERR_NO_CARD);

  g_SD0_card_detect = 0;
  EXPECT_EQ(sicSdOpen0(), SD_ERR_INIT) << "assumed present, the driver finds none";
  EXPECT_EQ(sim::console::take(), "");

  insert_volume(0);
  EXPECT_EQ(fmiSD_CardStatus(), 0);
  g_SD0_card_detect = 1;
  // An open that had left the port marked as open would return 0 here instead of the sector count.
  EXPECT_EQ(sicSdOpen0(), static_cast<INT>(kCardSectors)) << "the failed opens left the port closed";
}

TEST_F(SdPortDisk, FailedOpensLeaveThePortClosed) {
  struct Case {
    const char* name;
    INT port;
    // Runs after good cards are in all three slots, so that the one fault it brings in is the
    // reason for the result.
    std::function<void(SdPortDisk&)> spoil;
    INT result;
  };
  const std::vector<Case> cases = {
      {"no such port", 3, [](SdPortDisk&) {}, SD_ERR_NO_CARD},
      {"identification fails", 1, [](SdPortDisk& t) { t.fail_card(1, &sim::sd::Card::fail_init); }, SD_ERR_INIT},
      {"selection fails", 2, [](SdPortDisk& t) { t.fail_card(2, &sim::sd::Card::fail_select); }, SD_ERR_SELECT},
      {"sector 0 unreadable", 0, [](SdPortDisk& t) { t.card(0).fail_sector(sim::storage::Op::Read, 0); },
       FAT_ERR_DISK_IO},
      {"FAT library closed", 1, [](SdPortDisk&) { fsCloseFileSystem(); }, FAT_ERR_NOT_INITIALIZED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(fsInitFileSystem(), 0);
    for (unsigned slot = 0; slot < 3; ++slot) insert_volume(slot);
    c.spoil(*this);
    EXPECT_EQ(sicSdOpen_sel(c.port), c.result);
    // The whole list has to be empty, so a disk registered before the failure showed must have
    // been taken out again.
    EXPECT_EQ(fs_physical_disk_list(), nullptr);
    // Port 3 has no slot, so there is no good card to retry with.
    if (c.port > 2) continue;
    // The last case has closed the library, so it is started again before the retry. Fresh cards
    // in the slots drop the failure switches and the failing sector.
    ASSERT_EQ(fsInitFileSystem(), 0);
    for (unsigned slot = 0; slot < 3; ++slot) insert_volume(slot);
    EXPECT_EQ(sicSdOpen_sel(c.port), static_cast<INT>(kCardSectors)) << "opens once the fault is gone";
    sicSdClose_sel(c.port);
  }
}

TEST_F(SdPortDisk, SectorsBeyondTheCardAreRefused) {
  TestDisk& disk = insert_volume(0);
  ASSERT_GT(sicSdOpen0(), 0);
  // Opening has already read the volume; with the record emptied, any call found later comes from
  // the requests below.
  disk.clear_calls();
  std::vector<UINT8> buffer(4 * 512);
  const UINT32 address = static_cast<UINT32>(reinterpret_cast<UINTPTR>(buffer.data()));
  struct Case {
    UINT32 sector;
    INT count;
  };
  // Two requests run past the end: 8191 + 2 by one sector, and 8192 is the first sector that does
  // not exist. 0xFFFFFFFF + 2 wraps to 1 in 32 bits, so a check of the plain sum against the size
  // would let it through. A count of -1 becomes 0xFFFFFFFF in the fmiSD calls, which take it
  // unsigned.
  for (const Case& c :
       {Case{kCardSectors - 1, 2}, Case{kCardSectors, 1}, Case{0xFFFFFFFF, 2}, Case{0, 0}, Case{0, -1}}) {
    SCOPED_TRACE(c.sector);
    EXPECT_EQ(_SD0DiskDriver.read(nullptr, c.sector, c.count, buffer.data()), SD_ERR_RANGE);
    EXPECT_EQ(_SD0DiskDriver.write(nullptr, c.sector, c.count, buffer.data(), FALSE), SD_ERR_RANGE);
    EXPECT_EQ(fmiSD_Read(c.sector, static_cast<UINT32>(c.count), address), SD_ERR_RANGE);
    EXPECT_EQ(fmiSD_Write(c.sector, static_cast<UINT32>(c.count), address), SD_ERR_RANGE);
  }
  EXPECT_TRUE(disk.calls().empty());
  // Sectors 8188 to 8191 end exactly at the card's end and must be accepted.
  EXPECT_EQ(_SD0DiskDriver.read(nullptr, kCardSectors - 4, 4, buffer.data()), 0);
  sicSdClose0();
  // On a closed port fmiSD_Read reports a missing card, whereas the driver's read reports a range
  // error.
  EXPECT_EQ(fmiSD_Read(0, 1, address), SD_ERR_NO_CARD);
}

// SDXC cards hold up to 2 TB: a card of 2^31 sectors or more opens with
// the largest INT (its sector count would read as a failure), and its disk
// keeps the true count, up to the last sector.
TEST_F(SdPortDisk, CardsOf2To31SectorsAndMoreOpenPositiveToTheirLastSector) {
  struct Case {
    INT port;
    UINT32 sectors;
  };
  // 0x80000000 is the first count that turns negative as an INT, and 0x7FFFFFFF is the largest
  // that fits, so it is returned unchanged. Port 0 comes twice to show that a second card replaces
  // the size remembered from the first.
  for (const Case& c : {Case{0, 0x80000000u}, Case{2, 0xFFFFFFFFu}, Case{0, 0xFFFFFFFFu}, Case{1, 0x7FFFFFFFu}}) {
    SCOPED_TRACE(std::to_string(c.port) + ": " + std::to_string(c.sectors) + " sectors");
    const auto slot = static_cast<unsigned>(c.port);
    // A sparse disk lets a card of nearly 2 TB exist without memory for all its sectors.
    cards_[slot] = TestDisk::sparse(c.sectors);
    sim::sd::Card sdxc;
    sdxc.medium = cards_[slot]->pdisk();
    sim::sd::insert(slot, sdxc);
    ASSERT_EQ(kOpen[c.port](), INT_MAX);
    EXPECT_EQ(kOpen[c.port](), 0) << "already open";
    PDISK_T* disk = disk_of(c.port);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->uTotalSectorN, c.sectors);
    EXPECT_EQ(disk->uDiskSize, c.sectors / 2);

    const UINT32 last = c.sectors - 1;
    std::vector<UINT8> data(512), got(512);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<UINT8>(i * 7 + c.port);
    ASSERT_EQ(kDrivers[c.port]->write(disk, last, 1, data.data(), TRUE), 0);
    // Reading the medium directly shows that the sector landed at its full 32-bit address; a
    // driver that cut the address short in both directions would still read back its own data.
    card(slot).load(last, 1, got.data());
    EXPECT_EQ(got, data);
    // Clearing the buffer keeps the bytes loaded above from passing for a successful read.
    std::fill(got.begin(), got.end(), 0);
    ASSERT_EQ(kDrivers[c.port]->read(disk, last, 1, got.data()), 0);
    EXPECT_EQ(got, data);
    // For the largest card this is 0xFFFFFFFE + 2, which wraps to 0 in 32 bits and must still be
    // refused.
    EXPECT_EQ(kDrivers[c.port]->read(disk, last, 2, got.data()), SD_ERR_RANGE);
    // fmiSD_Read and fmiSD_Write have no port argument and work on port 0, so they are tried with
    // its cards alone.
    if (c.port == 0) {
      const UINT32 address = static_cast<UINT32>(reinterpret_cast<UINTPTR>(got.data()));
      std::fill(got.begin(), got.end(), 0);
      ASSERT_EQ(fmiSD_Read(last, 1, address), 0);
      EXPECT_EQ(got, data);
      EXPECT_EQ(fmiSD_Write(last, 2, address), SD_ERR_RANGE);
    }
    kClose[c.port]();
    EXPECT_EQ(disk_of(c.port), nullptr);
  }
}

// The card goes while the library still holds data for it: pulled with a
// file open whose data, FAT and entry wait in the caches, or locked so that
// the writes the library tried stay there. The close takes the disk back
// and frees its record once; the card holds what reached it before, and
// the port opens it again.
TEST_F(SdPortDisk, CardTakenBackWithUnwrittenDataIsFreedOnce) {
  struct Case {
    const char* name;
    bool locked;  // else pulled with a file open
  };
  for (const Case& c : {Case{"pulled with a file open", false}, Case{"locked", true}}) {
    SCOPED_TRACE(c.name);
    // The reference stays good while the card is out of the slot, because cards_ owns the disk and
    // the simulated slot does not. The next insert_volume for this slot replaces it.
    TestDisk& medium = insert_volume(1);
    ASSERT_EQ(sicSdOpen1(), static_cast<INT>(kCardSectors));
    ASSERT_EQ(zt::write_all("C:\\KEEP.TXT", "kept"), 0);
    // KEEP.TXT must be on the card before it is locked or pulled, since it is the file expected to
    // survive.
    ASSERT_EQ(fsFlushIOCache(), 0);
    if (c.locked) sim::sd::write_protect(1, true);
    std::vector<UINT8> before(kCardSectors * 512);
    medium.load(0, kCardSectors, before.data());

    std::string data = zt::file_content(5, 5000);
    INT handle = -1;
    if (c.locked) {
      EXPECT_NE(zt::write_all("C:\\NEW.TXT", data), 0) << "refused all the way up";
    } else {
      handle = fsOpenFile(zt::Wide("C:\\NEW.TXT"), nullptr, FS_OPEN_CREATE | FS_OPEN_WRITE);
      ASSERT_GT(handle, 0);
      INT written = 0;
      ASSERT_EQ(fsWriteFile(handle, reinterpret_cast<UINT8*>(data.data()), 5000, &written), 0);
      // Creating and writing the file may already have sent some sectors to the card, so the
      // reference copy is taken again just before the card goes.
      medium.load(0, kCardSectors, before.data());
      sim::sd::remove(1);
    }
    sicSdClose1();
    EXPECT_EQ(disk_of(1), nullptr);
    EXPECT_EQ(drive('C'), nullptr);
    // In the locked case no file was opened and the handle is still -1. In the other the close has
    // ended the handle together with its disk.
    if (handle > 0) {
      EXPECT_EQ(fsCloseFile(handle), FAT_ERR_BAD_HANDLE);
    }
    std::vector<UINT8> after(kCardSectors * 512);
    medium.load(0, kCardSectors, after.data());
    EXPECT_TRUE(after == before) << "nothing reached the card after it went";

    // Back in the slot (unlocked), the card opens again and holds what
    // reached it before it went.
    sim::sd::Card again;
    again.medium = medium.pdisk();
    sim::sd::insert(1, again);
    ASSERT_EQ(sicSdOpen1(), static_cast<INT>(kCardSectors));
    EXPECT_EQ(zt::read_all("C:\\KEEP.TXT"), "kept");
    EXPECT_NE(zt::read_all("C:\\NEW.TXT"), data) << "the data was still to be written back when the card went";
    // A new file has to find free clusters and a directory entry, so this shows that the volume
    // can still be written and not just read.
    ASSERT_EQ(zt::write_all("C:\\NEXT.TXT", data), 0);
    EXPECT_EQ(zt::read_all("C:\\NEXT.TXT"), data);
    sicSdClose1();
  }
}

TEST_F(SdPortDisk, Port0CallsGoBackToPort0) {
  // The same sector holds different bytes on the two cards, so the data itself tells which card
  // answered.
  insert_volume(0).store(100, 1, std::vector<UINT8>(512, 0x00).data());
  insert_volume(1).store(100, 1, std::vector<UINT8>(512, 0x11).data());
  ASSERT_GT(sicSdOpen0(), 0);
  ASSERT_GT(sicSdOpen1(), 0);
  std::vector<UINT8> got(512);
  ASSERT_EQ(_SD1DiskDriver.read(nullptr, 100, 1, got.data()), 0);
  EXPECT_EQ(got, std::vector<UINT8>(512, 0x11));
  const UINT32 address = static_cast<UINT32>(reinterpret_cast<UINTPTR>(got.data()));
  ASSERT_EQ(fmiSD_Read(100, 1, address), 0);
  EXPECT_EQ(got, std::vector<UINT8>(512, 0x00)) << "port 0's card, not the one routed last";
  std::vector<UINT8> data(512, 0x5A);
  // The read above has switched back to port 0. Clearing the log now leaves just the register
  // writes of the next call to be examined.
  sim::bus::clear_log();
  ASSERT_EQ(fmiSD_Write(101, 1, static_cast<UINT32>(reinterpret_cast<UINTPTR>(data.data()))), 0);
  EXPECT_TRUE(sim::bus::writes_in(kSDCR, 4).empty()) << "already on port 0: no switching";
  card(0).load(101, 1, got.data());
  EXPECT_EQ(got, data);
}

TEST_F(SdPortDisk, CardSelRoutesPinsAndPortBits) {
  using register_fields::Field;
  const auto prepare = [] { sim::sd::attach(); };
  // Each row gives a register, a mask and the value expected under it. The pins take two bits
  // each: ports 0 and 1 need 10 in six pairs (0xAAA), port 2 needs 01 in four pairs of one
  // register and two of another. The port number sits in bits 29 and 30, so port 2 reads
  // 0x40000000.
  register_fields::check(
      {
          {"port 0", [] { return fmiSD_CardSel(0); }, {{kGPEFUN, 0xFFF0, 0xAAA0}, {kSDCR, 0x60000000, 0}}},
          {"port 1", [] { return fmiSD_CardSel(1); }, {{kGPBFUN, 0xFFF, 0xAAA}, {kSDCR, 0x60000000, 0x20000000}}},
          {"port 2",
           [] { return fmiSD_CardSel(2); },
           {{kGPDFUN, 0x3FC00, 0x15400}, {kGPEFUN, 0xF0000, 0x50000}, {kSDCR, 0x60000000, 0x40000000}}},
      },
      prepare, 1u << 14);
  EXPECT_EQ(fmiSD_CardSel(3), 1);
  EXPECT_EQ(fmiSD_CardSel(-1), 1);
}

// The bus clock: the reference over c = ceil(reference / target) rounded
// up to even, with target 20 MHz for MMC, 26 MHz for high-speed MMC and 24
// MHz otherwise.
TEST_F(SdPortDisk, ClockDividerTable) {
  struct Case {
    UINT32 reference_khz;
    UINT32 type;
    UINT32 divider;  // CLKDIV2 bits 24-31
    UINT32 clock_khz;
  };
  // The clock is reference / (2 * (divider + 1)). For 200000 kHz and 24000, the quotient 8.33
  // rounds up to 9 and then to 10, so the divider is 4 and the clock 20000. A reference of 24000
  // gives 1, which becomes 2, so the divider is 0 and the clock 12000, half the target.
  const Case cases[] = {
      {192000, FMI_TYPE_SD_HIGH, 3, 24000}, {192000, FMI_TYPE_MMC, 4, 19200},     {192000, FMI_TYPE_MMC_HS, 3, 24000},
      {240000, FMI_TYPE_SD_LOW, 4, 24000},  {200000, FMI_TYPE_SD_HIGH, 4, 20000}, {24000, FMI_TYPE_SD_HIGH, 0, 12000},
      {300000, FMI_TYPE_MMC_HS, 5, 25000},  {100000, FMI_TYPE_MMC, 2, 16666},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.reference_khz) + " kHz, type " + std::to_string(c.type));
    sim::bus::poke(kCLKDIV2, 0x00E0FFFF);  // other fields keep their bits
    insert_volume(1, c.type);
    // The open computes the divider, so the reference must be set before it.
    _fmi_uFMIReferenceClock = c.reference_khz;
    ASSERT_EQ(sicSdOpen1(), static_cast<INT>(kCardSectors));
    const UINT32 div = sim::bus::peek(kCLKDIV2);
    // Bits 16, 19 and 20 come out set although they were clear in the value poked above. Bits 0 to
    // 15 and 21 to 23 keep their ones.
    EXPECT_EQ(div, c.divider << 24 | 0x00F9FFFF);
    EXPECT_EQ(sim::sd::bus_clock_khz(), c.clock_khz);
    EXPECT_LE(sim::sd::bus_clock_khz(), sim::sd::max_clock_khz(c.type));
    sicSdClose1();
  }
}

}  // namespace
}  // namespace sd_test
