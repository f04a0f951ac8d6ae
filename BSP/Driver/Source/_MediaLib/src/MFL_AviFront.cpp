// The AVI playback front end: aviPlayFile and its controls, the Motion-JPEG
// decoder callbacks of the player on the JPEG codec, the double buffering of
// decoded frames and their copy into the frame buffer by DMA channel 0 at
// vertical sync.
//
// Double buffering: _RenderBufferToggle names the overlay buffer the newest
// decode went into, _DisplayBufferToggle the one last handed to the copy.
// When they differ a decoded frame waits: the vertical-sync handler copies it
// once the codec has finished it, and until then the codec takes no new
// frame (the player drops frames that fall behind and counts them). A decode
// always goes into the buffer that is not being shown, so a frame is never
// copied while it is decoded and never lost at vertical sync.

#include <string.h>

#include "AviFront.h"
#include "SpuDrv.h"
#include "avi_shared.h"
#include "jpeg_codec.h"
#include "spu_layer.h"
#include "syslib.h"
#include "vpost.h"

namespace {

constexpr UINT32 REG_AHBIPRST = 0xB0000014, REG_AHBCLK = 0xB0000204;
constexpr UINT32 EDMARST = 1u << 3, EDMA0_CKE = 1u << 10;
constexpr UINT32 VDMA_BA = 0xB0008000;
constexpr UINT32 REG_VDMA_CSR = VDMA_BA + 0x00, REG_VDMA_SAR = VDMA_BA + 0x04, REG_VDMA_DAR = VDMA_BA + 0x08,
                 REG_VDMA_BCR = VDMA_BA + 0x0C, REG_VDMA_CTCSR = VDMA_BA + 0x28, REG_VDMA_SASOCR = VDMA_BA + 0x2C,
                 REG_VDMA_DASOCR = VDMA_BA + 0x30;
constexpr UINT32 VDMA_EN = 1u << 0, VDMA_TRIGGER = 1u << 23, VDMA_STRIDE_MODE = 1u << 0;

constexpr UINT32 REG_LCM_LCDCCtl = 0xB1002000, REG_LCM_LCDCInt = 0xB1002008, REG_LCM_TVCtl = 0xB1002040;
constexpr UINT32 LCDCInt_STATUS = 0xFF, TVCtl_Tvdac = 1u << 4;
constexpr UINT32 REG_SPU_DAC_VOL = 0xB1000008;

constexpr INT kDefaultVolume = 15;
constexpr INT kMaxVolume = 100;
constexpr INT kMovieMaxSampleSize = 0x28000;
constexpr UINT32 kWaitTicks = 100;  // the end waits at most this long for the last frame

// Application side.
AVI_CB* user_cb_func;
BOOL _bIsFirstCallback;
AVI_INFO_T aviInfo;
MV_CFG_T s_tMvCfg;          // the configuration of the play
MV_CFG_T* ptUsrMvCfg;       // the playing configuration, null between plays
INT _AudioVolume = kDefaultVolume;

// Display side.
UINT8* _JpegOutputBuffer;  // the frame buffer, uncached
VPE_T _jpeg_vpe;
JPEG_INFO_T _JpegInfo;
volatile INT _RenderBufferToggle;
volatile INT _DisplayBufferToggle;
UINT8* _RenderBufferPool;
UINT8* _DisplayBufferPool;
BOOL s_bTooLarge;

// The copy: bytes, a row's bytes, what to skip after each row in the source
// and in the frame buffer, and where it starts in the frame buffer.
UINT32 g_u32VDMASize;
UINT32 g_u32VDMAStrideByteCnt;
UINT32 g_u32VDMASrcOffset;
UINT32 g_u32VDMADestOffset;
UINT32 g_u32VPostOffset;

UINT8* overlay(INT index) { return index == 1 ? _OverlayBufferPool1 : _OverlayBufferPool0; }

UINT32 output_word(JV_MODE_E mode) {
  switch (mode) {
    case DIRECT_RGB565:
      return JPEG_OUT_RGB565;
    case DIRECT_RGB888:
      return JPEG_OUT_RGB888;
    case DIRECT_YUV422:
      return JPEG_OUT_YUV422;
    case PLANAR_YUV420:
      return JPEG_OUT_YUV420_PLANAR;
    default:
      return JPEG_OUT_RGB555;
  }
}

// Bytes of a decoded picture in the output format.
UINT64 output_bytes(UINT32 width, UINT32 height) {
  UINT64 pixels = (UINT64)width * height;
  if (_JpegOutputMode == JPEG_OUT_RGB888) return pixels * 4;
  if (_JpegOutputMode == JPEG_OUT_YUV420_PLANAR) return pixels + 2 * (UINT64)((width + 1) / 2) * ((height + 1) / 2);
  return pixels * 2;
}

// Bytes of a pixel of the frame buffer.
UINT32 display_bytes() {
  UINT32 fbds = (inp32(REG_LCM_LCDCCtl) >> 1) & 7;
  return fbds == eDRVVPOST_FRAME_RGBx888 || fbds == eDRVVPOST_FRAME_RGB888x ? 4 : 2;
}

bool copy_running() { return (inp32(REG_VDMA_CSR) & VDMA_TRIGGER) != 0; }

// Asked once the codec has parsed a header: a picture larger than the
// display is decoded at half size, and one that would not fit its overlay
// buffer is refused before anything is written.
BOOL JpegDecHeaderComplete() {
  JPEG_INFO_T info;
  jpegGetInfo(&info);
  UINT32 width = info.jpeg_width, height = info.jpeg_height;
  if (width > _vpost_width || height > _vpost_height) {
    width /= 2;
    height /= 2;
    jpegIoctl(JPEG_IOCTL_SET_DECODE_DOWNSCALE, height, width);
  }
  if (output_bytes(width, height) > _JPEG_OUTPUT_BUFSZ) {
    s_bTooLarge = TRUE;
    return FALSE;
  }
  return TRUE;
}

// Starts the decode of a frame into an overlay buffer.
void start_decode(UINT8* buffer, UINT8* frame) {
  jpegInit();
  jpegIoctl(JPEG_IOCTL_SET_HEADER_CALLBACK, (UINTPTR)&JpegDecHeaderComplete, 0);
  jpegIoctl(JPEG_IOCTL_SET_OUTPUT_ADDR, (UINTPTR)buffer, 0);
  jpegIoctl(JPEG_IOCTL_SET_BITSTREAM_ADDR, (UINTPTR)frame, 0);
  jpegIoctl(JPEG_IOCTL_SET_OUTPUT_FORMAT, _JpegOutputMode, 0);
  jpegIoctl(JPEG_IOCTL_DECODE_TRIGGER, 0, 0);
}

// Waits a bounded time for a condition that interrupts or the codec bring.
template <typename Done>
void wait_until(Done done) {
  UINT32 start = sysGetTicks(TIMER0);
  while (!done() && sysGetTicks(TIMER0) - start < kWaitTicks) SYS_SPIN();
}

// Where the picture goes: centred for (0, 0), else at (x, y) (the top-left
// corner for a negative one), and the part of it inside the display.
void place(UINT32 width, UINT32 height, UINT32 bytes) {
  UINT32 dw, dh;
  avi_display_size(&dw, &dh);
  INT x = _jpeg_vpe.X0, y = _jpeg_vpe.Y0;
  UINT32 dx = 0, dy = 0;
  if (x == 0 && y == 0) {
    if (width < dw) dx = (dw - width) / 2;
    if (height < dh) dy = (dh - height) / 2;
  } else {
    sysprintf("X= %d, Y= %d\n", x, y);
    if (x >= 0 && y >= 0) {
      dx = (UINT32)x;
      dy = (UINT32)y;
    }
  }
  UINT32 cols = dx < dw ? (width < dw - dx ? width : dw - dx) : 0;
  UINT32 rows = dy < dh ? (height < dh - dy ? height : dh - dy) : 0;
  g_u32VPostOffset = (dy * dw + dx) * bytes;
  g_u32VDMAStrideByteCnt = cols * bytes;
  g_u32VDMASrcOffset = (width - cols) * bytes;
  g_u32VDMADestOffset = (dw - cols) * bytes;
  g_u32VDMASize = rows * cols * bytes;
}

INT mfl_jpeg_init_decode(VID_CODEC_E eCodec, UINT8* pucBuff, UINT32 uSize, BOOL* pbIsShortHeader, UINT16* pusWidth,
                         UINT16* pusHeight) {
  (void)eCodec;
  (void)uSize;
  (void)pbIsShortHeader;
  UINT16 stream_width = *pusWidth, stream_height = *pusHeight;
  *pusWidth = *pusHeight = 0;  // no size until a frame decodes

  vpostEnableInt((inp32(REG_LCM_TVCtl) & TVCtl_Tvdac) ? eDRVVPOST_TVFIELDINT : eDRVVPOST_VINT);
  sysInstallISR(IRQ_LEVEL_7, IRQ_VPOST, (PVOID)VsyncCallback);
  sysEnableInterrupt(IRQ_VPOST);

  _RenderBufferToggle = 0;
  _DisplayBufferToggle = 0;
  g_u32VPostOffset = 0;
  s_bTooLarge = FALSE;
  _RenderBufferPool = overlay(1);
  start_decode(_RenderBufferPool, pucBuff);
  if (!jpegWait()) {
    if (s_bTooLarge) {
      sysprintf("!!! JPEG image too large!!\n");
      return -1;
    }
    sysprintf("JPEG Decode error!!\n");
    return 0;
  }
  jpegGetInfo(&_JpegInfo);
  UINT32 bytes = display_bytes();
  UINT32 width = _JpegInfo.width, height = _JpegInfo.height;
  if (output_bytes(width, height) > _JPEG_OUTPUT_BUFSZ || (UINT64)width * height * bytes > _JPEG_OUTPUT_BUFSZ ||
      stream_width > _JpegInfo.jpeg_width || stream_height > _JpegInfo.jpeg_height) {
    sysprintf("!!! JPEG image too large!!\n");
    return -1;
  }
  jpegIoctl(JPEG_IOCTL_SET_DECODE_STRIDE, _vpost_width, 0);
  place(width, height, bytes);
  *pusWidth = (UINT16)_JpegInfo.jpeg_width;
  *pusHeight = (UINT16)_JpegInfo.jpeg_height;
  _RenderBufferToggle = 1;  // the first frame waits for the vertical sync
  return 0;
}

INT mfl_jpeg_decode_frame(VID_CODEC_E eCodec, BOOL bParam, UINT8* pucBuff, UINT32* puSize) {
  (void)eCodec;
  (void)bParam;
  (void)puSize;
  wait_until([] { return jpegIsReady() != FALSE; });  // a seek decodes without asking
  INT target = 1 - _DisplayBufferToggle;
  _RenderBufferPool = overlay(target);
  _RenderBufferToggle = target;
  start_decode(_RenderBufferPool, pucBuff);
  return 0;
}

INT mfl_jpeg_decode_state(VOID) {
  if (!jpegIsReady() || _RenderBufferToggle != _DisplayBufferToggle) return MFL_ERR_DECODER_BUSY;
  return 0;
}

void mfl_the_end(MV_CFG_T* ptMvCfg) {
  (void)ptMvCfg;
  wait_until([] { return jpegIsReady() != FALSE; });
  wait_until([] { return _RenderBufferToggle == _DisplayBufferToggle && !copy_running(); });
  sysDisableInterrupt(IRQ_VPOST);
  outp32(REG_LCM_LCDCInt, 0);
}

void media_play_callback(MV_CFG_T* ptMvCfg) {
  MV_INFO_T* info = nullptr;
  mflGetMovieInfo(ptMvCfg, &info);
  ptUsrMvCfg = ptMvCfg;
  if (user_cb_func == nullptr || info == nullptr) return;
  if (_bIsFirstCallback) {
    _bIsFirstCallback = FALSE;
    aviInfo.uMovieLength = info->uMovieLength;
    aviInfo.nAuPlayChnNum = info->nAuPlayChnNum;
    aviInfo.nAuPlaySRate = info->eAuPlaySRate;
    aviInfo.uVideoFrameRate = info->uVideoFrameRate;
    aviInfo.usImageWidth = info->usImageWidth;
    aviInfo.usImageHeight = info->usImageHeight;
    aviInfo.uVidTotalFrames = info->uVidTotalFrames;
  } else {
    aviInfo.uPlayCurTimePos = info->uPlayCurTimePos;
    aviInfo.uVidFramesPlayed = info->uVidFramesPlayed;
    aviInfo.uVidFramesSkipped = info->uVidFramesSkipped;
  }
  user_cb_func(&aviInfo);
}

AU_TYPE_E codec_of(AU_CODEC_E codec) {
  switch (codec) {
    case MFL_CODEC_PCM:
      return AU_CODEC_PCM;
    case MFL_CODEC_ADPCM:
      return AU_CODEC_IMA_ADPCM;
    case MFL_CODEC_MP3:
      return AU_CODEC_MP3;
    default:
      return AU_CODEC_UNKNOWN;
  }
}

// One side's volume: 0 silences it (the other side alone plays), 1..100
// sets it beside the other side's current volume.
void set_side_volume(int vol, bool right) {
  if (vol < 0 || vol > kMaxVolume) return;
  UINT32 dac = inp32(REG_SPU_DAC_VOL);
  UINT32 left_now = (dac >> 8) & 0x3F, right_now = dac & 0x3F;
  UINT16 pan = vol == 0 ? (right ? 0x1F00 : 0x001F) : 0x1F1F;
  SpuDrv_SetPAN(eSPUDRV_CHANNEL_0, pan);
  SpuDrv_SetPAN(eSPUDRV_CHANNEL_1, pan);
  SpuDrv_SetChannelVolume(eSPUDRV_CHANNEL_0, vol == 0 ? 47 : 79);
  if (right) {
    SPU_SET_VOLUME((UINT32)vol, left_now);
    _gAudioRightVolume = vol;
  } else {
    SPU_SET_VOLUME(right_now, (UINT32)vol);
    _gAudioLeftVolume = vol;
  }
}

}  // namespace

UINT32 _JpegOutputMode = JPEG_OUT_RGB555;

extern "C" {

VOID VDMA_Init(VOID) {
  outp32(REG_AHBIPRST, inp32(REG_AHBIPRST) | EDMARST);
  outp32(REG_AHBIPRST, inp32(REG_AHBIPRST) & ~EDMARST);
  outp32(REG_AHBCLK, inp32(REG_AHBCLK) | EDMA0_CKE);
  outp32(REG_VDMA_CSR, VDMA_EN);
}

VOID VDMA_Transfer(UINT32 u32SrcAddr, UINT32 u32Size) {
  if (copy_running() || u32Size == 0 || _JpegOutputBuffer == nullptr) return;
  if (g_u32VDMADestOffset != 0 || g_u32VDMASrcOffset != 0) {
    outp32(REG_VDMA_SASOCR, g_u32VDMAStrideByteCnt << 16 | (g_u32VDMASrcOffset & 0xFFFF));
    outp32(REG_VDMA_DASOCR, g_u32VDMADestOffset & 0xFFFF);
    outp32(REG_VDMA_CTCSR, inp32(REG_VDMA_CTCSR) | VDMA_STRIDE_MODE);
  } else {
    outp32(REG_VDMA_CTCSR, inp32(REG_VDMA_CTCSR) & ~VDMA_STRIDE_MODE);
  }
  outp32(REG_VDMA_SAR, u32SrcAddr);
  outp32(REG_VDMA_DAR, (UINT32)(UINTPTR)_JpegOutputBuffer + g_u32VPostOffset);
  outp32(REG_VDMA_BCR, u32Size);
  outp32(REG_VDMA_CSR, inp32(REG_VDMA_CSR) | VDMA_EN | VDMA_TRIGGER);
}

// Interrupt context: shows the frame that waits, once it is decoded and the
// previous copy has ended; a frame that failed to decode is dropped.
VOID VsyncCallback(VOID) {
  outp32(REG_LCM_LCDCInt, inp32(REG_LCM_LCDCInt) & ~LCDCInt_STATUS);
  if (_RenderBufferToggle == _DisplayBufferToggle || !jpegIsReady() || copy_running()) return;
  if (!jpegWait()) {
    _RenderBufferToggle = _DisplayBufferToggle;
    return;
  }
  _DisplayBufferToggle = _RenderBufferToggle;
  _DisplayBufferPool = overlay(_DisplayBufferToggle);
  VDMA_Transfer((UINT32)(UINTPTR)_DisplayBufferPool, g_u32VDMASize);
}

int aviPlayFile(char* suFileName, int x, int y, JV_MODE_E mode, AVI_CB* cb_func) {
  user_cb_func = cb_func;
  _bIsFirstCallback = TRUE;
  memset(&aviInfo, 0, sizeof aviInfo);
  _JpegOutputMode = output_word(mode);

  UINT32* frame = vpostGetFrameBuffer();
  _JpegOutputBuffer = frame != nullptr ? static_cast<UINT8*>(SYS_UNCACHED(frame)) : nullptr;
  _jpeg_vpe = VPE_T{_JpegOutputBuffer, _JpegOutputBuffer, 0, 0, (INT)_vpost_width, (INT)_vpost_height, x, y};
  _RenderBufferToggle = 0;
  _DisplayBufferToggle = 0;

  memset(&s_tMvCfg, 0, sizeof s_tMvCfg);
  s_tMvCfg.eInMediaType = MFL_MEDIA_AVI;
  s_tMvCfg.eInStrmType = MFL_STRM_FILE;
  s_tMvCfg.suInMediaFile = suFileName;
  s_tMvCfg.nAudioPlayVolume = _AudioVolume;
  s_tMvCfg.nMP4VidMaxSSize = kMovieMaxSampleSize;
  s_tMvCfg.ap_time = media_play_callback;
  s_tMvCfg.vid_init_decode = mfl_jpeg_init_decode;
  s_tMvCfg.vid_dec_frame = mfl_jpeg_decode_frame;
  s_tMvCfg.vid_dec_state = mfl_jpeg_decode_state;
  s_tMvCfg.the_end = mfl_the_end;

  INT ret = jpegOpen();
  if (ret < 0) return ret;
  ret = mflMediaPlayer(&s_tMvCfg);
  jpegClose();
  ptUsrMvCfg = nullptr;
  return ret;
}

int aviGetFileInfo(char* suFileName, AVI_INFO_T* ptAviInfo) {
  MV_CFG_T cfg;
  memset(&cfg, 0, sizeof cfg);
  cfg.eInMediaType = MFL_MEDIA_AVI;
  cfg.eInStrmType = MFL_STRM_FILE;
  cfg.suInMediaFile = suFileName;
  memset(ptAviInfo, 0, sizeof(*ptAviInfo));
  MV_INFO_T info;
  INT ret = mfl_avi_preview(&cfg, &info);
  if (ret >= 0) {
    ptAviInfo->uMovieLength = info.uMovieLength;
    ptAviInfo->eAuCodec = codec_of(info.eAuCodecType);
    ptAviInfo->nAuPlayChnNum = info.nAuPlayChnNum;
    ptAviInfo->nAuPlaySRate = info.eAuPlaySRate;
    ptAviInfo->uVideoFrameRate = info.uVideoFrameRate;
    ptAviInfo->usImageWidth = info.usImageWidth;
    ptAviInfo->usImageHeight = info.usImageHeight;
    ptAviInfo->uVidTotalFrames = info.uVidTotalFrames;
  }
  mfl_destroy_movie(cfg.data_mv);  // closes the file, removes the temporary files
  return ret;
}

VOID aviPlayControl(PLAY_CTRL_E cmd) {
  if (ptUsrMvCfg != nullptr) mflPlayControl(ptUsrMvCfg, cmd, 0);
}

VOID aviStopPlayFile(VOID) { aviPlayControl(PLAY_CTRL_STOP); }

VOID aviSetPlayVolume(int vol) {
  if (vol < 0 || vol > kMaxVolume) return;
  SPU_SET_VOLUME((UINT32)vol, (UINT32)vol);
  _AudioVolume = vol;
}

VOID aviSetRightChannelVolume(int vol) { set_side_volume(vol, true); }

VOID aviSetLeftChannelVolume(int vol) { set_side_volume(vol, false); }

char* mfl_get_last_buf(VOID) { return (char*)_RenderBufferPool; }

}  // extern "C"
