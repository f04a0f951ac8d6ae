/*
 * Picks the board's serial port out of one snapshot of the devices. EnumerateComPorts fills three
 * lists in which an index stands for the same port, and FindBoardComPort walks them in order and
 * takes the first whose description matches, ignoring case.
 */
#include "com_port_lookup.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace writer {

namespace {

constexpr size_t kComLength = 3;

// The port number of a "COM<digits>" name, or -1.
int PortNumber(const std::string& port_name) {
  // Needs at least one character after the prefix: "com7" gives 7, while "COM" alone gives -1.
  if (port_name.size() <= kComLength || ::strncasecmp(port_name.c_str(), "COM", kComLength) != 0) return -1;
  const std::string digits = port_name.substr(kComLength);
  if (!IsNumericText(digits, false)) return -1;
  const long number = std::strtol(digits.c_str(), nullptr, 10);
  // strtol stops at LONG_MAX instead of wrapping, so where long is wider than int an oversized
  // number is refused here.
  return number > INT_MAX ? -1 : static_cast<int>(number);
}

}  // namespace

bool IsNumericText(const std::string& text, bool allow_colon) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(),
                     [&](char c) { return (c >= '0' && c <= '9') || (allow_colon && c == ':'); });
}

bool EnumerateComPorts(pc::device::DeviceSource& source, std::vector<int>& ports, std::vector<std::string>& names,
                       std::vector<std::string>& paths) {
  ports.clear();
  names.clear();
  paths.clear();
  auto tree = source.Snapshot();
  if (!tree) return false;
  const auto& classes = tree->device_classes;
  // A missing class is a failure; a class without usable ports returns true with empty lists.
  if (std::find(classes.begin(), classes.end(), kBoardPortClass) == classes.end()) return false;
  for (const auto& port : tree->ports) {
    if (port.device_class != kBoardPortClass) continue;
    const int number = PortNumber(port.port_name);
    // Skipped before any list grows, which keeps the three in step.
    if (number < 0) continue;
    ports.push_back(number);
    names.push_back(port.description);
    paths.push_back(port.path);
  }
  return true;
}

bool FindBoardComPort(pc::device::DeviceSource& source, pc::TraceConsole& console, std::string& path,
                      std::string& status) {
  std::vector<int> ports;
  std::vector<std::string> names, paths;
  if (!EnumerateComPorts(source, ports, names, paths)) return false;
  for (size_t i = 0; i < ports.size(); ++i) {
    console.Print(names[i] + "\n");
    if (::strcasecmp(names[i].c_str(), kBoardPortDescription) != 0) continue;
    // The caller's status and path are written only on a match.
    status = " COM" + std::to_string(ports[i]) + " Connected";
    path = paths[i];
    console.Print("\n" + path);
    return true;
  }
  return false;
}

}  // namespace writer
