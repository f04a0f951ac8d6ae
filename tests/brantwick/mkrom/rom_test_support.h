// What the composer tests share: image files of patterned bytes, scripts
// written as text, files read back, and the little-endian words and the
// checksum of the ROM layouts, derived here apart from the builders.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_ui_services.h"
#include "text_file.h"

namespace romtest {

// `size` bytes that differ from image to image and from place to place.
inline std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 9)) & 0xFF);
  return bytes;
}

inline std::string WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

inline std::string ReadFile(const std::filesystem::path& path) {
  return pc::ReadBinaryFile(path).value_or("<missing>");
}

inline std::string U32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

inline std::string U16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A text field of `size` bytes, zero-padded.
inline std::string Field(const std::string& text, size_t size) {
  std::string field = text.substr(0, size);
  field.resize(size, '\0');
  return field;
}

// The composers' checksum as the layout states it: every 32-bit word of the
// bytes added up with all carries kept, the carries then added to the low
// word once (dropping what that overflows), the result inverted.
inline uint32_t Checksum(const std::string& bytes) {
  uint32_t low = 0, carries = 0;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t word = static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                    static_cast<uint8_t>(bytes[i + 2]) << 16 |
                    static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 3])) << 24;
    uint32_t before = low;
    low += word;
    if (low < before) ++carries;
  }
  return ~(low + carries);
}

// The first place where two files differ, for a readable failure.
inline std::string FirstDifference(const std::string& got, const std::string& want) {
  if (got == want) return "equal";
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  char text[128];
  std::snprintf(text, sizeof text, "sizes %zx/%zx, first difference at 0x%zx", got.size(), want.size(), i);
  return text;
}

// The files of a folder, by name.
inline std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The texts of the message boxes shown, in order.
inline std::vector<std::string> Boxes(const pc::FakeUiServices& ui) {
  std::vector<std::string> texts;
  for (const auto& box : ui.MessageBoxes()) texts.push_back(box.text);
  return texts;
}

}  // namespace romtest
