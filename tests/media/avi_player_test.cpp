// The AVI engine's player on the simulated chip, with a decoder of the
// test's own: the audio unit's speaker plays ffmpeg's samples, frames are
// handed over when the audio clock says they are due, late ones are dropped
// and counted, seeks land on key frames, pause, resume and stop act, and a
// stalled play hears silence, not the ring again.

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "AviFront.h"
#include "avi_play_util.h"
#include "avi_test_util.h"
#include "sim/sim.h"
#include "sim/spu.h"
#include "temp_dir.h"

namespace {

using avi_test::MovieShape;

// A frame handed to the decoder.
struct Decoded {
  UINT32 frame;            // 0-based
  UINT32 played;           // the audio clock then, bytes
  std::size_t speaker;     // samples the speaker had played then
  sim::clock::Micros at;   // virtual time
};

// The test's decoder: it takes every frame and is busy for decode_micros.
struct Decoder {
  MV_CFG_T* cfg = nullptr;
  std::vector<Decoded> decoded;
  unsigned inits = 0;
  sim::clock::Micros decode_micros = 0;
  sim::clock::Micros busy_until = 0;
  std::function<void(MV_CFG_T*)> on_round;
  MV_INFO_T last{};  // the movie's figures at the end
};
Decoder g_decoder;

INT init_decode(VID_CODEC_E, UINT8*, UINT32, BOOL*, UINT16*, UINT16*) {
  ++g_decoder.inits;
  return 0;  // the stream's own size stands
}

INT decode_frame(VID_CODEC_E, BOOL, UINT8*, UINT32*) {
  MV_CFG_T* cfg = g_decoder.cfg;
  g_decoder.decoded.push_back(Decoded{cfg->data_info->uVidFramesPlayed - 1, mfl_au_play_data_cnt(cfg),
                                      sim::spu::speaker().size(), sim::clock::now()});
  g_decoder.busy_until = sim::clock::now() + g_decoder.decode_micros;
  return 0;
}

INT decode_state() { return sim::clock::now() < g_decoder.busy_until ? MFL_ERR_DECODER_BUSY : 0; }

void round(MV_CFG_T* cfg) {
  if (g_decoder.on_round) g_decoder.on_round(cfg);
}

void the_end(MV_CFG_T* cfg) { g_decoder.last = *cfg->data_info; }

class AviPlayer : public testing::Test {
 protected:
  void SetUp() override { g_decoder = Decoder{}; }

  std::vector<std::uint8_t> make(const MovieShape& shape, const std::string& name = "movie.avi") {
    path_ = dir_ / name;
    shape_ = shape;
    return avi_test::make_movie(shape, path_);
  }

  INT play(const std::vector<std::uint8_t>& movie, BOOL start_paused = FALSE) {
    avi_test::start_audio_unit((unsigned)shape_.sample_rate);
    MV_CFG_T cfg = avi_test::memory_movie(movie);
    cfg.nAudioPlayVolume = 20;
    cfg.bStartAndPause = start_paused;
    cfg.ap_time = round;
    cfg.vid_init_decode = init_decode;
    cfg.vid_dec_frame = decode_frame;
    cfg.vid_dec_state = decode_state;
    cfg.the_end = the_end;
    g_decoder.cfg = &cfg;
    INT ret = mflMediaPlayer(&cfg);
    EXPECT_EQ(cfg.data_mv, nullptr) << "nothing of the play outlives it";
    EXPECT_EQ(cfg.data_info, nullptr);
    g_decoder.cfg = nullptr;
    return ret;
  }

  // The frame the audio clock says is due at 'played' bytes.
  UINT64 due(UINT32 played, UINT64 rate_num, UINT64 rate_den, unsigned bytes_per_second) const {
    return (UINT64)played * rate_num / rate_den / bytes_per_second;
  }

  TempDir dir_;
  std::filesystem::path path_;
  MovieShape shape_;
};

struct Sound {
  const char* name;
  std::string codec;
  int channels;
  int rate;
  std::string options;
};

TEST_F(AviPlayer, SpeakerPlaysTheMoviesSoundAndFramesComeWhenDue) {
  const std::vector<Sound> sounds = {{"PCM mono", "pcm_s16le", 1, 16000, ""},
                                     {"PCM stereo", "pcm_s16le", 2, 22050, ""},
                                     {"IMA ADPCM mono", "adpcm_ima_wav", 1, 8000, ""},
                                     {"IMA ADPCM stereo", "adpcm_ima_wav", 2, 11025, "-block_size 512"}};
  for (const Sound& sound : sounds) {
    SCOPED_TRACE(sound.name);
    sim::reset();
    g_decoder = Decoder{};
    MovieShape s;
    s.width = 64, s.height = 48, s.seconds = 0.6, s.audio = sound.codec, s.channels = sound.channels,
    s.sample_rate = sound.rate, s.options = sound.options;
    std::vector<std::uint8_t> movie = make(s);
    avi_test::Probe p = avi_test::probe(path_);
    std::vector<std::int16_t> pcm = avi_test::pcm(path_);
    ASSERT_EQ(play(movie), 0);

    // Every sample the movie holds up to the end of its video, in order.
    std::size_t video_samples = (std::size_t)(p.video_frames * p.rate_den * sound.rate / p.rate_num) * sound.channels;
    avi_test::SpeakerMatch m = avi_test::match_speaker(sim::spu::speaker(), pcm);
    EXPECT_EQ(m.lead, 0u) << "the sound starts with the play";
    EXPECT_EQ(m.wrong, 0u) << "first wrong sample " << m.first_wrong;
    EXPECT_GE(m.aligned, std::min(pcm.size(), video_samples) - 2 * sound.channels);

    ASSERT_EQ(g_decoder.decoded.size(), p.video_frames);
    EXPECT_EQ(g_decoder.inits, 1u);
    EXPECT_EQ(g_decoder.last.uVidFramesSkipped, 0u);
    for (std::size_t k = 0; k < g_decoder.decoded.size(); ++k) {
      const Decoded& d = g_decoder.decoded[k];
      ASSERT_EQ(d.frame, k);
      EXPECT_EQ(due(d.played, p.rate_num, p.rate_den, sound.rate * sound.channels * 2), k + 1) << "frame " << k;
    }
  }
}

TEST_F(AviPlayer, LateFramesAreDroppedAndCounted) {
  MovieShape s;
  s.width = 64, s.height = 48, s.seconds = 2;
  std::vector<std::uint8_t> movie = make(s);
  g_decoder.decode_micros = 350000;  // three and a half frames
  sim::console::take();
  ASSERT_EQ(play(movie), 0);
  const MV_INFO_T& info = g_decoder.last;
  EXPECT_GT(info.uVidFramesSkipped, 0u);
  EXPECT_EQ(g_decoder.decoded.size() + info.uVidFramesSkipped, info.uVidTotalFrames);
  std::vector<unsigned> lines = avi_test::skip_lines(sim::console::take());
  ASSERT_EQ(lines.size(), info.uVidFramesSkipped);
  for (unsigned i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], i);
  for (const Decoded& d : g_decoder.decoded) {
    UINT64 due_now = due(d.played, 10, 1, 16000 * 2);
    EXPECT_GE(due_now, d.frame + 1u);
    EXPECT_LE(due_now, d.frame + 3u) << "never more than two behind when handed over";
  }
}

TEST_F(AviPlayer, SeeksLandOnKeyFramesWithTheSoundAtTheirTime) {
  MovieShape s;
  s.video = "mpeg4", s.width = 64, s.height = 48, s.rate = "20", s.seconds = 3, s.options = "-g 6";
  std::vector<std::uint8_t> movie = make(s);
  std::vector<avi_test::Packet> packets = avi_test::packets(path_);
  std::vector<std::int16_t> pcm = avi_test::pcm(path_);
  std::set<UINT32> keys;
  std::vector<UINT32> audio_starts;  // bytes before each audio chunk
  UINT32 frame = 0, audio_bytes = 0;
  for (const avi_test::Packet& packet : packets) {
    if (packet.stream == 0 && packet.key) keys.insert(frame);
    if (packet.stream == 0) ++frame;
    if (packet.stream == 1) audio_starts.push_back(audio_bytes), audio_bytes += packet.size;
  }
  ASSERT_LT(keys.size(), (size_t)frame / 2) << "sparse key frames";

  // Requests by the audio clock: at 0.8 s seek to 2 s, at 2.3 s back 2 s,
  // at 0.5 s (after it) back 10 s (nothing), at 0.6 s forward 1 s, at 1.9 s
  // seek to 0.
  struct Request {
    UINT32 after_time;
    PLAY_CTRL_E action;
    INT seconds;
    UINT32 expected_frame;  // where it lands; UINT32_MAX: nowhere
  };
  const std::vector<Request> requests = {{80, PLAY_CTRL_FS, 2, 42},
                                         {230, PLAY_CTRL_FB, 2, 6},
                                         {50, PLAY_CTRL_FB, 10, UINT32_MAX},
                                         {60, PLAY_CTRL_FF, 1, 36},
                                         {190, PLAY_CTRL_FS, 0, 0}};
  for (const Request& r : requests) {
    if (r.expected_frame != UINT32_MAX) {
      ASSERT_TRUE(keys.count(r.expected_frame)) << r.expected_frame;
    }
  }
  // Each request is posted once the clock reaches its time, after the one
  // before took effect.
  std::size_t next = 0;
  std::vector<std::size_t> decoded_before;  // decodes before each request took effect
  g_decoder.on_round = [&](MV_CFG_T* cfg) {
    // (Rounds also come while a seek stops the sound: wait for its frame.)
    bool landed = next == 0 || g_decoder.decoded.size() >= decoded_before.back() + 2;
    if (next < requests.size() && landed && cfg->data_info->uPlayCurTimePos >= requests[next].after_time) {
      decoded_before.push_back(g_decoder.decoded.size());
      mflPlayControl(cfg, requests[next].action, requests[next].seconds);
      ++next;
    }
  };
  ASSERT_EQ(play(movie), 0);
  ASSERT_EQ(next, requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Request& r = requests[i];
    SCOPED_TRACE(i);
    const Decoded& landed = g_decoder.decoded.at(decoded_before[i]);
    const Decoded& before = g_decoder.decoded.at(decoded_before[i] - 1);
    if (r.expected_frame == UINT32_MAX) {
      EXPECT_EQ(landed.frame, before.frame + 1) << "a seek before the start does nothing";
      continue;
    }
    EXPECT_EQ(landed.frame, r.expected_frame);
    EXPECT_EQ(landed.played, r.expected_frame * 16000 * 2 / 20) << "the clock at the key frame's time";
  }
  // After the last seek (to 0) the sound starts over with the movie's first
  // samples; after the first (to frame 42) it goes on from the first chunk
  // at the key frame's time.
  const std::vector<std::int16_t>& speaker = sim::spu::speaker();
  auto holds = [&](std::size_t from_sample) {
    std::vector<std::int16_t> needle(pcm.begin() + (long)from_sample, pcm.begin() + (long)from_sample + 400);
    return std::search(speaker.begin() + 16000, speaker.end(), needle.begin(), needle.end()) != speaker.end();
  };
  UINT32 key_bytes = 42 * 16000 * 2 / 20;
  UINT32 chunk = *std::lower_bound(audio_starts.begin(), audio_starts.end(), key_bytes);
  EXPECT_TRUE(holds(chunk / 2));
  EXPECT_TRUE(holds(0));
}

TEST_F(AviPlayer, PauseStopsSoundAndFramesAndResumeGoesOnInStep) {
  MovieShape s;
  s.width = 64, s.height = 48, s.seconds = 2;
  std::vector<std::uint8_t> movie = make(s);
  std::vector<std::int16_t> pcm = avi_test::pcm(path_);
  enum { kPlaying, kPaused, kResumed, kStopped } state = kPlaying;
  sim::clock::Micros paused_at = 0, resumed_at = 0;
  std::size_t decoded_at_pause = 0, speaker_at_resume = 0;
  g_decoder.on_round = [&](MV_CFG_T* cfg) {
    sim::clock::Micros now = sim::clock::now();
    if (state == kPlaying && cfg->data_info->uPlayCurTimePos >= 50) {
      mflPlayControl(cfg, PLAY_CTRL_PAUSE, 0);
      state = kPaused, paused_at = now, decoded_at_pause = g_decoder.decoded.size();
    } else if (state == kPaused && now >= paused_at + 1000000) {
      mflPlayControl(cfg, PLAY_CTRL_RESUME, 0);
      state = kResumed, resumed_at = now, speaker_at_resume = sim::spu::speaker().size();
    } else if (state == kResumed && cfg->data_info->uPlayCurTimePos >= 150) {
      mflPlayControl(cfg, PLAY_CTRL_STOP, 0);
      state = kStopped;
    }
  };
  ASSERT_EQ(play(movie), 0);
  ASSERT_EQ(state, kStopped);
  ASSERT_LT(decoded_at_pause, g_decoder.decoded.size());
  EXPECT_LT(g_decoder.decoded.size(), 20u) << "stopped before the end";
  EXPECT_EQ(g_decoder.last.uVidFramesSkipped, 0u);
  for (std::size_t k = decoded_at_pause; k < g_decoder.decoded.size(); ++k)
    EXPECT_GE(g_decoder.decoded[k].at, resumed_at) << "no frame while paused";

  // Before the pause: the movie's sound, then its fade-out and silence.
  const std::vector<std::int16_t>& speaker = sim::spu::speaker();
  std::vector<std::int16_t> before(speaker.begin(), speaker.begin() + (long)speaker_at_resume);
  avi_test::SpeakerMatch a = avi_test::match_speaker(before, pcm);
  EXPECT_EQ(a.wrong, 0u) << "first wrong sample " << a.first_wrong;
  // After it: the sound goes on exactly from the sample the clock stands at
  // (the audio the pause faded out counts as heard), to the stop's fade.
  const Decoded& first = g_decoder.decoded[decoded_at_pause];
  std::size_t clock_sample = first.played / 2 - (first.speaker - speaker_at_resume);
  std::vector<std::int16_t> after(speaker.begin() + (long)speaker_at_resume, speaker.end());
  std::vector<std::int16_t> rest(pcm.begin() + (long)clock_sample, pcm.end());
  avi_test::SpeakerMatch b = avi_test::match_speaker(after, rest);
  EXPECT_EQ(b.lead, 0u);
  EXPECT_EQ(b.wrong, 0u) << "first wrong sample " << b.first_wrong;
  std::size_t ring = mfl_au_play_buff_size() / 2, stop_silence = 16000 / 10;
  EXPECT_GE(b.aligned, after.size() - ring - stop_silence) << b.faded << " faded";
}

// The player's task held up for a second (five rings) in the middle of a
// play: the speaker plays what was fed, then silence until the player comes
// back, never the ring's sound again; then the sound goes on where the feed
// left off.
TEST_F(AviPlayer, AStalledPlayHearsSilenceUntilItFeedsAgain) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    sim::reset();
    g_decoder = Decoder{};
    MovieShape s;
    s.width = 64, s.height = 48, s.seconds = 2, s.channels = channels;
    std::vector<std::uint8_t> movie = make(s);
    std::vector<std::int16_t> pcm = avi_test::pcm(path_);
    std::size_t fed_end = 0, stall_end = 0;
    g_decoder.on_round = [&](MV_CFG_T* cfg) {
      if (stall_end != 0 || cfg->data_info->uPlayCurTimePos < 50) return;
      std::size_t unplayed = mfl_au_play_buff_size() - mfl_au_play_buff_free_space();
      fed_end = sim::spu::speaker().size() + unplayed / 2;
      sim::clock::advance(1000000);
      stall_end = sim::spu::speaker().size();
    };
    ASSERT_EQ(play(movie), 0);
    ASSERT_NE(stall_end, 0u);
    const std::vector<std::int16_t>& speaker = sim::spu::speaker();
    ASSERT_GT(stall_end, fed_end + 3 * mfl_au_play_buff_size() / 2) << "the head went round the ring several times";

    std::vector<std::int16_t> before(speaker.begin(), speaker.begin() + (long)fed_end);
    avi_test::SpeakerMatch a = avi_test::match_speaker(before, pcm);
    EXPECT_EQ(a.lead, 0u);
    EXPECT_EQ(a.wrong, 0u) << "first wrong sample " << a.first_wrong;
    EXPECT_EQ(a.aligned, fed_end) << "what was fed, unfaded";
    EXPECT_TRUE(std::all_of(speaker.begin() + (long)fed_end, speaker.begin() + (long)stall_end,
                            [](std::int16_t v) { return v == 0; }))
        << "the stall plays silence";
    std::vector<std::int16_t> after(speaker.begin() + (long)stall_end, speaker.end());
    std::vector<std::int16_t> rest(pcm.begin() + (long)fed_end, pcm.end());
    avi_test::SpeakerMatch b = avi_test::match_speaker(after, rest);
    EXPECT_EQ(b.lead, 0u) << "the sound goes on as the player comes back";
    EXPECT_EQ(b.wrong, 0u) << "first wrong sample " << b.first_wrong;
    EXPECT_GT(b.aligned, 0u);
  }
}

TEST_F(AviPlayer, StartAndPauseShowsTheFirstFrameThenWaits) {
  MovieShape s;
  s.width = 64, s.height = 48;
  std::vector<std::uint8_t> movie = make(s);
  sim::clock::Micros paused_rounds_until = 0;
  bool resumed = false;
  g_decoder.on_round = [&](MV_CFG_T* cfg) {
    if (paused_rounds_until == 0 && !g_decoder.decoded.empty()) paused_rounds_until = sim::clock::now() + 500000;
    if (!resumed && paused_rounds_until != 0 && sim::clock::now() >= paused_rounds_until) {
      EXPECT_EQ(g_decoder.decoded.size(), 1u) << "one frame, then the pause";
      mflPlayControl(cfg, PLAY_CTRL_RESUME, 0);
      resumed = true;
    }
  };
  ASSERT_EQ(play(movie, TRUE), 0);
  EXPECT_TRUE(resumed);
  EXPECT_EQ(g_decoder.decoded.size(), 10u);
}

TEST_F(AviPlayer, UndecodableSoundLeavesASilentClockAndNoSeeks) {
  MovieShape s;
  s.width = 64, s.height = 48;
  std::vector<std::uint8_t> movie = make(s);
  std::size_t strf = avi_test::find_fourcc(movie, "strf", avi_test::find_fourcc(movie, "auds")) + 8;
  avi_test::put16(movie, strf, 0x55);  // MP3
  bool asked = false;
  g_decoder.on_round = [&](MV_CFG_T* cfg) {
    if (!asked && cfg->data_info->uPlayCurTimePos >= 30) mflPlayControl(cfg, PLAY_CTRL_FS, 0), asked = true;
  };
  shape_.sample_rate = 16000;
  ASSERT_EQ(play(movie), 0);
  ASSERT_EQ(g_decoder.decoded.size(), 10u);
  for (std::size_t k = 0; k < 10; ++k) {
    EXPECT_EQ(g_decoder.decoded[k].frame, k) << "no seek";
    EXPECT_EQ(due(g_decoder.decoded[k].played, 10, 1, 16000 * 2 * 2), k + 1) << "a 16 kHz stereo clock";
  }
  const std::vector<std::int16_t>& speaker = sim::spu::speaker();
  EXPECT_TRUE(std::all_of(speaker.begin(), speaker.end(), [](std::int16_t v) { return v == 0; }));
  EXPECT_TRUE(asked);
}

TEST_F(AviPlayer, AnOddPcmChunkLosesItsPartSampleAndTheRestStaysInPlace) {
  MovieShape s;
  s.width = 64, s.height = 48, s.channels = 2;
  std::vector<std::uint8_t> movie = make(s);
  std::vector<std::int16_t> pcm = avi_test::pcm(path_);
  // The second audio chunk one byte short: its last stereo pair goes.
  std::size_t idx1 = avi_test::find_fourcc(movie, "idx1") + 8;
  std::size_t audio_seen = 0, entry = 0, bytes_before = 0;
  for (std::size_t at = idx1; at + 16 <= movie.size(); at += 16) {
    if (movie[at + 2] != 'w') continue;
    if (audio_seen++ == 1) {
      entry = at;
      break;
    }
    bytes_before += avi_test::get32(movie, at + 12);
  }
  UINT32 size = avi_test::get32(movie, entry + 12);
  avi_test::put32(movie, entry + 12, size - 1);
  ASSERT_EQ(play(movie), 0);
  std::size_t cut = (bytes_before + size) / 2 - 2;  // samples before the lost pair
  avi_test::SpeakerMatch m = avi_test::match_speaker(sim::spu::speaker(), pcm, cut, 2);
  EXPECT_EQ(m.wrong, 0u) << "first wrong sample " << m.first_wrong;
  EXPECT_GE(m.aligned, pcm.size() - 8);
}

TEST_F(AviPlayer, ATooLargeFrameEndsTheVideoAndTheSoundPlaysOn) {
  MovieShape s;
  s.width = 800, s.height = 600, s.rate = "5", s.seconds = 0.6, s.options = "-q:v 2";
  s.video_filter = "noise=alls=100:allf=t+u:enable='eq(n,1)'";
  std::vector<std::uint8_t> movie = make(s);
  std::vector<UINT32> frames;
  for (const avi_test::Packet& packet : avi_test::packets(path_))
    if (packet.stream == 0) frames.push_back(packet.size);
  ASSERT_GT(frames.at(1), 0x40000u) << "the second frame is larger than the chunk buffer";
  std::vector<std::int16_t> pcm = avi_test::pcm(path_);
  ASSERT_EQ(play(movie), 0);
  ASSERT_EQ(g_decoder.decoded.size(), 1u);
  avi_test::SpeakerMatch m = avi_test::match_speaker(sim::spu::speaker(), pcm);
  EXPECT_EQ(m.wrong, 0u);
  EXPECT_EQ(m.aligned, pcm.size()) << "all of the sound";
}

TEST_F(AviPlayer, RefusalsLeaveNothingBehind) {
  MovieShape s;
  s.width = 64, s.height = 48, s.seconds = 0.3;
  std::vector<std::uint8_t> movie = make(s);
  avi_test::start_audio_unit(16000);
  struct Case {
    const char* name;
    MEDIA_TYPE_E type;
    bool decoder;
    std::size_t bytes;
    INT result;
  };
  const std::vector<Case> cases = {{"MP4", MFL_MEDIA_MP4, true, movie.size(), MFL_ERR_MEDIA_NOT_SUPPORTED},
                                   {"no decoder", MFL_MEDIA_AVI, false, movie.size(), MFL_ERR_MEDIA_NOT_SUPPORTED},
                                   {"not an AVI", MFL_MEDIA_AVI, true, 100, MFL_ERR_NOT_AVI}};
  for (const Case& c : cases) {
    MV_CFG_T cfg = avi_test::memory_movie(movie);
    cfg.eInMediaType = c.type;
    cfg.uInMediaMemSize = (UINT32)c.bytes;
    if (c.decoder) {
      cfg.vid_init_decode = init_decode;
      cfg.vid_dec_frame = decode_frame;
      cfg.vid_dec_state = decode_state;
    }
    EXPECT_EQ(mflMediaPlayer(&cfg), c.result) << c.name;
    EXPECT_EQ(cfg.data_mv, nullptr) << c.name;
    EXPECT_EQ(cfg.data_info, nullptr) << c.name;
  }
}

}  // namespace
