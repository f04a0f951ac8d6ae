// The audio unit's own registers, and the clock registers it needs, as the
// tests address them.
#pragma once

#include "k5t40_base.h"
#include "sim/spu.h"

namespace spu_registers {

constexpr UINT32 CTRL = sim::spu::kBase, DAC_PAR = CTRL + 4, DAC_VOL = CTRL + 8, EQGain0 = CTRL + 0xC;
constexpr UINT32 EQGain1 = CTRL + 0x10, CH_EN = CTRL + 0x14, CH_IRQ = CTRL + 0x18, CH_PAUSE = CTRL + 0x1C;
constexpr UINT32 CH_CTRL = CTRL + 0x20;
constexpr UINT32 REG_AHBCLK = 0xB0000204, REG_CLKDIV1 = 0xB0000210;

}  // namespace spu_registers
