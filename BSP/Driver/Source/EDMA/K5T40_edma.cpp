// DMA channel manager: requests, single and scatter-gather set-up, triggers.

#include "K5T40_edma.h"

#include <cstdlib>

#include "syslib.h"

namespace {

// Hands out DMA channels and prepares, starts and releases transfers on them through the EdmaDrv_
// calls. EDMA_Init fills the shared channel tables first; a channel is then requested, optionally
// given directions, set up as a single or scatter-gather transfer, and triggered. Two flags per
// channel carry the control flow: in_request marks ownership, in_use marks a triggered transfer.
// The set-up calls return kBusy while in_use is set, and EDMA_TriggerDone or EDMA_Free clears it.
// Channel 0 is treated apart: it alone takes colour conversion, and it gets no APB, wrap or
// direction settings.
constexpr int kChannels = EDMA_CHANNELS;
constexpr unsigned kSgPiece = 4096;
// Largest length whose round-up to whole pieces still fits 32 bits: 0xFFFFF000 + 0xFFF =
// 0xFFFFFFFF.
constexpr unsigned kMaxSgLength = 0xFFFFFFFFu - (kSgPiece - 1);                 // 0xFFFFF000
// The wrap-around source is left out because EDMA_SetWrapINTType switches a channel between it and
// these three.
constexpr UINT32 kDefaultInts = eEDMADRV_TABORT | eEDMADRV_BLKD | eEDMADRV_SG;  // 11
constexpr UINT32 kAllInts = kDefaultInts | eEDMADRV_WAR;
constexpr int kDefaultDirection = -1;

// CSR bits the manager touches directly.
constexpr UINT32 kEdmaBase = 0xB0008000;
constexpr UINT32 kCsrDirections = 0xF0;
constexpr UINT32 kCsrReset = 0x2;
constexpr UINT32 kWrapFlags = 0xF00;

constexpr int kNoDev = static_cast<int>(EDMA_ERR_NODEV);
constexpr int kInval = static_cast<int>(EDMA_ERR_INVAL);
constexpr int kBusy = static_cast<int>(EDMA_ERR_BUSY);

struct EDMA_CHANNEL_INFO {
  // Ownership: set by EDMA_Request and cleared as the last step of EDMA_Free.
  bool in_request = false;
  S_EDMADRV_DESCRIPT_FORMAT* sg = nullptr;  // descriptor table of the last scatter-gather set-up
  // Bytes not yet covered by descriptors; it counts down to 0 while EDMA_SetupSG fills the table.
  unsigned resbytes = 0;
  int dma_num = 0;
  // Set from EDMA_Trigger until EDMA_TriggerDone or EDMA_Free; while set, the table and settings
  // must not change.
  bool in_use = false;
};

struct EDMA_DIRECTION {
  int src_dir = kDefaultDirection;
  int dest_dir = kDefaultDirection;
};

EDMA_CHANNEL_INFO g_info[kChannels];
EDMA_DIRECTION g_direction[kChannels];
bool bIsEDMAInit = false;

bool valid(int channel) { return channel >= 0 && channel < kChannels; }
E_EDMADRV_CHANNEL_INDEX ch(int channel) { return static_cast<E_EDMADRV_CHANNEL_INDEX>(channel); }

// One interrupt source: 1, 2, 4 or 8.
bool is_source(int source) {
  return source == eEDMADRV_TABORT || source == eEDMADRV_BLKD || source == eEDMADRV_WAR || source == eEDMADRV_SG;
}

// Also fine for a channel without a table, since free accepts null; clearing the pointer prevents
// a second free.
void free_table(EDMA_CHANNEL_INFO& info) {
  std::free(info.sg);
  info.sg = nullptr;
  info.resbytes = 0;
}

// Channel 0 is always incremented, whatever is stored; the other channels fall back to incremented
// only while their entry is -1.
E_EDMADRV_DIRECTION_SELECT direction_or_default(int channel, int dir) {
  if (channel == 0 || dir == kDefaultDirection) return eEDMADRV_DIRECTION_INCREMENTED;
  return static_cast<E_EDMADRV_DIRECTION_SELECT>(dir);
}

bool is_direction(int dir) { return dir >= kDefaultDirection && dir <= eEDMADRV_DIRECTION_WRAPAROUND; }

// Each channel's registers lie 0x100 apart, so channel 2 has its CSR at 0xB0008200.
UINT32 csr(int channel) { return kEdmaBase + static_cast<UINT32>(channel) * 0x100; }

}  // namespace

extern "C" {

// A repeated call returns before the loop, so channels already handed out keep their owners and
// tables.
int EDMA_Init(void) {
  if (bIsEDMAInit) return 0;
  EdmaDrv_Open();
  for (int i = 0; i < kChannels; ++i) {
    g_info[i] = EDMA_CHANNEL_INFO{};
    g_info[i].dma_num = i;
    g_direction[i] = EDMA_DIRECTION{};
  }
  bIsEDMAInit = true;
  return 0;
}

void EDMA_Exit(void) { EdmaDrv_Close(); }

int EDMA_Request(int channel) {
  // The caller may already run with interrupts off (a handler, or its own
  // critical section): it gets back the state it had.
  const BOOL irq_was_on = SYS_CPU_IRQ_ENABLED();
  sysSetLocalInterrupt(DISABLE_IRQ);
  int result = 0;
  // The test and the claim both run with interrupts off, so a handler cannot take the same channel
  // in between. Failures set result instead of returning, because every path must reach the
  // restore below.
  if (!valid(channel)) {
    result = kInval;
  } else if (g_info[channel].in_use || g_info[channel].in_request) {
    result = kBusy;
  } else {
    g_info[channel].in_request = true;
    EdmaDrv_EnableCH(ch(channel), eEDMADRV_ENABLE);
    EdmaDrv_EnableInt(ch(channel), kDefaultInts);
  }
  if (irq_was_on) sysSetLocalInterrupt(ENABLE_IRQ);
  return result;
}

// Success returns 0, which is also the channel number; any failure of the request is reported as
// kNoDev.
int VDMA_FindandRequest(void) { return EDMA_Request(0) == 0 ? 0 : kNoDev; }

// Takes the lowest free channel from 1 up; channel 0 is left to VDMA_FindandRequest.
int PDMA_FindandRequest(void) {
  for (int channel = 1; channel < kChannels; ++channel)
    if (EDMA_Request(channel) == 0) return channel;
  return kNoDev;
}

// Does nothing on a channel that was not requested, so a second call is harmless. It does not look
// at in_use: a triggered channel is shut down as well.
void EDMA_Free(int channel) {
  if (!valid(channel) || !g_info[channel].in_request) return;
  E_EDMADRV_DIRECTION_SELECT src_dir, dest_dir;
  UINT32 addr;
  // The directions are read back from the driver, not from g_direction, which may have changed
  // since the last set-up.
  EdmaDrv_GetTransferSetting(ch(channel), eEDMADRV_TARGET_SOURCE, &addr, &src_dir);
  EdmaDrv_GetTransferSetting(ch(channel), eEDMADRV_TARGET_DESTINATION, &addr, &dest_dir);
  if (src_dir == eEDMADRV_DIRECTION_WRAPAROUND || dest_dir == eEDMADRV_DIRECTION_WRAPAROUND) {
    outp32(csr(channel), (inp32(csr(channel)) & ~kCsrDirections) | kCsrReset);
    EdmaDrv_ClearInt(ch(channel), kWrapFlags);
  }
  // Covers the wrap-around source too, as EDMA_SetWrapINTType may have enabled it in place of the
  // defaults.
  EdmaDrv_DisableInt(ch(channel), kAllInts);
  EdmaDrv_EnableCH(ch(channel), eEDMADRV_DISABLE);
  g_info[channel].in_use = false;
  free_table(g_info[channel]);
  // Cleared last: until then EDMA_Request answers kBusy, so no new owner can get the channel while
  // its table is being freed.
  g_info[channel].in_request = false;
}

int EDMA_SetupSingle(int channel, unsigned int src_addr, unsigned int dest_addr, unsigned int dma_length) {
  if (!valid(channel)) return kInval;
  EDMA_CHANNEL_INFO& info = g_info[channel];
  // Checked before the table goes: a running transfer may still read it.
  if (info.in_use) return kBusy;
  // The length must stay below 0x1000000, so 0xFFFFFF bytes is the longest single transfer. A
  // refused call leaves the earlier table in place.
  if (src_addr == 0 || dest_addr == 0 || dma_length == 0 || dma_length >= 0x1000000) return kInval;
  free_table(info);
  S_EDMADRV_CH_ADDR_SETTING src = {src_addr, direction_or_default(channel, g_direction[channel].src_dir)};
  S_EDMADRV_CH_ADDR_SETTING dest = {dest_addr, direction_or_default(channel, g_direction[channel].dest_dir)};
  EdmaDrv_SetTransferSetting(ch(channel), &src, &dest, dma_length);
  return 0;
}

// Splits the transfer into 4096-byte pieces, one linked descriptor each. Only the source must be
// aligned to a piece. The new table is allocated before the old one is freed, so a failed
// allocation changes nothing.
int EDMA_SetupSG(int channel, unsigned int src_addr, unsigned int dest_addr, unsigned int dma_length) {
  if (!valid(channel)) return kInval;
  EDMA_CHANNEL_INFO& info = g_info[channel];
  if (info.in_use) return kBusy;
  // A length past the last whole piece would wrap the descriptor count.
  if (dma_length == 0 || dma_length > kMaxSgLength || src_addr % kSgPiece != 0) return kInval;
  // Rounds up: 10000 bytes give 14095 / 4096 = 3 descriptors, holding 4096, 4096 and 1808 bytes.
  unsigned count = (dma_length + kSgPiece - 1) / kSgPiece;
  auto* table = static_cast<S_EDMADRV_DESCRIPT_FORMAT*>(std::malloc(count * sizeof(S_EDMADRV_DESCRIPT_FORMAT)));
  if (table == nullptr) return kInval;  // too long to describe; the channel keeps its set-up
  free_table(info);
  info.sg = table;
  info.resbytes = dma_length;

  // Descriptors are written through the uncached alias so that the DMA engine finds them in memory
  // and not stale behind the cache. info.sg keeps the malloc pointer, the one free needs.
  auto* desc = static_cast<S_EDMADRV_DESCRIPT_FORMAT*>(SYS_UNCACHED(table));
  UINT32 table_addr = static_cast<UINT32>(reinterpret_cast<UINTPTR>(desc));
  outp32(csr(channel), inp32(csr(channel)) & ~kCsrDirections);
  EdmaDrv_EnableScatterGather(ch(channel));
  EdmaDrv_SetScatterGatherTblStartAddr(ch(channel), table_addr);
  for (unsigned i = 0; i < count; ++i) {
    unsigned piece = info.resbytes < kSgPiece ? info.resbytes : kSgPiece;
    info.resbytes -= piece;
    bool last = i + 1 == count;
    desc[i].u32SourceAddr = src_addr + i * kSgPiece;
    desc[i].u32DestAddr = dest_addr + i * kSgPiece;
    desc[i].u32StrideAndByteCount = piece;
    // Only the last descriptor carries the top bit and a zero link; the others point to the entry
    // that follows them.
    desc[i].u32Offset = last ? 0x80000000u : 0;
    desc[i].u32NextSGTblAddr = last ? 0 : table_addr + (i + 1) * EDMADRV_SG_DESCRIPTOR_SIZE;
  }
  // The pieces add up to dma_length, so a successful set-up returns 0.
  return static_cast<int>(info.resbytes);
}

void EDMA_FreeSG(int channel) {
  // The table of a running transfer stays until the transfer is done.
  if (valid(channel) && g_info[channel].in_request && !g_info[channel].in_use) free_table(g_info[channel]);
}

int EDMA_SetupCST(int channel, E_EDMADRV_COLOR_FORMAT eSrcFormat, E_EDMADRV_COLOR_FORMAT eDestFormat) {
  if (channel != 0) return kInval;
  if (g_info[0].in_use) return kBusy;
  EdmaDrv_SetColorTransformFormat(eEDMADRV_CHANNEL_0, eSrcFormat, eDestFormat);
  EdmaDrv_SetColorTransformOperation(eEDMADRV_CHANNEL_0, eEDMADRV_ENABLE, eEDMADRV_DISABLE);
  return 0;
}

int EDMA_ClearCST(int channel) {
  if (channel != 0) return kInval;
  if (g_info[0].in_use) return kBusy;
  EdmaDrv_SetColorTransformOperation(eEDMADRV_CHANNEL_0, eEDMADRV_DISABLE, eEDMADRV_DISABLE);
  return 0;
}

int EDMA_SetupHandlers(int channel, int interrupt, PFN_EDMADRV_CALLBACK irq_handler, void* data) {
  if (!valid(channel) || !is_source(interrupt)) return kInval;
  if (!g_info[channel].in_request) return kNoDev;
  // The callback runs with what the driver hands it (the wrap-around flag,
  // else 0). The previous callback is not written through 'data': that is
  // the caller's and stays as it was set up.
  (void)data;
  EdmaDrv_InstallCallBack(ch(channel), static_cast<UINT32>(interrupt), irq_handler, nullptr);
  return 0;
}

void EDMA_Enable(int channel) {
  if (!valid(channel) || !g_info[channel].in_request) return;
  EdmaDrv_EnableCH(ch(channel), eEDMADRV_ENABLE);
  EdmaDrv_EnableInt(ch(channel), kDefaultInts);
}

// Ownership, table and in_use all stay as they are; only EDMA_Free gives the channel back.
void EDMA_Disable(int channel) {
  if (!valid(channel)) return;
  EdmaDrv_EnableCH(ch(channel), eEDMADRV_DISABLE);
  EdmaDrv_DisableInt(ch(channel), kDefaultInts);
}

void EDMA_Trigger(int channel) {
  if (!valid(channel) || g_info[channel].in_use) return;
  // Set before the start: if the transfer ended at once and its handler called EDMA_TriggerDone,
  // setting it afterwards would leave the channel marked busy.
  g_info[channel].in_use = true;
  EdmaDrv_CHEnablelTransfer(ch(channel));
}

void EDMA_TriggerDone(int channel) {
  if (valid(channel)) g_info[channel].in_use = false;
}

// Asks the driver for the channel's state; in_use is not consulted.
int EDMA_IsBusy(int channel) {
  if (!valid(channel)) return kInval;
  return EdmaDrv_IsCHBusy(ch(channel));
}

int EDMA_SetAPB(int channel, E_EDMADRV_APB_DEVICE eDevice, E_EDMADRV_APB_RW eRWAPB,
                E_EDMADRV_TRANSFER_WIDTH eTransferWidth) {
  if (!valid(channel)) return kInval;
  if (g_info[channel].in_use) return kBusy;
  // Channel 0 cannot serve an APB device, and the ADC can only be read from.
  if (channel == 0 || eTransferWidth > eEDMADRV_WIDTH_16BITS || eDevice > eEDMADRV_ADC || eRWAPB > eEDMADRV_WRITE_APB ||
      (eDevice == eEDMADRV_ADC && eRWAPB == eEDMADRV_WRITE_APB))
    return kInval;
  EdmaDrv_SetAPBTransferWidth(ch(channel), eTransferWidth);
  EdmaDrv_SetCHForAPBDevice(ch(channel), eDevice, eRWAPB);
  return 0;
}

int EDMA_SetWrapINTType(int channel, int type) {
  if (!valid(channel)) return kInval;
  if (g_info[channel].in_use) return kBusy;
  if (channel == 0 || type < 0 || type > 15) return kInval;
  EdmaDrv_SetWrapIntType(ch(channel), static_cast<UINT32>(type));
  // A non-zero type swaps the default sources for the wrap-around one; type 0 swaps them back.
  if (type != 0) {
    EdmaDrv_DisableInt(ch(channel), kDefaultInts);
    EdmaDrv_EnableInt(ch(channel), eEDMADRV_WAR);
  } else {
    EdmaDrv_DisableInt(ch(channel), eEDMADRV_WAR);
    EdmaDrv_EnableInt(ch(channel), kDefaultInts);
  }
  return 0;
}

// Only stores the pair; EDMA_SetupSingle applies it, so call this first. For channel 0 valid
// values are accepted but not kept.
int EDMA_SetDirection(int channel, int src_dir, int dest_dir) {
  if (!valid(channel)) return kInval;
  if (g_info[channel].in_use) return kBusy;
  if (!is_direction(src_dir) || !is_direction(dest_dir)) return kInval;
  if (channel != 0) g_direction[channel] = {src_dir, dest_dir};
  return 0;
}

}  // extern "C"
