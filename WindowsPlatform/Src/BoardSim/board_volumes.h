// The simulated board's volumes as labelled, writable drives of the PC: once
// the writer firmware was asked to boot the board in normal mode, each
// formatted partition of its NAND disk and of its SD card is a volume with
// the label its format gave it. Files move through mtools on an image of the
// partition, so what lands on the board's disk is what a FAT driver writes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "board_format.h"
#include "volume_access.h"

namespace boardsim {

class BoardVolumeAccess : public pc::device::VolumeAccess {
 public:
  explicit BoardVolumeAccess(Board* board) : board(board) {}

  // The board whose volumes are shown (a test may put another in).
  Board* board;
  // Failure switches: no volume shows; copies onto a volume fail; a file
  // read back from a volume has its first byte inverted.
  bool hide_volumes = false;
  bool fail_copies = false;
  bool corrupt_reads = false;
  // How long one mtools run may take; one that takes longer fails its
  // operation and leaves a line in the board's transcript.
  uint32_t tool_limit_ms = kToolLimitMs;

  // NAND1-1, NAND1-2, then SD1-1, SD1-2 (as formatted); roots
  // "simboard0/nand/1" and so on.
  std::vector<pc::device::Volume> BoardVolumes() override;
  bool MakeFolder(const std::string& root, const std::string& relative) override;
  bool CopyFile(const std::filesystem::path& source, const std::string& root, const std::string& relative) override;
  std::unique_ptr<std::istream> OpenFile(const std::string& root, const std::string& relative) override;

 private:
  // Runs an mtools command on the image of the partition behind `root`:
  // args after the tool, with "IMAGE" standing for the image file; the
  // partition takes back what the tool changed (also from one stopped at
  // the time limit).
  bool OnImage(const std::string& root, const std::string& tool, std::vector<std::string> args);
};

// The image of a partition of the board's NAND disk (`nand`) or SD card, for
// tests to look at with outside tools; false when there is none.
bool SavePartitionImage(Board& board, bool nand, int partition, const std::filesystem::path& file);

}  // namespace boardsim
