// Register driver of the display controller: one read-modify-write per
// field, the frame-buffer allocation, the MPU register cycles and the
// interrupt callbacks. The frame-buffer pointers belong to the top level
// (vpost_frame.cpp).

#include <stdlib.h>
#include <string.h>

#include "vpost.h"
#include "vpost_regs.h"

using namespace vpost_regs;

namespace {

// Compared with later requests, so it keeps the size of the real block even when a smaller frame
// reuses it. vpostFreeVABuffer leaves it as it is: it is read only while g_VAOrigFrameBuf is set.
UINT32 g_nFrameBufferSize;  // bytes allocated: the panel's frame-buffer size + 256

// Callbacks in the order of the status bits: HINT, VINT, TV field, MPU complete.
constexpr unsigned kSources = 4;
// The position here is the index into g_pfnVpostCallback, and vpostISR walks it upwards, so the
// order also decides which callback runs first when several sources are pending.
constexpr UINT32 kSourceValue[kSources] = {eDRVVPOST_HINT, eDRVVPOST_VINT, eDRVVPOST_TVFIELDINT, eDRVVPOST_MPUCPLINT};
// Starts out all null; vpostISR skips the call for a null slot but still clears its status bit.
PFN_DRVVPOST_INT_CALLBACK g_pfnVpostCallback[kSources];

// Each status bit has its enable bit 16 places higher: 0x10 for MPU complete pairs with 0x100000.
// Bit 3 belongs to neither mask.
constexpr UINT32 kIntStatus = 0x17;              // bits 0, 1, 2, 4
constexpr UINT32 kIntEnable = kIntStatus << 16;  // bits 16, 17, 18, 20

// Both the alignment of the frame start and the slack added to each allocation. Rounding up skips
// at most 255 bytes, so the whole frame still fits behind the aligned start.
constexpr UINT32 kFrameAlign = 256;

// The address rounded up to the next multiple of 'align'.
UINT32 shift_pointer(UINT32 ptr, UINT32 align) { return ptr % align == 0 ? ptr : ptr + align - ptr % align; }

UINT32 uncached(const void* ptr) { return (UINT32)(UINTPTR)SYS_UNCACHED(ptr); }

// The slot of a single source, or kSources for anything else.
unsigned slot_of(E_DRVVPOST_INT source) {
  // The comparison is exact, so a mask that combines two sources matches no slot and comes back as
  // kSources, which vpostInstallCallBack refuses.
  for (unsigned slot = 0; slot < kSources; ++slot)
    if (kSourceValue[slot] == source) return slot;
  return kSources;
}

// The pin functions of an LCD data bus: 'gpd' holds the sync and DE pins.
void set_data_bus_pins(E_DRVVPOST_DATABUS bus, UINT32 gpd) {
  // Must come before the first write: the default case below would otherwise treat an unknown bus
  // as 24 bits wide.
  if (bus > eDRVVPOST_DATA_24BITS) return;
  set_bits(REG_GPBFUN, 0xC0000000u);
  switch (bus) {
    case eDRVVPOST_DATA_8BITS:
      set_bits(REG_GPCFUN, 0xFFFFu);
      break;
    case eDRVVPOST_DATA_9BITS:
      set_bits(REG_GPCFUN, 0x3FFFFu);
      break;
    case eDRVVPOST_DATA_16BITS:
      outp32(REG_GPCFUN, 0xFFFFFFFFu);
      break;
    case eDRVVPOST_DATA_18BITS:
      outp32(REG_GPCFUN, 0xFFFFFFFFu);
      set_bits(REG_GPEFUN, 0xFu);
      break;
    default:  // 24 bits
      // Bits 14-25 are six two-bit fields, each set to 2. They need a masked write, since plain
      // set_bits could not turn a 3 left there into a 2; bits 30-31 set above lie outside the
      // mask.
      set_field(REG_GPBFUN, 0xFFFu << 14, 0x2AA8000u);
      outp32(REG_GPCFUN, 0xFFFFFFFFu);
      set_bits(REG_GPEFUN, 0xFu);
      break;
  }
  set_bits(REG_GPDFUN, gpd);
}

// A start, end or offset register of the OSD windows: vertical in bits
// 16-25, horizontal in bits 0-9, the other bits kept.
void set_osd_point(UINT32 reg, UINT16 vertical, UINT16 horizontal) {
  set_field(reg, 0x03FF03FFu, (UINT32)(vertical & 0x3FF) << 16 | (horizontal & 0x3FFu));
}

// Refresh on, then the MPU bus from register cycles to frame transfers:
// continuous or a single frame.
void start_mpu_transfer(bool continuous) {
  // MPU_ON is cleared before DIS_SEL changes and set again as the last step, so the transfer is
  // switched on with its mode already in place. CMD_DISn has to be low here; the register cycles
  // below and vpostVAStopTriggerMPU set it.
  set_bits(REG_LCM_LCDCCtl, LCDCCtl_LCDRUN);
  clear_bits(REG_LCM_MPUCMD, MPUCMD_MPU_RWn | MPUCMD_MPU_ON | MPUCMD_MPU_CS | MPUCMD_CMD_DISn);
  if (continuous)
    set_bits(REG_LCM_MPUCMD, MPUCMD_DIS_SEL);
  else
    clear_bits(REG_LCM_MPUCMD, MPUCMD_DIS_SEL);
  clear_bits(REG_LCM_MPUCMD, MPUCMD_CMD_DISn);
  set_bits(REG_LCM_MPUCMD, MPUCMD_MPU_ON);
}

}  // namespace

extern "C" {

// ---- Refresh and triggers ----

void vpostVAStartTrigger(void) { set_bits(REG_LCM_LCDCCtl, LCDCCtl_LCDRUN); }

// Touches only the run bit: the frame buffer, timing and format stay programmed, so
// vpostVAStartTrigger alone resumes the refresh.
void vpostVAStopTrigger(void) { clear_bits(REG_LCM_LCDCCtl, LCDCCtl_LCDRUN); }

void vpostVAStartTrigger_MPUContinue(void) { start_mpu_transfer(true); }

void vpostVAStartTrigger_MPUSingle(void) { start_mpu_transfer(false); }

// Leaves LCDRUN and MPU_ON alone; start_mpu_transfer undoes this by clearing CMD_DISn again.
void vpostVAStopTriggerMPU(void) { set_bits(REG_LCM_MPUCMD, MPUCMD_CMD_DISn); }

// ---- Frame buffer ----

BOOL vpostAllocVABuffer(PLCDFORMATEX plcdformatex, UINT32 nBytesPixel) {
  (void)nBytesPixel;  // the size comes from the record
  // A size whose alignment slack wraps would allocate a sliver and point the
  // controller past it.
  if (plcdformatex->nFrameBufferSize > 0xFFFFFFFFu - kFrameAlign) return FALSE;
  // For a frame of 153600 bytes this is 153856. The check above limits the size to 0xFFFFFEFF,
  // whose sum is exactly 0xFFFFFFFF.
  const UINT32 needed = plcdformatex->nFrameBufferSize + kFrameAlign;
  // A block the driver already holds may still be drawn into by whoever took
  // it from vpostGetFrameBuffer, so it is never freed here: one large enough
  // serves again, a larger one is refused until vpostFreeVABuffer.
  if (g_VAOrigFrameBuf != NULL) {
    // Measured against the block as first allocated, not the last frame shown: after a large frame
    // and then a small one, the large size is still accepted.
    if (needed > g_nFrameBufferSize) return FALSE;
  } else {
    // The globals change only once malloc has succeeded, so a failure leaves the driver holding no
    // block and a later call can try again.
    UINT32* block = static_cast<UINT32*>(malloc(needed));
    if (block == NULL) return FALSE;
    g_VAOrigFrameBuf = block;
    g_nFrameBufferSize = needed;
  }
  // Clears the whole block, slack included, through the uncached alias, so the zeros go to the
  // memory the controller scans instead of waiting in the data cache. A reused block loses its old
  // picture here.
  memset(SYS_UNCACHED(g_VAOrigFrameBuf), 0, g_nFrameBufferSize);
  UINT32 start = shift_pointer((UINT32)(UINTPTR)g_VAOrigFrameBuf, kFrameAlign);
  outp32(REG_LCM_FSADDR, start);
  // The end is the address just past the last frame byte and follows the size of this request,
  // which may be smaller than the block held.
  outp32(REG_FEADDR, start + plcdformatex->nFrameBufferSize);
  // Drawing code gets the uncached view of the same start address, so its pixels need no cache
  // flush before they are scanned. This pointer may lie inside the block; only g_VAOrigFrameBuf
  // may be passed to free.
  g_VAFrameBuf = (UINT32*)SYS_UNCACHED((UINTPTR)start);
  return TRUE;
}

// Allocates nothing and takes no ownership: g_VAOrigFrameBuf is left alone, so vpostFreeVABuffer
// does not free the caller's memory. The address is programmed as given, without rounding, and the
// end address register is not written.
BOOL vpostAllocVABufferFromAP(UINT32* pFramebuf) {
  g_VAFrameBuf = (UINT32*)SYS_UNCACHED(pFramebuf);
  outp32(REG_LCM_FSADDR, (UINT32)(UINTPTR)pFramebuf);
  return TRUE;
}

// Refresh should be off first, as panel_deinit arranges, because the address registers still point
// at the freed block. A second call does nothing more, and a caller's buffer is merely forgotten.
BOOL vpostFreeVABuffer(void) {
  if (g_VAOrigFrameBuf != NULL) free(g_VAOrigFrameBuf);
  g_VAOrigFrameBuf = NULL;
  g_VAFrameBuf = NULL;
  return TRUE;
}

// Works on the block the driver allocated, not on g_VAFrameBuf, so it returns FALSE when the only
// buffer in use came from the caller.
BOOL vpostClearVABuffer(void) {
  if (g_VAOrigFrameBuf == NULL) return FALSE;
  memset(SYS_UNCACHED(g_VAOrigFrameBuf), 0, g_nFrameBufferSize);
  return TRUE;
}

void vpostSetFrameBuffer_BaseAddress(UINT32 u32BufferAddress) {
  outp32(REG_LCM_FSADDR, uncached((const void*)(UINTPTR)u32BufferAddress));
}

// ---- LCD type and interface ----

void vpostSetLCDEnable(BOOL bYUVBL, UINT8 ucVASrcType, BOOL bLCDRun) {
  // Byte order, frame format and run bit change in a single register write, so refresh cannot
  // start with the old format. The format sits in bits 1-3: a value of 5 is written as 0xA.
  set_field(REG_LCM_LCDCCtl, LCDCCtl_YUVBL | LCDCCtl_FBDS | LCDCCtl_LCDRUN,
            (bYUVBL ? LCDCCtl_YUVBL : 0) | (UINT32)(ucVASrcType & 7) << 1 | (bLCDRun ? LCDCCtl_LCDRUN : 0));
}

void vpostSetLCDConfig(BOOL bLCDSynTv, UINT8 u8LCDDataSel, UINT8 u8LCDTYPE) {
  set_field(REG_LCM_LCDCPrm, LCDCPrm_LCDSynTv | 7u << 2 | LCDCPrm_LCDTYPE,
            (bLCDSynTv ? LCDCPrm_LCDSynTv : 0) | (UINT32)(u8LCDDataSel & 7) << 2 | (u8LCDTYPE & 3u));
}

void vpostsetLCM_TimingType(E_DRVVPOST_TIMING_TYPE eTimingTpye) {
  set_field(REG_LCM_LCDCPrm, LCDCPrm_LCDSynTv, eTimingTpye == eDRVVPOST_SYNC_TV ? LCDCPrm_LCDSynTv : 0);
}

void vpostSetLCM_TypeSelect(E_DRVVPOST_LCM_TYPE eType) { set_field(REG_LCM_LCDCPrm, LCDCPrm_LCDTYPE, eType & 3u); }

// The serial choice goes into bits 2-3 of REG_LCM_LCDCPrm, whereas the parallel one goes into bits
// 20-21 of REG_LCM_LCDCCtl; sync_panel_setup calls just the one that fits the panel.
void vpostSetSerialSyncLCM_Interface(E_DRVVPOST_8BIT_SYNCLCM_INTERFACE eInterface) {
  set_field(REG_LCM_LCDCPrm, LCDCPrm_LCDDataSel, (UINT32)(eInterface & 3) << 2);
}

void vpostSetSerialSyncLCM_ColorOrder(E_DRVVPOST_SERAIL_SYNCLCM_COLOR_ORDER eEvenLineOrder,
                                      E_DRVVPOST_SERAIL_SYNCLCM_COLOR_ORDER eOddLineOrder) {
  // Even lines use bits 6-7 and odd lines bits 4-5: even order 2 with odd order 1 gives 0x90.
  set_field(REG_LCM_LCDCPrm, LCDCPrm_SRGB_EL_SEL, (UINT32)(eEvenLineOrder & 3) << 6);
  set_field(REG_LCM_LCDCPrm, LCDCPrm_SRGB_OL_SEL, (UINT32)(eOddLineOrder & 3) << 4);
}

void vpostSetSerialSyncLCM_CCIR656ModeSelect(E_DRVVPOST_CCIR656_MODE eMode) {
  set_field(REG_LCM_LCDCCtl, LCDCCtl_HAW_656, (UINT32)(eMode & 1) << 30);
}

void vpostSetParalelSyncLCM_Interface(E_DRVVPOST_PARALLEL_SYNCLCM_INTERFACE eInterface) {
  set_field(REG_LCM_LCDCCtl, LCDCCtl_PRDB_SEL, (UINT32)(eInterface & 3) << 20);
}

void vpostSetFrameBuffer_DataType(E_DRVVPOST_FRAME_DATA_TYPE eType) {
  set_field(REG_LCM_LCDCCtl, LCDCCtl_FBDS, (UINT32)(eType & 7) << 1);
}

void vpostSetYUVEndianSelect(E_DRVVPOST_ENDIAN eEndian) {
  set_field(REG_LCM_LCDCCtl, LCDCCtl_YUVBL, (UINT32)(eEndian & 1) << 16);
}

void vpostSetLCM_ImageSource(E_DRVVPOST_IMAGE_SOURCE eSource) {
  set_field(REG_LCM_TVCtl, TVCtl_LCDSrc, (UINT32)eSource << 10);
}

void vpostSetTVEnableConfig(UINT8 u8FBSIZE, UINT8 u8LCDSource, UINT8 u8TVSource, BOOL bNotchEnable, BOOL bTvDAC,
                            BOOL bTvInter, BOOL bTvSystem, BOOL bTvEncoderEnable) {
  set_field(REG_LCM_TVCtl,
            TVCtl_FBSIZE | TVCtl_LCDSrc | TVCtl_TvSrc | TVCtl_NotchE | TVCtl_Tvdac | TVCtl_TvInter | TVCtl_TvSys |
                TVCtl_TvEncoder,
            (UINT32)u8FBSIZE << 14 | (UINT32)u8LCDSource << 10 | (UINT32)u8TVSource << 8 |
                (bNotchEnable ? TVCtl_NotchE : 0) | (bTvDAC ? TVCtl_Tvdac : 0) | (bTvInter ? TVCtl_TvInter : 0) |
                (bTvSystem ? TVCtl_TvSys : 0) | (bTvEncoderEnable ? TVCtl_TvEncoder : 0));
}

// ---- Sync LCD timing ----

void vpostSetSyncLCM_HTiming(S_DRVVPOST_SYNCLCM_HTIMING* psHTiming) {
  // The register holds each value minus one; a 0 wraps within its byte.
  UINT32 pulse = (psHTiming->u8PulseWidth - 1u) & 0xFF, back = (psHTiming->u8BackPorch - 1u) & 0xFF,
         front = (psHTiming->u8FrontPorch - 1u) & 0xFF;
  // Pulse 10, back porch 20 and front porch 5 are stored as 9, 19 and 4, giving 0x091304.
  set_field(REG_LCM_TCON1, 0xFFFFFFu, pulse << 16 | back << 8 | front);
}

// Unlike the horizontal values these are stored without the minus one: 2, 3 and 4 give 0x020304.
void vpostSetSyncLCM_VTiming(S_DRVVPOST_SYNCLCM_VTIMING* psVTiming) {
  set_field(REG_LCM_TCON2, 0xFFFFFFu,
            (UINT32)psVTiming->u8PulseWidth << 16 | (UINT32)psVTiming->u8BackPorch << 8 | psVTiming->u8FrontPorch);
}

void vpostSetSyncLCM_ImageWindow(S_DRVVPOST_SYNCLCM_WINDOW* psWindow) {
  // A line of 408 clocks is stored as 407. Zero is kept at zero, since subtracting one would fill
  // the upper half with ones.
  UINT32 clocks = psWindow->u16ClockPerLine ? psWindow->u16ClockPerLine - 1u : 0;
  outp32(REG_LCM_TCON3, clocks << 16 | psWindow->u16LinePerPanel);
  // The width has 11 bits here, so 2047 is the largest that fits. REG_LCM_TCON4 also holds the
  // polarity bits, and writing only the field lets the two setters run in either order.
  set_field(REG_LCM_TCON4, 0x7FFu << 16, (UINT32)(psWindow->u16PixelPerLine & 0x7FF) << 16);
}

void vpostSetSyncLCM_SignalPolarity(S_DRVVPOST_SYNCLCM_POLARITY* psPolarity) {
  // The flags are inverted on the way in: a true flag clears its bit. All four false give 0xF, all
  // four true give 0.
  set_field(REG_LCM_TCON4, TCON4_POLARITY,
            (psPolarity->bIsVsyncActiveLow ? 0 : 8u) | (psPolarity->bIsHsyncActiveLow ? 0 : 4u) |
                (psPolarity->bIsVDenActiveLow ? 0 : 2u) | (psPolarity->bIsDClockRisingEdge ? 0 : 1u));
}

// ---- MPU LCDs ----

void vpostSetMPULCM_ImageWindow(S_DRVVPOST_MPULCM_WINDOW* psWindow) {
  // Width and height go in as given, with no minus one for the width as in the sync window, and
  // the copy in REG_LCM_TCON4 is 10 bits wide instead of 11.
  outp32(REG_LCM_TCON3, (UINT32)psWindow->u16PixelPerLine << 16 | psWindow->u16LinePerPanel);
  set_field(REG_LCM_TCON4, 0x3FFu << 16, (UINT32)(psWindow->u16PixelPerLine & 0x3FF) << 16);
}

void vpostSetMPULCM_TimingConfig(S_DRVVPOST_MPULCM_TIMING* psTiming) {
  outp32(REG_LCM_MPUTS, (UINT32)psTiming->u8CSnF2DCt << 24 | (UINT32)psTiming->u8WRnR2CSnRt << 16 |
                            (UINT32)psTiming->u8WRnLWt << 8 | psTiming->u8CSnF2WRnFt);
}

void vpostSetMPULCM_BusModeSelect(E_DRVVPOST_MPULCM_DATABUS eBusMode) {
  set_field(REG_LCM_MPUCMD, MPUCMD_MPU_SI_SEL, (UINT32)(eBusMode & 0xF) << 16);
}

void vpostMPULCDWriteAddr16Bit(unsigned short u16AddrIndex) {
  // Call this before the data write or read that is meant for the index; the busy loop holds the
  // caller back before that next cycle.
  mpu_write_index(u16AddrIndex);
  SYS_BUSY_LOOP(1000);
}

void vpostMPULCDWriteData16Bit(unsigned short u16WriteData) {
  clear_bits(REG_LCM_MPUCMD, MPUCMD_MPU_RWn | MPUCMD_MPU_ON | MPUCMD_MPU_CS);
  set_bits(REG_LCM_MPUCMD, MPUCMD_WR_RS);
  set_bits(REG_LCM_MPUCMD, MPUCMD_CMD_DISn);
  clear_bits(REG_LCM_MPUCMD, MPUCMD_MPU_RWn);
  // The value must be in the command field before mpu_run_cycle, with WR_RS already high for data
  // and MPU_RWn low for a write.
  set_field(REG_LCM_MPUCMD, MPUCMD_MPU_CMD, u16WriteData);
  mpu_run_cycle();
  clear_bits(REG_LCM_MPUCMD, MPUCMD_MPU_ON);
  set_bits(REG_LCM_MPUCMD, MPUCMD_MPU_CS);
}

UINT16 vpostMPULCDReadData16Bit(void) {
  clear_bits(REG_LCM_MPUCMD, MPUCMD_MPU_RWn | MPUCMD_WR_RS | MPUCMD_MPU_ON | MPUCMD_MPU_CS);
  // MPU_RWn high makes this a read; WR_RS is high as in the data write.
  set_bits(REG_LCM_MPUCMD, MPUCMD_WR_RS | MPUCMD_CMD_DISn | MPUCMD_MPU_RWn);
  mpu_run_cycle();
  // Picked up after the cycle has run and before MPU_ON is dropped, from the same field that
  // writes use for their data.
  UINT16 value = (UINT16)(inp32(REG_LCM_MPUCMD) & MPUCMD_MPU_CMD);
  clear_bits(REG_LCM_MPUCMD, MPUCMD_MPU_ON);
  set_bits(REG_LCM_MPUCMD, MPUCMD_MPU_CS | MPUCMD_WR_RS);
  return value;
}

// ---- Data-bus pins ----

void vpostSetDataBusPin(E_DRVVPOST_DATABUS eDataBus) { set_data_bus_pins(eDataBus, 0xFC0000u); }
// Leaves out bits 22-23, the DE part of the full mask; vpostSetDataBusPin_onlyDE sets just those
// two, and both masks together make 0xFC0000.
void vpostSetDataBusPin_noDE(E_DRVVPOST_DATABUS eDataBus) { set_data_bus_pins(eDataBus, 0x3C0000u); }
void vpostSetDataBusPin_onlyDE(E_DRVVPOST_DATABUS eDataBus) { set_data_bus_pins(eDataBus, 0xC00000u); }

// ---- Interrupts ----

void vpostEnableInt(E_DRVVPOST_INT eInt) { set_field(REG_LCM_LCDCInt, kIntEnable, (UINT32)(eInt & kIntStatus) << 16); }

void vpostDisableInt(E_DRVVPOST_INT eInt) {
  set_field(REG_LCM_LCDCInt, kIntEnable, (UINT32)(~eInt & kIntStatus) << 16);
}

// The mask keeps the argument away from the enable bits, so acknowledging a source does not switch
// it off.
void vpostClearInt(E_DRVVPOST_INT eInt) { clear_bits(REG_LCM_LCDCInt, eInt & kIntStatus); }

// With several sources in the argument the answer is TRUE as soon as one of them is enabled.
BOOL vpostIsIntEnabled(E_DRVVPOST_INT eInt) {
  return (inp32(REG_LCM_LCDCInt) & ((UINT32)(eInt & kIntStatus) << 16)) ? TRUE : FALSE;
}

int vpostInstallCallBack(E_DRVVPOST_INT eIntSource, PFN_DRVVPOST_INT_CALLBACK pfnCallback,
                         PFN_DRVVPOST_INT_CALLBACK* pfnOldCallback) {
  unsigned slot = slot_of(eIntSource);
  if (slot == kSources) return 1;
  // A caller that does not want the old callback may pass null.
  if (pfnOldCallback != NULL) *pfnOldCallback = g_pfnVpostCallback[slot];
  // Stored before the handler is installed, so the first interrupt already finds it. Passing null
  // removes a callback. The source itself still has to be enabled in the controller, which this
  // function does not do.
  g_pfnVpostCallback[slot] = pfnCallback;
  sysInstallISR(IRQ_LEVEL_1, IRQ_VPOST, (PVOID)vpostISR);
  sysEnableInterrupt(IRQ_VPOST);
  return 0;
}

void vpostISR(void) {
  // Read once for the whole pass: a source that becomes pending during a callback is not looked at
  // until the next interrupt.
  UINT32 status = inp32(REG_LCM_LCDCInt);
  for (unsigned slot = 0; slot < kSources; ++slot) {
    UINT32 bit = kSourceValue[slot];
    if ((status & bit) == 0) continue;
    if ((status & (bit << 16)) != 0 && g_pfnVpostCallback[slot] != NULL) g_pfnVpostCallback[slot](NULL, bit);
    // Runs after the callback, and also for a source that is disabled or has none, so its status
    // does not stay pending.
    vpostClearInt((E_DRVVPOST_INT)bit);
  }
}

// ---- On-screen display layer ----

void vpostSetOSD_Enable(void) { set_bits(REG_LCM_OSD_CTL, OSD_CTL_OSD_EN); }
void vpostSetOSD_Disable(void) { clear_bits(REG_LCM_OSD_CTL, OSD_CTL_OSD_EN); }
void vpostSetOSD_Transparent_Enable(void) { set_bits(REG_LCM_OSD_CTL, OSD_CTL_TRANSPARENT); }
void vpostSetOSD_Transparent_Disable(void) { clear_bits(REG_LCM_OSD_CTL, OSD_CTL_TRANSPARENT); }

void vpostSetOSD_DataType(E_DRVVPOST_OSD_DATA_TYPE eType) {
  set_field(REG_LCM_OSD_CTL, OSD_CTL_OSD_FSEL, (UINT32)(eType & 0xF) << 24);
}

int vpostSetOSD_Transparent(E_DRVVPOST_OSD_TRANSPARENT_DATA_TYPE eType, UINT32 u32Pattern) {
  // Refused before the register is touched. An accepted type is not stored; the layer's format is
  // set by vpostSetOSD_DataType.
  if (eType > eDRVVPOST_OSD_TRANSPARENT_RGB888) return -1;
  // Only the colour field: a wider pattern must not switch the layer or its format.
  set_field(REG_LCM_OSD_CTL, OSD_CTL_OSD_TC, u32Pattern);
  return 0;
}

void vpostSetOSD_Size(S_DRVVPOST_OSD_SIZE* psSize) {
  // Stored minus one in 10 bits each: 240 lines of 320 pixels give 0x00EF013F, and a size of 0
  // wraps to 0x3FF.
  set_field(REG_LCM_OSD_SIZE, 0x03FF03FFu, ((psSize->u16VSize - 1u) & 0x3FF) << 16 | ((psSize->u16HSize - 1u) & 0x3FF));
}

void vpostSetOSD_Pos(S_DRVVPOST_OSD_POS* psPos) {
  // Positions are stored as given, without the minus one that vpostSetOSD_Size applies.
  set_osd_point(REG_LCM_OSD_SP, psPos->u16VStart_1st, psPos->u16HStart_1st);
  set_osd_point(REG_LCM_OSD_BEP, psPos->u16VEnd_1st, psPos->u16HEnd_1st);
  set_osd_point(REG_LCM_OSD_BO, psPos->u16VOffset_2nd, psPos->u16HOffset_2nd);
}

// The address is written unchanged, with no alignment and no uncached alias, and the buffer stays
// the caller's.
void vpostSetOSD_BaseAddress(UINT32 u32BufferAddress) { outp32(REG_LCM_OSD_ADDR, u32BufferAddress); }

}  // extern "C"
