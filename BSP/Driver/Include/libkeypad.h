/*
 * Keypad driver: six keys read through GPIO port B (lines 2-4 sense, line 7
 * drive), by interrupt on an external interrupt group or by polling.
 *
 * States: none, initialised (kpi_init), open (kpi_open); kpi_close goes back
 * to initialised. Calls in the wrong state give -1.
 *
 * Key codes (several keys of one row combine by OR): 0x01, 0x04, 0x20 for the
 * keys that join lines 2, 3, 4 to the drive line; 0x02, 0x08, 0x10 for those
 * that join them to ground.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_LIBKEYPAD_H
#define K5T40_LIBKEYPAD_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

/* kpi_read modes. */
#define KPI_NONBLOCK 0u
#define KPI_BLOCK 1u

void kpi_init(void);
/* Keypad interrupts on external interrupt group src (0..3, IRQ_EXTINT0 + src). */
INT32 kpi_open(UINT32 src);
void kpi_close(void);
/* The code of the keys down: KPI_NONBLOCK gives 0 at once when none is,
   KPI_BLOCK waits for a key. */
INT32 kpi_read(UINT32 mode);

K5T40_EXTERN_C_END

#endif /* K5T40_LIBKEYPAD_H */
