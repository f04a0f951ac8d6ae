// How much a source takes, for Convert's size check. A folder is measured by
// the sizes of the files in its tree; the root of a file system ("/" or a
// mount point) by the used space of its file system, without walking it.
#pragma once

#include <cstdint>
#include <string>

namespace quillmark {

// KB of the files under 'folder' (0 when it cannot be read).
uint64_t GetFolderSizeKB(const std::string& folder);
// KB in use on the file system whose root 'root' is (0 when unknown).
uint64_t GetDriveUsedKB(const std::string& root);
// Whether 'path' is the root of a file system ("/" or a mount point).
bool IsDriveRoot(const std::string& path);
// The measure Convert takes: used space for a root, else the folder's size.
uint64_t GetSourceSizeKB(const std::string& path);

}  // namespace quillmark
