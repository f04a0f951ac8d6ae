// updatepmp: the vendor command layer of the writer programs (Brantwick and
// Fenwright). Every command to the board's boot ROM or writer firmware is a
// 10-byte command descriptor block in an 80-byte pass-through block sent on
// the board's drive; this module fixes each block byte by byte, the records
// that travel with the commands, the codes of targets and query kinds, and
// reads the SPI-flash identification table "SPIFLASH ID.ini".
//
// A command succeeds only when the device took it, answered with GOOD status
// and moved every byte asked for; a CHECK CONDITION or a short transfer is a
// failure. The boot ROM's information replies ('Q', 'U', 'R', 'S') are the
// exception: the board chooses their length, and any length up to the
// buffer's counts (LastCommand().moved says how many bytes came; read no
// more). The outcome of the calling thread's last command (errno, SCSI
// status, bytes moved) is kept for the caller's log (LastCommand).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "log_file.h"
#include "scsi_pass_through.h"
#include "trace_console.h"
#include "ui_services.h"

namespace writer {

using pc::device::PassThroughBlock;
using pc::device::ScsiDevice;
using pc::device::ScsiDeviceOpener;
using pc::device::StorageDescriptor;

// Target codes: CDB byte 6 of 'a', and the method on the virtual COM port.
enum TargetCode : uint8_t {
  kTargetSdram = 0,
  kTargetNorImage = 1,  // virtual COM port only
  kTargetRawNor = 2,
  kTargetNandImage = 3,
  kTargetNandRom = 4,  // virtual COM port only
  kTargetSpiImage = 5,
  kTargetRawSpi = 6,
  kTargetSdImage = 7,
  kTargetNandPartition = 8,  // Fenwright
  kTargetSdPartition = 9,    // Fenwright
};
// Methods 7 to 10 on the virtual COM port.
enum MethodCode : uint8_t {
  kMethodReadNorTable = 7,
  kMethodReadNandTable = 8,
  kMethodReadSpiTable = 9,
  kMethodReadNorType = 10,
};

// 'b': medium (CDB byte 6), table (CDB byte 7); the medium selector of CDB
// byte 1 is 3 for SD, else 0.
enum Medium : uint8_t { kMediumNand = 1, kMediumSpi = 2, kMediumSd = 3 };
enum TableSelector : uint8_t { kTableImageCount = 0, kTableImageRecords = 1, kTableSdState = 2 };
constexpr uint8_t kMediumSelectorSd = 3;

// Query kinds of 'e'.
enum StatusKind : uint8_t {
  kStatusNandBlocks = 0,
  kStatusSpiEraseProgress = 2,
  kStatusLastOperation = 3,
  kStatusNandSize = 4,
  kStatusSdSize = 5,
  kStatusNandId = 6,
  kStatusSpiSizeKb = 7,
  kStatusSpiId = 8,
  kStatusNandSectors = 9,
  kStatusNandPartitionCount = 10,
  kStatusNandPartition = 11,
  kStatusSdSectors = 12,
  kStatusSdPartitionCount = 13,
  kStatusSdPartition = 14,
};

// Parameter kinds of 'f'.
enum ParameterKind : uint8_t {
  kParamNandReserved = 0,
  kParamSdReserved = 1,
  kParamNandGeometry2 = 2,
  kParamNandGeometry3 = 3,
  kParamSdFormatEnable = 4,
  kParamSdPort = 5,
  kParamSpiFlashValue = 6,
  kParamNandInit = 7,
  kParamNandPartitionSizes = 8,
  kParamNandFormatPartition = 9,
  kParamBootNormal = 10,
  kParamSdPartitionSizes = 11,
  kParamSdFormatPartition = 12,
  kParamNandGeometry15 = 15,
};

// The reply of 'e': a little-endian u32, five bytes for kind 6, two u32 for
// kinds 11 and 14.
using WRITER_STATUS = std::array<uint8_t, 8>;
size_t WriterStatusLength(uint8_t kind);

// BLOCK_ACK: the board's 4-byte answer on the virtual COM port.
using BLOCK_ACK = uint32_t;

uint32_t ReadLe32(const uint8_t* p);
void WriteLe32(uint8_t* p, uint32_t value);

struct RAW_TRANSFER_HEAD {
  uint32_t flag = 0;  // mass storage: 1 run after the download; 0 on the virtual COM port
  uint32_t length = 0;
  uint32_t address = 0;
  static constexpr size_t kSize = 12;
  std::array<uint8_t, kSize> ToBytes() const;
};

// The image record of the writer firmware: 60 bytes while the chip family
// is known, else 44 (a 16-byte name).
enum ImageMode : uint32_t { kModeBurn = 0, kModeModify = 1, kModeErase = 2, kModeVerify = 3 };
struct NORBOOT_NAND_HEAD {
  uint32_t mode = 0;
  uint32_t length = 0;
  uint32_t number = 0;
  std::array<uint8_t, 32> name{};
  uint32_t type = 0;      // image type, or the NOR flag bits
  uint32_t address1 = 0;  // execute address / last block of an erase range / end position
  uint32_t address2 = 0;  // start position
  uint32_t address3 = 0;  // end address in the NOR table

  static size_t Size(bool family_known) { return family_known ? 60 : 44; }
  std::vector<uint8_t> ToBytes(bool family_known) const;
  static NORBOOT_NAND_HEAD FromBytes(const uint8_t* bytes, bool family_known);
};

// An image table read with 'b' selector 1 (or on the virtual COM port):
// `count` as the board reported it, bounded by the records that `bytes`
// holds and by the most one 64 KB transfer carries.
constexpr uint32_t kMaxTransferBytes = 65536;
std::vector<NORBOOT_NAND_HEAD> ParseImageTable(const std::vector<uint8_t>& bytes, uint32_t count, bool family_known);
// The bytes to read for `count` records, bounded as above.
uint32_t ImageTableBytes(uint32_t count, bool family_known);

// Boot-ROM reply size of 'Q', 'U', 'R' and 'S': the caller's buffer holds it.
constexpr uint32_t kIbrReplySize = 0xDFF;

// The outcome of the calling thread's last command.
struct CommandOutcome {
  int error = 0;            // errno; EIO for a bad status or a short transfer
  uint8_t scsi_status = 0;  // as the device answered
  uint32_t asked = 0;       // bytes asked for
  uint32_t moved = 0;       // bytes moved (asked minus the residual)
};
const CommandOutcome& LastCommand();
inline int LastDeviceError() { return LastCommand().error; }

// Where the traces of this layer go (the console that Alt+P opens); none
// until set.
void SetTraceConsole(pc::TraceConsole* console);
// The caption of this layer's message boxes: the program's title
// ("Brantwick" until a program sets its own).
void SetProgramTitle(const std::string& title);
std::string ProgramTitle();
// "\n%s %d Result: %s\n" with the location, the line and the error's text.
void TraceResult(int error, const char* location, int line);

// Opens a drive for pass-through; on failure `handle` is empty and a trace
// line is written.
bool OpenDeviceHandle(ScsiDeviceOpener& opener, const std::string& path, std::unique_ptr<ScsiDevice>& handle);
// The open drive, or empty after printing "No device !\n".
std::unique_ptr<ScsiDevice> OpenDevice(ScsiDeviceOpener& opener, const std::string& path);

// The 80-byte block of a command (exposed for the golden tests): CDB bytes,
// direction, length, time-out in seconds, sense length.
PassThroughBlock MakeBlock(const std::array<uint8_t, 10>& cdb, bool data_in, uint32_t length, uint32_t timeout_s,
                           uint8_t sense_length = 24);

// Boot-ROM commands. `buf` of 'Q', 'U', 'R', 'S' holds kIbrReplySize bytes,
// of which the board fills LastCommand().moved.
bool IbrProbe(ScsiDevice* h, uint8_t* buf, uint8_t argument);
bool IbrSetAddress(ScsiDevice* h, uint8_t* buf, uint32_t address);  // g_ibr_address
bool IbrSetRegisterAddress(ScsiDevice* h, uint8_t* buf, uint32_t address);
bool IbrSetRegisterValue(ScsiDevice* h, uint8_t* buf, uint32_t value);
bool IbrReadData(ScsiDevice* h, uint8_t* buf, uint32_t n);   // n < 2^24
bool IbrWriteData(ScsiDevice* h, uint8_t* buf, uint32_t n);  // n <= 65536
// Always true: the boot ROM starts the code and may not answer. `buf` holds
// 8 bytes while the family is unknown.
bool IbrRun(ScsiDevice* h, uint8_t* buf, bool family_known);

// Writer-firmware commands.
bool WriterSendHeader(ScsiDevice* h, uint8_t* buf, uint8_t target, uint32_t n, uint8_t medium_selector);
bool WriterReadTable(ScsiDevice* h, uint8_t* buf, uint32_t n, uint8_t medium, uint8_t table, uint8_t medium_selector);
// `taken`: n on success, 0 on failure. n <= 65536. A piece of one byte
// travels as that byte and a zero byte.
bool WriterSendData(ScsiDevice* h, const uint8_t* buf, uint32_t n, uint32_t& taken, uint8_t medium_selector);
bool WriterReadData(ScsiDevice* h, uint8_t* buf, uint32_t n, uint8_t medium_selector);
// `buf` holds WriterStatusLength(kind) bytes; `partition` for kinds 11 and 14.
bool WriterGetStatus(ScsiDevice* h, uint8_t* buf, uint8_t kind, uint8_t partition = 0);
bool WriterSetParameter(ScsiDevice* h, const uint8_t* buf, uint32_t n, uint32_t& taken, uint8_t kind);

// The production writer's forms of 'a' (the ranges of its erases) and 'f':
// the same blocks, but they report success (and 'f' n bytes taken)
// whatever the board answers; the board's real answer stays in
// LastCommand() and is traced, so a refusal shows in the trace and in the
// status or poll that follows.
bool WriterSendHeaderNoCheck(ScsiDevice* h, uint8_t* buf, uint8_t target, uint32_t n, uint8_t medium_selector);
bool WriterSetParameterNoCheck(ScsiDevice* h, const uint8_t* buf, uint32_t n, uint32_t& taken, uint8_t kind);

// The storage descriptor of the drive.
bool QueryStorageDescriptor(ScsiDevice* h, StorageDescriptor& descriptor);

// The lines of an identification table file ("SPIFLASH ID.ini", "NAND
// ID.ini") after the first line that contains `marker`, at most `most`.
std::vector<std::string> TableLines(const std::string& text, const std::string& marker, size_t most);

// "SPIFLASH ID.ini": entries after the "[ID]" line, at most 50. A line that
// does not parse as "%x %d" takes its place but can never match.
struct SpiFlashIdEntry {
  bool valid = false;
  uint32_t id = 0;
  int32_t value = 0;
};
constexpr size_t kMaxSpiFlashIds = 50;
std::vector<SpiFlashIdEntry> ParseSpiFlashIdTable(const std::string& text);
// Sends the table's value for the flash the board reports; the SPI flash
// size in KB, or 0. Only while the chip family is known.
uint32_t ApplySpiFlashIdTable(ScsiDevice* h, bool family_known, const std::string& module_dir, pc::UiServices& ui);

// Size of a file in bytes, or -1 after "ERROR: Can't open file !".
int64_t GetFileSize(const std::string& path, pc::UiServices& ui);
// The number "%x" reads from the text; 0 when there is none.
uint32_t ParseHex(const std::string& text);
// Orders (start, index) pairs by start.
bool LessByStart(const std::pair<uint32_t, int>& a, const std::pair<uint32_t, int>& b);

}  // namespace writer
