/*
 * Serves files on the simulated board's FAT partitions by running mtools commands on a temporary
 * copy of the partition. A root names a partition, ImageOf copies its bytes from the board's
 * memory into one kept image file, OnImage runs a tool on that file, and WriteBack returns the
 * pages a writing tool changed. The kept image is reused while its root, its range and the
 * memory's change count stay the same. Board memory is read and written under the board's lock,
 * but the tools run outside it, so WriteBack checks range and count again before it writes.
 */
#include "board_volumes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "board_format.h"

namespace fs = std::filesystem;

namespace boardsim {

namespace {

constexpr const char* kRootPrefix = "simboard0/";
constexpr size_t kPage = 4096;
// Bytes moved between the disk and an image file at a time.
constexpr size_t kChunk = 256 * kPage;

struct Where {
  bool nand = true;
  int partition = 0;
};

// Partitions count from 0 in the code and from 1 in the root: NAND partition 0 is
// "simboard0/nand/1".
std::string RootOf(bool nand, int partition) {
  return std::string(kRootPrefix) + (nand ? "nand/" : "sd/") + std::to_string(partition + 1);
}

// Compares against the four roots RootOf can build, so other text, even a trailing slash, is
// refused and leaves `where` untouched.
bool ParseRoot(const std::string& root, Where& where) {
  for (bool nand : {true, false})
    for (int p = 0; p < 2; ++p)
      if (root == RootOf(nand, p)) {
        where = {nand, p};
        return true;
      }
  return false;
}

// The byte range of a partition, under the board's lock.
bool PartitionRange(Board& board, bool nand, int partition, SparseMemory*& bytes, uint64_t& offset, uint64_t& length) {
  const Board::PartitionedDisk& disk = nand ? board.nand_disk : board.sd_disk;
  if (partition >= static_cast<int>(disk.partitions.size())) return false;
  bytes = nand ? &board.nand_disk_bytes : &board.sd.bytes;
  // Partition sectors on the SD card count from the end of the reserved area. With 64 MB reserved
  // and first sector 63, the offset is 67108864 + 63 * 512 = 67141120. The values are widened to
  // 64 bits first, as 4096 MB would already overflow 32.
  const uint64_t base = nand ? 0 : uint64_t{board.sd.reserved_mb} << 20;
  offset = base + uint64_t{disk.partitions[static_cast<size_t>(partition)].first} * 512;
  length = uint64_t{disk.partitions[static_cast<size_t>(partition)].second} * 512;
  return true;
}

std::vector<uint8_t> ReadPartition(Board& board, bool nand, int partition) {
  return board.Locked([&] {
    SparseMemory* bytes = nullptr;
    uint64_t offset = 0, length = 0;
    if (!PartitionRange(board, nand, partition, bytes, offset, length)) return std::vector<uint8_t>{};
    return bytes->Read(offset, static_cast<size_t>(length));
  });
}

bool WriteFile(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary);
  return out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())).good();
}

std::vector<uint8_t> ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The volume label in a FAT boot sector (FAT32 keeps it further on).
std::string BootSectorLabel(const std::vector<uint8_t>& boot) {
  if (boot.size() < 512) return {};
  // The 16-bit FAT size at bytes 22 and 23 is zero on FAT32, whose longer header moves the 11-byte
  // label from 43 to 71.
  const bool fat32 = boot[22] == 0 && boot[23] == 0;
  const size_t at = fat32 ? 71 : 43;
  std::string label(boot.begin() + static_cast<std::ptrdiff_t>(at),
                    boot.begin() + static_cast<std::ptrdiff_t>(at + 11));
  // For a label of blanks only, the search gives npos, and npos + 1 wraps to 0, so the whole text
  // goes and BoardVolumes leaves the volume out.
  label.erase(label.find_last_not_of(' ') + 1);
  return label;
}

// A new empty temporary file; an empty path when none can be made.
fs::path NewTempFile() {
  // A writable array, because mkstemp puts the chosen name in place of the X's.
  char name[] = "/tmp/k5t40-board-volume-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

// A new empty temporary folder; an empty path when none can be made.
fs::path NewTempFolder() {
  char name[] = "/tmp/k5t40-board-files-XXXXXX";
  return ::mkdtemp(name) ? fs::path(name) : fs::path();
}

// A temporary file that goes with its holder.
struct TempFile {
  ~TempFile() {
    std::error_code ignored;
    if (!path.empty()) fs::remove(path, ignored);
  }
  fs::path path = NewTempFile();
};

// Copies `length` bytes at `offset` of `bytes` into the file.
bool CopyToFile(const SparseMemory& bytes, uint64_t offset, uint64_t length, const fs::path& file) {
  // Without O_CREAT the file must exist already; NewTempFile has made it.
  const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  std::vector<uint8_t> chunk(kChunk);
  bool ok = true;
  for (uint64_t at = 0; ok && at < length; at += kChunk) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, length - at));
    ok = bytes.Read(offset + at, chunk.data(), n) &&
         ::pwrite(fd, chunk.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  }
  // The close comes first in the condition so that the descriptor is released after a failed copy
  // too.
  return ::close(fd) == 0 && ok;
}

}  // namespace

std::vector<pc::device::Volume> BoardVolumeAccess::BoardVolumes() {
  std::vector<pc::device::Volume> volumes;
  if (hide_volumes || !board || !board->Present()) return volumes;
  // No volume shows until a normal boot was requested; after that each disk must also be
  // formatted.
  if (!board->Locked([&] { return board->normal_boot_requested; })) return volumes;
  for (bool nand : {true, false}) {
    if (!board->Locked([&] { return (nand ? board->nand_disk : board->sd_disk).formatted; })) continue;
    for (int p = 0; p < 2; ++p) {
      const auto boot = board->Locked([&] {
        SparseMemory* bytes = nullptr;
        uint64_t offset = 0, length = 0;
        if (!PartitionRange(*board, nand, p, bytes, offset, length)) return std::vector<uint8_t>{};
        return bytes->Read(offset, 512);
      });
      const std::string label = BootSectorLabel(boot);
      if (!label.empty()) volumes.push_back({label, RootOf(nand, p)});
    }
  }
  return volumes;
}

// The image owns its file and its folder of read-out files, so resetting or replacing kept_
// removes both from the disk.
BoardVolumeAccess::KeptImage::~KeptImage() {
  ForgetReads();
  std::error_code ignored;
  if (!file.empty()) fs::remove(file, ignored);
}

void BoardVolumeAccess::KeptImage::ForgetReads() {
  last_read_folder.clear();
  std::error_code ignored;
  if (!read_out.empty()) fs::remove_all(read_out, ignored);
  read_out.clear();
}

// Gives the kept image if it still matches the board, else a fresh copy; null for an unknown root,
// or a missing or empty partition. kept_ owns the result: a later call that renews the image, a
// stopped tool or a failed write-back makes the pointer invalid.
BoardVolumeAccess::KeptImage* BoardVolumeAccess::ImageOf(const std::string& root) {
  Where where;
  if (!board || !ParseRoot(root, where)) return nullptr;
  return board->Locked([&]() -> KeptImage* {
    SparseMemory* bytes = nullptr;
    uint64_t offset = 0, length = 0;
    if (!PartitionRange(*board, where.nand, where.partition, bytes, offset, length) || length == 0) return nullptr;
    if (kept_ && kept_->root == root && kept_->offset == offset && kept_->length == length &&
        kept_->disk_changes == bytes->Changes())
      return kept_.get();
    kept_ = std::make_unique<KeptImage>();
    kept_->file = NewTempFile();
    if (kept_->file.empty() || !CopyToFile(*bytes, offset, length, kept_->file)) {
      kept_.reset();
      return nullptr;
    }
    kept_->root = root;
    kept_->offset = offset;
    kept_->length = length;
    // Taken under the same lock as the copy, so the count belongs to exactly these bytes.
    kept_->disk_changes = bytes->Changes();
    return kept_.get();
  });
}

bool BoardVolumeAccess::WriteBack() {
  Where where;
  if (!kept_ || !ParseRoot(kept_->root, where)) return false;
  const bool written = board->Locked([&] {
    SparseMemory* bytes = nullptr;
    uint64_t offset = 0, length = 0;
    // If the partition moved or its memory changed while the tool ran, the image is out of date,
    // and writing it back would undo the newer bytes.
    if (!PartitionRange(*board, where.nand, where.partition, bytes, offset, length) || offset != kept_->offset ||
        length != kept_->length || bytes->Changes() != kept_->disk_changes)
      return false;
    const int fd = ::open(kept_->file.c_str(), O_RDONLY);
    if (fd < 0) return false;
    // One buffer for all write-backs: a new one for each would cost more
    // than the comparison.
    std::vector<uint8_t>& buffer = kept_->buffer;
    buffer.resize(kChunk + kPage);
    uint8_t* const chunk = buffer.data();
    uint8_t* const page = chunk + kChunk;
    bool ok = true;
    for (uint64_t at = 0; ok && at < length; at += kChunk) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, length - at));
      ok = ::pread(fd, chunk, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
      for (size_t in = 0; ok && in < n; in += kPage) {
        const size_t m = std::min(kPage, n - in);
        bytes->Read(offset + at + in, page, m);
        // Only pages that differ are written, which keeps untouched parts of the sparse memory
        // unallocated. A change at byte 5000 of the partition writes back its bytes 4096 to 8191
        // alone.
        if (std::memcmp(page, chunk + in, m) != 0) bytes->Write(offset + at + in, chunk + in, m);
      }
    }
    ::close(fd);
    // The writes above raised the count themselves; without the new value the next ImageOf would
    // copy the whole partition again.
    kept_->disk_changes = bytes->Changes();
    return ok;
  });
  if (!written) kept_.reset();
  return written;
}

// Runs a tool with each argument that is exactly "IMAGE" replaced by the image's path. True needs
// the tool to end well and, for a writing tool, the write-back to succeed.
bool BoardVolumeAccess::OnImage(const std::string& root, const std::string& tool, std::vector<std::string> args,
                                Writes writes) {
  KeptImage* image = ImageOf(root);
  if (!image) return false;
  for (std::string& arg : args)
    if (arg == "IMAGE") arg = image->file.string();
  args.insert(args.begin(), tool);
  // The shell takes the tool as $0 and its arguments as $@, runs it, then sleeps for an hour, so
  // the tool seems to hang once its work is done.
  if (hang_tools) args.insert(args.begin(), {"/bin/sh", "-c", "\"$0\" \"$@\"; exec sleep 3600"});
  const ToolEnd end = RunTool(args, tool_limit_ms);
  if (end == ToolEnd::kStopped) {
    board->Note(fs::path(tool).filename().string() + " stopped after " + std::to_string(tool_limit_ms) + " ms");
    // Its half-done image goes: the disk keeps what it had before the tool.
    kept_.reset();
    return false;
  }
  if (writes == Writes::kYes) {
    // Runs even if the tool reported failure, so that the disk and the kept image stay equal.
    // Files read out earlier may now be stale and are forgotten.
    if (!WriteBack()) return false;
    kept_->ForgetReads();
  }
  return end == ToolEnd::kDone;
}

std::string BoardVolumeAccess::VolumePath(std::string relative) const {
  // The search goes on behind each replacement, so a replacement that contains the letter is not
  // replaced again. An empty letter would match everywhere and is skipped.
  for (const auto& [letter, same] : same_letters)
    for (size_t at = 0; !letter.empty() && (at = relative.find(letter, at)) != std::string::npos; at += same.size())
      relative.replace(at, letter.size(), same);
  return "::/" + relative;
}

// True for a new folder and for one already there, which the mdir listing confirms.
bool BoardVolumeAccess::MakeFolder(const std::string& root, const std::string& relative) {
  // mmd refuses a folder that is there already: that one is made.
  return OnImage(root, "/usr/bin/mmd", {"-D", "s", "-i", "IMAGE", VolumePath(relative)}, Writes::kYes) ||
         OnImage(root, "/usr/bin/mdir", {"-b", "-i", "IMAGE", VolumePath(relative) + "/"}, Writes::kNo);
}

bool BoardVolumeAccess::CopyFile(const fs::path& source, const std::string& root, const std::string& relative) {
  if (fail_copies) return false;
  return OnImage(root, "/usr/bin/mcopy", {"-o", "-i", "IMAGE", source.string(), VolumePath(relative)}, Writes::kYes);
}

// Reading three files in a row from one folder runs mcopy for the first, copies the whole folder
// at the second, and finds the third there without a tool. `path` comes from VolumePath, so it
// holds a slash.
std::optional<std::vector<uint8_t>> BoardVolumeAccess::ReadOut(const std::string& root, const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = path.substr(0, slash);
  KeptImage* image = ImageOf(root);
  if (!image) return std::nullopt;
  if (image->last_read_folder != folder) {
    // ForgetReads also clears the folder name, so the new one is set after it.
    image->ForgetReads();
    image->last_read_folder = folder;
  } else if (image->read_out.empty()) {
    // The second read in a row in this folder: all of its files at once.
    const fs::path files = NewTempFolder();
    if (!files.empty() &&
        OnImage(root, "/usr/bin/mcopy", {"-n", "-o", "-i", "IMAGE", folder + "/*", files.string() + "/"},
                Writes::kNo) &&
        kept_.get() == image) {
      image->read_out = files;
    } else {
      std::error_code ignored;
      if (!files.empty()) fs::remove_all(files, ignored);
    }
  }
  // A name the folder's files do not hold as it is (mtools shows a short
  // name in its own case) is looked up by the tool itself.
  std::error_code error;
  // The folder copy may have dropped or renewed the kept image, so the pointer is compared before
  // it is used.
  if (kept_.get() == image && !image->read_out.empty() &&
      fs::is_regular_file(image->read_out / path.substr(slash + 1), error))
    return ReadFile(image->read_out / path.substr(slash + 1));
  TempFile copy;
  if (copy.path.empty() ||
      !OnImage(root, "/usr/bin/mcopy", {"-n", "-o", "-i", "IMAGE", path, copy.path.string()}, Writes::kNo))
    return std::nullopt;
  return ReadFile(copy.path);
}

// Null means the file could not be read out; an empty file still gives a stream.
std::unique_ptr<std::istream> BoardVolumeAccess::OpenFile(const std::string& root, const std::string& relative) {
  auto bytes = ReadOut(root, VolumePath(relative));
  if (!bytes) return nullptr;
  if (corrupt_reads && !bytes->empty()) (*bytes)[0] = static_cast<uint8_t>(~(*bytes)[0]);
  return std::make_unique<std::istringstream>(std::string(bytes->begin(), bytes->end()));
}

// Reads the board's memory directly, not the kept image. A missing partition gives no bytes, and
// then no file is created.
bool SavePartitionImage(Board& board, bool nand, int partition, const fs::path& file) {
  const auto bytes = ReadPartition(board, nand, partition);
  return !bytes.empty() && WriteFile(file, bytes);
}

}  // namespace boardsim
