// The output file's checksum: every byte added to a 32-bit sum (wrapping),
// shown as "%8X" (eight characters, leading spaces, upper case).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "manual_reset_event.h"

namespace quillmark {

// The sum of the file read in pieces of 256 KB; 'after_piece' gets the bytes
// still to read after each piece. Nothing when the file cannot be opened or
// read whole, or when 'cancel' is set.
std::optional<uint32_t> SumFile(const std::string& path, const std::function<void(uint64_t)>& after_piece,
                                const pc::ManualResetEvent* cancel = nullptr);
std::string ChecksumText(uint32_t sum);
// The animation of the checksum text while it is computed.
std::string ComputingText(uint64_t remaining);

}  // namespace quillmark
