// Text files as the programs' run time writes them in text mode: every line
// feed on disk is a carriage return and a line feed. The bytes are otherwise
// passed through unchanged (the "ANSI code page" is whatever the bytes are).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// LF -> CR LF, as a text-mode write does. "\r\n" in the input gives "\r\r\n".
std::string ToTextMode(std::string_view text);

// CR LF -> LF, as a text-mode read does. A lone CR stays.
std::string FromTextMode(std::string_view bytes);

// Replaces the file with `text` written in text mode. False when the file
// cannot be created or written.
bool WriteTextFile(const std::filesystem::path& path, std::string_view text);

// The whole file read in text mode, or nothing when it cannot be opened.
// A UTF-8 byte-order mark at its start (EF BB BF, as some editors save a
// settings file) is not part of the text: it would make the first line
// unreadable.
std::optional<std::string> ReadTextFile(const std::filesystem::path& path);

// The file's bytes as they are, or nothing when it cannot be opened.
std::optional<std::string> ReadBinaryFile(const std::filesystem::path& path);

}  // namespace pc
