#include "private_profile.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace writer {

namespace {

std::string Trim(const std::string& text) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), blank);
  auto end = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  return begin < end ? std::string(begin, end) : std::string();
}

// A value in quotes ("my app.bin" or 'my app.bin') stands for what is
// inside them.
std::string Unquoted(const std::string& value) {
  const bool quoted =
      value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'');
  return quoted ? value.substr(1, value.size() - 2) : value;
}

bool SameName(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

// The section name of a "[name]" line, or nothing.
std::optional<std::string> SectionName(const std::string& line) {
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

// Calls `take` with each line (blanks around it cut) of the first section
// named `section`, until `take` returns false or the section ends.
template <typename Take>
void WalkSection(const std::string& text, const std::string& section, Take take) {
  std::istringstream in(text);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (auto name = SectionName(line)) {
      if (inside) return;
      inside = SameName(*name, section);
    } else if (inside && !take(line)) {
      return;
    }
  }
}

}  // namespace

std::optional<std::vector<std::string>> ReadProfileSection(const std::string& text, const std::string& section) {
  std::vector<std::string> lines;
  // The caller's buffer: each line and its terminating NUL, and a final NUL.
  size_t room = kProfileSectionBytes - 1;
  WalkSection(text, section, [&](std::string line) {
    if (line.empty() || room <= 1) return true;
    if (line.size() + 1 > room) line.resize(room - 1);
    room -= line.size() + 1;
    lines.push_back(line);
    return true;
  });
  if (lines.empty()) return std::nullopt;
  return lines;
}

std::string ReadProfileString(const std::string& text, const std::string& section, const std::string& name,
                              size_t buffer) {
  std::string value;
  WalkSection(text, section, [&](const std::string& line) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos || !SameName(Trim(line.substr(0, equals)), name)) return true;
    value = Unquoted(Trim(line.substr(equals + 1)));
    return false;
  });
  if (buffer > 0 && value.size() > buffer - 1) value.resize(buffer - 1);
  return value;
}

uint32_t ReadProfileHex(const std::string& text, const std::string& section, const std::string& name) {
  return static_cast<uint32_t>(std::strtoul(ReadProfileString(text, section, name).c_str(), nullptr, 16));
}

}  // namespace writer
