// The message of a write into the image disk that the FAT library refused:
// the code alone does not tell a user what to change in the source tree.
#pragma once

#include <string>

#include "zebfat.h"

namespace quillmark {

// The cause of a library code in words, for the codes a Convert meets
// (root directory full, volume full, ...); empty for any other code.
std::string WriteFailureCause(INT code);

// "Write Data to RAM Disk Failed [Error Code:0x%x]", then on a line of its
// own the cause, where it has words, and the host file or folder that was
// being written ('entry', empty when the write was not of one):
// "Root directory full: /home/me/tree/Some Folder".
std::string WriteDataFailed(INT code, const std::string& entry = "");

// The message of a volume label the library refused: the label as typed,
// and what a FAT label may not hold.
std::string LabelRefused(const std::string& label);

}  // namespace quillmark
