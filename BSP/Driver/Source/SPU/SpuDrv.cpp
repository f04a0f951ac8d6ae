// Register driver of the sound processing unit.

#include "SpuDrv.h"

#include "irq_guard.h"
#include "syslib.h"

namespace {

// The registers up to CH_PAUSE act on the whole unit, with one bit per channel in CH_EN, CH_IRQ
// and CH_PAUSE. From CH_CTRL on they form a window onto a single channel: what they read back
// belongs to the channel loaded last, and a written value reaches that channel only through one of
// the store functions.
constexpr UINT32 kSpuBase = 0xB1000000;
constexpr UINT32 REG_SPU_CTRL = kSpuBase + 0x00;
constexpr UINT32 REG_SPU_DAC_PAR = kSpuBase + 0x04;
constexpr UINT32 REG_SPU_DAC_VOL = kSpuBase + 0x08;
constexpr UINT32 REG_SPU_EQGain0 = kSpuBase + 0x0C;
constexpr UINT32 REG_SPU_EQGain1 = kSpuBase + 0x10;
constexpr UINT32 REG_SPU_CH_EN = kSpuBase + 0x14;
constexpr UINT32 REG_SPU_CH_IRQ = kSpuBase + 0x18;
constexpr UINT32 REG_SPU_CH_PAUSE = kSpuBase + 0x1C;
constexpr UINT32 REG_SPU_CH_CTRL = kSpuBase + 0x20;
constexpr UINT32 REG_SPU_S_ADDR = kSpuBase + 0x24;
constexpr UINT32 REG_SPU_M_ADDR = kSpuBase + 0x28;  // also the tone pulse
constexpr UINT32 REG_SPU_E_ADDR = kSpuBase + 0x2C;  // also the tone amplitude
constexpr UINT32 REG_SPU_CH_PAR_1 = kSpuBase + 0x30;
constexpr UINT32 REG_SPU_CH_PAR_2 = kSpuBase + 0x34;
constexpr UINT32 REG_SPU_CH_EVENT = kSpuBase + 0x38;
constexpr UINT32 REG_SPU_CUR_ADDR = kSpuBase + 0x40;
constexpr UINT32 REG_SPU_PA_ADDR = kSpuBase + 0x44;  // the loop-start address on read

constexpr UINT32 REG_AHBCLK = 0xB0000204;
constexpr UINT32 REG_CLKDIV1 = 0xB0000210;
constexpr UINT32 SPU_CKE = 1u << 25, ADO_CKE = 1u << 30, HCLK4_CKE = 1u << 24;

constexpr UINT32 SPU_EN = 1u << 0;
constexpr UINT32 SPU_SWRST = 1u << 16;
constexpr UINT32 SPU_OPEN_BIT = 1u << 26;

// CH_CTRL: the function, the parts a function 3 stores, the channel number.
constexpr UINT32 CH_FN = 0x3;
constexpr UINT32 FN_LOAD = 1, FN_STORE_WINDOW = 2, FN_STORE_PARTS = 3;
// The union of the five part bits below (0x08 + 0x10 + 0x20 + 0x40 + 0x80 = 0xF8). A new part must
// be added here too, or the store functions would not clear it.
constexpr UINT32 kPartBits = 0xF8;
constexpr UINT32 PART_PAUSE = 0x08, PART_VOLUME = 0x10, UP_PAN = 0x20, UP_DFA = 0x40, PART_EVENTS = 0x80;
constexpr unsigned CH_NO_SHIFT = 24;
constexpr UINT32 CH_NO_MASK = 0x1Fu << CH_NO_SHIFT;

// CH_PAR_1 and CH_PAR_2 fields.
constexpr UINT32 SRC_TYPE_MASK = 0x7;
constexpr unsigned PAN_R_SHIFT = 8, PAN_L_SHIFT = 16;
constexpr UINT32 PAN_MASK = 0x1F;
constexpr unsigned CH_VOL_SHIFT = 24;
constexpr UINT32 DFA_MASK = 0x1FFF;

// CH_EVENT: enable bits 0-5, status bits 8-13 (the event flags), bit 7.
constexpr UINT32 EVENT_ENABLE_MASK = 0x3F;
constexpr UINT32 EVENT_STATUS_MASK = 0x3F00;
constexpr UINT32 EVENT_BIT7 = 0x80;

constexpr UINT32 DAC_VOL_MASK = 0x3F3F;
constexpr UINT32 EQ_ON = 3u << 24;

// Matches both the 32 one-bit flags in the per-channel registers and the five-bit channel number
// in CH_CTRL.
constexpr UINT32 kChannels = 32;

// The events in the order the enable call picks one and the handler calls
// them.
constexpr UINT32 kEventOrder[] = {SPUDRV_USER_EVENT,      SPUDRV_SILENT_EVENT,      SPUDRV_LOOP_START_EVENT,
                                  SPUDRV_END_EVENT,       SPUDRV_END_ADDRESS_EVENT, SPUDRV_THRESHOLD_EVENT};

// One entry per channel and event, null until SpuDrv_EnableInt fills it. SpuDrv_DisableInt leaves
// the entry in place, so only the enable bit decides whether the handler calls it.
PFN_SPUDRV_CB_FUNC* g_pfnThresholdAddressEventCallBack[kChannels];
PFN_SPUDRV_CB_FUNC* g_pfnEndAddressEventCallBack[kChannels];
PFN_SPUDRV_CB_FUNC* g_pfnEndEventCallBack[kChannels];
PFN_SPUDRV_CB_FUNC* g_pfnLoopStartEventCallBack[kChannels];
PFN_SPUDRV_CB_FUNC* g_pfnSilentEventCallBack[kChannels];
PFN_SPUDRV_CB_FUNC* g_pfnUserEventCallBack[kChannels];

// The callback table of one event flag, or null.
PFN_SPUDRV_CB_FUNC** callbacks_of(UINT32 flag) {
  // Only an exact single flag matches; zero or a combination of flags gives null. Callers that
  // loop over kEventOrder index the result without a check, so every event in that list needs a
  // case here.
  switch (flag) {
    case SPUDRV_THRESHOLD_EVENT:
      return g_pfnThresholdAddressEventCallBack;
    case SPUDRV_END_ADDRESS_EVENT:
      return g_pfnEndAddressEventCallBack;
    case SPUDRV_END_EVENT:
      return g_pfnEndEventCallBack;
    case SPUDRV_LOOP_START_EVENT:
      return g_pfnLoopStartEventCallBack;
    case SPUDRV_SILENT_EVENT:
      return g_pfnSilentEventCallBack;
    case SPUDRV_USER_EVENT:
      return g_pfnUserEventCallBack;
    default:
      return nullptr;
  }
}

// The parameter is unsigned, so a negative channel value turns into a huge one and fails the same
// test. It has to pass before any 1u << ch, which is undefined from 32 up.
bool valid(UINT32 ch) { return ch < kChannels; }

void set_bits(UINT32 addr, UINT32 bits, bool on) { outp32(addr, on ? inp32(addr) | bits : inp32(addr) & ~bits); }

// The mask is given unshifted. The value is cut to the mask before it is shifted, so an oversized
// value loses its high bits instead of spilling into the neighbouring field.
void set_field(UINT32 addr, UINT32 mask, unsigned shift, UINT32 value) {
  outp32(addr, (inp32(addr) & ~(mask << shift)) | ((value & mask) << shift));
}

// A nonzero function field means that the last load or store is still under way. The wait has no
// time limit.
void wait_window() {
  while ((inp32(REG_SPU_CH_CTRL) & CH_FN) != 0) SYS_SPIN();
}

// Brings a channel's registers into the window. The window is one for all
// channels and the interrupt handler loads channels into it too, so every
// call that loads a channel holds interrupts off (SysIrqGuard) until it has
// stored or read what it came for.
void load(UINT32 ch) {
  wait_window();
  // The channel number is written first, while the function field is still 0, and the load is
  // started by a second write. Starting it together with a change of number would drop that order.
  outp32(REG_SPU_CH_CTRL, (inp32(REG_SPU_CH_CTRL) & ~CH_NO_MASK) | (ch << CH_NO_SHIFT));
  outp32(REG_SPU_CH_CTRL, (inp32(REG_SPU_CH_CTRL) & ~CH_FN) | FN_LOAD);
  wait_window();
}

// Stores the window's addresses, tone values and source type.
void store_window() {
  outp32(REG_SPU_CH_CTRL, (inp32(REG_SPU_CH_CTRL) & ~(CH_FN | kPartBits)) | FN_STORE_WINDOW);
  wait_window();
}

// Stores one part of the window. Every part bit but this one is cleared, so
// a part chosen by an earlier store is not stored again from a window that
// now holds another channel.
void store_part(UINT32 part) {
  outp32(REG_SPU_CH_CTRL, (inp32(REG_SPU_CH_CTRL) & ~(CH_FN | kPartBits)) | part | FN_STORE_PARTS);
  wait_window();
}

// The load is needed even though the word is overwritten: store_window writes all the addresses
// and the source type together, so the ones not being changed must already hold this channel's own
// values.
INT32 set_window_word(UINT32 ch, UINT32 addr, UINT32 value) {
  if (!valid(ch)) return -1;
  SysIrqGuard window_held;
  load(ch);
  outp32(addr, value);
  store_window();
  return 0;
}

// An invalid channel reads as 0, which the caller cannot tell from a register that really holds 0.
UINT32 get_window_word(UINT32 ch, UINT32 addr) {
  if (!valid(ch)) return 0;
  SysIrqGuard window_held;
  load(ch);
  return inp32(addr);
}

// For a field that has its own part bit. The load supplies the bits around the field, and the
// store names just the one part, so the channel's other parts are not rewritten.
INT32 set_part_field(UINT32 ch, UINT32 addr, UINT32 mask, unsigned shift, UINT32 value, UINT32 part) {
  if (!valid(ch)) return -1;
  SysIrqGuard window_held;
  load(ch);
  set_field(addr, mask, shift, value);
  store_part(part);
  return 0;
}

UINT32 get_field(UINT32 ch, UINT32 addr, UINT32 mask, unsigned shift) {
  if (!valid(ch)) return 0;
  SysIrqGuard window_held;
  load(ch);
  return (inp32(addr) >> shift) & mask;
}

// Writes the event register with the given enable bits and the given status
// bits (which a store clears), keeping bit 7, then stores the events part.
void store_events(UINT32 enables, UINT32 clear_status, bool keep_bit7) {
  UINT32 bit7 = keep_bit7 ? inp32(REG_SPU_CH_EVENT) & EVENT_BIT7 : 0;
  // With enables 0x03, status 0x0100 to clear and bit 7 set, the word written is 0x0183. Status
  // bits left at 0 here stay raised.
  outp32(REG_SPU_CH_EVENT, (enables & EVENT_ENABLE_MASK) | bit7 | (clear_status & EVENT_STATUS_MASK));
  store_part(PART_EVENTS);
}

UINT32 enables_in_window() { return inp32(REG_SPU_CH_EVENT) & EVENT_ENABLE_MASK; }

bool one_event(UINT32 flag) { return callbacks_of(flag) != nullptr; }

// Each status bit lies eight above its enable bit, so 0x0100 gives 0x01. It works on several flags
// at once as well.
UINT32 enable_bit(UINT32 flag) { return flag >> 8; }

// One step down (-1) or up (+1) of both output volumes, each kept within its
// field: a side that reached 0 (or its target) stays there.
void step_volume(UINT32 right_target, UINT32 left_target, int direction) {
  UINT32 vol = inp32(REG_SPU_DAC_VOL);
  UINT32 right = vol & 0x3F, left = (vol >> 8) & 0x3F;
  if (direction < 0) {
    right = right > 0 ? right - 1 : 0;
    left = left > 0 ? left - 1 : 0;
  } else {
    right = right < right_target ? right + 1 : right;
    left = left < left_target ? left + 1 : left;
  }
  outp32(REG_SPU_DAC_VOL, (vol & ~DAC_VOL_MASK) | right | left << 8);
}

// The pause between volume steps: n / 5 rounds of 201 empty iterations.
void delay_loop(UINT32 n) {
  for (UINT32 i = 0; i < n / 5; ++i) SYS_BUSY_LOOP(201);
}

}  // namespace

extern "C" {

INT32 SpuDrv_Open(VOID) {
  // The clocks are switched on before the unit's own registers are touched. SPU_EN stays clear
  // through the whole sequence; SpuDrv_StartPlay sets it.
  outp32(REG_AHBCLK, inp32(REG_AHBCLK) | SPU_CKE | ADO_CKE | HCLK4_CKE);
  outp32(REG_SPU_CTRL, 0);
  outp32(REG_SPU_CTRL, SPU_OPEN_BIT);
  outp32(REG_SPU_CTRL, SPU_OPEN_BIT);
  outp32(REG_SPU_CTRL, SPU_OPEN_BIT | SPU_SWRST);
  outp32(REG_SPU_CTRL, SPU_OPEN_BIT);
  outp32(REG_SPU_CH_EN, 0);
  for (UINT32 ch = 0; ch < kChannels; ++ch) {
    // The guard lives for one pass of the loop, so interrupts are held off for one channel at a
    // time and not for all 32.
    SysIrqGuard window_held;
    load(ch);
    // Turns off every event of the channel, clears the six status bits and drops bit 7, so nothing
    // raised earlier is delivered after opening.
    store_events(0, EVENT_STATUS_MASK, false);
  }
  return 0;
}

VOID SpuDrv_Close(VOID) {
  // The reset bit is pulsed low, high, low, and the unit is disabled while its clock still runs;
  // the clocks go off last. HCLK4_CKE, which SpuDrv_Open also sets, stays on.
  set_bits(REG_SPU_CTRL, SPU_SWRST, false);
  set_bits(REG_SPU_CTRL, SPU_SWRST, true);
  set_bits(REG_SPU_CTRL, SPU_SWRST, false);
  set_bits(REG_SPU_CTRL, SPU_EN, false);
  set_bits(REG_AHBCLK, SPU_CKE | ADO_CKE, false);
}

INT32 SpuDrv_ChannelOpen(E_SPUDRV_CHANNEL ch) {
  if (!valid(ch)) return -1;
  set_bits(REG_SPU_CH_EN, 1u << ch, true);
  return 0;
}

INT32 SpuDrv_ChannelClose(E_SPUDRV_CHANNEL ch) {
  if (!valid(ch)) return -1;
  set_bits(REG_SPU_CH_EN, 1u << ch, false);
  return 0;
}

BOOL SpuDrv_IsChannelEnabled(E_SPUDRV_CHANNEL ch) {
  return valid(ch) && (inp32(REG_SPU_CH_EN) & (1u << ch)) ? TRUE : FALSE;
}

INT32 SpuDrv_ChannelPause(E_SPUDRV_CHANNEL ch) {
  if (!valid(ch)) return -1;
  set_bits(REG_SPU_CH_PAUSE, 1u << ch, true);
  return 0;
}

INT32 SpuDrv_ChannelResume(E_SPUDRV_CHANNEL ch) {
  if (!valid(ch)) return -1;
  set_bits(REG_SPU_CH_PAUSE, 1u << ch, false);
  return 0;
}

VOID SpuDrv_StartPlay(VOID) { set_bits(REG_SPU_CTRL, SPU_EN, true); }

VOID SpuDrv_StopPlay(VOID) { set_bits(REG_SPU_CTRL, SPU_EN, false); }

INT32 SpuDrv_SetBaseAddress(E_SPUDRV_CHANNEL ch, UINT32 u32Address) {
  return set_window_word(ch, REG_SPU_S_ADDR, u32Address);
}

INT32 SpuDrv_SetThresholdAddress(E_SPUDRV_CHANNEL ch, UINT32 u32Address) {
  return set_window_word(ch, REG_SPU_M_ADDR, u32Address);
}

INT32 SpuDrv_SetEndAddress(E_SPUDRV_CHANNEL ch, UINT32 u32Address) {
  return set_window_word(ch, REG_SPU_E_ADDR, u32Address);
}

UINT32 SpuDrv_GetBaseAddress(E_SPUDRV_CHANNEL ch) { return get_window_word(ch, REG_SPU_S_ADDR); }

UINT32 SpuDrv_GetThresholdAddress(E_SPUDRV_CHANNEL ch) { return get_window_word(ch, REG_SPU_M_ADDR); }

UINT32 SpuDrv_GetEndAddress(E_SPUDRV_CHANNEL ch) { return get_window_word(ch, REG_SPU_E_ADDR); }

// Shares its register with the end address, as the tone pulse does with the threshold address.
// Setting a tone value therefore replaces that address for the channel, and the address getters
// then return the tone value.
INT32 SpuDrv_SetToneAmp(E_SPUDRV_CHANNEL ch, UINT32 u32Amp) { return set_window_word(ch, REG_SPU_E_ADDR, u32Amp); }

INT32 SpuDrv_SetTonePulse(E_SPUDRV_CHANNEL ch, UINT32 u32Pulse) {
  return set_window_word(ch, REG_SPU_M_ADDR, u32Pulse);
}

UINT32 SpuDrv_GetCurrentAddress(E_SPUDRV_CHANNEL ch) { return get_window_word(ch, REG_SPU_CUR_ADDR); }

UINT32 SpuDrv_GetLoopStartAddress(E_SPUDRV_CHANNEL ch) { return get_window_word(ch, REG_SPU_PA_ADDR); }

INT32 SpuDrv_SetPauseAddress_PCM16(E_SPUDRV_CHANNEL ch, UINT32 u32Address) {
  if (!valid(ch)) return -1;
  SysIrqGuard window_held;
  load(ch);
  outp32(REG_SPU_PA_ADDR, u32Address);
  // Clears the whole low half of CH_CTRL, not just the function and part bits as store_part does.
  // The channel number sits from bit 24 up and survives, so the store still goes to the channel
  // loaded above.
  outp32(REG_SPU_CH_CTRL, (inp32(REG_SPU_CH_CTRL) & ~0xFFFFu) | PART_PAUSE | FN_STORE_PARTS);
  wait_window();
  return 0;
}

UINT32 SpuDrv_GetPauseAddress_PCM16(E_SPUDRV_CHANNEL ch) { return get_window_word(ch, REG_SPU_PA_ADDR); }

INT32 SpuDrv_SetDFA(E_SPUDRV_CHANNEL ch, UINT16 u16DFA) {
  return set_part_field(ch, REG_SPU_CH_PAR_2, DFA_MASK, 0, u16DFA, UP_DFA);
}

UINT16 SpuDrv_GetDFA(E_SPUDRV_CHANNEL ch) { return (UINT16)get_field(ch, REG_SPU_CH_PAR_2, DFA_MASK, 0); }

INT32 SpuDrv_SetPAN(E_SPUDRV_CHANNEL ch, UINT16 u16PAN) {
  if (!valid(ch)) return -1;
  SysIrqGuard window_held;
  load(ch);
  // Both sides are changed in one store. The low byte of the argument is the right side and the
  // high byte the left, five bits each: 0x1F00 gives left 31 and right 0. SpuDrv_GetPAN packs them
  // back the same way.
  UINT32 par = inp32(REG_SPU_CH_PAR_1) & ~(PAN_MASK << PAN_R_SHIFT | PAN_MASK << PAN_L_SHIFT);
  par |= (u16PAN & PAN_MASK) << PAN_R_SHIFT | ((u16PAN >> 8) & PAN_MASK) << PAN_L_SHIFT;
  outp32(REG_SPU_CH_PAR_1, par);
  store_part(UP_PAN);
  return 0;
}

UINT16 SpuDrv_GetPAN(E_SPUDRV_CHANNEL ch) {
  if (!valid(ch)) return 0;
  SysIrqGuard window_held;
  load(ch);
  UINT32 par = inp32(REG_SPU_CH_PAR_1);
  return (UINT16)(((par >> PAN_R_SHIFT) & PAN_MASK) | ((par >> PAN_L_SHIFT) & PAN_MASK) << 8);
}

INT32 SpuDrv_SetSrcType(E_SPUDRV_CHANNEL ch, UINT8 u8SrcType) {
  if (!valid(ch)) return -1;
  SysIrqGuard window_held;
  load(ch);
  set_field(REG_SPU_CH_PAR_1, SRC_TYPE_MASK, 0, u8SrcType);
  // The source type shares CH_PAR_1 with pan and volume, but it has no part bit and is stored with
  // the addresses.
  store_window();
  return 0;
}

UINT16 SpuDrv_GetSrcType(E_SPUDRV_CHANNEL ch) { return (UINT16)get_field(ch, REG_SPU_CH_PAR_1, SRC_TYPE_MASK, 0); }

INT32 SpuDrv_SetChannelVolume(E_SPUDRV_CHANNEL ch, UINT8 u8Volume) {
  return set_part_field(ch, REG_SPU_CH_PAR_1, 0xFF, CH_VOL_SHIFT, u8Volume, PART_VOLUME);
}

UINT8 SpuDrv_GetChannelVolume(E_SPUDRV_CHANNEL ch) { return (UINT8)get_field(ch, REG_SPU_CH_PAR_1, 0xFF, CH_VOL_SHIFT); }

VOID SpuDrv_EqOpen(E_SPUDRV_EQ_BAND eBand, E_SPUDRV_EQ_GAIN eGain) {
  if (eBand == eSPUDRV_EQBAND_DC) {
    set_field(REG_SPU_EQGain1, 0xF, 16, eGain);
  } else if (eBand <= eSPUDRV_EQBAND_8) {
    // Four bits per band: band value 1 lands at bit 0 and value 8 at bit 28, which fills EQGain0.
    // The remaining bands go to EQGain1.
    set_field(REG_SPU_EQGain0, 0xF, 4u * (eBand - 1u), eGain);
  } else if (eBand == eSPUDRV_EQBAND_9) {
    set_field(REG_SPU_EQGain1, 0xF, 0, eGain);
  } else {
    set_field(REG_SPU_EQGain1, 0xF, 4, eGain);
  }
  set_bits(REG_SPU_DAC_PAR, EQ_ON, true);
}

VOID SpuDrv_EqClose(VOID) { set_bits(REG_SPU_DAC_PAR, EQ_ON, false); }

VOID SpuDrv_SetVolume(UINT16 u16Volume) {
  // Right volume in bits 0-5, left in bits 8-13, so 0x203F means left 32 and right 63. The other
  // bits of the argument are ignored and those of the register kept.
  outp32(REG_SPU_DAC_VOL, (inp32(REG_SPU_DAC_VOL) & ~DAC_VOL_MASK) | (u16Volume & DAC_VOL_MASK));
}

UINT16 SpuDrv_GetVolume(VOID) { return (UINT16)(inp32(REG_SPU_DAC_VOL) & DAC_VOL_MASK); }

UINT32 SpuDrv_SetSampleRate(UINT32 u32SystemClock, UINT32 SampleRate) {
  if (SampleRate == 0) return 0;
  set_bits(REG_AHBCLK, SPU_CKE | ADO_CKE, true);
  // The total divider wanted, rounded down. A clock of 96000000 and a rate of 48000 give 96000000
  // / 6144000 = 15.
  UINT32 a = u32SystemClock / (SampleRate * 128);
  // A divider of 0 would make n1 - 1 wrap below and the rate calculation divide by zero.
  if (a == 0) a = 1;
  UINT32 n0 = 0, n1 = a;
  // A divider too large for N1 alone is split into (n0 + 1) * n1. For a = 300, n0 is 1 and n1 is
  // 150. The limits on both keep them within their register fields, so a very large divider ends
  // at 8 * 256.
  if (a > 255) {
    n0 = a / 255;
    if (n0 > 7) n0 = 7;  // ADO_N0 has three bits
    n1 = a / (n0 + 1);
    if (n1 > 256) n1 = 256;  // ADO_N1 (N1 - 1) has eight
  }
  // A divider change clicks: the output is faded out before and in after.
  UINT32 vol = inp32(REG_SPU_DAC_VOL);
  UINT32 right = vol & 0x3F, left = (vol >> 8) & 0x3F;
  // The louder side sets the number of steps. With right 10 and left 4, the left side reaches 0
  // after four steps and waits there; on the way up it stops at 4 while the right goes on to 10.
  UINT32 steps = right > left ? right : left;
  for (UINT32 i = 0; i < steps; ++i) {
    step_volume(right, left, -1);
    delay_loop(240);
  }
  UINT32 div = inp32(REG_CLKDIV1) & ~(0x7u << 16 | 0x3u << 19 | 0xFFu << 24);
  outp32(REG_CLKDIV1, div | n0 << 16 | 3u << 19 | (n1 - 1) << 24);
  for (UINT32 i = 0; i < steps; ++i) {
    step_volume(right, left, +1);
    delay_loop(240);
  }
  UINT32 rate = u32SystemClock / ((n0 + 1) * n1 * 128);
  if (rate == 0) return 0;
  // Makes up for the rounding of the divider, with 1024 standing for an exact match. In the
  // example above the real rate is 96000000 / (15 * 128) = 50000, and 48000 * 1024 / 50000 gives
  // 983. The product is taken in 64 bits because it can exceed 32. Only channels 0 and 1 are
  // adjusted, and the function returns the real rate, not the one asked for.
  UINT16 dfa = (UINT16)((UINT64)SampleRate * 1024 / rate);
  SpuDrv_SetDFA(eSPUDRV_CHANNEL_0, dfa);
  SpuDrv_SetDFA(eSPUDRV_CHANNEL_1, dfa);
  return rate;
}

INT32 SpuDrv_UploadChannelContents(E_SPUDRV_CHANNEL ch) {
  if (!valid(ch)) return -1;
  load(ch);
  return 0;
}

INT32 SpuDrv_ChannelCtrl(S_CHANNEL_CTRL* psChannelCtrl) {
  if (psChannelCtrl == nullptr || !valid(psChannelCtrl->u32ChannelIndex)) return -1;
  SysIrqGuard window_held;
  E_SPUDRV_CHANNEL ch = (E_SPUDRV_CHANNEL)psChannelCtrl->u32ChannelIndex;
  SpuDrv_SetChannelVolume(ch, psChannelCtrl->u8ChannelVolume);
  SpuDrv_SetPAN(ch, psChannelCtrl->u16PAN);
  // Volume and pan have been stored as parts by the two calls above. The channel is loaded afresh
  // so that the source type is merged into the current CH_PAR_1, and one window store then takes
  // it along with the three addresses. The channel is not enabled here.
  load(ch);
  set_field(REG_SPU_CH_PAR_1, SRC_TYPE_MASK, 0, psChannelCtrl->u8DataFormat);
  outp32(REG_SPU_S_ADDR, psChannelCtrl->u32SrcBaseAddr);
  outp32(REG_SPU_M_ADDR, psChannelCtrl->u32SrcThresholdAddr);
  outp32(REG_SPU_E_ADDR, psChannelCtrl->u32SrcEndAddr);
  store_window();
  return 0;
}

INT32 SpuDrv_EnableInt(E_SPUDRV_CHANNEL ch, UINT32 u32Flags, PFN_SPUDRV_CB_FUNC* pfnCallBack) {
  if (!valid(ch)) return -1;
  SysIrqGuard window_held;
  for (UINT32 flag : kEventOrder) {
    // One call enables one event: the first in kEventOrder that is present in the flags. With the
    // end and threshold flags together, only the end event is enabled and gets the callback. If
    // none matches, nothing changes and the result is still 0.
    if (!(u32Flags & flag)) continue;
    load(ch);
    store_events(enables_in_window() | enable_bit(flag), 0, true);
    // The entry is written after the enable bit; the guard keeps the handler from running in
    // between with the old callback.
    callbacks_of(flag)[ch] = pfnCallBack;
    return 0;
  }
  return 0;
}

INT32 SpuDrv_DisableInt(E_SPUDRV_CHANNEL ch, UINT32 u32Flags) {
  if (!valid(ch)) return -1;
  SysIrqGuard window_held;
  load(ch);
  // Unlike SpuDrv_EnableInt, this takes several flags in one call. Raised status bits are left as
  // they are.
  store_events(enables_in_window() & ~enable_bit(u32Flags & EVENT_STATUS_MASK), 0, true);
  return 0;
}

INT32 SpuDrv_ClearInt(E_SPUDRV_CHANNEL ch, UINT32 u32Flags) {
  if (!valid(ch)) return -1;
  SysIrqGuard window_held;
  load(ch);
  UINT32 enables = enables_in_window();
  for (UINT32 flag : kEventOrder)
    if (u32Flags & flag) store_events(enables, flag, true);
  // A last store with no status bit set drops bit 7, which the stores in the loop keep. The
  // enables read at the start are written back each time, so clearing an event does not disable
  // it.
  store_events(enables, 0, false);
  return 0;
}

INT32 SpuDrv_PollInt(E_SPUDRV_CHANNEL ch, UINT32 u32Flag) {
  if (!valid(ch)) return 0;
  // Exactly one flag must be given; zero or a combination returns -2. The status is read whether
  // or not the event is enabled, and polling does not clear it.
  if (!one_event(u32Flag)) return -2;
  SysIrqGuard window_held;
  load(ch);
  return (inp32(REG_SPU_CH_EVENT) & u32Flag) ? 1 : 0;
}

BOOL SpuDrv_IsIntEnabled(E_SPUDRV_CHANNEL ch, UINT32 u32Flag) {
  if (!valid(ch) || !one_event(u32Flag)) return FALSE;
  SysIrqGuard window_held;
  load(ch);
  return (inp32(REG_SPU_CH_EVENT) & enable_bit(u32Flag)) ? TRUE : FALSE;
}

// Each pending channel's raised events are taken from its event register,
// their callbacks run in the fixed order, and storing the register back
// clears exactly those. The threshold callback gets the ring's first half
// (base to threshold), the end-address callback its second half: the half
// the head has just played. The others get the base.
VOID SpuDrv_IntHandler(VOID) {
  UINT32 pending = inp32(REG_SPU_CH_IRQ);
  for (UINT32 ch = 0; ch < kChannels; ++ch) {
    if (!(pending & (1u << ch))) continue;
    load(ch);
    UINT32 events = inp32(REG_SPU_CH_EVENT);
    // Both addresses are read before any callback runs, since a callback that uses this driver may
    // bring another channel into the window.
    UINT8* base = (UINT8*)(UINTPTR)inp32(REG_SPU_S_ADDR);
    UINT8* half = (UINT8*)(UINTPTR)inp32(REG_SPU_M_ADDR);
    for (UINT32 flag : kEventOrder) {
      if (!(events & flag) || !(events & enable_bit(flag))) continue;
      PFN_SPUDRV_CB_FUNC* callback = callbacks_of(flag)[ch];
      if (callback != nullptr) callback(flag == SPUDRV_END_ADDRESS_EVENT ? half : base);
    }
    // A callback may have moved the window, so the channel is loaded again. The enables are also
    // read again, which preserves an event that the callback switched on or off. Only status bits
    // seen in the first reading are cleared; one raised during the callbacks stays pending.
    load(ch);
    store_events(enables_in_window(), events & EVENT_STATUS_MASK, true);
  }
  // Writes back just the channel bits read at the start, not the register's present contents, so a
  // channel flagged during the loop is not included.
  outp32(REG_SPU_CH_IRQ, pending);
}

}  // extern "C"
