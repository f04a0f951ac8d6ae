// Transfers over the writer firmware's vendor commands on the board's drive.
// The piece loop that every sending routine shares (SendFilePieces) and the
// older series' second-stage download (DownloadFirmwareTail), which the
// connect thread runs; the page routines join them here.
//
// Message boxes carry the program's title (ProgramTitle); the error of every
// failed command is logged ("Result: ...").
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "board_link.h"

namespace writer {

// Where the older series' second stage runs the rest of "musb.bin".
constexpr uint32_t kFirmwareTailAddress = 0xE00000;

// After each piece: bytes sent so far (the prefix included) and the total.
using PieceProgress = std::function<void(uint64_t sent, uint64_t total)>;

// Sends `prefix` and then `length` bytes of `file` from its read position
// with 'c', in pieces of up to 64 KB (the prefix leads the first piece).
// A failed command shows "Update error !", a piece taken short "Update
// length error !", a file that ends early "Update error !"; false then.
bool SendFilePieces(pc::device::ScsiDevice* h, std::istream& file, uint64_t length, const std::vector<uint8_t>& prefix,
                    uint8_t medium_selector, pc::UiServices& ui, const PieceProgress& on_piece = {});

// DownloadFirmwareTail: the bytes of the firmware file that follow its
// header and the body the first stage took (link.firmware_length), as an
// SDRAM download run at 0xE00000 ('a' target 0, then 'c'); no progress, no
// status read. A file that does not reach past that body is refused before
// anything is sent.
bool DownloadFirmwareTail(const BoardLink& link, const StepContext& context, const std::string& path);

}  // namespace writer
