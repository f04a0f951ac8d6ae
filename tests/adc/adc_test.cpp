// The ADC driver against the ADC model: register fields of every setter, the
// filtered touch read, waiting for the pen, normal conversions, the clock
// dividers, the interrupt dispatch and recording; refused calls change
// nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdcDrv.h"
#include "register_fields.h"
#include "sim/adc.h"
#include "sim/sim.h"
#include "syslib.h"

namespace {

// The tests read these registers directly with inp32 as well as through the driver's getters, so a
// setter and getter that agree on a wrong field still fail.
constexpr UINT32 ADC_BA = 0xB800E000;
constexpr UINT32 CON = ADC_BA, TSC = ADC_BA + 4, DLY = ADC_BA + 8, AUDIO_CON = ADC_BA + 0x1C, BUF0 = ADC_BA + 0x20;
constexpr UINT32 AGCP1 = ADC_BA + 0x30, AGC_CON = ADC_BA + 0x34, OPOC = ADC_BA + 0x38;
constexpr UINT32 REG_APBIPRST = 0xB0000018, REG_CLKDIV3 = 0xB0000218;
constexpr UINT32 kComputed = 1u << 13 | 1u << 0;  // ADC_CONV and the pen status: the model's

// Starts from a fresh ClockTree, so only the two PLL rates given here differ from its defaults;
// rates from an earlier call are not carried over.
void set_plls(UINT32 upll_khz, UINT32 apll_khz) {
  sim::board::ClockTree tree;
  tree.upll_khz = upll_khz;
  tree.apll_khz = apll_khz;
  sim::board::set_clock_tree(tree);
}

TEST(AdcRegisters, SettersMoveOnlyTheirFieldsAndGettersReadThemBack) {
  using register_fields::Case;
  // Each case holds a name, a setter, and a list of register, mask and expected value. Where the
  // driver has a getter, a second lambda packs its outputs into one number for comparison with the
  // last value. In the first case 0x2C000 under the mask 0x2CE00 puts 3, trigger mode, in bits 14
  // and 15 of CON and 0 in the channel bits 9 to 11.
  const std::vector<Case> cases = {
      {"setTouchScreen",
       [] {
         adc_setTouchScreen(eADC_TSCREEN_TRIG, 0x123, TRUE, FALSE);
         return 0;
       },
       {{CON, 0x2CE00, 0x2C000}, {DLY, ~0u, 0x123}, {TSC, 0x20E, 0x8}, {REG_APBIPRST, 1u << 14, 0}}},
      {"disableInt LVD", [] { return INT32(adc_disableInt(eADC_LVD_INT)); }, {{CON, 1u << 22, 0}}},
      {"enableInt WT", [] { return INT32(adc_enableInt(eADC_WT_INT)); }, {{CON, 1u << 23, 1u << 23}}},
      {"disableInt audio", [] { return INT32(adc_disableInt(eADC_AUD_INT)); }, {{AUDIO_CON, 1u << 28, 0}}},
      {"setWorkingFreq 5000 from a 240 MHz UPLL",
       [] {
         // 240000 / 5000 = 48 = 6 x 8. The divider fields hold one less than the divisor, so 5
         // goes to bit 24 and 7 to bit 16; source 3, the UPLL, goes to bit 19.
         adc_setWorkingFreq(5000);
         return 0;
       },
       {{REG_CLKDIV3, 0xFF1F0000, 5u << 24 | 3u << 19 | 7u << 16}}},
      {"SetOffsetCancellation",
       [] {
         // The top byte of OPOC takes 1, 0, 1 in bits 7 to 5 and 0x15 below them: 0x80 + 0x20 +
         // 0x15 = 0xB5.
         AdcDrv_SetOffsetCancellation(TRUE, FALSE, TRUE, 0x15);
         return 0;
       },
       {{OPOC, 0xFF000000, 0xB5000000}},
       [] {
         BOOL mute, calibration, hardware;
         UINT32 offset;
         AdcDrv_GetOffsetCancellation(&mute, &calibration, &hardware, &offset);
         return UINT32(mute << 7 | calibration << 6 | hardware << 5 | offset);
       },
       0xB5},
      {"SetOffsetCancellationEx",
       [] {
         // The number goes to bits 16 and 17 and the delay to the low byte, hence 0x200AB; the
         // getter lambda packs the same pair closer together, as 0x2AB.
         AdcDrv_SetOffsetCancellationEx(2, 0xAB);
         return 0;
       },
       {{OPOC, 0x300FF, 0x200AB}},
       [] {
         UINT32 number, delay;
         AdcDrv_GetOffsetCancellationEx(&number, &delay);
         return number << 8 | delay;
       },
       0x2AB},
      {"SetNoiseGate",
       [] {
         // The switch is bit 31 and the level, here 2, sits in bits 12 and 13. Packed by the
         // getter lambda this is 1 << 4 | 2 = 0x12.
         ADC_SetNoiseGate(TRUE, eADC_NG_N42);
         return 0;
       },
       {{AGC_CON, 0x80003000, 0x80002000}},
       [] {
         BOOL on;
         E_ADC_NOISEGATE level;
         ADC_GetNoiseGate(&on, &level);
         return UINT32(on << 4 | level);
       },
       0x12},
      {"SetAutoGainTiming",
       [] {
         // 0x3FF is the largest period the ten-bit field at bit 16 can hold; attack, recovery and
         // hold follow in the three lowest hex digits, so swapped arguments would show.
         audio_SetAutoGainTiming(0x3FF, 5, 6, 7);
         return 0;
       },
       {{AGC_CON, 0x03FF0FFF, 0x03FF0567}},
       [] {
         UINT32 period, attack, recovery, hold;
         audio_GetAutoGainTiming(&period, &attack, &recovery, &hold);
         return period << 12 | attack << 8 | recovery << 4 | hold;
       },
       0x3FF567},
      {"SetGainControl",
       [] {
         audio_SetGainControl(eADC_PRE_P20, eADC_POST_P0P75);
         return 0;
       },
       {{AGCP1, 0x33F, 0x311}},
       [] {
         E_ADC_PREGAIN pre;
         E_ADC_POSTGAIN post;
         audio_GetGainControl(&pre, &post);
         return UINT32(pre << 8 | post);
       },
       0x311},
      {"SetAutoGainControl",
       [] {
         // The switch is in AGC_CON, the rest in AGCP1: level 13 in bits 12 to 15, the upper band
         // 1 in bit 11 and the lower band 0 in bit 10, which gives 0xD800.
         audio_SetAutoGainControl(TRUE, 13, eADC_BAND_P0P75, eADC_BAND_N0P5);
         return 0;
       },
       {{AGC_CON, 0x40000000, 0x40000000}, {AGCP1, 0xFC00, 0xD800}},
       [] {
         BOOL on;
         UINT32 level;
         E_ADC_UPBAND up;
         E_ADC_DOWNBAND down;
         ADC_GetAutoGainControl(&on, &level, &up, &down);
         return UINT32(on << 12 | level << 8 | up << 4 | down);
       },
       0x1D10},
  };
  // The model keeps the interrupt flags write-one-to-clear: a setter that
  // wrote them back would lose a pending interrupt.
  register_fields::check(cases, sim::adc::attach, kComputed);
}

// The out-of-range arguments are the first values past their limits, such as 0x20 for a five-bit
// offset, 0x400 for a ten-bit period and 16 for a four-bit level. A driver that masked them
// instead of refusing would write a register.
TEST(AdcRegisters, RefusedSettingsChangeNothing) {
  sim::adc::attach();
  PFN_ADC_CALLBACK old = nullptr;
  EXPECT_EQ(adc_installCallback(static_cast<E_ADC_INT>(4), nullptr, &old), ADC_ERR_INT_TYPE);
  EXPECT_EQ(adc_disableInt(static_cast<E_ADC_INT>(4)), ADC_ERR_INT_TYPE);
  EXPECT_EQ(adc_enableInt(static_cast<E_ADC_INT>(-1)), ADC_ERR_INT_TYPE);
  adc_setWorkingFreq(0);
  AdcDrv_SetOffsetCancellation(TRUE, TRUE, TRUE, 0x20);
  AdcDrv_SetOffsetCancellationEx(4, 0);
  audio_SetAutoGainTiming(0x400, 0, 0, 0);
  audio_SetGainControl(eADC_PRE_P0, static_cast<E_ADC_POSTGAIN>(64));
  audio_SetAutoGainControl(TRUE, 16, eADC_BAND_P0P5, eADC_BAND_N0P5);
  EXPECT_EQ(audio_Open(eSYS_EXT, 4), -1);  // 12000 / 4 = 3000 is above 256
  EXPECT_EQ(audio_Open(eSYS_EXT, 0), -1);
  EXPECT_EQ(audio_Open(eSYS_X32K, 8), -1);
  EXPECT_EQ(audio_Open(eSYS_UPLL, 16), -1);  // 240000 / 20480 = 11: no N1 x N0
  // One pass over the bus log covers the calls above together. Reads are allowed, and a write is
  // reported with its address in hex.
  for (const auto& access : sim::bus::log()) EXPECT_FALSE(access.write) << std::hex << access.addr;
}

// Frequencies are in kHz. n0 and n1 are the real divisors, one more than the register fields hold.
struct DividerCase {
  UINT32 upll, apll, target;
  UINT32 source, n0, n1;  // the programmed divider values
};

// The divider is the source clock over the target, rounded up so that the result does not exceed
// the target: 192000 / 5000 = 38.4 becomes 39, giving about 4923 kHz. It is then split into N1 (up
// to 256) and N0 (up to 8). 263 is prime and above 256, so that case falls back to 256 x 8 = 2048.
TEST(AdcRegisters, WorkingFrequencyPicksTheSourceAndTheSmallestN1) {
  const DividerCase cases[] = {
      {240000, 192000, 5000, 3, 8, 6},    // 48 = 6 x 8
      {20000, 192000, 5000, 2, 3, 13},    // 39 = 13 x 3
      {20000, 20000, 5000, 0, 3, 1},      // the crystal: ceil(12000 / 5000) = 3
      {20000, 192000, 17455, 2, 1, 11},   // 11 = 11 x 1
      {20000, 192000, 731, 2, 8, 256},    // 263 has no N1 x N0: the largest divider
      {240000, 192000, 240000, 3, 1, 1},  // 1
  };
  for (const DividerCase& c : cases) {
    SCOPED_TRACE(c.target);
    set_plls(c.upll, c.apll);
    // The pattern fills the bits outside the three ADC fields. The mask 0x00E0FFFF below then
    // shows that the setter kept them, while the fields themselves start from zero in each case.
    sim::bus::poke(REG_CLKDIV3, 0x00E0ABCD);
    adc_setWorkingFreq(c.target);
    UINT32 value = inp32(REG_CLKDIV3);
    EXPECT_EQ(value & 0x00E0FFFF, 0x00E0ABCDu);
    EXPECT_EQ((value >> 19) & 3, c.source);
    EXPECT_EQ(((value >> 16) & 7) + 1, c.n0);
    EXPECT_EQ((value >> 24) + 1, c.n1);
  }
}

TEST(AdcRegisters, QuicksortOrdersAscending) {
  std::vector<UINT16> list = {100, 400, 102, 101, 99, 103, 7, 7, 65535, 0};
  // The last argument is the index of the last element, not the length. The list holds a duplicate
  // and both ends of the UINT16 range, which a signed 16-bit comparison would put in the wrong
  // order.
  quicksort(list.data(), 0, static_cast<int>(list.size()) - 1);
  EXPECT_EQ(list, (std::vector<UINT16>{0, 7, 7, 99, 100, 101, 102, 103, 400, 65535}));
  // The middle index, rounded down: (3 + 8) / 2 = 5.
  EXPECT_EQ(choose_pivot(3, 8), 5);
}

// Callbacks that record their order.
std::vector<std::string> g_calls;
// The callbacks take no argument, so they can report only through the shared g_calls. SetUp
// empties it before each test.
void on_adc() { g_calls.push_back("adc"); }
void on_audio() { g_calls.push_back("audio"); }
void on_lvd() { g_calls.push_back("lvd"); }
void on_pen() { g_calls.push_back("pen"); }

// Gives each test an attached model and an open driver. The model must be attached before
// adc_open, which programs its registers. Callbacks are not removed here: a test that installs
// some sets them back to null itself.
class Adc : public testing::Test {
 protected:
  void SetUp() override {
    sim::adc::attach();
    g_calls.clear();
    ASSERT_EQ(adc_open(eADC_TSCREEN_4WIRE, 0, 0), 0);
  }
  // Without the close, adc_open in the next SetUp would return -1 as already open.
  void TearDown() override { adc_close(); }

  // The discarded first conversion, then six samples.
  static void queue_point(const std::vector<UINT16>& xs, const std::vector<UINT16>& ys) {
    // This pair is far from the real samples, so a driver that counted it would fail the filter's
    // expected values.
    sim::adc::queue_touch(0, 0);
    // xs sets the number of samples, so ys must be at least as long.
    for (size_t i = 0; i < xs.size(); ++i) sim::adc::queue_touch(xs[i], ys[i]);
  }
  // Six samples in mixed order whose filtered value is the centre. Sorted, the offsets are -3, -2,
  // -1, 0, 1 and 300; the filter averages the third to fifth, -1, 0 and 1. The centre must be at
  // least 3, or the lowest sample wraps round.
  static std::vector<UINT16> around(UINT16 centre) {
    return {UINT16(centre - 2), UINT16(centre + 300), centre,
            UINT16(centre - 1), UINT16(centre - 3),   UINT16(centre + 1)};
  }
};

TEST_F(Adc, OpenSetsTriggerModeAndTheInterrupt) {
  EXPECT_EQ((inp32(CON) >> 14) & 3, 3u);
  EXPECT_EQ(inp32(DLY), 384u);
  EXPECT_EQ(inp32(TSC) & 0x20E, 0x8u);
  // A field value of 1 in ADC_N1 divides by 2, and source 0 is the crystal: 12000 / 2 = 6000 kHz.
  EXPECT_EQ(inp32(REG_CLKDIV3) >> 16, 1u << 8);  // ADC_N1 1, ADC_N0 and ADC_S 0
  EXPECT_TRUE(sim::irq::enabled(IRQ_ADC));
  EXPECT_EQ(sim::irq::level(IRQ_ADC), unsigned(IRQ_LEVEL_7));
  EXPECT_EQ(adc_open(eADC_TSCREEN_4WIRE, 0, 0), -1);  // already open
}

// The samples are sorted on each axis, and the two lowest and the highest are dropped. For x that
// leaves 101, 102 and 103 out of 99, 100, 101, 102, 103, 400; the outliers 400 and 900 have no
// effect wherever they arrive.
TEST_F(Adc, TouchReadFiltersSixSamples) {
  sim::adc::set_pen(true);
  queue_point({100, 400, 102, 101, 99, 103}, {50, 52, 900, 51, 49, 53});
  unsigned short x = 0, y = 0;
  EXPECT_EQ(adc_read(0, &x, &y), 1);
  EXPECT_EQ(x, 102);  // (101 + 102 + 103) / 3
  EXPECT_EQ(y, 52);   // (51 + 52 + 53) / 3
  // One discarded conversion and six samples.
  EXPECT_EQ(sim::adc::conversions(), 7u);
  EXPECT_EQ((inp32(CON) >> 14) & 3, 3u);  // back in trigger mode
  // The read leaves its own delay behind, not the 384 that adc_open set.
  EXPECT_EQ(inp32(DLY), 32u);
}

TEST_F(Adc, ModeZeroWithoutThePenReturnsAtOnce) {
  unsigned short x = 7, y = 7;
  EXPECT_EQ(adc_read(0, &x, &y), 0);
  EXPECT_EQ(sim::adc::conversions(), 0u);
  // With no pen the output keeps its old value, so a caller must look at the result before using
  // the point.
  EXPECT_EQ(x, 7);
}

TEST_F(Adc, ModeOneWaitsForThePenAndComparesWithTheLastPoint) {
  // The pen comes down 10,000 microseconds into the wait, so the clock check below proves that the
  // read blocked until then.
  sim::clock::schedule_in(10000, [] { sim::adc::set_pen(true); });
  queue_point(around(500), around(600));
  unsigned short x = 0, y = 0;
  // The result is left unchecked, because this test has not yet given the driver a point to
  // compare with.
  adc_read(1, &x, &y);
  EXPECT_GE(sim::clock::now(), 10000u);
  EXPECT_EQ(x, 500);
  EXPECT_EQ(y, 600);

  queue_point(around(515), around(585));  // 15 away in both: near
  EXPECT_EQ(adc_read(1, &x, &y), TRUE);
  // y stays at 585, so x alone decides. Together with the read above, this fixes the limit between
  // 15 and 16.
  queue_point(around(531), around(585));  // 16 away in x: not near
  EXPECT_EQ(adc_read(1, &x, &y), FALSE);
}

TEST_F(Adc, RefusedReadsAndOpensChangeNothing) {
  unsigned short x, y;
  sim::bus::clear_log();
  EXPECT_EQ(adc_read(2, &x, &y), -1);
  EXPECT_TRUE(sim::irq::enabled(IRQ_ADC));  // the interrupt stays on
  EXPECT_EQ(adc_open(eADC_TSCREEN_4WIRE, 0, 0), -1);
  adc_close();
  EXPECT_EQ(adc_read(0, &x, &y), -1);
  // Drops the writes made by adc_close, so that the loop below sees only the refused open.
  sim::bus::clear_log();
  EXPECT_EQ(adc_open(eADC_TSCREEN_5WIRE, 0, 0), -1);
  for (const auto& access : sim::bus::log()) EXPECT_FALSE(access.write) << std::hex << access.addr;
  // The driver can still be opened after the refusal, and is left open for TearDown.
  EXPECT_EQ(adc_open(eADC_TSCREEN_4WIRE, 0, 0), 0);
}

TEST_F(Adc, NormalConversionReadsTheChannelUnlessTheScreenIsAutomatic) {
  sim::adc::set_input(5, 0x2AB);
  UINT16 value = 0;
  EXPECT_EQ(adc_normalread(5, &value), 0u);
  EXPECT_EQ(value, 0x2AB);
  // The channel field is back at 0 after reading channel 5, and trigger mode is restored, so touch
  // input carries on after a normal read.
  EXPECT_EQ(inp32(CON) & 0xE00, 0u);
  EXPECT_EQ((inp32(CON) >> 14) & 3, 3u);
  EXPECT_EQ(inp32(DLY), 336u);
  // Channels fit a three-bit field, so 8 is the first one refused.
  EXPECT_EQ(adc_normalread(8, &value), UINT32(-1));

  adc_setTouchScreen(eADC_TSCREEN_AUTO, 384, FALSE, FALSE);
  sim::bus::clear_log();
  EXPECT_EQ(adc_normalread(5, &value), ADC_ERR_TSC_AUTO);
  for (const auto& access : sim::bus::log()) EXPECT_FALSE(access.write);
  adc_setTouchScreen(eADC_TSCREEN_TRIG, 384, FALSE, FALSE);
}

TEST_F(Adc, TheHandlerServesEachPendingSourceInTurn) {
  // Starts as a non-null pointer, so the null seen below must have been written by the driver.
  PFN_ADC_CALLBACK old = on_pen;
  ASSERT_EQ(adc_installCallback(eADC_ADC_INT, on_adc, &old), 0u);
  EXPECT_EQ(old, nullptr);
  adc_installCallback(eADC_AUD_INT, on_audio, nullptr);
  adc_installCallback(eADC_LVD_INT, on_lvd, nullptr);
  adc_installCallback(eADC_WT_INT, on_pen, nullptr);
  for (E_ADC_INT type : {eADC_ADC_INT, eADC_AUD_INT, eADC_LVD_INT}) adc_enableInt(type);

  // With interrupts masked, the finished conversion, the low voltage and the audio block are all
  // pending by the time they are enabled again, and the handler has to deal with them together.
  sysSetLocalInterrupt(DISABLE_IRQ);
  AdcDrv_Conversion();
  sim::clock::advance(sim::adc::kConversionMicros);
  sim::adc::low_voltage();
  audio_StartRecord();
  sim::clock::advance(sim::adc::kBlockMicros);
  audio_StopRecord();
  sysSetLocalInterrupt(ENABLE_IRQ);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"adc", "lvd", "audio"}));
  // The line stays up while an enabled flag is pending, so this shows that each served flag was
  // cleared.
  EXPECT_FALSE(sim::irq::line(IRQ_ADC));

  // The pen in trigger mode: its interrupt is turned off before the callback.
  g_calls.clear();
  adc_enableInt(eADC_WT_INT);
  sim::adc::set_pen(true);
  sim::irq::deliver();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"pen"}));
  // Bit 23 is the pen interrupt's enable. An application that wants the next pen-down has to turn
  // it on again.
  EXPECT_EQ(inp32(CON) & (1u << 23), 0u);
  EXPECT_FALSE(sim::irq::line(IRQ_ADC));
  for (E_ADC_INT type : {eADC_ADC_INT, eADC_AUD_INT, eADC_LVD_INT, eADC_WT_INT})
    adc_installCallback(type, nullptr, nullptr);
}

// A pen that comes down while a conversion finishes: each event is served
// and only its own flag cleared, so neither is lost, and a conversion flag
// that a poll waits for outlives a pen-down served beside it.
TEST_F(Adc, APenDownDuringAConversionIsServedToo) {
  adc_installCallback(eADC_ADC_INT, on_adc, nullptr);
  adc_installCallback(eADC_WT_INT, on_pen, nullptr);
  const struct {
    bool conversion_interrupt;
    std::vector<std::string> calls;
    UINT32 flags_left;  // ADC_INT, WT_INT
  } cases[] = {
      {true, {"adc", "pen"}, 0},
      {false, {"pen"}, 1u << 18},
  };
  // Bit 18 is the conversion flag and bit 20 the pen flag. With the conversion interrupt off, only
  // the pen is served and bit 18 must survive.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conversion_interrupt);
    g_calls.clear();
    if (c.conversion_interrupt)
      adc_enableInt(eADC_ADC_INT);
    else
      adc_disableInt(eADC_ADC_INT);
    adc_enableInt(eADC_WT_INT);  // the handler turns it off in trigger mode
    sysSetLocalInterrupt(DISABLE_IRQ);
    // Lifts the pen left down by the case before, so that set_pen(true) below is a new pen-down.
    sim::adc::set_pen(false);
    AdcDrv_Conversion();
    sim::clock::advance(sim::adc::kConversionMicros);
    sim::adc::set_pen(true);
    sysSetLocalInterrupt(ENABLE_IRQ);
    sim::irq::deliver();
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(inp32(CON) & (1u << 18 | 1u << 20), c.flags_left);
    // The three flag bits are masked out before the write, because writing back a flag read as one
    // would clear it. Only the flag this case is expected to leave is then cleared, so it does not
    // reach the next case.
    outp32(CON, (inp32(CON) & ~(7u << 18)) | c.flags_left);  // written one, a flag clears
  }
  for (E_ADC_INT type : {eADC_ADC_INT, eADC_WT_INT}) adc_installCallback(type, nullptr, nullptr);
}

// The blocking reads poll their own flags; with the application's interrupts
// on, adc_isr would take those flags first and the read would wait for ever.
// A short watchdog stops such a wait.
constexpr sim::clock::Micros kReadWaitLimit = 5'000'000;

TEST_F(Adc, TouchReadsGetThePointWithTheApplicationsInterruptsOn) {
  const struct {
    const char* what;
    unsigned char mode;
    bool conversion_interrupt;
    bool pen_down_before;  // else the pen comes down while the read waits
    UINT16 x, y;           // each far from the one before: a wait for the pen gives FALSE
    int result;
  } cases[] = {
      {"wait for the pen, pen-down interrupt on", 1, false, false, 700, 300, FALSE},
      {"wait for the pen, both interrupts on", 1, true, false, 400, 800, FALSE},
      {"poll, both interrupts on", 0, true, true, 200, 200, 1},
  };
  for (E_ADC_INT type : {eADC_ADC_INT, eADC_WT_INT}) adc_installCallback(type, on_adc, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The driver must be closed before the reset; still open, it would refuse the adc_open below.
    adc_close();
    sim::reset();  // a fresh panel and model
    // Five simulated seconds, far beyond the 10 milliseconds after which the pen comes down, so
    // only a read that has lost its flag reaches the limit.
    sim::clock::set_watchdog(kReadWaitLimit);
    sim::adc::attach();
    ASSERT_EQ(adc_open(eADC_TSCREEN_4WIRE, 0, 0), 0);
    adc_enableInt(eADC_WT_INT);
    if (c.conversion_interrupt) adc_enableInt(eADC_ADC_INT);
    if (c.pen_down_before)
      sim::adc::set_pen(true);
    else
      sim::clock::schedule_in(10000, [] { sim::adc::set_pen(true); });
    queue_point(around(c.x), around(c.y));
    unsigned short x = 0, y = 0;
    EXPECT_EQ(adc_read(c.mode, &x, &y), c.result);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
  for (E_ADC_INT type : {eADC_ADC_INT, eADC_WT_INT}) adc_installCallback(type, nullptr, nullptr);
}

// A normal read turns the conversion interrupt off for its own conversion and
// on again after it, so the application's conversions keep their callback.
TEST_F(Adc, NormalReadsWithTheConversionInterruptOnReturnTheirInputs) {
  adc_installCallback(eADC_ADC_INT, on_adc, nullptr);
  adc_enableInt(eADC_ADC_INT);
  sim::clock::set_watchdog(kReadWaitLimit);
  sim::adc::set_input(3, 0x123);
  sim::adc::set_input(6, 0x3FE);
  const struct {
    UINT32 channel;
    UINT16 value;
  } reads[] = {{3, 0x123}, {6, 0x3FE}};
  for (const auto& r : reads) {
    UINT16 value = 0;
    EXPECT_EQ(adc_normalread(r.channel, &value), 0u);
    EXPECT_EQ(value, r.value);
    // Checked after each read, so the second read also starts with the interrupt on.
    EXPECT_NE(inp32(CON) & (1u << 21), 0u) << "conversion interrupt enable given back";
  }
  // The reads' own conversions must not reach the application; the separate conversion below must,
  // exactly once.
  EXPECT_TRUE(g_calls.empty());

  AdcDrv_Conversion();
  sim::clock::advance(sim::adc::kConversionMicros);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"adc"}));
  adc_installCallback(eADC_ADC_INT, nullptr, nullptr);
}

std::vector<INT16> g_recorded;
// Runs as the audio callback and empties the four buffer registers. Each word holds two signed
// samples, the earlier one in the low half, so a block is eight samples.
void take_block() {
  for (UINT32 word = 0; word < 4; ++word) {
    UINT32 pair = inp32(BUF0 + 4 * word);
    g_recorded.push_back(static_cast<INT16>(pair & 0xFFFF));
    g_recorded.push_back(static_cast<INT16>(pair >> 16));
  }
}

TEST_F(Adc, RecordingDeliversSamplesInBlocksOfEight) {
  // 12 is the sample rate in kHz, and 15360 is 12 x 1280. The quotient 15.6 is rounded down here,
  // unlike in adc_setWorkingFreq.
  ASSERT_EQ(audio_Open(eSYS_UPLL, 12), 0);  // 240000 / 15360 = 15 = 3 x 5
  UINT32 clkdiv = inp32(REG_CLKDIV3);
  EXPECT_EQ((clkdiv >> 19) & 3, 3u);
  EXPECT_EQ((clkdiv >> 24) + 1, 3u);
  EXPECT_EQ(((clkdiv >> 16) & 7) + 1, 5u);
  E_ADC_PREGAIN pre;
  E_ADC_POSTGAIN post;
  audio_GetGainControl(&pre, &post);
  EXPECT_EQ(pre, eADC_PRE_P14);
  EXPECT_EQ(post, eADC_POST_P0);
  // The driver hands out the address of the buffer registers themselves, not of a copy in memory.
  EXPECT_EQ(audio_GetRecordData(), reinterpret_cast<PINT16>(static_cast<UINTPTR>(BUF0)));

  g_recorded.clear();
  adc_installCallback(eADC_AUD_INT, take_block, nullptr);
  std::vector<INT16> samples;
  // The values run from -5000 to 10000, so a lost sign would show.
  for (int i = 0; i < 16; ++i) samples.push_back(static_cast<INT16>(i * 1000 - 5000));
  sim::adc::queue_samples(samples);
  audio_StartRecord();
  sim::clock::advance(2 * sim::adc::kBlockMicros);
  audio_StopRecord();
  // Five more block times after the stop must add nothing to g_recorded.
  sim::clock::advance(5 * sim::adc::kBlockMicros);
  EXPECT_EQ(g_recorded, samples);
  adc_installCallback(eADC_AUD_INT, nullptr, nullptr);
}

}  // namespace
