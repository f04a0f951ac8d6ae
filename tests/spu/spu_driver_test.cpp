// The SPU register driver against the SPU model: every setter moves only its
// field (channel registers through the window), bad channels touch nothing,
// the open sequence, the sample-rate divider with its volume ramp, and the
// interrupt handler's dispatch.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SpuDrv.h"
#include "register_fields.h"
#include "sim/sim.h"
#include "sim/spu.h"
#include "spu_registers.h"
#include "syslib.h"

namespace {

using register_fields::Case;
using sim::spu::CH_EVENT;
using sim::spu::CH_PAR_1;
using sim::spu::CH_PAR_2;
using sim::spu::E_ADDR;
using sim::spu::M_ADDR;
using sim::spu::PA_ADDR;
using sim::spu::S_ADDR;

using namespace spu_registers;
using sim::spu::kBase;

// Channel registers live in the model behind the window; the check reaches
// them under these keys (outside every register range).
constexpr UINT32 kChannelKeys = 0x10000000;
// Packs a channel number and a window offset into one key: the offset takes the low eight bits and
// the channel the bits above, so channel 12 at offset 0 becomes 0x10000C00. An offset above 0xFF
// would spill into the channel number.
constexpr UINT32 chan(UINT32 ch, UINT32 offset) { return kChannelKeys | ch << 8 | offset; }

// The first function reads and the second writes. Both have to split a key the same way, or a
// check would prepare one register and inspect another.
const register_fields::Registers kRegisters = {
    [](UINT32 a) {
      // A top nibble of 1 marks a channel key; any other address goes to the bus unchanged, so one
      // table row can mix global and channel registers.
      return (a & 0xF0000000) == kChannelKeys ? sim::spu::channel_register((a >> 8) & 0xFF, a & 0xFF)
                                              : sim::bus::peek(a);
    },
    [](UINT32 a, UINT32 v) {
      if ((a & 0xF0000000) == kChannelKeys)
        sim::spu::set_channel_register((a >> 8) & 0xFF, a & 0xFF, v);
      else
        sim::bus::poke(a, v);
    }};

// The setter rows look only at register bits, so this callback just has to exist; it records
// nothing.
INT count_calls(UINT8*) { return 0; }

// Values for channel 12. Volume 0x7F, pan 0x1F00 and source type 2 meet in one register as
// 0x7F1F0002, because the pan is shifted up by eight bits; the three buffer addresses go to
// registers of their own.
S_CHANNEL_CTRL g_ctrl = {12, 0x7F, 0x1F00, 2, 0, 0x20001000, 0x20001800, 0x20002000, 8000, 8000};

// Turns a condition into the driver's 0 or -1 status. For driver calls whose result is not used,
// the rows write (call, true), which makes the call first and then yields success.
INT32 ok(bool done) { return done ? 0 : -1; }

// A row holds a name, the call, the fields expected as register, mask and value, and optionally a
// getter with its expected result. Many arguments are deliberately wider than their field, to show
// the cut: DFA 0xFABC keeps 13 bits and reads back 0x1ABC, pan 0xFA05 keeps five bits of its high
// byte and becomes 0x1A05, and volume 0xEAD5 keeps six bits a side and becomes 0x2A15. An
// equalizer band above 10 lands in the band 10 nibble, bits 7 to 4 of EQGain1.
const std::vector<Case>& setter_cases() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const std::vector<Case> cases = {
      {"ChannelOpen", [] { return SpuDrv_ChannelOpen(5); }, {{CH_EN, 1u << 5, 1u << 5}},
       [] { return UINT32(SpuDrv_IsChannelEnabled(5)); }, 1},
      {"ChannelClose", [] { return SpuDrv_ChannelClose(5); }, {{CH_EN, 1u << 5, 0}},
       [] { return UINT32(SpuDrv_IsChannelEnabled(5)); }, 0},
      {"ChannelPause", [] { return SpuDrv_ChannelPause(7); }, {{CH_PAUSE, 1u << 7, 1u << 7}}},
      {"ChannelResume", [] { return SpuDrv_ChannelResume(7); }, {{CH_PAUSE, 1u << 7, 0}}},
      {"StartPlay", [] { return ok((SpuDrv_StartPlay(), true)); }, {{CTRL, 1, 1}}},
      {"StopPlay", [] { return ok((SpuDrv_StopPlay(), true)); }, {{CTRL, 1, 0}}},
      {"Close", [] { return ok((SpuDrv_Close(), true)); },
       {{CTRL, 1u << 16 | 1, 0}, {REG_AHBCLK, 1u << 25 | 1u << 30, 0}}},
      {"SetBaseAddress", [] { return SpuDrv_SetBaseAddress(3, 0x12345678); }, {{chan(3, S_ADDR), ~0u, 0x12345678}},
       [] { return SpuDrv_GetBaseAddress(3); }, 0x12345678},
      {"SetThresholdAddress", [] { return SpuDrv_SetThresholdAddress(3, 0x0BADF00D); },
       {{chan(3, M_ADDR), ~0u, 0x0BADF00D}}, [] { return SpuDrv_GetThresholdAddress(3); }, 0x0BADF00D},
      {"SetEndAddress", [] { return SpuDrv_SetEndAddress(3, 0xCAFE0000); }, {{chan(3, E_ADDR), ~0u, 0xCAFE0000}},
       [] { return SpuDrv_GetEndAddress(3); }, 0xCAFE0000},
      {"SetToneAmp", [] { return SpuDrv_SetToneAmp(4, 0x1234); }, {{chan(4, E_ADDR), ~0u, 0x1234}}},
      {"SetTonePulse", [] { return SpuDrv_SetTonePulse(4, 0x4321); }, {{chan(4, M_ADDR), ~0u, 0x4321}}},
      {"SetPauseAddress_PCM16", [] { return SpuDrv_SetPauseAddress_PCM16(6, 0x00ABCDEF); },
       {{chan(6, PA_ADDR), ~0u, 0x00ABCDEF}}},
      {"SetDFA", [] { return SpuDrv_SetDFA(2, 0xFABC); }, {{chan(2, CH_PAR_2), 0x1FFF, 0x1ABC}},
       [] { return UINT32(SpuDrv_GetDFA(2)); }, 0x1ABC},
      {"SetPAN", [] { return SpuDrv_SetPAN(9, 0xFA05); }, {{chan(9, CH_PAR_1), 0x1F1F00, 0x1A0500}},
       [] { return UINT32(SpuDrv_GetPAN(9)); }, 0x1A05},
      {"SetSrcType", [] { return SpuDrv_SetSrcType(1, 0xD); }, {{chan(1, CH_PAR_1), 0x7, 0x5}},
       [] { return UINT32(SpuDrv_GetSrcType(1)); }, 5},
      {"SetChannelVolume", [] { return SpuDrv_SetChannelVolume(31, 0xA5); },
       {{chan(31, CH_PAR_1), 0xFF000000, 0xA5000000}}, [] { return UINT32(SpuDrv_GetChannelVolume(31)); }, 0xA5},
      {"EqOpen band 3", [] { return ok((SpuDrv_EqOpen(eSPUDRV_EQBAND_3, eSPUDRV_EQGAIN_P4DB), true)); },
       {{EQGain0, 0xF00, 0xB00}, {DAC_PAR, 3u << 24, 3u << 24}}},
      {"EqOpen DC", [] { return ok((SpuDrv_EqOpen(eSPUDRV_EQBAND_DC, eSPUDRV_EQGAIN_M2DB), true)); },
       {{EQGain1, 0xF0000, 0x50000}, {DAC_PAR, 3u << 24, 3u << 24}}},
      {"EqOpen band 9", [] { return ok((SpuDrv_EqOpen(eSPUDRV_EQBAND_9, eSPUDRV_EQGAIN_P8DB), true)); },
       {{EQGain1, 0xF, 0xF}, {DAC_PAR, 3u << 24, 3u << 24}}},
      {"EqOpen above band 10", [] { return ok((SpuDrv_EqOpen(12, eSPUDRV_EQGAIN_M7DB), true)); },
       {{EQGain1, 0xF0, 0}, {DAC_PAR, 3u << 24, 3u << 24}}},
      {"EqClose", [] { return ok((SpuDrv_EqClose(), true)); }, {{DAC_PAR, 3u << 24, 0}}},
      {"SetVolume", [] { return ok((SpuDrv_SetVolume(0xEAD5), true)); }, {{DAC_VOL, 0x3F3F, 0x2A15}},
       [] { return UINT32(SpuDrv_GetVolume()); }, 0x2A15},
      {"SetSampleRate", [] { return ok(SpuDrv_SetSampleRate(240000000, 8000) == 8012); },
       {{REG_AHBCLK, 1u << 25 | 1u << 30, 1u << 25 | 1u << 30},
        {REG_CLKDIV1, 0xFFu << 24 | 0x1Fu << 16, 233u << 24 | 3u << 19},
        {chan(0, CH_PAR_2), 0x1FFF, 1022},
        {chan(1, CH_PAR_2), 0x1FFF, 1022}}},
      {"ChannelCtrl", [] { return SpuDrv_ChannelCtrl(&g_ctrl); },
       {{chan(12, CH_PAR_1), 0xFF1F1F07, 0x7F1F0002},
        {chan(12, S_ADDR), ~0u, 0x20001000},
        {chan(12, M_ADDR), ~0u, 0x20001800},
        {chan(12, E_ADDR), ~0u, 0x20002000}}},
      {"EnableInt end address and threshold", [] { return SpuDrv_EnableInt(4, 0x300, count_calls); },
       {{chan(4, CH_EVENT), 0x2, 0x2}}, [] { return UINT32(SpuDrv_IsIntEnabled(4, SPUDRV_END_ADDRESS_EVENT)); }, 1},
      {"EnableInt user", [] { return SpuDrv_EnableInt(4, 0x2000 | 0x100, count_calls); },
       {{chan(4, CH_EVENT), 0x20, 0x20}}},
      {"DisableInt", [] { return SpuDrv_DisableInt(4, 0x300); }, {{chan(4, CH_EVENT), 0x3, 0}},
       [] { return UINT32(SpuDrv_IsIntEnabled(4, SPUDRV_THRESHOLD_EVENT)); }, 0},
      {"ClearInt", [] { return SpuDrv_ClearInt(4, 0x300); }, {{chan(4, CH_EVENT), 0x380, 0}},
       [] { return UINT32(SpuDrv_PollInt(4, SPUDRV_END_ADDRESS_EVENT)); }, 0},
  };
  return cases;
}

// The model's attach is handed over as a function, so the checker can set the model up itself. In
// the row that asks for events 0x300, only the end-address enable, bit 1, is expected to be set.
TEST(SpuDriver, SettersMoveOnlyTheirFieldsAndGettersReadThemBack) {
  register_fields::check(setter_cases(), sim::spu::attach, 0, kRegisters);
}

TEST(SpuDriver, ChannelsAbove31AreRefusedWithoutAWrite) {
  sim::spu::attach();
  // Channels run from 0 to 31, so 32 is the first number out of range.
  const E_SPUDRV_CHANNEL bad = 32;
  // A copy is changed, because the setter table keeps a pointer to g_ctrl and needs its channel
  // 12.
  S_CHANNEL_CTRL ctrl = g_ctrl;
  ctrl.u32ChannelIndex = 32;
  // The lambdas hold references to bad and ctrl, so they may be called only while this test's
  // locals exist.
  const std::vector<std::pair<std::string, std::function<INT32()>>> setters = {
      {"ChannelOpen", [&] { return SpuDrv_ChannelOpen(bad); }},
      {"ChannelPause", [&] { return SpuDrv_ChannelPause(bad); }},
      {"SetBaseAddress", [&] { return SpuDrv_SetBaseAddress(bad, 1); }},
      {"SetPauseAddress_PCM16", [&] { return SpuDrv_SetPauseAddress_PCM16(bad, 1); }},
      {"SetDFA", [&] { return SpuDrv_SetDFA(bad, 1); }},
      {"SetPAN", [&] { return SpuDrv_SetPAN(bad, 1); }},
      {"SetSrcType", [&] { return SpuDrv_SetSrcType(bad, 1); }},
      {"SetChannelVolume", [&] { return SpuDrv_SetChannelVolume(bad, 1); }},
      {"UploadChannelContents", [&] { return SpuDrv_UploadChannelContents(bad); }},
      {"ChannelCtrl", [&] { return SpuDrv_ChannelCtrl(&ctrl); }},
      {"EnableInt", [&] { return SpuDrv_EnableInt(bad, 0x100, count_calls); }},
      {"DisableInt", [&] { return SpuDrv_DisableInt(bad, 0x100); }},
      {"ClearInt", [&] { return SpuDrv_ClearInt(bad, 0x100); }},
  };
  for (const auto& [name, call] : setters) {
    SCOPED_TRACE(name);
    // Emptied before each call, so that a write found afterwards belongs to the setter named in
    // the trace.
    sim::bus::clear_log();
    EXPECT_EQ(call(), -1);
    // The range starts at CTRL and takes in CH_CTRL at offset 0x20, so even selecting the bad
    // channel in the window would count as a write.
    EXPECT_TRUE(sim::bus::writes_in(kBase, 0x48).empty());
  }
  // Getters have no error status: a refused channel reads as 0, which a caller cannot tell from a
  // register that holds 0.
  EXPECT_EQ(SpuDrv_GetBaseAddress(bad), 0u);
  EXPECT_EQ(SpuDrv_GetCurrentAddress(bad), 0u);
  EXPECT_EQ(SpuDrv_GetDFA(bad), 0u);
  // Polling a bad channel gives 0, the same answer as an event that is not pending; only a mask
  // naming more than one event gives a negative result here.
  EXPECT_EQ(SpuDrv_PollInt(bad, 0x100), 0);
  EXPECT_EQ(SpuDrv_PollInt(0, 0x300), -2) << "not one event";
  EXPECT_FALSE(SpuDrv_IsIntEnabled(0, 0x300));
  EXPECT_FALSE(SpuDrv_IsChannelEnabled(bad));
}

TEST(SpuDriver, OpenPulsesTheResetAndLeavesEveryChannelQuiet) {
  sim::spu::attach();
  // Every channel starts with event bits set and every enable bit is on, so the zeros checked at
  // the end must come from the open sequence and not from a fresh model.
  for (unsigned ch = 0; ch < 32; ++ch) sim::spu::set_channel_register(ch, CH_EVENT, 0x3FBF);
  sim::bus::poke(CH_EN, 0xFFFFFFFF);
  sim::bus::clear_log();
  EXPECT_EQ(SpuDrv_Open(), 0);
  // Bits 25 and 30 are the clock enables that a sample-rate change also sets; opening needs bit 24
  // as well.
  EXPECT_EQ(sim::bus::peek(REG_AHBCLK) & 0x43000000u, 0x43000000u);
  std::vector<UINT32> ctrl;
  for (const auto& w : sim::bus::writes_in(CTRL, 4)) ctrl.push_back(w.value);
  // The order is part of the check: the register is zeroed, bit 26 is set and stays set, then bit
  // 16, the reset, goes up for one write and down again. Leaving bit 16 high or dropping bit 26
  // with it would fail.
  EXPECT_EQ(ctrl, (std::vector<UINT32>{0, 0x04000000, 0x04000000, 0x04010000, 0x04000000}));
  EXPECT_EQ(sim::bus::peek(CH_EN), 0u);
  for (unsigned ch = 0; ch < 32; ++ch) EXPECT_EQ(sim::spu::channel_register(ch, CH_EVENT), 0u) << ch;
}

// n0 is the raw three-bit field, which divides by n0 + 1, while n1 is the real divisor, one more
// than its stored field. The rate obtained is clock / ((n0 + 1) * n1 * 128), and dfa is rate *
// 1024 / obtained, both rounded down.
struct RateCase {
  UINT32 clock, rate;
  UINT32 n0, n1, obtained, dfa;
};

TEST(SpuDriver, SampleRateDividerAndRateObtained) {
  // Here a is clock / (rate * 128). For 240 MHz and 8000 Hz it is 234, which gives 8012 Hz and a
  // factor of 8000 * 1024 / 8012 = 1022 to make up the difference. A value of 300 does not fit the
  // 256 steps of n1, so it is split into 2 * 150. Beyond 8 * 256 the divider stays at its largest,
  // and below 1 at its smallest.
  const std::vector<RateCase> cases = {
      {240000000, 8000, 0, 234, 8012, 1022},    // a = 234
      {307200000, 8000, 1, 150, 8000, 1024},    // a = 300
      {245760000, 48000, 0, 40, 48000, 1024},   // exact
      {240000000, 100, 7, 256, 915, 111},       // a = 18750: both fields at their ends
      {240000000, 4000000, 0, 1, 1875000, 2184}  // a < 1
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.clock) + " Hz for " + std::to_string(c.rate));
    // Each case starts from a reset model, so no divider, volume or factor is carried over from
    // the case before.
    sim::reset();
    sim::spu::attach();
    EXPECT_EQ(SpuDrv_SetSampleRate(c.clock, c.rate), c.obtained);
    UINT32 div = sim::bus::peek(REG_CLKDIV1);
    EXPECT_EQ((div >> 16) & 7, c.n0);
    EXPECT_EQ((div >> 19) & 3, 3u);
    // The field stores the divisor less one: 233 in the register means 234.
    EXPECT_EQ((div >> 24) + 1, c.n1);
    // Channels 0 and 1 both get the factor; other channels need their own SpuDrv_SetDFA call.
    EXPECT_EQ(SpuDrv_GetDFA(0), c.dfa & 0x1FFF);
    EXPECT_EQ(SpuDrv_GetDFA(1), c.dfa & 0x1FFF);
  }
  sim::bus::clear_log();
  // A rate of 0 has no divisor; the driver answers 0 and leaves the divider as the last case set
  // it.
  EXPECT_EQ(SpuDrv_SetSampleRate(240000000, 0), 0u);
  EXPECT_TRUE(sim::bus::writes_in(REG_CLKDIV1, 4).empty());
}

// The output fades to silence before the divider changes and back after,
// each side within its six bits: a side below the other stops at 0.
TEST(SpuDriver, RateChangeRampsEachVolumeDownAndBackWithinItsField) {
  sim::spu::attach();
  // The two sides are set far apart, 40 in the high byte and 10 in the low one, so the quieter
  // side reaches 0 long before the louder one.
  SpuDrv_SetVolume(40 << 8 | 10);
  // Cleared after the volume is set, so that this first write is not counted among the ramp steps.
  sim::bus::clear_log();
  SpuDrv_SetSampleRate(240000000, 16000);
  std::vector<UINT32> volumes;
  UINT32 at_divider = ~0u;
  for (const auto& a : sim::bus::log()) {
    if (!a.write) continue;
    if (a.addr == DAC_VOL) volumes.push_back(a.value);
    // Takes the last volume written before the first divider write. With no volume write before it
    // the value stays ~0u, and the silence check below fails.
    if (a.addr == REG_CLKDIV1 && at_divider == ~0u) at_divider = volumes.empty() ? ~0u : volumes.back();
  }
  // The louder side sets the length: 40 single steps down and 40 back up, one register write each.
  ASSERT_EQ(volumes.size(), 80u);
  EXPECT_EQ(at_divider, 0u) << "silent while the divider changes";
  for (UINT32 v : volumes) {
    // If the quieter side went on below 0, it would borrow from the byte above and set bits
    // outside the two six-bit fields.
    EXPECT_EQ(v & ~0x3F3Fu, 0u);
    EXPECT_LE(v & 0x3F, 10u);
    EXPECT_LE(v >> 8, 40u);
  }
  EXPECT_EQ(SpuDrv_GetVolume(), 40 << 8 | 10);
}

// The callbacks are plain functions without a context argument, so they record their calls here,
// in order. SetUp empties the list for each test.
std::vector<std::pair<UINT32, UINT8*>> g_calls;
INT on_threshold(UINT8* p) {
  g_calls.push_back({SPUDRV_THRESHOLD_EVENT, p});
  return 0;
}
INT on_end_address(UINT8* p) {
  g_calls.push_back({SPUDRV_END_ADDRESS_EVENT, p});
  return 0;
}

// Channel 3 loops over a ring of 64 mono samples at 48 kHz.
class SpuInterrupts : public testing::Test {
 protected:
  // Opening comes before the channel setup because it resets the unit, which would wipe the ring
  // addresses. The channel is enabled last, and the unit is left stopped: each test enables its
  // events first and then starts playing.
  void SetUp() override {
    g_calls.clear();
    sim::board::ClockTree tree;
    // The clock must agree with the 245760000 Hz given to the driver below: 245760000 / (40 * 128)
    // is exactly 48000, so event times can be worked out from sample counts.
    tree.upll_khz = 245760;
    sim::board::set_clock_tree(tree);
    sim::spu::attach();
    SpuDrv_Open();
    SpuDrv_SetSampleRate(245760000, 48000);
    // The rate change writes this factor for channels 0 and 1 only, so channel 3 sets its own;
    // 1024 means one sample for each output frame.
    SpuDrv_SetDFA(3, 1024);
    SpuDrv_SetSrcType(3, sim::spu::kSourceMono);
    SpuDrv_SetBaseAddress(3, addr(0));
    // The threshold sits in the middle, so the two events split the ring into halves of 32
    // samples.
    SpuDrv_SetThresholdAddress(3, addr(32));
    SpuDrv_SetEndAddress(3, addr(64));
    sysInstallISR(IRQ_LEVEL_1, IRQ_SPU, (PVOID)SpuDrv_IntHandler);
    sysEnableInterrupt(IRQ_SPU);
    SpuDrv_ChannelOpen(3);
  }
  UINT8* ptr(UINT32 sample) { return reinterpret_cast<UINT8*>(&ring_[sample]); }
  // The address registers are 32 bits wide, so the pointer is cut to that width.
  UINT32 addr(UINT32 sample) { return (UINT32)(UINTPTR)ptr(sample); }
  // Must not be resized while a test runs, since the channel registers hold addresses into its
  // storage.
  std::vector<INT16> ring_ = std::vector<INT16>(64, 0);
};

TEST_F(SpuInterrupts, HandlerCallsEachEnabledEventWithTheHalfJustPlayedAndClearsIt) {
  SpuDrv_EnableInt(3, SPUDRV_THRESHOLD_EVENT, on_threshold);
  SpuDrv_EnableInt(3, SPUDRV_END_ADDRESS_EVENT, on_end_address);
  SpuDrv_StartPlay();
  // Two laps take 2666 microseconds. The extra 500 leaves time for the last event but ends before
  // the next threshold, which comes 666 microseconds after the lap.
  sim::clock::advance(2 * 64 * 1000000 / 48000 + 500);  // two laps, and the last event taken
  // Each callback gets the start of the half that has just been played and may be refilled: sample
  // 0 at the threshold, sample 32 at the end address.
  std::vector<std::pair<UINT32, UINT8*>> expected = {{SPUDRV_THRESHOLD_EVENT, ptr(0)},
                                                     {SPUDRV_END_ADDRESS_EVENT, ptr(32)},
                                                     {SPUDRV_THRESHOLD_EVENT, ptr(0)},
                                                     {SPUDRV_END_ADDRESS_EVENT, ptr(32)}};
  EXPECT_EQ(g_calls, expected);
  EXPECT_EQ(SpuDrv_PollInt(3, SPUDRV_THRESHOLD_EVENT), 0);
  EXPECT_EQ(SpuDrv_PollInt(3, SPUDRV_END_ADDRESS_EVENT), 0);
  EXPECT_FALSE(sim::irq::line(IRQ_SPU));
}

TEST_F(SpuInterrupts, EventsPendingTogetherAreCalledEndAddressFirstAndOnlyWhenEnabled) {
  // With both events in the mask only the end address is enabled, so the threshold needs a call of
  // its own, which also gives it its own callback.
  SpuDrv_EnableInt(3, SPUDRV_THRESHOLD_EVENT | SPUDRV_END_ADDRESS_EVENT, on_end_address);
  EXPECT_FALSE(SpuDrv_IsIntEnabled(3, SPUDRV_THRESHOLD_EVENT)) << "one event per call";
  SpuDrv_EnableInt(3, SPUDRV_THRESHOLD_EVENT, on_threshold);
  // Blocked at the interrupt controller, not in the unit, so both events become pending without
  // the handler running.
  sysDisableInterrupt(IRQ_SPU);
  SpuDrv_StartPlay();
  sim::clock::advance(64 * 1000000 / 48000 + 500);
  EXPECT_EQ(SpuDrv_PollInt(3, SPUDRV_THRESHOLD_EVENT), 1);
  EXPECT_TRUE(g_calls.empty());
  // Stopped before the interrupt is let through, so no new event can join the two already pending.
  SpuDrv_StopPlay();
  // The clock does not move after this, so the pending interrupt is taken here and one pass has to
  // serve both events.
  sysEnableInterrupt(IRQ_SPU);
  // The threshold was reached first, yet the end address is called first: the handler goes by its
  // own order, not by time.
  std::vector<std::pair<UINT32, UINT8*>> expected = {{SPUDRV_END_ADDRESS_EVENT, ptr(32)},
                                                     {SPUDRV_THRESHOLD_EVENT, ptr(0)}};
  EXPECT_EQ(g_calls, expected);
  // A disabled event stays pending without a call.
  g_calls.clear();
  SpuDrv_DisableInt(3, SPUDRV_THRESHOLD_EVENT);
  SpuDrv_StartPlay();
  // About 88 samples pass, enough to reach both marks again.
  sim::clock::advance(64 * 1000000 / 48000 + 500);
  EXPECT_EQ(g_calls, (std::vector<std::pair<UINT32, UINT8*>>{{SPUDRV_END_ADDRESS_EVENT, ptr(32)}}));
  // The handler clears only the events it calls, so a disabled one has to be cleared by hand.
  EXPECT_EQ(SpuDrv_PollInt(3, SPUDRV_THRESHOLD_EVENT), 1);
  EXPECT_EQ(SpuDrv_ClearInt(3, SPUDRV_THRESHOLD_EVENT), 0);
  EXPECT_EQ(SpuDrv_PollInt(3, SPUDRV_THRESHOLD_EVENT), 0);
}

}  // namespace
