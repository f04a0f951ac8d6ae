// The DMA engine's channel registers as the tests address them.
#pragma once

#include "k5t40_base.h"

namespace edma_registers {

constexpr UINT32 kBase = 0xB0008000;
constexpr UINT32 reg(UINT32 ch, UINT32 offset) { return kBase + ch * 0x100 + offset; }
constexpr UINT32 CSR = 0x00, SAR = 0x04, DAR = 0x08, BCR = 0x0C, SGAR = 0x10, IER = 0x20, ISR = 0x24;
constexpr UINT32 CTCSR = 0x28, SASOCR = 0x2C, DASOCR = 0x30;

}  // namespace edma_registers
