// The ADC of the simulated chip at 0xB800E000 with a scripted touch panel,
// analogue inputs and microphone.
//
// REG_ADC_CON (+0): setting ADC_CONV (bit 13) with the ADC enabled (bit 17)
// runs one conversion, kConversionMicros long (ADC_CONV reads 1 meanwhile):
// in normal mode (bits 14-15 = 0) XDATA (+0xC) gets the input of the channel
// in bits 9-11; in the touch modes XDATA and YDATA (+0x10) get the next
// queued touch sample (the last one repeats). Then ADC_INT (bit 18) rises.
// In trigger mode (3), with the ADC enabled, a pen touching the panel raises
// WT_INT (bit 20) once per touch. REG_ADC_TSC (+4) bit 0 reads the pen. Flags
// 18-20 are write-one-to-clear.
//
// Recording: while AUDIO_EN (REG_AUDIO_CON +0x1C, bit 25) and recording on
// (REG_AGCP1 +0x30, bit 31), every kBlockMicros the four buffer registers
// (+0x20..+0x2C) take the next eight queued samples (two a word, the first
// in the low half; silence when the queue is empty) and AUDIO_INT (bit 29,
// write-one-to-clear) rises.
//
// IRQ_ADC is high while a flag and its enable are both set (ADC_INT 18/21,
// LVD_INT 19/22, WT_INT 20/23, AUDIO_INT 29/28).
#pragma once

#include <cstdint>
#include <vector>

namespace sim::adc {

constexpr std::uint32_t kBase = 0xB800E000;
constexpr std::uint64_t kConversionMicros = 20;
constexpr std::uint64_t kBlockMicros = 1000;  // eight samples at 8 kHz

// Claims the registers; pen up, inputs 0, no samples queued.
void attach();

void set_pen(bool down);
void queue_touch(std::uint16_t x, std::uint16_t y);
void set_input(unsigned channel, std::uint16_t value);
void queue_samples(const std::vector<std::int16_t>& samples);
// The low-voltage detector trips: LVD_INT rises.
void low_voltage();

// Conversions run since attach.
unsigned conversions();

}  // namespace sim::adc
