#include "fat_names.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace pc {

std::string FoldedFatName(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

bool IsFatLongName(const std::string& name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || std::strchr("\"*/:<>?\\|", c) != nullptr;
  });
}

std::optional<std::pair<std::string, std::string>> SameFatName(const std::vector<std::string>& names) {
  std::map<std::string, const std::string*> seen;
  for (const std::string& name : names) {
    const auto [it, added] = seen.emplace(FoldedFatName(name), &name);
    if (!added) return std::pair(*it->second, name);
  }
  return std::nullopt;
}

}  // namespace pc
