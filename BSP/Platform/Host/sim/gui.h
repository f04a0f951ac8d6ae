// The GUI kit's encoding state as tests see it (see gui_uc.h).
#pragma once

namespace sim::gui {

bool bidi_enabled();
// True while the kit still uses its own one-byte encoding.
bool default_encoding();

// One-byte encoding, bidirectional text on.
void reset();

}  // namespace sim::gui
