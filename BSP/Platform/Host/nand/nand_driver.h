// The raw NAND driver over a simulated chip: the ndrv_t table that ZADUD
// calls. The table's functions carry no context, so one chip is attached at
// a time (as one chip sits behind the board's NAND driver).
#pragma once

#include "nand/nand_chip.h"
#include "zadud.h"

namespace sim::nand {

// Attaches the chip (nullptr detaches) and returns the driver table.
ndrv_t* attach(Chip* chip);
Chip* attached();

// The next init fails with 'code' (a negative driver code).
void fail_next_init(int code);

}  // namespace sim::nand
