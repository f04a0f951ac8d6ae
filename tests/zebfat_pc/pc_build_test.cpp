// The PC build of the FAT library: its short-name rule, widening, fixed
// stamps, I/O-cache rules, pre-fill hook, fixed volume ID and diagnostics.
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "fat_test_util.h"
#include "temp_dir.h"
#include "zebfat_pc.h"

using sim::storage::Call;
using sim::storage::Op;
using sim::storage::TestDisk;
using zt::Wide;

namespace {

// Checks the PC build by exact results: short names, widened bytes, directory stamps, driver
// calls, raw sectors and printed text. Some tests call the library's helpers directly; the others
// connect a RAM disk or an image file, and the fixtures that own a disk unmount it before the base
// teardown. Cache tests clear the driver's call log just before the steps they judge, so the
// expected list covers those steps alone. Messages are caught by running the call with standard
// output captured.
std::string Capture(const std::function<void()>& run) {
  testing::internal::CaptureStdout();
  run();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Gives the bare rule's answer for tail number N, with no volume to look for clashes. Letters keep
// their case here, while the entries on a volume further down come out in upper case.
std::string ShortName(const char* name, INT tail) {
  CHAR out[32] = {};
  lname_to_sname(const_cast<CHAR*>(name), tail, out);
  return out;
}

// A tail appears where the base is longer than eight or where leading dots were dropped; a cut
// extension alone brings none, as "report.html5" with tail 2 shows. The '~' and digits count
// towards the eight: "abcdefghi" keeps six characters before "~1".
TEST(PcShortNames, BaseOfEightKeepsNoTailLongerBasesFillEight) {
  struct Case {
    const char* name;
    INT tail;
    const char* expected;
  } cases[] = {
      {"abcdefgh.txt", 3, "abcdefgh.txt"},    // fits: no tail whatever N is
      {"ab", 1, "ab"},                         //
      {"my.file.txt", 1, "my_file.txt"},       // dots inside the base become '_'
      {"longfilename.txt", 10, "longf~10.txt"},  // 5 + "~10" fill 8
      {"abcdefghi", 1, "abcdef~1"},            //
      {"report.html5", 2, "report.htm"},      //
      {".hidden", 1, "hidden~1"},             // leading dots dropped: a tail, however short
      {"..x", 1, "x~1"},                       //
      {".config.json", 1, "_config.jso"},      // more than dots before the last dot
  };
  for (const Case& c : cases) EXPECT_EQ(ShortName(c.name, c.tail), c.expected) << c.name;
  // Seven digits and the '~' would fill the eight places and leave none for the name. The message
  // is compared to the letter, its spelling included.
  EXPECT_EQ(Capture([] { ShortName("abcdefghij.x", 1000000); }), "tidle too large - 1000000\n");
}

TEST(PcWidening, BytesOfTheUpperHalfLeadDoubleByteUnits) {
  const UINT8 text[] = {0xB0, 0xA1, 0x41, 0xC3, 0};
  UINT8 wide[16];
  // The filler is not zero, so the zero high bytes and the terminator must come from the call
  // itself.
  memset(wide, 0xEE, sizeof wide);
  // B0 A1 pair into one unit; a lead byte with nothing after it stands alone.
  EXPECT_EQ(fsAsciiToUnicode(const_cast<UINT8*>(text), wide, TRUE), 8);
  // Three units and a zero unit make the 8 bytes returned. The pair keeps its byte order; a single
  // byte comes first, with a zero after it.
  const UINT8 expected[] = {0xB0, 0xA1, 0x41, 0x00, 0xC3, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::vector<UINT8>(wide, wide + 8), std::vector<UINT8>(expected, expected + 8));
}

// A whole-disk FAT16 volume made by the PC format on a RAM disk, as drive C.
class PcVolumeTest : public zt::FatTest {
 protected:
  void SetUp() override {
    FatTest::SetUp();
    disk_ = TestDisk::ram(16384);
    ASSERT_EQ(connect(*disk_), 0);
    ASSERT_EQ(fsFormatFlashMemoryCard(disk_->pdisk()), 0);
    // The format call itself leaves the volume mounted as C: no second connect is needed before
    // the tests use it.
    ASSERT_NE(drive('C'), nullptr);
  }
  void TearDown() override {
    fsUnmountPhysicalDisk(disk_->pdisk());
    FatTest::TearDown();
  }
  // Short names of a directory's entries, by long name.
  std::map<std::string, std::string> ShortNames(const std::string& dir) {
    // Keyed by long name, so the comparison does not depend on the order of entries in the
    // directory.
    std::map<std::string, std::string> names;
    FILE_FIND_T find;
    memset(&find, 0, sizeof find);
    for (INT ret = fsFindFirst(Wide(dir), nullptr, &find); ret == 0; ret = fsFindNext(&find))
      names[zt::narrow(find.suLongName)] = find.szShortName;
    fsFindClose(&find);
    return names;
  }
  std::unique_ptr<TestDisk> disk_;
};

// Names that are their own 8.3 form come first (a later name is looked up
// by short names too, so it must not meet one); the others then get a tail
// where the PC rule would give them a short name already taken.
TEST_F(PcVolumeTest, NamesThatMeetInOneShortNameStayApart) {
  const char* names[] = {"a_b.txt", "file.lon", "FILE~1.LON", "readme.txt", "a b.txt", "file.longext", "x.y.z"};
  // The content is the file's own name, so two files that got mixed up through their short names
  // would fail the read at the end.
  for (const char* name : names) ASSERT_EQ(zt::write_all(std::string("C:\\") + name, name), 0) << name;
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\dir_x"), nullptr), 0);
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\dir x"), nullptr), 0);
  auto shorts = ShortNames("C:\\");
  // "a b.txt" would become A_B.TXT, which is taken, so it gets ~1. "file.longext" finds both
  // FILE.LON and the real file FILE~1.LON in its way and moves on to ~2.
  const std::map<std::string, std::string> expected = {
      {"a_b.txt", "A_B.TXT"},      {"file.lon", "FILE.LON"},         {"FILE~1.LON", "FILE~1.LON"},
      {"readme.txt", "README.TXT"}, {"a b.txt", "A_B~1.TXT"},        {"file.longext", "FILE~2.LON"},
      {"x.y.z", "X_Y.Z"},          {"dir_x", "DIR_X"},               {"dir x", "DIR_X~1"}};
  EXPECT_EQ(shorts, expected);
  for (const char* name : names) EXPECT_EQ(zt::read_all(std::string("C:\\") + name), name);
}

TEST_F(PcVolumeTest, EntriesCarryTheFixedDate) {
  ASSERT_EQ(zt::write_all("C:\\a.txt", "x"), 0);
  // The stamps are read after a rename and from a directory too, so the fixed date must hold for
  // both.
  ASSERT_EQ(fsRenameFile(Wide("C:\\a.txt"), nullptr, Wide("C:\\b.txt"), nullptr, FALSE), 0);
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\d"), nullptr), 0);
  for (const char* path : {"C:\\b.txt", "C:\\d"}) {
    FILE_STAT_T st;
    ASSERT_EQ(fsGetFileStatus(-1, Wide(path), nullptr, &st), 0) << path;
    // 2010-01-01 00:00:00, years counted from 1980.
    EXPECT_EQ(std::vector<int>({st.ucCDateYear, st.ucCDateMonth, st.ucCDateDay, st.ucCTimeHour, st.ucCTimeMin,
                                st.ucCTimeSec, st.ucCTimeMs}),
              std::vector<int>({30, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<int>({st.ucWDateYear, st.ucWDateMonth, st.ucWDateDay, st.ucWTimeHour, st.ucWTimeMin,
                                st.ucLDateYear, st.ucLDateMonth, st.ucLDateDay}),
              std::vector<int>({30, 1, 1, 0, 0, 30, 1, 1}));
  }
}

TEST_F(PcVolumeTest, TheCacheListingShowsTheVolumesFatGroups) {
  ASSERT_EQ(zt::write_all("C:\\a.txt", std::string(5000, 'a')), 0);
  INT letter = 0;
  BOOL dirty = TRUE;
  UINT32 sector = 0;
  bool found = false;
  // Cached groups start at multiples of eight sectors: a FAT that starts at sector 13, say, would
  // be listed under 8. The loop ends at the first index the call refuses.
  for (INT i = 0; fsFatCacheEntry(i, &letter, &dirty, &sector); ++i)
    if (letter == 'C' && sector == (drive('C')->tFatInfo.uFatSecStart & ~7u)) found = true;
  EXPECT_TRUE(found);
  // Index 8 is refused, so the listing has at most eight entries, 0 to 7.
  EXPECT_FALSE(fsFatCacheEntry(8, &letter, &dirty, &sector));
}

// The I/O cache over a blank RAM disk, judged by the driver's call log.
class PcIoCacheTest : public zt::FatTest {
 protected:
  void SetUp() override {
    FatTest::SetUp();
    disk_ = TestDisk::ram(4096);
    ASSERT_EQ(connect(*disk_), 0);
    // Drops the calls made while connecting; the logs the tests compare must start empty.
    disk_->clear_calls();
  }
  void TearDown() override {
    fsUnmountPhysicalDisk(disk_->pdisk());
    FatTest::TearDown();
  }
  INT Write(UINT32 sector, INT n, UINT8 fill) {
    std::vector<UINT8> data((size_t)n * 512, fill);
    return fsIOWrite(disk_->pdisk(), sector, n, data.data());
  }
  // The data read is thrown away: these tests look at the return code and at what reached the
  // driver.
  INT Read(UINT32 sector, INT n) {
    std::vector<UINT8> data((size_t)n * 512);
    return fsIORead(disk_->pdisk(), sector, n, data.data());
  }
  std::unique_ptr<TestDisk> disk_;
};

TEST_F(PcIoCacheTest, BlocksAreEightSectorsAligned) {
  ASSERT_EQ(Write(9, 1, 0xAB), 0);
  // Sector 9 is still waiting in the cache. It must reach the disk before the whole block, sectors
  // 8 to 15, is read over it, hence a write of one sector and then a read of eight.
  ASSERT_EQ(Read(8, 4), 0);
  EXPECT_EQ(disk_->calls(), (std::vector<Call>{{Op::Write, 9, 1}, {Op::Read, 8, 8}}));
}

TEST_F(PcIoCacheTest, LongWritesGoStraightUnlessTheyMeetACachedBlock) {
  ASSERT_EQ(Write(200, 100, 1), 0);
  EXPECT_EQ(disk_->calls(), (std::vector<Call>{{Op::Write, 200, 100}}));
  disk_->clear_calls();
  // Puts the block of sectors 40 to 47 in the cache, inside the range 0 to 99 that the next write
  // covers.
  ASSERT_EQ(Write(40, 1, 2), 0);
  ASSERT_EQ(Write(0, 100, 3), 0);
  // load looks at the disk, not the cache, so pending sectors must be flushed first. Sector 40
  // must then hold the later fill, 3 and not 2.
  ASSERT_EQ(fsFlushIOCache(), 0);
  for (const Call& c : disk_->calls()) EXPECT_LE(c.count, 64) << "split into 8-sector pieces, joined when flushed";
  std::vector<UINT8> back(512);
  disk_->load(40, 1, back.data());
  EXPECT_EQ(back[0], 3);
  disk_->load(99, 1, back.data());
  EXPECT_EQ(back[0], 3);
}

TEST_F(PcIoCacheTest, BlocksNeverReadWholeAreTakenFirst) {
  // Blocks 0..6 read whole (stamp 1), block 7 written (stamp 0): the ninth
  // block takes block 7's place although block 0 is older.
  for (UINT32 b = 0; b < 7; ++b) ASSERT_EQ(Read(b * 8, 1), 0);
  // Sector 56 opens block 7 (7 * 8). A write alone does not read the block, so it stays marked as
  // never read whole; its waiting sector is what the log shows written out before block 8 comes
  // in.
  ASSERT_EQ(Write(56, 1, 9), 0);
  disk_->clear_calls();
  ASSERT_EQ(Read(64, 1), 0);
  EXPECT_EQ(disk_->calls(), (std::vector<Call>{{Op::Write, 56, 1}, {Op::Read, 64, 8}}));
  // Among blocks read whole the lowest index goes first.
  disk_->clear_calls();
  // Block 9 pushes out block 0, which the next read proves: were block 0 still cached, no second
  // driver read would appear.
  ASSERT_EQ(Read(72, 1), 0);
  ASSERT_EQ(Read(0, 1), 0);
  EXPECT_EQ(disk_->calls(), (std::vector<Call>{{Op::Read, 72, 8}, {Op::Read, 0, 8}}));
}

TEST_F(PcIoCacheTest, FailuresAreReportedOnStandardOutput) {
  // The last sector of the disk is 4095, so two sectors from there run one past the end.
  EXPECT_EQ(Capture([&] { EXPECT_EQ(Write(4095, 2, 0), -1); }),
            "fsIOWrite - exceed total sector number! start=4095, Count=2, total=4096\n");
  ASSERT_EQ(Write(16, 1, 0), 0);
  // The write before this only reached the cache, so the failure armed here strikes the flush.
  disk_->fail_call(1);
  EXPECT_EQ(Capture([&] { EXPECT_EQ(fsFlushIOCache(), -1); }), "flush_cache_blocks write error: 16, -1\n");
  // Apart from the block's dirty range: written straight, and its failure told.
  ASSERT_EQ(Write(16, 1, 0), 0);
  disk_->fail_call(1);
  EXPECT_EQ(Capture([&] { EXPECT_EQ(Write(20, 1, 0), -1); }), "fsIOWrite write error: 20, -1\n");
  // A stack buffer is not one of the library's sectors. Only the start of the message is compared,
  // through rfind at position 0.
  UINT8 outside[512];
  EXPECT_EQ(Capture([&] { EXPECT_EQ(fsFreeSector(outside), -1); }).rfind("fsFreeSector - out_of_range!! ", 0), 0u);
  fsCloseFileSystem();
  EXPECT_EQ(Capture([&] { EXPECT_EQ(fsPhysicalDiskConnected(disk_->pdisk()), FAT_ERR_NOT_INITIALIZED); }),
            "File system was not initialized!\n");
  // Brings the library back and reconnects the disk, so that TearDown unmounts from a running
  // library.
  fsInitFileSystem();
  ASSERT_EQ(connect(*disk_), 0);
}

// A disk whose driver pre-fills buffers with one byte, counting the calls.
struct PrefillDisk {
  // The driver routine is a plain function with no object to reach, so the counters are static and
  // shared by all such disks; building a new one sets the call count back to 0.
  static inline int calls = 0;
  static inline INT last_bytes = 0;
  static INT Prefill(PDISK_T*, INT bytes, UINT8* buffer) {
    ++calls;
    last_bytes = bytes;
    memset(buffer, 0xA5, (size_t)bytes);
    return 7;
  }
  explicit PrefillDisk(std::unique_ptr<TestDisk> d) : disk(std::move(d)) {
    // The hook goes into a private copy, so disks that use the common driver table stay without
    // it. The disk then points into this object, which must stay in place while the disk is in
    // use.
    table = *TestDisk::driver();
    table.init = FS_PREFILL_SLOT(&Prefill);
    disk->pdisk()->ptDriver = &table;
    calls = 0;
  }
  std::unique_ptr<TestDisk> disk;
  STORAGE_DRIVER_T table;
};

class PcFormatTest : public zt::FatTest {};

TEST_F(PcFormatTest, ThePrefillHookCallsTheDriversFirstSlot) {
  PrefillDisk d(TestDisk::ram(64));
  UINT8 buffer[16] = {};
  EXPECT_EQ(fsPrefillBuffer(d.disk->pdisk(), 16, buffer), FAT_ERR_DISK_IO) << "not registered yet";
  ASSERT_EQ(connect(*d.disk), 0);
  // The routine's own return value, 7, comes back unchanged, which tells a real call from a plain
  // success code.
  EXPECT_EQ(fsPrefillBuffer(d.disk->pdisk(), 16, buffer), 7);
  EXPECT_EQ(buffer[15], 0xA5);
  auto plain = TestDisk::ram(64);
  ASSERT_EQ(connect(*plain), 0);
  EXPECT_EQ(fsPrefillBuffer(plain->pdisk(), 16, buffer), FAT_ERR_DISK_IO) << "a driver without the routine";
  fsUnmountPhysicalDisk(plain->pdisk());
  fsUnmountPhysicalDisk(d.disk->pdisk());
}

TEST_F(PcFormatTest, Fat16BootSectorKeepsPrefilledBytesAndTheFixedId) {
  PrefillDisk d(TestDisk::ram(20480));
  ASSERT_EQ(connect(*d.disk), 0);
  ASSERT_EQ(fsFormatFlashMemoryCard(d.disk->pdisk()), 0);
  EXPECT_EQ(PrefillDisk::calls, 1);
  EXPECT_EQ(PrefillDisk::last_bytes, 512);
  UINT8 boot[512];
  d.disk->load(0, 1, boot);
  // Samples bytes the format does not set: up to 445 they keep the fill, while 446 to 509, the
  // place of a partition table, are zero.
  for (int i : {1, 9, 62, 445}) EXPECT_EQ(boot[i], 0xA5) << i;
  for (int i : {446, 509}) EXPECT_EQ(boot[i], 0) << i;
  // The volume ID field of a FAT16 boot sector. The bytes are in the opposite order to those the
  // FAT32 test finds at 67.
  EXPECT_EQ(std::vector<UINT8>(boot + 39, boot + 43), (std::vector<UINT8>{0, 0, 0, 1}));
  EXPECT_EQ(std::vector<UINT8>(boot + 510, boot + 512), (std::vector<UINT8>{0x55, 0xAA}));
  UINT32 id = 0;
  ASSERT_EQ(fsGetLDiskVolID('C', &id), 0);
  fsUnmountPhysicalDisk(d.disk->pdisk());
  // A second volume carries the same ID.
  auto other = TestDisk::ram(30000);
  ASSERT_EQ(connect(*other), 0);
  ASSERT_EQ(fsFormatFlashMemoryCard(other->pdisk()), 0);
  // Starts at 1 where id started at 0, so two calls that stored nothing could not pass as equal.
  UINT32 other_id = 1;
  ASSERT_EQ(fsGetLDiskVolID('C', &other_id), 0);
  EXPECT_EQ(other_id, id);
  fsUnmountPhysicalDisk(other->pdisk());
}

TEST_F(PcFormatTest, Fat32ReservedAreaAndFsInfoKeepPrefilledBytes) {
  TempDir dir;
  PrefillDisk d(TestDisk::file((dir / "fat32.img").string(), 4096000));
  ASSERT_EQ(connect(*d.disk), 0);
  std::string said = Capture([&] { ASSERT_EQ(fsFormatFlashMemoryCard(d.disk->pdisk()), 0); });
  EXPECT_EQ(said.rfind("Partition uTotalSecN = 4096000\nuFatSize=", 0), 0u) << said;
  EXPECT_EQ(PrefillDisk::calls, 2);
  UINT8 s[512];
  d.disk->load(0, 1, s);
  EXPECT_EQ(std::vector<UINT8>(s + 67, s + 71), (std::vector<UINT8>{1, 0, 0, 0}));
  d.disk->load(2, 1, s);
  EXPECT_EQ(s[0], 0xA5) << "a reserved sector the format leaves alone";
  // Sector 1 is the FSInfo sector, known by the signature checked last. The samples sit on both
  // sides of each edge: zero at 89, fill from 90 to 445, zero again at 446.
  d.disk->load(1, 1, s);
  EXPECT_EQ(s[89], 0);
  EXPECT_EQ(s[90], 0xA5);
  EXPECT_EQ(s[445], 0xA5);
  EXPECT_EQ(s[446], 0);
  EXPECT_EQ(get32(s), 0x41615252u);
  fsUnmountPhysicalDisk(d.disk->pdisk());
}

}  // namespace
