// Fenwright's folder copy onto the simulated board's volumes: a tree whose
// one subfolder holds small files (700 by default; the root folder of a
// small FAT volume holds only 512 entries) copied and compared onto a 6 MB
// NAND volume and a 6 MB SD volume, beside one `mcopy -s` of the same tree
// onto a freshly made FAT image (the outside tool alone, without the board
// or the comparisons). See README.md for a build without sanitizers.
//
//   volume_copy_bench [files]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "fake_ui_services.h"
#include "fenwright_dlg.h"
#include "simulated_board.h"
#include "updatepmp.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kVolumeSectors = 6 * 2048;  // 6 MB

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void MakeTree(const fs::path& tree, int files) {
  fs::create_directories(tree / "files");
  for (int i = 0; i < files; ++i) {
    std::ofstream out(tree / "files" / ("file " + std::to_string(i) + ".bin"), std::ios::binary);
    const std::string bytes(1000 + static_cast<size_t>(i % 97) * 13, static_cast<char>('a' + i % 26));
    out << bytes;
  }
}

// Partitions and formats the board's NAND disk or SD card and boots it in
// normal mode, as the writer firmware does for the production writer.
bool PrepareVolumes(pc::device::ScsiDevice* h, bool nand) {
  uint32_t taken = 0;
  const uint32_t sizes[2] = {kVolumeSectors, kVolumeSectors};
  const uint32_t three = 3;
  if (nand && !writer::WriterSetParameter(h, nullptr, 0, taken, writer::kParamNandInit)) return false;
  return writer::WriterSetParameter(h, reinterpret_cast<const uint8_t*>(sizes), 8, taken,
                                    nand ? writer::kParamNandPartitionSizes : writer::kParamSdPartitionSizes) &&
         writer::WriterSetParameter(h, reinterpret_cast<const uint8_t*>(&three), 4, taken,
                                    nand ? writer::kParamNandFormatPartition : writer::kParamSdFormatPartition) &&
         writer::WriterSetParameter(h, nullptr, 0, taken, writer::kParamBootNormal);
}

void Row(const char* name, double seconds, int files, double reference, bool ok) {
  std::printf("%-32s %8.2f s %8.2f ms a file   x%.1f of mcopy -s%s\n", name, seconds, seconds * 1000 / files,
              seconds / reference, ok ? "" : "   FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 700;
  const fs::path dir = fs::temp_directory_path() / ("k5t40-volume-copy-bench-" + std::to_string(::getpid()));
  const fs::path tree = dir / "tree";
  MakeTree(tree, files);

  // The reference: the outside tool copying the whole folder at once.
  const fs::path image = dir / "reference.img";
  auto start = std::chrono::steady_clock::now();
  const std::string line = "/usr/sbin/mkfs.fat -C '" + image.string() + "' " + std::to_string(kVolumeSectors / 2) +
                           " >/dev/null && LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 mcopy -s -i '" + image.string() +
                           "' '" + (tree / "files").string() + "' ::/";
  const bool reference_ok = std::system(line.c_str()) == 0;
  const double reference = Since(start);
  std::printf("Copying %d files onto the simulated board's volumes\n", files);
  Row("mkfs.fat + mcopy -s (reference)", reference, files, reference, reference_ok);

  for (bool nand : {true, false}) {
    boardsim::SimulatedBoardOptions options;
    options.config.stage = boardsim::Stage::kWriter;
    boardsim::SimulatedBoard sim(pc::DefaultClock(), options);
    int error = 0;
    auto handle = sim.Links().opener->Open(pc::device::DrivePath("simboard0"), error);
    pc::FakeUiServices ui;
    fenwright::CFenwrightDlg dlg(ui, dir.string() + "/", sim.Links());
    bool ok = handle && PrepareVolumes(handle.get(), nand) && dlg.FindDriveByVolumeLabel(nand ? "NAND1-1" : "SD1-1");
    dlg.m_copy_source = tree.string();
    start = std::chrono::steady_clock::now();
    ok = ok && dlg.CopyFolderToVolume() && dlg.m_files_copied == files;
    Row(nand ? "Fenwright onto NAND1-1 (6 MB)" : "Fenwright onto SD1-1 (6 MB)", Since(start), files, reference, ok);
  }
  fs::remove_all(dir);
  return 0;
}
