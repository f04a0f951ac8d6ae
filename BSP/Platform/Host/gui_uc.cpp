// The GUI kit's encoding interface on the host: a one-byte default encoding,
// the current-encoding pointer and the bidirectional-text switch.

#include "gui_uc.h"

#include "sim/gui.h"

namespace {

UINT16 one_byte_code(const CHAR* s) { return static_cast<UINT8>(*s); }
INT one_byte_size(const CHAR*) { return 1; }
INT one_byte_size_of(UINT16) { return 1; }
INT one_byte_encode(CHAR* s, UINT16 code) {
  *s = static_cast<CHAR>(code);
  return 1;
}

const GUI_UC_ENC_APILIST kOneByte = {one_byte_code, one_byte_size, one_byte_size_of, one_byte_encode};

bool g_bidi = true;

}  // namespace

extern "C" {

const GUI_UC_ENC_APILIST* GUI_pUC_API = &kOneByte;

INT GUI_UC_EnableBIDI(INT OnOff) {
  INT previous = g_bidi ? 1 : 0;
  g_bidi = OnOff != 0;
  return previous;
}

UINT16 GUI_UC__GetCharCodeInc(const CHAR** ps) {
  UINT16 code = GUI_pUC_API->pfGetCharCode(*ps);
  *ps += GUI_pUC_API->pfGetCharSize(*ps);
  return code;
}

}  // extern "C"

namespace sim::gui {

bool bidi_enabled() { return g_bidi; }
bool default_encoding() { return GUI_pUC_API == &kOneByte; }

void reset() {
  GUI_pUC_API = &kOneByte;
  g_bidi = true;
}

}  // namespace sim::gui
