// Transfers over the board's virtual COM port: one routine per target and
// operation, all on one framing. Each opens the page's port (context.port)
// on the port path, chooses the flash method, writes one header and reads
// its acknowledgement, then moves the file in 4096-byte blocks that the
// board acknowledges one by one (burns and downloads) or that the board
// sends and the PC answers with a verdict word (verifies), and for burns and
// erases follows the board's progress words until 100.
//
// Every routine closes the port (and its file) before it returns, whatever
// the outcome, and returns true only when the whole job is done. Percents
// are posted after a block when they are a multiple of 5, the board's own
// percents as they come. The page's Abort (context.abort) and the window's
// closing (context.shutdown) are tested after every block write, after every
// acknowledgement and before every progress word, and end a wait for the
// board at once; a stopped job fails without a message. A board silent for
// context.port_timeout_ms fails the job ("ACK error !", or silently in a
// verify).
//
// A page keeps the header of its last burn (`kept`): the verifies send it
// again with the mode set to verify, so a verify describes the range of the
// last burn made from the same page. A verify whose file is not as long as
// that header says fails (silently) before anything is sent: the board
// would wait for the rest of the blocks it announced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transfer_job.h"

namespace writer {

constexpr uint32_t kVcomBlock = 4096;
// Bit 31 of the SDRAM address asks the board to run the data.
constexpr uint32_t kRunFlag = 0x80000000;
// A NAND ROM file's head (NAND_ROM_HEAD), which the board does not take.
constexpr uint32_t kNandRomHeadSize = 12;

// SDRAM: {0, length, address with bit 31 set when `run`}, the file, no burn
// phase.
bool SdramDownloadVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                       uint32_t address, bool run);

// Raw burns: {0, length, address} (NOR: the flash offset; NAND ROM: the
// image count, the file after its 12-byte head; SPI: 0), kept; the file;
// the burn phase (16-bit percents). The bar is set to 0 and green first.
bool NorRawBurnVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                    uint32_t flash_offset, RAW_TRANSFER_HEAD& kept);
bool NandRomBurnVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                     uint32_t image_count, RAW_TRANSFER_HEAD& kept);
bool SpiRawBurnVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                    RAW_TRANSFER_HEAD& kept);

// Raw verifies: `kept` with word 0 = 3; the board's blocks compared with
// the file's. The bar is set to 0 and amber first.
bool NorRawVerifyVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                      const RAW_TRANSFER_HEAD& kept);
bool NandRomVerifyVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                       const RAW_TRANSFER_HEAD& kept);
bool SpiRawVerifyVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                      const RAW_TRANSFER_HEAD& kept);

// Image burns: the 60-byte record (mode 0; NAND and SPI leave the number,
// execute address and start out of a System Image), kept; the file; the
// burn phase (8-bit percents), the bar red.
bool NorImageBurnVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                      const ImageFields& fields, NORBOOT_NAND_HEAD& kept);
bool NandImageBurnVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                       const ImageFields& fields, NORBOOT_NAND_HEAD& kept);
bool SpiImageBurnVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                      const ImageFields& fields, NORBOOT_NAND_HEAD& kept);

// Image verifies: `kept` with mode 3 (NAND and SPI: with the page's current
// Image No). The NAND verify also leaves what the board sent in a copy
// "_<name>" beside the compared file (it replaces an older copy only when
// the verify ends).
bool NorImageVerifyVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                        const NORBOOT_NAND_HEAD& kept);
bool NandImageVerifyVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                         const NORBOOT_NAND_HEAD& kept, uint32_t number);
bool SpiImageVerifyVcom(const TransferContext& context, const std::string& port_name, const std::string& path,
                        const NORBOOT_NAND_HEAD& kept, uint32_t number);

// Modify: a record with mode 1, the number and the new type (NOR: the flag
// bits); one reply word: "Modify OK" (true) or "Modify Error".
bool NorImageModifyVcom(const TransferContext& context, const std::string& port_name, uint32_t number,
                        uint32_t flags);
bool NandImageModifyVcom(const TransferContext& context, const std::string& port_name, uint32_t number,
                         uint32_t type);
bool SpiImageModifyVcom(const TransferContext& context, const std::string& port_name, uint32_t number,
                        uint32_t type);

// Erase: a record with mode 2 and the number, or 0xFFFFFFFF for all; the
// board's progress words (16-bit) to 100, "Erase error" on a failure word.
bool NorEraseVcom(const TransferContext& context, const std::string& port_name, bool all, uint32_t number);
bool NandEraseVcom(const TransferContext& context, const std::string& port_name, bool all, uint32_t number);
bool SpiEraseVcom(const TransferContext& context, const std::string& port_name, bool all, uint32_t number);

// The image table the board sends right after the choice of a table method
// (7 NOR, 8 NAND, 9 SPI) on an open port: a 4-byte count, then the 60-byte
// records. The count is bounded before it sizes anything (at most what one
// 64 KB transfer holds); records not read stay unread.
enum class VcomTableRead {
  kOk,
  kNoCount,     // fewer than 4 bytes came
  kShortTable,  // fewer records came than counted
};
VcomTableRead ReadImageTableVcom(CVcomPort& port, std::vector<NORBOOT_NAND_HEAD>& table);

}  // namespace writer
