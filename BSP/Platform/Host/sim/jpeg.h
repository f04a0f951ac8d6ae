// The JPEG codec driver stand-in (jpeg_codec.h) as tests see it: a baseline
// decoder on the virtual clock. A trigger parses the header at once (and
// calls the header callback), takes a copy of the bitstream and finishes the
// decode after kStartMicros plus the coded pixels times the decode speed;
// the output is written when the decode finishes.
//
// The bitstream is read from its SOI marker through the segments to its EOI
// marker, never more than kMaxBitstream bytes. Frames without Huffman tables
// are decoded with the standard tables, as Motion-JPEG decoders do.
#pragma once

#include <cstdint>

namespace sim::jpeg {

constexpr std::uint64_t kStartMicros = 10;
constexpr std::uint32_t kDefaultNanosPerPixel = 20;
constexpr std::uint32_t kMaxBitstream = 0x40000 - 128;

// Decode speed in nanoseconds per coded pixel.
void set_nanos_per_pixel(std::uint32_t nanos);
// The next 'count' decodes fail (nothing written), as on a corrupt frame.
void fail_next(unsigned count);

bool is_open();
unsigned opens();
// Decodes triggered, and those that wrote their output.
unsigned decodes();
unsigned decoded();

// Closed, idle, default speed, counters 0.
void reset();

}  // namespace sim::jpeg
