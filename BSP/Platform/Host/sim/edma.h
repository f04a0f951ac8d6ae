// The enhanced DMA controller of the simulated chip: five channels at
// 0xB0008000 + 0x100 x channel, moving bytes in simulated memory. Addresses
// written to its registers and descriptors are host pointers (the 'sim' build
// has 32-bit addresses).
//
// Setting the trigger bit (CSR bit 23) of an enabled channel (bit 0) starts a
// transfer: single (SAR, DAR, BCR) or, with CSR bit 9, scatter-gather from the
// descriptor table at SGAR (20-byte descriptors, bit 31 of the offset word on
// the last). Directions: incremented, decremented, fixed. Channel 0 honours
// stride mode (CTCSR bit 0: rows of SASOCR's stride, source and destination
// offsets skipped between rows). The trigger bit reads 1 until the transfer
// completes on the virtual clock (kBytesPerMicro); then the bytes are moved,
// CSAR/CDAR/CBCR show where it ended and the block-done flag (single) or the
// scatter-gather flag (table) is raised. A zero address aborts the transfer
// with the abort flag. ISR flags are write-one-to-clear; channel 0's ISR also
// shows the pending channels (bits 24-28, bit 31 any). IRQ_EDMA is high while
// any channel has a flag whose interrupt is enabled (WAR enables the four
// wrap-around flags).
//
// What the model does not do is reported as a failure: transfers to or from
// an APB device, wrap-around addressing, the colour-space transform.
#pragma once

#include <cstdint>
#include <functional>

namespace sim::edma {

constexpr std::uint32_t kBase = 0xB0008000;
constexpr std::uint32_t kChannelStride = 0x100;
constexpr unsigned kChannels = 5;
constexpr std::uint32_t kBytesPerMicro = 64;

// Claims the registers; every channel idle, registers 0.
void attach();

// A device event of a channel (the wrap-around points of a PDMA buffer):
// raises the given ISR flags.
void raise_flags(unsigned channel, std::uint32_t flags);

// Transfers completed (or aborted) on a channel since attach.
unsigned transfers(unsigned channel);

// Called with the channel at the end of every transfer, once the bytes have
// moved (a test looks at the destination then). attach() removes it.
void set_transfer_listener(std::function<void(unsigned channel)> listener);

}  // namespace sim::edma
