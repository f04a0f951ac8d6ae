// Key-file scrambling of the output image: every byte at offset n is XORed
// with key[n mod 32], so the same key file restores the image. The key is
// the file's first 31 bytes and a zero byte (a shorter file: all its bytes,
// then zeros up to 32).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "manual_reset_event.h"

namespace quillmark {

using ScrambleKey = std::array<uint8_t, 32>;

enum class ScrambleStatus { kDone, kNoKey, kNoOutput, kReadFailed, kWriteFailed, kCancelled };

// The key of the file at 'path'; false when it cannot be opened or read.
bool ReadScrambleKey(const std::string& path, ScrambleKey& key);
// Scrambles 'output' in place in pieces of 32 KB; 'cancel' is looked at
// between pieces.
ScrambleStatus ScrambleFile(const std::string& key_path, const std::string& output,
                            const pc::ManualResetEvent* cancel = nullptr);
// The message a status shows ("" for done or cancelled).
std::string ScrambleMessage(ScrambleStatus status);

}  // namespace quillmark
