// ADC driver: touch screen, normal conversions, low-voltage detector and the
// audio recording path.

#include "AdcDrv.h"

#include "syslib.h"

namespace {

// Registers are reached through inp32 and outp32 at these fixed addresses. REG_ADC_CON and
// REG_AUDIO_CON mix settings with flags that clear when written as one, so a plain
// read-modify-write on them has a side effect that the other registers do not have.
constexpr UINT32 ADC_BA = 0xB800E000;
constexpr UINT32 REG_ADC_CON = ADC_BA + 0x00;
constexpr UINT32 REG_ADC_TSC = ADC_BA + 0x04;
constexpr UINT32 REG_ADC_DLY = ADC_BA + 0x08;
constexpr UINT32 REG_ADC_XDATA = ADC_BA + 0x0C;
constexpr UINT32 REG_ADC_YDATA = ADC_BA + 0x10;
constexpr UINT32 REG_AUDIO_CON = ADC_BA + 0x1C;
constexpr UINT32 REG_AUDIO_BUF0 = ADC_BA + 0x20;
constexpr UINT32 REG_AGCP1 = ADC_BA + 0x30;
constexpr UINT32 REG_AGC_CON = ADC_BA + 0x34;
constexpr UINT32 REG_OPOC = ADC_BA + 0x38;

constexpr UINT32 REG_APBIPRST = 0xB0000018;
constexpr UINT32 REG_APBCLK = 0xB0000208;
constexpr UINT32 REG_CLKDIV3 = 0xB0000218;
constexpr UINT32 ADC_CKE = 1u << 0;
constexpr UINT32 ADCRST = 1u << 14;

// REG_ADC_CON.
constexpr unsigned ADC_MUX_SHIFT = 9;
constexpr UINT32 ADC_MUX = 7u << ADC_MUX_SHIFT;
constexpr UINT32 ADC_CONV = 1u << 13;
constexpr unsigned ADC_TSC_MODE_SHIFT = 14;
constexpr UINT32 ADC_TSC_MODE = 3u << ADC_TSC_MODE_SHIFT;
constexpr UINT32 ADC_CON_ADC_EN = 1u << 17;
constexpr UINT32 ADC_INT = 1u << 18;
constexpr UINT32 LVD_INT = 1u << 19;
constexpr UINT32 WT_INT = 1u << 20;
constexpr UINT32 ADC_INT_EN = 1u << 21;
constexpr UINT32 LVD_INT_EN = 1u << 22;
constexpr UINT32 WT_INT_EN = 1u << 23;
constexpr UINT32 kConFlags = ADC_INT | LVD_INT | WT_INT;  // write one to clear

// REG_ADC_TSC.
constexpr UINT32 PEN_DOWN = 1u << 0;
constexpr UINT32 ADC_TSC_TYPE = 3u << 1;
constexpr UINT32 ADC_PU_EN = 1u << 3;
constexpr UINT32 ADC_TSC_MAV_EN = 1u << 9;

// REG_AUDIO_CON.
constexpr UINT32 AUDIO_RESET = 1u << 24;
constexpr UINT32 AUDIO_EN = 1u << 25;
constexpr UINT32 AUDIO_INT_EN = 1u << 28;
constexpr UINT32 AUDIO_INT = 1u << 29;  // write one to clear
constexpr UINT32 AUDIO_INT_MODE = 3u << 30;

constexpr UINT32 RECORDING_ON = 1u << 31;  // REG_AGCP1

constexpr UINT32 kDelayTouch = 384, kDelayAfterRead = 32, kDelayNormal = 336;
// filtered picks fixed positions out of the sorted samples, so a change here also needs new
// indexes there.
constexpr int kSamples = 6;
constexpr int kNearDistance = 15;

// adc_init moves to kInitialised and adc_open to kOpened; adc_close goes back to kClosed, and from
// kOpened only. The recording path does not use this state.
enum OpenState { kClosed = 0, kInitialised = 1, kOpened = 2 };

int _opened = kClosed;
BOOL _state = FALSE;  // touch screen in automatic mode
// The last position adc_read delivered, the reference for its steadiness test in mode 1.
INT32 i32_x, i32_y;
// Indexed by E_ADC_INT; an empty slot is skipped when its event occurs.
PFN_ADC_CALLBACK g_psADCCallBack[4];
BOOL bIsAudioInitialize = FALSE;

// Read-modify-writes that never write a flag back, which would clear it.
void con_update(UINT32 clear, UINT32 set) { outp32(REG_ADC_CON, ((inp32(REG_ADC_CON) & ~clear) | set) & ~kConFlags); }
// Zeroes go to the flags not named, which leaves them pending. With ADC_INT and WT_INT both set,
// clearing WT_INT writes ADC_INT as 0 and a poll still sees it.
void con_clear_flags(UINT32 flags) { outp32(REG_ADC_CON, (inp32(REG_ADC_CON) & ~kConFlags) | flags); }
void audio_update(UINT32 clear, UINT32 set) {
  outp32(REG_AUDIO_CON, ((inp32(REG_AUDIO_CON) & ~clear) | set) & ~AUDIO_INT);
}

// The mask is given unshifted, and bits of the value outside it are dropped: mask 0xFF, shift 24
// and value 0x30 replace bits 31-24 with 0x30. It writes back what it read, so registers with
// write-one-to-clear flags go through con_update or audio_update instead.
void set_field(UINT32 addr, UINT32 width_mask, unsigned shift, UINT32 value) {
  outp32(addr, (inp32(addr) & ~(width_mask << shift)) | ((value & width_mask) << shift));
}
UINT32 get_field(UINT32 addr, UINT32 width_mask, unsigned shift) { return (inp32(addr) >> shift) & width_mask; }
void set_bit(UINT32 addr, unsigned bit, BOOL on) { set_field(addr, 1, bit, on ? 1 : 0); }

void reset_pulse() {
  outp32(REG_APBIPRST, inp32(REG_APBIPRST) | ADCRST);
  outp32(REG_APBIPRST, inp32(REG_APBIPRST) & ~ADCRST);
}

void clock_on() { outp32(REG_APBCLK, inp32(REG_APBCLK) | ADC_CKE); }

// A settling pause of the converter: a bounded busy loop the compiler keeps.
void busy_wait(UINT32 rounds) {
  // The empty assembly statement keeps the loop from being removed. The length of the pause
  // depends on the CPU clock, so the counts are not times.
  for (UINT32 i = 0; i < rounds; ++i) __asm__ volatile("");
}

// Guards the indexing of the callback and enable-bit tables, which have four entries.
bool valid_int(E_ADC_INT type) { return type >= eADC_ADC_INT && type <= eADC_WT_INT; }

// The enable bit of an interrupt source: register and bit.
void enable_bit_of(E_ADC_INT type, UINT32* addr, UINT32* bit) {
  // Indexed by the interrupt type, so the order here must follow the values of E_ADC_INT. The
  // audio source alone has its enable bit in REG_AUDIO_CON.
  static constexpr UINT32 kBits[] = {ADC_INT_EN, AUDIO_INT_EN, LVD_INT_EN, WT_INT_EN};
  *addr = type == eADC_AUD_INT ? REG_AUDIO_CON : REG_ADC_CON;
  *bit = kBits[type];
}

void set_int_enable(E_ADC_INT type, bool on) {
  UINT32 addr, bit;
  enable_bit_of(type, &addr, &bit);
  if (addr == REG_AUDIO_CON)
    audio_update(bit, on ? bit : 0);
  else
    con_update(bit, on ? bit : 0);
}

// Runs the application's function inside the interrupt handler, so it should be short.
void call(E_ADC_INT type) {
  if (g_psADCCallBack[type] != nullptr) g_psADCCallBack[type]();
}

// The smallest N1 (1..n1_max, then N0 from n0_min to 8) with N1 x N0 = total;
// false when there is none.
bool find_divider(UINT32 total, UINT32 n1_max, UINT32 n0_min, UINT32* n1, UINT32* n0) {
  // N1 is the outer loop, so a total of 12 gives N1 = 2 and N0 = 6: with N1 = 1, N0 would have to
  // exceed 8.
  for (UINT32 a = 1; a <= n1_max; ++a)
    for (UINT32 b = n0_min; b <= 8; ++b)
      if (a * b == total) {
        *n1 = a;
        *n0 = b;
        return true;
      }
  // The outputs are untouched here, which lets adc_setWorkingFreq preset a fallback. A total of 0
  // ends here too, since both factors start at 1.
  return false;
}

// ADC_S, ADC_N0 - 1 and ADC_N1 - 1, keeping the other fields of REG_CLKDIV3.
void set_adc_clock(UINT32 source, UINT32 n0, UINT32 n1) {
  // The fields hold the divider less one, so both dividers must be at least 1: N1 = 2 and N0 = 6
  // give 0x01050000 plus the source in bits 20-19. The low half of the register stays as it was.
  UINT32 value = inp32(REG_CLKDIV3) & ~0xFF1F0000u;
  outp32(REG_CLKDIV3, value | (n1 - 1) << 24 | source << 19 | (n0 - 1) << 16);
}

UINT32 crystal_khz() { return sysGetExternalClock(); }

int near(INT32 a, INT32 b) { return a - b <= kNearDistance && b - a <= kNearDistance; }

// The mean of the middle three of six sorted samples.
INT32 filtered(UINT16* samples) {
  // Sorts the caller's array in place, so the order in which the samples were taken is lost.
  quicksort(samples, 0, kSamples - 1);
  // Drops the two lowest values and the highest, so single outliers have no effect: 10, 500, 502,
  // 504, 506, 900 gives 504.
  return (samples[2] + samples[3] + samples[4]) / 3;
}

// The dividers audio_Open needs for a source; false when none reaches the clock.
bool recorder_divider(E_SYS_SRC_CLK source, UINT32 conv_khz, UINT32* n0, UINT32* n1) {
  if (source == eSYS_EXT) {
    *n1 = crystal_khz() / conv_khz;
    *n0 = 1;
    // The limit of 256 comes from the eight-bit field, which stores N1 - 1.
    return *n1 >= 1 && *n1 <= 256;
  }
  if (source == eSYS_X32K) return false;
  // The division truncates, and the whole total must then split exactly: 122880 kHz with a
  // conversion clock of 16 gives 6, so N1 = 1 and N0 = 6. The upper limit of 2048 is 256 x 8, the
  // largest product of the two dividers.
  UINT32 total = sysGetPLLOutputKhz(source, crystal_khz()) / (conv_khz * 1280);
  return total <= 2048 && find_divider(total, 256, 2, n1, n0);
}

}  // namespace

extern "C" {

// Opens the clock gate before it touches the converter, then sets 5000 kHz, resets the block and
// enables it. adc_open calls this itself when the driver is closed.
void adc_init(void) {
  clock_on();
  adc_setWorkingFreq(5000);
  reset_pulse();
  con_update(0, ADC_CON_ADC_EN);
  _opened = kInitialised;
}

// Returns 0 on success and -1 when the type is not the four-wire screen or the driver is already
// open. The two resolution arguments have no effect.
int adc_open(unsigned char type, unsigned short hr, unsigned short vr) {
  (void)hr;
  (void)vr;
  // Checked first: a refused open leaves the converter as it was.
  if (type != eADC_TSCREEN_4WIRE || _opened == kOpened) return -1;
  if (_opened == kClosed) adc_init();
  clock_on();
  adc_setTouchScreen(eADC_TSCREEN_TRIG, kDelayTouch, TRUE, FALSE);
  // Replaces the divider adc_init chose: the upper half becomes source 0, N0 = 1 and N1 = 2.
  outp32(REG_CLKDIV3, (inp32(REG_CLKDIV3) & 0x0000FFFFu) | 1u << 24);
  // The handler goes in before the interrupt is enabled, so an event that is already pending finds
  // it in place.
  sysInstallISR(IRQ_LEVEL_7, IRQ_ADC, reinterpret_cast<PVOID>(adc_isr));
  sysEnableInterrupt(IRQ_ADC);
  _opened = kOpened;
  return 0;
}

void adc_close(void) {
  if (_opened != kOpened) return;
  // The interrupt goes off first, so adc_isr does not run while the block is being reset and its
  // clock stopped.
  sysDisableInterrupt(IRQ_ADC);
  con_update(ADC_CON_ADC_EN, 0);
  reset_pulse();
  outp32(REG_APBCLK, inp32(REG_APBCLK) & ~ADC_CKE);
  _opened = kClosed;
}

// Mode 1 waits without a time limit for the pen and returns 1 if the position is steady, else 0.
// Mode 0 does not wait for the pen and returns 1 if it is still down after sampling. Bad arguments
// or a driver that is not open give -1.
int adc_read(unsigned char mode, unsigned short* x, unsigned short* y) {
  if (_opened != kOpened || mode > 1 || x == nullptr || y == nullptr) return -1;
  // Both interrupts go off before trigger mode is armed: the read polls the
  // pen-down and conversion flags itself, and adc_isr would take and clear
  // them while their enables are on (an application's adc_enableInt).
  con_update(ADC_TSC_MODE | ADC_INT_EN | WT_INT_EN, eADC_TSCREEN_AUTO << ADC_TSC_MODE_SHIFT);
  adc_setTouchScreen(eADC_TSCREEN_TRIG, kDelayTouch, FALSE, FALSE);
  busy_wait(16);
  if (mode == 1) {
    while ((inp32(REG_ADC_CON) & WT_INT) == 0) SYS_SPIN();
    con_clear_flags(WT_INT | ADC_INT);
  } else if ((inp32(REG_ADC_TSC) & PEN_DOWN) == 0) {
    // With the pen up, the outputs and the remembered position stay as they were, and the
    // converter stays in trigger mode.
    return 0;
  }

  // Automatic mode sets _state, which makes adc_normalread refuse until the switch back to trigger
  // mode below.
  adc_setTouchScreen(eADC_TSCREEN_AUTO, kDelayTouch, FALSE, FALSE);
  AdcDrv_Conversion();  // the first conversion after the switch is not used
  AdcDrv_PollingADC();
  busy_wait(8192);
  UINT16 xs[kSamples], ys[kSamples];
  for (int i = 0; i < kSamples; ++i) {
    AdcDrv_Conversion();
    AdcDrv_PollingADC();
    AdcDrv_GetTscData(&xs[i], &ys[i]);
  }
  INT32 new_x = filtered(xs), new_y = filtered(ys);

  // Trigger mode has to be back before PEN_DOWN is read on the next line, and it also clears
  // _state.
  adc_setTouchScreen(eADC_TSCREEN_TRIG, kDelayAfterRead, FALSE, FALSE);
  // Compares with the previous position, so it must come before the two stores below. From (500,
  // 600) to (510, 616) the result is 0 in mode 1: x is within 15, y is 16 away.
  int result = mode == 1 ? (near(new_x, i32_x) && near(new_y, i32_y)) : (inp32(REG_ADC_TSC) & PEN_DOWN) != 0;
  // Stored in both modes, so a mode 0 read also sets the reference for the next mode 1 read.
  i32_x = new_x;
  i32_y = new_y;
  *x = static_cast<unsigned short>(new_x);
  *y = static_cast<unsigned short>(new_y);
  busy_wait(0x40000);
  return result;
}

// Reads one of the eight inputs by polling and leaves the converter in trigger mode. It is refused
// with ADC_ERR_TSC_AUTO while the touch screen is in automatic mode.
UINT32 adc_normalread(UINT32 u32Channel, PUINT16 pu16Data) {
  if (_state) return ADC_ERR_TSC_AUTO;
  if (u32Channel > 7 || pu16Data == nullptr) return static_cast<UINT32>(-1);
  // The conversion is polled, so its interrupt is off while it runs (adc_isr
  // would take the flag); an enable the application set is on again at the
  // end, for its own conversions. The pen-down interrupt stays off.
  const UINT32 conversion_irq = inp32(REG_ADC_CON) & ADC_INT_EN;
  con_update(WT_INT_EN | ADC_INT_EN, 0);
  // This clears the channel field as well, so the channel can simply be ORed in on the next line.
  adc_setTouchScreen(eADC_TSCREEN_NORMAL, kDelayNormal, TRUE, TRUE);
  // ADC_INT is written as one on purpose: a completion flag left from an earlier conversion would
  // end the poll at once and return old data.
  outp32(REG_ADC_CON, (inp32(REG_ADC_CON) & ~kConFlags) | u32Channel << ADC_MUX_SHIFT | ADC_CON_ADC_EN | ADC_INT);
  AdcDrv_Conversion();
  AdcDrv_PollingADC();
  AdcDrv_GetNormalData(pu16Data);
  outp32(REG_ADC_CON, inp32(REG_ADC_CON) & ~(ADC_MUX | ADC_TSC_MODE | ADC_CON_ADC_EN));
  adc_setTouchScreen(eADC_TSCREEN_TRIG, kDelayNormal, TRUE, TRUE);
  // Comes last, so the restored enable cannot let adc_isr take the flag of the polled conversion.
  if (conversion_irq) con_update(0, ADC_INT_EN);
  return 0;
}

// Resets the block, changes mode, delay and panel settings with the converter disabled, and
// enables it as the last step. The pull-up and the filter are off unless asked for, and the
// channel goes back to 0.
void adc_setTouchScreen(E_ADC_TSC_MODE eTscMode, UINT32 u32DleayCycle, BOOL bIsPullup, BOOL bMAVFilter) {
  reset_pulse();
  // Normal mode leaves _state alone, so it records the last touch mode and not the current mode.
  if (eTscMode == eADC_TSCREEN_AUTO || eTscMode == eADC_TSCREEN_TRIG) _state = eTscMode == eADC_TSCREEN_AUTO;
  con_update(ADC_CON_ADC_EN, 0);
  con_update(ADC_TSC_MODE | ADC_MUX, (static_cast<UINT32>(eTscMode) & 3) << ADC_TSC_MODE_SHIFT);
  outp32(REG_ADC_DLY, u32DleayCycle);
  UINT32 tsc = inp32(REG_ADC_TSC) & ~(ADC_TSC_TYPE | ADC_PU_EN | ADC_TSC_MAV_EN);
  outp32(REG_ADC_TSC, tsc | (bIsPullup ? ADC_PU_EN : 0) | (bMAVFilter ? ADC_TSC_MAV_EN : 0));
  con_update(0, ADC_CON_ADC_EN);
}

void adc_setWorkingFreq(UINT32 u32WorkingFreq) {
  if (u32WorkingFreq == 0) return;
  UINT32 crystal = crystal_khz();
  UINT32 upll = sysGetPLLOutputKhz(eSYS_UPLL, crystal);
  UINT32 apll = sysGetPLLOutputKhz(eSYS_APLL, crystal);
  // The faster PLL when one runs above 25 MHz, else the crystal itself.
  UINT32 source = upll > 25000 ? eSYS_UPLL : apll > 25000 ? eSYS_APLL : eSYS_EXT;
  UINT32 input = source == eSYS_UPLL ? upll : source == eSYS_APLL ? apll : crystal;
  // Rounds up, so a divider pair that matches gives a clock no faster than asked: 12000 kHz for
  // 5000 divides by 3 and yields 4000, and 240000 divides by 48, as N1 = 6 and N0 = 8.
  UINT32 divisor = (input + u32WorkingFreq - 1) / u32WorkingFreq;
  // The largest dividers, kept when no pair gives the divisor exactly.
  UINT32 n1 = 256, n0 = 8;
  find_divider(divisor, 255, 1, &n1, &n0);
  set_adc_clock(source, n0, n1);
}

// Hands out the old callback before replacing it, so a caller can chain to it or restore it; the
// old pointer may be null when not wanted. A null callback removes the current one. The interrupt
// enable is not changed.
UINT32 adc_installCallback(E_ADC_INT eIntType, PFN_ADC_CALLBACK pfnCallback, PFN_ADC_CALLBACK* pfnOldCallback) {
  if (!valid_int(eIntType)) return ADC_ERR_INT_TYPE;
  if (pfnOldCallback != nullptr) *pfnOldCallback = g_psADCCallBack[eIntType];
  g_psADCCallBack[eIntType] = pfnCallback;
  return 0;
}

UINT32 adc_enableInt(E_ADC_INT eIntType) {
  if (!valid_int(eIntType)) return ADC_ERR_INT_TYPE;
  set_int_enable(eIntType, true);
  return 0;
}

UINT32 adc_disableInt(E_ADC_INT eIntType) {
  if (!valid_int(eIntType)) return ADC_ERR_INT_TYPE;
  set_int_enable(eIntType, false);
  return 0;
}

// Each event clears its own flag only: a pen-down that comes with a
// conversion is served by the next round, and a conversion flag that a poll
// waits for outlives the pen-down served beside it.
void adc_isr(void) {
  // One snapshot decides the whole call, and one event is served per entry: conversion first, then
  // low voltage, then pen-down, then audio.
  UINT32 con = inp32(REG_ADC_CON);
  if ((con & ADC_INT) && (con & ADC_INT_EN)) {
    call(eADC_ADC_INT);
    con_clear_flags(ADC_INT);
  } else if ((con & LVD_INT) && (con & LVD_INT_EN)) {
    call(eADC_LVD_INT);
    con_clear_flags(LVD_INT);
  } else if ((con & WT_INT) && (con & WT_INT_EN)) {
    // In trigger mode the pen-down interrupt works once per enable. It goes off before the
    // callback, so a callback that enables it again is not overruled.
    if (((con & ADC_TSC_MODE) >> ADC_TSC_MODE_SHIFT) == eADC_TSCREEN_TRIG) con_update(WT_INT_EN, 0);
    call(eADC_WT_INT);
    con_clear_flags(WT_INT);
  } else {
    UINT32 audio = inp32(REG_AUDIO_CON);
    if ((audio & AUDIO_INT) && (audio & AUDIO_INT_EN)) {
      call(eADC_AUD_INT);
      outp32(REG_AUDIO_CON, inp32(REG_AUDIO_CON) | AUDIO_INT);
    }
  }
}

// Starts a conversion and returns at once. AdcDrv_PollingADC has to follow before the data
// registers are read.
void AdcDrv_Conversion(void) { con_update(0, ADC_CONV); }

void AdcDrv_GetNormalData(PUINT16 pu16Data) { *pu16Data = static_cast<UINT16>(inp32(REG_ADC_XDATA)); }

void AdcDrv_GetTscData(PUINT16 pu16XData, PUINT16 pu16YData) {
  *pu16XData = static_cast<UINT16>(inp32(REG_ADC_XDATA));
  *pu16YData = static_cast<UINT16>(inp32(REG_ADC_YDATA));
}

// Waits without a time limit, so the conversion interrupt must be off: if adc_isr cleared the flag
// first, this loop would not end.
void AdcDrv_PollingADC(void) {
  while ((inp32(REG_ADC_CON) & ADC_INT) == 0) SYS_SPIN();
  // Writing the register back clears the flags that were read as one, pending pen-down and
  // low-voltage flags included.
  outp32(REG_ADC_CON, inp32(REG_ADC_CON));
}

void swap(UINT16* x, UINT16* y) {
  UINT16 t = *x;
  *x = *y;
  *y = t;
}

int choose_pivot(int i, int j) { return (i + j) / 2; }

// Sorts list[m..n], both ends included, in rising order and in place. The pivot waits at list[m]
// while the rest is split around it. With 5, 9, 3, 7 the pivot is 9, and the first pass gives 7,
// 5, 3, 9.
void quicksort(UINT16* list, int m, int n) {
  if (m >= n) return;
  swap(&list[m], &list[choose_pivot(m, n)]);
  UINT16 key = list[m];
  int i = m + 1, j = n;
  while (i <= j) {
    while (i <= n && list[i] <= key) ++i;
    while (j >= m && list[j] > key) --j;
    if (i < j) swap(&list[i], &list[j]);
  }
  // After the loop j is the last position not above the pivot, so this swap puts the pivot in its
  // final place and neither half needs to include it.
  swap(&list[m], &list[j]);
  quicksort(list, m, j - 1);
  quicksort(list, j + 1, n);
}

void printlist(UINT16* list, int n) {
  (void)list;
  (void)n;
}

// Prepares the recorder and its interrupt, but recording begins with audio_StartRecord. Returns -1
// for a zero conversion clock or a source whose dividers cannot reach it.
INT32 audio_Open(E_SYS_SRC_CLK eSrcClock, UINT32 u32ConvClock) {
  UINT32 n0 = 0, n1 = 0;
  // For sources past eSYS_UPLL only the two source bits are written and the dividers stay as they
  // are.
  bool set_divider = eSrcClock <= eSYS_UPLL;
  // Checked before anything is touched: a refused open changes nothing.
  if (u32ConvClock == 0 || (set_divider && !recorder_divider(eSrcClock, u32ConvClock, &n0, &n1))) return -1;
  clock_on();
  reset_pulse();
  set_field(REG_CLKDIV3, 3, 19, eSrcClock);
  if (set_divider) set_adc_clock(eSrcClock, n0, n1);

  // Overwrites the whole register, so the touch mode, the channel and the conversion, low-voltage
  // and pen-down enables go to zero.
  outp32(REG_ADC_CON, ADC_CON_ADC_EN);
  audio_update(0, AUDIO_RESET);
  busy_wait(256);
  // Among its bits are AUDIO_RESET, AUDIO_INT_EN and AUDIO_INT, the last clearing a pending flag;
  // AUDIO_EN stays off.
  outp32(REG_AUDIO_CON, 0x3D000000);
  audio_update(0x1FF0000, 0x50u << 16);

  if (!bIsAudioInitialize) {
    // Offset calibration, once per boot: muted, the converter measures its
    // own offset for a while, then hardware mode keeps it.
    outp32(REG_AUDIO_CON, inp32(REG_AUDIO_CON) | 0x22000000);
    set_field(REG_OPOC, 0xFF, 24, 0x30);
    AdcDrv_SetOffsetCancellationEx(1, 0);
    // The unsigned difference stays right when the counter wraps: from 0xFFFFFFFE to 9 is 11
    // ticks. The timer must be running, or the loop below does not end.
    UINT32 start = sysGetTicks(TIMER0);
    while (sysGetTicks(TIMER0) - start <= 10) SYS_SPIN();
    audio_update(AUDIO_EN, 0);
    set_field(REG_OPOC, 0xFF, 24, 0x10);
    bIsAudioInitialize = TRUE;
  }

  audio_update(AUDIO_INT_MODE, 0);
  ADC_SetNoiseGate(FALSE, eADC_NG_N36);
  audio_SetAutoGainTiming(4, 4, 4, 4);
  audio_SetGainControl(eADC_PRE_P14, eADC_POST_P0);
  audio_SetAutoGainControl(TRUE, 13, eADC_BAND_P0P5, eADC_BAND_N0P5);
  con_update(1u << 8, 0);
  sysInstallISR(IRQ_LEVEL_7, IRQ_ADC, reinterpret_cast<PVOID>(adc_isr));
  sysEnableInterrupt(IRQ_ADC);
  return 0;
}

void audio_StartRecord(void) {
  outp32(REG_AGCP1, inp32(REG_AGCP1) | RECORDING_ON);
  UINT32 audio = inp32(REG_AUDIO_CON);
  // Holds the recorder in reset and clears an old flag. The next write then releases the reset and
  // enables recording, both built from the same snapshot.
  outp32(REG_AUDIO_CON, audio | AUDIO_INT | AUDIO_RESET);
  outp32(REG_AUDIO_CON, (audio | AUDIO_EN) & ~(AUDIO_RESET | AUDIO_INT | AUDIO_INT_MODE));
}

// The audio interrupt stays enabled and its handler installed, so audio_StartRecord can follow
// without another audio_Open.
void audio_StopRecord(void) {
  outp32(REG_AGCP1, inp32(REG_AGCP1) & ~RECORDING_ON);
  audio_update(AUDIO_EN, 0);
}

// Points at the hardware buffer itself, not at a copy, so samples must be fetched before the
// recorder replaces them. The next register defined here is 16 bytes on, which leaves room for at
// most eight 16-bit samples.
PINT16 audio_GetRecordData(void) { return reinterpret_cast<PINT16>(static_cast<UINTPTR>(REG_AUDIO_BUF0)); }

// An offset above 0x1F is ignored without notice. Hardware mode alone with offset 5 writes 0x25 to
// the top byte: 1 << 5 | 5.
void AdcDrv_SetOffsetCancellation(BOOL bIsMuteEnable, BOOL bIsOffsetCalibration, BOOL bIsHardwareMode,
                                  UINT32 u32Offset) {
  if (u32Offset > 0x1F) return;
  UINT32 top = (bIsMuteEnable ? 4u : 0) | (bIsOffsetCalibration ? 2u : 0) | (bIsHardwareMode ? 1u : 0);
  set_field(REG_OPOC, 0xFF, 24, top << 5 | u32Offset);
}

void AdcDrv_GetOffsetCancellation(BOOL* pbIsMuteEnable, BOOL* pbIsOffsetCalibration, BOOL* pbIsHardwareMode,
                                  PUINT32 pu32Offset) {
  *pbIsMuteEnable = get_field(REG_OPOC, 1, 31);
  *pbIsOffsetCalibration = get_field(REG_OPOC, 1, 30);
  *pbIsHardwareMode = get_field(REG_OPOC, 1, 29);
  *pu32Offset = get_field(REG_OPOC, 0x1F, 24);
}

// Both values are checked before the first write, so a call with one bad value changes neither
// field.
void AdcDrv_SetOffsetCancellationEx(UINT32 u32SampleNumber, UINT32 u32DelaySampleCount) {
  if (u32SampleNumber > 3 || u32DelaySampleCount > 0xFF) return;
  set_field(REG_OPOC, 3, 16, u32SampleNumber);
  set_field(REG_OPOC, 0xFF, 0, u32DelaySampleCount);
}

void AdcDrv_GetOffsetCancellationEx(PUINT32 pu32SampleNumber, PUINT32 pu32DelaySampleCount) {
  *pu32SampleNumber = get_field(REG_OPOC, 3, 16);
  *pu32DelaySampleCount = get_field(REG_OPOC, 0xFF, 0);
}

void ADC_SetNoiseGate(BOOL bIsEnable, E_ADC_NOISEGATE eNoiseGateLevel) {
  if (eNoiseGateLevel > eADC_NG_N48) return;
  set_bit(REG_AGC_CON, 31, bIsEnable);
  set_field(REG_AGC_CON, 3, 12, eNoiseGateLevel);
}

void ADC_GetNoiseGate(BOOL* pbIsEnable, E_ADC_NOISEGATE* peNoiseGateLevel) {
  *pbIsEnable = get_field(REG_AGC_CON, 1, 31);
  *peNoiseGateLevel = static_cast<E_ADC_NOISEGATE>(get_field(REG_AGC_CON, 3, 12));
}

// One value out of range makes the call do nothing. The mask spares the noise gate level in bits
// 13-12 and the enables in bits 31-30; four values of 4 write 0x00040444.
void audio_SetAutoGainTiming(UINT32 u32Period, UINT32 u32Attack, UINT32 u32Recovery, UINT32 u32Hold) {
  if (u32Period > 0x3FF || u32Attack > 0xF || u32Recovery > 0xF || u32Hold > 0xF) return;
  UINT32 value = inp32(REG_AGC_CON) & ~0x03FF0FFFu;
  outp32(REG_AGC_CON, value | u32Period << 16 | u32Attack << 8 | u32Recovery << 4 | u32Hold);
}

void audio_GetAutoGainTiming(PUINT32 pu32Period, PUINT32 pu32Attack, PUINT32 pu32Recovery, PUINT32 pu32Hold) {
  *pu32Period = get_field(REG_AGC_CON, 0x3FF, 16);
  *pu32Attack = get_field(REG_AGC_CON, 0xF, 8);
  *pu32Recovery = get_field(REG_AGC_CON, 0xF, 4);
  *pu32Hold = get_field(REG_AGC_CON, 0xF, 0);
}

// Both gains are checked first, so they change together or not at all.
void audio_SetGainControl(E_ADC_PREGAIN ePreGain, E_ADC_POSTGAIN ePostGain) {
  if (ePreGain > eADC_PRE_P20 || ePostGain > eADC_POST_P35P25) return;
  set_field(REG_AGCP1, 3, 8, ePreGain);
  set_field(REG_AGCP1, 0x3F, 0, ePostGain);
}

void audio_GetGainControl(E_ADC_PREGAIN* pePreGain, E_ADC_POSTGAIN* pePostGain) {
  *pePreGain = static_cast<E_ADC_PREGAIN>(get_field(REG_AGCP1, 3, 8));
  *pePostGain = static_cast<E_ADC_POSTGAIN>(get_field(REG_AGCP1, 0x3F, 0));
}

// The enable lives in REG_AGC_CON, the level and bands in REG_AGCP1. The mask keeps the gains in
// the low ten bits and RECORDING_ON, so this may be called during a recording without stopping it.
// Level 13 becomes 0xD000.
void audio_SetAutoGainControl(BOOL bIsEnable, UINT32 u32OutputLevel, E_ADC_UPBAND eAdcUpBand,
                              E_ADC_DOWNBAND eAdcDownBand) {
  if (u32OutputLevel > 0xF || eAdcUpBand > eADC_BAND_P0P75 || eAdcDownBand > eADC_BAND_N0P75) return;
  set_bit(REG_AGC_CON, 30, bIsEnable);
  UINT32 value = inp32(REG_AGCP1) & ~0xFC00u;
  outp32(REG_AGCP1, value | u32OutputLevel << 12 | static_cast<UINT32>(eAdcUpBand) << 11 |
                        static_cast<UINT32>(eAdcDownBand) << 10);
}

void ADC_GetAutoGainControl(BOOL* pbIsEnable, PUINT32 pu32OutputLevel, E_ADC_UPBAND* peAdcUpBand,
                            E_ADC_DOWNBAND* peAdcDownBand) {
  *pbIsEnable = get_field(REG_AGC_CON, 1, 30);
  *pu32OutputLevel = get_field(REG_AGCP1, 0xF, 12);
  *peAdcUpBand = static_cast<E_ADC_UPBAND>(get_field(REG_AGCP1, 1, 11));
  *peAdcDownBand = static_cast<E_ADC_DOWNBAND>(get_field(REG_AGCP1, 1, 10));
}

}  // extern "C"
