// Names the library makes, judged by fsck.fat and mtools on a volume made
// by mkfs.fat.
#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "fat_files.h"
#include "fat_fixtures.h"
#include "fat_test_util.h"

using sim::storage::TestDisk;
using zt::Wide;

namespace {

class NamesOracleTest : public zt::FatTest {};

// A name that begins with a dot has no base before its last dot: its short
// entry must still be one fsck.fat accepts, and mtools finds the long name.
TEST_F(NamesOracleTest, NamesThatBeginWithADotGetValidShortNames) {
  std::string img = fixtures::temp_dir() + "/dots.img";
  fixtures::blank_image(img, 16384);
  fixtures::mkfs(img, 0, 16384, "-F 16 -s 1");
  auto disk = TestDisk::open_file(img);
  ASSERT_EQ(connect(*disk), 0);
  const std::vector<zt::FatFile> files = zt::dot_named_files();
  ASSERT_TRUE(zt::write_files(files));
  ASSERT_TRUE(zt::files_read_back(files));
  ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
  EXPECT_EQ(fixtures::fsck_problems(img), "");
  std::string listing = fixtures::must("mdir -/ -b -i " + img + " ::");
  for (const zt::FatFile& f : files) {
    EXPECT_NE(listing.find(zt::dos_path(f.path)), std::string::npos) << f.path << "\n" << listing;
    EXPECT_EQ(fixtures::get_file(img, zt::dos_path(f.path)), f.content) << f.path;
  }
}

}  // namespace

namespace {

// A name FAT forbids, and a name of the same length it allows, which the
// fixture volume is written with before its entries are turned into the
// forbidden one.
struct BadName {
  std::string name;
  std::string stand_in;
};

std::vector<BadName> bad_names() {
  std::vector<BadName> v;
  const std::string chars = std::string("\"*/:<>?|\x01\x1f");
  for (size_t i = 0; i < chars.size(); ++i)
    v.push_back({"n" + std::to_string(i) + chars[i] + ".txt", "n" + std::to_string(i) + "#.txt"});
  v.push_back({"12:30.jpg", "12#30.jpg"});
  v.push_back({"abc.", "abc#"});
  v.push_back({"def ", "def#"});
  v.push_back({"...", "###"});
  v.push_back({"  ", "##"});
  return v;
}

// Long names as their entries hold them: 13 UTF-16 units an entry.
constexpr int kUnitOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Writes 'names' over the long names equal to their stand-ins, wherever in
// the image such an entry group lies (the names keep their length, so the
// entries stay as many and their checksums hold).
void write_long_names(const std::string& img, const std::vector<BadName>& names) {
  std::stringstream read;
  read << std::ifstream(img, std::ios::binary).rdbuf();
  std::string bytes = read.str();
  auto unit = [&](size_t entry, int k) -> char* { return &bytes[entry + kUnitOffsets[k]]; };
  auto is_lfn = [&](size_t e) { return bytes[e + 11] == 0x0F && bytes[e + 12] == 0 && bytes[e + 26] == 0; };
  int written = 0;
  for (size_t e = 0; e + 32 <= bytes.size(); e += 32) {
    if (!is_lfn(e) || !(bytes[e] & 0x40)) continue;
    size_t parts = bytes[e] & 0x3F;
    if (parts == 0 || e + (parts + 1) * 32 > bytes.size()) continue;
    std::string name;
    for (size_t p = parts; p >= 1; --p) {  // part 1 is the last entry of the group
      size_t entry = e + (parts - p) * 32;
      for (int k = 0; k < 13; ++k) {
        const char* u = unit(entry, k);
        if (u[0] == 0 && u[1] == 0) break;
        name += u[0];
      }
    }
    for (const BadName& b : names) {
      if (name != b.stand_in) continue;
      for (size_t i = 0; i < b.name.size(); ++i) *unit(e + (parts - 1 - i / 13) * 32, (int)(i % 13)) = b.name[i];
      ++written;
    }
  }
  ASSERT_GT(written, 0);
  std::ofstream(img, std::ios::binary | std::ios::in).write(bytes.data(), (std::streamsize)bytes.size());
}

class ForbiddenNamesTest : public zt::FatTest {
 protected:
  void SetUp() override {
    zt::FatTest::SetUp();
    img_ = fixtures::temp_dir() + "/names.img";
    fixtures::blank_image(img_, 16384);
    fixtures::mkfs(img_, 0, 16384, "-F 16 -s 1");
  }
  void mount() {
    disk_ = TestDisk::open_file(img_);
    ASSERT_EQ(connect(*disk_), 0);
  }
  void unmount() { ASSERT_EQ(fsUnmountPhysicalDisk(disk_->pdisk()), 0); }
  std::string listing() { return fixtures::must("mdir -/ -a -i " + img_ + " ::"); }
  std::string img_;
  std::unique_ptr<TestDisk> disk_;
};

// Every call that makes a new entry name refuses a forbidden one before it
// writes anything: no sector reaches the disk, fsck.fat finds nothing and
// the listing is the one before.
TEST_F(ForbiddenNamesTest, NewNamesFatForbidsAreRefusedAndNothingChanges) {
  mount();
  ASSERT_EQ(zt::write_all("C:\\keep.txt", "keep"), 0);
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\Dir1"), nullptr), 0);
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\Dir2"), nullptr), 0);
  ASSERT_EQ(zt::write_all("C:\\Dir1\\a.txt", "a"), 0);
  unmount();
  const std::string before = listing();
  mount();
  struct Call {
    const char* what;
    std::function<INT(const std::string& name)> run;
  } calls[] = {
      {"create", [](const std::string& n) { return fsOpenFile(Wide("C:\\Dir1\\" + n), nullptr, FS_OPEN_CREATE); }},
      {"mkdir", [](const std::string& n) { return fsMakeDirectory(Wide("C:\\" + n), nullptr); }},
      {"rename",
       [](const std::string& n) { return fsRenameFile(Wide("C:\\keep.txt"), nullptr, Wide("C:\\" + n), nullptr, FALSE); }},
      {"rename a folder",
       [](const std::string& n) { return fsRenameFile(Wide("C:\\Dir2"), nullptr, Wide("C:\\" + n), nullptr, TRUE); }},
      {"move",
       [](const std::string& n) {
         return fsMoveFile(Wide("C:\\Dir1\\a.txt"), nullptr, Wide("C:\\Dir2\\" + n), nullptr, FALSE);
       }},
      {"copy",
       [](const std::string& n) { return fsCopyFile(Wide("C:\\keep.txt"), nullptr, Wide("C:\\Dir2\\" + n), nullptr); }},
  };
  for (const BadName& b : bad_names()) {
    for (const Call& c : calls) {
      disk_->clear_calls();
      EXPECT_EQ(c.run(b.name), FAT_ERR_INVALID_NAME) << c.what << " [" << b.name << "]";
      EXPECT_EQ(fsFlushIOCache(), 0);
      EXPECT_TRUE(disk_->writes().empty()) << c.what << " [" << b.name << "]";
    }
  }
  unmount();
  EXPECT_EQ(fixtures::fsck_problems(img_), "");
  EXPECT_EQ(listing(), before);
}

// Entries another system left under forbidden names stay reachable: they
// list, read, rename to a good name and delete, and a folder so named is
// walked through.
TEST_F(ForbiddenNamesTest, EntriesAlreadyUnderForbiddenNamesStayReachable) {
  const std::vector<BadName> names = bad_names();
  mount();
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\Dir1"), nullptr), 0);
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(zt::write_all("C:\\" + names[i].stand_in, zt::file_content((int)i, 700)), 0);
    ASSERT_EQ(zt::write_all("C:\\Dir1\\" + names[i].stand_in, zt::file_content((int)i, 300)), 0);
  }
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\Old dir#"), nullptr), 0);
  ASSERT_EQ(zt::write_all("C:\\Old dir#\\in.txt", "inside"), 0);
  unmount();
  std::vector<BadName> all = names;
  all.push_back({"Old dir.", "Old dir#"});
  write_long_names(img_, all);
  mount();

  FILE_FIND_T find{};
  std::vector<std::string> listed;
  for (INT r = fsFindFirst(Wide("C:\\"), nullptr, &find); r == 0; r = fsFindNext(&find))
    listed.push_back(zt::narrow(find.suLongName));
  for (const BadName& b : all)
    EXPECT_NE(std::find(listed.begin(), listed.end(), b.name), listed.end()) << "[" << b.name << "]";

  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& bad = names[i].name;
    EXPECT_EQ(zt::read_all("C:\\" + bad), zt::file_content((int)i, 700)) << "[" << bad << "]";
    std::string good = "C:\\good" + std::to_string(i) + ".txt";
    EXPECT_EQ(fsRenameFile(Wide("C:\\" + bad), nullptr, Wide(good), nullptr, FALSE), 0) << "[" << bad << "]";
    EXPECT_EQ(zt::read_all(good), zt::file_content((int)i, 700)) << "[" << bad << "]";
    EXPECT_EQ(zt::read_all("C:\\Dir1\\" + bad), zt::file_content((int)i, 300)) << "[" << bad << "]";
    EXPECT_EQ(fsDeleteFile(Wide("C:\\Dir1\\" + bad), nullptr), 0) << "[" << bad << "]";
  }
  EXPECT_EQ(zt::read_all("C:\\Old dir.\\in.txt"), "inside");
  EXPECT_EQ(fsRenameFile(Wide("C:\\Old dir."), nullptr, Wide("C:\\New dir"), nullptr, TRUE), 0);
  EXPECT_EQ(zt::read_all("C:\\New dir\\in.txt"), "inside");
  unmount();

  EXPECT_EQ(fixtures::fsck_problems(img_), "");
  std::string tree = fixtures::must("mdir -/ -b -i " + img_ + " ::");
  EXPECT_EQ(tree.rfind("::/Dir1/"), tree.find("::/Dir1/\n")) << "Dir1 is empty\n" << tree;
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(fixtures::get_file(img_, "/good" + std::to_string(i) + ".txt"), zt::file_content((int)i, 700));
  EXPECT_EQ(fixtures::get_file(img_, "/New dir/in.txt"), "inside");
}

// Names that only look close to forbidden ones are made as given.
TEST_F(ForbiddenNamesTest, NamesCloseToForbiddenOnesAreMade) {
  std::vector<zt::FatFile> files;
  int seed = 0;
  for (const std::string& name :
       std::vector<std::string>{"a+b.txt", "a,b.txt", "a;b.txt", "a=b.txt", "[a].txt", "x[1]+y,z;w=v.dat", ".profile",
                                " a", "  lead.txt", "a..b", "a. b", std::string(247, 'L')})
    files.push_back({"C:\\" + name, zt::file_content(++seed, 50)});
  mount();
  ASSERT_TRUE(zt::write_files(files));
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\[dir];x"), nullptr), 0);
  ASSERT_TRUE(zt::files_read_back(files));
  unmount();
  EXPECT_EQ(fixtures::fsck_problems(img_), "");
  std::string listing = fixtures::must("mdir -/ -b -i " + img_ + " ::");
  EXPECT_NE(listing.find("/[dir];x"), std::string::npos) << listing;
  for (const zt::FatFile& f : files) {
    EXPECT_NE(listing.find(zt::dos_path(f.path)), std::string::npos) << f.path << "\n" << listing;
    // mtools reads brackets as a pattern unless escaped.
    std::string path;
    for (char c : zt::dos_path(f.path)) path += c == '[' || c == ']' ? std::string("\\") + c : std::string(1, c);
    EXPECT_EQ(fixtures::get_file(img_, path), f.content) << f.path;
  }
}

// A label holding a byte a short name forbids is refused, nothing written;
// a good label is one fsck.fat takes without a word and mtools shows, on
// every FAT type (FAT32's backup boot sector agreeing with the boot sector).
TEST_F(NamesOracleTest, VolumeLabelsAreCheckedAndAgreeWithTheBackupBootSector) {
  const std::string dir = fixtures::temp_dir();
  const std::vector<std::string> forbidden = {"A\"B", "A*B", "A+B", "A,B", "V1.2", "A/B", "A:B", "A;B", "A<B",
                                              "A=B", "A>B", "A?B", "A[B", "A\\B", "A]B", "A|B", "A\x01" "B", " AB"};
  const std::vector<std::string> good = {"NAND1-1", "SD1-2", "MY DISK", "A_B~1", "MYDISK12345", "mydisk"};
  struct Kind {
    const char* options;
    UINT32 sectors;
  } kinds[] = {{"-F 12 -n OLD", 8192}, {"-F 16 -n OLD", 65536}, {"-F 32 -s 1 -n OLD", 140000}};
  for (const Kind& k : kinds) {
    const std::string img = dir + "/label.img";
    fixtures::blank_image(img, k.sectors);
    fixtures::mkfs(img, 0, k.sectors, k.options);
    auto disk = TestDisk::open_file(img);
    ASSERT_EQ(connect(*disk), 0);
    for (const std::string& label : forbidden) {
      disk->clear_calls();
      EXPECT_EQ(fsSetVolumeLabel('C', (CHAR*)label.c_str(), (INT)label.size()), FAT_ERR_INVALID_NAME)
          << k.options << " [" << label << "]";
      EXPECT_EQ(fsFlushIOCache(), 0);
      EXPECT_TRUE(disk->writes().empty()) << k.options << " [" << label << "]";
    }
    CHAR read[11];
    ASSERT_EQ(fsGetVolumeLabel('C', read, 11), 0);
    EXPECT_EQ(std::string(read, 11), "OLD        ") << k.options;
    ASSERT_EQ(fsUnmountPhysicalDisk(disk->pdisk()), 0);
    for (const std::string& label : good) {
      auto again = TestDisk::open_file(img);
      ASSERT_EQ(connect(*again), 0);
      EXPECT_EQ(fsSetVolumeLabel('C', (CHAR*)label.c_str(), (INT)label.size()), 0) << k.options << " " << label;
      ASSERT_EQ(fsUnmountPhysicalDisk(again->pdisk()), 0);
      EXPECT_EQ(fixtures::fsck_remarks(img), "") << k.options << " " << label;
      std::string shown = fixtures::must("mlabel -s -i " + img + " ::");
      shown.erase(shown.find_last_not_of(" \n") + 1);
      EXPECT_EQ(shown, " Volume label is " + label) << k.options;
    }
  }
}

}  // namespace
