#include "board_volumes.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "board_format.h"

namespace fs = std::filesystem;

namespace boardsim {

namespace {

constexpr const char* kRootPrefix = "simboard0/";
constexpr size_t kPage = 4096;

struct Where {
  bool nand = true;
  int partition = 0;
};

std::string RootOf(bool nand, int partition) {
  return std::string(kRootPrefix) + (nand ? "nand/" : "sd/") + std::to_string(partition + 1);
}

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
bool PartitionRange(Board& board, bool nand, int partition, SparseMemory*& bytes, uint64_t& offset,
                    uint64_t& length) {
  const Board::PartitionedDisk& disk = nand ? board.nand_disk : board.sd_disk;
  if (partition >= static_cast<int>(disk.partitions.size())) return false;
  bytes = nand ? &board.nand_disk_bytes : &board.sd.bytes;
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

// Writes back the pages of `now` that differ from `before`.
void WritePartition(Board& board, bool nand, int partition, const std::vector<uint8_t>& before,
                    const std::vector<uint8_t>& now) {
  board.Locked([&] {
    SparseMemory* bytes = nullptr;
    uint64_t offset = 0, length = 0;
    if (!PartitionRange(board, nand, partition, bytes, offset, length) || now.size() != before.size()) return 0;
    for (size_t at = 0; at < now.size(); at += kPage) {
      const size_t n = std::min(kPage, now.size() - at);
      if (!std::equal(now.begin() + static_cast<std::ptrdiff_t>(at),
                      now.begin() + static_cast<std::ptrdiff_t>(at + n), before.begin() + static_cast<std::ptrdiff_t>(at)))
        bytes->Write(offset + at, now.data() + at, n);
    }
    return 0;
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
  const bool fat32 = boot[22] == 0 && boot[23] == 0;
  const size_t at = fat32 ? 71 : 43;
  std::string label(boot.begin() + static_cast<std::ptrdiff_t>(at), boot.begin() + static_cast<std::ptrdiff_t>(at + 11));
  label.erase(label.find_last_not_of(' ') + 1);
  return label;
}

// A temporary file that goes with its holder.
struct TempFile {
  TempFile() {
    char name[] = "/tmp/k5t40-board-volume-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) {
      ::close(fd);
      path = name;
    }
  }
  ~TempFile() {
    std::error_code ignored;
    if (!path.empty()) fs::remove(path, ignored);
  }
  fs::path path;
};

std::string VolumePath(const std::string& relative) { return "::/" + relative; }

}  // namespace

std::vector<pc::device::Volume> BoardVolumeAccess::BoardVolumes() {
  std::vector<pc::device::Volume> volumes;
  if (hide_volumes || !board || !board->Present()) return volumes;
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

bool BoardVolumeAccess::OnImage(const std::string& root, const std::string& tool, std::vector<std::string> args) {
  Where where;
  if (!board || !ParseRoot(root, where)) return false;
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  const auto before = ReadPartition(*board, where.nand, where.partition);
  TempFile image;
  if (before.empty() || image.path.empty() || !WriteFile(image.path, before)) return false;
  for (std::string& arg : args)
    if (arg == "IMAGE") arg = image.path.string();
  args.insert(args.begin(), tool);
  const ToolEnd end = RunTool(args, tool_limit_ms);
  if (end == ToolEnd::kStopped)
    board->Note(fs::path(tool).filename().string() + " stopped after " + std::to_string(tool_limit_ms) + " ms");
  const auto now = ReadFile(image.path);
  WritePartition(*board, where.nand, where.partition, before, now);
  return end == ToolEnd::kDone;
}

bool BoardVolumeAccess::MakeFolder(const std::string& root, const std::string& relative) {
  // mmd refuses a folder that is there already: that one is made.
  return OnImage(root, "/usr/bin/mmd", {"-D", "s", "-i", "IMAGE", VolumePath(relative)}) ||
         OnImage(root, "/usr/bin/mdir", {"-b", "-i", "IMAGE", VolumePath(relative) + "/"});
}

bool BoardVolumeAccess::CopyFile(const fs::path& source, const std::string& root, const std::string& relative) {
  if (fail_copies) return false;
  return OnImage(root, "/usr/bin/mcopy", {"-o", "-i", "IMAGE", source.string(), VolumePath(relative)});
}

std::unique_ptr<std::istream> BoardVolumeAccess::OpenFile(const std::string& root, const std::string& relative) {
  TempFile copy;
  if (copy.path.empty() ||
      !OnImage(root, "/usr/bin/mcopy", {"-n", "-o", "-i", "IMAGE", VolumePath(relative), copy.path.string()}))
    return nullptr;
  auto bytes = ReadFile(copy.path);
  if (corrupt_reads && !bytes.empty()) bytes[0] = static_cast<uint8_t>(~bytes[0]);
  return std::make_unique<std::istringstream>(std::string(bytes.begin(), bytes.end()));
}

bool SavePartitionImage(Board& board, bool nand, int partition, const fs::path& file) {
  const auto bytes = ReadPartition(board, nand, partition);
  return !bytes.empty() && WriteFile(file, bytes);
}

}  // namespace boardsim
