#include "board_format.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace boardsim {
namespace {

// mkfs.fat lives in the system folders, which a user's PATH may lack.
std::string FindMkfsFat() {
  for (const char* path : {"/usr/sbin/mkfs.fat", "/sbin/mkfs.fat", "/usr/bin/mkfs.fat"})
    if (::access(path, X_OK) == 0) return path;
  return {};
}

// The caller's environment for a tool, in a UTF-8 locale whatever the
// caller's: in the C locale mtools writes every letter beyond ASCII as "_",
// so "É.txt" and "Ö.txt" would land on one name. mtools is also told not to
// check the geometry of the partition images it is given.
std::vector<std::string> ToolEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, "LC_ALL=", 7) != 0 && std::strncmp(*entry, "MTOOLS_SKIP_CHECK=", 18) != 0)
      env.emplace_back(*entry);
  env.emplace_back("LC_ALL=C.UTF-8");
  env.emplace_back("MTOOLS_SKIP_CHECK=1");
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Waits until the tool ends, at most until `deadline`: true with its wait
// status once it has ended (-1 when it cannot be had). A pidfd wakes the
// wait the moment the tool ends (a copy of many files runs the tools many
// times); without one the tool is looked at with growing pauses.
bool AwaitEnd(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  auto pause = std::chrono::microseconds(500);
  int reaped = 0;
  while ((reaped = ::waitpid(pid, &status, WNOHANG)) == 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    if (fd >= 0) {
      pollfd ended{fd, POLLIN, 0};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      ::poll(&ended, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    } else {
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
  }
  if (fd >= 0) ::close(fd);
  if (reaped < 0) status = -1;
  return reaped != 0;
}

}  // namespace

ToolEnd RunTool(std::vector<std::string> args, uint32_t limit_ms) {
  std::vector<char*> argv = Pointers(args);
  std::vector<std::string> env = ToolEnvironment();
  std::vector<char*> envp = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A tool that asks a question reads no answer.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return ToolEnd::kFailed;
  // The tool runs in real time, whatever the board's clock.
  int status = 0;
  if (!AwaitEnd(pid, std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms), status)) {
    ::kill(pid, SIGKILL);  // mtools takes no notice of SIGTERM
    ::waitpid(pid, &status, 0);
    std::fprintf(stderr, "simulated board: %s did not end within %u ms and was stopped\n", args[0].c_str(), limit_ms);
    return ToolEnd::kStopped;
  }
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ToolEnd::kDone : ToolEnd::kFailed;
}

bool FormatFatVolume(SparseMemory& disk, uint64_t offset, uint32_t sectors, const std::string& label,
                     uint8_t& partition_type) {
  const std::string tool = FindMkfsFat();
  if (tool.empty() || sectors == 0) return false;
  char image[] = "/tmp/k5t40-board-fat-XXXXXX";
  const int fd = ::mkstemp(image);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(uint64_t{sectors} * 512)) == 0 &&
            RunTool({tool, "-S", "512", "-n", label, image}) == ToolEnd::kDone;
  // Copy back only what the format wrote: a fresh volume is mostly zeros.
  std::vector<uint8_t> page(4096);
  const std::vector<uint8_t> zeros(page.size(), 0);
  for (uint64_t at = 0; ok && at < uint64_t{sectors} * 512; at += page.size()) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(page.size(), uint64_t{sectors} * 512 - at));
    ok = ::pread(fd, page.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
    if (ok && !std::equal(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(n), zeros.begin()))
      ok = disk.Write(offset + at, page.data(), n);
    else if (ok)
      disk.Erase(offset + at, n);
  }
  if (ok) {
    const auto boot = disk.Read(offset, 512);
    const bool fat32 = boot[22] == 0 && boot[23] == 0;
    const bool fat12 = std::string(boot.begin() + 54, boot.begin() + 59) == "FAT12";
    partition_type = fat32 ? 0x0C : fat12 ? 0x01 : 0x06;
  }
  ::close(fd);
  ::unlink(image);
  return ok;
}

}  // namespace boardsim
