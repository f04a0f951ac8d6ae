// Registers of the display controller and of the system block that its
// modules touch, and the steps every bring-up shares: controller clock and
// reset, the pixel-clock divider, and GPIO pins for bit-banged panel buses.
// Private to the VPOST modules; the helpers are inline so that each module
// (they link as alternatives) carries its own copy.
#pragma once

#include "k5t40_base.h"
#include "syslib.h"

namespace vpost_regs {

// Controller.
constexpr UINT32 VPOST_BA = 0xB1002000;
constexpr UINT32 REG_LCM_LCDCCtl = VPOST_BA + 0x00;
constexpr UINT32 REG_LCM_LCDCPrm = VPOST_BA + 0x04;
constexpr UINT32 REG_LCM_LCDCInt = VPOST_BA + 0x08;
constexpr UINT32 REG_FEADDR = VPOST_BA + 0x0C;
constexpr UINT32 REG_LCM_TCON1 = VPOST_BA + 0x10;
constexpr UINT32 REG_LCM_TCON2 = VPOST_BA + 0x14;
constexpr UINT32 REG_LCM_TCON3 = VPOST_BA + 0x18;
constexpr UINT32 REG_LCM_TCON4 = VPOST_BA + 0x1C;
constexpr UINT32 REG_LCM_MPUCMD = VPOST_BA + 0x20;
constexpr UINT32 REG_LCM_MPUTS = VPOST_BA + 0x24;
constexpr UINT32 REG_LCM_OSD_CTL = VPOST_BA + 0x28;
constexpr UINT32 REG_LCM_OSD_SIZE = VPOST_BA + 0x2C;
constexpr UINT32 REG_LCM_OSD_SP = VPOST_BA + 0x30;
constexpr UINT32 REG_LCM_OSD_BEP = VPOST_BA + 0x34;
constexpr UINT32 REG_LCM_OSD_BO = VPOST_BA + 0x38;
constexpr UINT32 REG_LCM_TVCtl = VPOST_BA + 0x40;
constexpr UINT32 REG_LCM_FSADDR = VPOST_BA + 0x50;
constexpr UINT32 REG_LCM_OSD_ADDR = VPOST_BA + 0x5C;

constexpr UINT32 LCDCCtl_LCDRUN = 1u << 0;
constexpr UINT32 LCDCCtl_FBDS = 7u << 1;
constexpr UINT32 LCDCCtl_YUVBL = 1u << 16;
constexpr UINT32 LCDCCtl_PRDB_SEL = 3u << 20;
constexpr UINT32 LCDCCtl_HAW_656 = 1u << 30;

constexpr UINT32 LCDCPrm_LCDTYPE = 3u << 0;
constexpr UINT32 LCDCPrm_LCDDataSel = 3u << 2;
constexpr UINT32 LCDCPrm_SRGB_OL_SEL = 3u << 4;
constexpr UINT32 LCDCPrm_SRGB_EL_SEL = 3u << 6;
constexpr UINT32 LCDCPrm_LCDSynTv = 1u << 8;

constexpr UINT32 TCON4_POLARITY = 0xFu;

constexpr UINT32 MPUCMD_MPU_CMD = 0xFFFFu;
constexpr UINT32 MPUCMD_MPU_SI_SEL = 0xFu << 16;
constexpr UINT32 MPUCMD_MPU_RWn = 1u << 24;
constexpr UINT32 MPUCMD_WR_RS = 1u << 25;
constexpr UINT32 MPUCMD_BUSY = 1u << 26;
constexpr UINT32 MPUCMD_MPU_ON = 1u << 27;
constexpr UINT32 MPUCMD_MPU_CS = 1u << 28;
constexpr UINT32 MPUCMD_CMD_DISn = 1u << 29;
constexpr UINT32 MPUCMD_DIS_SEL = 1u << 30;

constexpr UINT32 OSD_CTL_OSD_EN = 1u << 31;
constexpr UINT32 OSD_CTL_TRANSPARENT = 1u << 28;
constexpr UINT32 OSD_CTL_OSD_FSEL = 0xFu << 24;
constexpr UINT32 OSD_CTL_OSD_TC = 0xFFFFFFu;

constexpr UINT32 TVCtl_FBSIZE = 3u << 14;
constexpr UINT32 TVCtl_LCDSrc = 3u << 10;
constexpr UINT32 TVCtl_TvSrc = 3u << 8;
constexpr UINT32 TVCtl_NotchE = 1u << 5;
constexpr UINT32 TVCtl_Tvdac = 1u << 4;
constexpr UINT32 TVCtl_TvInter = 1u << 3;
constexpr UINT32 TVCtl_TvSys = 1u << 2;
constexpr UINT32 TVCtl_TvEncoder = 1u << 0;

// System block: pin functions, reset and clocks.
constexpr UINT32 GCR_BA = 0xB0000000;
constexpr UINT32 REG_AHBIPRST = GCR_BA + 0x14;
constexpr UINT32 VPOSTRST = 1u << 10;
constexpr UINT32 REG_GPAFUN = GCR_BA + 0x80;
constexpr UINT32 REG_GPBFUN = GCR_BA + 0x84;
constexpr UINT32 REG_GPCFUN = GCR_BA + 0x88;
constexpr UINT32 REG_GPDFUN = GCR_BA + 0x8C;
constexpr UINT32 REG_GPEFUN = GCR_BA + 0x90;

constexpr UINT32 CLK_BA = 0xB0000200;
constexpr UINT32 REG_AHBCLK = CLK_BA + 0x04;
constexpr UINT32 HCLK4_CKE = 1u << 24;
constexpr UINT32 VPOST_CKE = 1u << 27;
constexpr UINT32 REG_CLKDIV1 = CLK_BA + 0x10;
constexpr UINT32 VPOST_N0 = 7u << 0;
constexpr UINT32 VPOST_S = 3u << 3;
constexpr UINT32 VPOST_N1 = 0xFFu << 8;
constexpr UINT32 REG_UPLLCON = CLK_BA + 0x24;

// GPIO ports: port n at GPIO_BA + 16n.
constexpr UINT32 GPIO_BA = 0xB8001000;
constexpr UINT32 GPIO_OMD = 0x0, GPIO_PUEN = 0x4, GPIO_DOUT = 0x8, GPIO_PIN = 0xC;
enum : UINT32 { GPA, GPB, GPC, GPD, GPE, GPF, GPG, GPH };

// Read-modify-write of one field: the field's bits take 'value' (already
// shifted into place), the rest of the register stays.
inline void set_field(UINT32 reg, UINT32 field, UINT32 value) { outp32(reg, (inp32(reg) & ~field) | (value & field)); }
inline void set_bits(UINT32 reg, UINT32 bits) { outp32(reg, inp32(reg) | bits); }
inline void clear_bits(UINT32 reg, UINT32 bits) { outp32(reg, inp32(reg) & ~bits); }

// Controller clock on (with the AHB clock it hangs off), then a reset pulse.
// 'settle' empty rounds follow each edge of the pulse (0: none).
inline void enable_clock_and_reset(UINT32 settle = 0) {
  set_bits(REG_AHBCLK, HCLK4_CKE | VPOST_CKE);
  set_bits(REG_AHBIPRST, VPOSTRST);
  if (settle != 0) SYS_BUSY_LOOP(settle);
  clear_bits(REG_AHBIPRST, VPOSTRST);
  if (settle != 0) SYS_BUSY_LOOP(settle);
}

// UPLL output from its control register and the 12 MHz crystal.
inline UINT32 upll_khz() {
  static const UINT32 kOutDivider[4] = {1, 2, 2, 4};
  UINT32 con = inp32(REG_UPLLCON);
  UINT32 fb_dv = con & 0x1FF, in_dv = (con >> 9) & 0x1F, out_dv = (con >> 14) & 3;
  return EXTERNAL_CRYSTAL_CLOCK / 1000 * (fb_dv + 2) / (in_dv + 2) / kOutDivider[out_dv];
}

// The divider (N + 1) that brings 'source_khz' to 'target_khz' or just
// above, within the 8-bit field: a target of 0 or one the field cannot reach
// gets the slowest clock, a target above the source the fastest.
inline UINT32 divider_minus_one(UINT32 source_khz, UINT32 target_khz) {
  if (target_khz == 0) return 0xFF;
  UINT32 divider = source_khz / target_khz;
  if (divider == 0) return 0;
  return divider > 0x100 ? 0xFF : divider - 1;
}

// Pixel clock from the UPLL: N0 = 0, N1 for the target, source UPLL. The
// panel modules write the source field 0 before 3 ('clear_source'); the
// generic set-ups only OR 3 into it.
inline UINT32 set_pixel_clock(UINT32 target_khz, bool clear_source) {
  UINT32 n1 = divider_minus_one(upll_khz(), target_khz);
  set_field(REG_CLKDIV1, VPOST_N0 | VPOST_N1, n1 << 8);
  if (clear_source) clear_bits(REG_CLKDIV1, VPOST_S);
  set_bits(REG_CLKDIV1, VPOST_S);
  return n1;
}

// ---- GPIO pins of bit-banged panel buses ----

inline UINT32 gpio_reg(UINT32 port, UINT32 offset) { return GPIO_BA + 0x10 * (port & 7) + offset; }

// The pin to GPIO function (pins 0-15: two function bits each).
inline void pin_to_gpio(UINT32 port, UINT32 pin) { clear_bits(REG_GPAFUN + 4 * (port & 7), 3u << (2 * (pin & 15))); }
inline void pin_output(UINT32 port, UINT32 pin) { set_bits(gpio_reg(port, GPIO_OMD), 1u << pin); }
inline void pin_input(UINT32 port, UINT32 pin) { clear_bits(gpio_reg(port, GPIO_OMD), 1u << pin); }
inline void pin_pull_up(UINT32 port, UINT32 pin) { set_bits(gpio_reg(port, GPIO_PUEN), 1u << pin); }
inline void pin_write(UINT32 port, UINT32 pin, bool high) {
  if (high)
    set_bits(gpio_reg(port, GPIO_DOUT), 1u << pin);
  else
    clear_bits(gpio_reg(port, GPIO_DOUT), 1u << pin);
}
inline bool pin_read(UINT32 port, UINT32 pin) { return (inp32(gpio_reg(port, GPIO_PIN)) >> pin) & 1u; }

// GPIO function, output with pull-up, driven to 'high'. The level is set
// before the pin turns output, so the wire makes no glitch.
inline void pin_setup_output(UINT32 port, UINT32 pin, bool high) {
  pin_to_gpio(port, pin);
  pin_write(port, pin, high);
  pin_pull_up(port, pin);
  pin_output(port, pin);
}

// GPIO function, output, driven to 'high' (backlight, reset and enable
// lines). Ports and pins out of range are masked to the GPIO blocks, as
// every other field of the driver is.
inline void drive_line(UINT32 port, UINT32 pin, bool high) {
  pin_to_gpio(port, pin);
  pin_output(port, pin & 15);
  pin_write(port, pin & 15, high);
}

}  // namespace vpost_regs
