// The dialog's 8-bit text, the locale's UTF-8 on Linux, to and from the FAT
// library's UTF-16 paths.
#pragma once

#include <string>
#include <vector>

#include "zebfat.h"

namespace quillmark {

// UTF-16LE units of 'text' with a terminator; false when the text is not
// valid UTF-8 or needs more than 'max_units' units.
bool AnsiToWide(const std::string& text, size_t max_units, std::vector<CHAR>& wide);
// The 8-bit text of a terminated UTF-16LE string (unpaired surrogates as '?').
std::string WideToAnsi(const CHAR* wide);

}  // namespace quillmark
