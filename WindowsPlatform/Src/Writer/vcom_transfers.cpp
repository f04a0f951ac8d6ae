#include "vcom_transfers.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "replacement_file.h"

namespace writer {

namespace {

constexpr uint32_t kQueueSize = 2048;
// Reads wait for the board in slices of this length, so that Abort and the
// window's closing end a wait at once; the slices add up to the port's
// read time-out.
constexpr uint32_t kReadSliceMs = 100;
constexpr uint32_t kWordSize = 4;
// A progress word: a failure when its high half is set.
constexpr uint32_t kFailureHalf = 0xFFFF0000;
constexpr uint32_t kRawPercent = 0xFFFF, kImagePercent = 0xFF;

// Texts of one target.
struct Texts {
  const char* head;         // a header not written whole; nullptr: no message
  const char* ack = "ACK error !";
};

// One job on the page's port: open for the job's time, closed whatever ends
// it.
class VcomJob {
 public:
  VcomJob(const TransferContext& context, uint8_t method) : c_(context), method_(method) {}
  ~VcomJob() { Close(); }
  VcomJob(const VcomJob&) = delete;
  VcomJob& operator=(const VcomJob&) = delete;

  bool Open(const std::string& port_name);
  void Close() {
    if (c_.port && c_.port->IsOpen()) c_.port->Close();
  }
  bool Stopped() const { return c_.abort.IsSet() || c_.shutdown.IsSet(); }

  // Writes the header and reads its acknowledgement (only its arrival
  // counts).
  bool SendHeader(const std::vector<uint8_t>& head, const Texts& texts);
  // The file in blocks, each acknowledged with its length.
  bool SendData(JobFile& file);
  // Progress words until the board's percent (`mask`) reaches 100.
  bool FollowProgress(uint32_t mask, const char* failure);
  // The board's blocks against the file's, each answered with a verdict;
  // what came is also written to `copy` when given.
  bool Verify(JobFile& file, pc::ReplacementFile* copy);
  // One reply word; nothing when it did not come whole.
  std::optional<uint32_t> ReadWord();

 private:
  enum class Read { kWhole, kShort, kStopped };
  Read ReadExact(uint8_t* out, uint32_t n);
  bool WriteAll(const uint8_t* data, uint32_t n);
  void PostEveryFifth(uint32_t percent) const {
    if (percent % 5 == 0) c_.Progress(percent);
  }
  // A failure of the board's side: a message unless the job was stopped.
  bool Fail(const char* text) const {
    if (text && !Stopped()) c_.Show(text);
    return false;
  }

  const TransferContext& c_;
  uint8_t method_;
  uint32_t slice_ms_ = kReadSliceMs;
};

bool VcomJob::Open(const std::string& port_name) {
  if (port_name.empty() || !c_.port) return false;
  if (c_.port->Open(port_name, kQueueSize, kQueueSize) != 0) {
    c_.Show(std::string("Failed to open ") + port_name);
    return false;
  }
  slice_ms_ = std::clamp<uint32_t>(c_.port_timeout_ms, 1, kReadSliceMs);
  c_.port->SetState(9600, 8, 0, 0);
  c_.port->SetTimeouts(1, slice_ms_);
  // The reply is not needed here; a failure has shown its own message.
  c_.port->ChooseMethod(method_);
  return true;
}

VcomJob::Read VcomJob::ReadExact(uint8_t* out, uint32_t n) {
  uint32_t got = 0, waited = 0;
  while (got < n) {
    if (Stopped()) return Read::kStopped;
    uint32_t done = 0;
    if (c_.port->Read(out + got, n - got, done, kInfinite) != 0) return Read::kShort;
    got += done;
    // A read that comes back short has waited its whole slice.
    if (got < n && (waited += slice_ms_) >= c_.port_timeout_ms) return Read::kShort;
  }
  return Read::kWhole;
}

bool VcomJob::WriteAll(const uint8_t* data, uint32_t n) {
  uint32_t done = 0;
  return c_.port->Write(data, n, done, kInfinite) == 0 && done == n;
}

std::optional<uint32_t> VcomJob::ReadWord() {
  uint8_t word[kWordSize];
  if (ReadExact(word, kWordSize) != Read::kWhole) return std::nullopt;
  return ReadLe32(word);
}

bool VcomJob::SendHeader(const std::vector<uint8_t>& head, const Texts& texts) {
  if (!WriteAll(head.data(), static_cast<uint32_t>(head.size()))) return Fail(texts.head);
  return ReadWord() ? true : Fail(texts.ack);
}

bool VcomJob::SendData(JobFile& file) {
  std::vector<uint8_t> block(kVcomBlock);
  for (uint64_t sent = 0; sent < file.length;) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(kVcomBlock, file.length - sent));
    if (!file.stream.read(reinterpret_cast<char*>(block.data()), n)) return FileChanged(c_, file);
    // A block the port took short would leave the board out of step with
    // the data: the job fails rather than go on without it.
    if (!WriteAll(block.data(), n)) return Fail("ACK error !");
    if (Stopped()) return false;
    sent += n;
    if (ReadWord() != n) return Fail("ACK error !");
    if (Stopped()) return false;
    PostEveryFifth(Percent(sent, file.length));
  }
  return true;
}

bool VcomJob::FollowProgress(uint32_t mask, const char* failure) {
  for (;;) {
    if (Stopped()) return false;
    const auto word = ReadWord();
    if (!word) return Fail("ACK error !");
    if (*word & kFailureHalf) return Fail(failure);
    const uint32_t percent = *word & mask;
    c_.Progress(percent);
    if (percent == 100) return true;
  }
}

bool VcomJob::Verify(JobFile& file, pc::ReplacementFile* copy) {
  std::vector<uint8_t> mine(kVcomBlock), theirs(kVcomBlock);
  for (uint64_t compared = 0; compared < file.length;) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(kVcomBlock, file.length - compared));
    if (!file.stream.read(reinterpret_cast<char*>(mine.data()), n)) return FileChanged(c_, file);
    if (ReadExact(theirs.data(), n) != Read::kWhole) return false;
    if (copy) copy->Write(theirs.data(), n);
    if (Stopped()) return false;
    const bool same = CompareBuffers(mine.data(), theirs.data(), n);
    uint8_t verdict[kWordSize];
    WriteLe32(verdict, same ? n : 0);
    if (!WriteAll(verdict, kWordSize) || !same) return false;
    if (Stopped()) return false;
    compared += n;
    PostEveryFifth(Percent(compared, file.length));
  }
  return true;
}

// A job that went through is done only when its file still is what was
// sent or compared.
bool Done(const TransferContext& c, const JobFile& file, bool went_through) {
  return went_through && (file.Unchanged() || FileChanged(c, file));
}

// A verify compares as many bytes as the header it sends announces, and
// the board sends that many: a file of another length would leave the
// board waiting for verdicts the PC never sends, and take the next job's
// bytes for them. Such a verify fails before anything is sent (silently,
// as the verifies' other failures).
bool SameLength(const JobFile& file, uint32_t announced) { return file.length == announced; }

std::vector<uint8_t> Bytes(const RAW_TRANSFER_HEAD& head) {
  const auto bytes = head.ToBytes();
  return {bytes.begin(), bytes.end()};
}

// Raw burns and the SDRAM download: header, data, then (burns) the board's
// progress.
bool RawBurn(const TransferContext& c, uint8_t method, const Texts& texts, const std::string& port_name,
             const std::string& path, uint32_t address, RAW_TRANSFER_HEAD* kept, uint64_t skip = 0) {
  VcomJob job(c, method);
  if (!job.Open(port_name)) return false;
  JobFile file;
  if (!OpenJobFile(c, path, "File Open error\n", file, skip)) return false;
  const RAW_TRANSFER_HEAD head{0, static_cast<uint32_t>(file.length), address};
  if (kept) *kept = head;
  if (!job.SendHeader(Bytes(head), texts) || !job.SendData(file)) return false;
  if (!kept) return Done(c, file, true);  // the SDRAM download has no burn phase
  file.stream.close();
  c.Progress(0);
  c.SetColour(kBurnColour);
  return Done(c, file, job.FollowProgress(kRawPercent, "Burn error"));
}

bool RawVerify(const TransferContext& c, uint8_t method, const Texts& texts, const std::string& port_name,
               const std::string& path, RAW_TRANSFER_HEAD head, uint64_t skip = 0) {
  c.Progress(0);
  c.SetColour(kVerifyColour);
  VcomJob job(c, method);
  if (!job.Open(port_name)) return false;
  JobFile file;
  if (!OpenJobFile(c, path, "File Open error\n", file, skip) || !SameLength(file, head.length)) return false;
  head.flag = kModeVerify;
  return Done(c, file, job.SendHeader(Bytes(head), texts) && job.Verify(file, nullptr));
}

bool ImageBurn(const TransferContext& c, uint8_t method, const Texts& texts, const std::string& port_name,
               const std::string& path, const ImageFields& fields, NORBOOT_NAND_HEAD& kept) {
  VcomJob job(c, method);
  if (!job.Open(port_name)) return false;
  JobFile file;
  if (!OpenJobFile(c, path, "File Open error\n", file)) return false;
  kept = ImageBurnHead(fields, static_cast<uint32_t>(file.length), method != kTargetNorImage);
  if (!job.SendHeader(kept.ToBytes(true), texts) || !job.SendData(file)) return false;
  file.stream.close();
  c.Progress(0);
  c.SetColour(kBurnColour);
  return Done(c, file, job.FollowProgress(kImagePercent, "Burn error"));
}

bool ImageVerify(const TransferContext& c, uint8_t method, const Texts& texts, const std::string& port_name,
                 const std::string& path, NORBOOT_NAND_HEAD head, bool keep_copy) {
  c.Progress(0);
  c.SetColour(kVerifyColour);
  VcomJob job(c, method);
  if (!job.Open(port_name)) return false;
  JobFile file;
  if (!OpenJobFile(c, path, "File Open error\n", file) || !SameLength(file, head.length)) return false;
  const std::filesystem::path compared(path);
  // "_<name>" beside the compared file.
  pc::ReplacementFile copy(compared.parent_path() / std::string(1, '_').append(compared.filename().string()));
  if (keep_copy && !copy.Open()) {
    c.Show("Open file failed in cpoy file");
    return false;
  }
  head.mode = kModeVerify;
  const bool same = job.SendHeader(head.ToBytes(true), texts) && job.Verify(file, keep_copy ? &copy : nullptr);
  // The copy holds what the board sent, also when it differed.
  if (keep_copy && !copy.Commit()) {
    c.Show("Open file failed in cpoy file");
    return false;
  }
  return Done(c, file, same);
}

bool Modify(const TransferContext& c, uint8_t method, const Texts& texts, const std::string& port_name,
            uint32_t number, uint32_t type) {
  VcomJob job(c, method);
  if (!job.Open(port_name)) return false;
  NORBOOT_NAND_HEAD head;
  head.mode = kModeModify;
  head.number = number;
  head.type = type;
  if (!job.SendHeader(head.ToBytes(true), texts)) return false;
  const auto reply = job.ReadWord();
  job.Close();
  if (!reply) {
    if (!job.Stopped()) c.Show("ACK error !");
    return false;
  }
  const bool done = (*reply & kFailureHalf) == 0;
  c.Show(done ? "Modify OK" : "Modify Error");
  return done;
}

bool Erase(const TransferContext& c, uint8_t method, const Texts& texts, const std::string& port_name, bool all,
           uint32_t number) {
  VcomJob job(c, method);
  if (!job.Open(port_name)) return false;
  NORBOOT_NAND_HEAD head;
  head.mode = kModeErase;
  head.number = all ? kEraseAllImages : number;
  return job.SendHeader(head.ToBytes(true), texts) && job.FollowProgress(kRawPercent, "Erase error");
}

const Texts kSdramTexts{"Write SDRAM head error\n", "SDRAM head ACK error !"};
const Texts kRawNorTexts{"Write RAW NOR head error"};
const Texts kNandRomTexts{"Write RAW NAND head error"};
const Texts kSpiTexts{"Write SPI head error"};
const Texts kNorTexts{"Write NOR head error"};
const Texts kNandTexts{"Write NAND head error"};
const Texts kSilent{nullptr};

}  // namespace

bool SdramDownloadVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                       uint32_t address, bool run) {
  const uint32_t word = run ? address | kRunFlag : address;
  return RawBurn(context, kTargetSdram, kSdramTexts, port_name, path, word, nullptr);
}

bool NorRawBurnVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                    uint32_t flash_offset, RAW_TRANSFER_HEAD& kept) {
  context.Progress(0);
  context.SetColour(kDataColour);
  return RawBurn(context, kTargetRawNor, kRawNorTexts, port_name, path, flash_offset, &kept);
}

bool NandRomBurnVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                     uint32_t image_count, RAW_TRANSFER_HEAD& kept) {
  context.Progress(0);
  context.SetColour(kDataColour);
  return RawBurn(context, kTargetNandRom, kNandRomTexts, port_name, path, image_count, &kept, kNandRomHeadSize);
}

bool SpiRawBurnVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                    RAW_TRANSFER_HEAD& kept) {
  context.Progress(0);
  context.SetColour(kDataColour);
  return RawBurn(context, kTargetRawSpi, kSpiTexts, port_name, path, 0, &kept);
}

bool NorRawVerifyVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                      const RAW_TRANSFER_HEAD& kept) {
  return RawVerify(context, kTargetRawNor, kRawNorTexts, port_name, path, kept);
}

bool NandRomVerifyVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                       const RAW_TRANSFER_HEAD& kept) {
  return RawVerify(context, kTargetNandRom, kNandRomTexts, port_name, path, kept, kNandRomHeadSize);
}

bool SpiRawVerifyVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                      const RAW_TRANSFER_HEAD& kept) {
  return RawVerify(context, kTargetRawSpi, kSpiTexts, port_name, path, kept);
}

bool NorImageBurnVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                      const ImageFields& fields, NORBOOT_NAND_HEAD& kept) {
  return ImageBurn(context, kTargetNorImage, kNorTexts, port_name, path, fields, kept);
}

bool NandImageBurnVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                       const ImageFields& fields, NORBOOT_NAND_HEAD& kept) {
  return ImageBurn(context, kTargetNandImage, kNandTexts, port_name, path, fields, kept);
}

bool SpiImageBurnVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                      const ImageFields& fields, NORBOOT_NAND_HEAD& kept) {
  return ImageBurn(context, kTargetSpiImage, kSpiTexts, port_name, path, fields, kept);
}

bool NorImageVerifyVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                        const NORBOOT_NAND_HEAD& kept) {
  return ImageVerify(context, kTargetNorImage, kNorTexts, port_name, path, kept, false);
}

bool NandImageVerifyVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                         const NORBOOT_NAND_HEAD& kept, uint32_t number) {
  NORBOOT_NAND_HEAD head = kept;
  head.number = number;
  return ImageVerify(context, kTargetNandImage, kNandTexts, port_name, path, head, true);
}

bool SpiImageVerifyVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                        const NORBOOT_NAND_HEAD& kept, uint32_t number) {
  NORBOOT_NAND_HEAD head = kept;
  head.number = number;
  return ImageVerify(context, kTargetSpiImage, kSpiTexts, port_name, path, head, false);
}

bool NorImageModifyVcom(const TransferContext& context, const std::string& port_name, uint32_t number,
                        uint32_t flags) {
  return Modify(context, kTargetNorImage, {"NOR write modify head error !!!"}, port_name, number, flags);
}

bool NandImageModifyVcom(const TransferContext& context, const std::string& port_name, uint32_t number,
                         uint32_t type) {
  return Modify(context, kTargetNandImage, kSilent, port_name, number, type);
}

bool SpiImageModifyVcom(const TransferContext& context, const std::string& port_name, uint32_t number,
                        uint32_t type) {
  return Modify(context, kTargetSpiImage, kSilent, port_name, number, type);
}

bool NorEraseVcom(const TransferContext& context, const std::string& port_name, bool all, uint32_t number) {
  return Erase(context, kTargetNorImage, {"Write NOR Erase head error"}, port_name, all, number);
}

bool NandEraseVcom(const TransferContext& context, const std::string& port_name, bool all, uint32_t number) {
  return Erase(context, kTargetNandImage, kSilent, port_name, all, number);
}

bool SpiEraseVcom(const TransferContext& context, const std::string& port_name, bool all, uint32_t number) {
  return Erase(context, kTargetSpiImage, kSilent, port_name, all, number);
}

VcomTableRead ReadImageTableVcom(CVcomPort& port, std::vector<NORBOOT_NAND_HEAD>& table) {
  table.clear();
  uint8_t word[kWordSize];
  uint32_t done = 0;
  if (port.Read(word, kWordSize, done, kInfinite) != 0 || done != kWordSize) return VcomTableRead::kNoCount;
  const auto count = static_cast<int32_t>(ReadLe32(word));
  if (count <= 0) return VcomTableRead::kOk;
  std::vector<uint8_t> records(ImageTableBytes(static_cast<uint32_t>(count), true));
  if (port.Read(records.data(), static_cast<uint32_t>(records.size()), done, kInfinite) != 0 ||
      done != records.size())
    return VcomTableRead::kShortTable;
  table = ParseImageTable(records, static_cast<uint32_t>(count), true);
  return VcomTableRead::kOk;
}

}  // namespace writer
