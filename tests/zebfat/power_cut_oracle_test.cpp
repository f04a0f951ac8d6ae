// Power cuts at every write of a workload. Whatever write the power fails
// after (whole or torn), the volume holds no entry that points at a free
// cluster or past the end of its chain, no directory without its dot
// entries and no cluster of two files; files closed before the cut read back
// as they were, data flushed before the cut is still there, a file renamed
// inside a directory sector is never lost under both names by a whole cut,
// and using the volume afterwards keeps all of that true. fsck.fat judges a
// sample of the cut points as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fat_fixtures.h"
#include "power_cut_workload.h"

namespace {

using namespace power_cut;
using sim::storage::TestDisk;

// ---- The test -------------------------------------------------------------------------

struct Geometry {
  const char* name;
  UINT32 sectors;
  const char* mkfs;
};

// The disk a cut after some write left, on a RAM disk of its own.
class CutRamDisk : public CutDisk {
 public:
  explicit CutRamDisk(std::unique_ptr<TestDisk> disk) : disk_(std::move(disk)) {}
  ReadSectors volume() override { return sectors_of(*disk_); }
  bool mount(std::vector<std::string>& found) override {
    fsCloseFileSystem();
    if (fsInitFileSystem() != 0 || fsPhysicalDiskConnected(disk_->pdisk()) != 0) {
      found.push_back("the volume does not mount");
      return false;
    }
    return true;
  }
  void unmount() override { fsUnmountPhysicalDisk(disk_->pdisk()); }

  static ReadSectors sectors_of(TestDisk& disk) {
    return [&disk](UINT32 first, INT count, UINT8* out) {
      disk.load(first, count, out);
      return true;
    };
  }

 private:
  std::unique_ptr<TestDisk> disk_;
};

class PowerCut : public zt::FatTest, public testing::WithParamInterface<Geometry> {
 protected:
  // The volume mkfs.fat makes, 512-byte clusters, as a sparse test disk.
  std::unique_ptr<TestDisk> fresh_volume() {
    dir_ = fixtures::temp_dir();
    std::string img = dir_ + "/vol.img";
    fixtures::blank_image(img, GetParam().sectors);
    fixtures::mkfs(img, 0, GetParam().sectors, GetParam().mkfs);
    auto file = TestDisk::open_file(img);
    auto disk = TestDisk::sparse(GetParam().sectors);
    std::vector<UINT8> buf(512 * 64);
    for (UINT32 s = 0; s < GetParam().sectors; s += 64) {
      INT n = (INT)std::min<UINT32>(64, GetParam().sectors - s);
      file->load(s, n, buf.data());
      for (INT i = 0; i < n; ++i) {
        const UINT8* p = buf.data() + i * 512;
        bool blank = true;
        for (int k = 0; k < 512 && blank; ++k) blank = p[k] == 0;
        if (!blank) disk->store(s + (UINT32)i, 1, p);
      }
    }
    return disk;
  }

  std::string dir_;
};

TEST_P(PowerCut, NoCutLeavesAnEntryOverFreeOrSharedClusters) {
  auto disk = fresh_volume();
  ASSERT_EQ(connect(*disk), 0);
  disk->keep_writes();
  WorkloadRun run;
  ASSERT_TRUE(record_run(
      run, [&] { return disk->writes_kept(); }, [&] { return fsUnmountPhysicalDisk(disk->pdisk()); },
      CutRamDisk::sectors_of(*disk)));
  const size_t total = run.total();
  ASSERT_GT(total, 100u);
  const size_t fsck_every = std::max<size_t>(1, total / 12);
  int failures[2] = {0, 0};  // whole, torn
  for (size_t k = 1; k <= total; ++k) {
    const size_t step = run.step_of(k);
    for (bool torn : {false, true}) {
      std::string where = std::string(GetParam().name) + ", cut after write " + std::to_string(k) + " of " +
                          std::to_string(total) + (torn ? " (torn)" : "") + ", during \"" + run.steps[step].what + "\"";
      CutRamDisk cut(disk->cut_after(k, torn));
      // A torn write had not returned: the flush ends with a whole one.
      const size_t done = torn ? k - 1 : k;
      const std::vector<std::string> found =
          judge(cut, run, {step, !torn, done >= run.flushed, k % fsck_every == 0 && !torn, dir_ + "/cut.img"});
      if (!found.empty()) {
        ADD_FAILURE() << where << ":\n" << join(found);
        ++failures[torn];
      }
    }
  }
  std::printf("%s: %zu writes (the flush returned after %zu); cuts found wrong: %d whole, %d torn\n", GetParam().name,
              total, run.flushed, failures[0], failures[1]);
}

INSTANTIATE_TEST_SUITE_P(Volumes, PowerCut,
                         testing::Values(Geometry{"FAT12", 4096, "-F 12 -s 1"}, Geometry{"FAT16", 16384, "-F 16 -s 1"},
                                         Geometry{"FAT32", 80000, "-F 32 -s 1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
