/*
 * Burns, verifies, erases, partitions and formats the board's NAND, SPI flash and SD card through
 * its drive. Most public routines build a short-lived Job, which holds the drive handle and the
 * open file, sends a header, moves the data and asks for the final status; a failure leaves its
 * reason in `cause`. NAND, SPI and SD share one body each for burning, verifying and partitioning,
 * steered by constant tables. The byte ranges in `written_` and the `placement_cursor` carry over
 * between burns, so a later image finds free room or is refused. `nand_burned_` collects finished
 * NAND burns for the table check, and the SD reserved size must be set before the SD card is
 * partitioned.
 */
#include "production_media.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ddr_settings.h"
#include "disk_transfers.h"
#include "updatepmp.h"

namespace fenwright {

using namespace writer;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSector = 512;
constexpr uint64_t kMegabyte = uint64_t{1} << 20;
constexpr uint32_t kSpiBlock = 0x10000;
// What a System Image leaves the placement cursor at: SPI block 1, SD sector 34.
constexpr uint32_t kSpiAfterSystem = 1;
constexpr uint32_t kSdAfterSystem = 0x22;
// The range erases' own number (the whole medium is kEraseAllImages).
constexpr uint32_t kEraseRange = 0xFFFFFFFE;
// The image number and the format value of the partition steps.
constexpr uint32_t kPartitionImageNumber = 7;
constexpr uint32_t kFormatBothPartitions = 3;
// The size poll after the translation layer's start: 100 polls 300 ms apart.
constexpr int kSizePolls = 100;
constexpr uint32_t kSizePollMs = 300;
constexpr uint32_t kShortWaitMs = 100;

constexpr const char* kOpenFailure = "Open file failed in write file";
constexpr const char* kHeaderFailure = "Write Process error";
constexpr const char* kReadBackFailure = "Get File Data Failed !\n";
constexpr const char* kDifference = "Compare Error !\n";
constexpr const char* kInformationFailure = "Get Information error";

// Rounds up to a multiple of `unit`, which must not be 0: 513 with unit 512 gives 1024, while 512
// and 0 stay as they are.
uint64_t RoundUp(uint64_t n, uint64_t unit) { return (n + unit - 1) / unit * unit; }

// Four bytes, lowest first, the form in which parameters go out through Job::Set.
std::vector<uint8_t> Word(uint32_t value) {
  std::vector<uint8_t> bytes(4);
  WriteLe32(bytes.data(), value);
  return bytes;
}

std::vector<uint8_t> Bytes(const RAW_TRANSFER_HEAD& head) {
  const auto bytes = head.ToBytes();
  return {bytes.begin(), bytes.end()};
}

// An erase of the whole medium, or of the recipe's range (always 60 bytes).
std::vector<uint8_t> EraseRecord(const MediaRecipe& recipe, uint32_t range_number) {
  NORBOOT_NAND_HEAD head;
  head.mode = kModeErase;
  head.number = kEraseAllImages;
  if (recipe.erase_end != kWholeMedium) {
    // In a range record address1 carries the end and address2 the start, the same way round as
    // NandImagesKept reads the entries of the image table.
    head.number = range_number;
    head.address1 = recipe.erase_end;
    head.address2 = recipe.erase_start;
  }
  return head.ToBytes(true);
}

// One job on the board's drive; a text of nullptr is a silent failure.
// Every way it fails leaves the cause in the routine's `cause`, which it
// empties when it starts.
class Job {
 public:
  // Clearing the cause here means a second Job wipes what an earlier one left, so Refuse, which
  // sets the cause directly, has to come after the Job is built.
  Job(const BoardLink& link, const TransferContext& context, std::string& cause)
      : c_(context), h_(link.Drive()), cause_(cause) {
    cause_.clear();
  }

  // Shows `text` (unless nullptr) and keeps `why` as the cause; false.
  bool Fail(const char* text, const std::string& why) const {
    if (text) c_.Show(text);
    cause_ = why;
    // The constant false lets callers write `return job.Fail(...)` or `test || Fail(...)`.
    return false;
  }
  bool HaveDrive() const { return h_ || Fail("No Device Handle", "No board drive"); }
  // HaveDrive, a path given, and the file opened and within bounds.
  bool OpenFile(const std::string& path, const char* open_failure, const char* empty_file = kFileLengthZero) {
    if (!HaveDrive()) return false;
    // A missing path fails without a message; only the cause tells of it.
    if (path.empty()) return Fail(nullptr, "No file named");
    // The texts to show were handed to OpenJobFile; FileProblem looks at the path again just to
    // word the cause.
    return OpenJobFile(c_, path, open_failure, file_, 0, empty_file) || Fail(nullptr, FileProblem(path));
  }
  bool Header(std::vector<uint8_t> head, uint8_t target, uint8_t selector, const char* failure,
              const char* what = "the image header") const {
    if (WriterSendHeader(h_, head.data(), target, static_cast<uint32_t>(head.size()), selector)) return true;
    c_.LogFailure();
    // BoardAnswer reads the outcome of the last command, so no further command may go out between
    // the failed send and this call.
    return Fail(failure, BoardAnswer(what));
  }
  // The file after `prefix`, the percent after every piece, 100 at the end.
  bool Send(const std::vector<uint8_t>& prefix, uint8_t selector) {
    // When sending stops, the stream's state tells the two sides apart: a stream still good points
    // to the board, a failed one to a file that changed or shrank under the job.
    if (!SendFilePieces(h_, file_.stream, file_.length, prefix, selector, c_.ui, Progress(), &c_.shutdown,
                        file_.open_failure))
      return Fail(nullptr, file_.stream.good() ? BoardAnswer("the data") : Changed());
    // Every byte can arrive and the job still fail: a file altered meanwhile may have left the
    // board with a mix of old and new content.
    if (!file_.Unchanged()) return FileChanged(c_, file_) || Fail(nullptr, Changed());
    c_.Trace("Send Data finished !\n");
    c_.Progress(100);
    return true;
  }
  bool Compare(const std::vector<uint8_t>& prefix, uint8_t selector, const char* read_failure, const char* difference) {
    switch (ComparePieces(h_, file_.stream, file_.length, prefix, selector, Progress(), &c_.shutdown)) {
      case PieceCompare::kSame:  // the board matched the file as it was read
        return file_.Unchanged() || FileChanged(c_, file_) || Fail(nullptr, Changed());
      case PieceCompare::kReadFailed:
        return Fail(read_failure, BoardAnswer("the read-back"));
      case PieceCompare::kDifferent:
        return Fail(difference, "What the board read back differs from " + file_.path);
      case PieceCompare::kFileShort:
        return FileChanged(c_, file_) || Fail(nullptr, Changed());
      case PieceCompare::kStopped:
        // Stopped by the shutdown event: false without a message, and no cause is added.
        return false;
    }
    return false;
  }
  // The final status of `job` ("the burn"); a parameter the board refused
  // on the way is the cause of its failure.
  bool Status(int attempts, uint32_t pause_ms, uint32_t wait_ms, const char* failure, const char* job) const {
    // Picks the most telling cause in a fixed order: a parameter refused earlier, then a status
    // query that did not get through, and last the board's own report of failure.
    if (ReadFinalStatus(h_, c_, attempts, pause_ms, wait_ms)) return true;
    // During a shutdown nothing is shown, but a cause is still recorded.
    if (c_.shutdown.IsSet()) failure = nullptr;
    if (!refused_.empty()) return Fail(failure, refused_);
    if (LastCommand().error) return Fail(failure, BoardAnswer("the status query"));
    return Fail(failure, std::string("The board reports that ") + job + " failed");
  }
  // 'e' of `kind`, which asks for `what`: the first word (and the second in
  // `second`), or nothing.
  std::optional<uint32_t> Query(uint8_t kind, const char* what, uint8_t partition = 0,
                                uint32_t* second = nullptr) const {
    WRITER_STATUS status{};
    if (!WriterGetStatus(h_, status.data(), kind, partition)) {
      // The cause is set without showing anything, because Partition repeats queries while the
      // board is not ready and treats a miss as "ask again".
      cause_ = BoardAnswer(what);
      return std::nullopt;
    }
    // The status holds consecutive little-endian words; bytes 4 to 7 are the second, which
    // WritePartitionImage takes as the partition's size.
    if (second) *second = ReadLe32(status.data() + 4);
    return ReadLe32(status.data());
  }
  // 'f' in the form that reports success whatever the board answers: a
  // refusal of `what` is kept as the cause of what fails after it.
  void Set(uint8_t kind, const std::vector<uint8_t>& data, const char* what) {
    uint32_t taken = 0;
    WriterSetParameterNoCheck(h_, data.data(), static_cast<uint32_t>(data.size()), taken, kind);
    // Only the first refusal is kept, since later failures may merely follow from it. Status and
    // Why put it ahead of their own reason.
    if (LastCommand().error && refused_.empty()) refused_ = BoardAnswer(what);
  }
  // `why`, or the refusal of a parameter before it.
  std::string Why(const std::string& why) const { return refused_.empty() ? why : refused_; }
  const std::string& Refusal() const { return refused_; }
  // Null when there is no board drive; HaveDrive is the check that also shows a message.
  ScsiDevice* Drive() const { return h_; }
  JobFile& File() { return file_; }
  uint64_t Length() const { return file_.length; }

 private:
  PieceProgress Progress() const {
    // The callback captures this Job, so it must not be kept beyond the call it is passed to.
    return [this](uint64_t sent, uint64_t total) { c_.Progress(Percent(sent, total)); };
  }
  std::string Changed() const { return "Changed during the job: " + file_.path; }

  const TransferContext& c_;
  ScsiDevice* h_;
  // Refers to ProductionMedia::cause, so the reason is still there once the Job is gone.
  std::string& cause_;
  std::string refused_;
  JobFile file_;
};

// An image's blocks on the NAND.
struct NandExtent {
  uint32_t number;
  std::string name;
  // Both ends belong to the image: an image of one block has first equal to last.
  uint32_t first, last;
};

// "Image 3 (data.bin), blocks 0x10-0x12", with `word` in front.
std::string Describe(const char* word, const NandExtent& e) {
  // Only the numbers pass through the fixed buffers, which hold the widest 32-bit values; the
  // name, whose length has no limit here, is joined as a string.
  char number[16], blocks[48];
  std::snprintf(number, sizeof number, " %u (", e.number);
  std::snprintf(blocks, sizeof blocks, "), blocks 0x%x-0x%x", e.first, e.last);
  return word + std::string(number) + e.name + blocks;
}

// The first two images that share a block, the later one first; nothing
// when none do.
std::optional<std::string> Overlap(const std::vector<NandExtent>& extents) {
  for (size_t later = 1; later < extents.size(); ++later) {
    for (size_t earlier = 0; earlier < later; ++earlier) {
      const NandExtent &a = extents[later], &b = extents[earlier];
      // Both ends are inclusive, hence <=: blocks 0x10-0x12 and 0x12-0x14 collide on 0x12, whereas
      // 0x10-0x12 and 0x13-0x14 do not.
      if (a.first <= b.last && b.first <= a.last)
        return Describe("Image", a) + ", overlaps " + Describe("image", b) + " !";
    }
  }
  return std::nullopt;
}

// The first letter of `text` in upper case.
std::string Sentence(std::string text) {
  // toupper is undefined for negative values other than EOF, so a char above 0x7F has to become
  // unsigned first.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

// Words the failure of the most recent command, most specific reason first: a timeout, a refusal
// by SCSI status, a partial transfer, then the system's error text. With 4096 of 65536 bytes moved
// and EIO it says "The board moved 4096 of 65536 bytes of ...". The last line serves a command
// that ended without an error but took too little. Call it before another command replaces the
// outcome.
std::string BoardAnswer(const std::string& what) {
  const CommandOutcome& last = LastCommand();
  if (last.error == ETIMEDOUT) return "No answer from the board to " + what;
  if (last.scsi_status != 0) return "The board refused " + what;
  if (last.error == EIO && last.moved != 0 && last.moved != last.asked)
    return "The board moved " + std::to_string(last.moved) + " of " + std::to_string(last.asked) + " bytes of " + what;
  if (last.error != 0) return Sentence(what) + " did not reach the board: " + std::strerror(last.error);
  return "The board did not take all of " + what;
}

// Finds out afterwards why a job file could not be used. The kind of file is settled before its
// size is asked, because a folder has no meaningful size. A regular file of acceptable size that
// still would not open, for lack of permission say, ends at the last line.
std::string FileProblem(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) return "No such file: " + path;
  if (!fs::is_regular_file(status)) return "Not a file: " + path;
  const uintmax_t bytes = fs::file_size(path, error);
  if (!error && bytes == 0) return "Empty file: " + path;
  if (!error && bytes >= kMaxJobFileBytes) return "File of 2 GB or more: " + path;
  return "Cannot read " + path;
}

// Where the image routines of the three media differ.
struct ImageRoutine {
  uint8_t target;
  uint8_t selector;
  // Used by ImageBurn only; ImageVerify shows the common open failure for all three media.
  const char* burn_open_failure;
  int status_attempts;
  uint32_t status_pause_ms;
  const char* verify_header_failure;  // nullptr: silent
  // Placement of images whose start is 0 (0: none): the unit in bytes, and
  // the cursor after a System Image.
  uint32_t place_unit;
  // Counted in place_unit, not in bytes: blocks of 64 KB on SPI, sectors of 512 bytes on SD.
  uint32_t after_system;
};

// Where the partition routines of NAND and SD differ.
struct PartitionedDisk {
  // Makes Partition start the translation layer first; on SD it checks the reserved area instead.
  bool nand;
  // The first three kinds are asked with Job::Query, the next two are set with Job::Set, and the
  // target goes with the partition image's header.
  uint8_t sectors_kind, count_kind, partition_kind, sizes_kind, format_kind, target;
  const char* init_timeout;
  const char* volume_too_large;
  const char* file_too_large;
};

namespace {

// clang-format off
constexpr ImageRoutine kNandImage{kTargetNandImage, 0, kOpenFailure, 5, 0, "Verification fails", 0, 0};
// A non-zero place_unit turns on automatic placement and the overlap check in ImageBurn. The NAND
// entry above has 0, so NAND images keep their given start and are checked by NandStartsApart and
// NandImagesKept.
constexpr ImageRoutine kSpiImage{kTargetSpiImage, 0, "Open file failed in write file!", 10, 0, nullptr,
                                 kSpiBlock, kSpiAfterSystem};
constexpr ImageRoutine kSdImage{kTargetSdImage, kMediumSelectorSd, kOpenFailure, 50, 200, kHeaderFailure,
                                kSector, kSdAfterSystem};

constexpr PartitionedDisk kNandDisk{true, kStatusNandSectors, kStatusNandPartitionCount, kStatusNandPartition,
                                    kParamNandPartitionSizes, kParamNandFormatPartition, kTargetNandPartition,
                                    "It takes 30 seconds for ZADUD initialize !",
                                    "The size of disk image NAND 1-1 is over than NAND",
                                    "File size is over than the NAND"};
constexpr PartitionedDisk kSdDisk{false, kStatusSdSectors, kStatusSdPartitionCount, kStatusSdPartition,
                                  kParamSdPartitionSizes, kParamSdFormatPartition, kTargetSdPartition,
                                  "It takes 30 seconds for SD initialize !",
                                  "The size of disk image SD 1-1 is over than SD",
                                  "File size is over than the SD"};
// clang-format on

}  // namespace

ProductionMedia::ProductionMedia(const BoardLink& link, const TransferContext& context)
    : link_(link), context_(context) {}

bool ProductionMedia::SdramDownloadDisk(const std::string& path) {
  Job job(link_, context_, cause);
  if (!job.OpenFile(path, "Open file failed in write file(2)")) return false;
  // The first word asks the board to run the download (1) or just to hold it (0).
  const RAW_TRANSFER_HEAD head{sdram_run ? 1u : 0u, static_cast<uint32_t>(job.Length()), sdram_address};
  if (!job.Header(Bytes(head), kTargetSdram, 0, "Writer Process error !", "the download header") || !job.Send({}, 0))
    return false;
  // With sdram_run set no status is asked for: the download counts as done once all data is sent.
  return sdram_run || job.Status(1, 0, 200, "return value error !", "the download");
}

// Finds the first start, in units, at or after `from` where `bytes` fit without touching a written
// range. With unit 512, from 34 and a range of bytes 17408 to 20000, sector 34 is taken, so the
// start moves to sector 40, which is 20000 rounded up. The ranges are in no order, so every move
// calls for another pass; the start only grows, so the search ends.
uint32_t ProductionMedia::FreeStart(uint32_t from, uint64_t bytes, uint32_t unit) const {
  uint64_t start = from;
  for (bool moved = true; moved;) {
    moved = false;
    for (const auto& [begin, end] : written_) {
      if (start * unit < end && begin < start * unit + bytes) {
        start = RoundUp(end, unit) / unit;
        moved = true;
      }
    }
  }
  return static_cast<uint32_t>(start);
}

// Ranges are in bytes and exclude their end, so an image may begin exactly where another stops.
// `start` serves the message alone.
bool ProductionMedia::Unwritten(uint64_t begin, uint64_t end, uint32_t start) {
  for (const auto& [b, e] : written_) {
    if (begin < e && b < end) {
      char text[80];
      std::snprintf(text, sizeof text, "Start Block 0x%x overlaps an image burned before !", start);
      return Refuse(text);
    }
  }
  return true;
}

bool ProductionMedia::Refuse(const std::string& text) {
  context_.Show(text);
  // The text shown is also the cause, less its trailing newlines and blanks.
  cause = text;
  while (!cause.empty() && (cause.back() == '\n' || cause.back() == ' ')) cause.pop_back();
  return false;
}

// On the SPI flash and the SD card an image whose start is 0 goes to the
// placement cursor, or past what the run wrote there; a System Image goes
// to the start of the medium. An image that would overwrite what the run
// wrote before is refused before anything is sent.
bool ProductionMedia::ImageBurn(const ImageRoutine& r, const std::string& path) {
  Job job(link_, context_, cause);
  if (!job.OpenFile(path, r.burn_open_failure)) return false;
  const bool system = image.type == kSystemImage;
  // A start of 0 means "not given" for any type but a System Image, which belongs at the start of
  // the medium.
  const bool placed = r.place_unit && !system && image.start == 0;
  const auto prefix = system ? BootHeaderPrefix(link_, static_cast<uint32_t>(job.Length())) : std::vector<uint8_t>{};
  // The boot header takes up room on the medium too, so it counts in the header's length and in
  // the range checked for overlaps.
  const uint64_t bytes = job.Length() + prefix.size();
  // The chosen place is written back to `image`, so the header, the overlap message and the cursor
  // all use the real start.
  if (placed) image.start = FreeStart(placement_cursor, bytes, r.place_unit);
  const auto head = ImageBurnHead(image, static_cast<uint32_t>(bytes), true);
  // Widened before multiplying: sector 0x800000 times 512 is exactly 4 GB and would wrap to 0 in
  // 32 bits. With a unit of 0 (NAND) this is 0, and the check below is skipped.
  const uint64_t begin = uint64_t{head.address2} * r.place_unit;
  if (r.place_unit && !Unwritten(begin, begin + bytes, image.start)) return false;
  if (!job.Header(head.ToBytes(link_.family_known), r.target, r.selector, kHeaderFailure) ||
      !job.Send(prefix, r.selector) ||
      !job.Status(r.status_attempts, r.status_pause_ms, 100, kInformationFailure, "the burn"))
    return false;
  // Recorded only after the board confirmed the burn; NandImagesKept expects each of these in the
  // board's table.
  if (r.target == kTargetNandImage) nand_burned_.push_back({head.number, image.name, image.type, 0, head.address2});
  if (r.place_unit) {
    written_.push_back({begin, begin + bytes});
    const auto units = static_cast<uint32_t>(RoundUp(job.Length(), r.place_unit) / r.place_unit);
    // An SPI image of 100000 bytes placed at block 1 takes 2 blocks and leaves the cursor at 3. An
    // image with a start of its own moves the cursor by its size from where it was; FreeStart
    // keeps later images off the place it really occupies. The same holds for a System Image
    // longer than after_system allows for.
    placement_cursor = system ? r.after_system : (placed ? image.start : placement_cursor) + units;
  }
  return true;
}

// The boot header goes before a System Image's data, whatever its number
// (an image 0 of another type, the first image of a recipe without a
// loader, has none).
bool ProductionMedia::ImageVerify(const ImageRoutine& r, const std::string& path) {
  Job job(link_, context_, cause);
  if (!job.OpenFile(path, kOpenFailure)) return false;
  const bool system = image.type == kSystemImage;
  NORBOOT_NAND_HEAD head;
  head.mode = kModeVerify;
  // A System Image is asked for as number 0 whatever its own number; only `mode` and `number` are
  // filled in for the request.
  head.number = system ? 0 : image.number;
  context_.Progress(0);
  if (!job.Header(head.ToBytes(link_.family_known), r.target, r.selector, r.verify_header_failure,
                  "the verify request"))
    return false;
  // Built from the file's length as in ImageBurn, so the read-back is compared with the same
  // leading bytes that were sent.
  const auto prefix = system ? BootHeaderPrefix(link_, static_cast<uint32_t>(job.Length())) : std::vector<uint8_t>{};
  return job.Compare(prefix, r.selector, kReadBackFailure, kDifference);
}

// Bytes per block from the board's size in MB and its block count: 128 MB in 1024 blocks gives
// 131072. A result of 0 means unknown: no drive, a failed query or a count of 0.
uint64_t ProductionMedia::NandBlockBytes() {
  Job job(link_, context_, cause);
  if (!job.Drive()) return 0;
  const auto megabytes = job.Query(kStatusNandSize, "the NAND size");
  const auto blocks = job.Query(kStatusNandBlocks, "the NAND block count");
  return megabytes && blocks && *blocks ? (uint64_t{*megabytes} << 20) / *blocks : 0;
}

// Checks a recipe's NAND images against each other before burning. Fewer than two cannot collide,
// so the board is not even asked.
bool ProductionMedia::NandStartsApart(const std::vector<PlannedNandImage>& images) {
  if (images.size() < 2) return true;
  const uint64_t block = NandBlockBytes();
  std::vector<NandExtent> extents;
  for (const PlannedNandImage& image : images) {
    // An unknown block size counts each image as one block, so only equal starts are caught.
    // Otherwise 300000 bytes in blocks of 131072 take 3, and a start of 0x10 ends at 0x12.
    const uint64_t blocks = block ? std::max<uint64_t>(1, RoundUp(image.bytes, block) / block) : 1;
    // Computed in 64 bits and capped, as an end that wrapped round would look lower than the start
    // and hide an overlap.
    const auto last = static_cast<uint32_t>(std::min<uint64_t>(image.start + blocks - 1, UINT32_MAX));
    extents.push_back({image.number, image.name, image.start, last});
  }
  const auto overlap = Overlap(extents);
  return !overlap || Refuse(*overlap);
}

// Reads back the board's image table after the burns and checks that every image burned is listed
// and that none share a block by the places the board recorded. Without NAND burns it succeeds and
// leaves the board alone.
bool ProductionMedia::NandImagesKept() {
  if (nand_burned_.empty()) return true;
  Job job(link_, context_, cause);
  if (!job.HaveDrive()) return false;
  const auto table = ReadImageTableDisk(job.Drive(), kMediumNand, link_.family_known);
  if (!table) {
    context_.LogFailure();
    return job.Fail("Get the NAND image table to be failed", BoardAnswer("the NAND image table"));
  }
  std::vector<NandExtent> extents;
  for (const ImageFields& burned : nand_burned_) {
    const auto listed = std::find_if(table->begin(), table->end(),
                                     [&](const NORBOOT_NAND_HEAD& entry) { return entry.number == burned.number; });
    if (listed == table->end())
      return Refuse("Image " + std::to_string(burned.number) + " (" + burned.name +
                    ") is not in the board's NAND image table !");
    // The board's entry gives the first block in address2 and the last in address1; the max keeps
    // an entry whose end lies below its start from becoming an inverted range.
    extents.push_back({burned.number, burned.name, listed->address2, std::max(listed->address1, listed->address2)});
  }
  const auto overlap = Overlap(extents);
  return !overlap || Refuse(*overlap);
}

bool ProductionMedia::NandImageBurnDisk(const std::string& path) { return ImageBurn(kNandImage, path); }
bool ProductionMedia::NandImageVerifyDisk(const std::string& path) { return ImageVerify(kNandImage, path); }
bool ProductionMedia::SpiImageBurnDisk(const std::string& path) { return ImageBurn(kSpiImage, path); }
bool ProductionMedia::SpiImageVerifyDisk(const std::string& path) { return ImageVerify(kSpiImage, path); }
bool ProductionMedia::SdImageBurnDisk(const std::string& path) { return ImageBurn(kSdImage, path); }
bool ProductionMedia::SdImageVerifyDisk(const std::string& path) { return ImageVerify(kSdImage, path); }

// The raw image lies from the start of the flash: the images the run
// places after it go past it.
bool ProductionMedia::SpiRawBurnDisk(const std::string& path) {
  Job job(link_, context_, cause);
  if (!job.OpenFile(path, kOpenFailure) || !Unwritten(0, job.Length(), 0)) return false;
  const RAW_TRANSFER_HEAD head{0, static_cast<uint32_t>(job.Length()), 0};
  if (!job.Header(Bytes(head), kTargetRawSpi, 0, nullptr) || !job.Send({}, 0) ||
      !job.Status(10, 0, 100, kInformationFailure, "the burn"))
    return false;
  // The cursor is left alone; the recorded range is what pushes later images on. After a raw image
  // of 100000 bytes an image due at block 1 goes to block 2.
  written_.push_back({0, job.Length()});
  return true;
}

bool ProductionMedia::SpiRawVerifyDisk(const std::string& path) {
  Job job(link_, context_, cause);
  if (!job.OpenFile(path, kOpenFailure)) return false;
  context_.Progress(0);
  // A failed read-back is silent and only recorded in the cause; a difference is shown as well.
  return job.Header(Bytes({kModeVerify, 0, 0}), kTargetRawSpi, 0, nullptr, "the verify request") &&
         job.Compare({}, 0, nullptr, "Compare Error !");
}

bool ProductionMedia::NandEraseDisk() {
  Job job(link_, context_, cause);
  if (!job.HaveDrive()) return false;
  const auto blocks = job.Query(kStatusNandBlocks, "the NAND block count");
  if (!blocks) {
    // Query has already set the cause; only the log entry is still due.
    context_.LogFailure();
    return false;
  }
  if (*blocks == 0) return job.Fail("NAND size is 0", "The board reports a NAND of 0 blocks");
  if (recipe.erase_end == kWholeMedium) {
    // Every range goes out, whatever the board answers to the one before.
    context_.Progress(0);
    // Rounded up so that a remainder of blocks gets a range of its own. The count is at least 1,
    // as 0 blocks was turned away above, so the percent below never divides by 0.
    const uint64_t ranges = (uint64_t{*blocks} + kNandEraseRange - 1) / kNandEraseRange;
    for (uint64_t i = 0; i < ranges; ++i) {
      if (context_.shutdown.IsSet()) return false;
      const auto first = static_cast<uint32_t>(i * kNandEraseRange);
      auto record = NandRangeEraseRecord(first, first + kNandEraseRange - 1, link_.family_known);
      WriterSendHeaderNoCheck(job.Drive(), record.data(), kTargetNandImage, static_cast<uint32_t>(record.size()), 0);
      // The division is cut to whole numbers first: three ranges show 33, 66 and 99, and the 100
      // comes after the loop.
      context_.Progress(static_cast<uint32_t>(100 / ranges * (i + 1)));
    }
  } else if (!job.Header(EraseRecord(recipe, kEraseAllImages), kTargetNandImage, 0, nullptr, "the erase")) {
    return false;
  }
  context_.Progress(100);
  // The results of the range erases were ignored, so this status alone decides whether a whole
  // erase worked.
  return job.Status(5, 0, kShortWaitMs, nullptr, "the erase");
}

bool ProductionMedia::SpiEraseDisk() {
  Job job(link_, context_, cause);
  if (!job.HaveDrive() || !job.Header(EraseRecord(recipe, kEraseRange), kTargetSpiImage, 0, nullptr, "the erase"))
    return false;
  // The board answers 0 once the erase is done; one that never does is
  // given up after kSpiEraseLimitMs.
  const uint64_t begin = context_.clock.NowMs();
  for (uint32_t polls = 1;; ++polls) {
    const auto busy = job.Query(kStatusSpiEraseProgress, "the erase's progress");
    if (!busy) {
      context_.LogFailure();
      return false;
    }
    if (*busy == 0) {
      context_.Progress(100);
      return true;
    }
    // Counts polls, not erased blocks: it climbs to 99 and waits there until the board answers 0.
    if (polls < 100) context_.Progress(polls);
    // Tested after the answer, so an erase found finished at the very limit still succeeds.
    if (context_.clock.NowMs() - begin >= kSpiEraseLimitMs) {
      context_.Trace("Erase all time out\n");
      return job.Fail(nullptr, "The board did not end the erase within 10 minutes");
    }
    if (!context_.Pause(kSpiErasePollMs)) return false;
  }
}

bool ProductionMedia::SdEraseDisk() {
  Job job(link_, context_, cause);
  if (!job.HaveDrive()) return false;
  context_.Progress(0);
  if (!job.Header(EraseRecord(recipe, kEraseRange), kTargetSdImage, kMediumSelectorSd, kHeaderFailure, "the erase"))
    return false;
  context_.Progress(100);
  return job.Status(10, 0, kShortWaitMs, kInformationFailure, "the erase");
}

bool ProductionMedia::NandSetReservedSizeDisk() {
  Job job(link_, context_, cause);
  if (!job.HaveDrive()) return false;
  job.Set(kParamNandReserved, Word(recipe.reserved_mb), "the reserved size");
  // Set does not report a refusal itself; if this status fails, the refusal becomes the cause.
  if (!job.Status(5, 0, kShortWaitMs, kInformationFailure, "setting the reserved size")) return false;
  context_.Progress(100);
  return true;
}

bool ProductionMedia::SdSetReservedSizeDisk() {
  Job job(link_, context_, cause);
  if (!job.HaveDrive()) return false;
  if (link_.family_known)
    job.Set(kParamSdFormatEnable, {static_cast<uint8_t>(recipe.sd_format == 1 ? 1 : 0)}, "the SD format flag");
  job.Set(kParamSdReserved, Word(recipe.reserved_mb), "the reserved size");
  if (!job.Status(5, 0, kShortWaitMs, kInformationFailure, "setting the reserved size")) return false;
  // Remembered only once the board confirmed it, because ReservedAreaHoldsImages measures the
  // images against this size before the card is partitioned.
  sd_reserved_mb_ = recipe.reserved_mb;
  context_.Progress(100);
  return true;
}

// The images lie at the front of the card, so the furthest written byte must fall within the
// reserved area or the partitions would cover it. With 10 MB reserved an end of 10485760 passes;
// one byte more is refused, and the message rounds it up to 11 MB. Nothing written always passes.
bool ProductionMedia::ReservedAreaHoldsImages() {
  uint64_t end = 0;
  for (const auto& range : written_) end = std::max(end, range.second);
  if (end <= uint64_t{sd_reserved_mb_} << 20) return true;
  char text[100];
  std::snprintf(text, sizeof text, "The system reserved area (%u MB) is too small for the images (%u MB) !",
                sd_reserved_mb_, static_cast<unsigned>(RoundUp(end, kMegabyte) / kMegabyte));
  return Refuse(text);
}

bool ProductionMedia::Partition(const PartitionedDisk& d) {
  Job job(link_, context_, cause);
  if (!job.HaveDrive() || (!d.nand && !ReservedAreaHoldsImages())) return false;
  if (d.nand) {
    job.Set(kParamNandInit, {}, "the start of the NAND translation layer");
    if (!context_.Pause(kShortWaitMs)) return false;
  }
  std::optional<uint32_t> total;
  // An unanswered query means the disk is not ready yet. The hundredth miss gives up before its
  // pause, so the pauses add up to 99 times 300 ms, just under 30 seconds.
  for (int polls = 1; !(total = job.Query(d.sectors_kind, "the disk size")); ++polls) {
    if (polls == kSizePolls) return job.Fail(d.init_timeout, job.Why(cause));
    if (!context_.Pause(kSizePollMs)) return false;
  }
  if (*total == 0) return Refuse("Total size is 0!");
  // A reference, so the second size adjusted below stays changed in the recipe.
  uint32_t(&size)[2] = recipe.volume_sectors;
  if (size[0] > *total) return Refuse(d.volume_too_large);
  // The second volume takes the rest when its size is 0 or too large: of 1000 sectors with 600 for
  // the first, both 0 and 500 become 400. The check above keeps the subtraction from wrapping.
  if (size[1] == 0 || size[1] > *total - size[0]) size[1] = *total - size[0];
  std::vector<uint8_t> sizes = Word(size[0]);
  const auto second = Word(size[1]);
  sizes.insert(sizes.end(), second.begin(), second.end());
  job.Set(d.sizes_kind, sizes, "the partition sizes");
  for (int polls = 1;; ++polls) {
    if (!context_.Pause(kShortWaitMs)) return false;
    const auto count = job.Query(d.count_kind, "the partition count");
    // An empty answer never equals 2, so a failed query simply leads to the next poll.
    if (count == 2u) return true;
    if (polls == kPartitionCountPolls) {
      const std::string why = count ? "The board reports " + std::to_string(*count) + " partitions, not 2" : cause;
      return job.Fail("The number of partition is wrong !", job.Why(why));
    }
  }
}

bool ProductionMedia::PartitionNandDisk() { return Partition(kNandDisk); }
bool ProductionMedia::PartitionSdDisk() { return Partition(kSdDisk); }

// The image goes in 64 KB pieces, each rounded up to whole sectors with
// zeros; the read-back compares the file's bytes only.
bool ProductionMedia::WritePartitionImage(const PartitionedDisk& d, const std::string& path, int partition) {
  Job job(link_, context_, cause);
  if (!job.HaveDrive()) return false;
  uint32_t size = 0;
  // Asked before the path is looked at, so even an image that is not given fails here when the
  // board cannot tell the partition's place.
  const auto start = job.Query(d.partition_kind, "the partition's place", static_cast<uint8_t>(partition), &size);
  if (!start) {
    char text[80];
    std::snprintf(text, sizeof text, "Get the start sector and size of partition %d to be failed", partition);
    return job.Fail(text, cause);
  }
  // No image for this partition is a success with nothing written.
  if (path.empty()) return true;
  if (!job.OpenFile(path, kOpenFailure, "File length is zero")) return false;
  const uint64_t length = job.Length();
  // Compared in whole sectors: a file of 1000 bytes needs 2.
  if (RoundUp(length, kSector) / kSector > size) return Refuse(d.file_too_large);
  NORBOOT_NAND_HEAD head;
  // The file's true length, without the zeros that fill up its last sector.
  head.length = static_cast<uint32_t>(length);
  head.number = kPartitionImageNumber;
  head.name = ImageName(image.name);
  head.address2 = *start;
  if (!job.Header(head.ToBytes(true), d.target, 0, kHeaderFailure, "the partition's header")) return false;
  context_.Progress(0);
  std::istream& file = job.File().stream;
  std::vector<uint8_t> mine(kMaxTransferBytes), theirs(kMaxTransferBytes);
  for (uint64_t sent = 0; sent < length;) {
    if (context_.shutdown.IsSet()) return false;
    // Without this the padding of a short last piece would carry bytes of the piece before: 700
    // bytes go out as 1024, the last 324 of them zeros.
    std::fill(mine.begin(), mine.end(), 0);
    const auto piece = static_cast<uint32_t>(std::min<uint64_t>(kMaxTransferBytes, length - sent));
    const auto n = static_cast<uint32_t>(RoundUp(piece, kSector));
    uint32_t taken = 0;
    if (!file.read(reinterpret_cast<char*>(mine.data()), piece))
      return job.Fail("Update error !", "Changed during the job: " + path);
    if (!WriterSendData(job.Drive(), mine.data(), n, taken, 0))
      return job.Fail("Update error !", BoardAnswer("the data"));
    // The command can succeed and still move too little; going on would shift all the data after
    // it.
    if (taken != n)
      return job.Fail("Write file error !",
                      "The board took " + std::to_string(taken) + " of " + std::to_string(n) + " bytes of the data");
    sent += piece;
    context_.Progress(Percent(sent, length));
  }
  context_.Progress(100);

  file.clear();
  // The same open file is read a second time, now to be compared with what the board returns.
  file.seekg(0);
  head.mode = kModeVerify;
  if (!job.Header(head.ToBytes(true), d.target, 0, kHeaderFailure, "the verify request")) return false;
  context_.Progress(0);
  for (uint64_t compared = 0; compared < length;) {
    if (context_.shutdown.IsSet()) return false;
    const auto piece = static_cast<uint32_t>(std::min<uint64_t>(kMaxTransferBytes, length - compared));
    if (!file.read(reinterpret_cast<char*>(mine.data()), piece))
      return job.Fail(nullptr, "Changed during the job: " + path);
    // Reads whole sectors as they were written, while the comparison below stops at the file's own
    // bytes.
    if (!WriterReadData(job.Drive(), theirs.data(), static_cast<uint32_t>(RoundUp(piece, kSector)), 0))
      return job.Fail(nullptr, BoardAnswer("the read-back"));
    if (!CompareBuffers(mine.data(), theirs.data(), piece))
      return job.Fail("Compare Error !", "What the board read back differs from " + path);
    compared += piece;
    context_.Progress(Percent(compared, length));
  }
  return true;
}

bool ProductionMedia::WriteNandPartitionImage(const std::string& path, int partition) {
  return WritePartitionImage(kNandDisk, path, partition);
}

bool ProductionMedia::WriteSdPartitionImage(const std::string& path, int partition) {
  return WritePartitionImage(kSdDisk, path, partition);
}

// Asks for the format, then for the boot into normal mode, and takes the board's final status as
// the result. It can return true with a non-empty `cause`, so callers must judge by the result and
// not by the text.
bool ProductionMedia::FormatPartitions(const PartitionedDisk& d) {
  Job job(link_, context_, cause);
  if (!job.HaveDrive()) return false;
  job.Set(d.format_kind, Word(kFormatBothPartitions), "the format");
  job.Set(kParamBootNormal, {}, "the normal-mode boot");
  if (!job.Status(10, 0, 0, nullptr, "the format")) return false;
  // A status that does not show the refusal: the volumes will not come,
  // and the wait for them fails for this cause.
  cause = job.Refusal();
  return true;
}

bool ProductionMedia::FormatNandPartitions() { return FormatPartitions(kNandDisk); }
bool ProductionMedia::FormatSdPartitions() { return FormatPartitions(kSdDisk); }

}  // namespace fenwright
