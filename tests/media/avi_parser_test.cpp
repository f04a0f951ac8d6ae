// The AVI engine's parser and index on movies ffmpeg makes: the figures
// agree with ffprobe's, the index walk reads every chunk ffprobe lists, and
// damaged files are refused or read as far as they hold together.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "avi_engine.h"
#include "avi_test_util.h"
#include "temp_dir.h"

namespace {

using avi_test::MovieShape;

// A movie previewed from memory.
class Preview {
 public:
  // The configuration is built from the member copy, not from the parameter, so a caller's vector
  // may change or go away while the preview lives.
  explicit Preview(const std::vector<std::uint8_t>& bytes) : bytes_(bytes), cfg_(avi_test::memory_movie(bytes_)) {
    // The record starts as garbage, so a field the preview fails to write cannot pass for a zero.
    memset(&info_, 0xA5, sizeof info_);
    result_ = mfl_avi_preview(&cfg_, &info_);
  }
  // A failed preview leaves data_mv null, so this call receives null in that case.
  ~Preview() { mfl_destroy_movie(cfg_.data_mv); }
  INT result() const { return result_; }
  const MV_INFO_T& info() const { return info_; }
  MV_CFG_T& cfg() { return cfg_; }
  // Use this only after a successful preview, because data_mv is null after a failed one.
  STREAM_T* input() { return &cfg_.data_mv->tInMediaStrm; }

 private:
  // Members are initialised in the order they are declared, so the bytes must stay ahead of the
  // configuration made from them.
  std::vector<std::uint8_t> bytes_;
  MV_CFG_T cfg_;
  MV_INFO_T info_;
  INT result_;
};

struct Case {
  const char* name;
  MovieShape shape;
  // When set, the movie is converted after ffmpeg has made it.
  bool opendml = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The shape is reset before each new case, so that a rate or codec set for one does not carry over
// into the next.
std::vector<Case> cases() {
  std::vector<Case> list;
  list.push_back({"mjpeg_10fps_pcm_mono", MovieShape{}});
  MovieShape s;
  s.rate = "1", s.seconds = 2;  // scale equals rate: a frame rate of 1
  list.push_back({"mjpeg_1fps_pcm_mono", s});
  s = MovieShape{};
  s.rate = "25", s.channels = 2, s.sample_rate = 22050, s.seconds = 0.8;
  list.push_back({"mjpeg_25fps_pcm_stereo", s});
  s = MovieShape{};
  s.rate = "30000/1001", s.audio = "adpcm_ima_wav", s.sample_rate = 8000, s.seconds = 0.7;
  list.push_back({"mjpeg_29_97fps_adpcm_mono", s});
  s = MovieShape{};
  s.rate = "15", s.audio = "adpcm_ima_wav", s.channels = 2, s.sample_rate = 11025, s.options = "-block_size 512";
  list.push_back({"mjpeg_15fps_adpcm_stereo", s});
  s = MovieShape{};
  // With a key frame only every six frames, the index also names frames that are not key frames,
  // and the walk has to return those too.
  s.video = "mpeg4", s.rate = "20", s.options = "-g 6";
  list.push_back({"mpeg4_sparse_key_frames", s});
  s = MovieShape{};
  s.width = 400, s.height = 300, s.rate = "5", s.seconds = 0.6;
  // The noise covers frame 1 alone, counted from zero, so one chunk is far larger than its
  // neighbours.
  s.video_filter = "noise=alls=100:allf=t+u:enable='eq(n,1)'";
  list.push_back({"mjpeg_one_large_frame", s});
  s = MovieShape{};
  s.rate = "12", s.channels = 2, s.sample_rate = 32000;
  list.push_back({"mjpeg_12fps_opendml", s, true});
  return list;
}

class AviParser : public testing::TestWithParam<Case> {
 protected:
  // Sets path_ as well as returning the bytes, so it has to run before a test asks ffprobe about
  // the file.
  std::vector<std::uint8_t> make(const Case& c) {
    path_ = dir_ / (std::string(c.name) + ".avi");
    std::vector<std::uint8_t> bytes = avi_test::make_movie(c.shape, path_);
    if (c.opendml) {
      bytes = avi_test::to_opendml(bytes);
      // The converted bytes replace the file, so that ffprobe and the preview judge the same
      // movie.
      avi_test::write_file(path_, bytes);
    }
    return bytes;
  }
  TempDir dir_;
  std::filesystem::path path_;
};

// Translates ffprobe's codec names into the engine's values; a name other than these two becomes
// unknown.
AU_CODEC_E audio_codec(const std::string& name) {
  return name == "pcm_s16le" ? MFL_CODEC_PCM : name == "adpcm_ima_wav" ? MFL_CODEC_ADPCM : MFL_CODEC_UNKNOWN;
}

TEST_P(AviParser, FiguresAgreeWithFfprobe) {
  std::vector<std::uint8_t> bytes = make(GetParam());
  ASSERT_FALSE(bytes.empty());
  avi_test::Probe p = avi_test::probe(path_);
  ASSERT_GT(p.video_frames, 0u) << "ffprobe read the movie";
  Preview preview(bytes);
  ASSERT_EQ(preview.result(), 0);
  const MV_INFO_T& info = preview.info();
  EXPECT_EQ(info.usImageWidth, p.width);
  EXPECT_EQ(info.usImageHeight, p.height);
  EXPECT_EQ(info.eVidCodecType, p.video_codec == "mjpeg" ? MFL_CODEC_JPEG : MFL_CODEC_MPEG4);
  EXPECT_EQ(info.uVidTotalFrames, p.video_frames);
  // Whole-number division drops the fraction: 30000 / 1001 gives 29.
  EXPECT_EQ(info.uVideoFrameRate, p.rate_num / p.rate_den);
  EXPECT_EQ(info.uVideoLength, p.video_length());
  EXPECT_EQ(info.eAuCodecType, audio_codec(p.audio_codec));
  EXPECT_EQ((unsigned)info.eAuPlaySRate, p.sample_rate);
  EXPECT_EQ((unsigned)info.nAuPlayChnNum, p.channels);
  EXPECT_EQ(info.uAudioLength, p.audio_length());
  // The longer of the two streams sets the length of the movie.
  EXPECT_EQ(info.uMovieLength, std::max(p.video_length(), p.audio_length()));
  EXPECT_EQ(info.uPlayCurTimePos, 0u) << "the record is zeroed first";
  EXPECT_EQ(mfl_getFilehandle(&preview.cfg()), -1) << "a memory input has no file";
}

// Every chunk the index names, read as the player reads them, is the packet
// ffprobe lists, of both kinds and in order; the first frame lies where the
// information says.
TEST_P(AviParser, IndexWalkReadsEveryPacket) {
  std::vector<std::uint8_t> bytes = make(GetParam());
  std::vector<avi_test::Packet> packets = avi_test::packets(path_);
  Preview preview(bytes);
  ASSERT_EQ(preview.result(), 0);
  AVI_T avi;
  // The walk needs its own AVI_T: the parser fills it from the input the preview opened, the
  // cursors are opened on it next, and only then can chunks be read.
  ASSERT_EQ(avi_file_parser(&preview.cfg(), &avi, preview.input()), 0);
  ASSERT_EQ(avi_open_cursors(&preview.cfg(), &avi), 0);
  std::vector<UINT8> audio(0x10000);
  // Audio chunks land in a buffer the test lends through these globals, while video chunks land in
  // _pucVidChunkBuff.
  _pucAuChunkBuff = audio.data();
  _uAuChunkBuffSize = (UINT32)audio.size();
  // Stream 0 is video and 1 is audio. One kind is read to its end before the other starts, which
  // works because each has its own place in the index.
  for (int stream : {0, 1}) {
    std::vector<UINT32> expected, read;
    for (const avi_test::Packet& packet : packets)
      if (packet.stream == stream) expected.push_back(packet.size);
    UINT32 size = 0;
    // The loop stops at the first chunk that is not delivered, so an early stop shows up below as
    // a list that is too short.
    while (avi_get_next_chunk(&avi, stream == 1, preview.input(), &size, FALSE) == 0) {
      read.push_back(size);
      // The first frame is also compared byte for byte with the movie at the reported position,
      // once the lengths are known to agree.
      if (stream == 0 && read.size() == 1) {
        const MV_INFO_T& info = preview.info();
        ASSERT_EQ((UINT32)info.n1stVidFrameLen, size);
        EXPECT_EQ(memcmp(_pucVidChunkBuff + AVI_VID_CHUNK_OFFSET, bytes.data() + info.n1stVidFramePos, size), 0);
      }
    }
    EXPECT_EQ(read, expected) << "stream " << stream;
  }
  avi_close_cursors(&avi);
  // The vector is freed when the test returns, so the globals must not keep pointing at it.
  _pucAuChunkBuff = nullptr;
  _uAuChunkBuffSize = 0;
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Movies, AviParser, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Damaged copies of one movie: what each does to the preview.
class AviDamage : public testing::Test {
 public:
  // The intact movie has to pass first, or a refusal later would prove nothing about the damage.
  // Its frame count is what damage that spares the video must still give.
  void SetUp() override {
    MovieShape s;
    s.seconds = 0.5;
    movie_ = avi_test::make_movie(s, dir_ / "movie.avi");
    ASSERT_FALSE(movie_.empty());
    Preview good(movie_);
    ASSERT_EQ(good.result(), 0);
    frames_ = good.info().uVidTotalFrames;
  }
  // The damages below reach the chunks through these.
  // Offset of a stream's header ("strh") and format ("strf") bodies.
  std::size_t strh(int stream) { return nth("strh", stream) + 8; }
  // The 8 bytes skipped are the chunk's four-character code and its size field.
  std::size_t strf(int stream) { return nth("strf", stream) + 8; }
  // Counts from zero, so 1 finds the second match, which is the audio stream for the stream
  // chunks. Offsets come from the intact movie and fit a damaged copy only while nothing before
  // them has moved.
  std::size_t nth(const char* fourcc, int n) {
    std::size_t at = avi_test::find_fourcc(movie_, fourcc);
    while (n-- > 0) at = avi_test::find_fourcc(movie_, fourcc, at + 1);
    return at;
  }

 protected:
  TempDir dir_;
  std::vector<std::uint8_t> movie_;
  UINT32 frames_ = 0;
};

TEST_F(AviDamage, RefusedWithNotAnAvi) {
  using Damage = void (*)(AviDamage&, std::vector<std::uint8_t>&);
  // In a stream header the scale lies at byte 20 and the rate at 24; in an audio format the
  // channels lie at 2 and the sample rate at 4. A list's size field sits just before its type,
  // hence the minus 4 for the stream list.
  const std::vector<std::pair<const char*, Damage>> damages = {
      {"not RIFF", [](AviDamage&, std::vector<std::uint8_t>& m) { m[0] = 'X'; }},
      {"no index", [](AviDamage& t, std::vector<std::uint8_t>& m) { m.resize(t.nth("idx1", 0)); }},
      {"truncated in the frames", [](AviDamage&, std::vector<std::uint8_t>& m) { m.resize(m.size() * 2 / 3); }},
      {"truncated in the headers", [](AviDamage&, std::vector<std::uint8_t>& m) { m.resize(300); }},
      {"video rate 0", [](AviDamage& t, std::vector<std::uint8_t>& m) { avi_test::put32(m, t.strh(0) + 24, 0); }},
      {"video scale 0", [](AviDamage& t, std::vector<std::uint8_t>& m) { avi_test::put32(m, t.strh(0) + 20, 0); }},
      {"audio rate 0", [](AviDamage& t, std::vector<std::uint8_t>& m) { avi_test::put32(m, t.strh(1) + 24, 0); }},
      {"sample rate 0", [](AviDamage& t, std::vector<std::uint8_t>& m) { avi_test::put32(m, t.strf(1) + 4, 0); }},
      {"no channels", [](AviDamage& t, std::vector<std::uint8_t>& m) { avi_test::put16(m, t.strf(1) + 2, 0); }},
      {"short main header", [](AviDamage& t, std::vector<std::uint8_t>& m) { avi_test::put32(m, t.nth("avih", 0) + 4, 40); }},
      {"a text stream", [](AviDamage& t, std::vector<std::uint8_t>& m) { memcpy(m.data() + t.strh(1), "txts", 4); }},
      {"stream list past its header list",
       [](AviDamage& t, std::vector<std::uint8_t>& m) { avi_test::put32(m, t.nth("strl", 0) - 4, 0x7FFFFFF0); }},
      {"index of no audio",
       [](AviDamage& t, std::vector<std::uint8_t>& m) {
         // Index entries are 16 bytes and start with a chunk id such as 01wb, whose third letter w
         // marks audio. Renaming those to 00dc leaves video entries only.
         for (std::size_t at = t.nth("idx1", 0) + 8; at + 16 <= m.size(); at += 16)
           if (m[at + 2] == 'w') memcpy(m.data() + at, "00dc", 4);
       }},
  };
  for (const auto& [name, damage] : damages) {
    // Each damage works on a fresh copy, so they never add up.
    std::vector<std::uint8_t> bytes = movie_;
    damage(*this, bytes);
    Preview preview(bytes);
    EXPECT_EQ(preview.result(), MFL_ERR_NOT_AVI) << name;
    EXPECT_EQ(preview.cfg().data_mv, nullptr) << name << ": nothing outlives a failed preview";
  }
}

TEST_F(AviDamage, ReadAsFarAsTheyHoldTogether) {
  struct Outcome {
    const char* name;
    void (*damage)(AviDamage&, std::vector<std::uint8_t>&);
    UINT32 frames;  // UINT32_MAX: as many as the whole movie
    AU_CODEC_E codec;
  };
  // The video entries among the first three of the index.
  std::size_t first = nth("idx1", 0) + 8;
  UINT32 early_frames = 0;
  // The third letter of the id is d for a video entry such as 00dc. The entries are counted
  // because the muxer decides how the streams interleave: video, audio, video would give 2.
  for (std::size_t at = first; at < first + 3 * 16; at += 16) early_frames += movie_[at + 2] == 'd';
  const std::vector<Outcome> outcomes = {
      {"index cut after three entries",
       [](AviDamage& t, std::vector<std::uint8_t>& m) { m.resize(t.nth("idx1", 0) + 8 + 3 * 16); }, early_frames,
       MFL_CODEC_PCM},
      {"unknown format tag", [](AviDamage& t, std::vector<std::uint8_t>& m) { avi_test::put16(m, t.strf(1), 0x1234); },
       UINT32_MAX, MFL_CODEC_UNKNOWN},
      {"MP3 format tag", [](AviDamage& t, std::vector<std::uint8_t>& m) { avi_test::put16(m, t.strf(1), 0x55); },
       UINT32_MAX, MFL_CODEC_MP3},
      {"an odd chunk with its pad byte before the frames",
       [](AviDamage& t, std::vector<std::uint8_t>& m) {
         std::size_t movi = t.nth("movi", 0) - 8;  // the list's header
         // The size field says 3, but the chunk takes 8 + 3 + 1 = 12 bytes with its pad. A parser
         // that skipped only 11 would miss the list that follows.
         std::vector<std::uint8_t> junk = {'J', 'U', 'N', 'K', 3, 0, 0, 0, 1, 2, 3, 0};
         m.insert(m.begin() + (long)movi, junk.begin(), junk.end());
         // The RIFF size at byte 4 grows by the same 12 bytes. The index needs no change, since
         // its offsets are relative to the frame list, which moves as a whole.
         avi_test::put32(m, 4, avi_test::get32(m, 4) + (UINT32)junk.size());
       },
       UINT32_MAX, MFL_CODEC_PCM},
  };
  for (const Outcome& o : outcomes) {
    std::vector<std::uint8_t> bytes = movie_;
    o.damage(*this, bytes);
    Preview preview(bytes);
    ASSERT_EQ(preview.result(), 0) << o.name;
    EXPECT_EQ(preview.info().uVidTotalFrames, o.frames == UINT32_MAX ? frames_ : o.frames) << o.name;
    EXPECT_EQ(preview.info().eAuCodecType, o.codec) << o.name;
  }
}

TEST_F(AviDamage, ChunksThatDoNotFitOrLieEndTheirKind) {
  Preview preview(movie_);
  ASSERT_EQ(preview.result(), 0);
  std::size_t idx1 = nth("idx1", 0) + 8;
  std::vector<UINT8> audio(0x10000);
  struct Lie {
    const char* name;
    std::size_t entry;  // the video entry to change
    std::size_t field;  // 8 offset, 12 size
    UINT32 value;
    size_t chunks_read;
  };
  // Entry 0 is video; a lie in its entry stops the video at once.
  const std::vector<Lie> lies = {{"larger than the chunk buffer's room", 0, 12, AVI_VID_CHUNK_MAX + 1, 0},
                                 {"past the end of the file", 0, 8, 0x7FFF0000, 0},
                                 {"size past the end of the file", 0, 12, 0x30000, 0}};
  for (const Lie& lie : lies) {
    std::vector<std::uint8_t> bytes = movie_;
    // Entry 0 with field 12, for example, overwrites the four bytes at idx1 + 12, the size of the
    // first video chunk.
    avi_test::put32(bytes, idx1 + lie.entry * 16 + lie.field, lie.value);
    Preview damaged(bytes);
    // The preview still succeeds, because a false entry is noticed only when its chunk is read.
    ASSERT_EQ(damaged.result(), 0) << lie.name;
    AVI_T avi;
    ASSERT_EQ(avi_file_parser(&damaged.cfg(), &avi, damaged.input()), 0);
    ASSERT_EQ(avi_open_cursors(&damaged.cfg(), &avi), 0);
    _pucAuChunkBuff = audio.data();
    _uAuChunkBuffSize = (UINT32)audio.size();
    // Filled after the set-up calls, so that only the chunk reads below could disturb the pattern.
    memset(_pucVidChunkBuff, 0x5A, AVI_VID_CHUNK_BUFF_SIZE);
    UINT32 size = 0;
    size_t chunks = 0;
    while (avi_get_next_chunk(&avi, FALSE, damaged.input(), &size, FALSE) == 0) ++chunks;
    EXPECT_EQ(chunks, lie.chunks_read) << lie.name;
    EXPECT_TRUE(avi.uFlag & AVI_FLAG_VIDEO_END) << lie.name;
    EXPECT_EQ(_pucVidChunkBuff[AVI_VID_CHUNK_BUFF_SIZE - 1], 0x5A) << lie.name << ": nothing copied";
    // The end of the video is marked for that kind alone, so the audio cursor still delivers its
    // first chunk.
    EXPECT_EQ(avi_get_next_chunk(&avi, TRUE, damaged.input(), &size, FALSE), 0) << lie.name << ": audio goes on";
    avi_close_cursors(&avi);
  }
  _pucAuChunkBuff = nullptr;
  _uAuChunkBuffSize = 0;
}

// AVI 2.0 mode: an index whose offsets count from the file start reads the
// same chunks.
TEST_F(AviDamage, AbsoluteIndexOffsetsReadTheSameChunks) {
  // Gives the bytes of all video chunks of a movie, or an empty list when the preview refuses it.
  auto chunks = [](const std::vector<std::uint8_t>& bytes) {
    Preview preview(bytes);
    std::vector<std::vector<UINT8>> read;
    if (preview.result() != 0) return read;
    AVI_T avi;
    avi_file_parser(&preview.cfg(), &avi, preview.input());
    avi_open_cursors(&preview.cfg(), &avi);
    UINT32 size = 0;
    // Each frame is copied out before the next read, which reuses the same video buffer.
    while (avi_get_next_chunk(&avi, FALSE, preview.input(), &size, FALSE) == 0)
      read.emplace_back(_pucVidChunkBuff + AVI_VID_CHUNK_OFFSET, _pucVidChunkBuff + AVI_VID_CHUNK_OFFSET + size);
    avi_close_cursors(&avi);
    return read;
  };
  std::vector<std::vector<UINT8>> relative = chunks(movie_);
  // Checking the count first keeps two walks that both stopped early from passing as equal.
  ASSERT_EQ(relative.size(), frames_);
  EXPECT_EQ(chunks(avi_test::to_absolute_index(movie_)), relative);
}

TEST(AviPreview, NullRecordAndMissingFile) {
  MV_CFG_T cfg;
  memset(&cfg, 0, sizeof cfg);
  cfg.eInMediaType = MFL_MEDIA_AVI;
  cfg.eInStrmType = MFL_STRM_MEMORY;
  // The configuration has no memory block either, so this result shows that the null record is
  // reported ahead of the bad input.
  EXPECT_EQ(mfl_avi_preview(&cfg, nullptr), MFL_ERR_NULL_INFO);
  MV_INFO_T info;
  EXPECT_LT(mfl_avi_preview(&cfg, &info), 0) << "no memory block";
  EXPECT_EQ(cfg.data_mv, nullptr);
  // With no movie data behind the configuration, asking for its file handle still gives -1.
  EXPECT_EQ(mfl_getFilehandle(&cfg), -1);
}

}  // namespace
