/*
 * The GPIO library the keypad driver calls: port levels, directions and
 * pull-ups, and the external interrupts of GPIO pins (edges, the four
 * interrupt groups IRQ_EXTINT0..3, debounce, latch trigger, trigger sources).
 *
 * The library lies outside this package; on the host the stand-in in
 * BSP/Platform/Host implements it over the simulated chip's GPIO ports.
 * Ports are numbered 0 (A) to 7 (H); a mask selects pins of a port. Every
 * call returns 0, or -1 for a port or group that does not exist.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_GPIOLIB_H
#define K5T40_GPIOLIB_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

/* The levels of the port's pins. */
INT32 gpio_readport(INT32 port, UINT32 *value);
/* Output levels of the masked pins. */
INT32 gpio_setportval(INT32 port, UINT32 mask, UINT32 value);
/* Directions of the masked pins: a set bit is an output. */
INT32 gpio_setportdir(INT32 port, UINT32 mask, UINT32 direction);
/* Pull-ups of the masked pins: a set bit turns it on. */
INT32 gpio_setportpull(INT32 port, UINT32 mask, UINT32 pull);
/* Edges that trigger an interrupt on the masked pins. */
INT32 gpio_setintmode(INT32 port, UINT32 mask, UINT32 falling, UINT32 rising);
/* The external interrupt group (0..3) of the masked pins. */
INT32 gpio_setsrcgrp(INT32 port, UINT32 mask, UINT32 group);
/* Debounce clock of the groups in the mask (bit g: group g). */
INT32 gpio_setdebounce(UINT32 clock, UINT32 group_mask);
/* Latch the pin levels on a trigger in the groups of the mask. */
INT32 gpio_setlatchtrigger(UINT32 group_mask);
/* Clears the port's latched trigger sources, which lets its group line go low. */
INT32 gpio_cleartriggersrc(INT32 port);

K5T40_EXTERN_C_END

#endif /* K5T40_GPIOLIB_H */
