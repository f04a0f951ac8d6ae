// Directory walk and find: names, patterns, sort orders.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "fat_test_util.h"
#include "sim/clock.h"

using zt::Wide;

namespace {

struct Found {
  std::string name;
  bool dir;
  INT64 size;
  // Fields run from year down to second, so the tuples' lexicographic comparison is also
  // chronological order.
  std::tuple<int, int, int, int, int, int> created, written;
};

class FindTest : public zt::VolumeTest {
 protected:
  // Drains one find into a vector. The code that stopped the walk goes to end, so a caller can
  // tell a normal finish from another failure. An fsFindFirst that finds nothing gives an empty
  // vector.
  std::vector<Found> list(const std::string& dir, FILE_SORTING_T order, std::vector<std::string> patterns = {},
                          bool exclude_dirs = false, INT* end = nullptr) {
    FILE_FIND_T find{};
    std::vector<Wide> wide(patterns.begin(), patterns.end());
    // The converted patterns sit in a named vector that outlives all the find calls below. Nothing
    // checks i against the size of suPattern; the tests here pass two at most.
    for (size_t i = 0; i < wide.size(); ++i) find.suPattern[i] = wide[i];
    find.bIsPatternExcludeDir = exclude_dirs;
    find.eFileSorting = order;
    std::vector<Found> out;
    INT ret = fsFindFirst(Wide(dir), nullptr, &find);
    while (ret == 0) {
      out.push_back(
          {zt::narrow(find.suLongName),
           (find.ucAttrib & FA_DIR) != 0,
           find.n64FileSize,
           {find.ucCDateYear, find.ucCDateMonth, find.ucCDateDay, find.ucCTimeHour, find.ucCTimeMin, find.ucCTimeSec},
           {find.ucWDateYear, find.ucWDateMonth, find.ucWDateDay, find.ucWTimeHour, find.ucWTimeMin, find.ucWTimeSec}});
      ret = fsFindNext(&find);
    }
    if (end != nullptr) *end = ret;
    EXPECT_EQ(find.hFile, 0) << "the failing find closed the directory";
    // The loop stops only on a nonzero result, after which the handle is already zero, so an extra
    // close has to be refused.
    EXPECT_EQ(fsFindClose(&find), FAT_ERR_BAD_HANDLE);
    return out;
  }
  static std::vector<std::string> names(const std::vector<Found>& v) {
    std::vector<std::string> n;
    for (auto& f : v) n.push_back(f.name);
    return n;
  }
};

// Files created in a directory while a find walks it are seen by its next
// steps: those written into the cluster the find has read, and those that
// needed a new cluster.
TEST_F(FindTest, AFindSeesEntriesCreatedBeforeItsNextStep) {
  for (FILE_SORTING_T order : {NO_SORTING, NAME_INCREASING}) {
    std::string dir = order == NO_SORTING ? "C:\\unsorted" : "C:\\sorted";
    ASSERT_EQ(fsMakeDirectory(Wide(dir), nullptr), 0);
    std::vector<std::string> expected = {".."};
    // Fourteen names and the dot entries leave two of the cluster's 32 slots.
    for (int i = 0; i < 17; ++i) {
      // Zero padding makes creation order equal to name order, so one expected list serves both
      // sort modes: f09 comes before f10.
      std::string name = std::string(i < 10 ? "f0" : "f") + std::to_string(i);
      expected.push_back(name);
      if (i < 14) {
        ASSERT_EQ(zt::write_all(dir + "\\" + name, ""), 0);
      }
    }
    FILE_FIND_T find{};
    find.eFileSorting = order;
    ASSERT_EQ(fsFindFirst(Wide(dir), nullptr, &find), 0);
    std::vector<std::string> seen = {zt::narrow(find.suLongName)};
    // The ".." at index 0 shifts the names by one, so file 14 is expected[15]. Each name takes two
    // slots: 2 + 14 * 2 = 30 are used, f14 fills the last two, and f15 and f16 need the new
    // cluster.
    for (int i = 14; i < 17; ++i) ASSERT_EQ(zt::write_all(dir + "\\" + expected[i + 1], ""), 0);
    ASSERT_EQ(chain_of(dir).size(), 2u) << "the last two needed a new cluster";
    INT ret;
    while ((ret = fsFindNext(&find)) == 0) seen.push_back(zt::narrow(find.suLongName));
    EXPECT_EQ(ret, FAT_ERR_NO_MORE_ENTRIES);
    EXPECT_EQ(seen, expected) << order;
  }
}

TEST_F(FindTest, DirectoryOrderSkipsDotAndShowsShortNamesInTheirCase) {
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\sub"), nullptr), 0);
  ASSERT_EQ(zt::write_all("C:\\sub\\Mixed Case.txt", "m"), 0);
  // A short-only entry, as other systems write it, with and without the
  // lower-case flag.
  INT h = open("C:\\sub", FS_OPEN_DIRECTORY | FS_OPEN_WRITE);
  ASSERT_GT(h, 0);
  DIR_ENT_T entries[2] = {};
  // On disk the name is 8 + 3 characters padded with spaces, without a dot; copying 11 bytes
  // leaves out the terminator.
  memcpy(entries[0].pucDirName, "README  TXT", 11);
  memcpy(entries[1].pucDirName, "LOWER   TXT", 11);
  entries[1].ucDirNTRes = 0x08;
  // Larger than 2,147,483,647, so a size read as a signed 32-bit value would come back negative.
  put32(entries[0].pucDirFileSize, 3000000000u);
  // Has to precede the write, which does no seek of its own and needs room for two adjacent
  // entries.
  ASSERT_EQ(find_free_dir_entry(h, 2), 0);
  INT n;
  ASSERT_EQ(fsWriteFile(h, (UINT8*)entries, sizeof entries, &n), 0);
  fsCloseFile(h);
  INT end;
  auto found = list("C:\\sub", NO_SORTING, {}, false, &end);
  EXPECT_EQ(names(found), (std::vector<std::string>{"..", "Mixed Case.txt", "README.txt", "lower.txt"}));
  EXPECT_EQ(found[2].size, 3000000000ll) << "sizes are unsigned";
  EXPECT_EQ(end, FAT_ERR_NO_MORE_ENTRIES);
}

TEST_F(FindTest, PatternsFilterFilesAndMayLetDirectoriesPass) {
  for (const char* f : {"C:\\song.mp3", "C:\\movie.avi", "C:\\notes.txt", "C:\\noext"})
    ASSERT_EQ(zt::write_all(f, "x"), 0);
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\folder"), nullptr), 0);
  // Upper-case patterns match lower-case names, and matching either one is enough. With the flag
  // set, folder passes though it fits neither. The root has no ".." entry to list.
  EXPECT_EQ(names(list("C:\\", NO_SORTING, {"*.MP3", "*.AVI"}, true)),
            (std::vector<std::string>{"song.mp3", "movie.avi", "folder"}));
  EXPECT_EQ(names(list("C:\\", NO_SORTING, {"*.MP3", "*.AVI"}, false)),
            (std::vector<std::string>{"song.mp3", "movie.avi"}));
  // A lone "*" matches only names without an extension, directories included.
  EXPECT_EQ(names(list("C:\\", NO_SORTING, {"*"}, false)), (std::vector<std::string>{"noext", "folder"}));
}

TEST_F(FindTest, SortedResultsAgreeWithAnIndependentSort) {
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\s"), nullptr), 0);
  const char* names_in[] = {"delta.txt", "Alpha.txt", "charlie.bin", "bravo", "echo.dat", "Foxtrot.txt"};
  const int sizes[] = {300, 100, 300, 0, 5000, 100};
  for (int i = 0; i < 6; ++i) {
    // The clock moves before each file, by one, two or three steps in turn, so timestamps follow
    // creation order and not name order.
    sim::clock::advance((i % 3 + 1) * 5000000ll);
    ASSERT_EQ(zt::write_all(std::string("C:\\s\\") + names_in[i], std::string(sizes[i], 'x')), 0);
  }
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\s\\zdir"), nullptr), 0);
  ASSERT_EQ(fsMakeDirectory(Wide("C:\\s\\Adir"), nullptr), 0);
  auto all = list("C:\\s", NO_SORTING);
  // Six files, two directories and "..". The expected lists are permutations of this one, so an
  // entry lost here would go unnoticed later.
  ASSERT_EQ(all.size(), 9u);
  auto lower = [](std::string s) {
    // Folds to upper case so that case doesn't affect order; by raw character codes Foxtrot.txt
    // would come before bravo.
    for (char& c : s) c = (char)toupper((unsigned char)c);
    return s;
  };
  for (FILE_SORTING_T order = NAME_INCREASING; order <= SIZE_DECREASING; ++order) {
    auto expected = all;
    std::stable_sort(expected.begin(), expected.end(), [&](const Found& a, const Found& b) {
      // Directories lead in both directions; only the order within each group is reversed.
      if (a.dir != b.dir) return a.dir;
      std::string na = lower(a.name), nb = lower(b.name);
      // Relies on the constants' values: increasing orders are odd, each followed by its
      // decreasing twin, in the sequence name, creation, write, size.
      bool increasing = order % 2 == 1;
      if (order <= NAME_DECREASING) return increasing ? na < nb : na > nb;
      auto key = [&](const Found& f) {
        return order <= CDATE_DECREASING   ? f.created
               : order <= MDATE_DECREASING ? f.written
                                           : std::make_tuple((int)f.size, 0, 0, 0, 0, 0);
      };
      if (key(a) != key(b)) return increasing ? key(a) < key(b) : key(a) > key(b);
      // Ties fall back to increasing names even in decreasing orders. SIZE_DECREASING gives
      // echo.dat (5000), charlie.bin and delta.txt (300 each), Alpha.txt and Foxtrot.txt (100
      // each), then bravo (0).
      return na < nb;
    });
    EXPECT_EQ(names(list("C:\\s", order)), names(expected)) << (int)order;
  }
}

}  // namespace
