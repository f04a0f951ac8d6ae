#include "sd_port_file.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "text_file.h"

namespace brantwick {

namespace {
constexpr int kLastSdPort = 2;
}  // namespace

bool ReadSdPortFile(const std::string& exe_dir, int& port) {
  auto text = pc::ReadTextFile(exe_dir + kSdPortFileName);
  if (!text) return false;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("[SD_Port]") == std::string::npos) continue;
    std::string number;
    if (!std::getline(lines, number)) break;
    long value = std::strtol(number.c_str(), nullptr, 10);
    // The port selects one of three controllers: a value outside them,
    // above or below, must not reach the board.
    port = static_cast<int>(std::clamp<long>(value, 0, kLastSdPort));
  }
  return true;
}

bool WriteSdPortFile(const std::string& exe_dir, int port) {
  return pc::WriteTextFile(exe_dir + kSdPortFileName, "[SD_Port]\r\n" + std::to_string(port) + "\r\n" + "\n");
}

}  // namespace brantwick
