// The device class judged by the outside tools: its RAM disk as a PC reads it
// (sfdisk, fsck.fat, mtools), and end to end the board's RAM disk and ZADUD
// NAND served through the class to the USB host mass-storage driver and the
// FAT library of a host board: mounted, filled, remounted, and both volumes
// exported for fsck.fat.

#include <gtest/gtest.h>

#include <fstream>

#include "fat_files.h"
#include "fat_fixtures.h"
#include "msdv_support.h"
#include "nand/nand_driver.h"
#include "umas.h"

namespace msdv_test {
namespace {

constexpr UINT32 kRamStart = 59, kRamVolume = 1941;

std::string save(const Bytes& bytes, const std::string& path) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

TEST_F(MsdvTest, TheRamDiskIsAPcDiskWithAPartitionTableAndACleanFat12Volume) {
  msdvFlashInit(nullptr, 0);
  const std::string dir = fixtures::temp_dir();
  const std::string disk = save(Bytes(ram(), ram() + kRamSectors * 512), dir + "/ramdisk.img");
  const std::vector<fixtures::SfdiskPartition> parts = fixtures::partitions(disk);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].start, kRamStart);
  EXPECT_EQ(parts[0].size, kRamVolume);
  EXPECT_EQ(parts[0].type, "1");
  const std::string volume = save(Bytes(ram() + kRamStart * 512, ram() + kRamSectors * 512), dir + "/volume.img");
  EXPECT_EQ(fixtures::fsck_problems(volume), "");
  // mtools takes it as it is: a file goes in and comes out.
  fixtures::put_file(fixtures::volume(volume), "/PC.TXT", "written by a PC\r\n");
  EXPECT_EQ(fixtures::get_file(fixtures::volume(volume), "/PC.TXT"), "written by a PC\r\n");
  EXPECT_EQ(fixtures::fsck_problems(volume), "");
}

// ---- End to end ------------------------------------------------------------------------

std::vector<UMAS_DATA_T*> g_devices;
bool g_stop;

class EndToEnd : public MsdvTest {
 protected:
  void SetUp() override {
    MsdvTest::SetUp();
    g_devices.clear();
    g_stop = false;
    umass_register_connect([](UMAS_DATA_T* u) { g_devices.push_back(u); });
    ASSERT_EQ(UMAS_InitUmasCore(), 0);
    // The device board: a NAND chip under ZADUD, the class in block mode as
    // an application runs it.
    ASSERT_EQ(ZADUD_PrepNAND(sim::nand::attach(&chip_), &nand_, TRUE), 0);
    ASSERT_EQ(msdvFlashInit(&nand_, 0), 1);
    msdvBlcokModeEnable(TRUE);
    task_ = std::make_unique<sim::usbd::Task>([] { msdvMassEvent([] { return g_stop ? 0 : 1; }); });
  }
  void TearDown() override {
    g_stop = true;
    if (sim::usbd::connected()) host.unplug();
    task_.reset();
    UMAS_RemoveUmasCore();
    umass_register_connect(nullptr);
    ZADUD_UnMountNandDisk(&nand_);
    sim::nand::attach(nullptr);
    MsdvTest::TearDown();
  }
  // The drive letter of a LUN's first volume on the host (0: none).
  static char drive_of(std::uint8_t lun) {
    PDISK_T* disk = disk_of(lun);
    if (disk == nullptr || disk->ptPartList == nullptr || disk->ptPartList->ptLDisk == nullptr) return 0;
    return static_cast<char>(disk->ptPartList->ptLDisk->nDriveNo);
  }
  static PDISK_T* disk_of(std::uint8_t lun) {
    if (g_devices.empty()) return nullptr;
    for (UMAS_DRIVE_T* d = g_devices.back()->drive_list; d != nullptr; d = d->next)
      if (d->lun_no == lun) return d->client;
    return nullptr;
  }
  static std::vector<zt::FatFile> files_on(char drive, int seed) {
    const std::string d(1, drive);
    return {{d + ":\\README.TXT", "through the USB device class\r\n"},
            {d + ":\\DATA\\A long file name.bin", zt::file_content(seed, 70000)},
            {d + ":\\DATA\\EMPTY.DAT", ""},
            {d + ":\\DATA\\cluster.raw", zt::file_content(seed + 1, 16384)}};
  }
  static std::vector<zt::FatFile> moved_to(std::vector<zt::FatFile> files, char drive) {
    for (zt::FatFile& f : files) f.path[0] = drive;
    return files;
  }

  sim::nand::Chip chip_{sim::nand::Geometry{}};
  ndisk_t nand_{};
};

TEST_F(EndToEnd, TheHostMountsTheRamDiskAndNandCopiesFilesRemountsAndBothVolumesPassFsck) {
  host.plug();
  ASSERT_EQ(g_devices.size(), 1u);
  EXPECT_EQ(g_devices.back()->max_lun, 2);
  EXPECT_EQ(disk_of(kSdLun), nullptr);  // no card: the host gave the unit up
  ASSERT_NE(disk_of(kNandLun), nullptr);
  EXPECT_EQ(disk_of(kNandLun)->uTotalSectorN, static_cast<UINT32>(msdvInfo.gTotalSectors_SM));
  const char ram_drive = drive_of(kRamLun);
  ASSERT_NE(ram_drive, 0) << "the RAM disk's FAT12 volume mounts as it is";
  ASSERT_EQ(drive_of(kNandLun), 0);  // a fresh NAND holds no volume yet
  ASSERT_EQ(fsFormatFlashMemoryCard(disk_of(kNandLun)), 0);
  const char nand_drive = drive_of(kNandLun);
  ASSERT_NE(nand_drive, 0);

  const std::vector<zt::FatFile> on_ram = files_on(ram_drive, 1), on_nand = files_on(nand_drive, 3);
  ASSERT_TRUE(zt::write_files(on_ram));
  ASSERT_TRUE(zt::write_files(on_nand));
  ASSERT_EQ(fsFlushIOCache(), 0);

  // Remount: the cable out and in again; the host finds the files.
  host.unplug();
  host.plug();
  ASSERT_NE(drive_of(kRamLun), 0);
  ASSERT_NE(drive_of(kNandLun), 0);
  EXPECT_TRUE(zt::files_read_back(moved_to(on_ram, drive_of(kRamLun))));
  EXPECT_TRUE(zt::files_read_back(moved_to(on_nand, drive_of(kNandLun))));
  host.unplug();

  // What the board holds, exported as images.
  const std::string dir = fixtures::temp_dir();
  const std::string ram_volume =
      save(Bytes(ram() + kRamStart * 512, ram() + kRamSectors * 512), dir + "/ram_volume.img");
  EXPECT_EQ(fixtures::fsck_problems(ram_volume), "");
  Bytes nand_sectors(static_cast<std::size_t>(msdvInfo.gTotalSectors_SM) * 512);
  ASSERT_EQ(ZADUD_read(&nand_, 0, msdvInfo.gTotalSectors_SM, nand_sectors.data()), 0);
  const zt::DiskImage nand_image = zt::save_disk_image(nand_sectors, dir);
  EXPECT_EQ(fixtures::fsck_problems(nand_image.volume), "");
  for (const zt::FatFile& f : on_ram)
    EXPECT_EQ(fixtures::get_file(fixtures::volume(ram_volume), zt::dos_path(f.path)), f.content) << f.path;
  for (const zt::FatFile& f : on_nand)
    EXPECT_EQ(fixtures::get_file(fixtures::volume(nand_image.disk, nand_image.start), zt::dos_path(f.path)),
              f.content)
        << f.path;
}

}  // namespace
}  // namespace msdv_test
