/*
 * Builds the SCSI commands for the board's boot ROM and for its writer firmware, sends them and
 * records how they went. A public call fills a 10-byte CDB, MakeBlock adds direction, length and
 * time-out, and Run executes the block and judges the result. Run and Refuse leave the outcome in
 * the thread's g_last, where LastCommand finds it until the next command on that thread. The rest
 * converts records to and from little-endian bytes and reads ID tables; ApplySpiFlashIdTable joins
 * both halves.
 */
#include "updatepmp.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "text_file.h"

namespace writer {

namespace {

constexpr const char* kLocation = "updatepmp";

// Boot-ROM commands carry 0x06 in CDB byte 0 and the letter in byte 1.
constexpr uint8_t kIbrPrefix = 0x06;
constexpr uint8_t kIbrProbe = 'Q';
constexpr uint8_t kIbrSetAddress = 'U';
constexpr uint8_t kIbrRegisterAddress = 'R';
constexpr uint8_t kIbrRegisterValue = 'S';
constexpr uint8_t kIbrRead = 'q';
constexpr uint8_t kIbrWrite = 'r';
constexpr uint8_t kIbrRun = 0x60;

// Writer firmware commands carry their letter in CDB byte 0, without the boot ROM's prefix.
constexpr uint8_t kWriterHeader = 'a';
constexpr uint8_t kWriterTable = 'b';
constexpr uint8_t kWriterData = 'c';
constexpr uint8_t kWriterRead = 'd';
constexpr uint8_t kWriterStatus = 'e';
constexpr uint8_t kWriterParameter = 'f';

// Time-outs in seconds.
constexpr uint32_t kIbrTimeout = 20;
constexpr uint32_t kIbrWriteTimeout = 50;
constexpr uint32_t kIbrRunTimeout = 5;
constexpr uint32_t kLongTimeout = 100;
constexpr uint32_t kTableTimeout = 50;
constexpr uint32_t kDataTimeout = 20;

constexpr uint32_t kIbrRunReply = 8;

// The console is not owned here, and while the pointer is null Trace drops its text. The atomic
// protects the pointer alone, so a console must outlive a Trace call that has already loaded it.
std::atomic<pc::TraceConsole*> g_console{nullptr};
// Per thread, so commands running on another thread cannot overwrite an outcome before it is read
// here.
thread_local CommandOutcome g_last;
// Guards g_title; ProgramTitle returns a copy, so no reader holds on to the string after the lock
// is released.
std::mutex g_title_mutex;
std::string g_title = "Brantwick";

void Trace(const std::string& text) {
  if (auto* console = g_console.load()) console->Print(text);
}

// Lowest byte first: 0x012345 is stored as 45 23 01. Bits above 23 are lost, so the length has to
// be checked before it gets here.
void Put24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}

// A refusal that the production writer's forms report as success.
void TraceIgnored() {
  Trace(std::string("The board refused the command (") + std::strerror(g_last.error) + "); reported as done\n");
}

// Records a command that did not complete. The status is stored as 0 here too, so the error field
// has to be looked at before the status.
bool Refuse(int error, uint32_t asked) {
  g_last = {error, 0, asked, 0};
  return false;
}

// How much of a reply a command needs.
enum class Reply { kWhole, kAsBoardChooses };

// Sends one command and judges it: the call reached the device, the status
// is GOOD and every byte asked for moved (or, for replies whose length the
// board chooses, no more than asked).
bool Run(ScsiDevice* h, PassThroughBlock block, uint8_t* data, Reply reply = Reply::kWhole) {
  // Taken before Execute, because the same field is read again afterwards as the count that moved.
  const uint32_t asked = block.DataTransferLength();
  if (!h) return Refuse(EBADF, asked);
  int error = h->Execute(block, data);
  if (error) return Refuse(error, asked);
  g_last = {0, block.ScsiStatus(), asked, std::min(block.DataTransferLength(), asked)};
  // If 64 bytes were asked for and 12 moved, kWhole fails with EIO while kAsBoardChooses accepts
  // the reply. A status other than 0 fails in both cases.
  const bool short_reply = g_last.moved != asked && reply == Reply::kWhole;
  if (g_last.scsi_status != 0 || short_reply) g_last.error = EIO;
  return g_last.error == 0;
}

// The word fills CDB bytes 2 to 5, lowest byte first, and bytes 6 to 9 stay zero. Letter 'U' with
// 0x00800000 gives 06 55 00 00 80 00.
std::array<uint8_t, 10> IbrCdb(uint8_t letter, uint32_t word) {
  std::array<uint8_t, 10> cdb{kIbrPrefix, letter};
  WriteLe32(&cdb[2], word);
  return cdb;
}

// The boot ROM's information replies: as long as it chooses, up to the
// buffer's size.
bool IbrReply(ScsiDevice* h, uint8_t* buf, uint8_t letter, uint32_t word) {
  return Run(h, MakeBlock(IbrCdb(letter, word), true, kIbrReplySize, kIbrTimeout), buf, Reply::kAsBoardChooses);
}

// The CDB has no length field for these commands: the byte count travels in the block's transfer
// length alone. Bytes 2 to 5, 8 and 9 stay zero.
std::array<uint8_t, 10> WriterCdb(uint8_t letter, uint8_t byte1, uint8_t byte6, uint8_t byte7) {
  std::array<uint8_t, 10> cdb{letter, byte1};
  cdb[6] = byte6;
  cdb[7] = byte7;
  return cdb;
}

// 'c' and 'f': data to the board. A one-byte piece travels as two bytes;
// the second is a zero of our own, never a byte past the caller's buffer.
bool SendOut(ScsiDevice* h, const std::array<uint8_t, 10>& cdb, const uint8_t* buf, uint32_t n, uint32_t timeout,
             uint32_t& taken) {
  // Cleared first, so a refused or failed command reports that nothing was taken.
  taken = 0;
  if (n > kMaxTransferBytes) return Refuse(EINVAL, n);
  uint8_t pair[2] = {n == 1 ? buf[0] : uint8_t{0}, 0};
  // Run takes one writable pointer for both directions, hence the cast; in this direction the
  // buffer is the source.
  uint8_t* data = n == 1 ? pair : const_cast<uint8_t*>(buf);
  const uint32_t length = n == 1 ? 2 : n;
  if (!Run(h, MakeBlock(cdb, false, length, timeout), data)) return false;
  // Counts the caller's bytes: a one-byte piece reports 1 although 2 travelled, so a caller adding
  // up the pieces stays in step with its data.
  taken = n;
  return true;
}

}  // namespace

// WriterGetStatus asks for exactly this many bytes and needs the whole reply, so a length too
// large for a kind would turn a good answer into EIO. The caller's buffer must hold at least this
// much.
size_t WriterStatusLength(uint8_t kind) {
  if (kind == kStatusNandId) return 5;
  if (kind == kStatusNandPartition || kind == kStatusSdPartition) return 8;
  return 4;
}

// The top byte is made unsigned before the shift, since a value above 127 shifted by 24 would run
// into the sign bit of an int. Bytes 78 56 34 12 give 0x12345678.
uint32_t ReadLe32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void WriteLe32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::array<uint8_t, RAW_TRANSFER_HEAD::kSize> RAW_TRANSFER_HEAD::ToBytes() const {
  std::array<uint8_t, kSize> bytes{};
  WriteLe32(&bytes[0], flag);
  WriteLe32(&bytes[4], length);
  WriteLe32(&bytes[8], address);
  return bytes;
}

std::vector<uint8_t> NORBOOT_NAND_HEAD::ToBytes(bool family_known) const {
  // The name's width moves the four words behind it: they start at byte 44 with the 32-byte name
  // and at byte 28 with the 16-byte one. The short form drops the name's last 16 characters.
  const size_t name_size = family_known ? 32 : 16;
  std::vector<uint8_t> bytes(Size(family_known));
  WriteLe32(&bytes[0], mode);
  WriteLe32(&bytes[4], length);
  WriteLe32(&bytes[8], number);
  std::copy_n(name.begin(), name_size, bytes.begin() + 12);
  const size_t words = 12 + name_size;
  WriteLe32(&bytes[words], type);
  WriteLe32(&bytes[words + 4], address1);
  WriteLe32(&bytes[words + 8], address2);
  WriteLe32(&bytes[words + 12], address3);
  return bytes;
}

// Reads 60 bytes when the family is known and 44 otherwise, so the caller must supply that many
// and pass the same flag the record was written with. In the short form the second half of the
// name keeps its initial value.
NORBOOT_NAND_HEAD NORBOOT_NAND_HEAD::FromBytes(const uint8_t* bytes, bool family_known) {
  const size_t name_size = family_known ? 32 : 16;
  const size_t words = 12 + name_size;
  NORBOOT_NAND_HEAD head;
  head.mode = ReadLe32(bytes);
  head.length = ReadLe32(bytes + 4);
  head.number = ReadLe32(bytes + 8);
  std::copy_n(bytes + 12, name_size, head.name.begin());
  head.type = ReadLe32(bytes + words);
  head.address1 = ReadLe32(bytes + words + 4);
  head.address2 = ReadLe32(bytes + words + 8);
  head.address3 = ReadLe32(bytes + words + 12);
  return head;
}

uint32_t ImageTableBytes(uint32_t count, bool family_known) {
  const uint32_t size = static_cast<uint32_t>(NORBOOT_NAND_HEAD::Size(family_known));
  // The count is capped before the multiplication, so a huge count from the board cannot overflow,
  // and the result is a whole number of records that fits one transfer.
  return std::min(count, kMaxTransferBytes / size) * size;
}

std::vector<NORBOOT_NAND_HEAD> ParseImageTable(const std::vector<uint8_t>& bytes, uint32_t count, bool family_known) {
  const size_t size = NORBOOT_NAND_HEAD::Size(family_known);
  // The division drops a partial record at the end: 130 bytes of 60-byte records give 2 entries,
  // and FromBytes is not run past the buffer.
  const size_t n = std::min<size_t>(ImageTableBytes(count, family_known), bytes.size()) / size;
  std::vector<NORBOOT_NAND_HEAD> table;
  for (size_t i = 0; i < n; ++i) table.push_back(NORBOOT_NAND_HEAD::FromBytes(&bytes[i * size], family_known));
  return table;
}

// The reference follows the thread's latest command, so copy the outcome if it is needed after
// another one is sent.
const CommandOutcome& LastCommand() { return g_last; }

void SetTraceConsole(pc::TraceConsole* console) { g_console = console; }

void SetProgramTitle(const std::string& title) {
  std::lock_guard lock(g_title_mutex);
  g_title = title;
}

std::string ProgramTitle() {
  std::lock_guard lock(g_title_mutex);
  return g_title;
}

// Error 0 is printed as well, because several senders call this whatever the outcome. The line is
// cut at 511 characters.
void TraceResult(int error, const char* location, int line) {
  char text[512];
  std::snprintf(text, sizeof text, "\n%s %d Result: %s\n", location, line, std::strerror(error));
  Trace(text);
}

bool OpenDeviceHandle(ScsiDeviceOpener& opener, const std::string& path, std::unique_ptr<ScsiDevice>& handle) {
  int error = 0;
  // The assignment replaces what the handle held even when opening fails, so the old device is
  // released and the handle ends up null.
  handle = opener.Open(path, error);
  if (handle) return true;
  TraceResult(error, kLocation, __LINE__);
  return false;
}

std::unique_ptr<ScsiDevice> OpenDevice(ScsiDeviceOpener& opener, const std::string& path) {
  std::unique_ptr<ScsiDevice> handle;
  // A failure is passed on as a null pointer, which Run and QueryStorageDescriptor answer with
  // EBADF instead of using it.
  if (!OpenDeviceHandle(opener, path, handle)) Trace("No device !\n");
  return handle;
}

// data_in means from the board to the host. The CDB length is fixed at 10, however few of its
// bytes a command fills.
PassThroughBlock MakeBlock(const std::array<uint8_t, 10>& cdb, bool data_in, uint32_t length, uint32_t timeout_s,
                           uint8_t sense_length) {
  PassThroughBlock block;
  block.SetLength(PassThroughBlock::kRecordSize);
  block.SetTargetId(1);
  block.SetCdbLength(10);
  block.SetSenseInfoLength(sense_length);
  block.SetDataIn(data_in);
  block.SetDataTransferLength(length);
  block.SetTimeOutValue(timeout_s);
  block.SetSenseInfoOffset(PassThroughBlock::kSenseOffset);
  std::copy(cdb.begin(), cdb.end(), block.Cdb());
  return block;
}

bool IbrProbe(ScsiDevice* h, uint8_t* buf, uint8_t argument) { return IbrReply(h, buf, kIbrProbe, argument); }

bool IbrSetAddress(ScsiDevice* h, uint8_t* buf, uint32_t address) { return IbrReply(h, buf, kIbrSetAddress, address); }

bool IbrSetRegisterAddress(ScsiDevice* h, uint8_t* buf, uint32_t address) {
  return IbrReply(h, buf, kIbrRegisterAddress, address);
}

bool IbrSetRegisterValue(ScsiDevice* h, uint8_t* buf, uint32_t value) {
  return IbrReply(h, buf, kIbrRegisterValue, value);
}

bool IbrReadData(ScsiDevice* h, uint8_t* buf, uint32_t n) {
  // The CDB has three bytes for the length; 0x1000000 would be cut to 0 there while the block
  // still asked for the full count.
  if (n > 0xFFFFFF) return Refuse(EINVAL, n);
  std::array<uint8_t, 10> cdb{kIbrPrefix, kIbrRead};
  Put24(&cdb[2], n);
  return Run(h, MakeBlock(cdb, true, n, kIbrTimeout), buf);
}

bool IbrWriteData(ScsiDevice* h, uint8_t* buf, uint32_t n) {
  if (n > kMaxTransferBytes) return Refuse(EINVAL, n);
  std::array<uint8_t, 10> cdb{kIbrPrefix, kIbrWrite};
  Put24(&cdb[2], n);
  return Run(h, MakeBlock(cdb, false, n, kIbrWriteTimeout), buf);
}

bool IbrRun(ScsiDevice* h, uint8_t* buf, bool family_known) {
  // Without a known family the command asks for 8 reply bytes, so buf must have room for them;
  // otherwise no data moves.
  const uint32_t n = family_known ? 0 : kIbrRunReply;
  Run(h, MakeBlock({kIbrPrefix, kIbrRun}, true, n, kIbrRunTimeout, 0), buf);
  // The result of Run is not passed on, so true says nothing about success; LastCommand still
  // holds the outcome.
  return true;
}

bool WriterSendHeader(ScsiDevice* h, uint8_t* buf, uint8_t target, uint32_t n, uint8_t medium_selector) {
  bool ok = Run(h, MakeBlock(WriterCdb(kWriterHeader, medium_selector, target, 0), false, n, kLongTimeout), buf);
  // Traced on success too. The outcome in g_last is left as Run set it, so the caller can still
  // read it.
  TraceResult(LastDeviceError(), kLocation, __LINE__);
  return ok;
}

bool WriterReadTable(ScsiDevice* h, uint8_t* buf, uint32_t n, uint8_t medium, uint8_t table, uint8_t medium_selector) {
  return Run(h, MakeBlock(WriterCdb(kWriterTable, medium_selector, medium, table), true, n, kTableTimeout), buf);
}

bool WriterSendData(ScsiDevice* h, const uint8_t* buf, uint32_t n, uint32_t& taken, uint8_t medium_selector) {
  bool ok = SendOut(h, WriterCdb(kWriterData, medium_selector, 0, 0), buf, n, kDataTimeout, taken);
  TraceResult(LastDeviceError(), kLocation, __LINE__);
  return ok;
}

bool WriterReadData(ScsiDevice* h, uint8_t* buf, uint32_t n, uint8_t medium_selector) {
  return Run(h, MakeBlock(WriterCdb(kWriterRead, medium_selector, 0, 0), true, n, kDataTimeout), buf);
}

bool WriterGetStatus(ScsiDevice* h, uint8_t* buf, uint8_t kind, uint8_t partition) {
  const bool partitioned = kind == kStatusNandPartition || kind == kStatusSdPartition;
  // The partition goes into byte 7 for the two partition kinds; for other kinds the argument is
  // ignored and a zero is sent.
  const auto cdb = WriterCdb(kWriterStatus, 0, kind, partitioned ? partition : 0);
  return Run(h, MakeBlock(cdb, true, static_cast<uint32_t>(WriterStatusLength(kind)), kDataTimeout), buf);
}

bool WriterSetParameter(ScsiDevice* h, const uint8_t* buf, uint32_t n, uint32_t& taken, uint8_t kind) {
  bool ok = SendOut(h, WriterCdb(kWriterParameter, 0, kind, 0), buf, n, kLongTimeout, taken);
  TraceResult(LastDeviceError(), kLocation, __LINE__);
  return ok;
}

// Returns true even for a refused header; the refusal shows in the trace and in LastCommand.
bool WriterSendHeaderNoCheck(ScsiDevice* h, uint8_t* buf, uint8_t target, uint32_t n, uint8_t medium_selector) {
  if (!WriterSendHeader(h, buf, target, n, medium_selector)) TraceIgnored();
  return true;
}

bool WriterSetParameterNoCheck(ScsiDevice* h, const uint8_t* buf, uint32_t n, uint32_t& taken, uint8_t kind) {
  if (!WriterSetParameter(h, buf, n, taken, kind)) TraceIgnored();
  // Replaces the 0 that a failed SendOut leaves, so a caller that advances by the count moves on
  // as if the board had accepted the data.
  taken = n;
  return true;
}

bool QueryStorageDescriptor(ScsiDevice* h, StorageDescriptor& descriptor) {
  int error = h ? h->QueryStorageDescriptor(descriptor) : EBADF;
  // The query is no pass-through command, yet its error is stored here too, so LastCommand does
  // not show an older command's result.
  g_last = {error, 0, 0, 0};
  return error == 0;
}

std::vector<std::string> TableLines(const std::string& text, const std::string& marker, size_t most) {
  std::vector<std::string> table;
  std::istringstream lines(text);
  std::string line;
  // Reads up to and including the marker line. If no line contains the marker, the text is used up
  // here and the table stays empty.
  while (std::getline(lines, line) && line.find(marker) == std::string::npos) {
  }
  while (table.size() < most && std::getline(lines, line)) table.push_back(line);
  return table;
}

std::vector<SpiFlashIdEntry> ParseSpiFlashIdTable(const std::string& text) {
  std::vector<SpiFlashIdEntry> entries;
  for (const std::string& line : TableLines(text, "[ID]", kMaxSpiFlashIds)) {
    unsigned id = 0;
    int value = 0;
    SpiFlashIdEntry entry;
    // A line that lacks either value is still pushed, as a default entry, so it uses up one of the
    // kMaxSpiFlashIds places.
    if (std::sscanf(line.c_str(), "%x %d", &id, &value) == 2) entry = {true, id, value};
    entries.push_back(entry);
  }
  return entries;
}

// Returns the size the board reports once it has taken the matching table value, or 0 as soon as a
// step fails. The order matters: the ID selects the entry, the value is sent, and the size is
// asked for last. A 0 therefore covers an unknown family, a missing file, an unlisted chip and a
// failed command alike.
uint32_t ApplySpiFlashIdTable(ScsiDevice* h, bool family_known, const std::string& module_dir, pc::UiServices& ui) {
  if (!family_known) return 0;
  auto text = pc::ReadTextFile(module_dir + "SPIFLASH ID.ini");
  if (!text) {
    ui.MessageBox("Can not get the ini file for SPIFLASH ID", ProgramTitle());
    return 0;
  }
  const auto entries = ParseSpiFlashIdTable(*text);
  WRITER_STATUS reply{};
  if (!WriterGetStatus(h, reply.data(), kStatusSpiId) || entries.empty()) return 0;
  // The reply is read lowest byte first, so bytes EF 40 18 00 match a table line that starts with
  // 1840ef.
  const uint32_t id = ReadLe32(reply.data());
  auto match = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.valid && e.id == id; });
  if (match == entries.end()) return 0;
  uint8_t value[4];
  WriteLe32(value, static_cast<uint32_t>(match->value));
  uint32_t taken = 0;
  if (!WriterSetParameter(h, value, sizeof value, taken, kParamSpiFlashValue)) return 0;
  if (!WriterGetStatus(h, reply.data(), kStatusSpiSizeKb)) return 0;
  return ReadLe32(reply.data());
}

int64_t GetFileSize(const std::string& path, pc::UiServices& ui) {
  // Opening with ate places the position at the end, so tellg gives the length without a seek.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) {
    ui.MessageBox("ERROR: Can't open file !", ProgramTitle());
    return -1;
  }
  return static_cast<int64_t>(file.tellg());
}

uint32_t ParseHex(const std::string& text) {
  unsigned value = 0;
  // Leading blanks and a 0x prefix are accepted and reading stops at the first other character:
  // "0x1F0 KB" gives 0x1F0. Text without hex digits gives 0, the same as a real zero.
  if (std::sscanf(text.c_str(), "%x", &value) != 1) return 0;
  return value;
}

// Compares the start alone, so entries with equal starts count as equivalent and std::sort may
// leave them in either order.
bool LessByStart(const std::pair<uint32_t, int>& a, const std::pair<uint32_t, int>& b) { return a.first < b.first; }

}  // namespace writer
