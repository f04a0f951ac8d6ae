// What the SPI NOR disk shares with the flash driver: the single transfers
// its own commands are made of.
#pragma once

#include "k5t40_base.h"

namespace spinor {

// Slave-select line 'ss' of 'port' active (in the flash's clock mode) or not.
void select(INT port, INT ss);
void deselect(INT port, INT ss);
// One field of a command: 'bits' bits out; the bits that came in.
UINT32 transfer(INT port, UINT32 out, INT bits);

}  // namespace spinor
