// Reading a settings file as the private-profile calls read it: section and
// key names compare without case, the first section of a name and the
// first key of a name in it win, blanks around names and values are cut,
// one pair of quotes around a value (both double or both single) is
// dropped, and a value is cut to the caller's buffer. Lines before any
// section and lines without '=' are not keys.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace writer {

constexpr size_t kProfileSectionBytes = 4096;
// The value buffer of a key read: 255 characters and the terminating NUL.
constexpr size_t kProfileValueBytes = 256;

// The lines of a section of a private-profile file's text, or nothing when
// the section holds no line.
std::optional<std::vector<std::string>> ReadProfileSection(const std::string& text, const std::string& section);
// A key's value; empty when the section or key is missing.
std::string ReadProfileString(const std::string& text, const std::string& section, const std::string& name,
                              size_t buffer = kProfileValueBytes);
// A hexadecimal value of a section; 0 when absent.
uint32_t ReadProfileHex(const std::string& text, const std::string& section, const std::string& name);

}  // namespace writer
