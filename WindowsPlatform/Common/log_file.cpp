/*
 * Writes log text through one C stream, with the methods sharing a mutex so that the handle cannot
 * be closed or replaced in the middle of an append.
 */
#include "log_file.h"

#include <cstring>
#include <string>

namespace pc {

LogFile::~LogFile() { Close(); }

bool LogFile::Create(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "wb");
  return file_ != nullptr;
}

bool LogFile::IsOpen() const {
  std::lock_guard lock(mutex_);
  return file_ != nullptr;
}

void LogFile::Append(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!file_) return;
  std::fseek(file_, 0, SEEK_END);
  std::fwrite(text.data(), 1, text.size(), file_);
  // Flushed on each call, so the text has left the program's buffer if it crashes next.
  std::fflush(file_);
}

void LogFile::Close() {
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void LogLastError(LogFile& log, int error) { log.Append("Result: " + std::string(std::strerror(error)) + "\n"); }

}  // namespace pc
