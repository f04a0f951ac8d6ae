/*
 * The GUI kit's character-encoding interface: the table of four operations
 * through which the kit walks and writes text, the kit's current table, and
 * its bidirectional-text switch.
 *
 * The kit lies outside this package; on the host a stand-in provides these
 * with a one-byte default encoding.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_GUI_UC_H
#define K5T40_GUI_UC_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

typedef struct {
  UINT16 (*pfGetCharCode)(const CHAR *s); /* code of the character at s */
  INT (*pfGetCharSize)(const CHAR *s);    /* bytes of the character at s */
  INT (*pfCalcSizeOfChar)(UINT16 Char);   /* bytes the code takes when encoded */
  INT (*pfEncode)(CHAR *s, UINT16 Char);  /* writes the code at s, returns its bytes */
} GUI_UC_ENC_APILIST;

/* The encoding the kit uses for all text. */
extern const GUI_UC_ENC_APILIST *GUI_pUC_API;

/* Bidirectional text on (1) or off (0); returns the previous setting. */
INT GUI_UC_EnableBIDI(INT OnOff);

/* The kit's text walker: the code at *ps, moving *ps past it. */
UINT16 GUI_UC__GetCharCodeInc(const CHAR **ps);

K5T40_EXTERN_C_END

#endif /* K5T40_GUI_UC_H */
