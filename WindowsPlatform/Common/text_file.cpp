/*
 * Converts line ends in memory and does all file access in binary mode, so the result does not
 * depend on the platform's own text mode. Reading a text file strips the mark first, then
 * converts.
 */
#include "text_file.h"

#include <fstream>
#include <iterator>

namespace pc {

std::string ToTextMode(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string FromTextMode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Only the CR directly before a LF is dropped, so "\r\r\n" gives back "\r\n", undoing
    // ToTextMode.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

bool WriteTextFile(const std::filesystem::path& path, std::string_view text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  const std::string bytes = ToTextMode(text);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, because buffered bytes may fail only when flushed here.
  file.close();
  return !file.fail();
}

std::optional<std::string> ReadBinaryFile(const std::filesystem::path& path) {
  std::error_code error;
  // Rules out directories, which a stream may open on some systems without being able to read
  // them.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::optional<std::string> ReadTextFile(const std::filesystem::path& path) {
  auto bytes = ReadBinaryFile(path);
  if (!bytes) return std::nullopt;
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  std::string_view text = *bytes;
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  return FromTextMode(text);
}

}  // namespace pc
