// FAT on a ZADUD disk on the simulated NAND chip under power cuts: the FAT
// library's power-cut workload (power_cut_workload.h) on a volume that
// mkfs.fat made (FAT16) or the library's own format (FAT12), the chip's power
// cut before, after or in the middle of a sample of the workload's programs
// and erases. After each cut ZADUD prepares the chip again with maps that
// agree, strict mode has refused nothing, the volume read through ZADUD is
// sound (fsck.fat judges a sample), the files closed before the cut and the
// data flushed before it read back through the library, a renamed file is
// never under both names; then a follow-up writes and deletes files and all
// of it holds again. Each chip prints the programs and erases of the whole
// workload.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fat_fixtures.h"
#include "power_cut_workload.h"
#include "zadud_fat_support.h"

namespace zadud_test {
namespace {

using power_cut::CutPoint;
using power_cut::ReadSectors;
using power_cut::WorkloadRun;

// Cut points a workload step (the build chooses: fewer under qemu-arm).
constexpr size_t kCutsPerStep = ZADUD_CUTS_PER_STEP;

enum class Format { mkfs_fat16, library };

struct PowerCutCase {
  const char* name;
  Geometry geometry;
  Format format;
  std::vector<int> factory_bad;
};

void PrintTo(const PowerCutCase& c, std::ostream* os) { *os << c.name; }

const PowerCutCase kCases[] = {
    {"p512_two_zones_mkfs_fat16", geometry(2, 128, 32, 512, 100), Format::mkfs_fat16, {}},
    {"p2048_library_fat12", geometry(1, 64, 32, 2048, 48), Format::library, {}},
    // A bad block among the map's candidates and three among the data blocks.
    {"p2048_bad_blocks_mkfs_fat16", geometry(1, 64, 32, 2048, 48), Format::mkfs_fat16, {0, 13, 30, 47}},
};

// The volume's sectors through ZADUD, from the volume's first sector 'start'.
ReadSectors volume_of(Flash& flash, UINT32 start) {
  return [&flash, start](UINT32 first, INT count, UINT8* out) {
    return ZADUD_read(&flash.disk(), start + first, count, out) == 0;
  };
}

// Where the volume begins: sector 0 when it holds a boot sector, else the
// first partition of the table there.
UINT32 volume_start(Flash& flash) {
  UINT8 s[kSector];
  EXPECT_EQ(ZADUD_read(&flash.disk(), 0, 1, s), 0);
  const bool boot = (s[0] == 0xEB || s[0] == 0xE9) && get16(s + 11) == kSector;
  return boot ? 0 : get32(s + 446 + 8);
}

// The workload's last step: the disk taken back from the library.
INT unmount(Flash& flash) {
  ZADUD_UnMountNandDisk(&flash.disk());
  return 0;
}

// The disk a cut left, brought back as the board brings it back.
class CutNandDisk : public power_cut::CutDisk {
 public:
  CutNandDisk(Flash& flash, UINT32 start) : flash_(flash), start_(start) {}

  bool bring_up(std::vector<std::string>& found) override {
    const INT prepared = flash_.mount();
    if (prepared != 0) found.push_back("ZADUD_PrepNAND " + std::to_string(prepared));
    const testing::AssertionResult maps = maps_consistent(flash_.disk());
    if (prepared == 0 && !maps) found.push_back(std::string("maps: ") + maps.message());
    const testing::AssertionResult chip = no_violations(flash_.chip());
    if (!chip) found.push_back(std::string("strict mode: ") + chip.message());
    return prepared == 0;
  }
  ReadSectors volume() override { return volume_of(flash_, start_); }
  bool mount(std::vector<std::string>& found) override {
    fsCloseFileSystem();
    const INT mounted = fsInitFileSystem() == 0 ? ZADUD_MountNandDisk(&flash_.disk()) : -1;
    if (mounted != 0) found.push_back("ZADUD_MountNandDisk " + std::to_string(mounted));
    return mounted == 0;
  }
  void unmount() override { ZADUD_UnMountNandDisk(&flash_.disk()); }

 private:
  Flash& flash_;
  UINT32 start_;
};

class FatOnNandPowerCut : public FatOnNand, public testing::WithParamInterface<PowerCutCase> {
 protected:
  // A chip of the case's geometry and bad blocks, formatted by ZADUD, with
  // the case's FAT volume on it.
  testing::AssertionResult make_formatted_chip() {
    Flash flash(GetParam().geometry);
    for (int block : GetParam().factory_bad) flash.chip().set_factory_bad(block);
    testing::AssertionResult mounted = mount(flash);
    if (!mounted) return mounted;
    if (GetParam().format == Format::library) {
      const INT formatted = fsFormatFlashMemoryCard(pdisk_of(flash));
      if (formatted != 0) return testing::AssertionFailure() << "fsFormatFlashMemoryCard " << formatted;
    } else {
      testing::AssertionResult written = write_mkfs_volume(flash, pdisk_of(flash)->uTotalSectorN);
      if (!written) return written;
    }
    start_ = volume_start(flash);
    ZADUD_UnMountNandDisk(&flash.disk());
    fsCloseFileSystem();
    EXPECT_EQ(fsInitFileSystem(), 0);
    formatted_.emplace(flash.chip());
    return testing::AssertionSuccess();
  }

  // mkfs.fat's FAT16 volume of 512-byte clusters over the whole disk,
  // written through ZADUD: every sector before the data area (a sector ZADUD
  // never wrote reads 0xFF) and any other sector that is not blank.
  testing::AssertionResult write_mkfs_volume(Flash& flash, UINT32 sectors) {
    const std::string image = dir_ + "/mkfs.img";
    fixtures::blank_image(image, sectors);
    fixtures::mkfs(image, 0, sectors, "-F 16 -s 1");
    std::ifstream in(image, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != (size_t)sectors * kSector) return testing::AssertionFailure() << "mkfs.fat image";
    const UINT8* boot = bytes.data();
    const UINT32 data_start = get16(boot + 14) + boot[16] * get16(boot + 22) + get16(boot + 17) * 32 / kSector;
    INT written = flash.write(0, Bytes(bytes.begin(), bytes.begin() + (size_t)data_start * kSector));
    for (UINT32 s = data_start; s < sectors && written == 0; ++s) {
      const Bytes sector = slice(bytes, (int)s);
      if (std::any_of(sector.begin(), sector.end(), [](std::uint8_t b) { return b != 0; }))
        written = flash.write(s, sector);
    }
    if (written != 0) return testing::AssertionFailure() << "ZADUD_write " << written;
    return testing::AssertionSuccess();
  }

  // The workload run whole on a copy of the formatted chip: what every step
  // leaves, and the chip's programs and erases, printed.
  testing::AssertionResult record(WorkloadRun& run) {
    Flash flash(*formatted_);
    testing::AssertionResult mounted = mount(flash);
    if (!mounted) return mounted;
    const Chip& chip = flash.chip();
    const std::uint64_t mutations = chip.mutations(), programs = chip.programs(), erases = chip.erases();
    testing::AssertionResult ran = power_cut::record_run(
        run, [&] { return (size_t)(chip.mutations() - mutations); }, [&] { return unmount(flash); },
        volume_of(flash, start_));
    if (!ran) return ran;
    std::printf("%s: the workload of %zu steps: %llu programs, %llu erases\n", GetParam().name, run.steps.size(),
                (unsigned long long)(chip.programs() - programs), (unsigned long long)(chip.erases() - erases));
    return no_violations(chip);
  }

  // The workload on a copy of the formatted chip, its power cut at the k-th
  // program or erase; then the power comes back and the disk is judged.
  std::vector<std::string> cut_and_judge(const WorkloadRun& run, std::uint64_t k, Cut how, bool fsck) {
    // The library starts afresh, as for the run the cut points were counted in.
    fsCloseFileSystem();
    EXPECT_EQ(fsInitFileSystem(), 0);
    Flash flash(*formatted_);
    if (!mount(flash)) return {"the formatted chip does not mount"};
    flash.chip().cut_power_at(k, how);
    power_cut::Model files;
    for (power_cut::Step& step : power_cut::workload({[&] { return unmount(flash); }})) {
      if (step.run(files) != 0 || !flash.chip().powered()) break;
    }
    if (flash.chip().powered()) return {"the workload ran to its end without the cut"};
    // The power is gone: what the library and ZADUD still hold is lost.
    fsCloseFileSystem();
    ZADUD_UnMountNandDisk(&flash.disk());
    flash.chip().power_on();
    const size_t done = how == Cut::after ? k : k - 1;  // operations that were carried out whole
    const CutPoint cut{run.step_of(k), how != Cut::torn, run.flushed != 0 && done >= run.flushed, fsck, image_};
    CutNandDisk disk(flash, start_);
    return power_cut::judge(disk, run, cut);
  }

  std::optional<Chip> formatted_;
  UINT32 start_ = 0;                        // the volume's first sector
  std::string dir_ = fixtures::temp_dir();  // this test's own folder
  std::string image_ = dir_ + "/cut.img";   // fsck.fat's copy of the volume
};

// The cut points: kCutsPerStep spread over the operations of each
// step, so that short steps (the renames) get their share.
std::vector<std::uint64_t> sample(const WorkloadRun& run) {
  std::vector<std::uint64_t> points;
  size_t first = 1;
  for (size_t end : run.end) {
    const size_t count = end + 1 - first, n = std::min(kCutsPerStep, count);
    for (size_t i = 0; i < n; ++i) {
      const std::uint64_t k = first + (n == 1 ? count / 2 : i * (count - 1) / (n - 1));
      if (points.empty() || points.back() != k) points.push_back(k);
    }
    first = end + 1;
  }
  return points;
}

TEST_P(FatOnNandPowerCut, NoCutBreaksTheVolumeOrTheMaps) {
  ASSERT_TRUE(make_formatted_chip());
  WorkloadRun run;
  ASSERT_TRUE(record(run));
  const std::vector<std::uint64_t> points = sample(run);
  const Cut kinds[] = {Cut::before, Cut::after, Cut::torn};
  const char* const kind_names[] = {"before", "after", "torn"};
  const size_t fsck_every = std::max<size_t>(1, points.size() / 8);
  int failures = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const std::uint64_t k = points[i];
    const bool fsck = i % fsck_every == fsck_every / 2;
    const std::vector<std::string> found = cut_and_judge(run, k, kinds[i % 3], fsck);
    if (found.empty()) continue;
    ++failures;
    ADD_FAILURE() << GetParam().name << ", cut " << kind_names[i % 3] << " operation " << k << " of " << run.total()
                  << ", during \"" << run.steps[run.step_of(k)].what << "\":\n"
                  << power_cut::join(found);
  }
  std::printf("%s: %zu cut points of %zu operations, %d found wrong\n", GetParam().name, points.size(), run.total(),
              failures);
}

INSTANTIATE_TEST_SUITE_P(Chips, FatOnNandPowerCut, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PowerCutCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zadud_test
