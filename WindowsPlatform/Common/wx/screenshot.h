// Saves a shown window as a PNG file (for the desktop tests under a virtual
// display): the window and its children paint themselves into the picture,
// so it never holds what happens to cover the window on the screen.
#pragma once

#include <wx/window.h>

#include <string>

namespace pc {

// False when the picture could not be taken or written.
bool SaveScreenshot(wxWindow* window, const std::string& png_path);

}  // namespace pc
