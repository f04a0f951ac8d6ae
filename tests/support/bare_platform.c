/*
 * The least a bare-metal program needs of the board system library and the
 * kernel to link the firmware libraries: the link check and the package's
 * sample application use it on the 'arm926' build, where the real board
 * library and kernel are not part of this package. It is never run.
 */
#include <stdarg.h>
#include <stdio.h>

#include "gpiolib.h"
#include "rtos.h"
#include "syslib.h"

static volatile UINT32 s_ticks;
static PVOID s_handlers[SYS_IRQ_SOURCES];

void sysprintf(const CHAR *pcStr, ...) {
  char line[160];
  va_list args;
  va_start(args, pcStr);
  vsnprintf(line, sizeof line, pcStr, args);
  va_end(args);
}

UINT32 sysGetTicks(INT32 nTimeNo) {
  (void)nTimeNo;
  return s_ticks;
}

void sysDelay(UINT32 uCount) {
  UINT32 start = s_ticks;
  while (s_ticks - start < uCount) SYS_SPIN();
}

INT32 sysGetCurrentTime(DateTime_T *curTime) {
  curTime->year = 2026;
  curTime->mon = 1;
  curTime->day = 1;
  curTime->hour = 0;
  curTime->min = 0;
  curTime->sec = 0;
  return Successful;
}

UINT32 sysGetAPBClock(void) { return 60000000; }
UINT32 sysGetExternalClock(void) { return EXTERNAL_CRYSTAL_CLOCK / 1000; }
UINT32 sysGetPLLOutputKhz(E_SYS_SRC_CLK eSysPll, UINT32 u32FinKHz) {
  return eSysPll == eSYS_UPLL ? 240000 : u32FinKHz * 16;
}

PVOID sysInstallISR(INT32 nIntTypeLevel, INT_SOURCE_E eIntNo, PVOID pvNewISR) {
  PVOID previous = s_handlers[eIntNo];
  (void)nIntTypeLevel;
  s_handlers[eIntNo] = pvNewISR;
  return previous;
}

INT32 sysSetInterruptType(INT_SOURCE_E eIntNo, UINT32 uIntSourceType) {
  (void)eIntNo;
  (void)uIntSourceType;
  return Successful;
}

INT32 sysEnableInterrupt(INT_SOURCE_E eIntNo) {
  (void)eIntNo;
  return Successful;
}

INT32 sysDisableInterrupt(INT_SOURCE_E eIntNo) {
  (void)eIntNo;
  return Successful;
}

INT32 sysSetLocalInterrupt(INT32 nIntState) {
  (void)nIntState;
  return Successful;
}

INT32 sysInitializeUART(UART_INIT_STRUCT *uart) {
  (void)uart;
  return Successful;
}

/* The GPIO library: a port is a word of levels. */
static UINT32 s_ports[8];

INT32 gpio_readport(INT32 port, UINT32 *value) {
  *value = s_ports[port & 7];
  return 0;
}

INT32 gpio_setportval(INT32 port, UINT32 mask, UINT32 value) {
  s_ports[port & 7] = (s_ports[port & 7] & ~mask) | (value & mask);
  return 0;
}

INT32 gpio_setportdir(INT32 port, UINT32 mask, UINT32 direction) {
  (void)port;
  (void)mask;
  (void)direction;
  return 0;
}

INT32 gpio_setportpull(INT32 port, UINT32 mask, UINT32 pull) {
  (void)port;
  (void)mask;
  (void)pull;
  return 0;
}

INT32 gpio_setintmode(INT32 port, UINT32 mask, UINT32 falling, UINT32 rising) {
  (void)port;
  (void)mask;
  (void)falling;
  (void)rising;
  return 0;
}

INT32 gpio_setsrcgrp(INT32 port, UINT32 mask, UINT32 group) {
  (void)port;
  (void)mask;
  (void)group;
  return 0;
}

INT32 gpio_setdebounce(UINT32 clock, UINT32 group_mask) {
  (void)clock;
  (void)group_mask;
  return 0;
}

INT32 gpio_setlatchtrigger(UINT32 group_mask) {
  (void)group_mask;
  return 0;
}

INT32 gpio_cleartriggersrc(INT32 port) {
  (void)port;
  return 0;
}

/* One task, no preemption: a mutex is a depth count. */
static int s_mutex_depth;

SemaphoreHandle_t xSemaphoreCreateRecursiveMutex(void) { return &s_mutex_depth; }

BaseType_t xSemaphoreTakeRecursive(SemaphoreHandle_t xMutex, TickType_t xTicksToWait) {
  (void)xTicksToWait;
  ++*(int *)xMutex;
  return pdTRUE;
}

BaseType_t xSemaphoreGiveRecursive(SemaphoreHandle_t xMutex) {
  int *depth = (int *)xMutex;
  if (*depth == 0) return pdFALSE;
  --*depth;
  return pdTRUE;
}

void vSemaphoreDelete(SemaphoreHandle_t xSemaphore) { (void)xSemaphore; }

TickType_t xTaskGetTickCount(void) { return s_ticks * 10; }
