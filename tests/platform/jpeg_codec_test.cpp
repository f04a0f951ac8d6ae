// The JPEG codec driver stand-in on frames ffmpeg encodes: every output
// format holds the same picture, stride and scaling place and shrink it, the
// header callback may refuse a frame, decodes take their time on the
// virtual clock and write nothing before they end. In the pc build
// libjpeg-turbo decodes the same frames for comparison.

#include <gtest/gtest.h>

#include <string.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "jpeg_codec.h"
#include "sim/clock.h"
#include "sim/jpeg.h"
#include "temp_dir.h"
#include "tool_output.h"

#if defined(K5T40_WITH_LIBJPEG)
#define XMD_H  // INT32 is ours already
#include <jpeglib.h>
#endif

namespace {

// Encodes one 96x64 frame and reads it back; an empty vector means that ffmpeg failed. The blur
// softens hard edges, which reduced chroma resolution would smear. The path stands in single
// quotes in the shell command, so the name must not contain one.
std::vector<UINT8> make_jpeg(const TempDir& dir, const std::string& name, const std::string& options) {
  std::string path = (dir / (name + ".jpg")).string();
  std::string cmd = "ffmpeg -v error -f lavfi -i 'testsrc2=size=96x64,gblur=sigma=1' -frames:v 1 -q:v 4 " + options +
                    " '" + path + "'";
  if (system(cmd.c_str()) != 0) return {};
  std::string bytes = tool_output("cat '" + path + "'");
  return std::vector<UINT8>(bytes.begin(), bytes.end());
}

// Peak signal-to-noise ratio in dB for 8-bit samples; b must be at least as long as a. Equal
// pictures give 1000, which avoids dividing by zero. If every sample is off by 8, the mean square
// is 64 and the result about 30 dB, the bound used for the YUV formats.
double psnr(const std::vector<UINT8>& a, const std::vector<UINT8>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return sum == 0 ? 1000 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// Limits first, then rounds to nearest: -3 gives 0, 254.6 gives 255 and 300 gives 255.
UINT8 clamp8(double v) { return (UINT8)(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

// The full-range YCbCr conversion of JFIF, where 128 is neutral chroma: cb = cr = 128 gives r = g
// = b = y. Strong chroma can leave the byte range, as y = 200 with cr = 255 gives a red of about
// 378, so each result is clamped.
void rgb_of(int y, int cb, int cr, UINT8* out) {
  out[0] = clamp8(y + 1.402 * (cr - 128));
  out[1] = clamp8(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128));
  out[2] = clamp8(y + 1.772 * (cb - 128));
}

class JpegCodec : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs on a codec that did not
  // open.
  void SetUp() override { ASSERT_EQ(jpegOpen(), 0); }
  void TearDown() override { jpegClose(); }

  // Decodes 'jpeg' into 'out' (filled with 0xEE first) and waits.
  BOOL decode(const std::vector<UINT8>& jpeg, UINT32 format, std::vector<UINT8>& out, UINT32 stride = 0,
              UINT32 height = 0, UINT32 width = 0) {
    // The fill lets a test tell bytes the codec wrote from bytes it left alone.
    std::fill(out.begin(), out.end(), 0xEE);
    // Stride and scaled size are set below only when asked for, so a plain decode after a scaled
    // one counts on this call to drop the earlier settings.
    jpegInit();
    jpegIoctl(JPEG_IOCTL_SET_OUTPUT_ADDR, (UINTPTR)out.data(), 0);
    jpegIoctl(JPEG_IOCTL_SET_BITSTREAM_ADDR, (UINTPTR)jpeg.data(), 0);
    jpegIoctl(JPEG_IOCTL_SET_OUTPUT_FORMAT, format, 0);
    if (stride != 0) jpegIoctl(JPEG_IOCTL_SET_DECODE_STRIDE, stride, 0);
    // Height goes before width in this call. The width alone decides whether scaling is asked for.
    if (width != 0) jpegIoctl(JPEG_IOCTL_SET_DECODE_DOWNSCALE, height, width);
    jpegIoctl(JPEG_IOCTL_DECODE_TRIGGER, 0, 0);
    // The trigger's own result is not looked at: a failed decode shows in the value returned here.
    return jpegWait();
  }

  // The RGB888 output as RGB bytes.
  std::vector<UINT8> rgb(const std::vector<UINT8>& jpeg, unsigned w, unsigned h) {
    // The codec writes four bytes a pixel; the 64 bytes beyond the picture are spare.
    std::vector<UINT8> out(w * h * 4 + 64), pixels(w * h * 3);
    EXPECT_TRUE(decode(jpeg, JPEG_OUT_RGB888, out));
    for (unsigned i = 0; i < w * h; ++i) {
      // The bytes lie in memory as blue, green, red and a fourth that is skipped, so red and blue
      // change places here.
      pixels[i * 3] = out[i * 4 + 2];
      pixels[i * 3 + 1] = out[i * 4 + 1];
      pixels[i * 3 + 2] = out[i * 4];
    }
    return pixels;
  }

  TempDir dir_;
};

// The RGB888 decode is the reference for the other formats: the 16-bit ones must match it bit for
// bit, the YUV ones within a noise bound because their chroma is shared between pixels.
TEST_F(JpegCodec, EveryOutputFormatHoldsTheSamePicture) {
  const unsigned w = 96, h = 64;
  for (const char* pix : {"yuvj420p", "yuvj422p", "yuvj444p"}) {
    SCOPED_TRACE(pix);
    std::vector<UINT8> jpeg = make_jpeg(dir_, pix, std::string("-pix_fmt ") + pix);
    ASSERT_FALSE(jpeg.empty());
    std::vector<UINT8> reference = rgb(jpeg, w, h);
    JPEG_INFO_T info;
    jpegGetInfo(&info);
    EXPECT_EQ(info.jpeg_width, w);
    EXPECT_EQ(info.jpeg_height, h);
    EXPECT_EQ(info.width, w);
    // The codec was given an address and no length, so this size has to come from finding the end
    // of the frame.
    EXPECT_EQ(info.image_size[1], jpeg.size());
    EXPECT_EQ(info.yuvformat, std::string(pix) == "yuvj420p"   ? (UINT32)JPEG_SAMPLING_420
                              : std::string(pix) == "yuvj422p" ? (UINT32)JPEG_SAMPLING_422
                                                               : (UINT32)JPEG_SAMPLING_444);

    // 16-bit RGB: the RGB888 picture's high bits, exactly.
    std::vector<UINT8> out(w * h * 2 + 64);
    for (UINT32 format : {JPEG_OUT_RGB565, JPEG_OUT_RGB555}) {
      ASSERT_TRUE(decode(jpeg, format, out));
      for (unsigned i = 0; i < w * h; ++i) {
        // Each pixel is a 16-bit value with its low byte first.
        UINT32 v = out[i * 2] | out[i * 2 + 1] << 8;
        const UINT8* p = &reference[i * 3];
        // Low bits are cut off, not rounded. For red 200, green 100 and blue 50, RGB565 gives 25
        // << 11 | 25 << 5 | 6 = 52006.
        UINT32 want = format == JPEG_OUT_RGB565 ? (p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3
                                                : (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3;
        ASSERT_EQ(v, want) << "pixel " << i;
      }
      EXPECT_EQ(out[w * h * 2], 0xEE) << "nothing past the picture";
    }

    // YUV: back to RGB, the same picture within the chroma's resolution.
    std::vector<UINT8> packed(w * h * 2 + 64), planar(w * h * 2), back(w * h * 3);
    ASSERT_TRUE(decode(jpeg, JPEG_OUT_YUV422, packed));
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x) {
        // Two pixels share four bytes: luma, Cb, luma, Cr. For x = 5 in row 0, x / 2 * 2 is 4, so
        // the pair starts at byte 8 and this pixel's luma is at byte 10.
        const UINT8* pair = &packed[(y * w + x / 2 * 2) * 2];
        rgb_of(pair[(x & 1) * 2], pair[1], pair[3], &back[(y * w + x) * 3]);
      }
    EXPECT_GE(psnr(back, reference), 30.0) << "the chroma of each pair";
    ASSERT_TRUE(decode(jpeg, JPEG_OUT_YUV420_PLANAR, planar));
    const UINT8* yp = (const UINT8*)JPEG_GET_YADDR();
    const UINT8* up = (const UINT8*)JPEG_GET_UADDR();
    const UINT8* vp = (const UINT8*)JPEG_GET_VADDR();
    EXPECT_EQ(yp, planar.data());
    // The planes follow one another without gaps: 6144 bytes of Y, then 1536 of U, then V from
    // offset 7680.
    EXPECT_EQ(up, planar.data() + w * h);
    EXPECT_EQ(vp, up + w / 2 * h / 2);
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x) {
        // Each 2x2 square of pixels shares one chroma sample: x = 5, y = 3 gives 1 * 48 + 2 = 50.
        unsigned c = y / 2 * (w / 2) + x / 2;
        rgb_of(yp[y * w + x], up[c], vp[c], &back[(y * w + x) * 3]);
      }
    EXPECT_GE(psnr(back, reference), 30.0) << "the chroma of each square";
  }
}

TEST_F(JpegCodec, StrideAndScaledSize) {
  const unsigned w = 96, h = 64;
  std::vector<UINT8> jpeg = make_jpeg(dir_, "frame", "-pix_fmt yuvj420p");
  std::vector<UINT8> reference = rgb(jpeg, w, h);

  // Rows 120 pixels apart; what lies between them is untouched.
  std::vector<UINT8> out(120 * h * 2 + 64);
  ASSERT_TRUE(decode(jpeg, JPEG_OUT_RGB565, out, 120));
  JPEG_INFO_T info;
  jpegGetInfo(&info);
  EXPECT_EQ(info.stride, 120u);
  for (unsigned y = 0; y < h; ++y) {
    const UINT8* p = &reference[y * w * 3];
    // The stride is counted in pixels, so rows start 240 bytes apart. The first pixel shows that
    // the row is in its place; the conversion of whole pictures is checked in the test above.
    UINT32 first = out[y * 240] | out[y * 240 + 1] << 8;
    EXPECT_EQ(first, (UINT32)((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3));
    // The picture takes 192 of the 240 bytes, and this is the first byte of the gap.
    EXPECT_EQ(out[y * 240 + w * 2], 0xEE) << "row " << y;
  }

  // Half size: each pixel the mean of the four it covers.
  std::vector<UINT8> half(w / 2 * h / 2 * 4 + 64);
  ASSERT_TRUE(decode(jpeg, JPEG_OUT_RGB888, half, 0, h / 2, w / 2));
  jpegGetInfo(&info);
  EXPECT_EQ(info.width, w / 2);
  EXPECT_EQ(info.height, h / 2);
  for (unsigned y = 0; y < h / 2; ++y)
    for (unsigned x = 0; x < w / 2; ++x)
      for (int c = 0; c < 3; ++c) {
        unsigned sum = 0;
        for (unsigned dy = 0; dy < 2; ++dy)
          for (unsigned dx = 0; dx < 2; ++dx) sum += reference[((2 * y + dy) * w + 2 * x + dx) * 3 + c];
        // Adding 2 before the division rounds to nearest: 10, 11, 11 and 11 sum to 43 and give 11,
        // where plain division would give 10. The index 2 - c turns the reference's RGB order into
        // the output's BGR.
        ASSERT_EQ(half[(y * (w / 2) + x) * 4 + 2 - c], (sum + 2) / 4) << x << "," << y;
      }
  EXPECT_EQ(half[w / 2 * h / 2 * 4], 0xEE);
}

// The header callback of a decode: it sees the coded size, may ask for half
// size, or refuse.
BOOL g_callback_answer;
// Set to 0 before each trigger, so a value of 96 proves that the callback ran for this frame.
UINT32 g_callback_width;
BOOL header_callback() {
  JPEG_INFO_T info;
  jpegGetInfo(&info);
  g_callback_width = info.jpeg_width;
  // The scaling set from inside the callback applies to the frame whose header was just read:
  // 96x64 comes out as 48x32.
  if (g_callback_answer) jpegIoctl(JPEG_IOCTL_SET_DECODE_DOWNSCALE, info.jpeg_height / 2, info.jpeg_width / 2);
  return g_callback_answer;
}

TEST_F(JpegCodec, DecodesTakeTheirTimeAndTheCallbackDecides) {
  std::vector<UINT8> jpeg = make_jpeg(dir_, "frame", "-pix_fmt yuvj420p");
  std::vector<UINT8> out(96 * 64 * 2 + 64, 0xEE);
  for (BOOL answer : {TRUE, FALSE}) {
    g_callback_answer = answer;
    g_callback_width = 0;
    unsigned decoded = sim::jpeg::decoded();
    std::fill(out.begin(), out.end(), 0xEE);
    jpegInit();
    jpegIoctl(JPEG_IOCTL_SET_OUTPUT_ADDR, (UINTPTR)out.data(), 0);
    jpegIoctl(JPEG_IOCTL_SET_BITSTREAM_ADDR, (UINTPTR)jpeg.data(), 0);
    jpegIoctl(JPEG_IOCTL_SET_OUTPUT_FORMAT, JPEG_OUT_RGB565, 0);
    jpegIoctl(JPEG_IOCTL_SET_HEADER_CALLBACK, (UINTPTR)header_callback, 0);
    // Read before the trigger, because the decode's time counts from there.
    sim::clock::Micros start = sim::clock::now();
    ASSERT_EQ(jpegIoctl(JPEG_IOCTL_DECODE_TRIGGER, 0, 0), 0);
    EXPECT_EQ(g_callback_width, 96u) << "the header was parsed at the trigger";
    if (!answer) {
      EXPECT_FALSE(jpegWait()) << "a refused frame fails";
      EXPECT_EQ(sim::jpeg::decoded(), decoded);
      EXPECT_EQ(out[0], 0xEE);
      // A refused frame has no decode to time, so the checks below are for the accepted one.
      continue;
    }
    EXPECT_FALSE(jpegIsReady());
    EXPECT_EQ(jpegIoctl(JPEG_IOCTL_SET_OUTPUT_ADDR, 0, 0), -1) << "no settings while it decodes";
    // This covers the fixed start time alone; the time for the pixels is still to come, so the
    // codec must still be busy.
    sim::clock::advance(sim::jpeg::kStartMicros);
    EXPECT_FALSE(jpegIsReady());
    EXPECT_EQ(out[0], 0xEE) << "nothing written before the end";
    EXPECT_TRUE(jpegWait());
    // The wait itself moves the virtual clock to the end of the decode. The time is charged for
    // all 6144 coded pixels although the output is half size, and the division turns nanoseconds
    // into microseconds.
    EXPECT_EQ(sim::clock::now() - start, sim::jpeg::kStartMicros + 96 * 64 * sim::jpeg::kDefaultNanosPerPixel / 1000);
    JPEG_INFO_T info;
    jpegGetInfo(&info);
    EXPECT_EQ(info.width, 48u) << "the callback's half size";
    EXPECT_NE(out[0], 0xEE);
    // The first byte past the 48x32 picture of two bytes a pixel, offset 3072.
    EXPECT_EQ(out[48 * 32 * 2], 0xEE);
  }
}

TEST_F(JpegCodec, FailuresWriteNothing) {
  std::vector<UINT8> jpeg = make_jpeg(dir_, "frame", "-pix_fmt yuvj420p");
  std::vector<UINT8> out(96 * 64 * 4, 0xEE);
  sim::jpeg::fail_next(1);
  EXPECT_FALSE(decode(jpeg, JPEG_OUT_RGB565, out)) << "the failure switch";
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_TRUE(decode(jpeg, JPEG_OUT_RGB565, out)) << "one failure only";

  std::vector<UINT8> damaged = jpeg;
  // A JPEG stream starts with the bytes FF D8; without the first of them there is no start marker.
  damaged[0] = 0;
  EXPECT_FALSE(decode(damaged, JPEG_OUT_RGB565, out)) << "no SOI";
  // No EOI anywhere the codec may read.
  std::vector<UINT8> cut(jpeg.begin(), jpeg.begin() + (long)jpeg.size() / 2);
  // The codec is told no length and searches for the end marker, so the buffer is made as long as
  // it may read; a shorter one would let the search run past the vector.
  cut.resize(sim::jpeg::kMaxBitstream, 0);
  EXPECT_FALSE(decode(cut, JPEG_OUT_RGB565, out)) << "no end";
  EXPECT_FALSE(decode(jpeg, 0x1234, out)) << "an unknown output format";
  // decode refills the buffer at each attempt, so this looks at the one just before it.
  EXPECT_EQ(out[0], 0xEE);
  jpegClose();
  EXPECT_FALSE(decode(jpeg, JPEG_OUT_RGB565, out)) << "a closed codec";
  // Opened again so that TearDown closes an open codec.
  EXPECT_EQ(jpegOpen(), 0);
}

// Motion-JPEG frames may leave out their Huffman tables: the standard ones
// are meant.
TEST_F(JpegCodec, FramesWithoutTablesUseTheStandardOnes) {
  // Encoded with the standard Huffman tables, so taking them out loses nothing the decoder cannot
  // supply.
  std::vector<UINT8> jpeg = make_jpeg(dir_, "frame", "-pix_fmt yuvj420p -huffman default");
  std::vector<UINT8> bare(jpeg.begin(), jpeg.begin() + 2);  // SOI, every segment but DHT, the scan
  for (size_t at = 2; at + 4 <= jpeg.size();) {
    // The length is big-endian and counts its own two bytes but not the marker's: 0x01A2 is 418,
    // and the next segment starts 420 bytes on.
    size_t length = jpeg[at + 2] << 8 | jpeg[at + 3];
    // After the start of scan comes coded data that the segment length does not cover, so all the
    // rest is copied and the walk ends.
    if (jpeg[at + 1] == 0xDA) {
      bare.insert(bare.end(), jpeg.begin() + (long)at, jpeg.end());
      break;
    }
    if (jpeg[at + 1] != 0xC4) bare.insert(bare.end(), jpeg.begin() + (long)at, jpeg.begin() + (long)(at + 2 + length));
    at += 2 + length;
  }
  // Shows that at least one table was really removed; otherwise the comparison below would be of
  // equal frames.
  ASSERT_LT(bare.size(), jpeg.size());
  EXPECT_EQ(rgb(bare, 96, 64), rgb(jpeg, 96, 64));
}

#if defined(K5T40_WITH_LIBJPEG)
// libjpeg-turbo's decode of the same frames, as RGB.
std::vector<UINT8> libjpeg_rgb(const std::vector<UINT8>& jpeg) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  // Set before the decompressor is created, since creating it can already report errors. The
  // standard handler ends the process on a fatal error, so a broken frame stops the whole test
  // program.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  // The library reads from this memory without copying it, so the frame must live until the decode
  // is finished.
  jpeg_mem_src(&cinfo, jpeg.data(), (unsigned long)jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  // Reading the header sets a default output colour space, so the choice comes after it, and
  // before the start, which fixes it.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  std::vector<UINT8> pixels(cinfo.output_width * cinfo.output_height * 3);
  // jpeg_read_scanlines moves output_scanline on, which both ends the loop and places the next
  // row.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.data() + cinfo.output_scanline * cinfo.output_width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

TEST_F(JpegCodec, AgreesWithLibjpegTurbo) {
  for (const char* pix : {"yuvj420p", "yuvj422p", "yuvj444p"}) {
    SCOPED_TRACE(pix);
    std::vector<UINT8> jpeg = make_jpeg(dir_, pix, std::string("-pix_fmt ") + pix);
    ASSERT_FALSE(jpeg.empty());
    // 40 dB allows a root mean square error of about 2.5 levels, room for differences in rounding
    // and chroma interpolation between two decoders.
    EXPECT_GE(psnr(rgb(jpeg, 96, 64), libjpeg_rgb(jpeg)), 40.0);
  }
}
#endif

}  // namespace
