// An append-only trace file (Brantwick's log.txt): created empty at start,
// every line appended at its end. Safe from any thread. A file that could not
// be created takes no writes at all.
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace pc {

class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Creates the file anew and empty; false when it cannot be created.
  bool Create(const std::filesystem::path& path);
  bool IsOpen() const;
  // Appends the bytes as they are (no line-end translation). Nothing happens
  // while the file is not open.
  void Append(std::string_view text);
  void Close();

 private:
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

// Appends "Result: <system text of the error>\n" (errno values).
void LogLastError(LogFile& log, int error);

}  // namespace pc
