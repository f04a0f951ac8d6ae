// Generic set-up of an MPU (8080-bus) LCD from its descriptor: the LCD's own
// registers through the controller's MPU command register, then continuous
// frame transfers.

#include "lcm_lines.h"
#include "syslib.h"

using namespace vpost_regs;

namespace {

constexpr UINT32 kMpuPixelClockKhz = 40000;  // the descriptor's clock is not used

// The data-bus pins each bus type needs.
E_DRVVPOST_DATABUS pins_of(E_DRVVPOST_MPULCM_DATABUS bus) {
  // The pin count follows the widest single transfer, not the bits of a whole pixel: 16_8 needs 16
  // pins and 9_9 needs 9. 6_6_6 is the exception.
  switch (bus) {
    case eDRVVPOST_MPU_9_9:
      return eDRVVPOST_DATA_9BITS;
    case eDRVVPOST_MPU_16:
    case eDRVVPOST_MPU_16_2:
    case eDRVVPOST_MPU_2_16:
    case eDRVVPOST_MPU_16_8:
      return eDRVVPOST_DATA_16BITS;
    case eDRVVPOST_MPU_6_6_6:  // three 6-bit transfers on the 18-bit bus
    case eDRVVPOST_MPU_18:
    case eDRVVPOST_MPU_18_6:
      return eDRVVPOST_DATA_18BITS;
    case eDRVVPOST_MPU_24:
      return eDRVVPOST_DATA_24BITS;
    default:  // 8_8, 2_8_8, 8_8_8
      return eDRVVPOST_DATA_8BITS;
  }
}

// The index cycle of vpostMPULCDWriteAddr16Bit without its trailing delay.
void write_index(UINT16 index) {
  // The index cycle runs with WR_RS and MPU_CS low; both go high again at the end, the levels a
  // data write expects.
  clear_bits(REG_LCM_MPUCMD, MPUCMD_MPU_RWn | MPUCMD_WR_RS | MPUCMD_MPU_ON | MPUCMD_MPU_CS);
  set_bits(REG_LCM_MPUCMD, MPUCMD_CMD_DISn);
  clear_bits(REG_LCM_MPUCMD, MPUCMD_MPU_RWn);
  // The index goes in while MPU_ON is still low, and only the low 16 bits change, so the control
  // levels set above survive.
  set_field(REG_LCM_MPUCMD, MPUCMD_MPU_CMD, index);
  set_bits(REG_LCM_MPUCMD, MPUCMD_MPU_ON);
  while (inp32(REG_LCM_MPUCMD) & MPUCMD_BUSY) SYS_SPIN();
  // MPU_ON drops only once BUSY has cleared, so the next cycle can raise it afresh.
  clear_bits(REG_LCM_MPUCMD, MPUCMD_MPU_ON);
  set_bits(REG_LCM_MPUCMD, MPUCMD_MPU_CS | MPUCMD_WR_RS);
}

}  // namespace

extern "C" {

// Walks the table in order; an entry may carry an index, data or both. With a count of 0 the table
// is not read.
void vpostMpuLcmConfigure(S_DRVVPOST_LCM_REG* psLcmReg, UINT32 u32RegNum) {
  sysprintf("total 0x%x LCM internal registers will be set ! \n", (unsigned)u32RegNum);
  for (UINT32 i = 0; i < u32RegNum; ++i) {
    const S_DRVVPOST_LCM_REG& reg = psLcmReg[i];
    sysprintf("reg_index = 0x%x, reg_data = 0x%x \n", (unsigned)reg.u32RegIndex, (unsigned)reg.u32RegData);
    // Only the low 16 bits count, for the marker tests as for the bus: 0x12345 becomes 0x2345.
    UINT32 index = reg.u32RegIndex & 0xFFFF;
    if (index == DRVVPOST_REG_DELAY) continue;
    // No index cycle here, so the data goes to whatever register the LCD already has selected.
    if (index == DRVVPOST_REG_NO_INDEX) {
      vpostMPULCDWriteData16Bit((unsigned short)reg.u32RegData);
      continue;
    }
    write_index((UINT16)index);
    // Unlike the index, the data is compared in all 32 bits and cut to 16 only when written.
    if (reg.u32RegData != DRVVPOST_REG_NO_DATA) vpostMPULCDWriteData16Bit((unsigned short)reg.u32RegData);
  }
}

void vpostMpuLCMInit(S_DRVVPOST_MPULCM_INIT* pMpuLCM) {
  enable_clock_and_reset();
  sysprintf("set pixel clock = %d \n", (int)kMpuPixelClockKhz);
  // With a UPLL of 240000 kHz, 240000 / 40000 = 6, so n1 is 5.
  UINT32 n1 = set_pixel_clock(kMpuPixelClockKhz, false);
  sysprintf("clock divider is 0x%x \n", (unsigned)n1);

  sysprintf("stop VPOST !! \n");
  vpostVAStopTriggerMPU();
  vpostVAStopTrigger();

  // psReset is read even when no reset is wanted, so it must point to a valid descriptor.
  if (pMpuLCM->psReset->bDoNeedReset == 1) {
    sysprintf("reset LCM !! \n");
    pulse_reset(*pMpuLCM->psReset);
  }

  sysprintf("MPU type is selected !! \n");
  vpostSetLCM_TypeSelect(eDRVVPOST_MPU);
  vpostsetLCM_TimingType(eDRVVPOST_ASYNC_TV);
  sysprintf("confiure LCM timing !! \n");
  S_DRVVPOST_MPULCM_TIMING timing = {1, 1, 2, 1};
  vpostSetMPULCM_TimingConfig(&timing);

  outp32(REG_LCM_FSADDR, pMpuLCM->u32BufAddr);
  vpostSetFrameBuffer_DataType(pMpuLCM->eDataFormat);
  sysprintf("MPU data is %d \n", (int)pMpuLCM->eBusType);

  // An unknown bus type becomes 8_8 before both calls below, so pins and bus mode agree.
  E_DRVVPOST_MPULCM_DATABUS bus =
      pMpuLCM->eBusType <= eDRVVPOST_MPU_24 ? pMpuLCM->eBusType : (E_DRVVPOST_MPULCM_DATABUS)eDRVVPOST_MPU_8_8;
  vpostSetDataBusPin(pins_of(bus));
  vpostSetMPULCM_BusModeSelect(bus);

  sysprintf("configure LCM internal registers !!\n");
  // The register writes travel over the bus just configured, so they follow the pin and mode
  // set-up and precede the continuous transfers.
  vpostMpuLcmConfigure(pMpuLCM->psLcmReg, pMpuLCM->u32RegNum);

  S_DRVVPOST_MPULCM_WINDOW window;
  window.u16LinePerPanel = pMpuLCM->u16VSize;
  window.u16PixelPerLine = pMpuLCM->u16HSize;
  vpostSetMPULCM_ImageWindow(&window);
  vpostSetYUVEndianSelect(eDRVVPOST_YUV_LITTLE_ENDIAN);
  vpostSetLCM_ImageSource(eDRVVPOST_FRAME_BUFFER);

  // Repeats the idle levels write_index leaves, so they hold even when the table was empty.
  set_bits(REG_LCM_MPUCMD, MPUCMD_MPU_CS | MPUCMD_WR_RS);
  sysprintf("trigger MPU LCM !!\n");
  vpostVAStartTrigger_MPUContinue();

  // The backlight comes last, after frames have been triggered; psBacklight is read only when the
  // flag is 1.
  if (pMpuLCM->bDoNeedCtrlBacklight == 1) backlight_on(*pMpuLCM->psBacklight);
}

}  // extern "C"
