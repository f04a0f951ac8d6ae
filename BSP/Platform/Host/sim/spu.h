// The sound processing unit (SPU) of the simulated chip at 0xB1000000: 32
// channels whose read heads fetch 16-bit samples from rings in simulated
// memory (addresses are host pointers) on the virtual clock, and a "speaker"
// that records every sample fetched, in order.
//
// Channel registers are reached through the window (0x24..0x44): CH_CTRL
// (0x20) with CH_NO (bits 24-28) and CH_FN (bits 0-1) 1 loads the channel
// into the window, 2 stores base, threshold and end addresses and the source
// type (CH_PAR_1 bits 0-2), 3 stores the parts selected by bits 3-7 (pause
// address, volume, PAN, DFA, events). Functions complete at once: CH_FN reads
// 0. CUR_ADDR shows the loaded channel's read head; PA_ADDR reads its loop
// start (the base) and takes the pause address on write. Storing a base that
// was written since the load puts the read head at it.
//
// Playing: while SPU_EN (CTRL bit 0) is set, the unit is out of reset and
// its clocks (REG_AHBCLK bits 25 and 30) run, output frames fall at
// UPLL / ((ADO_N0 + 1) x (ADO_N1 + 1) x 128) from REG_CLKDIV1 (ADO_S must be
// 3, the UPLL). In each frame every enabled, unpaused channel advances by
// DFA / 1024 samples (CH_PAR_2 bits 0-12): each sample fetched goes to the
// speaker. Source types: 0 mono (2 bytes a sample), 1 and 2 the left and
// right half of interleaved pairs (the head moves 4 bytes a sample; the right
// half is read 2 bytes on). A head passing the threshold address raises the
// threshold event (status bit 8); reaching the end address raises the
// end-address event (bit 9) and loops to the base. The other four events are
// never raised. Event status bits are cleared by storing the events part with
// them set (write one to clear); CH_IRQ (0x18) reads the channels with an
// enabled event pending and IRQ_SPU follows it.
//
// The model catches up with virtual time whenever a register of the unit is
// accessed and every kUpdateMicros while SPU_EN is set. A rising SPU_SWRST
// (CTRL bit 16) clears every channel. Other source types and a channel that
// plays without a ring are reported as failures.
#pragma once

#include <cstdint>
#include <vector>

namespace sim::spu {

constexpr std::uint32_t kBase = 0xB1000000;
constexpr unsigned kChannels = 32;
constexpr std::uint64_t kUpdateMicros = 1000;

// Source types of CH_PAR_1 bits 0-2 that the model plays.
constexpr std::uint32_t kSourceMono = 0;
constexpr std::uint32_t kSourceLeft = 1;
constexpr std::uint32_t kSourceRight = 2;

// Window registers (offsets from kBase).
constexpr std::uint32_t S_ADDR = 0x24, M_ADDR = 0x28, E_ADDR = 0x2C, CH_PAR_1 = 0x30, CH_PAR_2 = 0x34;
constexpr std::uint32_t CH_EVENT = 0x38, CUR_ADDR = 0x40, PA_ADDR = 0x44;

// Claims the registers; every channel cleared, nothing playing, the speaker
// empty.
void attach();

// Every sample fetched since attach (or the last clear), in fetch order:
// the two halves of a stereo pair come left then right.
const std::vector<std::int16_t>& speaker();
void clear_speaker();

// A channel's stored copy of a window register (what a load brings into the
// window), for tests that preload or inspect a channel. PA_ADDR is the pause
// address; CUR_ADDR the read head.
std::uint32_t channel_register(unsigned channel, std::uint32_t offset);
void set_channel_register(unsigned channel, std::uint32_t offset, std::uint32_t value);

// Output frames per second as a fraction (numerator / denominator), 0 when
// nothing can play (clocks off, divider not on the UPLL).
struct Rate {
  std::uint64_t numerator = 0;
  std::uint64_t denominator = 1;
};
Rate output_rate();

}  // namespace sim::spu
