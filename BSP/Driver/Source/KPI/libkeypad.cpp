// Keypad driver over the GPIO library.

#include "libkeypad.h"

#include "gpiolib.h"
#include "syslib.h"

namespace {

constexpr INT32 kPort = 1;
constexpr UINT32 kSenseLines = 0x1C;  // lines 2-4, low while pressed
constexpr UINT32 kDriveLine = 0x80;   // line 7, normally low
constexpr UINT32 kDebounceClock = 0x80;
constexpr UINT32 kGroups = 4;

constexpr INT32 key_map[6] = {0x01, 0x04, 0x20, 0x02, 0x08, 0x10};

enum OpenState { kNone, kInitialised, kOpen };

OpenState g_state = kNone;
UINT32 g_group = 0;
volatile INT32 g_last_key = 0;

INT_SOURCE_E irq_of_group() { return static_cast<INT_SOURCE_E>(IRQ_EXTINT0 + g_group); }

// Reads which keys are down. Raising the drive line lets go of the lines held
// by the first row's keys, so a line still low belongs to the second row.
INT32 readkey() {
  UINT32 first = 0, second = 0;
  gpio_readport(kPort, &first);
  UINT32 lines = first & kSenseLines;
  if (lines == kSenseLines) return 0;
  gpio_setportval(kPort, kDriveLine, kDriveLine);
  gpio_readport(kPort, &second);
  UINT32 pattern;
  if ((second & kSenseLines) != kSenseLines)
    pattern = (~lines << 1) & 0x38;
  else
    pattern = (lines >> 2) ^ 7;  // only the sense lines: the port's other pins are not keys
  gpio_setportval(kPort, kDriveLine, 0);
  INT32 key = 0;
  for (unsigned bit = 0; bit < 6; ++bit)
    if (pattern & (1u << bit)) key |= key_map[bit];
  return key;
}

void kpi_isr() {
  g_last_key = readkey();
  gpio_cleartriggersrc(kPort);
}

}  // namespace

extern "C" {

void kpi_init(void) {
  gpio_setportdir(kPort, kSenseLines, 0);
  gpio_setportpull(kPort, kSenseLines, 0);
  gpio_setintmode(kPort, kSenseLines, kSenseLines, kSenseLines);
  gpio_setportdir(kPort, kDriveLine, kDriveLine);
  gpio_setportpull(kPort, kDriveLine, 0);
  gpio_setportval(kPort, kDriveLine, 0);
  g_last_key = 0;
  g_state = kInitialised;
}

INT32 kpi_open(UINT32 src) {
  if (g_state == kNone) kpi_init();
  if (g_state != kInitialised || src >= kGroups) return -1;
  g_group = src;
  gpio_setsrcgrp(kPort, kSenseLines, src);
  gpio_setdebounce(kDebounceClock, 1u << src);
  gpio_setlatchtrigger(1u << src);
  sysInstallISR(IRQ_LEVEL_7, irq_of_group(), reinterpret_cast<PVOID>(kpi_isr));
  sysSetInterruptType(irq_of_group(), HIGH_LEVEL_SENSITIVE);
  sysSetLocalInterrupt(ENABLE_IRQ);
  g_state = kOpen;
  return 0;
}

void kpi_close(void) {
  if (g_state != kOpen) return;
  g_state = kInitialised;
  sysDisableInterrupt(irq_of_group());
}

INT32 kpi_read(UINT32 mode) {
  if (g_state != kOpen || mode > KPI_BLOCK) return -1;
  sysEnableInterrupt(irq_of_group());
  if (g_last_key != 0) {
    sysDisableInterrupt(irq_of_group());
    INT32 key = readkey();
    while (mode == KPI_BLOCK && key == 0) {
      SYS_SPIN();
      key = readkey();
    }
    return key;
  }
  if (mode == KPI_NONBLOCK) {
    sysDisableInterrupt(irq_of_group());
    return 0;
  }
  while (g_last_key == 0) SYS_SPIN();
  return g_last_key;
}

}  // extern "C"
