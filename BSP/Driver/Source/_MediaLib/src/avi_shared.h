// What the AVI engine's player and the AVI front end share beyond the public
// headers: the display size the player reads from the controller, the two
// overlay buffers it allocates for decoded frames, and the JPEG output mode
// the front end chooses.
#pragma once

#include "k5t40_base.h"

// Display size: width, and height rounded up to a multiple of 16 (320 x 240
// until a player sets them).
extern UINT32 _vpost_width;
extern UINT32 _vpost_height;
// The size of each overlay buffer (what a decoded frame may fill) and the
// buffers, 256-byte aligned.
extern UINT32 _JPEG_OUTPUT_BUFSZ;
extern UINT8* _OverlayBufferPool0;
extern UINT8* _OverlayBufferPool1;
// The JPEG codec's output-format word of the play.
extern UINT32 _JpegOutputMode;

// The display's size as the controller scans it: the TV frame size on TV
// output, else the LCD's pixels per line and lines.
VOID avi_display_size(UINT32* puWidth, UINT32* puHeight);
