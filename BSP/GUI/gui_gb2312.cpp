// GB2312 encoding installed into the GUI kit.

#include "gui_gb2312.h"

#include "gui_uc.h"

namespace {

constexpr UINT8 kLastSingleByte = 0xA0;

// A lead byte followed by the terminator is taken as one byte, so that the
// kit's walker stops at the end of the text instead of stepping over it.
bool starts_pair(const CHAR* s) { return static_cast<UINT8>(s[0]) > kLastSingleByte && s[1] != 0; }

UINT16 GetCharCode(const CHAR* s) {
  UINT8 first = static_cast<UINT8>(s[0]);
  if (!starts_pair(s)) return first;
  return static_cast<UINT16>(static_cast<UINT8>(s[1]) << 8 | first);
}

INT GetCharSize(const CHAR* s) { return starts_pair(s) ? 2 : 1; }

// The rule of starts_pair seen from the code: a pair's first byte lies in
// the low half and is above 0xA0, its second byte (the high half) is not the
// terminator. Every code the walker reads so encodes back to its own bytes.
bool is_pair(UINT16 Char) { return (Char & 0xFF) > kLastSingleByte && (Char >> 8) != 0; }

INT CalcSizeOfChar(UINT16 Char) { return is_pair(Char) ? 2 : 1; }

INT Encode(CHAR* s, UINT16 Char) {
  s[0] = static_cast<CHAR>(Char & 0xFF);
  if (!is_pair(Char)) return 1;
  s[1] = static_cast<CHAR>(Char >> 8);
  return 2;
}

const GUI_UC_ENC_APILIST _API_Table = {GetCharCode, GetCharSize, CalcSizeOfChar, Encode};

}  // namespace

extern "C" {

UINT32 g_u32GB2312Flag;
UINT32 g_u32ASCIIFontDataAddress;
UINT32 g_u32ASCIIOffset;
UINT32 g_u32GB2312FontDataAddress;
UINT32 g_u32GB2312Offset;

void ZEB_GUI_GB_SetEncodeGB2312(void) {
  g_u32GB2312Flag = 1;
  GUI_UC_EnableBIDI(0);
  GUI_pUC_API = &_API_Table;
}

void ZEB_GUI_SetASCIIOffset(UINT32 data_address, UINT32 ascii_offset) {
  g_u32ASCIIFontDataAddress = data_address;
  g_u32ASCIIOffset = ascii_offset;
}

void ZEB_GUI_SetGB2312Offset(UINT32 data_address, UINT32 gb2312_offset) {
  g_u32GB2312FontDataAddress = data_address;
  g_u32GB2312Offset = gb2312_offset;
}

}  // extern "C"
