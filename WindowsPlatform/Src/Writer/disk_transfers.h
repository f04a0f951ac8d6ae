// Transfers over the writer firmware's vendor commands on the board's drive
// (entry 0 of the BoardLink's handles): one routine per target and
// operation of the pages, the older series' second-stage download
// (DownloadFirmwareTail, run by the connect thread), and the pieces they
// are made of, which the production writer's routines use as well.
//
// A routine sends a header with 'a', the file in pieces of up to 64 KB with
// 'c' (or reads them back with 'd' and compares), posts the percent after
// every piece, and reads the final status ('e' kind 3) where the target
// wants it. Message boxes carry the program's title; the error of every
// failed command is logged ("Result: ..."). The routines do not look at the
// page's Abort (but for the long wait of the whole SPI erase): a job runs
// to its end once started, unless the window closes (context.shutdown),
// which ends it at its next piece or pause.
//
// Before a System Image (type 3) while the chip family is known, the DDR
// boot header of the BoardLink goes in front of the file (BootHeaderPrefix);
// the image's length word and the total sent count it, and a verify of
// image 0 compares it too.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "board_link.h"
#include "transfer_job.h"

namespace writer {

// Where the older series' second stage runs the rest of "musb.bin".
constexpr uint32_t kFirmwareTailAddress = 0xE00000;

// After each piece: bytes sent (or compared) so far, the prefix included,
// and the total.
using PieceProgress = std::function<void(uint64_t sent, uint64_t total)>;

// Sends `prefix` and then `length` bytes of `file` from its read position
// with 'c', in pieces of up to 64 KB (the prefix leads the first piece).
// A failed command shows "Update error !", a piece taken short "Update
// length error !", a file that ends early `file_short` before the piece is
// sent; false then, and false without a word when `stop` is set before a
// piece.
bool SendFilePieces(pc::device::ScsiDevice* h, std::istream& file, uint64_t length, const std::vector<uint8_t>& prefix,
                    uint8_t medium_selector, pc::UiServices& ui, const PieceProgress& on_piece = {},
                    const pc::ManualResetEvent* stop = nullptr, const char* file_short = "Update error !");

enum class PieceCompare {
  kSame,
  kReadFailed,  // 'd' failed
  kFileShort,   // the file ended early
  kDifferent,
  kStopped,  // `stop` was set
};
// Reads `prefix.size() + length` bytes back with 'd' in pieces of up to 64
// KB and compares them with `prefix` and then `file` from its read
// position.
PieceCompare ComparePieces(pc::device::ScsiDevice* h, std::istream& file, uint64_t length,
                           const std::vector<uint8_t>& prefix, uint8_t medium_selector,
                           const PieceProgress& on_piece = {}, const pc::ManualResetEvent* stop = nullptr);

// The final status: waits `wait_ms`, then reads 'e' kind 3 up to `attempts`
// times (a failed command is logged and tried again after `pause_ms`).
// True when it was read and byte 0 is 0 (trace "OK\n"), else trace
// "Fail\n".
bool ReadFinalStatus(pc::device::ScsiDevice* h, const TransferContext& context, int attempts, uint32_t pause_ms = 0,
                     uint32_t wait_ms = 100);

// One range of the whole-NAND erase: a 60-byte record with mode 2, number
// 0xFFFFFFFF, the first block at the start position and the last at the
// execute-address position of the record form in use.
std::vector<uint8_t> NandRangeEraseRecord(uint32_t first, uint32_t last, bool family_known);
constexpr uint32_t kNandEraseRange = 256;

// How long a whole SPI erase may take before the job gives up.
constexpr uint32_t kSpiEraseLimitMs = 10 * 60 * 1000;

// The image table of a medium (kMediumNand, kMediumSpi, kMediumSd): the
// count ('b' table 0), then the records (table 1) in the form in use. The
// count is bounded before it sizes anything (one 64 KB transfer). Nothing
// when a command fails (LastDeviceError() says why).
std::optional<std::vector<NORBOOT_NAND_HEAD>> ReadImageTableDisk(pc::device::ScsiDevice* h, uint8_t medium,
                                                                 bool family_known);

// DownloadFirmwareTail: the bytes of the firmware file that follow its
// header and the body the first stage took (link.firmware_length), as an
// SDRAM download run at 0xE00000 ('a' target 0, then 'c'); no progress, no
// status read. A file that does not reach past that body is refused before
// anything is sent.
bool DownloadFirmwareTail(const BoardLink& link, const StepContext& context, const std::string& path);

// The routines of the pages. Each returns true when its job is done; with
// no drive handle it shows "No Device Handle", an empty file path fails it
// silently, and a file that cannot be opened, is empty or holds 2 GB or more
// is refused with a message before anything is sent. A file that ends early
// or changes size during the job fails it with the routine's message for a
// file that cannot be opened.

// SDRAM: {run, length, address}; the status (one attempt) only when the
// data is not run. The bar is green.
bool SdramDownloadDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                       uint32_t address, bool run);
// Raw NOR: {0, length, flash offset} (kept); status, 5 attempts.
bool NorRawBurnDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                    uint32_t flash_offset, RAW_TRANSFER_HEAD& kept);
// {3, length, flash offset}, read back and compared. The bar is amber.
bool NorRawVerifyDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                      uint32_t flash_offset);
// Raw SPI from offset 0: {0, length, 0}; status, 10 attempts.
bool SpiRawBurnDisk(const BoardLink& link, const TransferContext& context, const std::string& path);
bool SpiRawVerifyDisk(const BoardLink& link, const TransferContext& context, const std::string& path);
// The first `count` bytes of the SPI flash into `save_path` (which the read
// replaces only once it is whole). The bar is amber.
bool SpiRawReadDisk(const BoardLink& link, const TransferContext& context, const std::string& save_path,
                    uint64_t count);

// Image burns: the record in the form in use (mode 0, length, name, type;
// number, execute address and start unless a System Image), kept; the
// System Image prefix; the status (NAND 5 attempts, SPI 10, SD 50 200 ms
// apart). The bar is red.
bool NandImageBurnDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                       const ImageFields& fields, NORBOOT_NAND_HEAD& kept);
bool SpiImageBurnDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                      const ImageFields& fields, NORBOOT_NAND_HEAD& kept);
bool SdImageBurnDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                     const ImageFields& fields, NORBOOT_NAND_HEAD& kept);
// Image verifies: a record with mode 3 and fields.number (0 for a System
// Image, whose Image No the page disables), then read back and compared.
// The bar is amber.
bool NandImageVerifyDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                         const ImageFields& fields);
bool SpiImageVerifyDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                        const ImageFields& fields);
bool SdImageVerifyDisk(const BoardLink& link, const TransferContext& context, const std::string& path,
                       const ImageFields& fields);
// Modify: a record with mode 1, the number and the type; "Modify OK" or
// "Modify Error" (NAND and SD after the status, SPI at once).
bool NandImageModifyDisk(const BoardLink& link, const TransferContext& context, uint32_t number, uint32_t type);
bool SpiImageModifyDisk(const BoardLink& link, const TransferContext& context, uint32_t number, uint32_t type);
bool SdImageModifyDisk(const BoardLink& link, const TransferContext& context, uint32_t number, uint32_t type);

enum class NandErase { kImage, kAllFlash, kSystemArea };
// One image (status after), the system area (0xFFFFEEEE, no status) or the
// whole flash in ranges of 256 blocks ('e' kind 0 gives the block count; a
// count of 0 is refused with "NAND size is 0").
bool NandEraseDisk(const BoardLink& link, const TransferContext& context, NandErase what, uint32_t number);
// One image, or the whole flash with 'e' kind 2 polled once a second (the
// percent counts the polls up to 99) for at most kSpiEraseLimitMs; the
// page's Abort ends that wait (false).
bool SpiEraseDisk(const BoardLink& link, const TransferContext& context, bool all, uint32_t number);
// One image or the whole card; status, 5 attempts.
bool SdEraseDisk(const BoardLink& link, const TransferContext& context, bool all, uint32_t number);

// Reserved areas in megabytes ('f' kinds 0 and 1; SD first sends the format
// flag, 'f' kind 4, while the family is known); status, 5 attempts; 100
// posted at the end.
bool NandSetReservedSizeDisk(const BoardLink& link, const TransferContext& context, uint32_t megabytes);
bool SdSetReservedSizeDisk(const BoardLink& link, const TransferContext& context, uint32_t megabytes,
                           bool format_enable);

}  // namespace writer
