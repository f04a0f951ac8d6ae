/* A tiny firmware application built against the installed K5T40BSP package. */
#include <stdio.h>

#include "k5t40_base.h"
#include "rtos.h"
#include "syslib.h"

/* Writes 0x5A to one register and reads it back while holding a recursive mutex, then prints the
   value and the crystal rate and exits 0 only if the value came back. */
#define REG_SCRATCH 0xB0000204u

int main(void) {
  SemaphoreHandle_t lock = xSemaphoreCreateRecursiveMutex();
  UINT32 value;

  xSemaphoreTakeRecursive(lock, portMAX_DELAY);
  outp32(REG_SCRATCH, 0x5A);
  value = inp32(REG_SCRATCH);
  xSemaphoreGiveRecursive(lock);
  vSemaphoreDelete(lock);

  sysprintf("scratch register 0x%08x\n", (unsigned)value);
  printf("K5T40 package app: register reads 0x%x, crystal %u kHz\n", (unsigned)value, (unsigned)sysGetExternalClock());
  return value == 0x5A ? 0 : 1;
}
