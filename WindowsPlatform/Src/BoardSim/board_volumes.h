// The simulated board's volumes as labelled, writable drives of the PC: once
// the writer firmware was asked to boot the board in normal mode, each
// formatted partition of its NAND disk and of its SD card is a volume with
// the label its format gave it. Files move through mtools on an image of the
// partition, so what lands on the board's disk is what a FAT driver writes.
//
// The image is kept between tool runs while nothing else writes the board's
// disk, and what a tool changed in it is written back onto the disk as soon
// as the tool has ended; one that had to be stopped writes nothing back, so
// its half-done work never reaches the board. One caller at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
  // read back from a volume has its first byte inverted; every tool hangs
  // once it has done its work (and is stopped at the time limit).
  bool hide_volumes = false;
  bool fail_copies = false;
  bool corrupt_reads = false;
  bool hang_tools = false;
  // Letters the board's FAT takes for others besides those mtools folds (a
  // driver whose case table is wider than the station's): in a name on the
  // volume, each pair's first letter stands for its second.
  std::vector<std::pair<std::string, std::string>> same_letters;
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
  // A partition's image in a file of its own, with where the partition lies
  // on the disk and the disk's count of changes when the two last matched.
  struct KeptImage {
    KeptImage() = default;
    KeptImage(const KeptImage&) = delete;
    KeptImage& operator=(const KeptImage&) = delete;
    ~KeptImage();  // removes the file and the files read out
    // A write ends the reads in a row.
    void ForgetReads();
    std::string root;
    std::filesystem::path file;
    uint64_t offset = 0, length = 0;
    uint64_t disk_changes = 0;
    std::vector<uint8_t> buffer;  // for the write-backs, made once
    // Reads of files of one folder that follow one another (a folder's
    // files compared once more) are served from one tool run that read
    // out all of the folder's files: a tool run a file would cost more
    // than the copy of the whole folder.
    std::string last_read_folder;    // of the last read since a write
    std::filesystem::path read_out;  // the files of last_read_folder, once read out
  };
  enum class Writes : bool { kNo, kYes };
  // A path of the volume as mtools names it, after same_letters.
  std::string VolumePath(std::string relative) const;
  // Runs an mtools command on the image of the partition behind `root`:
  // args after the tool, with "IMAGE" standing for the image file. What a
  // tool that `Writes` changed goes onto the board's disk when it ends
  // (done or failed, not stopped).
  bool OnImage(const std::string& root, const std::string& tool, std::vector<std::string> args, Writes writes);
  // The kept image of the partition behind `root`, taken again from the
  // board when there is none or the disk changed since; null when the
  // partition is not there or the image cannot be made.
  KeptImage* ImageOf(const std::string& root);
  // The bytes of a file of the volume (`path` as VolumePath gives it), or
  // nothing when it cannot be read.
  std::optional<std::vector<uint8_t>> ReadOut(const std::string& root, const std::string& path);
  // Writes the pages of the kept image that differ from the disk onto it;
  // false (the image dropped) when the disk changed meanwhile.
  bool WriteBack();

  std::unique_ptr<KeptImage> kept_;
};

// The image of a partition of the board's NAND disk (`nand`) or SD card, for
// tests to look at with outside tools; false when there is none.
bool SavePartitionImage(Board& board, bool nand, int partition, const std::filesystem::path& file);

}  // namespace boardsim
