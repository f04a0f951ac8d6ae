/*
 * Holds the sections in two parallel vectors, names_ and keys_, in which one index means the same
 * section; within a section, names and values are paired the same way. ReadFile splits the text
 * into lines and passes each pair to SetValue, so reading merges into what is already stored. The
 * other methods find their place by linear search through FindKey and FindValue, and WriteFile
 * puts the store out in its order.
 */
#include "ini_file.h"

#include <cctype>
#include <cstring>

#include "text_file.h"

namespace pc {

namespace {

// The reader takes at most this many characters of a line; a line that fills
// them stops the reading.
constexpr size_t kMaxLine = 2047;

// The section name of a header line "[...]", or false when the line is none.
bool ParseHeader(const std::string& line, std::string& name) {
  // `name` stays untouched when the line is no header; ReadFile relies on this to keep its current
  // section.
  if (line.empty() || line.front() != '[' || line.back() != ']') return false;
  size_t first = line.find_first_not_of('[');
  size_t last = line.find_last_not_of(']');
  // Strips all brackets at both ends: "[[a]]" gives "a". For "[]" `first` is 1 and `last` 0, hence
  // the test for an empty name.
  name = (first == std::string::npos || last == std::string::npos || last < first)
             ? ""
             : line.substr(first, last - first + 1);
  return true;
}

// A decimal number as the C library's atoi reads it, saturated to the range
// of long long so that long digit runs cannot overflow.
long long ReadDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Further digits are read but dropped once the value reaches 10^12, so it stays below 10^13.
    if (value < 1000000000000LL) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

bool CIniFile::ReadFile() {
  auto text = ReadTextFile(path_);
  if (!text) {
    error_ = "Unable to open ini file.";
    return false;
  }
  // Pairs ahead of the first header go into a section with an empty name.
  std::string section;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    // The last line may lack its line end.
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(start, end - start);
    start = end + 1;
    // What was read before the long line stays in the store, and the result is still true.
    if (line.size() >= kMaxLine) break;
    // Also protects the substr(1) below, which throws on an empty line.
    if (line.empty()) continue;
    if (ParseHeader(line, section)) continue;
    size_t equals = line.find('=');
    if (equals == std::string::npos) {
      SetValue(section, "", line.substr(1), true);
    } else {
      // Splits at the first '=', so "a=b=c" stores "b=c" under "a".
      SetValue(section, line.substr(0, equals), line.substr(equals + 1), true);
    }
  }
  return true;
}

bool CIniFile::WriteFile() const {
  std::string text;
  for (size_t k = 0; k < keys_.size(); ++k) {
    if (keys_[k].names.empty()) continue;
    text += "[" + names_[k] + "]\n";
    for (size_t v = 0; v < keys_[k].names.size(); ++v) text += keys_[k].names[v] + "=" + keys_[k].values[v] + "\n";
    // ReadFile skips this blank line again.
    text += "\n";
  }
  return WriteTextFile(path_, text);
}

int CIniFile::FindKey(const std::string& key) const {
  for (size_t k = 0; k < names_.size(); ++k) {
    if (names_[k] == key) return static_cast<int>(k);
  }
  return -1;
}

int CIniFile::FindValue(int key_index, const std::string& name) const {
  // Accepts the -1 of a failed FindKey, so callers can pass that result straight on.
  if (key_index < 0 || key_index >= static_cast<int>(keys_.size())) return -1;
  const auto& names = keys_[key_index].names;
  for (size_t v = 0; v < names.size(); ++v) {
    if (names[v] == name) return static_cast<int>(v);
  }
  return -1;
}

// An empty result can also be a stored empty value. GetError does not settle it, since a success
// leaves the old error text in place.
std::string CIniFile::GetValue(const std::string& key, const std::string& name) {
  int k = FindKey(key);
  if (k < 0) {
    error_ = "Unable to locate specified key.";
    return "";
  }
  int v = FindValue(k, name);
  if (v < 0) {
    error_ = "Unable to locate specified value.";
    return "";
  }
  return keys_[k].values[v];
}

// With `create` false, a missing section or name gives false and changes nothing.
bool CIniFile::SetValue(const std::string& key, const std::string& name, const std::string& value, bool create) {
  int k = FindKey(key);
  if (k < 0) {
    if (!create) return false;
    // Both vectors must grow together, or their indexes no longer match.
    names_.push_back(key);
    keys_.emplace_back();
    k = static_cast<int>(keys_.size()) - 1;
  }
  int v = FindValue(k, name);
  if (v < 0) {
    if (!create) return false;
    keys_[k].names.push_back(name);
    keys_[k].values.emplace_back();
    v = static_cast<int>(keys_[k].names.size()) - 1;
  }
  keys_[k].values[v] = value;
  return true;
}

int CIniFile::NumValues(const std::string& key) const {
  int k = FindKey(key);
  return k < 0 ? 0 : static_cast<int>(keys_[k].names.size());
}

std::string CIniFile::ValueName(const std::string& key, int index) const {
  int k = FindKey(key);
  if (k < 0 || index < 0 || index >= static_cast<int>(keys_[k].names.size())) return "";
  return keys_[k].names[index];
}

bool CIniFile::DeleteValue(const std::string& key, const std::string& name) {
  int k = FindKey(key);
  // When the section is missing, `k` is -1 and so is `v`.
  int v = FindValue(k, name);
  if (v < 0) return false;
  keys_[k].names.erase(keys_[k].names.begin() + v);
  keys_[k].values.erase(keys_[k].values.begin() + v);
  return true;
}

bool CIniFile::DeleteSection(const std::string& key) {
  int k = FindKey(key);
  if (k < 0) return false;
  // Erased from both vectors to keep them in step; indexes of later sections move down by one.
  keys_.erase(keys_.begin() + k);
  names_.erase(names_.begin() + k);
  return true;
}

// With prefix "Drive", the sections "Drive0" and "Drive3" give 1 | 8 = 9, and "Drive32" adds
// nothing.
uint32_t CIniFile::SectionMask(const std::string& prefix) const {
  constexpr size_t kCompared = 5;
  uint32_t mask = 0;
  for (const auto& name : names_) {
    if (std::strncmp(name.c_str(), prefix.c_str(), kCompared) != 0) continue;
    // A name with nothing behind the five characters, or no digits there, reads as 0 and sets bit
    // 0.
    long long number = ReadDecimal(name.size() > kCompared ? name.substr(kCompared) : "");
    // The mask has 32 bits: a number outside them has no bit to set.
    if (number >= 0 && number <= 31) mask |= 1u << number;
  }
  return mask;
}

}  // namespace pc
