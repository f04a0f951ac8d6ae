/*
 * GB2312 text encoding for the GUI kit, and the font-data settings that the
 * font reader takes from here.
 *
 * A byte up to 0xA0 is a character of its own; a higher byte starts a
 * two-byte character whose code holds the first byte low and the second high
 * (bytes B0 A1 are code 0xA1B0). ZEB_GUI_GB_SetEncodeGB2312 makes this the
 * kit's encoding for all text; it stays so.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_GUI_GB2312_H
#define K5T40_GUI_GB2312_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

/* Read by the font reader. */
extern UINT32 g_u32GB2312Flag; /* 1 once GB2312 is on */
extern UINT32 g_u32ASCIIFontDataAddress;
extern UINT32 g_u32ASCIIOffset;
extern UINT32 g_u32GB2312FontDataAddress;
extern UINT32 g_u32GB2312Offset;

void ZEB_GUI_GB_SetEncodeGB2312(void);
void ZEB_GUI_SetASCIIOffset(UINT32 data_address, UINT32 ascii_offset);
void ZEB_GUI_SetGB2312Offset(UINT32 data_address, UINT32 gb2312_offset);

K5T40_EXTERN_C_END

#endif /* K5T40_GUI_GB2312_H */
