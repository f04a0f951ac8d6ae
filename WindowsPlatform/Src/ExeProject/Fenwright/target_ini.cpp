#include "target_ini.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

namespace fenwright {

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Contains(const std::string& line, const char* section) { return line.find(section) != std::string::npos; }

// What "%ld" reads from the line decides: 1 when the number's low byte is
// not 0. A line without a number gives 0.
int FlagOf(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
  unsigned low_byte = 0;
  for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
    low_byte = (low_byte * 10 + static_cast<unsigned>(line[i] - '0')) & 0xFF;
  return low_byte != 0 ? 1 : 0;
}

// The target a value line names; NAND for any other text.
uint8_t TargetOf(std::string value) {
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (int t = 0; t < kTargetCount; ++t)
    if (value == kTargetNames[t]) return static_cast<uint8_t>(t);
  return kTargetNand;
}

// Blank lines, and lines that begin with a blank or a control character,
// come before the target's name.
bool BeforeTargetName(const std::string& line) { return line.empty() || static_cast<unsigned char>(line[0]) < '0'; }

}  // namespace

std::string TargetIniPath(const std::string& exe_path) {
  const size_t slash = exe_path.rfind('/');
  return (slash == std::string::npos ? std::string() : exe_path.substr(0, slash + 1)) + "Target.ini";
}

TargetSettings ParseTargetIni(const std::string& text, TargetSettings settings) {
  const std::vector<std::string> lines = Lines(text);
  settings.target = kTargetNand;
  struct PathEntry {
    const char* section;
    std::string TargetSettings::*path;
  };
  static const PathEntry kPaths[] = {{"[Burn_Image_1]", &TargetSettings::burn_image_1},
                                     {"[Burn_Image_2]", &TargetSettings::burn_image_2},
                                     {"[Copy_Files_1]", &TargetSettings::copy_files_1},
                                     {"[Copy_Files_2]", &TargetSettings::copy_files_2}};
  struct FlagEntry {
    const char* section;
    int TargetSettings::*flag;
  };
  static const FlagEntry kFlags[] = {{"[AdjustTarget]", &TargetSettings::adjust_target},
                                     {"[PostProcess]", &TargetSettings::post_process},
                                     {"[SelectNo]", &TargetSettings::select_no}};
  // Each test looks at the current line; a value line it reads becomes the
  // current line for the tests after it. The file's end stops every read.
  size_t i = 0;
  auto next = [&](std::string& line) {
    if (i >= lines.size()) return false;
    line = lines[i++];
    return true;
  };
  for (std::string line; next(line);) {
    if (Contains(line, "[Target]")) {
      bool named = next(line);
      while (named && BeforeTargetName(line)) named = next(line);
      if (named) settings.target = TargetOf(line);
    }
    for (const FlagEntry& f : kFlags)
      if (Contains(line, f.section) && next(line)) settings.*f.flag = FlagOf(line);
    for (const PathEntry& p : kPaths)
      if (Contains(line, p.section) && next(line)) settings.*p.path = line;
  }
  return settings;
}

std::string TargetIniText(const TargetSettings& s) {
  auto flag = [](int value) { return std::to_string(value ? 1 : 0); };
  std::string text = "[Target]\r\n";
  text += s.target < kTargetCount ? kTargetNames[s.target] : "";
  text += "\n\r\n";
  text += "[AdjustTarget]\r\n" + flag(s.adjust_target) + "\r\n\n";
  text += "[PostProcess]\r\n" + flag(s.post_process) + "\r\n\n";
  text += "[SelectNo]\r\n" + std::to_string(s.select_no) + "\r\n\n";
  text += "[Burn_Image_1]\r\n" + s.burn_image_1 + "\n\r\n";
  text += "[Burn_Image_2]\r\n" + s.burn_image_2 + "\n\r\n";
  text += "[Copy_Files_1]\r\n" + s.copy_files_1 + "\n\r\n";
  text += "[Copy_Files_2]\r\n" + s.copy_files_2 + "\n\r\n";
  return text;
}

}  // namespace fenwright
