// The bring-up every sync panel module shares, driven by the panel's
// constants. Inline: each panel is its own library and links alone.
#pragma once

#include "vpost.h"
#include "vpost_regs.h"

namespace vpost_regs {

struct SyncPanel {
  UINT32 reset_settle;  // empty rounds after each edge of the reset pulse
  UINT32 pixel_khz;     // target of the pixel clock
  bool half_rate;       // N0 = 1 and N1 = UPLL / target, without the minus one
  E_DRVVPOST_DATABUS pins;
  E_DRVVPOST_LCM_TYPE type;
  bool serial;  // serial interface, else parallel
  UINT8 mode;   // E_DRVVPOST_8BIT_SYNCLCM_INTERFACE or E_DRVVPOST_PARALLEL_SYNCLCM_INTERFACE
  S_DRVVPOST_SYNCLCM_WINDOW window;
  S_DRVVPOST_SYNCLCM_HTIMING htiming;
  S_DRVVPOST_SYNCLCM_VTIMING vtiming;
  S_DRVVPOST_SYNCLCM_POLARITY polarity;
};

// Clock and reset of the controller, then the pixel clock.
inline void panel_clock(const SyncPanel& panel) {
  enable_clock_and_reset(panel.reset_settle);
  if (!panel.half_rate) {
    set_pixel_clock(panel.pixel_khz, true);
    return;
  }
  UINT32 n1 = panel.pixel_khz != 0 ? upll_khz() / panel.pixel_khz : 0xFF;
  set_field(REG_CLKDIV1, VPOST_N0 | VPOST_N1, 1u | (n1 > 0xFF ? 0xFF : n1) << 8);
  clear_bits(REG_CLKDIV1, VPOST_S);
  set_bits(REG_CLKDIV1, VPOST_S);
}

// The frame buffer: the caller's when given, else one the driver allocates.
inline INT panel_frame_buffer(PLCDFORMATEX plcdformatex, UINT32* pFramebuf) {
  if (pFramebuf != NULL) return vpostAllocVABufferFromAP(pFramebuf) ? 0 : (INT)ERR_NULL_BUF;
  return vpostAllocVABuffer(plcdformatex, 0) ? 0 : (INT)ERR_NULL_BUF;
}

// The controller for a sync panel whose clock runs, up to refresh on.
inline INT sync_panel_setup(const SyncPanel& panel, PLCDFORMATEX plcdformatex, UINT32* pFramebuf) {
  vpostVAStopTrigger();
  vpostSetDataBusPin(panel.pins);
  vpostSetLCM_ImageSource(eDRVVPOST_FRAME_BUFFER);
  vpostSetLCM_TypeSelect(panel.type);
  vpostsetLCM_TimingType(eDRVVPOST_ASYNC_TV);
  if (panel.serial)
    vpostSetSerialSyncLCM_Interface(panel.mode);
  else
    vpostSetParalelSyncLCM_Interface(panel.mode);

  // The setters take writable records: work on copies of the constants.
  S_DRVVPOST_SYNCLCM_HTIMING htiming = panel.htiming;
  S_DRVVPOST_SYNCLCM_VTIMING vtiming = panel.vtiming;
  S_DRVVPOST_SYNCLCM_WINDOW window = panel.window;
  S_DRVVPOST_SYNCLCM_POLARITY polarity = panel.polarity;
  vpostSetSyncLCM_HTiming(&htiming);
  vpostSetSyncLCM_VTiming(&vtiming);
  vpostSetSyncLCM_ImageWindow(&window);
  vpostSetSyncLCM_SignalPolarity(&polarity);

  INT result = panel_frame_buffer(plcdformatex, pFramebuf);
  if (result != 0) return result;
  vpostSetFrameBuffer_DataType((E_DRVVPOST_FRAME_DATA_TYPE)plcdformatex->ucVASrcFormat);
  vpostSetYUVEndianSelect(eDRVVPOST_YUV_LITTLE_ENDIAN);
  vpostVAStartTrigger();
  return 0;
}

inline INT sync_panel_init(const SyncPanel& panel, PLCDFORMATEX plcdformatex, UINT32* pFramebuf) {
  panel_clock(panel);
  return sync_panel_setup(panel, plcdformatex, pFramebuf);
}

// Refresh off, the driver's buffer freed, the controller clock off.
inline INT panel_deinit() {
  vpostVAStopTrigger();
  vpostFreeVABuffer();
  clear_bits(REG_AHBCLK, VPOST_CKE);
  return 0;
}

}  // namespace vpost_regs
