// Data-driven LCD set-up: reads an LCM description, fills the descriptor of
// the sync or the MPU set-up (pointing into the description where the
// records lie packed), prints every setting on the console and runs the
// set-up.

#include "syslib.h"
#include "vpost_lcm.h"
#include "vpost_regs.h"

namespace {

// The descriptors are static because the set-up receives pointers to them and to each other. There
// is one set, so a second initialisation overwrites the first.
S_DRVVPOST_SYNCLCM_INIT sLcmInit;
S_DRVVPOST_SYNCLCM_INIT* psLcmInit = &sLcmInit;
S_DRVVPOST_SYNCLCM_HTIMING sHTiming;  // copied, so the description's words 5-7 stay as they are
// Holds pointers into the caller's description, not copies of its records, so the description must
// stay in memory for as long as the configuration is used.
S_DRVVPOST_CONFIGURE sConfig;
S_DRVVPOST_MPULCM_INIT sMpuLcmInit;
S_DRVVPOST_MPULCM_INIT* psMpuLcmInit = &sMpuLcmInit;

constexpr UINT32 kSyncLcm = 1, kMpuLcm = 3;
constexpr UINT32 kRegisterDumpWords = 25;  // 0xB1002000 to 0xB1002060

// Indexed by the frame type value, so the order must follow the enumeration; the last entry
// matches eDRVVPOST_FRAME_YCRYCB, the limit that print_format checks.
const char* const kFrameTypeNames[] = {"RGB555. \n", "RGB565. \n", "RGBx888. \n", "RGB888x. \n",
                                       "CBYCRY. \n", "YCBYCR. \n", "CRYCBY. \n",  "YCRYCB. \n"};
// Indexed by the sync interface value in the same way, with eDRVVPOST_RGBThrough as the last valid
// index.
const char* const kSyncInterfaceNames[] = {"RGB565. \n",   "RGB666. \n",  "RGB888. \n",    "CCIR601. \n",
                                           "RGBDummy. \n", "CCIR656. \n", "RGBThrough. \n"};
const char* const kUnknown = "UNKNOWN !!! \n";

// A field of the description.
UINT32 word(const UINT8* data, UINT32 offset) { return reinterpret_cast<const UINT32*>(data)[offset]; }
// Offsets count 32-bit words, so word 18 is byte 72. The result points into the description
// itself: nothing is copied, a write through it changes the caller's data, and the data must be
// aligned for the record.
template <typename Record>
Record* record_at(UINT8* data, UINT32 offset) {
  return reinterpret_cast<Record*>(data + 4 * offset);
}

// The register count (word 52), cut to the entries that lie within a
// description of 'words' words: a count read from a bad description must not
// send the set-up past its end.
UINT32 register_count(const UINT8* data, UINT32 words) {
  UINT32 count = word(data, eDRVVPOST_REG_NUM_OFFSET);
  // Each entry takes two words, an index and a value. With 11 words left after the table's start
  // there is room for 5 entries, so a count of 8 is cut to 5. 'words' must not be below
  // eDRVVPOST_REG_OFFSET, or the unsigned subtraction wraps.
  UINT32 room = (words - eDRVVPOST_REG_OFFSET) / 2;
  if (count <= room) return count;
  sysprintf("LCM register count 0x%x does not fit the description: 0x%x used ! \n", (unsigned)count, (unsigned)room);
  return room;
}

// Frame type, size and pixel clock: what both kinds of LCD print first.
void print_format(E_DRVVPOST_FRAME_DATA_TYPE format, UINT32 pixels, UINT32 lines, UINT32 clock_khz) {
  sysprintf("LCM frame data type is ");
  // The range is tested before the table is indexed. An unknown type only changes the printed
  // text; the descriptor keeps the value as read.
  sysprintf("%s", format <= eDRVVPOST_FRAME_YCRYCB ? kFrameTypeNames[format] : kUnknown);
  sysprintf("LCM pixel per line is %d ! \n", (int)pixels);
  sysprintf("LCM line per panel is %d ! \n", (int)lines);
  sysprintf("LCM pixel clock is %d KHz! \n\n", (int)clock_khz);
}

void print_sync_timing(const S_DRVVPOST_SYNCLCM_HTIMING& h, const S_DRVVPOST_SYNCLCM_VTIMING& v) {
  sysprintf("LCM HTiming: sync pulse = 0x%x \n", (unsigned)h.u8PulseWidth);
  sysprintf("LCM HTiming: back porch = 0x%x \n", (unsigned)h.u8BackPorch);
  sysprintf("LCM HTiming: front porch = 0x%x \n", (unsigned)h.u8FrontPorch);
  sysprintf("LCM VTiming: sync pulse = 0x%x \n", (unsigned)v.u8PulseWidth);
  sysprintf("LCM VTiming: back porch = 0x%x \n", (unsigned)v.u8BackPorch);
  sysprintf("LCM VTiming: front porch = 0x%x \n", (unsigned)v.u8FrontPorch);
}

void print_polarity(const S_DRVVPOST_CLK_POLARITY& p) {
  sysprintf("HClock polarity is %d (0: Low, 1: High) \n", (int)p.bHClock);
  sysprintf("VClock polarity is %d (0: Low, 1: High) \n", (int)p.bVClock);
  sysprintf("VDenClock polarity is %d (0: Low, 1: High) \n", (int)p.bVDenClock);
  sysprintf("PixelClock polarity is %d (0: Low, 1: High) \n", (int)p.bPixelClock);
}

void print_registers(const S_DRVVPOST_LCM_REG* regs, UINT32 count) {
  sysprintf("total 0x%x LCM internal registers must be set ! \n", (unsigned)count);
  // Reads straight from the description, so the count must already have passed through
  // register_count.
  for (UINT32 i = 0; i < count; ++i)
    sysprintf("reg_index = 0x%x, reg_data = 0x%x \n", (unsigned)regs[i].u32RegIndex, (unsigned)regs[i].u32RegData);
}

// The configuration interface (word 12) into sConfig; TRUE when the LCD's
// registers are to be written.
BOOL read_config(UINT8* data) {
  // Kept in sConfig even when it is neither SPI nor I2C; such a value returns FALSE, and init_sync
  // then sets the register count to 0.
  UINT32 iface = word(data, eDRVVPOST_CONFIG_INTERFACE_OFFSET);
  sConfig.eInterface = (E_DRVVPOST_CONFIG_INTERFACE)iface;
  if (iface == eDRVVPOST_SPI) {
    // The same pointer serves the set-up, through sConfig, and the messages below, so what is
    // printed is what the set-up will read.
    const S_DRVVPOST_SPI_CONFIGURE* spi = sConfig.psSpiConfig =
        record_at<S_DRVVPOST_SPI_CONFIGURE>(data, eDRVVPOST_SPI_CONFIG_OFFSET);
    sysprintf("Config interface is SPI ! \n");
    sysprintf("SPI CS port is GP_%d, pin_%d \n", (int)spi->eCSPort, (int)spi->eCSPin);
    sysprintf("SPI Clk port is GP_%d, pin_%d \n", (int)spi->eClkPort, (int)spi->eClkPin);
    sysprintf("SPI Data port is GP_%d, pin_%d \n", (int)spi->eDataPort, (int)spi->eDataPin);
    sysprintf("SPI tpye: RW_ADDR_DATA (reserved) ! \n");
    sysprintf("SPI register index width is %d bits \n", (int)spi->u8RegIndexWidth);
    sysprintf("SPI register data width is %d bits \n", (int)spi->u8RegDataWidth);
    return TRUE;
  }
  if (iface == eDRVVPOST_I2C) {
    const S_DRVVPOST_I2C_CONFIGURE* i2c = sConfig.psI2cConfig =
        record_at<S_DRVVPOST_I2C_CONFIGURE>(data, eDRVVPOST_I2C_CONFIG_OFFSET);
    sysprintf("Config interface is I2C ! \n");
    sysprintf("I2C ID address is %x ! \n", (unsigned)i2c->u8I2C_ID);
    sysprintf("I2C Clk port is GP_%d, pin_%d \n", (int)i2c->eClkPort, (int)i2c->eClkPin);
    sysprintf("I2C Data port is GP_%d, pin_%d \n", (int)i2c->eDataPort, (int)i2c->eDataPin);
    sysprintf("I2C register index width is %d bits \n", (int)i2c->u8RegIndexWidth);
    sysprintf("I2C register data width is %d bits \n", (int)i2c->u8RegDataWidth);
    return TRUE;
  }
  sysprintf("Need not config LCM internal registers ! \n");
  return FALSE;
}

// Shared by the ENA and PWM lines; any state other than zero is printed as high.
void print_line(const char* what, UINT32 port, UINT32 pin, UINT32 state) {
  sysprintf("Backlight control needs %s port. \n", what);
  sysprintf("%s port is GP_%d, pin_%d. \n", what, (int)port, (int)pin);
  sysprintf("%s port state is ", what);
  sysprintf(state ? "High ! \n" : "Low ! \n");
}

// Backlight (words 18-19); TRUE when a line is to be driven.
BOOL read_backlight(UINT8* data, S_DRVVPOST_BACKLIGHT_CTRL** out) {
  // The caller's pointer is set even when neither line is needed; the return value, not a null
  // pointer, says whether there is something to drive.
  S_DRVVPOST_BACKLIGHT_CTRL* backlight = *out =
      record_at<S_DRVVPOST_BACKLIGHT_CTRL>(data, eDRVVPOST_BACKLIGHT_CTRL_OFFSET);
  if (backlight->bDoNeedEnaPort)
    print_line("ENA", backlight->eEnaPort, backlight->eEnaPin, backlight->eEnaStae);
  else
    sysprintf("Backlight control need not ENA port. \n");
  if (backlight->bDoNeedPWMPort)
    print_line("PWM", backlight->ePWMPort, backlight->ePWMPin, backlight->ePWMState);
  else
    sysprintf("Backlight control need not PWM port. \n");
  sysprintf("\n");
  return (backlight->bDoNeedEnaPort || backlight->bDoNeedPWMPort) ? TRUE : FALSE;
}

// Reset line (word 20).
S_DRVVPOST_RESET_CTRL* read_reset(UINT8* data) {
  // Returned whether or not a reset is wanted, so the set-up has to look at bDoNeedReset in the
  // record.
  S_DRVVPOST_RESET_CTRL* reset = record_at<S_DRVVPOST_RESET_CTRL>(data, eDRVVPOST_RESET_CTRL_OFFSET);
  if (reset->bDoNeedReset) {
    sysprintf("Need reset LCM ! \n");
    sysprintf("Reset port is GP_%d, pin_%d. \n", (int)reset->eResetPort, (int)reset->eResetPin);
    sysprintf("Reset port state is  \n");
  } else {
    sysprintf("Need not reset LCM ! \n");
  }
  return reset;
}

// Frame buffer, size, pixel clock and frame type: the fields both kinds of
// descriptor begin with.
template <typename Init>
void read_format(Init& lcm, UINT32* frame, UINT8* data) {
  const S_DRVVPOST_LCM_WINDOW* window = record_at<S_DRVVPOST_LCM_WINDOW>(data, eDRVVPOST_RESOLUTION_OFFSET);
  lcm.u32BufAddr = (UINT32)(UINTPTR)frame;
  // The descriptor keeps the low 16 bits, while print_format shows the full word: 65856 would be
  // printed as such but stored as 320.
  lcm.u16HSize = (UINT16)window->u32PixelPerLine;
  lcm.u16VSize = (UINT16)window->u32LinePerPanel;
  lcm.u32PixClock = word(data, eDRVVPOST_CLOCK_FREQ_OFFSET);
  lcm.eDataFormat = (E_DRVVPOST_FRAME_DATA_TYPE)word(data, eDRVVPOST_DATA_TYPE_OFFSET);
  print_format(lcm.eDataFormat, window->u32PixelPerLine, window->u32LinePerPanel, lcm.u32PixClock);
}

void init_sync(UINT32* frame, UINT8* data, UINT32 words) {
  S_DRVVPOST_SYNCLCM_INIT& lcm = *psLcmInit;
  read_format(lcm, frame, data);

  // The description spends a whole word on each horizontal value where the record has a byte, so
  // the record cannot be laid over it as is done for the vertical timing. Only the low byte
  // survives: 300 becomes 44.
  sHTiming.u8PulseWidth = (UINT8)word(data, eDRVVPOST_HTIMING_OFFSET);
  sHTiming.u8BackPorch = (UINT8)word(data, eDRVVPOST_HTIMING_OFFSET + 1);
  sHTiming.u8FrontPorch = (UINT8)word(data, eDRVVPOST_HTIMING_OFFSET + 2);
  lcm.psHTiming = &sHTiming;
  lcm.psVTiming = record_at<S_DRVVPOST_SYNCLCM_VTIMING>(data, eDRVVPOST_VTIMING_OFFSET);
  print_sync_timing(sHTiming, *lcm.psVTiming);

  lcm.eSyncInterface = (E_DRVVPOST_SYNCLCM_INTERFACE)word(data, eDRVVPOST_SYNC_INTERFACE_OFFSET);
  sysprintf("sync LCM interface is ");
  sysprintf("%s", lcm.eSyncInterface <= eDRVVPOST_RGBThrough ? kSyncInterfaceNames[lcm.eSyncInterface] : kUnknown);
  lcm.psClockPolarity = record_at<S_DRVVPOST_CLK_POLARITY>(data, eDRVVPOST_POLARITY_OFFSET);
  print_polarity(*lcm.psClockPolarity);

  lcm.psConfig = &sConfig;
  // Has to come before the register count is taken: its result decides whether the table is used
  // at all.
  lcm.bDoNeedConfigLcm = read_config(data);
  sConfig.psLcmReg = record_at<S_DRVVPOST_LCM_REG>(data, eDRVVPOST_REG_OFFSET);
  // Without a configuration interface the count is 0 whatever word 52 says, although the table
  // pointer is still set.
  sConfig.u32RegNum = lcm.bDoNeedConfigLcm ? register_count(data, words) : 0;
  if (lcm.bDoNeedConfigLcm) print_registers(sConfig.psLcmReg, sConfig.u32RegNum);

  lcm.bDoNeedCtrlBacklight = read_backlight(data, &lcm.psBacklight);
  lcm.psReset = read_reset(data);

  lcm.eHVDeMode = (E_DRVVPOST_HSYNC_VSYNC_DE_MODE)word(data, eDRVVPOST_HSYNC_VSYNC_DE_OFFSET);
  static const char* const kModes[] = {"Need Hsync+Vsync+DE sync signals !!\n",
                                       "Only need Hsync+Vsync sync signals !!\n", "Only need DE sync signal !!\n"};
  sysprintf("%s", lcm.eHVDeMode <= eDRVVPOST_DE_ONLY ? kModes[lcm.eHVDeMode] : "Unknown sync signal !!\n");
  // Comes last because the descriptor and sConfig must be complete: the set-up gets nothing but
  // this pointer.
  vpostSyncLCMInit(psLcmInit);
}

void init_mpu(UINT32* frame, UINT8* data, UINT32 words) {
  S_DRVVPOST_MPULCM_INIT& lcm = *psMpuLcmInit;
  read_format(lcm, frame, data);

  // Stored and printed without a range check, unlike the sync interface.
  lcm.eBusType = (E_DRVVPOST_MPULCM_DATABUS)word(data, eDRVVPOST_MPU_INTERFACE_OFFSET);
  sysprintf("MPU LCM data bus interface is %d ! \n\n", (int)lcm.eBusType);

  lcm.psLcmReg = record_at<S_DRVVPOST_LCM_REG>(data, eDRVVPOST_REG_OFFSET);
  // An MPU description has no interface choice to consult here, so the register table is always
  // taken, cut to the size of the description.
  lcm.u32RegNum = register_count(data, words);
  print_registers(lcm.psLcmReg, lcm.u32RegNum);

  lcm.bDoNeedCtrlBacklight = read_backlight(data, &lcm.psBacklight);
  lcm.psReset = read_reset(data);
  vpostMpuLCMInit(psMpuLcmInit);
  sysprintf("MPU LCM run !!! \n");
}

}  // namespace

extern "C" {

// Assumes the description is DRVVPOST_LCM_DATA_MAX_SIZE bytes long, and the register count is
// limited by that figure alone. For a shorter one call K5TxxLCMInitEx with the real size.
void K5TxxLCMInit(UINT32* Vpost_Frame, UINT8* Lcm_Data) {
  K5TxxLCMInitEx(Vpost_Frame, Lcm_Data, DRVVPOST_LCM_DATA_MAX_SIZE);
}

void K5TxxLCMInitEx(UINT32* Vpost_Frame, UINT8* Lcm_Data, UINT32 u32DataSize) {
  // Rounds down, so an incomplete word at the end is ignored: 215 bytes count as 53 words.
  const UINT32 words = u32DataSize / 4;
  // Word 52, the register count, must itself be present, which takes at least 53 words or 212
  // bytes. Nothing has been read from the description before this point.
  if (words <= eDRVVPOST_REG_NUM_OFFSET) {
    sysprintf("LCM description of %d bytes is too short !!! \n", (int)u32DataSize);
    return;
  }
  sysprintf("\n================");
  sysprintf("\n=== LCM Init ===");
  sysprintf("\n================\n");
  UINT32 type = word(Lcm_Data, eDRVVPOST_LCM_TYPE_OFFSET);
  if ((type & 0xFF) == kSyncLcm)
    sysprintf("Sync type LCM is selected ! \n");
  else if ((type & 0xFF) == kMpuLcm)
    sysprintf("MPY type LCM is selected ! \n");
  else
    sysprintf("wrong LCM is selected ! \n");

  if ((type & 0xFF) == kSyncLcm)
    init_sync(Vpost_Frame, Lcm_Data, words);
  else if (type == kMpuLcm)
    init_mpu(Vpost_Frame, Lcm_Data, words);
  else
    sysprintf("wrong LCM selected !!! \n");

  // Runs after the set-up has returned, so it shows the registers as they were left; it also runs
  // when no set-up matched the type.
  for (UINT32 i = 0; i < kRegisterDumpWords; ++i) {
    UINT32 reg = vpost_regs::VPOST_BA + 4 * i;
    sysprintf("VPOST reg_index = 0x%x, reg_data = 0x%x !!!\n", (unsigned)reg, (unsigned)inp32(reg));
  }
}

void K5TxxLCMStop(UINT8* Lcm_Data) {
  sysprintf("LCM stop !!! \n");
  // Looks at the first byte of the description only, and anything but the sync type is stopped as
  // an MPU panel. Just the transfer stops: no buffer is freed and the controller clock is left
  // alone.
  if (Lcm_Data[0] == kSyncLcm)
    vpostVAStopTrigger();
  else
    vpostVAStopTriggerMPU();
}

// Calls the function at once, in the caller's context, and does not check it for null.
void lcm_debug(void* ptr, LCMDEBUG funptr) { funptr(ptr); }

}  // extern "C"
