// The media audio output against the SPU model: fed PCM comes out of the
// speaker exactly, in order, with the played-byte count following virtual
// time; under-runs and stalls of any length play silence; a full ring
// refuses what does not fit; the stop fades, waits and leaves silence;
// volumes stay in range; the plain PCM helpers refill an application's ring
// from the threshold events.

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MediaLib.h"
#include "SpuDrv.h"
#include "sim/sim.h"
#include "sim/spu.h"
#include "syslib.h"

namespace {

constexpr UINT32 CTRL = sim::spu::kBase, DAC_VOL = sim::spu::kBase + 8, CH_PAUSE = sim::spu::kBase + 0x1C;
constexpr UINT32 kStep = 160;  // the player's PCM step

// UPLL frequencies that divide every rate of their family exactly.
constexpr UINT32 kUpll48k = 245760, kUpll44k = 225792;

// Never zero, so silence stands out.
INT16 sample(size_t k) { return (INT16)((k * 7919) % 30000 + 1); }

std::vector<INT16> samples(size_t from, size_t count) {
  std::vector<INT16> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = sample(from + i);
  return v;
}

class AudioOutput : public testing::Test {
 protected:
  void SetUp() override { sim::spu::attach(); }
  // The output keeps its state between plays: each test leaves it stopped.
  void TearDown() override { mfl_au_stop_device(&cfg_, FALSE, FALSE, FALSE); }

  void open(UINT16 rate, INT channels, UINT32 upll_khz = kUpll48k) {
    sim::board::ClockTree tree;
    tree.upll_khz = upll_khz;
    sim::board::set_clock_tree(tree);
    SpuDrv_Open();
    info_.eAuPlaySRate = rate;
    info_.nAuPlayChnNum = channels;
    cfg_.data_info = &info_;
    cfg_.nAudioPlayVolume = 20;
    mfl_au_set_play_cnt(0);  // the count survives a stop: the player sets it for each play
    ASSERT_EQ(mfl_au_init_device(&cfg_, TRUE, FALSE), 0);
  }

  void start() {
    ASSERT_EQ(mfl_au_start_play(&cfg_), 0);
    t0_ = sim::clock::now();
  }

  // Delivers samples through the decode buffer, as a decoder would.
  INT deliver(const std::vector<INT16>& v, size_t from, size_t count) {
    memcpy(_mfl_pucAuDecodeBuff, v.data() + from, count * 2);
    return mfl_au_post_processing(&cfg_, nullptr, (INT)(count * 2), (INT)count);
  }

  // Feeds as much of v from 'fed' as the ring takes, in player steps.
  void feed(const std::vector<INT16>& v, size_t& fed) {
    while (fed < v.size() && mfl_au_play_buff_free_space() >= kStep) {
      size_t n = std::min<size_t>(kStep / 2, v.size() - fed);
      ASSERT_EQ(deliver(v, fed, n), 0);
      fed += n;
    }
  }

  // Frames played since the start, from virtual time alone.
  UINT64 frames() const { return (sim::clock::now() - t0_) * info_.eAuPlaySRate / 1000000; }

  // Runs the player's polling for 'ticks' board ticks, feeding from v.
  void run(const std::vector<INT16>& v, size_t& fed, unsigned ticks) {
    for (unsigned i = 0; i < ticks; ++i) {
      feed(v, fed);
      sim::clock::step_ticks(1);
      ASSERT_EQ(mfl_au_play_data_cnt(&cfg_), frames() * 2 * info_.nAuPlayChnNum);
    }
  }

  MV_CFG_T cfg_{};
  MV_INFO_T info_{};
  sim::clock::Micros t0_ = 0;
};

struct Format {
  UINT16 rate;
  INT channels;
  UINT32 upll_khz;
};

TEST_F(AudioOutput, SpeakerPlaysExactlyWhatWasFedAndTheCountFollowsVirtualTime) {
  const std::vector<Format> formats = {
      {8000, 1, kUpll48k}, {16000, 2, kUpll48k}, {22050, 2, kUpll44k}, {44100, 1, kUpll44k}, {48000, 2, kUpll48k}};
  for (const Format& f : formats) {
    SCOPED_TRACE(std::to_string(f.rate) + " Hz, " + std::to_string(f.channels) + " channels");
    sim::reset();
    sim::spu::attach();
    cfg_ = {};
    open(f.rate, f.channels, f.upll_khz);
    start();
    std::vector<INT16> fed_samples = samples(0, (size_t)f.rate * f.channels / 4);  // a quarter second
    size_t fed = 0;
    run(fed_samples, fed, 45);
    ASSERT_EQ(fed, fed_samples.size());
    const std::vector<INT16>& played = sim::spu::speaker();
    ASSERT_EQ(played.size(), frames() * f.channels);
    ASSERT_GT(played.size(), fed_samples.size());
    EXPECT_TRUE(std::equal(fed_samples.begin(), fed_samples.end(), played.begin()));
    EXPECT_TRUE(std::all_of(played.begin() + (long)fed_samples.size(), played.end(), [](INT16 s) { return s == 0; }))
        << "after the feed ends the ring plays silence";
    mfl_au_stop_device(&cfg_, TRUE, FALSE, FALSE);
  }
}

TEST_F(AudioOutput, AnUnderRunPlaysSilenceAndTheFeedResumesAtTheHead) {
  open(16000, 2);
  start();
  std::vector<INT16> first = samples(0, 2000), second = samples(2000, 2000);
  size_t fed = 0;
  run(first, fed, 30);  // 2000 samples last 62.5 ms; then 237.5 ms of nothing
  size_t gap_end = sim::spu::speaker().size();
  fed = 0;
  run(second, fed, 20);
  const std::vector<INT16>& played = sim::spu::speaker();
  ASSERT_GE(played.size(), gap_end + second.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), played.begin()));
  EXPECT_TRUE(std::all_of(played.begin() + (long)first.size(), played.begin() + (long)gap_end,
                          [](INT16 s) { return s == 0; }))
      << "nothing stale in the gap";
  EXPECT_TRUE(std::equal(second.begin(), second.end(), played.begin() + (long)gap_end))
      << "the second feed plays from the head at once";
}

struct StallCase {
  const char* name;
  UINT16 rate;
  INT channels;
  UINT32 upll_khz;
  size_t samples;         // offered before the stall
  unsigned ticks_before;  // the player polls and feeds this long first
};

// A player that stops calling for several rings: the read head loops over the
// ring meanwhile, and what it plays after the fed sound is silence, never the
// ring's last fifth of a second again. When the player comes back, its sound
// plays from the head at once.
TEST_F(AudioOutput, AStalledPlayerIsFollowedBySilenceNotByTheRingAgain) {
  const std::vector<StallCase> cases = {
      {"mono, a short feed, stalled at once", 8000, 1, kUpll48k, 500, 0},
      {"mono, a full ring wrapped round its end", 8000, 1, kUpll48k, 4000, 13},
      {"stereo, less than half a ring", 16000, 2, kUpll48k, 3000, 0},
      {"stereo, a full ring from mid-ring", 16000, 2, kUpll48k, 20000, 7},
      {"stereo at 44.1 kHz, a full ring", 44100, 2, kUpll44k, 40000, 11},
  };
  constexpr unsigned kStallTicks = 150;  // 1.5 s: seven rings and a half
  for (const StallCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::reset();
    sim::spu::attach();
    cfg_ = {};
    open(c.rate, c.channels, c.upll_khz);
    start();
    std::vector<INT16> first = samples(0, c.samples);
    size_t fed = 0;
    run(first, fed, c.ticks_before);
    feed(first, fed);
    ASSERT_GT(fed, 0u);
    sim::clock::step_ticks(kStallTicks);
    size_t gap_end = sim::spu::speaker().size();
    ASSERT_GT(gap_end, fed + 4 * mfl_au_play_buff_size() / 2) << "the head went round the ring several times";
    EXPECT_EQ(mfl_au_play_buff_free_space(), mfl_au_play_buff_size()) << "everything fed was played";
    std::vector<INT16> second = samples(100000, 3000);
    size_t fed_after = 0;
    for (unsigned tick = 0; tick < 40; ++tick) {
      feed(second, fed_after);
      sim::clock::step_ticks(1);
    }
    ASSERT_EQ(fed_after, second.size());
    const std::vector<INT16>& played = sim::spu::speaker();
    ASSERT_GE(played.size(), gap_end + second.size());
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + (long)fed, played.begin())) << "the fed sound, once";
    auto silent = [](INT16 v) { return v == 0; };
    auto first_sound = std::find_if_not(played.begin() + (long)fed, played.begin() + (long)gap_end, silent);
    EXPECT_EQ(first_sound - played.begin(), (long)gap_end) << "the stall played nothing but silence";
    EXPECT_TRUE(std::equal(second.begin(), second.end(), played.begin() + (long)gap_end))
        << "the feed after the stall plays from the head";
    EXPECT_TRUE(std::all_of(played.begin() + (long)(gap_end + second.size()), played.end(), silent));
    mfl_au_stop_device(&cfg_, TRUE, FALSE, FALSE);
    EXPECT_FALSE(SpuDrv_IsIntEnabled(eSPUDRV_CHANNEL_0, SPUDRV_THRESHOLD_EVENT)) << "the stop leaves the events off";
    EXPECT_FALSE(SpuDrv_IsIntEnabled(eSPUDRV_CHANNEL_0, SPUDRV_END_ADDRESS_EVENT));
  }
}

TEST_F(AudioOutput, AFullRingRefusesWhatDoesNotFitAndKeepsItsUnplayedSamples) {
  open(8000, 1);
  EXPECT_EQ(mfl_au_play_buff_size(), 3584u);
  start();
  std::vector<INT16> v = samples(0, 3000);
  size_t fed = 0;
  feed(v, fed);
  EXPECT_EQ(fed, 3584u / 2 - 32) << "steps of 160 bytes fill the ring to its last step";
  EXPECT_EQ(mfl_au_play_buff_free_space(), 64u);
  EXPECT_EQ(deliver(v, fed, 40), MFL_ERR_AUDIO_RING_FULL);
  EXPECT_EQ(deliver(v, fed, 32), 0);
  fed += 32;
  EXPECT_EQ(mfl_au_play_buff_free_space(), 0u);
  EXPECT_EQ(deliver(v, fed, 1), MFL_ERR_AUDIO_RING_FULL);
  EXPECT_EQ(mfl_au_play_space_to_end(), 3584u) << "the write offset wrapped to the start";
  run(v, fed, 40);
  const std::vector<INT16>& played = sim::spu::speaker();
  ASSERT_GE(played.size(), v.size());
  EXPECT_TRUE(std::equal(v.begin(), v.end(), played.begin()));
  // Clearing drops what is unplayed: the ring takes a whole ring again.
  ASSERT_EQ(deliver(v, 0, 100), 0);
  mfl_au_clear_play_buff(&cfg_);
  EXPECT_EQ(mfl_au_play_buff_free_space(), 3584u);
  size_t before = played.size();
  sim::clock::step_ticks(1);
  EXPECT_TRUE(std::all_of(played.begin() + (long)before, played.end(), [](INT16 s) { return s == 0; }));
  // A frame larger than the decode buffer is refused; other targets get a copy.
  EXPECT_EQ(mfl_au_post_processing(&cfg_, nullptr, MFL_AU_DECODE_BUFF_SIZE + 1, 0), MFL_ERR_AUDIO_RING_FULL);
  std::vector<UINT8> out(8, 0);
  memset(_mfl_pucAuDecodeBuff, 0x5A, 8);
  EXPECT_EQ(mfl_au_post_processing(&cfg_, out.data(), 8, 4), 0);
  EXPECT_EQ(out, std::vector<UINT8>(8, 0x5A));
}

TEST_F(AudioOutput, RingHoldsAFifthOfASecondRoundedUpAndNeverMoreThanThePool) {
  const std::vector<std::tuple<UINT16, INT, UINT32>> cases = {
      {16000, 2, 13312}, {8000, 1, 3584}, {48000, 2, 38912}, {65535, 8, MFL_AU_MAX_RING_SIZE}};
  for (const auto& [rate, channels, size] : cases) {
    sim::reset();
    sim::spu::attach();
    open(rate, channels);
    EXPECT_EQ(mfl_au_play_buff_size(), size) << rate << " Hz x " << channels;
  }
  EXPECT_NE(sim::console::take().find("Audio play - srate=65535, ch=8\n"), std::string::npos);
}

struct StopCase {
  size_t samples;  // fed before the stop (16 kHz stereo)
  UINT32 rm, t, ticks;
};

TEST_F(AudioOutput, StopFadesTheRestWaitsForItAndLeavesSilence) {
  const std::vector<StopCase> cases = {{50, 100, 0, 10}, {6640, 13280, 20, 30}};
  for (const StopCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rm) + " bytes unplayed");
    sim::reset();
    sim::spu::attach();
    cfg_ = {};
    open(16000, 2);
    start();
    std::vector<INT16> v = samples(0, c.samples);
    size_t fed = 0;
    feed(v, fed);
    ASSERT_EQ(fed, c.samples);
    memset(_mfl_pucAuDecodeBuff, 0x55, MFL_AU_DECODE_BUFF_SIZE);  // a decoded frame left behind
    sim::console::clear();
    UINT32 before = sysGetTicks(TIMER0);
    mfl_au_stop_device(&cfg_, TRUE, FALSE, FALSE);
    EXPECT_EQ(sysGetTicks(TIMER0) - before, c.ticks);
    std::string rm = "AU rm=" + std::to_string(c.rm) + ", all=13312";
    EXPECT_EQ(sim::console::take(), rm + "\n" + rm + ", t=" + std::to_string(c.t) + "\n");
    EXPECT_EQ(sim::bus::peek(CTRL) & 1, 0u) << "SPU_EN off";
    EXPECT_EQ(sim::bus::peek(CH_PAUSE) & 3, 0u) << "channels resumed for the next start";
    const std::vector<INT16>& played = sim::spu::speaker();
    ASSERT_GE(played.size(), v.size());
    for (size_t j = 0; j < v.size(); ++j)
      ASSERT_EQ(played[j], (INT16)((INT64)v[j] * (INT64)(c.rm - 2 * j) / (INT64)c.rm)) << j;
    EXPECT_TRUE(std::all_of(played.begin() + (long)v.size(), played.end(), [](INT16 s) { return s == 0; }));
  }
}

TEST_F(AudioOutput, VolumesStayWithinTheUnitsRange) {
  struct VolumeCase {
    std::string name;
    INT play_volume, right_override, left_override;
    UINT32 dac;
    INT volume_after;
  };
  const std::vector<VolumeCase> cases = {
      {"plain", 20, -1, -1, 0x1414, 20},
      {"above 63 becomes 15", 70, -1, -1, 0x0F0F, 15},
      {"below 0 becomes 15", -3, -1, -1, 0x0F0F, 15},
      {"right override above the range", 20, 100, -1, 0x143F, 20},
      {"left override above the range", 20, -1, 80, 0x3F14, 20},
  };
  cfg_.nAudioPlayVolume = 20;
  SpuDrv_SetVolume(0x1414);
  mflSetAudioPlayVolume(&cfg_, 40);
  EXPECT_EQ(sim::bus::peek(DAC_VOL) & 0x3F3F, 0x1414u) << "40 changes nothing";
  EXPECT_EQ(cfg_.nAudioPlayVolume, 20);
  mflSetAudioPlayVolume(&cfg_, 31);
  EXPECT_EQ(sim::bus::peek(DAC_VOL) & 0x3F3F, 0x1F1Fu);
  EXPECT_EQ(cfg_.nAudioPlayVolume, 31);
  for (const VolumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::reset();
    sim::spu::attach();
    cfg_ = {};
    open(8000, 1);
    cfg_.nAudioPlayVolume = c.play_volume;
    _gAudioRightVolume = c.right_override;
    _gAudioLeftVolume = c.left_override;
    start();
    EXPECT_EQ(sim::bus::peek(DAC_VOL) & 0x3F3F, c.dac);
    EXPECT_EQ(cfg_.nAudioPlayVolume, c.volume_after);
    mfl_au_stop_device(&cfg_, TRUE, FALSE, FALSE);
  }
  _gAudioRightVolume = _gAudioLeftVolume = -1;
}

std::vector<int> g_sbc_bytes;
int g_sbc_inits = 0, g_sbc_resets = 0;

TEST_F(AudioOutput, SbcModeHandsThePcmToTheEncoderAndLeavesTheUnitAlone) {
  g_sbc_bytes.clear();
  g_sbc_inits = g_sbc_resets = 0;
  cfg_.bIsSbcMode = TRUE;
  cfg_.au_sbc_init = [](MV_CFG_T*) { return ++g_sbc_inits; };
  cfg_.au_sbc_encode = [](MV_CFG_T*, UINT8* pcm, INT n) {
    g_sbc_bytes.push_back(pcm == _mfl_pucAuDecodeBuff ? n : -1);
    return 0;
  };
  cfg_.au_sbc_reset_buff = [] { ++g_sbc_resets; };
  open(16000, 2);
  EXPECT_EQ(g_sbc_inits, 1);
  start();
  EXPECT_EQ(sim::bus::peek(CTRL) & 1, 0u) << "the unit does not play";
  EXPECT_EQ(deliver(samples(0, 80), 0, 80), 0);
  EXPECT_EQ(g_sbc_bytes, std::vector<int>{160});
  EXPECT_EQ(mfl_au_play_buff_free_space(), mfl_au_play_buff_size()) << "nothing went to the ring";
  mfl_au_clear_play_buff(&cfg_);
  EXPECT_EQ(g_sbc_resets, 1);
}

// An application ring of 2048 mono samples refilled half by half from the
// events, as the plain helpers run it.
std::vector<INT16> g_app_ring(2048);
size_t g_next = 0;
INT refill(UINT8* half) {
  auto* out = reinterpret_cast<INT16*>(half);
  for (size_t i = 0; i < g_app_ring.size() / 2; ++i) out[i] = sample(g_next++);
  return 0;
}

// The application's callback gets channel 0's events, also after a play of
// the media output (which follows the head with its own callback on them).
TEST_F(AudioOutput, PlainHelpersPlayAnApplicationRingRefilledFromItsEvents) {
  for (bool after_media_play : {false, true}) {
    SCOPED_TRACE(after_media_play ? "after a media play" : "on a fresh unit");
    sim::reset();
    sim::spu::attach();
    cfg_ = {};
    sim::board::ClockTree tree;
    tree.upll_khz = kUpll48k;
    sim::board::set_clock_tree(tree);
    SpuDrv_Open();
    sysInstallISR(IRQ_LEVEL_1, IRQ_SPU, (PVOID)SpuDrv_IntHandler);
    sysEnableInterrupt(IRQ_SPU);
    if (after_media_play) {
      open(8000, 1);
      start();
      std::vector<INT16> v = samples(0, 1000);
      size_t fed = 0;
      run(v, fed, 50);
      mfl_au_stop_device(&cfg_, TRUE, FALSE, FALSE);
      sim::spu::clear_speaker();
    }
    g_next = 0;
    refill(reinterpret_cast<UINT8*>(g_app_ring.data()));
    refill(reinterpret_cast<UINT8*>(g_app_ring.data() + 1024));
    audioSetPlayBuff((INT)(UINTPTR)g_app_ring.data(), (UINT32)(g_app_ring.size() * 2));
    audioStartPlay(refill, 8000, 1);
    sim::clock::advance(1000000);
    audioStopPlay();
    const std::vector<INT16>& played = sim::spu::speaker();
    ASSERT_EQ(played.size(), 8000u);
    EXPECT_EQ(played, samples(0, 8000));
    EXPECT_EQ(sim::bus::peek(CTRL) & 1, 0u);
  }
}

}  // namespace
