// FAT on NAND judged by the outside tools: a ZADUD disk formatted and filled
// through the FAT library, dumped sector by sector through ZADUD, passes
// fsck.fat and gives its files back to mcopy; power cut in the middle of
// FAT writes leaves a volume that mounts, keeps every file it did not touch
// and shows fsck.fat at most what an interrupted write leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

#include "fat_fixtures.h"
#include "tool_output.h"
#include "zadud_fat_support.h"

namespace zadud_test {
namespace {

using Image = zt::DiskImage;
constexpr auto save = zt::save_disk_image;

struct OracleCase {
  const char* name;
  Geometry geometry;
};

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

class FatOnNandOracle : public FatOnNand, public testing::WithParamInterface<OracleCase> {};

TEST_P(FatOnNandOracle, DumpPassesFsckAndGivesTheFilesToMcopy) {
  Flash flash(GetParam().geometry);
  ASSERT_TRUE(format_and_fill(flash, sample_files()));
  fsCloseFileSystem();  // everything written back
  const Image image = save(dump(flash), fixtures::temp_dir());
  EXPECT_EQ(fixtures::fsck_problems(image.volume), "");
  const std::string vol = fixtures::volume(image.disk, image.start);
  for (const FatFile& f : sample_files()) EXPECT_EQ(fixtures::get_file(vol, dos_path(f.path)), f.content) << f.path;
}

INSTANTIATE_TEST_SUITE_P(Geometries, FatOnNandOracle,
                         testing::Values(OracleCase{"p512_two_zones", geometry(2, 128, 32, 512, 100)},
                                         OracleCase{"p2048", geometry(1, 64, 32, 2048, 48)}),
                         [](const testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

// Writes that the power cut falls into: a new file, a file cut shorter and
// rewritten, a new directory with a file.
const std::vector<FatFile> kInFlight = {
    {"C:\\DATA\\new file.bin", file_content(10, 40000)},
    {"C:\\A long file name.bin", file_content(11, 20000)},
    {"C:\\LOGS\\LOG1.TXT", file_content(12, 1000)},
};

// Writes the files in flight; stops at the first failure.
void cut_workload() {
  for (const FatFile& f : kInFlight) {
    if (!write_files({f})) return;
  }
}

// A line with every run of digits as '#', so one text stands for its numbers.
std::string shape_of(const std::string& line) {
  std::string shape;
  for (char c : line) {
    const bool digit = c >= '0' && c <= '9';
    if (digit && !shape.empty() && shape.back() == '#') continue;
    shape += digit ? '#' : c;
  }
  return shape;
}

// A line of fsck.fat's report that names no file and is no fault.
bool repair_of_interrupted_write(const std::string& line) {
  static const std::set<std::string> kRepairs = {
      "",
      "Leaving filesystem unchanged.",
      "FATs differ but appear to be intact.",
      "  Using first FAT.",
      "Reclaimed # unused cluster (# bytes).",
      "Reclaimed # unused clusters (# bytes).",
      "Reclaimed # unused clusters (# bytes) in # chains.",
      "  File size is # bytes, cluster chain length is # bytes.",
      "  File size is # bytes, cluster chain length is > # bytes.",
      "  Truncating file to # bytes.",
      "  Contains a free cluster (#). Assuming EOF.",
      " Start does point to root directory. Deleting dir. ",
      "  Expected a valid '.' entry in the first slot, found free entry.",
      "  Expected a valid '..' entry in the second slot, found free entry.",
      "  Creating.",
  };
  const std::string shape = shape_of(line);
  return kRepairs.count(shape) != 0 || shape.starts_with("fsck.fat ") ||
         (shape.ends_with(" clusters") && shape.find(": # files, #/# clusters") != std::string::npos);
}

// True when every line of an fsck.fat report is what a FAT update cut short
// leaves: two FAT copies that differ, clusters taken but in no file, and,
// on the files in flight and their directory only, a size that disagrees
// with the chain, a chain that runs into a free cluster, a directory entry
// made before its cluster or before its cluster's dot entries.
testing::AssertionResult interrupted_write_report(const std::string& report) {
  std::vector<std::string> in_flight = {"/LOGS"};
  for (const FatFile& f : kInFlight) in_flight.push_back(dos_path(f.path));
  for (const std::string& line : lines_of(report)) {
    if (line.starts_with("/") && !line.ends_with(" clusters")) {
      if (std::find(in_flight.begin(), in_flight.end(), line) == in_flight.end())
        return testing::AssertionFailure() << "untouched " << line << " reported:\n" << report;
    } else if (!repair_of_interrupted_write(line)) {
      return testing::AssertionFailure() << "\"" << line << "\" reported:\n" << report;
    }
  }
  return testing::AssertionSuccess();
}

TEST_F(FatOnNand, PowerCutInFatWritesLeavesWhatFsckRepairsOfAnInterruptedWrite) {
  const Geometry g = geometry(1, 64, 32, 2048, 48);
  std::vector<FatFile> kept = sample_files();
  Chip formatted(g);
  {
    Flash flash(g);
    ASSERT_TRUE(format_and_fill(flash, kept));
    fsCloseFileSystem();
    ZADUD_UnMountNandDisk(&flash.disk());
    formatted = flash.chip();
  }
  // The workload's own files are in flight; those it leaves alone must stay.
  kept.erase(kept.begin() + 1);
  std::uint64_t operations = 0;
  {
    ASSERT_EQ(fsInitFileSystem(), 0);
    Flash flash(formatted);
    ASSERT_TRUE(mount(flash));
    const std::uint64_t before = flash.chip().mutations();
    cut_workload();
    operations = flash.chip().mutations() - before;
    fsCloseFileSystem();
  }
  ASSERT_GT(operations, 20u);

  constexpr int kCuts = 12;
  const Cut kinds[] = {Cut::before, Cut::after, Cut::torn};
  const char* const kind_names[] = {"before", "after", "torn"};
  const std::string dir = fixtures::temp_dir();
  int clean = 0;
  for (int i = 0; i < kCuts; ++i) {
    const std::uint64_t at = 1 + i * (operations - 1) / (kCuts - 1);
    const Cut how = kinds[i % 3];
    SCOPED_TRACE("cut at operation " + std::to_string(at) + " of " + std::to_string(operations) + ", " +
                 kind_names[i % 3]);
    ASSERT_EQ(fsInitFileSystem(), 0);
    Flash flash(formatted);
    ASSERT_TRUE(mount(flash));
    flash.chip().cut_power_at(at, how);
    cut_workload();
    EXPECT_FALSE(flash.chip().powered());
    // The power is gone: what the library still holds is lost with it.
    fsCloseFileSystem();
    ZADUD_UnMountNandDisk(&flash.disk());
    flash.chip().power_on();

    ASSERT_EQ(fsInitFileSystem(), 0);
    ASSERT_TRUE(mount(flash));
    EXPECT_TRUE(files_read_back(kept));
    EXPECT_TRUE(maps_consistent(flash.disk()));
    EXPECT_TRUE(no_violations(flash.chip()));
    fsCloseFileSystem();
    const Image image = save(dump(flash), dir);
    const std::string report = fixtures::fsck_problems(image.volume);
    if (report.empty()) ++clean;
    EXPECT_TRUE(interrupted_write_report(report));
  }
  std::printf("%d of %d cuts left a volume fsck.fat finds clean\n", clean, kCuts);
}

}  // namespace
}  // namespace zadud_test
