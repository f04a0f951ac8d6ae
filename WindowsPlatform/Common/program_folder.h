// The folder of the running program, where the programs keep the files they
// read beside themselves (settings, firmware images, log).
#pragma once

#include <string>

namespace pc {

// The folder of /proc/self/exe with a trailing '/'; the current folder ("./")
// when the link cannot be read.
std::string ProgramFolder();

}  // namespace pc
