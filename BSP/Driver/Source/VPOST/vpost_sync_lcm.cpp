// Generic set-up of a sync (RGB or CCIR) LCD from its descriptor: reset and
// backlight lines on GPIO, the LCD's own registers over a bit-banged serial
// bus, the controller through the driver's setters.

#include "lcm_lines.h"
#include "syslib.h"

using namespace vpost_regs;

namespace {

// The serial-bus pins of the last configuration.
UINT32 u32SpiCs_port, u32SpiCs_pin, u32SpiClk_port, u32SpiClk_pin, u32SpiData_port, u32SpiData_pin;
UINT32 u32SpiRegIndexWidth, u32SpiRegDataWidth;
UINT8 u8SpiType;

// How each sync interface is wired: data-bus width, LCM type, and either a
// parallel width or a serial interface.
struct InterfaceSetup {
  E_DRVVPOST_DATABUS bus;
  E_DRVVPOST_LCM_TYPE type;
  bool serial;
  UINT8 mode;  // E_DRVVPOST_PARALLEL_SYNCLCM_INTERFACE or E_DRVVPOST_8BIT_SYNCLCM_INTERFACE
  UINT8 clocks_per_pixel;
};
constexpr InterfaceSetup kInterfaces[] = {
    {eDRVVPOST_DATA_16BITS, eDRVVPOST_HIGH_RESOLUTINO_SYNC, false, eDRVVPOST_PRGB_16BITS, 1},  // RGB565
    {eDRVVPOST_DATA_18BITS, eDRVVPOST_HIGH_RESOLUTINO_SYNC, false, eDRVVPOST_PRGB_18BITS, 1},  // RGB666
    {eDRVVPOST_DATA_24BITS, eDRVVPOST_HIGH_RESOLUTINO_SYNC, false, eDRVVPOST_PRGB_24BITS, 1},  // RGB888
    {eDRVVPOST_DATA_8BITS, eDRVVPOST_SYNC, true, eDRVVPOST_SRGB_YUV422, 2},                    // CCIR601
    {eDRVVPOST_DATA_8BITS, eDRVVPOST_SYNC, true, eDRVVPOST_SRGB_RGBDUMMY, 4},                  // RGBDummy
    {eDRVVPOST_DATA_8BITS, eDRVVPOST_SYNC, true, eDRVVPOST_SRGB_CCIR656, 2},                   // CCIR656
    {eDRVVPOST_DATA_8BITS, eDRVVPOST_SYNC, true, eDRVVPOST_SRGB_RGBTHROUGH, 3},                // RGBThrough
};

const InterfaceSetup& setup_of(E_DRVVPOST_SYNCLCM_INTERFACE iface) {
  return kInterfaces[iface <= eDRVVPOST_RGBThrough ? iface : 0];  // RGB565 for unknown values
}

// ---- The bit-banged serial bus ----

void spi_pin(UINT32 port, UINT32 pin, bool high) { pin_write(port, pin, high); }
void spi_clk(bool high) { spi_pin(u32SpiClk_port, u32SpiClk_pin, high); }
void spi_cs(bool high) { spi_pin(u32SpiCs_port, u32SpiCs_pin, high); }
void spi_data(bool high) { spi_pin(u32SpiData_port, u32SpiData_pin, high); }

// Remembers the bus of 'spi' and makes its pins GPIO outputs with pull-up
// at their idle levels: CS high, CLK high, DATA low.
void spi_open(const S_DRVVPOST_SPI_CONFIGURE& spi) {
  u32SpiCs_port = spi.eCSPort & 7;
  u32SpiCs_pin = spi.eCSPin & 15;
  u32SpiClk_port = spi.eClkPort & 7;
  u32SpiClk_pin = spi.eClkPin & 15;
  u32SpiData_port = spi.eDataPort & 7;
  u32SpiData_pin = spi.eDataPin & 15;
  // Each value is sent left-aligned in 16 bits: no wider field exists.
  u32SpiRegIndexWidth = spi.u8RegIndexWidth > 16 ? 16 : spi.u8RegIndexWidth;
  u32SpiRegDataWidth = spi.u8RegDataWidth > 16 ? 16 : spi.u8RegDataWidth;
  u8SpiType = spi.eSpiType;
  // Chip select first: the LCD must not take the clock's first rise as a bit.
  pin_setup_output(u32SpiCs_port, u32SpiCs_pin, true);
  pin_setup_output(u32SpiClk_port, u32SpiClk_pin, true);
  pin_setup_output(u32SpiData_port, u32SpiData_pin, false);
}

// Sends the top 'width' bits of 'value', most significant first.
void spi_send(UINT32 value, UINT32 width) {
  UINT32 bits = (value << (16 - width)) & 0xFFFF;
  for (UINT32 i = 0; i < width; ++i, bits <<= 1) {
    spi_clk(false);
    spi_data((bits & 0x8000) != 0);
    spi_clk(true);
  }
}

// Selects the LCD and sends the leading read (1) or write (0) bit and the
// register index.
void spi_start(bool read, UINT32 index) {
  spi_clk(true);
  spi_cs(false);
  spi_clk(false);
  spi_data(read);
  spi_clk(true);
  spi_send(index, u32SpiRegIndexWidth);
}

UINT32 spi_receive(UINT32 width) {
  UINT32 value = 0;
  for (UINT32 i = 0; i < width; ++i) {
    spi_clk(false);
    spi_clk(true);
    value = value << 1 | (pin_read(u32SpiData_port, u32SpiData_pin) ? 1u : 0u);
  }
  return value;
}

bool is_delay_entry(const S_DRVVPOST_LCM_REG& reg) { return (reg.u32RegIndex & 0xFFFF) == DRVVPOST_REG_DELAY; }

}  // namespace

extern "C" {

void SetSyncLcmDataBus(E_DRVVPOST_DATABUS eBus, LCMBUSTYPE funptr) { funptr(eBus); }

void vpostLcmConfigure(S_DRVVPOST_CONFIGURE* psConfig) {
  if (psConfig->eInterface != eDRVVPOST_SPI) return;
  spi_open(*psConfig->psSpiConfig);
  sysprintf("total 0x%x LCM internal registers will be set ! \n", (unsigned)psConfig->u32RegNum);
  for (UINT32 i = 0; i < psConfig->u32RegNum; ++i) {
    const S_DRVVPOST_LCM_REG& reg = psConfig->psLcmReg[i];
    sysprintf("reg_index = 0x%x, reg_data = 0x%x \n", (unsigned)reg.u32RegIndex, (unsigned)reg.u32RegData);
    if (is_delay_entry(reg)) continue;
    spi_start(false, reg.u32RegIndex);
    spi_send(reg.u32RegData, u32SpiRegDataWidth);
    spi_cs(true);
  }
}

void vpostLcmReadInternalReg(S_DRVVPOST_CONFIGURE* psConfig) {
  if (psConfig->eInterface != eDRVVPOST_SPI) return;
  spi_open(*psConfig->psSpiConfig);
  sysprintf("total 0x%x LCM internal registers will be got ! \n", (unsigned)psConfig->u32RegNum);
  for (UINT32 i = 0; i < psConfig->u32RegNum; ++i) {
    S_DRVVPOST_LCM_REG& reg = psConfig->psLcmReg[i];
    spi_start(true, reg.u32RegIndex);
    pin_input(u32SpiData_port, u32SpiData_pin);
    reg.u32RegData = spi_receive(u32SpiRegDataWidth);
    spi_cs(true);
    // DATA back to an output, so the bus is ready for the next frame.
    pin_output(u32SpiData_port, u32SpiData_pin);
    sysprintf("reg_data = 0x%x !!! \n", (unsigned)reg.u32RegData);
    sysprintf("reg_index = 0x%x, reg_data = 0x%x \n", (unsigned)reg.u32RegIndex, (unsigned)reg.u32RegData);
  }
}

void vpostSyncLCMInit(S_DRVVPOST_SYNCLCM_INIT* pLCM) {
  enable_clock_and_reset();
  set_pixel_clock(pLCM->u32PixClock, false);
  vpostVAStopTrigger();
  if (pLCM->psReset->bDoNeedReset == 1) pulse_reset(*pLCM->psReset);
  outp32(REG_LCM_FSADDR, pLCM->u32BufAddr);
  vpostSetFrameBuffer_DataType(pLCM->eDataFormat);

  const InterfaceSetup& setup = setup_of(pLCM->eSyncInterface);
  LCMBUSTYPE pins = pLCM->eHVDeMode == eDRVVPOST_HSYNC_VSYNC_ONLY ? vpostSetDataBusPin_noDE
                    : pLCM->eHVDeMode == eDRVVPOST_DE_ONLY        ? vpostSetDataBusPin_onlyDE
                                                                  : vpostSetDataBusPin;
  SetSyncLcmDataBus(setup.bus, pins);
  vpostSetLCM_TypeSelect(setup.type);
  if (setup.serial)
    vpostSetSerialSyncLCM_Interface(setup.mode);
  else
    vpostSetParalelSyncLCM_Interface(setup.mode);

  if (pLCM->bDoNeedConfigLcm == 1) vpostLcmConfigure(pLCM->psConfig);

  if (pLCM->eSyncInterface <= eDRVVPOST_RGBThrough)
    vpostsetLCM_TimingType(setup.serial && pLCM->eSyncInterface != eDRVVPOST_RGBThrough ? eDRVVPOST_SYNC_TV
                                                                                        : eDRVVPOST_ASYNC_TV);
  vpostSetSyncLCM_HTiming(pLCM->psHTiming);
  vpostSetSyncLCM_VTiming(pLCM->psVTiming);

  const S_DRVVPOST_CLK_POLARITY& polarity = *pLCM->psClockPolarity;
  set_field(REG_LCM_TCON4, TCON4_POLARITY,
            (polarity.bVClock ? 8u : 0) | (polarity.bHClock ? 4u : 0) | (polarity.bVDenClock ? 2u : 0) |
                (polarity.bPixelClock ? 0 : 1u));

  S_DRVVPOST_SYNCLCM_WINDOW window;
  window.u16ClockPerLine = (UINT16)(pLCM->u16HSize * setup_of(pLCM->eSyncInterface).clocks_per_pixel);
  window.u16LinePerPanel = pLCM->u16VSize;
  window.u16PixelPerLine = pLCM->u16HSize;
  vpostSetSyncLCM_ImageWindow(&window);

  vpostSetYUVEndianSelect(eDRVVPOST_YUV_LITTLE_ENDIAN);
  vpostSetLCM_ImageSource(eDRVVPOST_FRAME_BUFFER);
  vpostVAStartTrigger();

  if (pLCM->bDoNeedCtrlBacklight == 1) backlight_on(*pLCM->psBacklight);
}

}  // extern "C"
