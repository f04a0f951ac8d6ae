// ParsingJPEG and TransparentConvert, the front end's helpers for
// applications, on frames ffmpeg encodes. In the pc build two outside
// decoders judge a prepared frame: libjpeg-turbo reads which Huffman tables
// it defines and decodes it, and stb_image, which has no tables of its own
// to fall back on, refuses a frame without them.

#include <gtest/gtest.h>

#include <string.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AviFront.h"
#include "avi_test_util.h"
#include "temp_dir.h"

#if defined(K5T40_WITH_OUTSIDE_DECODERS)
#define XMD_H  // INT32 is ours already
#include <jpeglib.h>

#include "jpeg/stb_jpeg.h"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame as Motion-JPEG cameras and ffmpeg's AVI muxer make it: baseline,
// 4:2:0, with the standard Huffman tables.
Bytes make_frame(const TempDir& dir) {
  std::string path = (dir / "frame.jpg").string();
  std::string cmd = "ffmpeg -v error -f lavfi -i 'testsrc=size=64x48' -frames:v 1 -c:v mjpeg -pix_fmt yuvj420p "
                    "-huffman default -q:v 5 '" + path + "'";
  if (system(cmd.c_str()) != 0) return {};
  return avi_test::read_file(path);
}

std::size_t find_marker(const Bytes& jpeg, std::uint8_t marker) {
  for (std::size_t at = 0; at + 1 < jpeg.size(); ++at)
    if (jpeg[at] == 0xFF && jpeg[at + 1] == marker) return at;
  return std::string::npos;
}

unsigned segment_length(const Bytes& jpeg, std::size_t at) { return jpeg[at + 2] << 8 | jpeg[at + 3]; }

// The quantisation tables of the frame's DQT segments.
int dqt_tables(const Bytes& jpeg) {
  int tables = 0;
  for (std::size_t at = 2; at + 4 <= jpeg.size() && jpeg[at + 1] != 0xDA; at += 2 + segment_length(jpeg, at))
    if (jpeg[at + 1] == 0xDB) tables += ((int)segment_length(jpeg, at) - 2) / 65;
  return tables;
}

// Huffman tables by the class and id byte that names them.
enum : unsigned { kDc0 = 1, kDc1 = 2, kAc0 = 4, kAc1 = 8, kAll = 15 };
unsigned table_bit(std::uint8_t class_id) { return 1u << ((class_id >> 4) * 2 + (class_id & 1)); }

// The frame with only the Huffman tables of 'keep' in its DHT segments
// (a segment left empty goes); 'removed' counts the bytes of the tables
// left out.
Bytes with_tables(const Bytes& jpeg, unsigned keep, std::size_t* removed) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  *removed = 0;
  std::size_t at = 2;
  while (jpeg[at + 1] != 0xDA) {
    std::size_t end = at + 2 + segment_length(jpeg, at);
    if (jpeg[at + 1] != 0xC4) {
      out.insert(out.end(), jpeg.begin() + at, jpeg.begin() + end);
    } else {
      Bytes kept;
      for (std::size_t t = at + 4; t < end;) {
        std::size_t size = 17;
        for (int i = 1; i <= 16; ++i) size += jpeg[t + i];
        if (keep & table_bit(jpeg[t]))
          kept.insert(kept.end(), jpeg.begin() + t, jpeg.begin() + t + size);
        else
          *removed += size;
        t += size;
      }
      if (!kept.empty()) {
        Bytes head = {0xFF, 0xC4, (std::uint8_t)((kept.size() + 2) >> 8), (std::uint8_t)(kept.size() + 2)};
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), kept.begin(), kept.end());
      }
    }
    at = end;
  }
  out.insert(out.end(), jpeg.begin() + at, jpeg.end());
  return out;
}

#if defined(K5T40_WITH_OUTSIDE_DECODERS)
// What libjpeg-turbo makes of a frame: the tables its headers define and
// its pixels. libjpeg-turbo puts the standard tables in for a Motion-JPEG
// frame only when it starts decoding, so the header shows what the frame
// itself holds.
struct LibjpegView {
  bool ok = false;
  unsigned tables = 0;
  long warnings = 0;
  Bytes rgb;
};

LibjpegView libjpeg_view(const std::uint8_t* data, std::size_t size) {
  LibjpegView v;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, (unsigned long)size);
  if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) {
    for (int i = 0; i < 2; ++i) {
      if (cinfo.dc_huff_tbl_ptrs[i] != nullptr) v.tables |= table_bit((std::uint8_t)i);
      if (cinfo.ac_huff_tbl_ptrs[i] != nullptr) v.tables |= table_bit((std::uint8_t)(0x10 | i));
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    std::size_t row = (std::size_t)cinfo.output_width * 3;
    v.rgb.resize(row * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW line = v.rgb.data() + cinfo.output_scanline * row;
      jpeg_read_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_decompress(&cinfo);
    v.ok = true;
  }
  v.warnings = err.num_warnings;
  jpeg_destroy_decompress(&cinfo);
  return v;
}

// stb_image's decode as RGB; empty when it refuses the frame.
Bytes stb_rgb(const std::uint8_t* data, std::size_t size) {
  int w = 0, h = 0, n = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, (int)size, &w, &h, &n, 3);
  if (pixels == nullptr) return {};
  Bytes rgb(pixels, pixels + (std::size_t)w * h * 3);
  stbi_image_free(pixels);
  return rgb;
}
#endif

// A Motion-JPEG frame without some of its Huffman tables gets the standard
// ones in front, between a new SOI and its first segment; a frame with all
// it uses gets nothing there. Outside decoders then read the tables from
// the frame and decode the picture ffmpeg encoded.
TEST(AviJpegTools, ParsingJpegPutsTheStandardTablesAFrameLacksInFrontOfIt) {
  TempDir dir;
  Bytes jpeg = make_frame(dir);
  ASSERT_FALSE(jpeg.empty());
  ASSERT_NE(find_marker(jpeg, 0xC4), std::string::npos);
  struct Case {
    const char* name;
    unsigned keep;
  };
  const Case cases[] = {{"all four left out", 0},
                        {"the chrominance tables left out", kDc0 | kAc0},
                        {"AC 1 left out", kDc0 | kDc1 | kAc0},
                        {"all four kept", kAll}};
#if defined(K5T40_WITH_OUTSIDE_DECODERS)
  const LibjpegView original = libjpeg_view(jpeg.data(), jpeg.size());
  ASSERT_TRUE(original.ok);
  ASSERT_EQ(original.tables, (unsigned)kAll);
  const Bytes original_stb = stb_rgb(jpeg.data(), jpeg.size());
  ASSERT_FALSE(original_stb.empty());
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t removed = 0;
    Bytes frame = with_tables(jpeg, c.keep, &removed);
    // The frame sits PARSING_JPEG_FRONT_BYTES into a buffer, as the player
    // keeps it.
    const std::size_t room = PARSING_JPEG_FRONT_BYTES;
    Bytes buffer(room + frame.size(), 0xEE);
    memcpy(buffer.data() + room, frame.data(), frame.size());
    std::vector<std::uint8_t> qt(64);
    ASSERT_EQ(ParsingJPEG(buffer.data() + room, (int)frame.size(), qt.data()), dqt_tables(jpeg));
    // The SOI moves in front by the DHT segment's header and tables.
    const std::size_t start = room - (removed > 0 ? 4 + removed : 0);
    ASSERT_EQ(buffer[start], 0xFF);
    ASSERT_EQ(buffer[start + 1], 0xD8);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + start), Bytes(start, 0xEE)) << "nothing before the SOI";
    if (removed > 0) {
      EXPECT_EQ(buffer[start + 3], 0xC4);
    }
    EXPECT_EQ(Bytes(buffer.begin() + room + 2, buffer.end()), Bytes(frame.begin() + 2, frame.end()))
        << "the frame's own segments stay as they were";
#if defined(K5T40_WITH_OUTSIDE_DECODERS)
    const std::uint8_t* prepared = buffer.data() + start;
    const std::size_t prepared_size = buffer.size() - start;
    EXPECT_EQ(libjpeg_view(frame.data(), frame.size()).tables, c.keep) << "as left";
    EXPECT_EQ(stb_rgb(frame.data(), frame.size()).empty(), c.keep != kAll) << "as left";
    LibjpegView view = libjpeg_view(prepared, prepared_size);
    ASSERT_TRUE(view.ok);
    EXPECT_EQ(view.tables, (unsigned)kAll) << "the frame defines every table it uses";
    EXPECT_EQ(view.warnings, 0);
    EXPECT_TRUE(view.rgb == original.rgb) << "libjpeg-turbo decodes ffmpeg's picture";
    EXPECT_TRUE(stb_rgb(prepared, prepared_size) == original_stb) << "stb_image decodes ffmpeg's picture";
#endif
  }
}

TEST(AviJpegTools, ParsingJpegChecksMarkersAndPreparesTheFrame) {
  TempDir dir;
  Bytes jpeg = make_frame(dir);
  ASSERT_FALSE(jpeg.empty());
  // The frame sits 128 bytes into a buffer.
  Bytes buffer(128 + jpeg.size() + 16, 0xEE);
  memcpy(buffer.data() + 128, jpeg.data(), jpeg.size());
  int tables = dqt_tables(jpeg);
  ASSERT_GT(tables, 0);
  std::vector<std::uint8_t> qt(64);
  EXPECT_EQ(ParsingJPEG(buffer.data() + 128, (int)jpeg.size(), qt.data()), tables);
  // Table 0 in natural order: the DC step first, the zigzag's third
  // coefficient (natural index 8) in place.
  std::size_t dqt = find_marker(jpeg, 0xDB);
  ASSERT_NE(dqt, std::string::npos);
  EXPECT_EQ(qt[0], jpeg[dqt + 5]);
  EXPECT_EQ(qt[1], jpeg[dqt + 6]);
  EXPECT_EQ(qt[8], jpeg[dqt + 7]);
  EXPECT_EQ(buffer[128], 0xFF);
  EXPECT_EQ(buffer[129], 0xD8);

  // A frame without its SOI gets one in front, in the buffer's room.
  Bytes bare(buffer.size(), 0xEE);
  memcpy(bare.data() + 128, jpeg.data() + 2, jpeg.size() - 2);
  EXPECT_EQ(ParsingJPEG(bare.data() + 128, (int)jpeg.size() - 2, qt.data()), tables);
  EXPECT_EQ(bare[126], 0xFF);
  EXPECT_EQ(bare[127], 0xD8);

  // A stuffed FF 00 after the scan header goes: the headers move two on.
  std::size_t sos = find_marker(jpeg, 0xDA);
  std::size_t scan = sos + 2 + segment_length(jpeg, sos);
  Bytes stuffed(buffer.size() + 2, 0xEE);
  memcpy(stuffed.data() + 128, jpeg.data(), scan);
  stuffed[128 + scan] = 0xFF, stuffed[128 + scan + 1] = 0x00;
  memcpy(stuffed.data() + 128 + scan + 2, jpeg.data() + scan, jpeg.size() - scan);
  EXPECT_EQ(ParsingJPEG(stuffed.data() + 128, (int)jpeg.size() + 2, qt.data()), tables);
  EXPECT_EQ(memcmp(stuffed.data() + 130, jpeg.data(), scan), 0) << "SOI to the scan header, two bytes on";
  EXPECT_EQ(memcmp(stuffed.data() + 130 + scan, jpeg.data() + scan, 16), 0);

  // Truncated, and a scan that selects a table a baseline frame cannot have.
  EXPECT_EQ(ParsingJPEG(jpeg.data(), (int)sos - 10, qt.data()), -2);
  Bytes third_table = jpeg;
  third_table[sos + 6] = 0x22;
  EXPECT_EQ(ParsingJPEG(third_table.data(), (int)third_table.size(), qt.data()), -2);
}

// Every frame type but baseline is refused, the reserved JPG marker too.
TEST(AviJpegTools, ParsingJpegRefusesEveryFrameTypeButBaseline) {
  TempDir dir;
  Bytes jpeg = make_frame(dir);
  ASSERT_FALSE(jpeg.empty());
  std::size_t sof = find_marker(jpeg, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  const std::uint8_t markers[] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC8,
                                  0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF};
  for (std::uint8_t marker : markers) {
    Bytes frame = jpeg;
    frame[sof + 1] = marker;
    std::vector<std::uint8_t> qt(64);
    EXPECT_EQ(ParsingJPEG(frame.data(), (int)frame.size(), qt.data()), marker == 0xC0 ? dqt_tables(jpeg) : -1)
        << std::hex << "marker " << (int)marker;
  }
}

TEST(AviJpegTools, TransparentConvertSetsAndClearsBit15InsideThePicture) {
  std::vector<UINT16> pixels(8 * 4, 0x1234);
  TransparentConvert(pixels.data(), 8, 4, 6, 2, 5, 5, TRUE);  // runs off the picture: clipped
  for (unsigned y = 0; y < 4; ++y)
    for (unsigned x = 0; x < 8; ++x)
      EXPECT_EQ(pixels[y * 8 + x], x >= 6 && y >= 2 ? 0x9234 : 0x1234) << x << "," << y;
  TransparentConvert(pixels.data(), 8, 4, 7, 3, 1, 1, FALSE);
  EXPECT_EQ(pixels[3 * 8 + 7], 0x1234);
}

}  // namespace
