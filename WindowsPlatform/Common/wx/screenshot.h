// Saves what a shown window looks like on the screen as a PNG file (for the
// desktop tests under a virtual display).
#pragma once

#include <wx/window.h>

#include <string>

namespace pc {

// False when the picture could not be taken or written.
bool SaveScreenshot(wxWindow* window, const std::string& png_path);

}  // namespace pc
