/*
 * Simulates a board as a host sees it over the bus: it answers command blocks, keeps its memories
 * and image tables, and changes stage when a downloaded program runs. Execute takes the lock, lets
 * Update apply whatever the clock has made due, picks an injected fault and hands the command to
 * Perform, which sends it to BootCommand or WriterCommand by stage. Writer transfers take several
 * commands: a header opens operation_, data pieces advance its cursor, and FinishDownload closes a
 * store and settles last_status_, which the host then queries. The private helpers expect mutex_
 * to be held already.
 */
#include "board.h"

#include "board_format.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace boardsim {
namespace {

// First byte of a boot stage command; the second byte then says which command it is.
constexpr uint8_t kIbrPrefix = 0x06;
constexpr uint8_t kIbrRun = 0x60;
// Largest piece one data command may carry; longer ones are refused, so a host must split its
// transfers.
constexpr uint32_t kMaxPiece = 65536;
constexpr uint8_t kCheckCondition = pc::device::kScsiCheckCondition;
// Sense keys.
constexpr uint8_t kNotReady = 0x02;
constexpr uint8_t kIllegalRequest = 0x05;
// An image number that turns an erase into a range of units taken from the record's two address
// fields.
constexpr uint32_t kEraseRange = 0xFFFFFFFE;
// No clock reading gets this far in practice, so a stage scheduled with it leaves the board off
// the bus.
constexpr uint64_t kNeverDue = UINT64_MAX;
// The production disks' first partition starts here; the table is in sector 0.
constexpr uint64_t kFirstPartition = 2048;

// Writes byte by byte, so the result does not depend on the host's byte order: 0x00012345 becomes
// 45 23 01 00.
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Text past 63 characters is cut by snprintf; arguments the format does not use are ignored.
std::string Format(const char* format, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

// The transfer the last header opened: data to store ('c') or to give back
// ('d').
struct Board::Operation {
  // The first three kinds work directly on `memory` from `address`; the image kinds go through
  // `data`, and only a store needs `medium`.
  enum Kind { kSdram, kRawStore, kRawRead, kImageStore, kImageRead } kind;
  SparseMemory* memory = nullptr;  // raw transfers
  ImageMedium* medium = nullptr;   // image transfers
  ImageEntry entry;
  uint64_t address = 0;
  uint64_t length = 0;  // 0 on a raw read: up to the end of the memory
  bool run = false;
  // Bytes moved so far. A store is complete when this reaches `length`.
  uint64_t cursor = 0;
  std::vector<uint8_t> data;  // image data gathered or given back
};

// Flash starts erased (0xFF), the card and the NAND disk start as zeros. The sizes are widened
// before multiplying: 32768 blocks of 131072 bytes are 2^32, which would wrap to 0 in 32 bits. The
// SPI unit is kept at 1 or more because ImageHeader divides by it.
Board::Board(pc::Clock& clock, BoardConfig config)
    : nand{SparseMemory(uint64_t{config.nand_blocks} * config.nand_block_bytes, 0xFF), config.nand_block_bytes, {}},
      spi_images{SparseMemory(uint64_t{config.spi_kb} * 1024, 0xFF), std::max(config.spi_start_unit, 1u), {}},
      sd{SparseMemory(uint64_t{config.sd_mb} << 20, 0), 512, {}},
      nor_images{SparseMemory(uint64_t{config.nor_kb} * 1024, 0xFF), 1, {}},
      nand_disk_bytes(uint64_t{config.nand_blocks} * config.nand_block_bytes, 0),
      clock_(clock),
      config_(std::move(config)),
      stage_(config_.stage) {
  // Family 0 has stages of its own, so a configuration that names the general boot ROM or writer
  // stage is mapped to the older counterpart.
  if (config_.family == 0 && stage_ == Stage::kBootRom) stage_ = Stage::kOlderFirstStage;
  if (config_.family == 0 && stage_ == Stage::kWriter) stage_ = Stage::kOlderWriter;
}

Board::~Board() = default;

// Makes the caller wait as long as the link would need. At 20000000 bytes per second a piece of
// 65536 bytes adds 3276 microseconds and sleeps, while one of 512 adds 25 and returns at once
// until such pieces have added up to the lead. The sleep happens after the lock is released, so
// other threads can still book their own time.
void Board::PaceLink(uint64_t bytes) {
  const uint64_t rate = config_.link_bytes_per_s;
  if (rate == 0 || bytes == 0) return;
  using namespace std::chrono;
  // Small pieces add up before the caller waits: a sleep costs more than
  // one of them takes at a high speed.
  constexpr auto kLead = milliseconds(2);
  const steady_clock::time_point now = steady_clock::now();
  steady_clock::time_point due;
  {
    std::lock_guard lock(pace_mutex_);
    // Starting from `now` when the link has been idle keeps idle time from being saved up as
    // credit for a later burst.
    pace_due_ = std::max(pace_due_, now) + microseconds(bytes * 1000000 / rate);
    due = pace_due_;
  }
  if (due - now >= kLead) std::this_thread::sleep_until(due);
}

// Applies changes whose time has come. Nothing happens between calls, so a function that depends
// on the stage or the bus calls this first, with mutex_ held.
void Board::Update() {
  const uint64_t now = clock_.NowMs();
  if (pending_ && now >= pending_->second) {
    stage_ = pending_->first;
    pending_.reset();
    on_bus_ = true;
    // A new appearance gets a new number, and the transfer and boot addresses of the previous
    // stage do not carry over into it.
    ++generation_;
    operation_.reset();
    ibr_address_ = ibr_cursor_ = ibr_written_ = 0;
    Log(Format("appears as %04x", ProductIdOf()));
  }
  // The contents go when the erase is due, not when it was asked for; until then query kind 2
  // answers 1. Without a due time the erase does not end here.
  if (spi_erasing_ && spi_erase_due_ && now >= *spi_erase_due_) {
    spi.EraseAll();
    spi_images.table.clear();
    spi_erasing_ = false;
    last_status_ = 0;
  }
}

// The families 1 to 3 pick the column: family 2 in the writer stage gives index 1, so 0x5595.
// Family 0 is clamped to the first column, but the older stages have fixed numbers and do not use
// it.
uint16_t Board::ProductIdOf() const {
  static constexpr uint16_t kBoot[] = {0x9396, 0x9596, 0x9296};
  static constexpr uint16_t kWriter[] = {0x5593, 0x5595, 0x5592};
  const int family = std::clamp(config_.family, 1, 3) - 1;
  switch (stage_) {
    case Stage::kBootRom:
      return kBoot[family];
    case Stage::kWriter:
      return kWriter[family];
    case Stage::kOlderFirstStage:
      return 0xB190;
    case Stage::kOlderSecondStage:
      return 0xB191;
    case Stage::kOlderWriter:
      return 0xB192;
  }
  return 0;
}

// The board leaves the bus at once, while stage_ keeps its old value until Update finds the time
// reached. Scheduled at 1000 ms with a delay of 500, commands get ENODEV until the clock shows
// 1500; with no delay given the board stays away.
void Board::ScheduleStage(Stage next, std::optional<uint32_t> delay) {
  on_bus_ = false;
  pending_ = {next, delay ? clock_.NowMs() + *delay : kNeverDue};
}

bool Board::IsBootStage() const { return stage_ == Stage::kBootRom || stage_ == Stage::kOlderFirstStage; }

bool Board::Present() {
  std::lock_guard lock(mutex_);
  Update();
  // Two separate reasons for absence: on_bus_ is false during a change of stage, dropped_ after an
  // unplug or a drop-off fault. A stage that falls due while dropped is still entered, but the
  // board shows only after Replug.
  return on_bus_ && !dropped_;
}

Stage Board::CurrentStage() {
  std::lock_guard lock(mutex_);
  Update();
  return stage_;
}

uint16_t Board::ProductId() {
  std::lock_guard lock(mutex_);
  Update();
  return ProductIdOf();
}

// Tells one appearance from the next even when the product id is the same, as after an image that
// returns the board to its present stage.
uint32_t Board::Generation() {
  std::lock_guard lock(mutex_);
  Update();
  return generation_;
}

StorageDescriptor Board::Descriptor() {
  std::lock_guard lock(mutex_);
  Update();
  StorageDescriptor d;
  d.bus_type = pc::device::kBusTypeUsb;
  d.removable = true;
  // The older second stage counts as not yet a writer and still shows the boot texts.
  const bool writer = !IsBootStage() && stage_ != Stage::kOlderSecondStage;
  d.vendor = writer && config_.writer_vendor_text ? "Halvern" : config_.boot_vendor;
  d.product = writer ? "Writer Disk" : config_.boot_product;
  d.revision = config_.ibr_revision == 1 ? "1.00" : "2.00";
  return d;
}

void Board::Unplug() {
  std::lock_guard lock(mutex_);
  // Just the connection is lost: the stage, the memories and a pending stage change stay as they
  // are.
  dropped_ = true;
  Log("unplugged");
}

void Board::Replug() {
  std::lock_guard lock(mutex_);
  dropped_ = false;
  ++generation_;
}

void Board::InjectFault(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
}

void Board::RunLoader(uint32_t address) {
  std::lock_guard lock(mutex_);
  Log(Format("run %08x", address));
  // The stage changes in place: unlike ScheduleStage this neither leaves the bus nor raises the
  // generation.
  stage_ = config_.family == 0 ? Stage::kOlderWriter : Stage::kWriter;
  sdram_run = true;
  sdram_run_address = address;
}

void Board::Note(std::string line) {
  std::lock_guard lock(mutex_);
  Log(std::move(line));
}

std::vector<std::string> Board::Transcript() {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so the caller can read it while other threads go on
  // logging.
  return transcript_;
}

void Board::ClearTranscript() {
  std::lock_guard lock(mutex_);
  transcript_.clear();
}

std::vector<std::pair<uint32_t, uint32_t>> Board::RegisterWrites() {
  std::lock_guard lock(mutex_);
  return register_writes_;
}

std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Board::ParametersSet() {
  std::lock_guard lock(mutex_);
  return parameters_;
}

// Finds the first queued fault that fits the command, in the order they were injected; -1 in a
// field matches anything. A fault that does not fit stays queued for a later command.
std::optional<Fault> Board::TakeFault(const uint8_t* cdb, int key) {
  const bool kinds = cdb[0] == 'e' || cdb[0] == 'f';
  const bool status_query = cdb[0] == 'e' && cdb[6] == 3;
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->command != -1 && it->command != key) continue;
    // Byte 6 is compared just for 'e' and 'f', so a fault limited to a kind cannot hit a data or
    // header command.
    if (it->command_kind != -1 && (!kinds || it->command_kind != cdb[6])) continue;
    // A status byte fault waits for the status query ('e' kind 3), since it would overwrite the
    // first byte of some other reply.
    if (it->kind == FaultKind::kStatusByte && !status_query) continue;
    // Copied before the erase below, which invalidates the iterator.
    Fault fault = *it;
    if (--it->times == 0) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

// The return value is the transport's outcome as an errno value. A refusal by the board itself
// returns 0 and is reported through the SCSI status and sense bytes in the block.
int Board::Execute(PassThroughBlock& block, uint8_t* data) {
  std::lock_guard lock(mutex_);
  Update();
  const uint8_t* cdb = block.Cdb();
  // Boot commands share their first byte, so faults and log lines go by the second one.
  const int key = cdb[0] == kIbrPrefix ? cdb[1] : cdb[0];
  if (!on_bus_ || dropped_) {
    Log(Format("%02x: off the bus", static_cast<uint32_t>(key)));
    return ENODEV;
  }
  const uint32_t asked = block.DataTransferLength();
  const bool data_in = block.DataIn();
  const std::optional<Fault> fault = TakeFault(cdb, key);
  Reply reply;
  if (fault && fault->kind == FaultKind::kDropOff) {
    dropped_ = true;
    Log(Format("%02x: drops off the bus", static_cast<uint32_t>(key)));
    return ENODEV;
  }
  // These faults leave before Perform, so the command has no effect on the board.
  if (fault && fault->kind == FaultKind::kFail) return EIO;
  if (fault && fault->kind == FaultKind::kNoAnswer) return ETIMEDOUT;
  if (fault && fault->kind == FaultKind::kCheckCondition) {
    reply = {kCheckCondition, static_cast<uint8_t>(fault->value), 0};
    Log(Format("%02x: CHECK CONDITION (injected)", static_cast<uint32_t>(key)));
  } else {
    // Short data: a write reaches the board short; a read comes back short.
    const bool short_data = fault && fault->kind == FaultKind::kShortData;
    // With 4096 bytes asked and a fault value of 1000, a write hands the board just 1000 bytes. A
    // read is performed in full, and only the reported length drops to 1000.
    const uint32_t n = short_data && !data_in ? std::min(asked, fault->value) : asked;
    // Cleared first, so bytes that a reply does not fill read as zero and not as the caller's old
    // contents.
    if (data_in && data) std::fill_n(data, asked, 0);
    reply = Perform(cdb, data, n);
    if (short_data) reply.moved = std::min(reply.moved, fault->value);
    // Changed in the reply alone: last_status_ keeps the board's real result for the next query.
    if (reply.status == 0 && fault && fault->kind == FaultKind::kStatusByte && data && asked > 0)
      data[0] = static_cast<uint8_t>(fault->value);
    if (reply.status == 0 && fault && fault->kind == FaultKind::kCorruptData && data && fault->value < reply.moved)
      data[fault->value] ^= 0xFF;
    if (reply.status == 0 && fault && fault->kind == FaultKind::kTableCount && cdb[0] == 'b' && cdb[7] == 0 && data &&
        asked >= 4)
      PutLe32(data, fault->value);
  }
  block.SetScsiStatus(reply.status);
  // A refused command reports no data moved.
  block.SetDataTransferLength(reply.status ? 0 : reply.moved);
  // Old sense data must not survive into this answer, so the area is cleared even on success.
  std::fill(block.bytes.begin() + PassThroughBlock::kSenseOffset, block.bytes.end(), 0);
  if (reply.status && block.SenseInfoLength() >= 14) {
    uint8_t* sense = &block.bytes[PassThroughBlock::kSenseOffset];
    sense[0] = 0x70;  // fixed format, current error
    sense[2] = reply.sense_key;
    sense[7] = 10;
  }
  // Checked after Perform: the run has taken effect and the stage change is scheduled, but the
  // host sees a timeout.
  if (cdb[0] == kIbrPrefix && cdb[1] == kIbrRun && !config_.run_answers) return ETIMEDOUT;
  return 0;
}

// Boot stages take just the prefixed commands and the later stages refuse those. The older second
// stage accepts headers and data ('a' and 'c') and nothing else, enough to download the writer.
Board::Reply Board::Perform(const uint8_t* cdb, uint8_t* data, uint32_t n) {
  if (cdb[0] == kIbrPrefix) {
    if (!IsBootStage()) {
      Log(Format("06 %c: CHECK CONDITION", cdb[1]));
      return {kCheckCondition, kIllegalRequest, 0};
    }
    return BootCommand(cdb, data, n);
  }
  if (IsBootStage() || (stage_ == Stage::kOlderSecondStage && cdb[0] != 'a' && cdb[0] != 'c')) {
    Log(Format("%c: CHECK CONDITION", cdb[0]));
    return {kCheckCondition, kIllegalRequest, 0};
  }
  return WriterCommand(cdb, data, n);
}

Board::Reply Board::BootCommand(const uint8_t* cdb, uint8_t* data, uint32_t n) {
  const uint32_t word = Le32(cdb + 2);
  // The count is the low 24 bits, so the top byte of the word plays no part in a length.
  const uint32_t count = word & 0xFFFFFF;
  // The information replies are as long as the boot ROM makes them.
  const uint32_t info = config_.ibr_reply_bytes ? std::min(n, *config_.ibr_reply_bytes) : n;
  switch (cdb[1]) {
    case 'Q':
      Log(Format("Q %u", cdb[2]));
      return {0, 0, info};
    case 'U':
      // Sets the load address and restarts the count of loaded bytes, so a run after this needs
      // new data first.
      ibr_address_ = ibr_cursor_ = word;
      ibr_written_ = 0;
      Log(Format("U %08x", word));
      return {0, 0, info};
    case 'R':
      // Selects the register for the 'S' commands that follow. The address does not advance, so
      // repeated writes are recorded against the same register.
      register_address_ = word;
      Log(Format("R %08x", word));
      return {0, 0, info};
    case 'S':
      register_writes_.push_back({register_address_, word});
      Log(Format("S %08x", word));
      return {0, 0, info};
    case 'q':
      Log(Format("q %u", count));
      if (data) sdram.Read(ibr_cursor_, data, std::min(n, count));
      ibr_cursor_ += count;
      return {0, 0, n};
    case 'r':
      Log(Format("r %u", count));
      if (count > kMaxPiece || !data) return {kCheckCondition, kIllegalRequest, 0};
      // Pieces join up through the cursor: after 'U' with 0x8000, two pieces of 4096 bytes land at
      // 0x8000 and 0x9000. The cursor moves by what was stored, so a short write leaves it at the
      // end of the real data.
      sdram.Write(ibr_cursor_, data, std::min(n, count));
      ibr_cursor_ += std::min(n, count);
      ibr_written_ += std::min(n, count);
      return {0, 0, n};
    case kIbrRun:
      // A run without loaded data is answered as a success, yet no stage change follows; the host
      // notices by the board not reappearing.
      if (ibr_written_ == 0) {
        Log("run: nothing loaded");
        return {0, 0, n};
      }
      Log(Format("run %08x", ibr_address_));
      ScheduleStage(stage_ == Stage::kOlderFirstStage ? Stage::kOlderSecondStage : Stage::kWriter,
                    config_.run_delay_ms);
      return {0, 0, n};
    default:
      Log(Format("06 %02x: CHECK CONDITION", cdb[1]));
      return {kCheckCondition, kIllegalRequest, 0};
  }
}

Board::Reply Board::WriterCommand(const uint8_t* cdb, uint8_t* data, uint32_t n) {
  switch (cdb[0]) {
    case 'a':
      Log(Format("a %u %u sel %u", cdb[6], n, cdb[1]));
      return Header(cdb[6], data, n);
    case 'b':
      Log(Format("b %u %u %u", cdb[6], cdb[7], n));
      return ReadTable(cdb[6], cdb[7], data, n);
    case 'c':
      Log(Format("c %u", n));
      return SendData(data, n);
    case 'd':
      Log(Format("d %u", n));
      return ReadData(data, n);
    case 'e':
      Log(Format("e %u %u", cdb[6], cdb[7]));
      return Query(cdb[6], cdb[7], data, n);
    case 'f':
      Log(Format("f %u %u", cdb[6], n));
      return SetParameter(cdb[6], data, n);
    default:
      Log(Format("%02x: CHECK CONDITION", cdb[0]));
      return {kCheckCondition, kIllegalRequest, 0};
  }
}

Board::Reply Board::Header(uint8_t target, const uint8_t* data, uint32_t n) {
  // A new header abandons an unfinished transfer, even when the header itself is then refused.
  operation_.reset();
  if (target == 3) return ImageHeader(nand, data, n);
  if (target == 5) return ImageHeader(spi_images, data, n);
  if (target == 7) {
    // No card: every SD job is refused, as a board's card driver would.
    if (!config_.sd_present) return {kCheckCondition, kNotReady, 0};
    return ImageHeader(sd, data, n);
  }
  if (target == 8 || target == 9) return PartitionHeader(target == 8, data, n);
  // The raw targets: 0 is SDRAM, 2 NOR flash and 6 SPI flash. Their record is three words: flag,
  // length and address.
  const bool raw = target == 0 || target == 2 || target == 6;
  if (!raw || n < 12 || !data || (stage_ == Stage::kOlderSecondStage && target != 0))
    return {kCheckCondition, kIllegalRequest, 0};
  auto op = std::make_unique<Operation>();
  const uint32_t flag = Le32(data), length = Le32(data + 4), address = Le32(data + 8);
  op->address = address;
  op->length = length;
  if (target == 0) {
    op->kind = Operation::kSdram;
    op->memory = &sdram;
    // For SDRAM the flag asks for a run after the download; for the flashes below it chooses
    // between store and read.
    op->run = flag == 1;
  } else {
    op->memory = target == 2 ? &nor : &spi;
    if (flag == 0)
      op->kind = Operation::kRawStore;
    else if (flag == 3)
      op->kind = Operation::kRawRead;
    else
      return {kCheckCondition, kIllegalRequest, 0};
  }
  // A store stays at status 1 until FinishDownload settles it; a read has nothing to wait for.
  last_status_ = op->kind == Operation::kRawRead ? 0 : 1;
  operation_ = std::move(op);
  // A store of no bytes gets no piece that could complete it, so it is finished here. That lets a
  // header with length 0 and the run flag start code already in SDRAM.
  if (operation_->kind != Operation::kRawRead && length == 0) FinishDownload();
  return {0, 0, n};
}

// The same fields sit at different offsets in the two record forms, so the type, the addresses and
// the name length come from the form. Only the first three words are common to both.
Board::Reply Board::ImageHeader(ImageMedium& medium, const uint8_t* data, uint32_t n) {
  const RecordForm& form = ImagesIn60ByteForm() ? kRecord60 : kRecord44;
  if (n < form.size || !data) return {kCheckCondition, kIllegalRequest, 0};
  const uint32_t mode = Le32(data), length = Le32(data + 4), number = Le32(data + 8);
  const uint32_t type = Le32(data + form.type), a1 = Le32(data + form.address1), a2 = Le32(data + form.address2);
  switch (mode) {
    case 0: {  // burn: the data follows with 'c'
      auto op = std::make_unique<Operation>();
      op->kind = Operation::kImageStore;
      op->medium = &medium;
      op->length = length;
      op->entry.number = number;
      std::copy_n(data + 12, form.name, op->entry.name.begin());
      op->entry.type = type;
      op->entry.execute = a1;
      op->entry.address2 = a2;
      // Stays 1 until all data is in and the image has been stored.
      last_status_ = 1;
      operation_ = std::move(op);
      if (length == 0) FinishDownload();
      return {0, 0, n};
    }
    case 1: {  // modify the type of one image
      // An unknown number does not refuse the command; the host learns of it from the status
      // query. Erasing a single image works the same way.
      ImageEntry* entry = medium.Find(number);
      if (entry) entry->type = type;
      last_status_ = entry ? 0 : 1;
      return {0, 0, n};
    }
    case 2:  // erase
      last_status_ = 0;
      // The special numbers are tested before the number is looked up as an image. Erase-all with
      // a non-zero address field is a range as well, with its units taken unscaled.
      if (number == kEraseSystemArea) {
        medium.EraseSystemImages();
      } else if (number == kEraseRange) {
        // The production writer's range: SPI flash in 64 KB blocks, the others in their own units.
        const uint32_t scale = &medium == &spi_images ? std::max(0x10000 / medium.unit, 1u) : 1;
        // The second address is the first block and the first address the last one, inclusive.
        // With 4096-byte units the scale is 16, so blocks 2 to 3 become units 32 to 63.
        medium.EraseRange(a2 * scale, a1 * scale + (scale - 1));
      } else if (number != kEraseAll) {
        // Looked up before the erase, since afterwards the entry can no longer be found.
        last_status_ = medium.Find(number) ? 0 : 1;
        medium.EraseImage(number);
      } else if (a1 != 0 || a2 != 0) {
        medium.EraseRange(a2, a1);
      } else if (&medium == &spi_images) {
        // A full SPI erase takes time: it is merely started here and Update completes it. The
        // other media are erased at once.
        spi_erasing_ = true;
        spi_erase_due_ = config_.spi_erase_ms ? std::optional(clock_.NowMs() + *config_.spi_erase_ms) : std::nullopt;
        last_status_ = 1;
      } else {
        medium.bytes.EraseAll();
        medium.table.clear();
      }
      return {0, 0, n};
    case 3: {  // verify: the image's data goes back with 'd'
      const ImageEntry* entry = medium.Find(number);
      if (!entry) return {kCheckCondition, kIllegalRequest, 0};
      auto op = std::make_unique<Operation>();
      op->kind = Operation::kImageRead;
      // The data is gathered when the header arrives, so the following 'd' commands read from this
      // copy.
      op->data = medium.Data(*entry);
      op->length = op->data.size();
      operation_ = std::move(op);
      last_status_ = 0;
      return {0, 0, n};
    }
    default:
      return {kCheckCondition, kIllegalRequest, 0};
  }
}

Board::Reply Board::SendData(const uint8_t* data, uint32_t n) {
  Operation* op = operation_.get();
  if (!op || !data || n > kMaxPiece || op->kind == Operation::kRawRead || op->kind == Operation::kImageRead)
    return {kCheckCondition, kIllegalRequest, 0};
  // A piece may carry a byte more than the transfer lacks (a one-byte piece
  // travels as two): the board takes what the header announced.
  const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(n, op->length - op->cursor));
  // With 4097 bytes announced and 4096 received, a last piece of two bytes gives take = 1. Image
  // data is gathered until complete, while raw data goes straight to memory.
  if (op->kind == Operation::kImageStore)
    op->data.insert(op->data.end(), data, data + take);
  else if (!op->memory->Write(op->address + op->cursor, data, take))
    return {kCheckCondition, kIllegalRequest, 0};
  op->cursor += take;
  // FinishDownload destroys the operation, so `op` must not be used after it. It also means an
  // open store has bytes outstanding, which keeps the subtraction above from going below zero.
  if (op->cursor == op->length) FinishDownload();
  // Reports the whole piece as moved, including a padding byte that was not stored.
  return {0, 0, n};
}

// Needs an open operation, so callers assign operation_ first. A raw store ends with status 0; an
// image store ends with 1 when the medium does not take it.
void Board::FinishDownload() {
  Operation& op = *operation_;
  last_status_ = 0;
  if (op.kind == Operation::kImageStore) {
    // The board chooses the place itself here, replacing the address that came in the header.
    if (op.medium == &nand && config_.places_nand_images) op.entry.address2 = nand.FirstFreeUnit(op.entry.number);
    last_status_ = op.medium->Store(op.entry, op.data) ? 0 : 1;
  }
  if (op.kind == Operation::kSdram) {
    sdram_run = op.run;
    sdram_run_address = static_cast<uint32_t>(op.address);
    // In the older second stage the downloaded program is the writer, so running it leads to the
    // next stage.
    if (op.run && stage_ == Stage::kOlderSecondStage) {
      Log(Format("run %08x", sdram_run_address));
      ScheduleStage(Stage::kOlderWriter, config_.download_delay_ms);
    } else if (op.run && config_.runs_downloaded_image) {
      Log(Format("run %08x", sdram_run_address));
      // The board goes away and returns in the stage it is in now, with a new generation.
      ScheduleStage(stage_, config_.image_run_delay_ms);
    }
  }
  operation_.reset();
}

Board::Reply Board::ReadData(uint8_t* data, uint32_t n) {
  Operation* op = operation_.get();
  if (!op || !data || n > kMaxPiece || (op->kind != Operation::kRawRead && op->kind != Operation::kImageRead))
    return {kCheckCondition, kIllegalRequest, 0};
  // The announced length does not limit a raw read; each piece continues at the cursor, and the
  // memory's own Read decides whether the range can be had.
  if (op->kind == Operation::kRawRead) {
    if (!op->memory->Read(op->address + op->cursor, data, n)) return {kCheckCondition, kIllegalRequest, 0};
  } else {
    // Past the image's end the flash reads erased.
    std::fill_n(data, n, 0xFF);
    // For an image of 5000 bytes read in pieces of 4096, the second piece gets 904 bytes of data
    // and 3192 of 0xFF.
    if (op->cursor < op->data.size())
      std::copy_n(op->data.begin() + static_cast<std::ptrdiff_t>(op->cursor),
                  std::min<uint64_t>(n, op->data.size() - op->cursor), data);
  }
  op->cursor += n;
  return {0, 0, n};
}

// The table command numbers the media differently from the headers: NAND is 1 here and 3 there.
ImageMedium* Board::MediumOf(uint8_t medium) {
  if (medium == 1) return &nand;
  if (medium == 2) return &spi_images;
  if (medium == 3) return &sd;
  return nullptr;
}

Board::Reply Board::ReadTable(uint8_t medium, uint8_t selector, uint8_t* data, uint32_t n) {
  ImageMedium* m = MediumOf(medium);
  if (!m || !data) return {kCheckCondition, kIllegalRequest, 0};
  if (medium == 3 && !config_.sd_present) return {kCheckCondition, kNotReady, 0};
  std::vector<uint8_t> reply;
  if (selector == 0) {
    reply.resize(4);
    PutLe32(reply.data(), static_cast<uint32_t>(m->table.size()));
  } else if (selector == 1) {
    reply = TableRecords(*m, ImagesIn60ByteForm());
  } else if (selector == 2 && medium == 3) {
    reply.resize(4);
    PutLe32(reply.data(), 1);  // a card is in
  } else {
    return {kCheckCondition, kIllegalRequest, 0};
  }
  // A long reply is cut to what was asked for; after a short one the rest stays zero from
  // Execute's clearing.
  std::copy_n(reply.begin(), std::min<size_t>(reply.size(), n), data);
  return {0, 0, n};
}

Board::Reply Board::Query(uint8_t kind, uint8_t index, uint8_t* data, uint32_t n) {
  if (!data || n < 4) return {kCheckCondition, kIllegalRequest, 0};
  uint32_t value = 0;
  // Kinds 9 to 11 ask about the NAND disk and 12 to 14 ask the same three things about the SD
  // disk: sectors, partition count, one partition.
  const bool nand_kind = kind >= 9 && kind <= 11;
  PartitionedDisk& disk = nand_kind ? nand_disk : sd_disk;
  const bool disk_ready = nand_kind ? nand_disk.ready : config_.sd_present;
  if (kind >= 9 && kind <= 14 && !disk_ready) return {kCheckCondition, kNotReady, 0};
  switch (kind) {
    case 9:
    case 12:
      value = DiskSectors(nand_kind);
      break;
    case 10:
    case 13:
      value = static_cast<uint32_t>(disk.partitions.size());
      break;
    case 11:
    case 14:
      // A partition answer is two words, start and size, so it needs 8 bytes where the other kinds
      // manage with 4.
      if (index >= disk.partitions.size() || n < 8) return {kCheckCondition, kIllegalRequest, 0};
      PutLe32(data, disk.partitions[index].first);
      PutLe32(data + 4, disk.partitions[index].second);
      return {0, 0, n};
    case 0:
      value = config_.nand_blocks;
      break;
    case 2:
      value = spi_erasing_ ? 1 : 0;
      break;
    case 3:
      // One byte only; the rest of the reply is zero.
      data[0] = last_status_;
      return {0, 0, n};
    case 4:
      // Size in MB: 1024 blocks of 131072 bytes give 128.
      value = static_cast<uint32_t>(nand.bytes.Size() >> 20);
      break;
    case 5:
      if (!config_.sd_present) return {kCheckCondition, kNotReady, 0};
      value = config_.sd_mb;
      break;
    case 6:
      std::copy_n(config_.nand_id.begin(), std::min<size_t>(n, 5), data);
      return {0, 0, n};
    case 7:
      // When the configuration expects a table value, the size reads 0 until parameter 6 has
      // supplied that value.
      value = !config_.spi_table_value || spi_value_ == *config_.spi_table_value ? config_.spi_kb : 0;
      break;
    case 8:
      value = config_.spi_id;
      break;
    default:
      return {kCheckCondition, kIllegalRequest, 0};
  }
  PutLe32(data, value);
  return {0, 0, n};
}

Board::Reply Board::SetParameter(uint8_t kind, const uint8_t* data, uint32_t n) {
  static constexpr uint8_t kKnown[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15};
  if (std::find(std::begin(kKnown), std::end(kKnown), kind) == std::end(kKnown))
    return {kCheckCondition, kIllegalRequest, 0};
  // These kinds are read as a 32-bit word below, so fewer than 4 bytes are refused before anything
  // is changed.
  const bool word = kind == 0 || kind == 1 || kind == 6 || kind == 9 || kind == 12;
  const bool no_data = kind == 7 || kind == 10;
  if (!no_data && (!data || (word && n < 4) || n < 1)) return {kCheckCondition, kIllegalRequest, 0};
  // Done before the parameter is recorded, so refused partitions leave no trace in parameters_.
  if (kind == 8 || kind == 11) {
    const Reply reply = SetPartitions(kind == 8, data, n);
    if (reply.status) return reply;
  }
  if (kind == 7) nand_disk.ready = true;
  // Only the value 3 starts a format; other values are accepted without effect.
  if ((kind == 9 || kind == 12) && Le32(data) == 3) last_status_ = FormatPartitions(kind == 9) ? 0 : 1;
  if (kind == 10) normal_boot_requested = true;
  // Leaves early so that the format's result is not overwritten by the 0 set below.
  if (kind == 9 || kind == 12) return {0, 0, n};
  parameters_.push_back({kind, data ? std::vector<uint8_t>(data, data + n) : std::vector<uint8_t>{}});
  if (kind == 0) nand.reserved_mb = Le32(data);
  if (kind == 1) sd.reserved_mb = Le32(data);
  if (kind == 6) spi_value_ = Le32(data);
  // The status after the normal-mode boot is still the format's.
  if (kind != 10) last_status_ = 0;
  // Must come last: it may format the card using the reserved size stored above, and its failure
  // has to replace the status 0 just set.
  NoteSdParameter(kind, data);
  return {0, 0, n};
}

// The SD card's port and format flag; the reserved size formats the card
// past it while the flag is set (status 1 when that fails).
void Board::NoteSdParameter(uint8_t kind, const uint8_t* data) {
  // The flag and the port have to arrive before the reserved size (kind 1), because that one
  // triggers the format.
  if (kind == 4) sd_format_enable_ = data[0] != 0;
  if (kind == 5) sd_port = data[0];
  if (kind == 1 && sd_format_enable_) last_status_ = FormatSdCard() ? 0 : 1;
}

// One FAT volume from the end of the reserved area to the end of the card.
bool Board::FormatSdCard() {
  const uint64_t offset = uint64_t{sd.reserved_mb} << 20;
  // A reserved area as large as the card leaves no room for a volume.
  if (!config_.sd_present || offset >= sd.bytes.Size()) return false;
  Log(Format("sd format port %u", sd_port));
  uint8_t type = 0;
  // For a 1024 MB card with 16 MB reserved this gives 1008 * 2048 = 2064384 sectors.
  const auto sectors = static_cast<uint32_t>((sd.bytes.Size() - offset) / 512);
  if (!FormatFatVolume(sd.bytes, offset, sectors, "SD", type)) return false;
  sd_formats.push_back(sd_port);
  return true;
}

// The sectors the two partitions can share: the disk past the reserved
// area, less the sectors before the first partition.
uint32_t Board::DiskSectors(bool nand_side) const {
  const uint64_t bytes = nand_side ? nand_disk_bytes.Size() : sd.bytes.Size();
  const uint64_t reserved = (uint64_t{nand_side ? nand.reserved_mb : sd.reserved_mb} << 20) + kFirstPartition * 512;
  // Compared before subtracting, as the unsigned difference would wrap to a huge size when the
  // reserved area fills the disk.
  return static_cast<uint32_t>(bytes > reserved ? (bytes - reserved) / 512 : 0);
}

// The SD disk begins past the card's reserved area; the NAND disk is the
// translation layer's own space.
uint64_t Board::DiskOffset(bool nand_side) const { return nand_side ? 0 : uint64_t{sd.reserved_mb} << 20; }

// Two partitions, the first at sector 2048, the second right after it, and
// the partition table in sector 0.
Board::Reply Board::SetPartitions(bool nand_side, const uint8_t* data, uint32_t n) {
  PartitionedDisk& disk = nand_side ? nand_disk : sd_disk;
  // The NAND disk has to be made ready with parameter 7 before it can be partitioned; the SD disk
  // just needs a card.
  if (n < 8 || (nand_side && !disk.ready) || (!nand_side && !config_.sd_present))
    return {kCheckCondition, kIllegalRequest, 0};
  constexpr uint64_t kFirst = kFirstPartition;
  // Kept in 64 bits so that the sum of two large sizes cannot wrap and pass the check.
  const uint64_t size1 = Le32(data), size2 = Le32(data + 4);
  if (size1 + size2 > DiskSectors(nand_side)) return {kCheckCondition, kIllegalRequest, 0};
  // Sizes of 100000 and 50000 sectors give partitions at 2048 and at 102048.
  disk.partitions = {{static_cast<uint32_t>(kFirst), static_cast<uint32_t>(size1)},
                     {static_cast<uint32_t>(kFirst + size1), static_cast<uint32_t>(size2)}};
  uint8_t mbr[512] = {};
  for (size_t i = 0; i < 2; ++i) {
    // Table entries are 16 bytes from offset 446: the type is at byte 4, the start sector at 8 and
    // the sector count at 12. Start sectors count from the disk's own beginning, not the card's.
    uint8_t* entry = mbr + 446 + 16 * i;
    entry[4] = 0x0C;  // FAT32 with LBA addressing
    PutLe32(entry + 8, disk.partitions[i].first);
    PutLe32(entry + 12, disk.partitions[i].second);
  }
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  (nand_side ? nand_disk_bytes : sd.bytes).Write(DiskOffset(nand_side), mbr, sizeof mbr);
  return {0, 0, n};
}

// Formats both partitions FAT and sets their types in the partition table.
// The volumes carry the labels the production writer looks for once the
// board boots in normal mode: NAND1-1 and NAND1-2, SD1-1 and SD1-2.
bool Board::FormatPartitions(bool nand_side) {
  PartitionedDisk& disk = nand_side ? nand_disk : sd_disk;
  SparseMemory& bytes = nand_side ? nand_disk_bytes : sd.bytes;
  const uint64_t base = DiskOffset(nand_side);
  // A disk without partitions counts as not formatted. One failed volume makes the whole result
  // false, but the loop still goes on to the other.
  disk.formatted = !disk.partitions.empty();
  for (size_t i = 0; i < disk.partitions.size(); ++i) {
    uint8_t type = 0;
    const auto [start, size] = disk.partitions[i];
    const std::string label = (nand_side ? "NAND1-" : "SD1-") + std::to_string(i + 1);
    if (!FormatFatVolume(bytes, base + uint64_t{start} * 512, size, label, type)) disk.formatted = false;
    // Replaces the type that SetPartitions put in the table, at offset 450 for the first partition
    // and 466 for the second.
    bytes.Write(base + 446 + 16 * i + 4, &type, 1);
  }
  Log(disk.formatted ? "formatted" : "format failed");
  return disk.formatted;
}

// A raw write (mode 0) or read-back (mode 3) of a partition's sectors; the
// record's start is the partition's start sector.
Board::Reply Board::PartitionHeader(bool nand_side, const uint8_t* data, uint32_t n) {
  if (n < kRecord60.size || !data) return {kCheckCondition, kIllegalRequest, 0};
  const PartitionedDisk& disk = nand_side ? nand_disk : sd_disk;
  const uint32_t mode = Le32(data), length = Le32(data + 4), start = Le32(data + kRecord60.address2);
  // The whole transfer must lie in one partition. In a partition of 1000 sectors at 2048, 512000
  // bytes fit from sector 2048 but not from 2049. The start is tested first, so the subtraction
  // cannot wrap.
  auto inside = [&](const std::pair<uint32_t, uint32_t>& p) {
    return start >= p.first && (uint64_t{start} - p.first) * 512 + length <= uint64_t{p.second} * 512;
  };
  if ((mode != 0 && mode != 3) || std::none_of(disk.partitions.begin(), disk.partitions.end(), inside))
    return {kCheckCondition, kIllegalRequest, 0};
  auto op = std::make_unique<Operation>();
  // From here on it is an ordinary raw transfer, served by SendData and ReadData with the address
  // already converted to bytes in the backing memory.
  op->kind = mode == 0 ? Operation::kRawStore : Operation::kRawRead;
  op->memory = nand_side ? &nand_disk_bytes : &sd.bytes;
  op->address = DiskOffset(nand_side) + uint64_t{start} * 512;
  op->length = length;
  last_status_ = mode == 0 ? 1 : 0;
  operation_ = std::move(op);
  // No data will follow an empty store, so it is completed at once.
  if (mode == 0 && length == 0) FinishDownload();
  return {0, 0, n};
}

}  // namespace boardsim
