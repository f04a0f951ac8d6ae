// LCD panel Tianma TM022HDH31, 320x240 on the 8080 bus. Its controller is
// set up by bit-banging the bus on GPIO; then the pins go to the display
// controller, which streams the frame buffer in continuous MPU transfers.
#include "sync_panel.h"
#include "vpost_panel.h"

using namespace vpost_regs;

INT s_mpu_init = 0;

namespace {

constexpr UINT32 kPixelClockKhz = 40000;
constexpr UINT32 kResetSettle = 200;
constexpr UINT16 kPixels = 320, kLines = 240;

// The 8080 bus on GPIO: data GPC0-7, write strobe GPD9, read strobe GPD10,
// register select GPD11, chip select GPB15; panel reset GPE1.
constexpr UINT32 kDataMask = 0xFF;
constexpr UINT32 kWrPin = 9, kRdPin = 10, kRsPin = 11, kCsPin = 15, kResetPin = 1;

// The controller's set-up: a command byte (kCommand) with the parameter
// bytes that follow it.
constexpr UINT16 kCommand = 0x100;
// clang-format off
constexpr UINT16 kPowerOn[] = {
    kCommand | 0xCF, 0x00, 0x81, 0x30,
    kCommand | 0xED, 0x64, 0x03, 0x12, 0x81,
    kCommand | 0xE8, 0x85, 0x10, 0x78,
    kCommand | 0xCB, 0x39, 0x2C, 0x00, 0x34, 0x02,
    kCommand | 0xF7, 0x20,
    kCommand | 0xEA, 0x00, 0x00,
    kCommand | 0xB1, 0x00, 0x1B,
    kCommand | 0xB6, 0x0A, 0xA2,
    kCommand | 0xC0, 0x22,
    kCommand | 0xC1, 0x11,
    kCommand | 0xC5, 0x5C, 0x4C,
    kCommand | 0xC7, 0xA2,
    kCommand | 0xF2, 0x00,
    kCommand | 0x26, 0x01,
    kCommand | 0xE0, 0x0F, 0x21, 0x21, 0x0A, 0x10, 0x0B, 0x4E, 0xE5, 0x3C, 0x09, 0x14, 0x09, 0x18, 0x0B, 0x08,
    kCommand | 0xE1, 0x00, 0x1E, 0x1E, 0x05, 0x0F, 0x04, 0x31, 0x73, 0x43, 0x06, 0x0B, 0x06, 0x27, 0x34, 0x0F,
                     0x06, 0x27, 0x34, 0x0F,
    kCommand | 0x36, 0x08,
    kCommand | 0x2A, 0x00, 0x00, 0x00, 0xEF,
    kCommand | 0x2B, 0x00, 0x00, 0x01, 0x3F,
    kCommand | 0x3A, 0x05,
    kCommand | 0x11,
    kCommand | 0x29,
    kCommand | 0x2C,
};
// clang-format on

void data_pins_output(bool output) {
  UINT32 omd = gpio_reg(GPC, GPIO_OMD);
  outp32(omd, output ? inp32(omd) | kDataMask : inp32(omd) & ~kDataMask);
}

// One write cycle: register select low for a command, high for data.
void write_cycle(bool rs, UINT8 byte) {
  data_pins_output(true);
  pin_write(GPB, kCsPin, false);
  pin_write(GPD, kRdPin, true);
  pin_write(GPD, kRsPin, rs);
  TFT_WriteData(byte);
  pin_write(GPD, kWrPin, false);
  pin_write(GPD, kWrPin, true);
  pin_write(GPB, kCsPin, true);
}

void LCD_WriteIndex(UINT8 index) { write_cycle(false, index); }
void LCD_WriteData(UINT8 data) { write_cycle(true, data); }

// The command, a dummy read, then 'count' bytes big-endian.
UINT32 read_register(UINT8 command, unsigned count) {
  LCD_WriteIndex(command);
  LCD_ReadData();
  UINT32 value = 0;
  for (unsigned i = 0; i < count; ++i) value = value << 8 | LCD_ReadData();
  return value;
}

// The bus pins to GPIO outputs with pull-up, driven high; chip select
// first, so the panel ignores the strobes rising.
void bus_pins_to_gpio() {
  pin_setup_output(GPB, kCsPin, true);
  for (UINT32 pin = 0; pin < 8; ++pin) pin_setup_output(GPC, pin, true);
  if (s_mpu_init == 0) pin_setup_output(GPD, kWrPin, true);
  pin_setup_output(GPD, kRdPin, true);
  pin_setup_output(GPD, kRsPin, true);
  pin_setup_output(GPE, 0, true);
  pin_setup_output(GPE, kResetPin, true);
}

// The pins back to the controller, which drives the panel from now on.
INT hand_over(PLCDFORMATEX plcdformatex, UINT32* pFramebuf) {
  vpostSetDataBusPin(eDRVVPOST_DATA_8BITS);
  vpostSetLCM_ImageSource(eDRVVPOST_FRAME_BUFFER);
  vpostSetLCM_TypeSelect(eDRVVPOST_MPU);
  vpostsetLCM_TimingType(eDRVVPOST_ASYNC_TV);
  vpostSetMPULCM_BusModeSelect(eDRVVPOST_MPU_8_8);
  S_DRVVPOST_MPULCM_TIMING timing = {1, 1, 1, 1};
  vpostSetMPULCM_TimingConfig(&timing);
  S_DRVVPOST_MPULCM_WINDOW window = {kLines, kPixels};
  vpostSetMPULCM_ImageWindow(&window);
  INT result = panel_frame_buffer(plcdformatex, pFramebuf);
  if (result != 0) return result;
  vpostSetFrameBuffer_DataType((E_DRVVPOST_FRAME_DATA_TYPE)plcdformatex->ucVASrcFormat);
  vpostSetYUVEndianSelect(eDRVVPOST_YUV_LITTLE_ENDIAN);
  set_bits(REG_LCM_MPUCMD, MPUCMD_MPU_CS | MPUCMD_WR_RS);
  vpostVAStartTrigger_MPUContinue();
  return 0;
}

}  // namespace

extern "C" {

void TFT_WriteData(UINT8 ucData) { set_field(gpio_reg(GPC, GPIO_DOUT), kDataMask, ucData); }

UINT8 TFT_ReadData(void) { return (UINT8)(inp32(gpio_reg(GPC, GPIO_PIN)) & kDataMask); }

UINT8 LCD_ReadData(void) {
  data_pins_output(false);
  pin_write(GPB, kCsPin, false);
  pin_write(GPD, kWrPin, true);
  pin_write(GPD, kRsPin, true);
  pin_write(GPD, kRdPin, false);
  UINT8 value = TFT_ReadData();
  pin_write(GPD, kRdPin, true);
  pin_write(GPB, kCsPin, true);
  return value;
}

UINT32 LCD_Identification(void) { return read_register(0x04, 3); }

UINT32 LCD_DisplayStatus(void) { return read_register(0x09, 4); }

UINT8 LCD_DisplayPwrMode(void) { return (UINT8)read_register(0x0A, 1); }

void LCD_DelayMs(UINT32 nMs) { (void)nMs; }

void LCD_Reset(void) {
  pin_write(GPB, kCsPin, false);
  pin_write(GPE, kResetPin, true);
  LCD_DelayMs(1);
  pin_write(GPE, kResetPin, false);
  LCD_DelayMs(10);
  pin_write(GPE, kResetPin, true);
  LCD_DelayMs(120);
  pin_write(GPB, kCsPin, true);
}

void LCD_PowerOn(void) {
  LCD_Reset();
  LCD_Identification();
  LCD_DisplayStatus();
  LCD_DisplayPwrMode();
  for (UINT16 step : kPowerOn) {
    if (step & kCommand)
      LCD_WriteIndex((UINT8)step);
    else
      LCD_WriteData((UINT8)step);
  }
}

void LCD_SetDisplayRegion(UINT16 x, UINT16 y, UINT16 w, UINT16 h) {
  UINT16 x_end = (UINT16)(x + w - 1), y_end = (UINT16)(y + h - 1);
  LCD_WriteIndex(0x2A);
  LCD_WriteData((UINT8)(x >> 8));
  LCD_WriteData((UINT8)x);
  LCD_WriteData((UINT8)(x_end >> 8));
  LCD_WriteData((UINT8)x_end);
  LCD_WriteIndex(0x2B);
  LCD_WriteData((UINT8)(y >> 8));
  LCD_WriteData((UINT8)y);
  LCD_WriteData((UINT8)(y_end >> 8));
  LCD_WriteData((UINT8)y_end);
  LCD_WriteIndex(0x3C);
  LCD_WriteIndex(0x2C);
}

void LCD_LandModeOn(void) {
  UINT8 mode = (UINT8)read_register(0x0B, 1);
  LCD_WriteIndex(0x36);
  LCD_WriteData((UINT8)((mode & 0x1F) | 0xA0));
  LCD_WriteData(0);
  LCD_SetDisplayRegion(0, 0, kPixels, kLines);
}

void LCD_FillArea(UINT16 x, UINT16 y, UINT16 w, UINT16 h, UINT16 colour) {
  LCD_SetDisplayRegion(x, y, w, h);
  for (UINT32 i = 0; i < (UINT32)w * h; ++i) {
    LCD_WriteData((UINT8)(colour >> 8));
    LCD_WriteData((UINT8)colour);
  }
}

INT vpostLCMInit_TIANMA_TM022HDH31(PLCDFORMATEX plcdformatex, UINT32* pFramebuf) {
  enable_clock_and_reset(kResetSettle);
  set_pixel_clock(kPixelClockKhz, true);
  sysprintf("Begin MPU LCM initial !!!\n");
  vpostVAStopTriggerMPU();
  bus_pins_to_gpio();
  LCD_PowerOn();
  LCD_LandModeOn();
  return hand_over(plcdformatex, pFramebuf);
}

INT vpostLCMDeinit_TIANMA_TM022HDH31(void) { return panel_deinit(); }

void vpostEnaBacklight(void) {
  drive_line(GPE, 1, true);
  drive_line(GPD, 0, false);
}

}  // extern "C"
