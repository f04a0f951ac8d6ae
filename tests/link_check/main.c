/* The bare-metal link check: every public header in one C program, every
   firmware library linked whole. */
#include "all_public_headers.h"

int main(void) {
  UART_INIT_STRUCT uart = {0,           EXTERNAL_CRYSTAL_CLOCK, 115200, QZ_DATA_BITS_8, QZ_STOP_BITS_1, QZ_PARITY_NONE,
                           LEVEL_1_BYTE};
  sysInitializeUART(&uart);
  sysprintf("K5T40 link check %d\n", (int)sysGetTicks(TIMER0));
  return 0;
}
