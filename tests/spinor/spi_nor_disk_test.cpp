// The SPI NOR disk: its size by flash identifier and offset, the ways a
// write reaches the flash (in place, erase and program, through the
// journal), what a write keeps, refused requests and disks, the journal's
// repair at open, and the disk taken back while the library still holds
// data for it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fat_files.h"
#include "fat_images.h"
#include "spinor_support.h"

namespace spinor_test {
namespace {

// The tests attach a simulated flash chip, open it as a disk at some byte offset, and send sector
// requests through the driver or files through the FAT library. Results are checked twice over
// where it matters: through the driver's own read and directly in the chip's memory, where the
// bytes below the offset and the journal at the end can be seen too. Counts of erases and programs
// tell which way a write took. The chip has to be attached and filled before SpiFlashOpen, because
// the open identifies it, looks at the journal and mounts what it finds.
class SpiNorDisk : public OnBoard {
 protected:
  static PDISK_T* listed_disk() {
    // Looking at the head of the list is enough, as the flash is the one disk these tests open.
    PDISK_T* d = fs_physical_disk_list();
    return d != nullptr && d->ptDriver == &_SPIDiskDriver ? d : nullptr;
  }
  INT write(UINT32 sector, const Bytes& data) {
    // The length is divided into sectors, so data has to be a multiple of 512 bytes.
    return SPI_Write(sector, static_cast<UINT32>(data.size() / 512), address_of(data.data()));
  }
  Bytes read(UINT32 sector, UINT32 count) {
    Bytes got(count * 512);
    EXPECT_EQ(SPI_Read(sector, count, address_of(got.data())), 0);
    return got;
  }
};

TEST_F(SpiNorDisk, SizeByIdentifierAndOffset) {
  struct Case {
    UINT32 id, chip_bytes, offset;
    const char* vendor;
    UINT32 sectors;  // up to the 8 KB journal at the chip's end
    bool four_byte;
  };
  // The sector count is (chip - 8192 - offset) / 512, rounded down. For 16 MB with 1 MB offset
  // that is 32768 - 16 - 2048 = 30704; for 512 KB with offset 1000 it is 515096 / 512 = 1006, with
  // 24 bytes left over. The 32 MB chip does not fit in 24-bit addresses, hence its four-byte mode.
  const Case cases[] = {
      {0xEF4018, 16 * kMB, kMB, "Corsane", 30704, false},
      {0xEF4019, 32 * kMB, kMB, "Corsane", 63472, true},
      {0xC22014, kMB, 0, "Macronix", 2032, false},
      {0xC84016, 4 * kMB, 0x40000, "Giga Device", 7664, false},
      {0x1C3018, 16 * kMB, 0x100000, "Eon Device", 30704, false},
      {0xEF3013, 512 * 1024, 1000, "Corsane", 1006, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor + std::string(" ") + std::to_string(c.chip_bytes));
    // The mode flag is global; without the reset, the 32 MB case could pass its value on to the
    // next chip.
    g_u8Is4ByteMode = 0;
    NorFlash& chip = attach(c.id, c.chip_bytes);
    sim::console::take();
    ASSERT_EQ(SpiFlashOpen(c.offset), static_cast<INT>(c.sectors));
    EXPECT_EQ(SpiFlashOpen(c.offset), 0) << "already open";
    // The text is taken after the second open, so it also shows that an open refused with 0 adds
    // nothing behind this line.
    EXPECT_THAT(sim::console::take(), testing::EndsWith("Vendor = " + std::string(c.vendor) +
                                                        ", Total sector = " + std::to_string(c.sectors) +
                                                        " for Disk, Total size = " + std::to_string(c.sectors / 2) +
                                                        "K, FAT offset =" + std::to_string(c.offset / 1024) + "K\n"));
    PDISK_T* disk = listed_disk();
    ASSERT_NE(disk, nullptr) << "blank flash: listed without a volume";
    EXPECT_EQ(disk->nDiskType, FS_DISK_CARD);
    EXPECT_STREQ(disk->szManufacture, c.vendor);
    EXPECT_EQ(disk->nSectorSize, 512);
    EXPECT_EQ(disk->uTotalSectorN, c.sectors);
    EXPECT_EQ(disk->uDiskSize, c.sectors / 2);
    EXPECT_EQ(chip.four_byte_mode(), c.four_byte);
    EXPECT_EQ(g_u8Is4ByteMode, c.four_byte ? 1 : 0);

    // The last sector lies just below the journal, inside the chip.
    const Bytes data = pattern(7, 512);
    ASSERT_EQ(write(c.sectors - 1, data), 0);
    EXPECT_EQ(memory(c.offset + (c.sectors - 1) * 512, 512), data);
    EXPECT_LE(c.offset + c.sectors * 512, c.chip_bytes - SPI_JOURNAL_SIZE);
    SpiClose();
    EXPECT_EQ(listed_disk(), nullptr);
    EXPECT_TRUE(chip.violations().empty());
  }
}

TEST_F(SpiNorDisk, UnknownFlashOrNoRoomIsRefused) {
  struct Case {
    const char* name;
    UINT32 id, chip_bytes, offset;
    const char* console;
  };
  // The last two cases leave less than nothing for the disk: 2 MB is beyond the 1 MB chip, and the
  // other offset falls inside the last 8192 bytes. Computed unsigned, chip size minus offset would
  // wrap to a huge disk. A null console text means that the output is not compared.
  const Case cases[] = {
      {"unknown identifier", 0x123456, kMB, 0, "Unknown SPI ID\n"},
      {"offset past the chip", 0xC22014, kMB, 2 * kMB, nullptr},
      {"offset into the journal", 0xC22014, kMB, kMB - 4096, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attach(c.id, c.chip_bytes);
    sim::console::take();
    EXPECT_EQ(SpiFlashOpen(c.offset), FAT_ERR_DISK_IO);
    if (c.console != nullptr) {
      EXPECT_THAT(sim::console::take(), testing::EndsWith(c.console));
    }
    EXPECT_EQ(listed_disk(), nullptr);
    Bytes buffer(512);
    EXPECT_EQ(SPI_Read(0, 1, address_of(buffer.data())), SPI_ERR_RANGE) << "not opened";
  }
}

TEST_F(SpiNorDisk, RefusedByTheFatLibraryStaysClosed) {
  NorFlash& chip = attach(0xEF4015, 2 * kMB);
  fsCloseFileSystem();
  EXPECT_EQ(SpiFlashOpen(kMB), FAT_ERR_NOT_INITIALIZED);
  Bytes buffer(512);
  // The chip was recognised before the library refused the disk, so its size must have been
  // dropped again for this write to be out of range.
  EXPECT_EQ(SPI_Write(0, 1, address_of(buffer.data())), SPI_ERR_RANGE);
  ASSERT_EQ(fsInitFileSystem(), 0);
  // This is (2 MB - 1 MB - 8 KB) / 512 = 2048 - 16. An open that still counted as done would give
  // 0.
  EXPECT_EQ(SpiFlashOpen(kMB), 2032) << "a later open is a new one";
  EXPECT_EQ(chip.erases() + chip.programs(), 0u);
}

TEST_F(SpiNorDisk, SectorsBeyondTheDiskAreRefused) {
  NorFlash& chip = attach(0xEF4015, 2 * kMB);
  ASSERT_EQ(SpiFlashOpen(kMB), 2032);
  Bytes buffer(4 * 512, 0);
  struct Case {
    UINT32 sector;
    INT count;
  };
  // Sector 2031 is the last one. 0xFFFFFFFF + 2 wraps to 1 in 32 bits, and -1 turns into
  // 0xFFFFFFFF where the count is unsigned; both must be refused before any arithmetic makes them
  // look small.
  for (const Case& c : {Case{2031, 2}, Case{2032, 1}, Case{0xFFFFFFFF, 2}, Case{0, 0}, Case{0, -1}}) {
    SCOPED_TRACE(c.sector);
    EXPECT_EQ(_SPIDiskDriver.read(nullptr, c.sector, c.count, buffer.data()), SPI_ERR_RANGE);
    EXPECT_EQ(_SPIDiskDriver.write(nullptr, c.sector, c.count, buffer.data(), FALSE), SPI_ERR_RANGE);
    EXPECT_EQ(SPI_Read(c.sector, static_cast<UINT32>(c.count), address_of(buffer.data())), SPI_ERR_RANGE);
    EXPECT_EQ(SPI_Write(c.sector, static_cast<UINT32>(c.count), address_of(buffer.data())), SPI_ERR_RANGE);
  }
  EXPECT_EQ(chip.erases() + chip.programs(), 0u);
  // The journal is still erased, so neither the open nor a refused write left a record there.
  EXPECT_EQ(memory(2 * kMB - SPI_JOURNAL_SIZE, SPI_JOURNAL_SIZE), Bytes(SPI_JOURNAL_SIZE, 0xFF));
}

// Disk offset 1 MB on a 2 MB chip: disk sector s is at byte 1 MB + 512 s,
// erase sector k of the disk holds disk sectors 8k to 8k + 7.
TEST_F(SpiNorDisk, WritesKeepTheRestOfTheirEraseSectors) {
  struct Case {
    const char* name;
    UINT32 sector, count;
    bool old_data;  // the erase sectors held data before
    UINT64 erases;  // how the write reached the flash
  };
  // Sector 9 shares its erase sector with seven others, which must be copied aside before the
  // erase. Sectors 16 to 23 fill one completely, so there is nothing to save and one erase is
  // enough. Sectors 22 to 25 cover two erase sectors in part, which costs two erases for each.
  const Case cases[] = {
      {"into erased flash: programmed in place", 9, 1, false, 0},
      {"one sector at byte 512 of an erase sector", 9, 1, true, 2},  // the copy, the target
      {"a whole erase sector", 16, 8, true, 1},
      {"across two erase sectors", 22, 4, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NorFlash& chip = attach(0xEF4015, 2 * kMB);
    const Bytes before = c.old_data ? pattern(1, 64 * 512) : Bytes(64 * 512, 0xFF);
    std::copy(before.begin(), before.end(), chip.data() + kMB);
    ASSERT_EQ(SpiFlashOpen(kMB), 2032);
    // Taken after the open, so that just the erases of the write are counted.
    const auto erases = chip.erases();
    const Bytes data = pattern(2, c.count * 512);
    ASSERT_EQ(write(c.sector, data), 0);
    EXPECT_EQ(chip.erases() - erases, c.erases);
    Bytes expected = before;
    std::copy(data.begin(), data.end(), expected.begin() + c.sector * 512);
    EXPECT_EQ(memory(kMB, expected.size()), expected);
    EXPECT_EQ(read(0, 64), expected);
    EXPECT_TRUE(chip.violations().empty());
    SpiClose();
  }
}

TEST_F(SpiNorDisk, UnalignedOffsetWritesStayInsideTheDisk) {
  NorFlash& chip = attach(0xEF4015, 2 * kMB);
  const UINT32 offset = kMB + 100;
  // With every byte at 0x00 no write can be programmed in place, and a neighbour lost in an erase
  // would show up as 0xFF.
  std::fill_n(chip.data() + kMB, kMB, 0x00);
  // The 100 extra bytes cost a whole sector: (1048576 - 100 - 8192) / 512 is 2031.8, rounded down.
  ASSERT_EQ(SpiFlashOpen(offset), 2031);
  const Bytes data = pattern(3, 3 * 512);
  ASSERT_EQ(write(7, data), 0);  // bytes 3684 to 5219 past 1 MB: across an erase-sector boundary
  ASSERT_EQ(write(2030, pattern(4, 512)), 0);
  EXPECT_EQ(memory(offset + 7 * 512, data.size()), data);
  EXPECT_EQ(memory(kMB, 100), Bytes(100, 0x00)) << "the bytes below the offset are kept";
  EXPECT_EQ(memory(offset + 10 * 512, 512), Bytes(512, 0x00));
  EXPECT_EQ(memory(offset + 2030 * 512, 512), pattern(4, 512));
  // Between the last disk sector and the journal lie 412 bytes that belong to neither. They share
  // an erase sector with sector 2030 and have to survive its rewrite.
  EXPECT_EQ(memory(offset + 2031 * 512, 2 * kMB - SPI_JOURNAL_SIZE - offset - 2031 * 512),
            Bytes(2 * kMB - SPI_JOURNAL_SIZE - offset - 2031 * 512, 0x00));
  EXPECT_TRUE(chip.violations().empty());
}

TEST_F(SpiNorDisk, JournalIgnoresLeftoversAndKeepsAppending) {
  NorFlash& chip = attach(0xEF4015, 2 * kMB);
  const UINT32 journal = 2 * kMB - SPI_JOURNAL_SIZE;
  const Bytes leftovers = pattern(9, SPI_JOURNAL_SIZE);  // whatever the flash held before
  std::copy(leftovers.begin(), leftovers.end(), chip.data() + journal);
  // The expected picture of the first erase sector: disk sectors 2, 3 and 4 hold zeros, the rest
  // is erased. Sector 3 is the one rewritten below, with 2 and 4 as neighbours that each rewrite
  // has to carry along.
  Bytes chip_before(4096, 0xFF);
  std::fill_n(chip_before.begin() + 1024, 3 * 512, 0x00);
  std::fill_n(chip.data() + kMB + 1024, 3 * 512, 0x00);
  ASSERT_EQ(SpiFlashOpen(kMB), 2032);
  EXPECT_EQ(memory(kMB, 4096), chip_before) << "nothing replayed from leftovers";
  // More rewrites than one log sector holds records.
  for (int i = 0; i < 130; ++i) ASSERT_EQ(write(3, pattern(i, 512)), 0) << i;
  EXPECT_EQ(read(3, 1), pattern(129, 512));
  EXPECT_EQ(read(2, 1), Bytes(512, 0x00));
  EXPECT_EQ(read(4, 1), Bytes(512, 0x00));
  EXPECT_TRUE(chip.violations().empty());
}

// The disk goes while a file open for writing has its data, FAT and entry
// in the library's caches: the close (or the library's own, first) writes
// them to the flash and the record is freed once.
TEST_F(SpiNorDisk, TakenBackWithUnwrittenDataWritesItBackAndFreesTheRecordOnce) {
  struct Case {
    const char* name;
    bool library_closed_first;
  };
  for (const Case& c : {Case{"closed with a file open", false}, Case{"library closed first", true}}) {
    SCOPED_TRACE(c.name);
    NorFlash& chip = attach(0xEF4015, 2 * kMB);
    zt::Bpb bpb;
    // With 1800 clusters, below 4085, this is a FAT12 volume; in all it must fit in the 2032
    // sectors of the disk.
    bpb.clusters = 1800;
    auto volume = sim::storage::TestDisk::ram(bpb.total());
    zt::write_volume(*volume, 0, bpb);
    // The volume is built on a RAM disk and copied straight into the chip's memory, so the open
    // finds a formatted disk without any write through the driver.
    volume->load(0, static_cast<INT>(bpb.total()), chip.data() + kMB);
    ASSERT_EQ(SpiFlashOpen(kMB), 2032);
    ASSERT_NE(drive('C'), nullptr);

    std::string data = zt::file_content(5, 5000);
    const INT handle = fsOpenFile(zt::Wide("C:\\NEW.TXT"), nullptr, FS_OPEN_CREATE | FS_OPEN_WRITE);
    ASSERT_GT(handle, 0);
    INT written = 0;
    ASSERT_EQ(fsWriteFile(handle, reinterpret_cast<UINT8*>(data.data()), 5000, &written), 0);
    // Taken after fsWriteFile returned, so a later difference can come just from the write-back at
    // the close.
    const Bytes flash_before = memory(kMB, 2032 * 512);
    if (c.library_closed_first) {
      // The library must be closed while the flash is still open, because its write-back goes
      // through the driver. SpiClose then meets a disk the library has already let go. The library
      // is started again for the checks below.
      fsCloseFileSystem();
      SpiClose();
      ASSERT_EQ(fsInitFileSystem(), 0);
    } else {
      SpiClose();
      EXPECT_EQ(fsCloseFile(handle), FAT_ERR_BAD_HANDLE);
    }
    EXPECT_EQ(listed_disk(), nullptr);
    EXPECT_EQ(drive('C'), nullptr);
    EXPECT_NE(memory(kMB, 2032 * 512), flash_before) << "nothing was left to write back";

    ASSERT_EQ(SpiFlashOpen(kMB), 2032);
    // The file is complete although its handle was not closed by the test: data, FAT and directory
    // entry all have to come from the flash now.
    EXPECT_EQ(zt::read_all("C:\\NEW.TXT"), data);
    EXPECT_TRUE(chip.violations().empty());
    SpiClose();
  }
}

}  // namespace
}  // namespace spinor_test
