// Register driver of the enhanced DMA controller (five channels).

#include "EdmaDrv.h"

#include "syslib.h"

namespace {

// The channels' register blocks lie 0x100 apart from this base, so the IER of channel 2 is at
// 0xB0008000 + 0x200 + 0x20 = 0xB0008220.
constexpr UINT32 kEdmaBase = 0xB0008000;
constexpr UINT32 kChannelStride = 0x100;
constexpr UINT32 kChannels = 5;

// Channel registers (offsets).
constexpr UINT32 CSR = 0x00, SAR = 0x04, DAR = 0x08, BCR = 0x0C, SGAR = 0x10;
constexpr UINT32 CSAR = 0x14, CDAR = 0x18, CBCR = 0x1C, IER = 0x20, ISR = 0x24;
constexpr UINT32 CTCSR = 0x28, SASOCR = 0x2C, DASOCR = 0x30, POINT = 0x3C, SBUF0 = 0x80;

// System registers.
constexpr UINT32 REG_EDSSR = 0xB000002C;
constexpr UINT32 REG_AHBCLK = 0xB0000204;
// Clock gate of channel 0; the gate of channel n is this bit shifted left by n, so channels 0 to 4
// use bits 10 to 14.
constexpr UINT32 EDMA0_CKE = 1u << 10;

// CSR fields.
constexpr UINT32 EDMACEN = 1u << 0;
constexpr UINT32 SW_RST = 1u << 1;
constexpr unsigned MODE_SHIFT = 2;
constexpr unsigned SRC_DIR_SHIFT = 4, DEST_DIR_SHIFT = 6;
constexpr UINT32 EDMASG_EN = 1u << 9;
constexpr unsigned WAR_SEL_SHIFT = 12;
constexpr unsigned APB_TWS_SHIFT = 19;
// Set to start a transfer and read back by EdmaDrv_IsCHBusy as the busy state.
constexpr UINT32 TRIG_EN = 1u << 23;
constexpr UINT32 MODE_DEVICE_TO_MEMORY = 1, MODE_MEMORY_TO_DEVICE = 2;

// CTCSR fields (channel 0).
constexpr UINT32 STRIDE_EN = 1u << 0;
constexpr UINT32 COL_TRA_EN = 1u << 1;
constexpr UINT32 CLAMPING_EN = 1u << 7;
constexpr unsigned DEST_FORMAT_SHIFT = 16, SRC_FORMAT_SHIFT = 24;

// Channel 0's ISR tells which channels are pending (bits 24-28) and whether any is (bit 31).
constexpr unsigned PENDING_SHIFT = 24;
constexpr UINT32 ANY_PENDING = 1u << 31;

// Stored in a three-bit EDSSR field to mean that the channel serves no device in that direction.
constexpr UINT32 kNoDevice = 7;
// Exclusive limit: the longest plain transfer accepted is 0xFFFFFF bytes.
constexpr UINT32 kMaxLength = 0x1000000;
constexpr UINT32 kMaxStride = 0x7FFF;  // the stride field of a descriptor has 15 bits

constexpr INT32 kError = static_cast<INT32>(EDMADRV_ERR_ARGUMENT);

// Callbacks by channel and source (TABORT, BLKD, WAR, SG).
PFN_EDMADRV_CALLBACK g_pfnEDMACallback[kChannels][4];

UINT32 reg(UINT32 channel, UINT32 offset) { return kEdmaBase + channel * kChannelStride + offset; }

bool any_channel(UINT32 channel) { return channel < kChannels; }
// Channel 0 is left out because it has no APB device binding, wrap interrupt or buffer pointer in
// this driver.
bool pdma_channel(UINT32 channel) { return channel >= 1 && channel < kChannels; }

// The read-modify-write of one register field.
void set_field(UINT32 addr, UINT32 mask, unsigned shift, UINT32 value) {
  outp32(addr, (inp32(addr) & ~(mask << shift)) | ((value & mask) << shift));
}
UINT32 get_field(UINT32 addr, UINT32 mask, unsigned shift) { return (inp32(addr) >> shift) & mask; }

void set_bits(UINT32 addr, UINT32 bits, bool on) { outp32(addr, on ? inp32(addr) | bits : inp32(addr) & ~bits); }

// Index of a single interrupt source in the callback table, or -1.
int source_index(UINT32 source) {
  switch (source) {
    case eEDMADRV_TABORT:
      return 0;
    case eEDMADRV_BLKD:
      return 1;
    case eEDMADRV_WAR:
      return 2;
    case eEDMADRV_SG:
      return 3;
    default:
      return -1;
  }
}

// Each channel has a three-bit field every four bits, reads in the low half and writes in the high
// half: channel 1 reading gives shift 0, channel 4 writing gives 16 + 12 = 28. The channel must be
// at least 1, since channel 0 would wrap the unsigned subtraction.
UINT32 edssr_shift(UINT32 channel, E_EDMADRV_APB_RW rw) {
  return (rw == eEDMADRV_WRITE_APB ? 16 : 0) + 4 * (channel - 1);
}

// Unbinds the device from every channel but 'keep' in one direction; returns
// the channels it was taken from.
UINT32 unbind_device(UINT32 edssr, UINT32 device, E_EDMADRV_APB_RW rw, UINT32 keep, UINT32* taken) {
  for (UINT32 ch = 1; ch < kChannels; ++ch) {
    UINT32 shift = edssr_shift(ch, rw);
    if (ch == keep || ((edssr >> shift) & 7u) != device) continue;
    edssr = (edssr & ~(7u << shift)) | (kNoDevice << shift);
    *taken |= 1u << ch;
  }
  return edssr;
}

UINT32 set_device_field(UINT32 edssr, UINT32 channel, E_EDMADRV_APB_RW rw, UINT32 device) {
  UINT32 shift = edssr_shift(channel, rw);
  return (edssr & ~(7u << shift)) | (device << shift);
}

// Handles one event of one channel: the first of TABORT, BLKD, SG that is
// flagged and enabled, else (PDMA) the first wrap flag when WAR is enabled.
// The flag is cleared whether or not a callback is installed, so a level
// interrupt cannot come back for it.
void service_channel(UINT32 channel) {
  UINT32 enabled = inp32(reg(channel, IER));
  UINT32 flags = inp32(reg(channel, ISR));
  static constexpr UINT32 kOrder[] = {eEDMADRV_TABORT_FLAG, eEDMADRV_BLKD_FLAG, eEDMADRV_SG_FLAG};
  for (UINT32 flag : kOrder) {
    // One bit has to be both flagged in ISR and enabled in IER, so these flags must have the same
    // values as the interrupt sources. The lookup in source_index below relies on that too.
    if ((flags & enabled & flag) == 0) continue;
    // Only the handled bit is written, which leaves other pending flags for a later interrupt.
    // Clearing before the callback means that an event raised while the callback runs is not wiped
    // out afterwards.
    outp32(reg(channel, ISR), flag);
    PFN_EDMADRV_CALLBACK callback = g_pfnEDMACallback[channel][source_index(flag)];
    if (callback != nullptr) callback(0);
    return;
  }
  // IER has a single wrap enable while ISR has four wrap flags, so the enable is tested here once
  // instead of bit by bit in the loop.
  if (channel == 0 || (enabled & eEDMADRV_WAR) == 0) return;
  static constexpr UINT32 kWrapOrder[] = {eEDMADRV_WRA_THREE_FOURTHS_FLAG, eEDMADRV_WRA_HALF_FLAG,
                                          eEDMADRV_WRA_QUARTER_FLAG, eEDMADRV_WRA_EMPTY_FLAG};
  for (UINT32 flag : kWrapOrder) {
    if ((flags & flag) == 0) continue;
    outp32(reg(channel, ISR), flag);
    PFN_EDMADRV_CALLBACK callback = g_pfnEDMACallback[channel][source_index(eEDMADRV_WAR)];
    // The callback gets the flag itself, because all four wrap positions share one callback slot;
    // the other sources pass 0.
    if (callback != nullptr) callback(flag);
    return;
  }
}

// Bytes at the destination for 'bytes' read at the source, when the colour
// transform widens or narrows pixels.
UINT32 converted(UINT32 bytes, UINT32 src_format, UINT32 dest_format) {
  bool src16 = src_format == eEDMADRV_RGB555 || src_format == eEDMADRV_RGB565 || src_format == eEDMADRV_YCbCr422;
  bool dest16 = dest_format == eEDMADRV_RGB555 || dest_format == eEDMADRV_RGB565 || dest_format == eEDMADRV_YCbCr422;
  if (src16 && dest_format == eEDMADRV_RGB888) return bytes * 2;
  if (src_format == eEDMADRV_RGB888 && dest16) return bytes / 2;
  return bytes;
}

// Any direction other than incremented or decremented keeps the address, so every descriptor of
// such a transfer starts at the same place.
UINT32 advance(UINT32 addr, E_EDMADRV_DIRECTION_SELECT dir, UINT32 bytes) {
  if (dir == eEDMADRV_DIRECTION_INCREMENTED) return addr + bytes;
  if (dir == eEDMADRV_DIRECTION_DECREMENTED) return addr - bytes;
  return addr;
}

}  // namespace

extern "C" {

// Touches no hardware; the clocks are switched on channel by channel in EdmaDrv_EnableCH.
UINT32 EdmaDrv_Open(void) { return 0; }

// Gates the clocks of all five channels at once: 0x1F shifted to bit 10 is 0x7C00. The channels'
// CSR registers are not changed.
void EdmaDrv_Close(void) { outp32(REG_AHBCLK, inp32(REG_AHBCLK) & ~(0x1Fu * EDMA0_CKE)); }

INT32 EdmaDrv_EnableCH(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_OPERATION eOP) {
  if (!any_channel(eChannel)) return kError;
  if (eOP == eEDMADRV_ENABLE) {
    // The clock goes on before the channel's CSR is accessed, and in the other branch goes off
    // only after it, so the enable bit is always changed with the clock running.
    set_bits(REG_AHBCLK, EDMA0_CKE << eChannel, true);
    set_bits(reg(eChannel, CSR), EDMACEN, true);
  } else {
    set_bits(reg(eChannel, CSR), EDMACEN, false);
    set_bits(REG_AHBCLK, EDMA0_CKE << eChannel, false);
  }
  return 0;
}

INT32 EdmaDrv_IsEnabledCH(E_EDMADRV_CHANNEL_INDEX eChannel) {
  if (!any_channel(eChannel)) return EDMADRV_BAD_VALUE;
  return (inp32(reg(eChannel, CSR)) & EDMACEN) != 0;
}

// Does not wait: it samples the trigger bit that EdmaDrv_CHEnablelTransfer sets, so a caller
// wanting completion has to poll or use the block-done interrupt.
INT32 EdmaDrv_IsCHBusy(E_EDMADRV_CHANNEL_INDEX eChannel) {
  if (!any_channel(eChannel)) return EDMADRV_BAD_VALUE;
  return (inp32(reg(eChannel, CSR)) & TRIG_EN) != 0;
}

INT32 EdmaDrv_CHSoftwareReset(E_EDMADRV_CHANNEL_INDEX eChannel) {
  if (!any_channel(eChannel)) return kError;
  set_bits(reg(eChannel, CSR), SW_RST, true);
  return 0;
}

// Starts whatever is programmed at that moment, so addresses, length or descriptor table must be
// set first. It also sets the enable bit but not the clock gate, which is left to
// EdmaDrv_EnableCH.
INT32 EdmaDrv_CHEnablelTransfer(E_EDMADRV_CHANNEL_INDEX eChannel) {
  if (!any_channel(eChannel)) return kError;
  set_bits(reg(eChannel, CSR), EDMACEN | TRIG_EN, true);
  return 0;
}

INT32 EdmaDrv_SetTransferSetting(E_EDMADRV_CHANNEL_INDEX eChannel, S_EDMADRV_CH_ADDR_SETTING* psSrcAddr,
                                 S_EDMADRV_CH_ADDR_SETTING* psDestAddr, UINT32 u32TransferLength) {
  // A refused setting leaves the channel as it was.
  if (!any_channel(eChannel) || psSrcAddr == nullptr || psDestAddr == nullptr || u32TransferLength >= kMaxLength)
    return kError;
  UINT32 csr = reg(eChannel, CSR);
  // A channel used earlier with a descriptor table would still have scatter-gather on; it is
  // turned off so that the address and length registers written here describe the transfer.
  set_bits(csr, EDMASG_EN, false);
  outp32(reg(eChannel, SAR), psSrcAddr->u32Addr);
  set_field(csr, 3, SRC_DIR_SHIFT, psSrcAddr->eAddrDirection);
  outp32(reg(eChannel, DAR), psDestAddr->u32Addr);
  set_field(csr, 3, DEST_DIR_SHIFT, psDestAddr->eAddrDirection);
  outp32(reg(eChannel, BCR), u32TransferLength);
  return 0;
}

INT32 EdmaDrv_GetTransferSetting(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_TARGET eTarget, UINT32* pu32Addr,
                                 E_EDMADRV_DIRECTION_SELECT* peDirection) {
  if (!any_channel(eChannel) || eTarget > eEDMADRV_TARGET_DESTINATION || pu32Addr == nullptr || peDirection == nullptr)
    return kError;
  bool source = eTarget == eEDMADRV_TARGET_SOURCE;
  *pu32Addr = inp32(reg(eChannel, source ? SAR : DAR));
  *peDirection = static_cast<E_EDMADRV_DIRECTION_SELECT>(
      get_field(reg(eChannel, CSR), 3, source ? SRC_DIR_SHIFT : DEST_DIR_SHIFT));
  return 0;
}

// Returns the programmed length from BCR; EdmaDrv_GetCurrentTransferCount reads the separate
// current count.
INT32 EdmaDrv_GetTransferLength(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32* pu32TransferLength) {
  if (!any_channel(eChannel) || pu32TransferLength == nullptr) return kError;
  *pu32TransferLength = inp32(reg(eChannel, BCR));
  return 0;
}

INT32 EdmaDrv_SetAPBTransferWidth(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_TRANSFER_WIDTH eTransferWidth) {
  if (!pdma_channel(eChannel) || eTransferWidth > eEDMADRV_WIDTH_16BITS) return kError;
  set_field(reg(eChannel, CSR), 3, APB_TWS_SHIFT, eTransferWidth);
  return 0;
}

UINT32 EdmaDrv_GetAPBTransferWidth(E_EDMADRV_CHANNEL_INDEX eChannel) {
  if (!pdma_channel(eChannel)) return EDMADRV_BAD_VALUE;
  return get_field(reg(eChannel, CSR), 3, APB_TWS_SHIFT);
}

INT32 EdmaDrv_SetCHForAPBDevice(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_APB_DEVICE eDevice,
                                E_EDMADRV_APB_RW eRWAPB) {
  if (!pdma_channel(eChannel) || eDevice > eEDMADRV_ADC || eRWAPB > eEDMADRV_WRITE_APB) return kError;
  if (eDevice == eEDMADRV_ADC && eRWAPB == eEDMADRV_WRITE_APB) return kError;  // the ADC is only read
  // The mode follows the requested direction, also for the SPI devices that are bound in both
  // directions below.
  set_field(reg(eChannel, CSR), 3, MODE_SHIFT,
            eRWAPB == eEDMADRV_WRITE_APB ? MODE_MEMORY_TO_DEVICE : MODE_DEVICE_TO_MEMORY);
  E_EDMADRV_APB_RW other = eRWAPB == eEDMADRV_WRITE_APB ? eEDMADRV_READ_APB : eEDMADRV_WRITE_APB;
  // All rebinding is done on this copy and written back once, so the controller never sees a
  // device bound to two channels or a half-finished change.
  UINT32 edssr = inp32(REG_EDSSR);
  UINT32 displaced = 0;
  edssr = unbind_device(edssr, eDevice, eRWAPB, eChannel, &displaced);
  edssr = set_device_field(edssr, eChannel, eRWAPB, eDevice);
  if (eDevice == eEDMADRV_SPIMS0 || eDevice == eEDMADRV_SPIMS1) {
    // Full duplex: the channel takes both directions and a displaced channel loses both.
    edssr = unbind_device(edssr, eDevice, other, eChannel, &displaced);
    edssr = set_device_field(edssr, eChannel, other, eDevice);
    // A displaced channel may have lost only one direction above. Example: if channel 1 held
    // SPIMS0 both ways and channel 2 now takes it, displaced is 0b10, and both fields of channel 1
    // end as 7 while both of channel 2 name SPIMS0.
    for (UINT32 ch = 1; ch < kChannels; ++ch) {
      if ((displaced & (1u << ch)) == 0) continue;
      edssr = set_device_field(edssr, ch, eEDMADRV_READ_APB, kNoDevice);
      edssr = set_device_field(edssr, ch, eEDMADRV_WRITE_APB, kNoDevice);
    }
  } else {
    // Any other device uses one direction, so a binding this channel had in the opposite direction
    // is dropped.
    edssr = set_device_field(edssr, eChannel, other, kNoDevice);
  }
  outp32(REG_EDSSR, edssr);
  return 0;
}

// Returns the lowest channel bound to the device in that direction. A result of 0 means none,
// which is unambiguous because channel 0 cannot be bound.
UINT32 EdmaDrv_GetCHForAPBDevice(E_EDMADRV_APB_DEVICE eDevice, E_EDMADRV_APB_RW eRWAPB) {
  if (eDevice > eEDMADRV_ADC || eRWAPB > eEDMADRV_WRITE_APB) return EDMADRV_BAD_VALUE;
  UINT32 edssr = inp32(REG_EDSSR);
  for (UINT32 ch = 1; ch < kChannels; ++ch)
    if (((edssr >> edssr_shift(ch, eRWAPB)) & 7u) == static_cast<UINT32>(eDevice)) return ch;
  return 0;
}

INT32 EdmaDrv_SetWrapIntType(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Type) {
  if (!pdma_channel(eChannel) || u32Type > 15) return kError;
  set_field(reg(eChannel, CSR), 0xF, WAR_SEL_SHIFT, u32Type);
  return 0;
}

UINT32 EdmaDrv_GetWrapIntType(E_EDMADRV_CHANNEL_INDEX eChannel) {
  if (!pdma_channel(eChannel)) return EDMADRV_BAD_VALUE;
  return get_field(reg(eChannel, CSR), 0xF, WAR_SEL_SHIFT);
}

// The pointer is the low five bits of POINT, so the result is 0 to 31.
UINT32 EdmaDrv_GetInternalBufPointer(E_EDMADRV_CHANNEL_INDEX eChannel) {
  if (!pdma_channel(eChannel)) return EDMADRV_BAD_VALUE;
  return get_field(reg(eChannel, POINT), 0x1F, 0);
}

// Reads CSAR, whereas EdmaDrv_GetTransferSetting returns the start address held in SAR.
UINT32 EdmaDrv_GetCurrentSourceAddr(E_EDMADRV_CHANNEL_INDEX eChannel) {
  return any_channel(eChannel) ? inp32(reg(eChannel, CSAR)) : EDMADRV_BAD_VALUE;
}

UINT32 EdmaDrv_GetCurrentDestAddr(E_EDMADRV_CHANNEL_INDEX eChannel) {
  return any_channel(eChannel) ? inp32(reg(eChannel, CDAR)) : EDMADRV_BAD_VALUE;
}

UINT32 EdmaDrv_GetCurrentTransferCount(E_EDMADRV_CHANNEL_INDEX eChannel) {
  return any_channel(eChannel) ? inp32(reg(eChannel, CBCR)) : EDMADRV_BAD_VALUE;
}

// The index counts 32-bit words, so index 3 reads offset 0x80 + 12 = 0x8C.
UINT32 EdmaDrv_GetSharedBufData(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Index) {
  if (!any_channel(eChannel) || u32Index > 3) return EDMADRV_BAD_VALUE;
  return inp32(reg(eChannel, SBUF0 + 4 * u32Index));
}

// Takes a mask of one or more of the four sources and adds it to those already enabled. An empty
// mask is refused rather than treated as a no-op.
INT32 EdmaDrv_EnableInt(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Sources) {
  if (!any_channel(eChannel) || u32Sources == 0 || u32Sources > 15) return kError;
  set_bits(reg(eChannel, IER), u32Sources, true);
  return 0;
}

INT32 EdmaDrv_DisableInt(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Sources) {
  if (!any_channel(eChannel) || u32Sources == 0 || u32Sources > 15) return kError;
  set_bits(reg(eChannel, IER), u32Sources, false);
  return 0;
}

// Unlike the enable and disable calls, this accepts exactly one source. A bad channel and a bad
// source give different error values.
UINT32 EdmaDrv_IsIntEnabled(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Source) {
  if (!any_channel(eChannel)) return EDMADRV_BAD_VALUE;
  if (source_index(u32Source) < 0) return EDMADRV_ERR_ARGUMENT;
  return (inp32(reg(eChannel, IER)) & u32Source) != 0;
}

void EdmaDrv_ClearInt(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Flags) {
  // Written directly, without reading first: ISR clears the bits that are written as 1, so writing
  // back what was read would also clear flags the caller did not name.
  if (any_channel(eChannel)) outp32(reg(eChannel, ISR), u32Flags);
}

// True if at least one of the given flags is set. It ignores IER and clears nothing, so polling
// works with interrupts disabled and the caller must clear the flag itself.
BOOL EdmaDrv_PollInt(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Flags) {
  if (!any_channel(eChannel)) return FALSE;
  return (inp32(reg(eChannel, ISR)) & u32Flags) != 0;
}

// EdmaDrv_SetScatterGatherSetting reads these formats back from CTCSR to compute destination
// addresses, so set them before building a table.
INT32 EdmaDrv_SetColorTransformFormat(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_COLOR_FORMAT eSourceFormat,
                                      E_EDMADRV_COLOR_FORMAT eDestFormat) {
  if (eChannel != eEDMADRV_CHANNEL_0) return kError;
  set_field(reg(0, CTCSR), 0xF, SRC_FORMAT_SHIFT, eSourceFormat);
  set_field(reg(0, CTCSR), 0xF, DEST_FORMAT_SHIFT, eDestFormat);
  return 0;
}

INT32 EdmaDrv_GetColorTransformFormat(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_COLOR_FORMAT* peSourceFormat,
                                      E_EDMADRV_COLOR_FORMAT* peDestFormat) {
  if (eChannel != eEDMADRV_CHANNEL_0 || peSourceFormat == nullptr || peDestFormat == nullptr) return kError;
  *peSourceFormat = static_cast<E_EDMADRV_COLOR_FORMAT>(get_field(reg(0, CTCSR), 0xF, SRC_FORMAT_SHIFT));
  *peDestFormat = static_cast<E_EDMADRV_COLOR_FORMAT>(get_field(reg(0, CTCSR), 0xF, DEST_FORMAT_SHIFT));
  return 0;
}

// Both switches are rewritten on each call, and anything but enable turns one off. Like the
// formats, they must be set before a descriptor table is built, because they decide how its
// addresses advance.
INT32 EdmaDrv_SetColorTransformOperation(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_OPERATION eColorSpaceTran,
                                         E_EDMADRV_OPERATION eStrideMode) {
  if (eChannel != eEDMADRV_CHANNEL_0) return kError;
  set_bits(reg(0, CTCSR), COL_TRA_EN, eColorSpaceTran == eEDMADRV_ENABLE);
  set_bits(reg(0, CTCSR), STRIDE_EN, eStrideMode == eEDMADRV_ENABLE);
  return 0;
}

INT32 EdmaDrv_GetColorTransformOperation(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_OPERATION* peColorSpaceTran,
                                         E_EDMADRV_OPERATION* peStrideMode) {
  if (eChannel != eEDMADRV_CHANNEL_0 || peColorSpaceTran == nullptr || peStrideMode == nullptr) return kError;
  UINT32 ctcsr = inp32(reg(0, CTCSR));
  *peColorSpaceTran = (ctcsr & COL_TRA_EN) ? eEDMADRV_ENABLE : eEDMADRV_DISABLE;
  *peStrideMode = (ctcsr & STRIDE_EN) ? eEDMADRV_ENABLE : eEDMADRV_DISABLE;
  return 0;
}

INT32 EdmaDrv_SetSourceStride(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32StrideByteCount, UINT32 u32Offset) {
  if (eChannel != eEDMADRV_CHANNEL_0 || u32StrideByteCount > 0xFFFF || u32Offset > 0xFFFF) return kError;
  // Stride in the high half, offset in the low half: 640 bytes with an offset of 16 gives
  // 0x02800010. Descriptor tables take their stride from the descriptor setting instead of this
  // register.
  outp32(reg(0, SASOCR), u32StrideByteCount << 16 | u32Offset);
  return 0;
}

INT32 EdmaDrv_GetSourceStride(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32* pu32StrideByteCount, UINT32* pu32Offset) {
  if (eChannel != eEDMADRV_CHANNEL_0 || pu32StrideByteCount == nullptr || pu32Offset == nullptr) return kError;
  UINT32 sasocr = inp32(reg(0, SASOCR));
  *pu32StrideByteCount = sasocr >> 16;
  *pu32Offset = sasocr & 0xFFFF;
  return 0;
}

INT32 EdmaDrv_SetDestinationStrideOffset(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Offset) {
  if (eChannel != eEDMADRV_CHANNEL_0 || u32Offset > 0xFFFF) return kError;
  // Only the low half is replaced; the upper half of DASOCR is kept.
  set_field(reg(0, DASOCR), 0xFFFF, 0, u32Offset);
  return 0;
}

UINT32 EdmaDrv_GetDestinationStrideOffset(E_EDMADRV_CHANNEL_INDEX eChannel) {
  if (eChannel != eEDMADRV_CHANNEL_0) return EDMADRV_BAD_VALUE;
  return get_field(reg(0, DASOCR), 0xFFFF, 0);
}

INT32 EdmaDrv_SetClamping(E_EDMADRV_CHANNEL_INDEX eChannel, E_EDMADRV_OPERATION eOP) {
  if (eChannel != eEDMADRV_CHANNEL_0) return kError;
  set_bits(reg(0, CTCSR), CLAMPING_EN, eOP == eEDMADRV_ENABLE);
  return 0;
}

UINT32 EdmaDrv_GetClamping(E_EDMADRV_CHANNEL_INDEX eChannel) {
  if (eChannel != eEDMADRV_CHANNEL_0) return EDMADRV_BAD_VALUE;
  return (inp32(reg(0, CTCSR)) & CLAMPING_EN) ? eEDMADRV_ENABLE : eEDMADRV_DISABLE;
}

// A null callback removes the current one, after which events of that source are still cleared but
// reported to nobody. Installing does not enable the source in the channel; that takes
// EdmaDrv_EnableInt.
INT32 EdmaDrv_InstallCallBack(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32Source, PFN_EDMADRV_CALLBACK pfnCallback,
                              PFN_EDMADRV_CALLBACK* pfnOldCallback) {
  int index = source_index(u32Source);
  if (!any_channel(eChannel) || index < 0) return kError;
  if (pfnOldCallback != nullptr) *pfnOldCallback = g_pfnEDMACallback[eChannel][index];
  // Stored before the interrupt line is enabled, so that the first interrupt already finds it. The
  // ISR is shared by all channels and is simply installed again on each call.
  g_pfnEDMACallback[eChannel][index] = pfnCallback;
  sysInstallISR(IRQ_LEVEL_7, IRQ_EDMA, reinterpret_cast<PVOID>(EdmaDrv_ISR));
  sysSetInterruptType(IRQ_EDMA, HIGH_LEVEL_SENSITIVE);
  sysEnableInterrupt(IRQ_EDMA);
  return 0;
}

// Serves one event per interrupt, lowest channel first. With a summary of 0x8A000000, bits 25 and
// 27 show channels 1 and 3 pending: channel 1 is served, and channel 3 keeps the level-sensitive
// line active for the next entry.
void EdmaDrv_ISR(void) {
  UINT32 summary = inp32(reg(0, ISR));
  if ((summary & ANY_PENDING) == 0) return;
  for (UINT32 ch = 0; ch < kChannels; ++ch) {
    if (summary & (1u << (PENDING_SHIFT + ch))) {
      service_channel(ch);
      return;
    }
  }
}

// Either pointer may be null when the caller wants only the other value.
void EdmaDrv_GetScatterGatherInfo(UINT32* pu32TblSize, UINT32* pu32MaxTransferBytePerTbl) {
  if (pu32TblSize != nullptr) *pu32TblSize = EDMADRV_SG_DESCRIPTOR_SIZE;
  if (pu32MaxTransferBytePerTbl != nullptr) *pu32MaxTransferBytePerTbl = EDMADRV_SG_MAX_PIECE;
}

// For a table that already exists: it only stores the address, and EdmaDrv_EnableScatterGather
// must still switch the mode on. EdmaDrv_SetScatterGatherSetting does both itself.
INT32 EdmaDrv_SetScatterGatherTblStartAddr(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32TblStartAddr) {
  if (!any_channel(eChannel)) return kError;
  outp32(reg(eChannel, SGAR), u32TblStartAddr);
  return 0;
}

INT32 EdmaDrv_EnableScatterGather(E_EDMADRV_CHANNEL_INDEX eChannel) {
  if (!any_channel(eChannel)) return kError;
  set_bits(reg(eChannel, CSR), EDMASG_EN, true);
  return 0;
}

INT32 EdmaDrv_DisableScatterGather(E_EDMADRV_CHANNEL_INDEX eChannel) {
  if (!any_channel(eChannel)) return kError;
  set_bits(reg(eChannel, CSR), EDMASG_EN, false);
  return 0;
}

// Splits one transfer into a chain of descriptors in the caller's table and points the channel at
// it, without starting it. The caller's memory must hold one descriptor for each piece, that is
// the byte count divided by the piece limit, rounded up; the room is not checked here.
INT32 EdmaDrv_SetScatterGatherSetting(E_EDMADRV_CHANNEL_INDEX eChannel, UINT32 u32SGTblStartAddr,
                                      S_EDMADRV_DESCRIPT_SETTING* psDescript) {
  if (!any_channel(eChannel) || psDescript == nullptr) return kError;
  const S_EDMADRV_DESCRIPT_SETTING& d = *psDescript;
  // The signed view refuses zero as well as counts of 0x80000000 and above.
  if (static_cast<INT32>(d.u32TransferByteCount) <= 0) return kError;
  // Only channel 0 has stride and colour transform; a zero here switches both off for the other
  // channels.
  UINT32 ctcsr = eChannel == eEDMADRV_CHANNEL_0 ? inp32(reg(0, CTCSR)) : 0;
  UINT32 stride = d.u32Stride;
  bool stride_mode = (ctcsr & STRIDE_EN) != 0 && stride != 0;
  // A stride wider than a descriptor's field would make pieces of no rows.
  if (stride_mode && stride > kMaxStride) return kError;
  // Two equal formats make converted() return its input, so these zeros stand for no conversion.
  UINT32 src_format = 0, dest_format = 0;
  if (ctcsr & COL_TRA_EN) {
    src_format = (ctcsr >> SRC_FORMAT_SHIFT) & 0xF;
    dest_format = (ctcsr >> DEST_FORMAT_SHIFT) & 0xF;
  }
  // In stride mode the limit is rounded down to whole rows, so each following piece starts at the
  // beginning of a row. With a limit of 1000 and a stride of 300, for instance, a piece would hold
  // 900 bytes.
  UINT32 max_piece = stride_mode ? EDMADRV_SG_MAX_PIECE / stride * stride : EDMADRV_SG_MAX_PIECE;

  UINT32 csr = reg(eChannel, CSR);
  set_field(csr, 3, SRC_DIR_SHIFT, d.eSrcDirection);
  set_field(csr, 3, DEST_DIR_SHIFT, d.eDestDirection);
  set_bits(csr, EDMASG_EN, true);
  outp32(reg(eChannel, SGAR), u32SGTblStartAddr);

  UINT32 src = d.u32SourceAddr, dest = d.u32DestAddr, remaining = d.u32TransferByteCount;
  UINT32 offsets = (d.u32DestOffset & 0x7FFF) << 16 | (d.u32SrcOffset & 0x7FFF);
  // The table is filled through the uncached alias so that the controller finds the descriptors in
  // memory without a cache flush. SGAR and the links between descriptors use the address as the
  // caller passed it.
  auto* table = static_cast<S_EDMADRV_DESCRIPT_FORMAT*>(SYS_UNCACHED(u32SGTblStartAddr));
  for (UINT32 i = 0; remaining > 0; ++i) {
    UINT32 piece = remaining < max_piece ? remaining : max_piece;
    remaining -= piece;
    S_EDMADRV_DESCRIPT_FORMAT& desc = table[i];
    desc.u32SourceAddr = src;
    desc.u32DestAddr = dest;
    // The 15-bit stride fills bits 17 to 31, which leaves the bits below 17 for the byte count.
    desc.u32StrideAndByteCount = (stride & kMaxStride) << 17 | piece;
    // The two 15-bit offsets leave bit 31 free, and it marks the last descriptor, whose link is
    // also set to 0.
    desc.u32Offset = offsets | (remaining == 0 ? 0x80000000u : 0);
    desc.u32NextSGTblAddr = remaining == 0 ? 0 : u32SGTblStartAddr + (i + 1) * EDMADRV_SG_DESCRIPTOR_SIZE;
    UINT32 src_moved = piece, dest_moved = converted(piece, src_format, dest_format);
    if (stride_mode) {
      // A remainder can occur only in the last piece, because the others hold whole rows.
      UINT32 rows = piece / stride, rest = piece % stride;
      // Each row skips its offset as well. With stride 100, source offset 20 and a piece of 300
      // bytes, the source moves 3 * 120 = 360. With destination offset 10 and RGB565 to RGB888,
      // the destination moves 3 * (10 + 200) = 630.
      src_moved = rows * (stride + d.u32SrcOffset) + rest;
      dest_moved = rows * (d.u32DestOffset + converted(stride, src_format, dest_format)) +
                   converted(rest, src_format, dest_format);
    }
    src = advance(src, d.eSrcDirection, src_moved);
    dest = advance(dest, d.eDestDirection, dest_moved);
  }
  return 0;
}

}  // extern "C"
