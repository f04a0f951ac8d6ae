// FAT fixtures made at test time by outside tools (mkfs.fat, mtools,
// sfdisk, fsck.fat), which run natively also when the test runs under
// qemu-arm. Tests that use them carry the label 'oracle'.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fixtures {

struct Result {
  int status;
  std::string out;  // standard output and standard error
};

// Runs a shell command (mtools checks of disk geometry switched off).
Result run(const std::string& command);
// Like run, but a failing command fails the test.
std::string must(const std::string& command);

// A fresh directory for this test's files.
std::string temp_dir();

// An image file of 'sectors' zero sectors (sparse).
void blank_image(const std::string& path, std::uint64_t sectors);
// A FAT volume of 'sectors' sectors at sector 'offset' of the image;
// 'options' are further mkfs.fat options (e.g. "-F 16 -s 4").
void mkfs(const std::string& path, std::uint64_t offset, std::uint64_t sectors, const std::string& options);
// Writes a partition table with sfdisk from a script.
void sfdisk(const std::string& path, const std::string& script);

// The mtools image argument of a volume at sector 'offset'.
std::string volume(const std::string& path, std::uint64_t offset = 0);
// Copies 'content' into the volume as 'dos_path' (e.g. "/dir/name.txt").
void put_file(const std::string& vol, const std::string& dos_path, const std::string& content);
void make_dir(const std::string& vol, const std::string& dos_path);
// The content of a file of the volume.
std::string get_file(const std::string& vol, const std::string& dos_path);

// minfo's boot-sector fields by name ("sector size", "cluster size", ...).
std::map<std::string, std::string> minfo(const std::string& vol);
// The cluster chain of a file, as mshowfat reports it.
std::vector<std::uint32_t> chain(const std::string& vol, const std::string& dos_path);

struct SfdiskPartition {
  std::uint64_t start;
  std::uint64_t size;
  std::string type;
};
std::vector<SfdiskPartition> partitions(const std::string& path);

// fsck.fat -n of a whole-disk volume: empty when it finds nothing.
std::string fsck_problems(const std::string& path);
// All that fsck.fat -n says of a whole-disk volume besides its version and
// summary lines, also what it calls harmless and exits 0 for (a backup boot
// sector that differs): empty when it is quiet.
std::string fsck_remarks(const std::string& path);
// sfdisk -V of a partition table (a logical partition outside its extended
// partition, overlaps, ...): empty when it finds nothing.
std::string table_problems(const std::string& path);

}  // namespace fixtures
