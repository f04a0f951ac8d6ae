// Names: string functions, short names, long-name entries, path search.
#include <algorithm>
#include <string>
#include <vector>

#include "fat_fixtures.h"
#include "fat_images.h"
#include "fat_test_util.h"

using sim::storage::TestDisk;
using zt::Wide;

namespace {

std::string short_form(const std::string& name, INT tail) {
  CHAR out[20] = {};
  lname_to_sname(const_cast<CHAR*>(name.c_str()), tail, out);
  return out;
}

TEST(ShortNames, EightDotThreeForms) {
  struct Case {
    const char* name;
    INT tail;
    const char* expected;
  };
  for (Case c : {Case{"my.file.name.txt", 0, "my_file_.txt"}, Case{"readme.txt", 1, "readme~1.txt"},
                 Case{"a.html1", 2, "a~2.htm"}, Case{"averyveryverylongname", 12, "avery~12"},
                 Case{"noext", 0, "noext"}, Case{"a+b,c;d=e[f].txt", 0, "a_b_c_d_.txt"},
                 Case{"my file.t*t", 0, "my_file.t_t"}, Case{"tab\there", 0, "tab_here"},
                 Case{"averyveryverylongname.txt", 999999, "a~999999.txt"},
                 Case{"averyveryverylongname.txt", 1234567, "~1234567.txt"},
                 // Nothing but dots before the last dot: the dots go, the rest is the base.
                 Case{".hidden", 1, "hidden~1"}, Case{"..x", 2, "x~2"}, Case{".verylongname", 1, "verylo~1"},
                 Case{". lead", 1, "_lead~1"},
                 // A base with more than dots keeps its dots as '_'.
                 Case{".config.json", 1, "_confi~1.jso"}, Case{".a.b", 1, "_a~1.b"}, Case{"...", 1, "__~1."}})
    EXPECT_EQ(short_form(c.name, c.tail), c.expected) << c.name;
}

TEST(ShortNames, LeadByteE5IsStoredAs05AndReadBack) {
  DIR_ENT_T de;
  CHAR name[] = "\xE5XY.TXT";
  fs_fat_set_sdir_name(name, &de);
  EXPECT_EQ(de.pucDirName[0], 0x05);
  CHAR back[14];
  fs_fat_get_sdir_name(back, &de);
  EXPECT_STREQ(back, name);
}

TEST(ShortNames, ChecksumIsThePublishedOne) {
  UINT8 name[] = "README  TXT";
  UINT8 sum = 0;
  for (int i = 0; i < 11; ++i) sum = (UINT8)(((sum & 1) ? 0x80 : 0) + (sum >> 1) + name[i]);
  EXPECT_EQ(get_sdir_chksum(name), sum);
}

TEST(LongNameEntries, PartsAreBuiltFromTheEndAndGatheredBack) {
  for (int length : {12, 13, 14, 26, 27}) {
    std::string name;
    for (int i = 0; i < length; ++i) name += (char)('a' + i % 26);
    Wide w(name);
    INT bytes = length * 2 + (length % 13 != 0 ? 2 : 0);
    int parts = 0;
    UINT8 gather[600] = {};
    UINT8* start = gather + sizeof gather - 2;
    while (bytes > 0) {
      LFN_ENT_T e;
      build_ldir_entry(w, &bytes, 0x42, (UINT8)(parts + 1), &e);
      EXPECT_EQ(e.ucLDirAttrib, 0x0F);
      start = fs_fat_get_ldir_name(start, &e);
      ++parts;
    }
    EXPECT_EQ(parts, (length - 1) / 13 + 1) << length;
    EXPECT_EQ(zt::narrow(reinterpret_cast<CHAR*>(start)), name);
  }
}

TEST(Strings, LengthsAndConversions) {
  std::vector<UINT8> unterminated(1100, 'x');
  EXPECT_EQ(fsUnicodeStrLen(unterminated.data()), 520);
  UINT8 uni[16];
  EXPECT_EQ(fsAsciiToUnicode((void*)"abc", uni, TRUE), 8);
  CHAR back[8];
  EXPECT_EQ(fsUnicodeToAscii(uni, back, TRUE), 3);
  EXPECT_STREQ(back, "abc");
  Wide a("Hello\\World"), b("hELLO\\world"), c("hello\\worlds");
  EXPECT_EQ(fsUnicodeNonCaseCompare(a, b), 0);
  EXPECT_LT(fsUnicodeNonCaseCompare(a, c), 0);
  EXPECT_GT(fsUnicodeNonCaseCompare(c, a), 0);
  EXPECT_EQ(fsAsciiNonCaseCompare((void*)"Abc", (void*)"aBC"), 0);
  EXPECT_EQ(fsAsciiNonCaseCompare((void*)"Abc", (void*)"aBCd"), -1);
  Wide path("C:\\dir\\file.txt");
  CHAR ascii[300];
  fsGetAsciiFileName(path, ascii);
  EXPECT_STREQ(ascii, "file.txt");
  UINT8 token[64];
  ASSERT_EQ(fsTruncatePath(path, reinterpret_cast<CHAR*>(token)), 0);
  EXPECT_EQ(zt::narrow(path), "C:\\dir");
  EXPECT_EQ(zt::narrow(reinterpret_cast<CHAR*>(token)), "file.txt");
  ASSERT_EQ(fsTruncatePath(path, reinterpret_cast<CHAR*>(token)), 0);
  EXPECT_EQ(zt::narrow(path), "C:\\") << "the root keeps its backslash";
  Wide none("nodrive");
  EXPECT_EQ(fsTruncatePath(none, reinterpret_cast<CHAR*>(token)), FAT_ERR_PATH_NOT_FOUND);
}

TEST(Strings, WildcardMatches) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  for (Case c : {Case{"notes.txt", "*.TXT", true}, Case{"notes", "*.TXT", false}, Case{"notes", "*", true},
                 Case{"notes.txt", "*", false}, Case{"notes.txt", "*.*", true}, Case{"song.mp3", "s*.mp3", true},
                 Case{"song.mp3", "t*.mp3", false}, Case{"a.b.c", "*.c", true}, Case{"abc", "a?c", false}})
    EXPECT_EQ(fsUnicodeWildCardCompare(Wide(c.name), Wide(c.pattern)) == 0, c.match) << c.name << " " << c.pattern;
}

// ---- Short-name generation in a directory ------------------------------------------

class NamesTest : public zt::FatTest {
 protected:
  void SetUp() override {
    FatTest::SetUp();
    disk_ = TestDisk::ram(20000);
    zt::write_volume(*disk_, 0, zt::Bpb{});
    ASSERT_EQ(connect(*disk_), 0);
  }
  std::string short_name_of(const std::string& path) {
    Wide w(path);
    INT h = fsOpenFile(w, nullptr, FS_OPEN_READ);
    EXPECT_GT(h, 0) << path;
    if (h < 0) return "";
    std::string s = fsHandleToDescriptor(h)->tFatFcb.szShortName;
    fsCloseFile(h);
    return s;
  }
  std::unique_ptr<TestDisk> disk_;
};

TEST_F(NamesTest, NewNamesGetNumberedTails) {
  for (const char* name : {"readme.txt", "report1.txt", "report2.txt", "a.html1", "a.html2"})
    ASSERT_EQ(zt::write_all(std::string("C:\\") + name, "x"), 0) << name;
  EXPECT_EQ(short_name_of("C:\\readme.txt"), "README~1.TXT");
  EXPECT_EQ(short_name_of("C:\\report1.txt"), "REPORT~1.TXT");
  EXPECT_EQ(short_name_of("C:\\report2.txt"), "REPORT~2.TXT");
  EXPECT_EQ(short_name_of("C:\\a.html1"), "A~1.HTM");
  EXPECT_EQ(short_name_of("C:\\a.html2"), "A~2.HTM");
  EXPECT_EQ(zt::read_all("C:\\REPORT~2.TXT"), "x") << "found by its short name";
}

// After ~999999 no tail of this scheme fits: the new name is refused
// rather than given a short name that drops its extension or repeats one.
TEST_F(NamesTest, ANameWithoutAFreeTailIsRefused) {
  std::vector<UINT8> root(512, 0);
  auto put_entry = [&](int slot, const char* name11) {
    memcpy(&root[32 * slot], name11, 11);
    root[32 * slot + 11] = FA_ARCHIVE;
  };
  put_entry(0, "A~999999TXT");
  put_entry(1, "A~100000   ");
  LDISK_T* ld = drive('C');
  disk_->store(ld->tFatInfo.uRootDirStartSec, 1, root.data());
  EXPECT_EQ(zt::write_all("C:\\a.txt", "x"), FAT_ERR_FILE_EXISTS);
  std::vector<UINT8> after(512);
  disk_->load(ld->tFatInfo.uRootDirStartSec, 1, after.data());
  EXPECT_EQ(after, root) << "nothing written";
  EXPECT_EQ(zt::write_all("C:\\b.txt", "y"), 0) << "other names still get tails";
  EXPECT_EQ(short_name_of("C:\\b.txt"), "B~1.TXT");
}

// The tail of a new short name follows the entries as they read: case,
// where the '~' stands, signs, other extensions, labels, long-name parts.
TEST_F(NamesTest, TailsFollowTheEntriesAsTheyRead) {
  struct Planted {
    const char* name11;
    UINT8 attrib;
  };
  struct Case {
    std::vector<Planted> entries;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {{{"longfi~1txt", FA_ARCHIVE}}, "LONGFI~2.TXT"},
      {{{"LONGFI~5TXT", FA_ARCHIVE}, {"LONGFI~2TXT", FA_ARCHIVE}}, "LONGFI~6.TXT"},
      {{{"LONGF~12TXT", FA_ARCHIVE}}, "LONGF~13.TXT"},
      {{{"LONG~+7 TXT", FA_ARCHIVE}}, "LONGFI~8.TXT"},
      {{{"LONGFI~9DOC", FA_ARCHIVE}}, "LONGFI~1.TXT"},
      {{{"LONGFI~3txt", FA_ARCHIVE}}, "LONGFI~4.TXT"},
      {{{"\x05ONGFI~4TXT", FA_ARCHIVE}}, "LONGFI~1.TXT"},
      {{{"LONGFI~7TXT", FA_LABEL}}, "LONGFI~8.TXT"},
      {{{"LONGFI~7TXT", 0x0F}}, "LONGFI~1.TXT"},
      {{{"LONGFIL TXT", FA_ARCHIVE}, {"LONGFI~1TXT", 0x48}}, "LONGFI~1.TXT"},
      {{{"long~5  txt", FA_ARCHIVE}}, "LONGFI~6.TXT"},
      {{{"LONGXY~9TXT", FA_ARCHIVE}, {"LONG    TXT", FA_ARCHIVE}, {"LON G~9 TXT", FA_ARCHIVE}}, "LONGFI~1.TXT"},
      {{{"LONGFI~7TXT", FA_ARCHIVE}, {"LONG~123TXT", FA_ARCHIVE}, {"LONGF~45TXT", FA_ARCHIVE}}, "LONG~124.TXT"},
  };
  LDISK_T* ld = drive('C');
  for (const Case& c : cases) {
    std::vector<UINT8> root(512, 0);
    for (size_t i = 0; i < c.entries.size(); ++i) {
      memcpy(&root[32 * i], c.entries[i].name11, 11);
      root[32 * i + 11] = c.entries[i].attrib;
    }
    ASSERT_EQ(fsFlushIOCache(), 0);
    disk_->store(ld->tFatInfo.uRootDirStartSec, 1, root.data());
    fs_ioc_forget_disk(disk_->pdisk());
    ASSERT_EQ(zt::write_all("C:\\longfilename.txt", "x"), 0) << c.expected;
    EXPECT_EQ(short_name_of("C:\\longfilename.txt"), c.expected);
  }
}

// Long-name entries name the short entry after them only in FAT's own
// sequence (last part first with 0x40, orders down to 1) and with its
// checksum. Anything else is an orphan: ignored by the path search and by
// listings, while its slots stay taken.
TEST_F(NamesTest, OnlyAWholeLongNameWithItsChecksumNamesAnEntry) {
  std::vector<UINT8> root(512, 0);
  int slot = 0;
  // The long-name entries of 'name' in directory order, for 'checksum'.
  auto put_long = [&](const std::string& name, UINT8 checksum, std::vector<UINT8> orders) {
    Wide w(name);
    INT bytes = (INT)name.size() * 2 + (name.size() % 13 != 0 ? 2 : 0);
    for (UINT8 order : orders) {
      LFN_ENT_T e;
      build_ldir_entry(w, &bytes, checksum, order, &e);
      memcpy(&root[32 * slot++], &e, 32);
    }
  };
  auto put_short = [&](const char* name11) {
    memcpy(&root[32 * slot], name11, 11);
    root[32 * slot++ + 11] = FA_ARCHIVE;
  };
  auto sum = [](const char* name11) { return get_sdir_chksum((UINT8*)name11); };
  put_long("stray.txt", sum("OTHER   TXT"), {0x41});
  put_short("REAL    TXT");
  put_long("a name of two parts.txt", sum("TWO     TXT"), {0x42, 0x02});
  put_short("TWO     TXT");
  put_long("no first part.txt", sum("HALF    TXT"), {0x42});
  put_short("HALF    TXT");
  put_long("good name.txt", sum("GOOD    TXT"), {0x41});
  put_short("GOOD    TXT");
  LDISK_T* ld = drive('C');
  disk_->store(ld->tFatInfo.uRootDirStartSec, 1, root.data());

  std::vector<std::string> listed;
  FILE_FIND_T find{};
  for (INT r = fsFindFirst(Wide("C:\\"), nullptr, &find); r == 0; r = fsFindNext(&find))
    listed.push_back(zt::narrow(find.suLongName));
  EXPECT_EQ(listed, (std::vector<std::string>{"REAL.txt", "TWO.txt", "HALF.txt", "good name.txt"}));
  for (const char* orphan : {"C:\\stray.txt", "C:\\a name of two parts.txt", "C:\\no first part.txt"}) {
    INT result = 0;
    zt::read_all(orphan, &result);
    EXPECT_EQ(result, FAT_ERR_FILE_NOT_FOUND) << orphan;
  }
  for (const char* named : {"C:\\good name.txt", "C:\\REAL.TXT", "C:\\two.txt"}) {
    INT result = -1;
    zt::read_all(named, &result);
    EXPECT_EQ(result, 0) << named;
  }
  ASSERT_EQ(zt::write_all("C:\\new.txt", "n"), 0);
  std::vector<UINT8> after(512);
  disk_->load(ld->tFatInfo.uRootDirStartSec, 1, after.data());
  EXPECT_EQ(std::vector<UINT8>(after.begin(), after.begin() + 32 * slot),
            std::vector<UINT8>(root.begin(), root.begin() + 32 * slot))
      << "orphan slots are not reused";
}

// A path component is found by its long name or its short name in any
// case, whichever case the entries hold; a long-name part may end before
// its 13 characters, and a name that only begins like an entry's is not it.
// Names that share their first part differ in a later one; a first part
// that ends early ends the name there, whatever the parts after it hold.
TEST_F(NamesTest, LookupsFoldCaseInLongAndShortNames) {
  std::vector<UINT8> root(1024, 0);
  int slot = 0;
  auto put_short = [&](const char* name11) {
    memcpy(&root[32 * slot], name11, 11);
    root[32 * slot++ + 11] = FA_ARCHIVE;
  };
  auto put_named = [&](const std::string& name, const char* name11) {
    Wide w(name);
    INT bytes = (INT)name.size() * 2 + (name.size() % 13 != 0 ? 2 : 0);
    const UINT8 parts = (UINT8)((name.size() + 12) / 13);
    for (UINT8 order = parts; order >= 1; --order) {
      LFN_ENT_T e;
      build_ldir_entry(w, &bytes, get_sdir_chksum((UINT8*)name11), order, &e);
      if (order == parts) e.ucLDirOrd |= 0x40;
      memcpy(&root[32 * slot++], &e, 32);
    }
    put_short(name11);
  };
  put_named("Mixed Case Name.txt", "MIXEDC~1TXT");
  put_named("Ab.c", "AB~1    C  ");
  put_named("UP.X", "UP~1    X  ");
  put_short("lower   txt");
  put_short("tailed~2txt");
  put_named("Long file name number 00001.txt", "LONGFI~1TXT");
  put_named("Long file name number 00002.txt", "LONGFI~2TXT");
  put_named("Thirteen char", "THIRTE~1   ");
  put_named("abcdefghijklmnopqrs", "CUT~1   TXT");
  root[32 * (slot - 2) + 7] = root[32 * (slot - 2) + 8] = 0;  // part 1 ends after "abc"
  LDISK_T* ld = drive('C');
  disk_->store(ld->tFatInfo.uRootDirStartSec, 2, root.data());

  struct Case {
    const char* path;
    const char* found;  // the short name of the entry found, "" for none
  };
  for (Case c : {Case{"MIXED CASE NAME.TXT", "MIXEDC~1.TXT"}, Case{"mixed case name.txt", "MIXEDC~1.TXT"},
                 Case{"Mixed Case Nam.txt", ""}, Case{"Mixed Case Na", ""}, Case{"mixedc~1.txt", "MIXEDC~1.TXT"},
                 Case{"MIXEDC~2.TXT", ""}, Case{"AB.C", "AB~1.C"}, Case{"ab.c", "AB~1.C"}, Case{"ab.cd", ""},
                 Case{"ab", ""}, Case{"up.x", "UP~1.X"}, Case{"UP.XY", ""}, Case{"UP.", ""},
                 Case{"Lower.Txt", "lower.txt"}, Case{"LOWER", ""}, Case{"TAILED~2.TXT", "tailed~2.txt"},
                 Case{"tailed~3.txt", ""}, Case{"tailed~2", ""},
                 Case{"Long file name number 00001.txt", "LONGFI~1.TXT"},
                 Case{"long FILE name number 00002.TXT", "LONGFI~2.TXT"}, Case{"Long file name number 00003.txt", ""},
                 Case{"Long file name number 0000.txt", ""}, Case{"Long file name number 00001.txtx", ""},
                 Case{"thirteen CHAR", "THIRTE~1"}, Case{"Thirteen cha", ""}, Case{"Thirteen chars", ""},
                 Case{"ABC", "CUT~1.TXT"}, Case{"abcdefghijklmnopqrs", ""}, Case{"abcd", ""}}) {
    INT h = fsOpenFile(Wide(std::string("C:\\") + c.path), nullptr, FS_OPEN_READ);
    std::string found = h >= 0 ? fsHandleToDescriptor(h)->tFatFcb.szShortName : "";
    if (h >= 0) fsCloseFile(h);
    EXPECT_EQ(found, c.found) << c.path;
    if (c.found[0] == 0) {
      EXPECT_EQ(h, FAT_ERR_FILE_NOT_FOUND) << c.path;
    }
  }
}

// A deleted entry ends the group of entries before it: long-name parts
// before one (or on both sides of one) name no short entry after it, and
// a delete of that entry marks its group from after the deleted one.
TEST_F(NamesTest, ADeletedEntryEndsTheLongNameBeforeIt) {
  const char* name11 = "BETWEEN TXT";
  UINT8 sum = get_sdir_chksum((UINT8*)name11);
  Wide name("deleted between.txt");  // two parts
  LFN_ENT_T parts[2];
  INT bytes = 19 * 2 + 2;
  build_ldir_entry(name, &bytes, sum, 0x42, &parts[0]);
  build_ldir_entry(name, &bytes, sum, 0x01, &parts[1]);
  auto part = [&](int i) { return std::vector<UINT8>((UINT8*)&parts[i], (UINT8*)&parts[i] + 32); };
  std::vector<UINT8> deleted(32, 0), short_entry(32, 0);
  memcpy(deleted.data(), "\xE5" "ELETED TXT", 11);
  memcpy(short_entry.data(), name11, 11);
  short_entry[11] = FA_ARCHIVE;
  struct Case {
    const char* what;
    std::vector<std::vector<UINT8>> entries;
    INT long_name;            // the result of an open by the long name
    std::vector<int> marked;  // the slots a delete marks
  };
  const std::vector<Case> cases = {
      {"in sequence", {part(0), part(1), short_entry}, 0, {0, 1, 2}},
      {"a deleted entry before the short one", {part(0), part(1), deleted, short_entry}, FAT_ERR_FILE_NOT_FOUND, {3}},
      {"a deleted entry between the parts", {part(0), deleted, part(1), short_entry}, FAT_ERR_FILE_NOT_FOUND, {2, 3}},
  };
  LDISK_T* ld = drive('C');
  for (const Case& c : cases) {
    std::vector<UINT8> root(512, 0);
    for (size_t i = 0; i < c.entries.size(); ++i) memcpy(&root[32 * i], c.entries[i].data(), 32);
    ASSERT_EQ(fsFlushIOCache(), 0);
    disk_->store(ld->tFatInfo.uRootDirStartSec, 1, root.data());
    fs_ioc_forget_disk(disk_->pdisk());
    INT result = -1;
    zt::read_all("C:\\deleted between.txt", &result);
    EXPECT_EQ(result, c.long_name) << c.what;
    zt::read_all("C:\\BETWEEN.TXT", &result);
    EXPECT_EQ(result, 0) << c.what << ": the short name finds it";
    ASSERT_EQ(fsDeleteFile(Wide("C:\\BETWEEN.TXT"), nullptr), 0) << c.what;
    std::vector<UINT8> after(512);
    disk_->load(ld->tFatInfo.uRootDirStartSec, 1, after.data());
    for (int slot = 0; slot < (int)c.entries.size(); ++slot) {
      bool marked = std::find(c.marked.begin(), c.marked.end(), slot) != c.marked.end();
      EXPECT_EQ(after[32 * slot], marked ? 0xE5 : root[32 * slot]) << c.what << ", slot " << slot;
    }
  }
}

// A create takes the first run of deleted entries as long as its group (a
// run may go on from one sector into the next), else the end marker;
// entries past the last one of a fixed root are no room.
class NamesRoomTest : public zt::FatTest {
 protected:
  std::vector<std::unique_ptr<TestDisk>> disks_;
};

TEST_F(NamesRoomTest, ACreateTakesTheFirstRunOfDeletedEntriesLongEnough) {
  struct Case {
    const char* layout;  // a slot each: 'S' in use, 'D' deleted; the end marker after
    UINT32 root_entries;
    const char* name;
    int at;  // the slot its group starts at; -1: FAT_ERR_DIR_FULL
  };
  const char* two = "b.txt";                              // a long-name part and the short entry
  const char* three = "a name of two parts.txt";          // two parts
  const char* four = "a name that takes three parts.txt";  // three parts
  const Case cases[] = {
      {"SSDDDSDDDDDSSS", 512, four, 6},
      {"SSSSSSSSSSSSSSDDDDDDS", 512, four, 14},
      {"SDDDDDDDDDDDDDDDDDDDDDDS", 512, three, 1},
      {"SDDDDS", 512, two, 1},
      {"SDDS", 512, three, 4},
      {"DDDS", 512, four, 4},
      {"SSSSSSSSSSSSSSSSSDDDDDDDDDDDDDDD", 20, three, 17},
      {"SSSSSSSSSSSSSSSSSDDDDDDDDDDDDDDD", 20, four, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + c.name);
    zt::Bpb b;
    b.root_entries = c.root_entries;
    disks_.push_back(TestDisk::ram(b.total() + 16));
    TestDisk* disk = disks_.back().get();
    zt::write_volume(*disk, 0, b);
    std::vector<UINT8> root((size_t)b.root_sectors() * 512, 0);
    for (size_t i = 0; c.layout[i] != 0; ++i) {
      char name11[24];
      snprintf(name11, sizeof name11, "F%07dTXT", (int)i);
      memcpy(&root[32 * i], name11, 11);
      if (c.layout[i] == 'D') root[32 * i] = 0xE5;
      root[32 * i + 11] = FA_ARCHIVE;
    }
    const UINT32 root_start = b.reserved + b.fats * b.fat_sectors();
    disk->store(root_start, (INT)b.root_sectors(), root.data());
    ASSERT_EQ(fsPhysicalDiskConnected(disk->pdisk()), 0);
    LDISK_T* ld = disk->pdisk()->ptPartList->ptLDisk;
    ASSERT_EQ(ld->tFatInfo.uRootDirStartSec, root_start);
    std::string path = std::string(1, (char)ld->nDriveNo) + ":\\" + c.name;
    INT ret = zt::write_all(path, "x");
    if (c.at < 0) {
      EXPECT_EQ(ret, FAT_ERR_DIR_FULL);
    } else {
      ASSERT_EQ(ret, 0);
      INT h = fsOpenFile(Wide(path), nullptr, FS_OPEN_READ);
      ASSERT_GT(h, 0);
      const FAT_FCB_T& fcb = fsHandleToDescriptor(h)->tFatFcb;
      int short_slot = (int)(fcb.uDirEntSecNo - root_start) * 16 + fcb.nDirEntInSecOffset / 32;
      EXPECT_EQ(short_slot - (fs_long_name_entries(Wide(c.name)) + 1) + 1, c.at);
      fsCloseFile(h);
    }
    ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  }
}

TEST_F(NamesTest, AnE5LeadByteNeverReadsAsDeleted) {
  std::string name = "\xE5quipe.txt";
  ASSERT_EQ(zt::write_all("C:\\" + name, "data"), 0);
  ASSERT_EQ(zt::write_all("C:\\after.txt", "more"), 0);
  EXPECT_EQ(zt::read_all("C:\\" + name), "data");
  EXPECT_EQ(zt::read_all("C:\\after.txt"), "more");
}

}  // namespace
