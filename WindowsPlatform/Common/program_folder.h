// The folder of the running program, where the programs keep the files they
// read beside themselves (settings, firmware images, log).
#pragma once

#include <string>

namespace pc {

// The folder of /proc/self/exe with a trailing '/'; the current folder ("./")
// when the link cannot be read.
std::string ProgramFolder();

// The user's configuration folder, with a trailing '/': $XDG_CONFIG_HOME, or
// $HOME/.config; where the programs keep what Windows keeps in the registry.
std::string UserConfigFolder();

}  // namespace pc
