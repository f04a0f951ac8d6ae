// The FAT glue: a ZADUD disk handed to the FAT library, formatted and filled
// through the library's calls, taken back and handed over again; a NAND ROM
// disk that the library treats as write-protected; the disk record's owner
// when the library refuses the disk, is closed first, or frees the record
// itself, also with data it could not write back; a mounted disk prepared
// again; a disk with no sectors; a disk taken back when memory has run out.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "heap_fault.h"
#include "zadud_fat_support.h"

namespace zadud_test {
namespace {

struct GlueCase {
  const char* name;
  Geometry geometry;
  UINT32 sectors;  // the disk the library sees: one logical block a zone held back
};

const GlueCase kGlueCases[] = {
    {"p512_two_zones", geometry(2, 128, 32, 512, 100), 2 * 32 * 99},
    {"p2048", geometry(1, 64, 32, 2048, 48), 4 * 32 * 47},
    {"p4096_in_order", geometry(1, 64, 16, 4096, 48, 0), 8 * 16 * 47},
};

void PrintTo(const GlueCase& c, std::ostream* os) { *os << c.name; }

class FatGlue : public FatOnNand, public testing::WithParamInterface<GlueCase> {};

TEST_P(FatGlue, FilesStayOverUnmountAndRemount) {
  Flash flash(GetParam().geometry);
  ASSERT_TRUE(mount(flash));
  PDISK_T* pdisk = pdisk_of(flash);
  ASSERT_NE(pdisk, nullptr);
  EXPECT_EQ(pdisk->nDiskType, FS_DISK_NAND);
  EXPECT_EQ(pdisk->pvPrivate, &flash.disk());
  EXPECT_EQ(pdisk->ptDriver, &_ZADUDDiskDriver);
  EXPECT_EQ(pdisk->nSectorSize, 512);
  EXPECT_EQ(pdisk->uTotalSectorN, GetParam().sectors);
  EXPECT_EQ(pdisk->uDiskSize, GetParam().sectors / 2);
  // A fresh ZADUD disk reads 0xFF everywhere: listed, without a volume.
  EXPECT_EQ(fs_physical_disk_list(), pdisk);
  LDISK_T* ld = nullptr;
  EXPECT_NE(fs_lookup_drive('C', &ld), 0);

  ASSERT_EQ(fsFormatFlashMemoryCard(pdisk), 0);
  ASSERT_TRUE(write_files(sample_files()));
  ASSERT_TRUE(files_read_back(sample_files()));

  ZADUD_UnMountNandDisk(&flash.disk());
  EXPECT_EQ(flash.disk().pDisk, nullptr);
  EXPECT_EQ(flash.disk().l2pm, nullptr);
  EXPECT_EQ(flash.disk().p2lm, nullptr);
  EXPECT_EQ(flash.disk().dp_tbl, nullptr);
  EXPECT_EQ(fs_physical_disk_list(), nullptr);
  EXPECT_NE(fs_lookup_drive('C', &ld), 0);

  ASSERT_TRUE(mount(flash));
  EXPECT_TRUE(files_read_back(sample_files()));
  EXPECT_TRUE(maps_consistent(flash.disk()));
  EXPECT_TRUE(no_violations(flash.chip()));
}

INSTANTIATE_TEST_SUITE_P(Geometries, FatGlue, testing::ValuesIn(kGlueCases),
                         [](const testing::TestParamInfo<GlueCase>& info) { return std::string(info.param.name); });

TEST_F(FatOnNand, RomDiskIsWriteProtected) {
  // A ROM holds its logical blocks in place: copy the sectors of a FAT volume
  // made on an ordinary chip of the same geometry to the same blocks.
  const Geometry g = geometry(1, 64, 32, 2048, 48);
  Bytes image;
  {
    Flash source(g);
    ASSERT_TRUE(format_and_fill(source, {sample_files()[1]}));
    fsCloseFileSystem();
    image = dump(source);
    ZADUD_UnMountNandDisk(&source.disk());
    ASSERT_EQ(fsInitFileSystem(), 0);
  }
  Geometry rom_geometry = g;
  rom_geometry.maker_id = 0xC2;
  Flash rom(rom_geometry);
  const size_t page_size = static_cast<size_t>(g.page_size);
  for (size_t at = 0; at < image.size(); at += page_size) {
    const Bytes page(image.begin() + at, image.begin() + at + page_size);
    if (page == Bytes(page_size, 0xFF)) continue;
    const int n = static_cast<int>(at / page_size);
    rom.chip().load_page(n / g.pages_per_block, n % g.pages_per_block, page.data());
  }
  ASSERT_EQ(rom.mount(), 0);
  rom.disk().nNandNo = 1;
  ASSERT_EQ(ZADUD_MountNandDisk(&rom.disk()), 0);
  EXPECT_EQ(pdisk_of(rom)->nDiskType, 0x01010008);
  EXPECT_TRUE(files_read_back({sample_files()[1]}));
  EXPECT_EQ(zt::write_all("C:\\NEW.TXT", "x"), FAT_ERR_WRITE_PROTECTED);
  EXPECT_EQ(rom.chip().mutations(), 0u);
}

TEST_F(FatOnNand, RefusedDiskKeepsItsRecordUntilMountedAgainOrUnmounted) {
  Flash flash(geometry(1, 64, 32, 2048, 48));
  ASSERT_EQ(flash.mount(), 0);
  fsCloseFileSystem();
  EXPECT_EQ(ZADUD_MountNandDisk(&flash.disk()), ZADUD_ERR_MOUNT);
  EXPECT_NE(flash.disk().pDisk, nullptr);
  // Mounting again replaces the refused record (the sanitizer build sees a
  // leak otherwise): one disk, listed once.
  ASSERT_EQ(fsInitFileSystem(), 0);
  ASSERT_EQ(ZADUD_MountNandDisk(&flash.disk()), 0);
  ASSERT_EQ(ZADUD_MountNandDisk(&flash.disk()), 0);
  EXPECT_EQ(fs_physical_disk_list(), pdisk_of(flash));
  EXPECT_EQ(fs_physical_disk_list()->ptPDiskAllLink, nullptr);
  ZADUD_UnMountNandDisk(&flash.disk());
  EXPECT_EQ(flash.disk().pDisk, nullptr);
  EXPECT_EQ(fs_physical_disk_list(), nullptr);
}

TEST_F(FatOnNand, ClosingTheLibraryFirstWritesBackAndLeavesTheRecordToTheGlue) {
  Flash flash(geometry(1, 64, 32, 2048, 48));
  ASSERT_TRUE(format_and_fill(flash, sample_files()));
  fsCloseFileSystem();
  EXPECT_NE(flash.disk().pDisk, nullptr);
  ZADUD_UnMountNandDisk(&flash.disk());  // frees the record once
  EXPECT_EQ(flash.disk().pDisk, nullptr);
  ASSERT_EQ(fsInitFileSystem(), 0);
  ASSERT_TRUE(mount(flash));
  EXPECT_TRUE(files_read_back(sample_files()));
}

TEST_F(FatOnNand, PreparingAMountedDiskTakesItBackFromTheLibraryFirst) {
  Flash flash(geometry(1, 64, 32, 2048, 48));
  ASSERT_TRUE(format_and_fill(flash, sample_files()));
  // Open files are closed and written back as the library lets the disk go.
  const INT handle = fsOpenFile(zt::Wide("C:\\late.txt"), nullptr, FS_OPEN_CREATE);
  ASSERT_GT(handle, 0);
  INT written = 0;
  char text[] = "written before the disk was prepared again";
  ASSERT_EQ(fsWriteFile(handle, reinterpret_cast<UINT8*>(text), sizeof text, &written), 0);

  ASSERT_EQ(ZADUD_PrepNAND(sim::nand::attach(&flash.chip()), &flash.disk(), FALSE), 0);
  EXPECT_EQ(flash.disk().pDisk, nullptr);
  EXPECT_EQ(fs_physical_disk_list(), nullptr);
  LDISK_T* ld = nullptr;
  EXPECT_NE(fs_lookup_drive('C', &ld), 0);

  ASSERT_EQ(ZADUD_MountNandDisk(&flash.disk()), 0);
  EXPECT_TRUE(files_read_back(sample_files()));
  EXPECT_TRUE(files_read_back({{"C:\\late.txt", std::string(text, sizeof text)}}));
}

TEST_F(FatOnNand, DisconnectAndUnmountFreeTheRecordOnceInEitherOrder) {
  for (const bool disconnect_first : {true, false}) {
    SCOPED_TRACE(disconnect_first ? "disconnected, then unmounted" : "unmounted, then disconnected");
    Flash flash(geometry(1, 64, 32, 2048, 48));
    ASSERT_TRUE(format_and_fill(flash, sample_files()));
    if (disconnect_first) {
      EXPECT_EQ(fsPhysicalDiskDisconnected(pdisk_of(flash)), 0);
      ZADUD_UnMountNandDisk(&flash.disk());
    } else {
      ZADUD_UnMountNandDisk(&flash.disk());
      EXPECT_EQ(fsPhysicalDiskDisconnected(pdisk_of(flash)), FAT_ERR_BAD_DISK_RECORD);
    }
    EXPECT_EQ(flash.disk().pDisk, nullptr);
    EXPECT_EQ(fs_physical_disk_list(), nullptr);
    ASSERT_TRUE(mount(flash));
    EXPECT_TRUE(files_read_back(sample_files()));
    ZADUD_UnMountNandDisk(&flash.disk());
  }
}

// The chip loses power while a file open for writing has its data, FAT
// and entry in the library's caches: the write-back fails as the disk is
// taken back, by the glue or first by the application's
// fsPhysicalDiskDisconnected, which frees the record whatever it could
// write. The record is freed once; with power back, the chip mounts again
// with what reached it before.
TEST_F(FatOnNand, DiskTakenBackWithDataItCannotWriteFreesTheRecordOnce) {
  for (const bool disconnect_first : {false, true}) {
    SCOPED_TRACE(disconnect_first ? "disconnected, then unmounted" : "unmounted");
    Flash flash(geometry(1, 64, 32, 2048, 48));
    ASSERT_TRUE(format_and_fill(flash, sample_files()));
    ASSERT_EQ(fsFlushIOCache(), 0);
    std::string data = zt::file_content(5, 5000);
    const INT handle = fsOpenFile(zt::Wide("C:\\NEW.TXT"), nullptr, FS_OPEN_CREATE | FS_OPEN_WRITE);
    ASSERT_GT(handle, 0);
    INT written = 0;
    ASSERT_EQ(fsWriteFile(handle, reinterpret_cast<UINT8*>(data.data()), 5000, &written), 0);
    const std::uint64_t mutations = flash.chip().mutations();
    flash.chip().cut_power_at(1, sim::nand::Cut::before);

    if (disconnect_first) {
      EXPECT_NE(fsPhysicalDiskDisconnected(pdisk_of(flash)), 0) << "the write-back failed";
    }
    ZADUD_UnMountNandDisk(&flash.disk());
    EXPECT_EQ(flash.disk().pDisk, nullptr);
    EXPECT_EQ(fs_physical_disk_list(), nullptr);
    EXPECT_EQ(fsCloseFile(handle), FAT_ERR_BAD_HANDLE);
    EXPECT_GT(flash.chip().mutations(), mutations) << "nothing was left to write back";

    flash.chip().power_on();
    ASSERT_TRUE(mount(flash));
    EXPECT_TRUE(files_read_back(sample_files()));
    EXPECT_NE(zt::read_all("C:\\NEW.TXT"), data);
    ASSERT_TRUE(write_files({{"C:\\NEXT.TXT", data}}));
    EXPECT_TRUE(files_read_back({{"C:\\NEXT.TXT", data}}));
    ZADUD_UnMountNandDisk(&flash.disk());
  }
}

// Memory has run out as the glue takes its disk back: asking the library
// whether it still holds the record allocates nothing, so the library lets
// the disk go before its maps are freed, and the record is freed once,
// whoever let it go first. The application then frees its disk: a drive
// left behind would read it (the sanitizer build also sees that, a second
// free or a leak). What was written stays on the chip.
TEST_F(FatOnNand, DiskIsTakenBackOnceWhenMemoryHasRunOut) {
  enum class First { nothing, disconnected, library_closed, prepared_again };
  const std::pair<const char*, First> cases[] = {
      {"unmounted", First::nothing},
      {"disconnected by the application, then unmounted", First::disconnected},
      {"library closed, then unmounted", First::library_closed},
      {"prepared again while mounted", First::prepared_again},
  };
  for (const auto& [name, first] : cases) {
    SCOPED_TRACE(name);
    auto flash = std::make_unique<Flash>(geometry(1, 64, 32, 2048, 48));
    ASSERT_TRUE(format_and_fill(*flash, sample_files()));
    if (first == First::disconnected) {
      ASSERT_EQ(fsPhysicalDiskDisconnected(pdisk_of(*flash)), 0);
    }
    if (first == First::library_closed) fsCloseFileSystem();
    {
      sim::heap::HeapExhausted none;
      if (first == First::prepared_again) {
        ZADUD_PrepNAND(sim::nand::attach(&flash->chip()), &flash->disk(), FALSE);
      } else {
        ZADUD_UnMountNandDisk(&flash->disk());
      }
    }
    EXPECT_EQ(flash->disk().pDisk, nullptr);
    if (first == First::library_closed) {
      ASSERT_EQ(fsInitFileSystem(), 0);
    }
    EXPECT_EQ(fs_physical_disk_list(), nullptr);
    Flash again(flash->chip());
    flash.reset();
    INT opened = 0;
    EXPECT_EQ(zt::read_all("C:\\README.TXT", &opened), "");
    EXPECT_EQ(opened, FAT_ERR_DRIVE_NOT_FOUND) << "the drive outlived its disk";
    ASSERT_TRUE(mount(again));
    EXPECT_TRUE(files_read_back(sample_files()));
    ZADUD_UnMountNandDisk(&again.disk());
  }
}

TEST_F(FatOnNand, DiskWithNoSectorsToShowIsRefusedAtMount) {
  struct Case {
    const char* name;
    bool rom;
    int lbs;
    INT prepared;
  };
  // One logical block of every zone is held back from the disk.
  const Case cases[] = {
      {"ROM without logical blocks", true, 0, ZADUD_ERR_ZONE_SIZE},
      {"ROM with one logical block", true, 1, 0},
      {"chip with one logical block", false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Geometry g = geometry(1, 16, 8, 2048, c.lbs);
    if (c.rom) g.maker_id = 0xC2;
    Flash flash(g);
    EXPECT_EQ(flash.mount(), c.prepared);
    EXPECT_EQ(ZADUD_MountNandDisk(&flash.disk()), ZADUD_ERR_ZONE_SIZE);
    EXPECT_EQ(flash.disk().pDisk, nullptr);
    EXPECT_EQ(fs_physical_disk_list(), nullptr);
  }
}

}  // namespace
}  // namespace zadud_test
