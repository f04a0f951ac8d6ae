// The production writer's media routines: every job Fenwright's burn
// sequence and post-processing run on a board, over the writer firmware's
// vendor commands on the board's drive (entry 0 of the BoardLink's handles).
// They are the production counterparts of the page routines of
// disk_transfers.h and are made of the same pieces, with these differences:
//
// - Failures are shown in message boxes (the program's title as caption)
//   where the pages only trace them: a refused header ("Write Process
//   error"), a failed read-back ("Get File Data Failed !\n"), a difference
//   ("Compare Error !\n") and a final status that cannot be read or is not
//   0 ("Get Information error"); each routine's own texts are told below.
// - The progress bar is set directly: the percent after every 64 KB piece,
//   100 at the end of a burn or an erase. It keeps the colour it has.
// - SPI and SD images whose start is 0 are placed after the last image
//   (placement_cursor), and never over what the run wrote before (the raw
//   SPI loader included); an image whose given start would overwrite that
//   is refused. Erases take the recipe's block range; the NAND and
//   SD storage can be split into two partitions, written raw with disk
//   images and formatted.
// - The ranges of the whole-NAND erase and every parameter ('f') go
//   through the forms of updatepmp.h that report success whatever the board
//   answers: a refusal is traced and shows in the status or poll that
//   follows.
//
// A routine runs on the caller's thread (the burn thread) to its end and
// returns true when its job is done. Its file is closed on every way out.
// It stops early only when the window closes (context.shutdown). When it
// fails, `cause` says why in words the station's status line can show
// beside the run's red text: the refusal its message showed, the file and
// what is wrong with it, or what the board answered (no answer, a refused
// command, a status that says the job failed), also where the routine's
// message was only a generic one or there was none.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "board_link.h"
#include "transfer_job.h"

namespace fenwright {

// The recipe's end block that means the whole medium.
constexpr uint32_t kWholeMedium = 0xFFFFFFFF;

// What the board made of the last command of this thread, for a cause:
// "No answer from the board to <what>", "The board refused <what>", "The
// board moved 100 of 512 bytes of <what>", "<What> did not reach the board:
// <error>". `what` names the command ("the image header").
std::string BoardAnswer(const std::string& what);
// What is wrong with a job's file, with its path: "No such file: <path>",
// "Not a file: ...", "Empty file: ...", "File of 2 GB or more: ...", or
// "Cannot read ..." (a file the station may not read).
std::string FileProblem(const std::string& path);

// The recipe values the routines use (Fenwright.ini, read by the burn
// sequence at every board).
struct MediaRecipe {
  uint32_t reserved_mb = 0;             // [System Reserved MegaB] NO
  uint32_t erase_start = 0;             // first block of a partial erase
  uint32_t erase_end = kWholeMedium;    // its last block; kWholeMedium: erase everything
  uint32_t volume_sectors[2] = {0, 0};  // NAND1-1/SD1-1 and NAND1-2/SD1-2 in 512-byte sectors
  int sd_format = 0;                    // the production SD-format flag (never set by the recipe)
};

// The pause between the 'e' kind 2 polls of an SPI erase; the erase is
// given up after writer::kSpiEraseLimitMs, as on the pages.
constexpr uint32_t kSpiErasePollMs = 100;
// The partition-count poll after a split: this many polls, 100 ms apart.
constexpr int kPartitionCountPolls = 10;

// An image of the recipe that names its NAND start block: the number the
// run gives it, its name, its start block and its length in bytes.
struct PlannedNandImage {
  uint32_t number = 0;
  std::string name;
  uint32_t start = 0;
  uint64_t bytes = 0;
};

// Where the image routines of the three media, and the partition routines
// of NAND and SD, differ (production_media.cpp).
struct ImageRoutine;
struct PartitionedDisk;

class ProductionMedia {
 public:
  ProductionMedia(const writer::BoardLink& link, const writer::TransferContext& context);

  // The image record the burn sequence fills before each image (image
  // number, name, type, execute address, start: NAND blocks, SPI 64 KB
  // blocks, SD sectors). The SPI and SD burns write the start they chose
  // back into it.
  writer::ImageFields image;
  // SDRAM steps: run after the download, and the load address.
  bool sdram_run = false;
  uint32_t sdram_address = 0;
  // m_placement_cursor: where the next SPI or SD image whose start is 0
  // goes. Per board: StartBoard resets it.
  uint32_t placement_cursor = 0;
  MediaRecipe recipe;
  // Why the last routine failed (see above); each routine empties it first.
  std::string cause;

  // What every board starts with: the placement cursor at 0, whatever the
  // target, nothing written yet and no reserved area set.
  void StartBoard() {
    placement_cursor = 0;
    written_.clear();
    nand_burned_.clear();
    sd_reserved_mb_ = 0;
  }

  // SDRAM download ('a' type 0 {run, length, address}); the status (one
  // read after 200 ms) only when the data is not run.
  bool SdramDownloadDisk(const std::string& path);
  // Image burns of the current record (System Image: the boot header in
  // front) and their verifies (image 0 for a System Image).
  bool NandImageBurnDisk(const std::string& path);
  bool NandImageVerifyDisk(const std::string& path);
  bool SpiImageBurnDisk(const std::string& path);
  bool SpiImageVerifyDisk(const std::string& path);
  bool SdImageBurnDisk(const std::string& path);
  bool SdImageVerifyDisk(const std::string& path);
  // Raw SPI from offset 0.
  bool SpiRawBurnDisk(const std::string& path);
  bool SpiRawVerifyDisk(const std::string& path);
  // Erases of the recipe's range, or of the whole medium.
  bool NandEraseDisk();
  bool SpiEraseDisk();
  bool SdEraseDisk();
  // The system reserved area ('f' kinds 0; 4 and 1).
  bool NandSetReservedSizeDisk();
  bool SdSetReservedSizeDisk();
  // The NAND images of a run lie apart. Before the first burn: the images
  // whose start blocks the recipe names, each as long as the board's
  // blocks make it ('e' kinds 0 and 4; one block when the board does not
  // tell). After the image steps: every image this board's run burned, as
  // the board's image table places it (a writer that places images itself
  // is judged by where it put them); each must still be listed. A message
  // names the two images that overlap, or the one missing; false then.
  bool NandStartsApart(const std::vector<PlannedNandImage>& images);
  bool NandImagesKept();
  // Two partitions of recipe.volume_sectors (the second takes the rest when
  // it is 0 or too large, and the recipe keeps that size). The SD disk
  // begins past the card's reserved area, the one this board's run set
  // (none when it set none): the split is refused before anything is sent
  // when an image the run burned on the card reaches past it.
  bool PartitionNandDisk();
  bool PartitionSdDisk();
  // A disk image raw into partition 0 or 1, then read back and compared.
  // An empty path writes nothing and succeeds.
  bool WriteNandPartitionImage(const std::string& path, int partition);
  bool WriteSdPartitionImage(const std::string& path, int partition);
  // Both partitions formatted, then the board boots in normal mode. A
  // refusal of either that the board's status does not show is left in
  // `cause` all the same: its volumes will not appear.
  bool FormatNandPartitions();
  bool FormatSdPartitions();

 private:
  bool ImageBurn(const ImageRoutine& routine, const std::string& path);
  // The first start from `from` on (in units of `unit` bytes) where
  // `bytes` meet nothing the run wrote.
  uint32_t FreeStart(uint32_t from, uint64_t bytes, uint32_t unit) const;
  // Nothing the run wrote lies in [begin, end) (bytes); else the refusal
  // is shown.
  bool Unwritten(uint64_t begin, uint64_t end, uint32_t start);
  bool ImageVerify(const ImageRoutine& routine, const std::string& path);
  // The board's NAND block in bytes ('e' kinds 4 and 0); 0 when unknown.
  uint64_t NandBlockBytes();
  // The images the run burned on the SD card lie within the reserved area
  // it set; else the refusal is shown.
  bool ReservedAreaHoldsImages();
  // Shows `text` and keeps it as the cause; false.
  bool Refuse(const std::string& text);
  bool Partition(const PartitionedDisk& disk);
  bool WritePartitionImage(const PartitionedDisk& disk, const std::string& path, int partition);
  bool FormatPartitions(const PartitionedDisk& disk);

  const writer::BoardLink& link_;
  writer::TransferContext context_;
  // What this board's run wrote on the SPI flash or the SD card: byte
  // ranges [begin, end).
  std::vector<std::pair<uint64_t, uint64_t>> written_;
  // The NAND images this board's run burned (number and name), in order.
  std::vector<writer::ImageFields> nand_burned_;
  // The SD reserved area this board's run set ('f' kind 1), in megabytes.
  uint32_t sd_reserved_mb_ = 0;
};

}  // namespace fenwright
