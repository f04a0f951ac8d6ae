/*
 * Each page operation becomes a short exchange with the board's drive: a header naming the target,
 * then data pieces or a read-back, then, for some targets, a final status. A DiskJob carries one
 * such exchange: it holds the drive handle and the opened file, and the routines chain its steps
 * with && so that the first failure ends the job. HaveDrive or OpenFile has to succeed before any
 * other step, because the later steps use the handle without checking it. NAND, SPI and SD images
 * share ImageBurn, ImageVerify and ImageModify, told apart by an ImageTarget record. The piece
 * loops, the status read and the image table reader stand outside DiskJob and take the handle as
 * an argument.
 */
#include "disk_transfers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "ddr_settings.h"
#include "firmware_image.h"
#include "replacement_file.h"
#include "updatepmp.h"

namespace writer {

namespace {

constexpr uint32_t kStatusPauseSd = 200;
constexpr uint32_t kSpiPollMs = 1000;
// Keeps 100 percent for a finished erase: later polls leave the bar where it stands.
constexpr uint32_t kSpiLastCountedPoll = 99;

// For the functions that are handed only a UiServices or a StepContext; DiskJob's routines use the
// context's own Show.
void Show(pc::UiServices& ui, const char* text) { ui.MessageBox(text, ProgramTitle()); }

// A null event means that the caller offers no way to stop, so the loops then run until the data
// ends or a step fails.
bool Stopped(const pc::ManualResetEvent* stop) { return stop && stop->IsSet(); }

std::vector<uint8_t> Bytes(const RAW_TRANSFER_HEAD& head) {
  const auto bytes = head.ToBytes();
  return {bytes.begin(), bytes.end()};
}

// A record that carries only a mode and a number, in the form in use.
std::vector<uint8_t> NumberRecord(uint32_t mode, uint32_t number, bool family_known) {
  // Fields other than these two keep the defaults of NORBOOT_NAND_HEAD; the family decides which
  // layout ToBytes writes.
  NORBOOT_NAND_HEAD head;
  head.mode = mode;
  head.number = number;
  return head.ToBytes(family_known);
}

// One job on the board's drive.
class DiskJob {
 public:
  // The job keeps references to the link and the context, so both must outlive it. The drive
  // handle is fetched once, here, and may be null until HaveDrive has checked it.
  DiskJob(const BoardLink& link, const TransferContext& context) : link_(link), c_(context), h_(link.Drive()) {}

  // The drive handle is there; else "No Device Handle".
  bool HaveDrive() const {
    if (!h_) c_.Show("No Device Handle");
    return h_ != nullptr;
  }
  // HaveDrive, a path given, and the file opened and within bounds.
  bool OpenFile(const std::string& path, const char* open_failure) {
    // The order decides what the user sees: a missing drive is reported even when the path is
    // empty, and an empty path ends the job without a message.
    return HaveDrive() && !path.empty() && OpenJobFile(c_, path, open_failure, file_);
  }
  // A refused header is logged here, so callers only have to stop. The selector stays 0 except for
  // the SD targets.
  bool Header(std::vector<uint8_t> head, uint8_t target, uint8_t selector = 0) const {
    if (WriterSendHeader(h_, head.data(), target, static_cast<uint32_t>(head.size()), selector)) return true;
    c_.LogFailure();
    return false;
  }
  // The file after `prefix`, the percent after every piece.
  bool Send(const std::vector<uint8_t>& prefix, uint8_t selector = 0) {
    // SendFilePieces shows its own message for a failure, so only success is traced here. A file
    // that ends early is reported with the text kept from opening it, and closing the window stops
    // the loop between pieces.
    const bool sent = SendFilePieces(h_, file_.stream, file_.length, prefix, selector, c_.ui, Progress(), &c_.shutdown,
                                     file_.open_failure);
    if (sent) c_.Trace("Send Data finished !\n");
    return sent;
  }
  // A job that went through is done only when its file still is what was
  // sent or compared.
  bool Done(bool went_through) const { return went_through && (file_.Unchanged() || FileChanged(c_, file_)); }
  // Reduces the outcome to true or false and reports it by its cause: a failed read and a
  // difference are only traced, a short file goes through FileChanged, and a stop is silent.
  bool Compare(const std::vector<uint8_t>& prefix, uint8_t selector = 0) {
    switch (ComparePieces(h_, file_.stream, file_.length, prefix, selector, Progress(), &c_.shutdown)) {
      case PieceCompare::kSame:
        return true;
      case PieceCompare::kReadFailed:
        c_.Trace("Get File Data Failed !\n");
        return false;
      case PieceCompare::kFileShort:
        return FileChanged(c_, file_);
      case PieceCompare::kDifferent:
        c_.Trace("Compare Error !\n");
        return false;
      case PieceCompare::kStopped:
        return false;
    }
    return false;
  }
  bool Status(int attempts, uint32_t pause_ms = 0) const { return ReadFinalStatus(h_, c_, attempts, pause_ms); }
  // Failure is left to the caller to report: SetReserved logs it, while the SD format flag has a
  // trace text of its own.
  bool Set(uint8_t kind, const std::vector<uint8_t>& data) const {
    uint32_t taken = 0;
    return WriterSetParameter(h_, data.data(), static_cast<uint32_t>(data.size()), taken, kind);
  }
  // Takes the first four status bytes as one little-endian number. The empty optional keeps a
  // failed command apart from an answer of 0, which is meaningful to both callers: no blocks on
  // NAND, erase finished on SPI.
  std::optional<uint32_t> Query(uint8_t kind) const {
    WRITER_STATUS status{};
    if (!WriterGetStatus(h_, status.data(), kind)) {
      c_.LogFailure();
      return std::nullopt;
    }
    return ReadLe32(status.data());
  }
  // The System Image prefix for a record of this type (empty for others,
  // and while the family is unknown).
  std::vector<uint8_t> Prefix(bool system_image) const {
    // Needs an opened file, because the header it builds carries the file's length. The cast loses
    // nothing, since files of 2 GB or more are refused on opening.
    return system_image ? BootHeaderPrefix(link_, static_cast<uint32_t>(file_.length)) : std::vector<uint8_t>{};
  }
  uint64_t Length() const { return file_.length; }
  bool FamilyKnown() const { return link_.family_known; }
  pc::device::ScsiDevice* Drive() const { return h_; }

 private:
  // The callback captures this job, so it must not be kept beyond it; the piece loops call it only
  // while they run.
  PieceProgress Progress() const {
    return [this](uint64_t sent, uint64_t total) { c_.Progress(Percent(sent, total)); };
  }

  const BoardLink& link_;
  const TransferContext& c_;
  pc::device::ScsiDevice* h_;
  // Filled by OpenFile alone. Erase, modify and reserved-size jobs never open a file and must not
  // call the steps that read it.
  JobFile file_;
};

// Where the image routines of the three media differ.
struct ImageTarget {
  // The target goes into the header only, while the selector must accompany the header and every
  // data piece alike.
  uint8_t target;
  uint8_t selector;
  const char* burn_open_failure;
  const char* verify_open_failure;
  // Attempts count failed status commands; a status that was read ends the tries whatever it says.
  int status_attempts;
  uint32_t status_pause_ms;
};
constexpr ImageTarget kNand{kTargetNandImage, 0, "Open file failed in write file", "Open file failed in write file", 5,
                            0};
constexpr ImageTarget kSpi{kTargetSpiImage, 0, "Open file failed in write file(7)", "Open file failed in write file(8)",
                           10, 0};
constexpr ImageTarget kSd{kTargetSdImage, kMediumSelectorSd, "Open file failed in write file",
                          "Open file failed in write file", 50, kStatusPauseSd};

// Sends header, data and status in that order, then checks that the file is still the one that was
// sent. `kept` is untouched when the file cannot be opened, but already holds the new record when
// a later step fails.
bool ImageBurn(const ImageTarget& t, const BoardLink& link, const TransferContext& c, const std::string& path,
               const ImageFields& fields, NORBOOT_NAND_HEAD& kept) {
  DiskJob job(link, c);
  if (!job.OpenFile(path, t.burn_open_failure)) return false;
  c.SetColour(kBurnColour);
  const auto prefix = job.Prefix(fields.type == kSystemImage);
  // The record's length must equal what Send delivers, prefix included: a file of 1,000,000 bytes
  // behind a 32-byte boot header is announced as 1,000,032.
  kept = ImageBurnHead(fields, static_cast<uint32_t>(job.Length() + prefix.size()), true);
  if (!job.Header(kept.ToBytes(link.family_known), t.target, t.selector)) return false;
  // A broken transfer leaves the bar at some middle value, so it is put back to 0.
  if (!job.Send(prefix, t.selector)) {
    c.Progress(0);
    return false;
  }
  return job.Done(job.Status(t.status_attempts, t.status_pause_ms));
}

// The board is asked by number, not by name or type, to read an image back; the comparison then
// runs over the length of the local file plus any prefix.
bool ImageVerify(const ImageTarget& t, const BoardLink& link, const TransferContext& c, const std::string& path,
                 const ImageFields& fields) {
  DiskJob job(link, c);
  if (!job.OpenFile(path, t.verify_open_failure)) return false;
  uint32_t number = fields.number;
  // A System Image is looked up as image 0, whatever number the fields carry.
  if (fields.type == kSystemImage) {
    number = 0;
    c.Trace("NULL NO\n");
  }
  c.Progress(0);
  c.SetColour(kVerifyColour);
  if (!job.Header(NumberRecord(kModeVerify, number, link.family_known), t.target, t.selector)) return false;
  // The prefix depends on the number, not the type: image 0 is compared with the boot header in
  // front even if the fields give another type. The same selector as in the header is needed for
  // the read-back.
  return job.Done(job.Compare(job.Prefix(number == 0), t.selector));
}

// Changes the type of a stored image without sending data. `status` tells whether the medium's
// final status is awaited before success is shown.
bool ImageModify(const ImageTarget& t, const BoardLink& link, const TransferContext& c, uint32_t number, uint32_t type,
                 bool status) {
  DiskJob job(link, c);
  if (!job.HaveDrive()) return false;
  NORBOOT_NAND_HEAD head;
  head.mode = kModeModify;
  head.number = number;
  head.type = type;
  char trace[32];
  std::snprintf(trace, sizeof trace, "type=%d\n", static_cast<int>(type));
  c.Trace(trace);
  if (!job.Header(head.ToBytes(link.family_known), t.target, t.selector)) {
    c.Show("Modify Error");
    return false;
  }
  if (status && !job.Status(5)) return false;
  c.Show("Modify OK");
  return true;
}

// Erase commands that end at once: post 0, the record, post 100.
bool EraseAtOnce(DiskJob& job, const TransferContext& c, std::vector<uint8_t> record, uint8_t target,
                 uint8_t selector = 0) {
  // The 100 posted here means that the board took the record, not that the erase succeeded;
  // callers that need the outcome read the status afterwards.
  c.Progress(0);
  if (!job.Header(std::move(record), target, selector)) return false;
  c.Progress(100);
  return true;
}

// Erases in ranges, one record each, so that the bar can move and a closing window can end the job
// between two ranges.
bool EraseAllNand(DiskJob& job, const TransferContext& c) {
  const auto blocks = job.Query(kStatusNandBlocks);
  if (!blocks) return false;
  char trace[32];
  std::snprintf(trace, sizeof trace, "blockCount=%u\n", *blocks);
  c.Trace(trace);
  // Without blocks there is nothing to erase, and no range to count the
  // percent by.
  if (*blocks == 0) {
    c.Show("NAND size is 0");
    return false;
  }
  c.Progress(0);
  // Rounds up so that a partly filled last range counts: 1000 blocks give (1000 + 255) / 256 = 4
  // ranges. The 64-bit sum cannot wrap for a block count near the 32-bit limit.
  const uint64_t ranges = (uint64_t{*blocks} + kNandEraseRange - 1) / kNandEraseRange;
  for (uint64_t i = 0; i < ranges; ++i) {
    if (c.shutdown.IsSet()) return false;
    // Ranges have full width and inclusive ends: 0 to 255, 256 to 511 and so on. With 1000 blocks
    // the last one is 768 to 1023, not cut to the block count.
    const auto first = static_cast<uint32_t>(i * kNandEraseRange);
    if (!job.Header(NandRangeEraseRecord(first, first + kNandEraseRange - 1, job.FamilyKnown()), kTargetNandImage))
      return false;
    // The step is rounded down before it is multiplied: 32 ranges move the bar by 3 each and reach
    // 96, and the 100 after the loop closes the gap.
    c.Progress(static_cast<uint32_t>(100 / ranges * (i + 1)));
  }
  c.Progress(100);
  return job.Status(5);
}

// The pause between two polls of the whole SPI erase: the page's Abort ends
// it at once; the window's closing is seen at its end (a closing window
// aborts its pages' jobs as well).
bool PauseUnlessAborted(const TransferContext& c, uint32_t ms) {
  if (c.abort.IsSet() || c.shutdown.IsSet()) return false;
  // The sleep may end by time or by the abort, so both events are looked at again afterwards.
  c.clock.SleepUnless(c.abort, ms);
  return !c.abort.IsSet() && !c.shutdown.IsSet();
}

bool EraseAllSpi(DiskJob& job, const TransferContext& c) {
  c.Progress(0);
  if (!job.Header(NumberRecord(kModeErase, kEraseAllImages, job.FamilyKnown()), kTargetSpiImage)) return false;
  // The board answers 0 once the erase is done; a board that never does is
  // given up after kSpiEraseLimitMs, and the user may give up before: the
  // only wait of the vendor-command routines that Abort ends.
  for (uint32_t polls = 0;; ++polls) {
    // Asked before the first pause, so an erase that is already over costs no waiting. A failed
    // query ends the job at once; it is not tried again.
    const auto busy = job.Query(kStatusSpiEraseProgress);
    if (!busy) return false;
    if (*busy == 0) {
      c.Progress(100);
      return true;
    }
    // Counts the pauses, not the time spent in the commands: at 1000 ms each, the limit of 600,000
    // ms is reached when polls is 600.
    if (uint64_t{polls} * kSpiPollMs >= kSpiEraseLimitMs) {
      c.Trace("Erase all time out\n");
      return false;
    }
    if (!PauseUnlessAborted(c, kSpiPollMs)) {
      c.Trace("Erase all aborted\n");
      return false;
    }
    char trace[32];
    std::snprintf(trace, sizeof trace, "Erase all (%u)\n", polls + 1);
    c.Trace(trace);
    // The bar shows polls rather than real progress: the first busy answer posts 1, the 99th posts
    // 99.
    if (polls + 1 <= kSpiLastCountedPoll) c.Progress(polls + 1);
  }
}

// Shared by NAND and SD, which differ only in `kind`. The size travels as four little-endian
// bytes, and 100 is posted only once the status is good.
bool SetReserved(DiskJob& job, const TransferContext& c, uint8_t kind, uint32_t megabytes) {
  std::vector<uint8_t> value(4);
  WriteLe32(value.data(), megabytes);
  char trace[32];
  std::snprintf(trace, sizeof trace, "Reserved Size:%u\n", megabytes);
  c.Trace(trace);
  if (!job.Set(kind, value)) {
    c.LogFailure();
    return false;
  }
  if (!job.Status(5)) return false;
  c.Progress(100);
  return true;
}

}  // namespace

// The caller must have sent the matching header and placed the stream at the first byte to send. A
// total of 0 sends nothing and returns true.
bool SendFilePieces(pc::device::ScsiDevice* h, std::istream& file, uint64_t length, const std::vector<uint8_t>& prefix,
                    uint8_t medium_selector, pc::UiServices& ui, const PieceProgress& on_piece,
                    const pc::ManualResetEvent* stop, const char* file_short) {
  const uint64_t total = length + prefix.size();
  std::vector<uint8_t> piece(kMaxTransferBytes);
  // The prefix is laid at the start of the buffer and must fit into one piece, since nothing of it
  // is copied later.
  size_t lead = std::min(prefix.size(), piece.size());
  std::copy_n(prefix.begin(), lead, piece.begin());
  for (uint64_t sent = 0; sent < total;) {
    if (Stopped(stop)) return false;
    // The prefix takes room from the first piece only. With 64 KB pieces, a 32-byte prefix and a
    // file of 100,000 bytes, the first read takes 65,504 bytes and the second 34,496.
    const uint64_t room = std::min<uint64_t>(piece.size() - lead, total - sent - lead);
    file.read(reinterpret_cast<char*>(piece.data() + lead), static_cast<std::streamsize>(room));
    // Checked before the command goes out, so a piece with stale bytes at its end is never sent.
    if (static_cast<uint64_t>(file.gcount()) != room) {
      Show(ui, file_short);
      return false;
    }
    const auto n = static_cast<uint32_t>(lead + room);
    // Later pieces are filled from the start of the buffer.
    lead = 0;
    uint32_t taken = 0;
    if (!WriterSendData(h, piece.data(), n, taken, medium_selector)) {
      Show(ui, "Update error !");
      return false;
    }
    if (taken != n) {
      Show(ui, "Update length error !");
      return false;
    }
    // Only pieces taken whole are counted, so the percent never runs ahead of the board.
    sent += n;
    if (on_piece) on_piece(sent, total);
  }
  return true;
}

// Works like SendFilePieces but shows no messages: the result names the cause and the caller
// reports it. A header in verify mode must have gone before, since the reads here carry no
// position.
PieceCompare ComparePieces(pc::device::ScsiDevice* h, std::istream& file, uint64_t length,
                           const std::vector<uint8_t>& prefix, uint8_t medium_selector, const PieceProgress& on_piece,
                           const pc::ManualResetEvent* stop) {
  const uint64_t total = length + prefix.size();
  std::vector<uint8_t> mine(kMaxTransferBytes), theirs(kMaxTransferBytes);
  for (uint64_t compared = 0; compared < total;) {
    if (Stopped(stop)) return PieceCompare::kStopped;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(kMaxTransferBytes, total - compared));
    // The prefix first (it fits the first piece), then the file.
    const size_t lead = compared < prefix.size() ? prefix.size() - static_cast<size_t>(compared) : 0;
    // Copies the part of the prefix not yet compared; after the first piece `lead` is 0 and
    // nothing is copied.
    std::copy_n(prefix.end() - static_cast<std::ptrdiff_t>(lead), lead, mine.begin());
    // The file is read before the board is asked, so a short file is found without another read
    // command.
    if (!file.read(reinterpret_cast<char*>(mine.data() + lead), n - static_cast<std::streamsize>(lead)))
      return PieceCompare::kFileShort;
    if (!WriterReadData(h, theirs.data(), n, medium_selector)) return PieceCompare::kReadFailed;
    if (!CompareBuffers(mine.data(), theirs.data(), n)) return PieceCompare::kDifferent;
    compared += n;
    if (on_piece) on_piece(compared, total);
  }
  return PieceCompare::kSame;
}

// Only a failed command is tried again: a status that arrives with a nonzero byte 0 is the board's
// final answer. If a pause is cut short the result is false, with neither "OK" nor "Fail" traced.
bool ReadFinalStatus(pc::device::ScsiDevice* h, const TransferContext& context, int attempts, uint32_t pause_ms,
                     uint32_t wait_ms) {
  if (!context.Pause(wait_ms)) return false;
  WRITER_STATUS status{};
  bool read = false;
  for (int i = 0; i < attempts && !read; ++i) {
    // No pause before the first attempt, which already had `wait_ms`.
    if (i > 0 && pause_ms && !context.Pause(pause_ms)) return false;
    read = WriterGetStatus(h, status.data(), kStatusLastOperation);
    if (!read) context.LogFailure();
  }
  // `read` has to be tested as well: the buffer starts as zeros, so without it a status that never
  // arrived could pass for success.
  const bool ok = read && status[0] == 0;
  context.Trace(ok ? "OK\n" : "Fail\n");
  return ok;
}

// For blocks 256 to 511, address1 holds 511 and address2 holds 256; the last block comes first.
std::vector<uint8_t> NandRangeEraseRecord(uint32_t first, uint32_t last, bool family_known) {
  NORBOOT_NAND_HEAD head;
  head.mode = kModeErase;
  head.number = kEraseAllImages;
  head.address1 = last;
  head.address2 = first;
  auto record = head.ToBytes(family_known);
  // Brings the record to the full size whichever form was written; bytes added to a shorter form
  // are zeros.
  record.resize(NORBOOT_NAND_HEAD::Size(true));
  return record;
}

// An empty table and a failed read are different results: an empty vector for the first, no value
// for the second.
std::optional<std::vector<NORBOOT_NAND_HEAD>> ReadImageTableDisk(pc::device::ScsiDevice* h, uint8_t medium,
                                                                 bool family_known) {
  const uint8_t selector = medium == kMediumSd ? kMediumSelectorSd : 0;
  uint8_t word[4] = {};
  if (!WriterReadTable(h, word, sizeof word, medium, kTableImageCount, selector)) return std::nullopt;
  // Read as signed, so a count with the top bit set is taken as an empty table: 0xFFFFFFFF becomes
  // -1.
  const auto count = static_cast<int32_t>(ReadLe32(word));
  if (count <= 0) return std::vector<NORBOOT_NAND_HEAD>{};
  std::vector<uint8_t> records(ImageTableBytes(static_cast<uint32_t>(count), family_known));
  if (!WriterReadTable(h, records.data(), static_cast<uint32_t>(records.size()), medium, kTableImageRecords,
                       selector))
    return std::nullopt;
  return ParseImageTable(records, static_cast<uint32_t>(count), family_known);
}

// Uses neither DiskJob nor a TransferContext, so it checks the drive, the path and the file
// itself. The rest of the file is announced with 1 in the first word, which asks for it to be run.
bool DownloadFirmwareTail(const BoardLink& link, const StepContext& context, const std::string& path) {
  pc::device::ScsiDevice* h = link.Drive();
  if (!h) {
    Show(context.ui, "No Device Handle");
    return false;
  }
  if (path.empty()) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    Show(context.ui, "Open file failed in write file(3)");
    return false;
  }
  const uint64_t file_length = StreamLength(file);
  // Added in 64 bits, so a large firmware_length cannot wrap the sum.
  const uint64_t skipped = FW_IMAGE_HEAD::kSize + uint64_t{link.firmware_length};
  if (file_length == skipped || file_length == 0) {
    Show(context.ui, "File length is zero\n");
    return false;
  }
  // The first test guards the subtraction in the second, which would wrap for a file shorter than
  // the skipped part. The second keeps the length within the header's 32-bit field.
  if (file_length < skipped || file_length - skipped > UINT32_MAX) {
    Show(context.ui, "Invalid Image !");
    return false;
  }
  const uint64_t length = file_length - skipped;
  auto head = Bytes(RAW_TRANSFER_HEAD{1, static_cast<uint32_t>(length), kFirmwareTailAddress});
  context.console.Print("Send Write SDRAM CMD\n");
  if (!WriterSendHeader(h, head.data(), kTargetSdram, RAW_TRANSFER_HEAD::kSize, 0)) {
    pc::LogLastError(context.log, LastDeviceError());
    return false;
  }
  // SendFilePieces reads from wherever the stream stands, so it must be moved past the skipped
  // bytes first.
  file.seekg(static_cast<std::streamoff>(skipped));
  if (!SendFilePieces(h, file, length, {}, 0, context.ui, {}, &context.cancel)) return false;
  context.console.Print("Send Data finished !\n");
  return true;
}

bool SdramDownloadDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                       uint32_t address, bool run) {
  DiskJob job(link, context);
  if (!job.OpenFile(path, "Open file failed in write file(2)")) return false;
  context.SetColour(kDataColour);
  const RAW_TRANSFER_HEAD head{run ? 1u : 0u, static_cast<uint32_t>(job.Length()), address};
  if (!job.Header(Bytes(head), kTargetSdram) || !job.Send({})) return false;
  // With `run` set the status is not requested, and the job counts as done once the data is taken
  // and the file is unchanged.
  return job.Done(run || job.Status(1));
}

bool NorRawBurnDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                    uint32_t flash_offset, RAW_TRANSFER_HEAD& kept) {
  DiskJob job(link, context);
  if (!job.OpenFile(path, "Open file failed in write file(4)")) return false;
  // Set before the header is sent, so the caller has the record even if the transfer then fails.
  kept = {0, static_cast<uint32_t>(job.Length()), flash_offset};
  return job.Done(job.Header(Bytes(kept), kTargetRawNor) && job.Send({}) && job.Status(5));
}

bool NorRawVerifyDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                      uint32_t flash_offset) {
  DiskJob job(link, context);
  if (!job.OpenFile(path, "Open file failed in write file(5)")) return false;
  context.Progress(0);
  context.SetColour(kVerifyColour);
  // The first word selects the operation: the burn sends 0 here, the verify kModeVerify, which
  // makes the board deliver data instead of taking it.
  const RAW_TRANSFER_HEAD head{kModeVerify, static_cast<uint32_t>(job.Length()), flash_offset};
  return job.Done(job.Header(Bytes(head), kTargetRawNor) && job.Compare({}));
}

bool SpiRawBurnDisk(const BoardLink& link, const TransferContext& context, const std::string& path) {
  DiskJob job(link, context);
  if (!job.OpenFile(path, "Open file failed in write file(9)")) return false;
  const RAW_TRANSFER_HEAD head{0, static_cast<uint32_t>(job.Length()), 0};
  // The status gets 10 attempts, as for SPI images, where raw NOR gets 5.
  return job.Done(job.Header(Bytes(head), kTargetRawSpi) && job.Send({}) && job.Status(10));
}

bool SpiRawVerifyDisk(const BoardLink& link, const TransferContext& context, const std::string& path) {
  DiskJob job(link, context);
  if (!job.OpenFile(path, "Open file failed in write file")) return false;
  context.Progress(0);
  context.SetColour(kVerifyColour);
  // The header gives no length; how much is read back follows from the file's size alone.
  return job.Done(job.Header(Bytes({kModeVerify, 0, 0}), kTargetRawSpi) && job.Compare({}));
}

// Uses the same header as the raw SPI verify, but writes the pieces to a file instead of comparing
// them. A `count` of 0 reads nothing and commits an empty file.
bool SpiRawReadDisk(const BoardLink& link, const TransferContext& context, const std::string& save_path,
                    uint64_t count) {
  DiskJob job(link, context);
  if (!job.HaveDrive() || save_path.empty()) return false;
  context.Progress(0);
  context.SetColour(kVerifyColour);
  // Every early return below leaves without Commit, so a stopped or failed read does not replace
  // an existing file at save_path.
  pc::ReplacementFile save(save_path);
  if (!save.Open()) {
    context.Show("Open file failed in write file");
    return false;
  }
  if (!job.Header(Bytes({kModeVerify, 0, 0}), kTargetRawSpi)) return false;
  std::vector<uint8_t> piece(kMaxTransferBytes);
  for (uint64_t read = 0; read < count;) {
    if (context.shutdown.IsSet()) return false;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(kMaxTransferBytes, count - read));
    if (!WriterReadData(job.Drive(), piece.data(), n, 0)) {
      context.Trace("Get File Data Failed !\n");
      return false;
    }
    if (!save.Write(piece.data(), n)) {
      context.Show("Open file failed in write file");
      return false;
    }
    read += n;
    context.Progress(Percent(read, count));
  }
  // The last step can fail too, so success is reported only by the commit, not by the last piece
  // written.
  if (save.Commit()) return true;
  context.Show("Open file failed in write file");
  return false;
}

bool NandImageBurnDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                       const ImageFields& fields, NORBOOT_NAND_HEAD& kept) {
  return ImageBurn(kNand, link, context, path, fields, kept);
}

bool SpiImageBurnDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                      const ImageFields& fields, NORBOOT_NAND_HEAD& kept) {
  return ImageBurn(kSpi, link, context, path, fields, kept);
}

bool SdImageBurnDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                     const ImageFields& fields, NORBOOT_NAND_HEAD& kept) {
  return ImageBurn(kSd, link, context, path, fields, kept);
}

bool NandImageVerifyDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                         const ImageFields& fields) {
  return ImageVerify(kNand, link, context, path, fields);
}

bool SpiImageVerifyDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                        const ImageFields& fields) {
  return ImageVerify(kSpi, link, context, path, fields);
}

bool SdImageVerifyDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                       const ImageFields& fields) {
  return ImageVerify(kSd, link, context, path, fields);
}

bool NandImageModifyDisk(const BoardLink& link, const TransferContext& context, uint32_t number, uint32_t type) {
  return ImageModify(kNand, link, context, number, type, true);
}

bool SpiImageModifyDisk(const BoardLink& link, const TransferContext& context, uint32_t number, uint32_t type) {
  // Without a status step, "Modify OK" means here that the record was accepted.
  return ImageModify(kSpi, link, context, number, type, false);
}

bool SdImageModifyDisk(const BoardLink& link, const TransferContext& context, uint32_t number, uint32_t type) {
  return ImageModify(kSd, link, context, number, type, true);
}

// `number` matters for kImage only. A single image and the whole flash end with a status read; the
// system area is finished once its record is taken.
bool NandEraseDisk(const BoardLink& link, const TransferContext& context, NandErase what, uint32_t number) {
  DiskJob job(link, context);
  if (!job.HaveDrive()) return false;
  switch (what) {
    case NandErase::kImage:
      context.Trace("Send NAND Erase Start \n");
      return EraseAtOnce(job, context, NumberRecord(kModeErase, number, link.family_known), kTargetNandImage) &&
             job.Status(5);
    case NandErase::kSystemArea:
      context.Trace("Send NAND Erase System Start \n");
      return EraseAtOnce(job, context, NumberRecord(kModeErase, kEraseSystemArea, link.family_known),
                         kTargetNandImage);
    case NandErase::kAllFlash:
      return EraseAllNand(job, context);
  }
  return false;
}

// Only the whole erase is followed to its end by polling; a single image returns as soon as the
// record is accepted. `number` is ignored when `all` is set.
bool SpiEraseDisk(const BoardLink& link, const TransferContext& context, bool all, uint32_t number) {
  DiskJob job(link, context);
  if (!job.HaveDrive()) return false;
  context.Trace("Send SPI Erase Start \n");
  if (all) return EraseAllSpi(job, context);
  return EraseAtOnce(job, context, NumberRecord(kModeErase, number, link.family_known), kTargetSpiImage);
}

bool SdEraseDisk(const BoardLink& link, const TransferContext& context, bool all, uint32_t number) {
  DiskJob job(link, context);
  if (!job.HaveDrive()) return false;
  context.Trace("Send SDCARD Erase Start \n");
  // Always the 60-byte form: it carries only the mode and the number.
  const auto record = NumberRecord(kModeErase, all ? kEraseAllImages : number, true);
  // The status is read after 100 has been posted, so a full bar can still end in failure.
  return EraseAtOnce(job, context, record, kTargetSdImage, kMediumSelectorSd) && job.Status(5);
}

bool NandSetReservedSizeDisk(const BoardLink& link, const TransferContext& context, uint32_t megabytes) {
  DiskJob job(link, context);
  return job.HaveDrive() && SetReserved(job, context, kParamNandReserved, megabytes);
}

bool SdSetReservedSizeDisk(const BoardLink& link, const TransferContext& context, uint32_t megabytes,
                           bool format_enable) {
  DiskJob job(link, context);
  if (!job.HaveDrive()) return false;
  // The format flag has to reach the board before the size, and if it is refused no size is sent.
  // While the family is unknown this step is skipped and `format_enable` has no effect.
  if (link.family_known && !job.Set(kParamSdFormatEnable, {static_cast<uint8_t>(format_enable ? 1 : 0)})) {
    context.Trace("SD format error\n");
    return false;
  }
  return SetReserved(job, context, kParamSdReserved, megabytes);
}

}  // namespace writer
