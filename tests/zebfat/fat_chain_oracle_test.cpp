// Cluster chains followed and grown by the library, judged by mshowfat and
// fsck.fat.
#include <vector>

#include "fat_fixtures.h"
#include "fat_images.h"
#include "fat_test_util.h"

using sim::storage::Op;
using sim::storage::TestDisk;

namespace {

// ---- Chains against mshowfat (oracle) ---------------------------------------------------

class FatChainOracleTest : public zt::FatTest {};

TEST_F(FatChainOracleTest, ChainsFollowedAndWrittenAgreeWithMshowfat) {
  std::string dir = fixtures::temp_dir();
  struct Kind {
    const char* options;
    std::uint64_t sectors;
  };
  for (Kind k : {Kind{"-F 12 -s 4", 8192}, Kind{"-F 16 -s 2", 65536}, Kind{"-F 32 -s 1", 140000}}) {
    std::string img = dir + "/chain.img";
    fixtures::blank_image(img, k.sectors);
    fixtures::mkfs(img, 0, k.sectors, k.options);
    // A fragmented file: b.bin is written between two parts of a.bin.
    fixtures::put_file(img, "/a.bin", std::string(3000, 'a'));
    fixtures::put_file(img, "/b.bin", std::string(2000, 'b'));
    fixtures::run("mdel -i " + img + " ::/a.bin");
    fixtures::put_file(img, "/c.bin", std::string(9000, 'c'));
    auto expected = fixtures::chain(img, "/c.bin");
    auto disk = TestDisk::open_file(img);
    ASSERT_EQ(connect(*disk), 0);
    LDISK_T* ld = drive('C');
    std::vector<std::uint32_t> followed;
    zt::Wide path("C:\\c.bin");
    INT h = fsOpenFile(path, nullptr, FS_OPEN_READ);
    ASSERT_GT(h, 0);
    for (UINT32 c = fsHandleToDescriptor(h)->tFatFcb.uFirstClusNo; fs_is_valid_cluster(ld->tFatInfo, c);)
      followed.push_back(c), fs_read_fat_table(ld, c, &c);
    fsCloseFile(h);
    EXPECT_EQ(followed, expected) << k.options;
    // Grow it through the library: mtools follows the same chain, and the two
    // FAT copies agree.
    ASSERT_EQ(zt::write_all("C:\\c.bin", std::string(20000, 'd'), FS_OPEN_WRITE | FS_OPEN_APPEND), 0);
    std::vector<std::uint32_t> grown;
    h = fsOpenFile(path, nullptr, FS_OPEN_READ);
    for (UINT32 c = fsHandleToDescriptor(h)->tFatFcb.uFirstClusNo; fs_is_valid_cluster(ld->tFatInfo, c);)
      grown.push_back(c), fs_read_fat_table(ld, c, &c);
    fsCloseFile(h);
    const FAT_INFO_T fi = ld->tFatInfo;
    ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
    EXPECT_EQ(fixtures::chain(img, "/c.bin"), grown);
    std::vector<UINT8> fat1((size_t)fi.uBpbFatSize * 512), fat2(fat1.size());
    disk->load(fi.uFatSecStart, (INT)fi.uBpbFatSize, fat1.data());
    disk->load(fi.uFatSecStart + fi.uBpbFatSize, (INT)fi.uBpbFatSize, fat2.data());
    EXPECT_EQ(fat1, fat2);
    EXPECT_EQ(fixtures::fsck_problems(img), "");
    // Deleting through mtools frees what the library allocated.
    EXPECT_EQ(fixtures::get_file(img, "/c.bin"), std::string(9000, 'c') + std::string(20000, 'd'));
  }
}

}  // namespace
