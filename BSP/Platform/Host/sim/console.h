// The board console as tests see it: everything sysprintf prints is kept
// here, and echoed to standard error when asked (or when the environment
// variable K5T40_CONSOLE_ECHO is set). Safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace sim::console {

void write(std::string_view text);

// All text since the last clear or take.
std::string text();
// All text since the last clear or take, which it then clears.
std::string take();
void clear();

void set_echo(bool on);

}  // namespace sim::console
