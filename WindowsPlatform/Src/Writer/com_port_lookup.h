// Finding the board's virtual COM port: the ports of the driver's device
// class "MCUPorts" whose port name is "COM" and a number, and among them the
// one described as the board's.
#pragma once

#include <string>
#include <vector>

#include "device_tree.h"
#include "trace_console.h"

namespace writer {

constexpr const char* kBoardPortClass = "MCUPorts";
constexpr const char* kBoardPortDescription = "Halvern ARM 926-Based MCU Ports";

// Fills parallel lists of the port numbers, their device descriptions and
// the paths to open them; false when the class or its devices cannot be
// listed.
bool EnumerateComPorts(pc::device::DeviceSource& source, std::vector<int>& ports, std::vector<std::string>& names,
                       std::vector<std::string>& paths);

// False for an empty text; else true when every character is a decimal
// digit (or a colon, when allowed).
bool IsNumericText(const std::string& text, bool allow_colon);

// The board's port: `path` to open it and `status` " COM%d Connected".
bool FindBoardComPort(pc::device::DeviceSource& source, pc::TraceConsole& console, std::string& path,
                      std::string& status);

}  // namespace writer
