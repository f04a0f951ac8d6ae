// The IMA ADPCM block decoder stand-in: every block of files ffmpeg encodes
// decodes to exactly ffmpeg's samples, and bad blocks are refused.

#include <gtest/gtest.h>

#include <string.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ima_adpcm.h"
#include "temp_dir.h"
#include "tool_output.h"

namespace {

// The "fmt " and "data" chunks of a WAV file.
struct Wav {
  int channels = 0, rate = 0, block_align = 0;
  std::vector<UINT8> data;
};

Wav read_wav(const std::string& path) {
  Wav w;
  std::string bytes = tool_output("cat '" + path + "'");
  const UINT8* p = reinterpret_cast<const UINT8*>(bytes.data());
  for (size_t at = 12; at + 8 <= bytes.size();) {
    UINT32 size = p[at + 4] | p[at + 5] << 8 | p[at + 6] << 16 | (UINT32)p[at + 7] << 24;
    if (memcmp(p + at, "fmt ", 4) == 0) {
      w.channels = p[at + 10] | p[at + 11] << 8;
      w.rate = p[at + 12] | p[at + 13] << 8 | p[at + 14] << 16;
      w.block_align = p[at + 20] | p[at + 21] << 8;
    } else if (memcmp(p + at, "data", 4) == 0) {
      w.data.assign(p + at + 8, p + std::min<size_t>(bytes.size(), at + 8 + size));
    }
    at += 8 + size + (size & 1);
  }
  return w;
}

std::vector<INT16> ffmpeg_pcm(const std::string& path) {
  std::string bytes = tool_output("ffmpeg -v error -i '" + path + "' -f s16le -");
  std::vector<INT16> samples(bytes.size() / 2);
  memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

TEST(ImaAdpcm, DecodesEveryBlockAsFfmpegDoes) {
  TempDir dir;
  struct Case {
    int channels, rate, block;
  };
  for (Case c : {Case{1, 8000, 1024}, Case{2, 11025, 1024}, Case{1, 22050, 256}, Case{2, 16000, 2048},
                 Case{2, 44100, 128}}) {
    std::string name = std::to_string(c.channels) + "ch_" + std::to_string(c.rate) + "_" + std::to_string(c.block);
    SCOPED_TRACE(name);
    std::string path = (dir / (name + ".wav")).string();
    std::string expr = "0.6*sin(440*2*PI*t)+0.3*sin(2801*2*PI*t)";
    if (c.channels == 2) expr += "|0.5*sin(330*2*PI*t)-0.4*sin(3907*2*PI*t)";
    ASSERT_EQ(system(("ffmpeg -v error -f lavfi -i 'aevalsrc=" + expr + ":s=" + std::to_string(c.rate) +
                      ":d=0.7' -c:a adpcm_ima_wav -block_size " + std::to_string(c.block) + " '" + path + "'")
                         .c_str()),
              0);
    Wav wav = read_wav(path);
    ASSERT_EQ(wav.block_align, c.block);
    ASSERT_EQ(imaadpcmInit(wav.channels, wav.rate, wav.block_align), 0);
    EXPECT_EQ(imaadpcmWavBlockAlign(), c.block);
    EXPECT_EQ(imaadpcmSamplePerBlock(), 1 + (c.block - 4 * c.channels) / (4 * c.channels) * 8);
    std::vector<INT16> decoded, block(imaadpcmSamplePerBlock() * c.channels);
    for (size_t at = 0; at < wav.data.size(); at += c.block) {
      INT bytes = -1;
      INT n = (INT)std::min<size_t>(c.block, wav.data.size() - at);
      ASSERT_EQ(imaadpcmBlockDec(wav.data.data() + at, n, block.data(), &bytes), 0);
      decoded.insert(decoded.end(), block.begin(), block.begin() + bytes / 2);
    }
    std::vector<INT16> expected = ffmpeg_pcm(path);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(decoded, expected);
  }
}

TEST(ImaAdpcm, ShortBadAndUnsetBlocks) {
  // Stereo, 2 groups of codes a channel: 17 samples a channel.
  ASSERT_EQ(imaadpcmInit(2, 8000, 8 + 16), 0);
  EXPECT_EQ(imaadpcmSamplePerBlock(), 17);
  std::vector<UINT8> block(24, 0x17);
  block[0] = 0x10, block[1] = 0x27, block[2] = 3, block[3] = 0;      // left: 10000, step 3
  block[4] = 0xF0, block[5] = 0xD8, block[6] = 88, block[7] = 0;     // right: -10000, step 88
  std::vector<INT16> whole(17 * 2), part(17 * 2, 0x5A5A);
  INT bytes = 0;
  ASSERT_EQ(imaadpcmBlockDec(block.data(), 24, whole.data(), &bytes), 0);
  EXPECT_EQ(bytes, 17 * 2 * 2);
  EXPECT_EQ(whole[0], 10000);
  EXPECT_EQ(whole[1], -10000);
  // A short block: the samples its whole groups hold, the same ones.
  ASSERT_EQ(imaadpcmBlockDec(block.data(), 8 + 8 + 5, part.data(), &bytes), 0);
  EXPECT_EQ(bytes, 9 * 2 * 2);
  EXPECT_TRUE(std::equal(part.begin(), part.begin() + 18, whole.begin()));
  EXPECT_EQ(part[18], 0x5A5A) << "nothing past them";
  // A step index above 88 (or a reserved byte set) and a block shorter
  // than its headers are refused, writing nothing.
  block[6] = 89;
  std::fill(part.begin(), part.end(), 0x5A5A);
  EXPECT_EQ(imaadpcmBlockDec(block.data(), 24, part.data(), &bytes), -1);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(part[0], 0x5A5A);
  block[6] = 0, block[7] = 1;
  EXPECT_EQ(imaadpcmBlockDec(block.data(), 24, part.data(), &bytes), -1);
  EXPECT_EQ(imaadpcmBlockDec(block.data(), 7, part.data(), &bytes), -1);
  // Formats it cannot decode leave nothing set up.
  EXPECT_EQ(imaadpcmInit(3, 8000, 1024), -1);
  EXPECT_EQ(imaadpcmInit(1, 8000, 3), -1);
  EXPECT_EQ(imaadpcmBlockDec(block.data(), 24, part.data(), &bytes), -1);
}

}  // namespace
