// Host stand-in of the JPEG codec driver (jpeg_codec.h): a baseline decoder
// (the header-only stb_image) behind the driver's calls, on the virtual
// clock. See sim/jpeg.h for what tests control.

#include "jpeg_codec.h"

#include <cstring>
#include <vector>

#include "jpeg/stb_jpeg.h"
#include "sim/clock.h"
#include "sim/jpeg.h"

namespace sim::jpeg {
namespace {

// The standard Huffman tables (JPEG, annex K) as one DHT segment: what a
// Motion-JPEG frame without tables is decoded with.
constexpr std::uint8_t kStandardDht[] = {
    0xFF, 0xC4, 0x01, 0xA2, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
    0x0B, 0x01, 0x00, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x10, 0x00,
    0x02, 0x01, 0x03, 0x03, 0x02, 0x04, 0x03, 0x05, 0x05, 0x04, 0x04, 0x00, 0x00, 0x01, 0x7D, 0x01,
    0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
    0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24,
    0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29,
    0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A,
    0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A,
    0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A,
    0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8,
    0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6,
    0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3,
    0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,
    0xFA, 0x11, 0x00, 0x02, 0x01, 0x02, 0x04, 0x04, 0x03, 0x04, 0x07, 0x05, 0x04, 0x04, 0x00, 0x01,
    0x02, 0x77, 0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07,
    0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33,
    0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19,
    0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46,
    0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66,
    0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x82, 0x83, 0x84, 0x85,
    0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3,
    0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA,
    0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8,
    0xD9, 0xDA, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6,
    0xF7, 0xF8, 0xF9, 0xFA,
};

// What jpegIoctl sets for the decodes to come. The values outlive a decode and jpegClose; jpegInit
// and reset put the defaults back. A scaled size of 0 means the coded size, and a stride of 0 ends
// up as the picture's width.
struct Settings {
  UINTPTR output = 0;
  UINTPTR bitstream = 0;
  UINT32 format = JPEG_OUT_RGB565;
  UINT32 stride = 0;
  UINT32 scaled_width = 0;
  UINT32 scaled_height = 0;
  PFN_JPEG_HEADER_CALLBACK header_callback = nullptr;
};

// What a walk over the markers of a bitstream found.
struct Header {
  bool ok = false;
  std::size_t length = 0;  // from SOI to the end of EOI
  UINT32 width = 0, height = 0;
  UINT32 sampling = JPEG_SAMPLING_OTHER;
  bool has_tables = false;
  // Just past the two bytes of SOI, so that tables put here come before any scan that needs them.
  std::size_t first_segment = 2;  // where the standard tables go in
};

// The whole state of the one simulated codec. trigger fills header, bitstream and info from the
// settings, and finish turns them into pixels when the clock event fires.
struct State {
  bool open = false;
  unsigned opens = 0;
  Settings settings;
  bool busy = false;
  bool succeeded = false;
  // Zero stands for no pending event; jpegClose and reset test it before they cancel.
  clock::EventId event = 0;
  std::vector<std::uint8_t> bitstream;  // the copy the running decode reads
  Header header;
  JPEG_INFO_T info{};
  UINTPTR planes[3] = {0, 0, 0};
  std::uint32_t nanos_per_pixel = kDefaultNanosPerPixel;
  unsigned fail_next = 0;
  unsigned decodes = 0;
  unsigned decoded = 0;
};
// Shared by the test controls and the C driver calls below, which reach it through a using
// declaration. There is no lock around it.
State g;

constexpr bool is_known_format(UINT32 format) {
  return format == JPEG_OUT_YUV422 || format == JPEG_OUT_RGB555 || format == JPEG_OUT_RGB565 ||
         format == JPEG_OUT_YUV420_PLANAR || format == JPEG_OUT_RGB888;
}

// The chroma sampling from the components' factors (encoders write the
// same sampling with different factors: 4:4:4 as 1x2 everywhere).
UINT32 sampling_of(const std::uint8_t* sof, unsigned components) {
  if (components == 1) return JPEG_SAMPLING_GRAY;
  // Each component takes three bytes (id, factors, table), so sof[1], sof[4] and sof[7] are the
  // factors of Y, Cb and Cr. Both chroma components must agree to name one sampling.
  if (components != 3 || sof[4] != sof[7]) return JPEG_SAMPLING_OTHER;
  unsigned yh = sof[1] >> 4, yv = sof[1] & 15, ch = sof[4] >> 4, cv = sof[4] & 15;
  // The zero tests come first because the remainders divide by ch and cv. A luma factor that is
  // not a whole multiple of the chroma one has no name here.
  if (ch == 0 || cv == 0 || yh % ch != 0 || yv % cv != 0) return JPEG_SAMPLING_OTHER;
  // Only the ratio counts: 0x22 over 0x11 gives 2 and 2, so 4:2:0, while 0x12 over 0x12 gives 1
  // and 1, so 4:4:4.
  unsigned h = yh / ch, v = yv / cv;
  if (h == 2 && v == 2) return JPEG_SAMPLING_420;
  if (h == 2 && v == 1) return JPEG_SAMPLING_422;
  if (h == 1 && v == 1) return JPEG_SAMPLING_444;
  return JPEG_SAMPLING_OTHER;
}

// Walks the segments from SOI to EOI, never reading past kMaxBitstream.
Header walk(const std::uint8_t* p) {
  Header h;
  // Every early return in this walk hands back ok as false, which makes trigger refuse the stream,
  // whatever other fields were filled by then.
  if (p[0] != 0xFF || p[1] != 0xD8) return h;
  std::size_t at = 2;
  bool in_scan = false;
  while (at + 2 <= kMaxBitstream) {
    if (in_scan) {
      // Entropy-coded data: FF 00 is a stuffed byte, FF D0..D7 a restart.
      if (p[at] != 0xFF || p[at + 1] == 0x00 || (p[at + 1] >= 0xD0 && p[at + 1] <= 0xD7) || p[at + 1] == 0xFF) {
        // One byte at a time, even for FF FF: the second FF may be the start of a real marker.
        ++at;
        continue;
      }
      // Any other marker ends the scan and is handled below as a segment, so tables and further
      // scans between scans are walked too.
      in_scan = false;
    }
    if (p[at] != 0xFF) return h;
    std::uint8_t marker = p[at + 1];
    if (marker == 0xD9) {
      h.length = at + 2;
      // The size comes only from a C0 or C1 frame header. A progressive frame (C2) is stepped over
      // like any other segment, so width and height stay 0 and the stream is not ok.
      h.ok = h.width != 0 && h.height != 0;
      return h;
    }
    if (at + 4 > kMaxBitstream) return h;
    // The length is big-endian and counts its own two bytes but not the marker. A value below 2 is
    // therefore malformed, and a length of 4 moves the walk on by 6 bytes.
    std::size_t length = std::size_t{p[at + 2]} << 8 | p[at + 3];
    if (length < 2 || at + 2 + length > kMaxBitstream) return h;
    const std::uint8_t* body = p + at + 4;
    if (marker == 0xC0 || marker == 0xC1) {
      // Eight bytes are the length field, precision, height, width and component count; each
      // component adds three, so three components need 17. Both tests come before the bytes they
      // cover are read.
      if (length < 8) return h;
      unsigned components = body[5];
      if (length < 8 + 3 * components) return h;
      h.height = UINT32{body[1]} << 8 | body[2];
      h.width = UINT32{body[3]} << 8 | body[4];
      h.sampling = sampling_of(body + 6, components);
    } else if (marker == 0xC4) {
      h.has_tables = true;
    } else if (marker == 0xDA) {
      // Only the scan header has a length. The step below skips it, and the entropy-coded data
      // after it is searched byte by byte.
      in_scan = true;
    } else if (marker == 0xD8) {
      return h;
    }
    at += 2 + length;
  }
  return h;
}

// Bytes the output takes. The last row counts only up to its width: RGB565 at 6x2 with a stride of
// 8 is 8 + 6 = 14 pixels, so 28 bytes. The planar format has no stride and rounds its chroma
// planes up: 5x3 takes 15 + 2 * 3 * 2 = 27 bytes.
UINT32 bytes_of(UINT32 format, UINT32 width, UINT32 height, UINT32 stride) {
  UINT64 pixels = UINT64{stride} * (height > 0 ? height - 1 : 0) + width;
  switch (format) {
    case JPEG_OUT_RGB888:
      return (UINT32)(pixels * 4);
    case JPEG_OUT_YUV420_PLANAR:
      return width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
    default:
      return (UINT32)(pixels * 2);
  }
}

// Works out the output part of g.info from the settings and the coded size, so jpeg_width and
// jpeg_height must be set first. It can be run again whenever the scaled size changes.
void set_output_size() {
  JPEG_INFO_T& info = g.info;
  info.width = g.settings.scaled_width != 0 ? g.settings.scaled_width : info.jpeg_width;
  info.height = g.settings.scaled_height != 0 ? g.settings.scaled_height : info.jpeg_height;
  // A stride smaller than the width is raised to it, so that rows never overlap.
  info.stride = g.settings.stride > info.width ? g.settings.stride : info.width;
  info.image_size[0] = bytes_of(g.settings.format, info.width, info.height, info.stride);
  info.bufferend = (UINT32)(g.settings.output + info.image_size[0]);
}

// The picture scaled to the output size: each output pixel is the mean of
// the coded pixels it covers.
std::vector<std::uint8_t> scale(const std::uint8_t* rgb, UINT32 w, UINT32 h, UINT32 ow, UINT32 oh) {
  std::vector<std::uint8_t> out(std::size_t{ow} * oh * 3);
  for (UINT32 oy = 0; oy < oh; ++oy) {
    // The coded rows y0 up to but not including y1 belong to this output row. Halving 480 rows to
    // 240 maps row 1 to rows 2 and 3. The products are 64-bit so that they cannot wrap.
    UINT32 y0 = (UINT32)(UINT64{oy} * h / oh), y1 = (UINT32)(UINT64{oy + 1} * h / oh);
    // When enlarging, the range can be empty: 2 rows to 4 gives 0 to 0 for row 0. Taking one row
    // then repeats coded pixels and keeps n below from being zero.
    if (y1 <= y0) y1 = y0 + 1;
    for (UINT32 ox = 0; ox < ow; ++ox) {
      UINT32 x0 = (UINT32)(UINT64{ox} * w / ow), x1 = (UINT32)(UINT64{ox + 1} * w / ow);
      if (x1 <= x0) x1 = x0 + 1;
      UINT32 sum[3] = {0, 0, 0};
      for (UINT32 y = y0; y < y1; ++y)
        for (UINT32 x = x0; x < x1; ++x)
          for (int c = 0; c < 3; ++c) sum[c] += rgb[(std::size_t{y} * w + x) * 3 + c];
      UINT32 n = (y1 - y0) * (x1 - x0);
      // Adding half of n rounds the mean to nearest instead of down.
      for (int c = 0; c < 3; ++c) out[(std::size_t{oy} * ow + ox) * 3 + c] = (std::uint8_t)((sum[c] + n / 2) / n);
    }
  }
  return out;
}

std::uint8_t clamp8(int v) { return (std::uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Full-range YCbCr of one pixel, 16-bit fixed point.
void ycbcr(const std::uint8_t* p, int& y, int& cb, int& cr) {
  int r = p[0], gr = p[1], b = p[2];
  // The three weights add up to 65536, so white stays exactly 255; 32768 is the half that rounds.
  y = clamp8((19595 * r + 38470 * gr + 7471 * b + 32768) >> 16);
  // The chroma weights add up to zero, so any grey gives 128. Full blue comes to 128 + 128 = 256,
  // which is why the clamp is needed.
  cb = clamp8(((-11059 * r - 21709 * gr + 32768 * b + 32768) >> 16) + 128);
  cr = clamp8(((32768 * r - 27439 * gr - 5329 * b + 32768) >> 16) + 128);
}

// Stores low byte first whatever the host's byte order, and needs no alignment of the output
// address.
void put16(std::uint8_t* at, UINT32 v) {
  at[0] = (std::uint8_t)v;
  at[1] = (std::uint8_t)(v >> 8);
}

// Converts packed RGB to the chosen format at the output address. w and h must be the size in
// g.info, since the stride and the buffer size reported to the caller were worked out from it.
void write_output(const std::vector<std::uint8_t>& rgb, UINT32 w, UINT32 h) {
  auto* out = reinterpret_cast<std::uint8_t*>(g.settings.output);
  const UINT32 stride = g.info.stride;
  const UINT32 format = g.settings.format;
  if (format == JPEG_OUT_YUV420_PLANAR) {
    UINT32 cw = (w + 1) / 2, chh = (h + 1) / 2;
    // The planes follow each other without gaps, as bytes_of counts them: at 4x2, Y starts at 0,
    // Cb at 8 and Cr at 10.
    std::uint8_t* planes[3] = {out, out + std::size_t{w} * h, out + std::size_t{w} * h + std::size_t{cw} * chh};
    for (UINT32 y = 0; y < h; ++y)
      for (UINT32 x = 0; x < w; ++x) {
        int yy, cb, cr;
        ycbcr(&rgb[(std::size_t{y} * w + x) * 3], yy, cb, cr);
        planes[0][std::size_t{y} * w + x] = (std::uint8_t)yy;
      }
    for (UINT32 cy = 0; cy < chh; ++cy)
      for (UINT32 cx = 0; cx < cw; ++cx) {
        int scb = 0, scr = 0, n = 0;
        // The extra bounds cut the 2x2 block at an odd right or bottom edge, so n is 1, 2 or 4 and
        // the mean covers real pixels only.
        for (UINT32 y = 2 * cy; y < 2 * cy + 2 && y < h; ++y)
          for (UINT32 x = 2 * cx; x < 2 * cx + 2 && x < w; ++x) {
            int yy, cb, cr;
            ycbcr(&rgb[(std::size_t{y} * w + x) * 3], yy, cb, cr);
            scb += cb;
            scr += cr;
            ++n;
          }
        planes[1][std::size_t{cy} * cw + cx] = (std::uint8_t)((scb + n / 2) / n);
        planes[2][std::size_t{cy} * cw + cx] = (std::uint8_t)((scr + n / 2) / n);
      }
    for (int i = 0; i < 3; ++i) g.planes[i] = reinterpret_cast<UINTPTR>(planes[i]);
    return;
  }
  for (UINT32 y = 0; y < h; ++y) {
    const std::uint8_t* src = &rgb[std::size_t{y} * w * 3];
    std::uint8_t* row = out + std::size_t{y} * stride * (format == JPEG_OUT_RGB888 ? 4 : 2);
    for (UINT32 x = 0; x < w; ++x) {
      const std::uint8_t* p = src + x * 3;
      switch (format) {
        case JPEG_OUT_RGB888:
          // Blue comes first in memory, so a little-endian 32-bit read gives 0x00RRGGBB.
          row[x * 4 + 0] = p[2];
          row[x * 4 + 1] = p[1];
          row[x * 4 + 2] = p[0];
          row[x * 4 + 3] = 0;
          break;
        case JPEG_OUT_RGB565:
          // Keeps the top 5, 6 and 5 bits: full red gives 31 << 11 = 0xF800.
          put16(row + x * 2, (p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
          break;
        case JPEG_OUT_RGB555:
          put16(row + x * 2, (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3);
          break;
        default: {  // packed YUV422: Y0 Cb Y1 Cr, chroma the mean of the pair
          int yy, cb, cr;
          ycbcr(p, yy, cb, cr);
          row[x * 2] = (std::uint8_t)yy;
          if (x % 2 == 0) {
            int cb2 = cb, cr2 = cr;
            // The neighbour's luma lands in yy, which is free by now: this pixel's was stored
            // above, and the neighbour stores its own on its turn.
            if (x + 1 < w) ycbcr(p + 3, yy, cb2, cr2);
            row[x * 2 + 1] = (std::uint8_t)((cb + cb2 + 1) / 2);
            row[x * 2 + 3] = (std::uint8_t)((cr + cr2 + 1) / 2);
          }
        }
      }
    }
  }
}

// The end of a decode: the picture decoded from the copy taken at the
// trigger goes to the output buffer.
void finish() {
  g.event = 0;
  g.busy = false;
  // Stays false unless the decode runs to the end, so the early return below is reported by
  // jpegWait as a failure.
  g.succeeded = false;
  std::vector<std::uint8_t> data = g.bitstream;
  // The decoder has no tables of its own to fall back on, so the standard ones are spliced into
  // this local copy.
  if (!g.header.has_tables)
    data.insert(data.begin() + (long)g.header.first_segment, std::begin(kStandardDht), std::end(kStandardDht));
  int w = 0, h = 0, components = 0;
  // Asking for 3 components makes a grey picture come back as RGB too, so the code below handles
  // one layout.
  stbi_uc* rgb = stbi_load_from_memory(data.data(), (int)data.size(), &w, &h, &components, 3);
  if (rgb == nullptr) return;
  std::vector<std::uint8_t> pixels(rgb, rgb + std::size_t(w) * h * 3);
  stbi_image_free(rgb);
  // The output size was fixed at the trigger; a downscale request made while the decode runs
  // touches only the settings, not g.info.
  if ((UINT32)w != g.info.width || (UINT32)h != g.info.height)
    pixels = scale(pixels.data(), (UINT32)w, (UINT32)h, g.info.width, g.info.height);
  write_output(pixels, g.info.width, g.info.height);
  g.succeeded = true;
  ++g.decoded;
}

// A decode that fails at once (after the start time), writing nothing.
void fail_soon() {
  // Busy until the event fires, so the caller learns of the failure through jpegWait or
  // jpegIsReady, as with a real decode.
  g.busy = true;
  g.event = clock::schedule_in(kStartMicros, [] {
    g.event = 0;
    g.busy = false;
    g.succeeded = false;
  });
}

// Starts a decode. Only a codec already busy gives -1; any other refusal returns 0 and shows up
// later as a failed decode, counted in decodes but not in decoded.
INT trigger() {
  if (g.busy) return -1;
  ++g.decodes;
  const auto* p = reinterpret_cast<const std::uint8_t*>(g.settings.bitstream);
  g.header = p != nullptr ? walk(p) : Header{};
  bool refused = !g.open || !g.header.ok || !is_known_format(g.settings.format) || g.settings.output == 0;
  // An injected failure is used up only by a trigger that passed the checks above, so a bad stream
  // does not consume one.
  if (!refused && g.fail_next > 0) {
    --g.fail_next;
    refused = true;
  }
  if (refused) {
    fail_soon();
    return 0;
  }
  // From here on the caller may overwrite the bitstream buffer without touching the running
  // decode.
  g.bitstream.assign(p, p + g.header.length);
  g.info.yuvformat = g.header.sampling;
  g.info.jpeg_width = g.header.width;
  g.info.jpeg_height = g.header.height;
  g.info.image_size[1] = (UINT32)g.header.length;
  // Done before the callback, so that jpegGetInfo called from it already gives the coded size and
  // a valid output size.
  set_output_size();
  if (g.settings.header_callback != nullptr && !g.settings.header_callback()) {
    fail_soon();
    return 0;
  }
  set_output_size();  // the callback may have asked for a scaled size
  g.busy = true;
  // Time grows with the coded size, not the scaled one. At 100 ns per pixel, 640x480 takes 30720
  // microseconds on top of the start time.
  std::uint64_t nanos = std::uint64_t{g.header.width} * g.header.height * g.nanos_per_pixel;
  g.event = clock::schedule_in(kStartMicros + nanos / 1000, finish);
  return 0;
}

}  // namespace

// Takes effect at the next trigger; a running decode already has its end scheduled.
void set_nanos_per_pixel(std::uint32_t nanos) { g.nanos_per_pixel = nanos; }
// Replaces the number of failures still to come and does not add to it.
void fail_next(unsigned count) { g.fail_next = count; }
bool is_open() { return g.open; }
unsigned opens() { return g.opens; }
unsigned decodes() { return g.decodes; }
unsigned decoded() { return g.decoded; }

void reset() {
  // A pending event would otherwise fire later and act on the fresh state.
  if (g.event != 0) clock::cancel(g.event);
  g = State{};
}

}  // namespace sim::jpeg

using sim::jpeg::g;

extern "C" {

INT jpegOpen(VOID) {
  g.open = true;
  ++g.opens;
  return 0;
}

// A decode still running is abandoned.
VOID jpegClose(VOID) {
  // Without the cancel, finish would still run and write to an output buffer the caller may have
  // given up.
  if (g.event != 0) sim::clock::cancel(g.event);
  g.event = 0;
  g.busy = false;
  g.open = false;
}

// Back to RGB565, no scaling, no addresses and no callback. The open flag and the counters stay.
VOID jpegInit(VOID) { g.settings = sim::jpeg::Settings{}; }

INT jpegIoctl(UINT32 uCommand, UINTPTR uArg0, UINTPTR uArg1) {
  if (uCommand == JPEG_IOCTL_SET_DECODE_DOWNSCALE) {  // also from the header callback
    g.settings.scaled_height = (UINT32)uArg0;
    g.settings.scaled_width = (UINT32)uArg1;
    return 0;
  }
  // finish reads the output address and format from the settings, so they must not change under a
  // running decode.
  if (g.busy) return -1;
  switch (uCommand) {
    case JPEG_IOCTL_SET_OUTPUT_ADDR:
      g.settings.output = uArg0;
      return 0;
    case JPEG_IOCTL_SET_BITSTREAM_ADDR:
      g.settings.bitstream = uArg0;
      return 0;
    case JPEG_IOCTL_SET_OUTPUT_FORMAT:
      // Stored unchecked; an unknown format is refused at the trigger.
      g.settings.format = (UINT32)uArg0;
      return 0;
    case JPEG_IOCTL_DECODE_TRIGGER:
      return sim::jpeg::trigger();
    case JPEG_IOCTL_SET_DECODE_STRIDE:
      g.settings.stride = (UINT32)uArg0;
      return 0;
    case JPEG_IOCTL_SET_HEADER_CALLBACK:
      g.settings.header_callback = reinterpret_cast<PFN_JPEG_HEADER_CALLBACK>(uArg0);
      return 0;
    default:
      return -1;
  }
}

// Returns at once with the last result when nothing runs. Otherwise the scheduled event has to
// clear busy, so the loop relies on the virtual clock moving on during SYS_SPIN.
BOOL jpegWait(VOID) {
  while (g.busy) SYS_SPIN();
  return g.succeeded ? TRUE : FALSE;
}

BOOL jpegIsReady(VOID) { return g.busy ? FALSE : TRUE; }

// Describes the last trigger that passed the checks; a refused one leaves the earlier values.
VOID jpegGetInfo(JPEG_INFO_T* ptInfo) { *ptInfo = g.info; }

UINTPTR jpegGetPlaneAddress(INT nPlane) { return nPlane >= 0 && nPlane < 3 ? g.planes[nPlane] : 0; }

}  // extern "C"
