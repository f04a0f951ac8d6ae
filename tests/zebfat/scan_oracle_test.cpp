// Scan and repair over volumes made by mkfs.fat and mtools and then damaged
// by the patches below; fsck.fat judges the result.
#include <fstream>
#include <string>
#include <vector>

#include "fat_fixtures.h"
#include "fat_test_util.h"
#include "sim/console.h"

using sim::storage::TestDisk;

namespace {

// An image file opened for the damage patches: directory entries found by
// their 8.3 name, FAT entries set in every FAT copy.
class Image {
 public:
  explicit Image(const std::string& path) : path_(path) {
    // Opening with ios::ate puts the position at the end, so tellg() gives the file size; the seek
    // back to 0 must come before the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    bytes_.resize((size_t)in.tellg());
    in.seekg(0);
    in.read(bytes_.data(), (std::streamsize)bytes_.size());
    const UINT8* b = data();
    rsvd_ = get16(b + 14);
    fats_ = b[16];
    // Boot sector offset 22 holds the 16-bit FAT size. FAT32 leaves it zero and keeps a 32-bit
    // size at offset 36, so the same zero also decides fat32_.
    fat_size_ = get16(b + 22) != 0 ? get16(b + 22) : get32(b + 36);
    fat32_ = get16(b + 22) == 0;
  }
  void save() const {
    std::ofstream out(path_, std::ios::binary);
    out.write(bytes_.data(), (std::streamsize)bytes_.size());
  }
  // Offset of the directory entry named 'name11' (11 bytes, padded).
  size_t find(const std::string& name11) const {
    const char* p = bytes_.data();
    // Walks the whole image in 32-byte steps instead of following directories, so entries in
    // subdirectories are found too and the first match wins. The mask 0xC8 passes over volume
    // labels and long-name records, which both have attribute bit 0x08 set.
    for (size_t off = 512; off + 32 <= bytes_.size(); off += 32)
      if (p[off] == name11[0] && memcmp(p + off, name11.data(), 11) == 0 && (data()[off + 11] & 0xC8) == 0) return off;
    ADD_FAILURE() << "no entry " << name11;
    return 0;
  }
  UINT8* at(size_t off) { return reinterpret_cast<UINT8*>(&bytes_[off]); }
  // The first cluster is split in the entry: high 16 bits at offset 20, low 16 bits at offset 26.
  UINT32 cluster(size_t entry) const { return ((UINT32)get16(data() + entry + 20) << 16) | get16(data() + entry + 26); }
  void set_cluster(size_t entry, UINT32 c) {
    put16(at(entry + 20), c >> 16);
    put16(at(entry + 26), c);
  }
  UINT32 size(size_t entry) const { return get32(data() + entry + 28); }
  void set_size(size_t entry, UINT32 s) { put32(at(entry + 28), s); }
  UINT32 fat(UINT32 c) const {
    // Reads the first FAT copy only. Entries are 2 bytes on FAT16 and 4 on FAT32, where the top
    // four bits are not part of the cluster number and are masked off. Sectors are taken as 512
    // bytes.
    const UINT8* p = data() + rsvd_ * 512 + c * (fat32_ ? 4 : 2);
    return fat32_ ? get32(p) & 0x0FFFFFFF : get16(p);
  }
  void set_fat(UINT32 c, UINT32 v) {
    for (UINT32 i = 0; i < fats_; ++i) {
      // Copy i starts i * fat_size_ sectors after the first. Patching all copies alike keeps them
      // equal, so fsck.fat has no mismatch between FATs to report.
      UINT8* p = at((rsvd_ + i * fat_size_) * 512 + c * (fat32_ ? 4 : 2));
      fat32_ ? put32(p, v) : put16(p, v);
    }
  }
  // Frees the chain from 'c' in every FAT copy.
  void free_chain(UINT32 c) {
    // Values from here up mark the end of a chain. The loop also stops at 0 and 1, so a start
    // cluster of 0 frees nothing.
    UINT32 end = fat32_ ? 0x0FFFFFF8 : 0xFFF8;
    while (c >= 2 && c < end) {
      // The link has to be read before the entry is zeroed, or the rest of the chain could no
      // longer be reached.
      UINT32 next = fat(c);
      set_fat(c, 0);
      c = next;
    }
  }

 private:
  const UINT8* data() const { return reinterpret_cast<const UINT8*>(bytes_.data()); }
  std::string path_;
  std::vector<char> bytes_;
  UINT32 rsvd_, fats_, fat_size_;
  bool fat32_;
};

struct Kind {
  const char* options;
  std::uint64_t sectors;
  bool locked;  // the library's lock flag is set during the scan
};

// googletest finds this by argument-dependent lookup and prints the mkfs options in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const Kind& k, std::ostream* os) { *os << k.options; }

class ScanOracleTest : public zt::FatTest, public testing::WithParamInterface<Kind> {};

TEST_P(ScanOracleTest, DamagedEntriesAreRepairedAndFsckFindsNothing) {
  const Kind& k = GetParam();
  std::string img = fixtures::temp_dir() + "/scan.img";
  fixtures::blank_image(img, k.sectors);
  fixtures::mkfs(img, 0, k.sectors, k.options);
  std::string good(3000, 'g'), body(5000, 'b');
  fixtures::put_file(img, "/GOOD.TXT", good);
  fixtures::put_file(img, "/NOCLUS.TXT", "");
  fixtures::put_file(img, "/ZERO.BIN", body);
  fixtures::put_file(img, "/FREED.TXT", body);
  fixtures::put_file(img, "/BEYOND.TXT", "");
  fixtures::put_file(img, "/ONE.TXT", "");
  fixtures::make_dir(img, "/Long directory name");
  fixtures::make_dir(img, "/GONEDIR");
  fixtures::make_dir(img, "/SUB");
  fixtures::make_dir(img, "/SUB/INNER");
  fixtures::put_file(img, "/SUB/INNER/DEEP.BIN", body);
  fixtures::put_file(img, "/SUB/KEEP.TXT", good);
  // The volume must be clean before the damage, so that whatever fsck.fat reports at the end comes
  // from the patches or the repair.
  ASSERT_EQ(fixtures::fsck_problems(img), "");

  Image im(img);
  // Offsets are looked up once, before the patches, and used again on the repaired image. That
  // works because the scan is expected to change entries in place and not move them.
  size_t noclus = im.find("NOCLUS  TXT"), zero = im.find("ZERO    BIN"), freed = im.find("FREED   TXT"),
         beyond = im.find("BEYOND  TXT"), one = im.find("ONE     TXT"), longdir = im.find("LONGDI~1   "),
         gonedir = im.find("GONEDIR    "), deep = im.find("DEEP    BIN"), sub = im.find("SUB        ");
  // The chain starts are kept because the scan is expected to clear them from the entries; the FAT
  // can then still be checked at these clusters.
  UINT32 zero_chain = im.cluster(zero), deep_chain = im.cluster(deep);
  im.set_size(noclus, 1000);          // size without clusters
  im.set_size(zero, 0);               // a chain without size
  im.free_chain(im.cluster(freed));   // first cluster free
  // Written as high word 0x00FF and low word 0xFFF0. Even the low word alone, 65520, is past the
  // end of the FAT16 volume, which has fewer than 16384 clusters.
  im.set_cluster(beyond, 0x0FFFFF0);  // beyond the last cluster
  im.set_size(beyond, 777);
  im.set_cluster(one, 1);  // cluster 1
  im.set_size(one, 10);
  // The chain is freed while the entry still points to it; clearing the cluster first would leave
  // the chain allocated. GONEDIR below keeps its cluster number, so the two directories cover
  // different cases.
  im.free_chain(im.cluster(longdir));  // directory without clusters
  im.set_cluster(longdir, 0);
  im.free_chain(im.cluster(gonedir));  // directory whose cluster is free
  im.set_size(deep, 0);                // in a subdirectory
  UINT32 sub_cluster = im.cluster(sub);
  im.save();

  auto disk = TestDisk::open_file(img);
  ASSERT_EQ(connect(*disk), 0);
  _fs_bLockFileSystem = k.locked;
  // EXPECT and not ASSERT: a failed scan must still reach the next line, which resets the global
  // lock flag for later tests.
  EXPECT_EQ(fsScanDisk('c'), 0);
  _fs_bLockFileSystem = FALSE;
  ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);

  Image after(img);
  EXPECT_EQ(after.size(noclus), 0u);
  EXPECT_EQ(after.cluster(zero), 0u);
  // Clearing the entry alone would leave lost clusters, so the FAT must show the chain's first
  // cluster as free. The fsck.fat run at the end covers the rest of the chain.
  EXPECT_EQ(after.fat(zero_chain), 0u);
  EXPECT_EQ(after.cluster(freed), 0u);
  EXPECT_EQ(after.size(freed), 0u);
  EXPECT_EQ(after.cluster(beyond), 0u);
  EXPECT_EQ(after.size(beyond), 0u);
  EXPECT_EQ(after.cluster(one), 0u);
  EXPECT_EQ(after.size(one), 0u);
  EXPECT_EQ(after.cluster(deep), 0u);
  EXPECT_EQ(after.fat(deep_chain), 0u);
  EXPECT_EQ(after.cluster(sub), sub_cluster);
  // Erased sets: the short entry and its long-name entries are 0xE5 records.
  for (size_t erased : {longdir, longdir - 32, longdir - 64, gonedir}) {
    const UINT8* e = after.at(erased);
    EXPECT_EQ(e[0], 0xE5) << erased;
    EXPECT_EQ(std::vector<UINT8>(e + 1, e + 32), std::vector<UINT8>(31, 0)) << erased;
  }
  EXPECT_EQ(fixtures::fsck_problems(img), "");
  EXPECT_EQ(fixtures::get_file(img, "/GOOD.TXT"), good);
  EXPECT_EQ(fixtures::get_file(img, "/SUB/KEEP.TXT"), good);
}

// The test names depend on the order of the values: index 0 is Fat16. With one sector per cluster,
// 68000 sectors leave more than the 65525 clusters FAT32 needs after the FATs are taken off.
INSTANTIATE_TEST_SUITE_P(Fat16And32, ScanOracleTest,
                         testing::Values(Kind{"-F 16 -s 2", 32768, false}, Kind{"-F 32 -s 1", 68000, true}),
                         [](const testing::TestParamInfo<Kind>& info) { return info.index == 0 ? "Fat16" : "Fat32"; });

class ScanLimitsTest : public zt::FatTest {};

TEST_F(ScanLimitsTest, Fat12AndUnknownDrivesAreRefusedUntouched) {
  std::string img = fixtures::temp_dir() + "/fat12.img";
  fixtures::blank_image(img, 4096);
  fixtures::mkfs(img, 0, 4096, "-F 12");
  auto disk = TestDisk::open_file(img);
  ASSERT_EQ(connect(*disk), 0);
  // Forgets the calls made while mounting, so that writes() below shows only what the two refused
  // scans did.
  disk->clear_calls();
  EXPECT_EQ(fsScanDisk('C'), FAT_ERR_NOT_SUPPORTED);
  EXPECT_EQ(fsScanDisk('K'), FAT_ERR_DRIVE_NOT_FOUND);
  EXPECT_TRUE(disk->writes().empty());
}

TEST_F(ScanLimitsTest, TreeDeeperThanTheFileSlotsIsScannedAsFarAsTheyGo) {
  std::string img = fixtures::temp_dir() + "/deep.img";
  fixtures::blank_image(img, 32768);
  fixtures::mkfs(img, 0, 32768, "-F 16 -s 2");
  std::string path;
  std::string body(2000, 'd');
  for (int level = 1; level <= 14; ++level) {
    // The path grows with each pass, so each directory lies inside the one before and F14.BIN sits
    // fourteen levels down.
    path += "/D" + std::to_string(level);
    fixtures::make_dir(img, path);
    fixtures::put_file(img, path + "/F" + std::to_string(level) + ".BIN", body);
  }
  Image im(img);
  size_t shallow = im.find("F3      BIN"), deepest = im.find("F14     BIN");
  // Both files get the same damage, a chain without size, so only their depth can explain why one
  // is repaired and the other is not.
  im.set_size(shallow, 0);
  im.set_size(deepest, 0);
  im.save();
  auto disk = TestDisk::open_file(img);
  ASSERT_EQ(connect(*disk), 0);
  EXPECT_EQ(fsScanDisk('C'), 0);
  ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  Image after(img);
  EXPECT_EQ(after.cluster(shallow), 0u);
  EXPECT_NE(after.cluster(deepest), 0u);  // twelve slots: level 14 is never opened
}

// Ten entries of a directory lead back to it: walks of the whole tree enter
// it once instead of ten times at each of twelve levels.
TEST_F(ScanLimitsTest, DirectoriesLeadingBackAreWalkedOnce) {
  std::string img = fixtures::temp_dir() + "/loop.img";
  fixtures::blank_image(img, 32768);
  fixtures::mkfs(img, 0, 32768, "-F 16 -s 2");
  fixtures::make_dir(img, "/LOOP");
  fixtures::put_file(img, "/LOOP/ZERO.BIN", std::string(3000, 'z'));
  Image im(img);
  size_t zero = im.find("ZERO    BIN"), loop = im.find("LOOP       ");
  UINT32 chain = im.cluster(zero);
  im.set_size(zero, 0);
  for (int i = 0; i < 10; ++i) {
    // The ten records take the free slots right after ZERO.BIN. With the dot entries that makes 13
    // records, well within the 32 that fit in the directory's 1024-byte cluster.
    UINT8* e = im.at(zero + 32 * (i + 1));
    // "L0" and nine spaces give exactly the 11 bytes of a padded 8.3 name.
    memcpy(e, ("L" + std::to_string(i) + "         ").c_str(), 11);
    e[11] = FA_DIR;
    im.set_cluster(zero + 32 * (i + 1), im.cluster(loop));
  }
  im.save();
  auto disk = TestDisk::open_file(img);
  ASSERT_EQ(connect(*disk), 0);
  INT files = 0, dirs = 0;
  UINT64 total = 0;
  ASSERT_EQ(fsGetDirectoryInfo(zt::Wide("C:\\"), nullptr, &files, &dirs, &total, TRUE), 0);
  EXPECT_EQ(files, 1);
  // LOOP itself and L0 to L9: each entry is counted, but the shared cluster behind them is listed
  // once, so ZERO.BIN counts as one file.
  EXPECT_EQ(dirs, 11);
  EXPECT_EQ(fsScanDisk('C'), 0);
  ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  EXPECT_EQ(Image(img).fat(chain), 0u) << "the scan went inside once";
}

// Long-name entries whose checksum no longer matches their short entry name
// nothing: the entry answers to its short name only, and the scan counts
// the stray parts without touching them.
TEST_F(ScanLimitsTest, OrphanLongNamesAreIgnoredAndCounted) {
  std::string img = fixtures::temp_dir() + "/orphans.img";
  fixtures::blank_image(img, 32768);
  fixtures::mkfs(img, 0, 32768, "-F 16 -s 2");
  fixtures::put_file(img, "/A long name for the file.txt", "body");
  Image im(img);
  size_t entry = im.find("ALONGN~1TXT");
  // Each long-name record carries a checksum of the 11 short-name bytes. Changing only those bytes
  // breaks the match and leaves the long-name records as they were.
  memcpy(im.at(entry), "RENAMED TXT", 11);
  im.save();
  auto disk = TestDisk::open_file(img);
  ASSERT_EQ(connect(*disk), 0);
  INT h = fsOpenFile(zt::Wide("C:\\A long name for the file.txt"), nullptr, FS_OPEN_READ);
  EXPECT_LT(h, 0);
  h = fsOpenFile(zt::Wide("C:\\RENAMED.TXT"), nullptr, FS_OPEN_READ);
  EXPECT_GE(h, 0);
  fsCloseFile(h);
  // Drops earlier output, since the comparison below is with the whole console text.
  sim::console::clear();
  EXPECT_EQ(fsScanDisk('C'), 0);
  // The old name has 28 characters, which at 13 per record takes three long-name records.
  EXPECT_EQ(sim::console::take(), "fsScanDisk: 3 orphan long-name entries on C:\n");
  EXPECT_EQ(fsScanDisk('C'), 0);
  EXPECT_EQ(sim::console::take(), "fsScanDisk: 3 orphan long-name entries on C:\n") << "left in place";
  ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
}

}  // namespace
